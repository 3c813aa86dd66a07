// MPS and LP writers.  Both are written so that our readers give back the
// same model: every variable keeps its index (LP lists every variable in the
// objective, in index order; MPS writes an empty column as a zero objective
// entry), numbers are written in their shortest exact form, and names that
// the format cannot carry (empty, with blanks, duplicated, reserved words)
// are replaced by generated ones.
#include "kelvane/linear_solver/model_exporter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "kelvane/linear_solver/lp_conventions.h"
#include "kelvane/util/utf8.h"

namespace velmora {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Shortest text that reads back as the same double.
void AppendNumber(double value, std::string* out) {
  if (std::isinf(value)) {
    out->append(value > 0 ? "inf" : "-inf");
    return;
  }
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out->append(buffer, ec == std::errc() ? ptr - buffer : 0);
}

std::string Number(double value) {
  std::string out;
  AppendNumber(value, &out);
  return out;
}

absl::string_view Absl(std::string_view s) {
  return absl::string_view(s.data(), s.size());
}

// The checks every writer needs before it may trust the indices.
absl::Status CheckConstraint(const MPConstraintProto& constraint,
                             int num_variables, std::string_view what,
                             int index) {
  if (constraint.var_index_size() != constraint.coefficient_size()) {
    return absl::InvalidArgumentError(
        absl::StrCat(Absl(what), " ", index,
                     ": var_index and coefficient differ in length"));
  }
  for (int k = 0; k < constraint.var_index_size(); ++k) {
    const int var = constraint.var_index(k);
    if (var < 0 || var >= num_variables) {
      return absl::InvalidArgumentError(absl::StrCat(
          Absl(what), " ", index, ": variable index ", var, " out of range"));
    }
    if (std::isnan(constraint.coefficient(k))) {
      return absl::InvalidArgumentError(
          absl::StrCat(Absl(what), " ", index, ": NaN coefficient"));
    }
  }
  if (std::isnan(constraint.lower_bound()) ||
      std::isnan(constraint.upper_bound())) {
    return absl::InvalidArgumentError(
        absl::StrCat(Absl(what), " ", index, ": NaN bound"));
  }
  return absl::OkStatus();
}

absl::Status CheckModel(const MPModelProto& model) {
  const int num_variables = model.variable_size();
  for (int j = 0; j < num_variables; ++j) {
    const MPVariableProto& v = model.variable(j);
    if (std::isnan(v.lower_bound()) || std::isnan(v.upper_bound()) ||
        std::isnan(v.objective_coefficient())) {
      return absl::InvalidArgumentError(
          absl::StrCat("variable ", j, ": NaN bound or objective coefficient"));
    }
  }
  if (!std::isfinite(model.objective_offset())) {
    return absl::InvalidArgumentError("the objective offset is not finite");
  }
  for (int i = 0; i < model.constraint_size(); ++i) {
    if (absl::Status s = CheckConstraint(model.constraint(i), num_variables,
                                         "constraint", i);
        !s.ok()) {
      return s;
    }
  }
  for (int i = 0; i < model.general_constraint_size(); ++i) {
    const MPGeneralConstraintProto& general = model.general_constraint(i);
    if (!general.has_indicator_constraint()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "general constraint ", i, " is not an indicator constraint"));
    }
    const MPIndicatorConstraint& indicator = general.indicator_constraint();
    if (indicator.var_index() < 0 || indicator.var_index() >= num_variables) {
      return absl::InvalidArgumentError(absl::StrCat(
          "indicator constraint ", i, ": variable index ",
          indicator.var_index(), " out of range"));
    }
    if (indicator.var_value() != 0 && indicator.var_value() != 1) {
      return absl::InvalidArgumentError(absl::StrCat(
          "indicator constraint ", i, ": value must be 0 or 1"));
    }
    if (absl::Status s = CheckConstraint(indicator.constraint(), num_variables,
                                         "indicator constraint", i);
        !s.ok()) {
      return s;
    }
  }
  return absl::OkStatus();
}

// The name an indicator constraint is known by: the general constraint's,
// or else its inner constraint's.
const std::string& IndicatorName(const MPGeneralConstraintProto& general) {
  return general.name().empty()
             ? general.indicator_constraint().constraint().name()
             : general.name();
}

// Final names of one kind (variables or rows).  Valid, first-seen names are
// kept; the others, or all of them when obfuscating, become prefix + index,
// made unique against the kept names.
std::vector<std::string> MakeNames(
    const std::vector<const std::string*>& names, std::string_view prefix,
    bool obfuscate, bool log_invalid, bool (*is_valid)(std::string_view),
    std::string_view format, std::string_view kind) {
  const int n = static_cast<int>(names.size());
  std::vector<std::string> result(n);
  std::vector<char> replace(n, 1);
  absl::flat_hash_set<absl::string_view> taken;
  if (!obfuscate) {
    for (int i = 0; i < n; ++i) {
      const std::string& name = *names[i];
      if (is_valid(name) && taken.insert(name).second) replace[i] = 0;
    }
  }
  absl::flat_hash_set<std::string> generated;
  for (int i = 0; i < n; ++i) {
    if (!replace[i]) {
      result[i] = *names[i];
      continue;
    }
    std::string candidate = absl::StrCat(Absl(prefix), i);
    while (taken.contains(candidate) || generated.contains(candidate)) {
      candidate.push_back('_');
    }
    if (log_invalid && !obfuscate) {
      std::clog << Absl(format) << " export: " << Absl(kind) << " " << i
                << " name \"" << *names[i] << "\" cannot be written; using \""
                << candidate << "\"\n";
    }
    generated.insert(candidate);
    result[i] = std::move(candidate);
  }
  return result;
}

// Indices of variables used nowhere: no objective coefficient, no term in any
// constraint, not an indicator variable.
std::vector<int> UnusedVariables(const MPModelProto& model) {
  std::vector<char> used(model.variable_size(), 0);
  for (int j = 0; j < model.variable_size(); ++j) {
    if (model.variable(j).objective_coefficient() != 0.0) used[j] = 1;
  }
  for (const MPConstraintProto& c : model.constraint()) {
    for (int var : c.var_index()) used[var] = 1;
  }
  for (const MPGeneralConstraintProto& g : model.general_constraint()) {
    used[g.indicator_constraint().var_index()] = 1;
    for (int var : g.indicator_constraint().constraint().var_index()) {
      used[var] = 1;
    }
  }
  std::vector<int> unused;
  for (int j = 0; j < model.variable_size(); ++j) {
    if (!used[j]) unused.push_back(j);
  }
  return unused;
}

bool IsPrintableNoBlank(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

}  // namespace

bool IsValidModelTitle(std::string_view name) {
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return name.empty() || (name.front() != ' ' && name.front() != '\t' &&
                          name.back() != ' ' && name.back() != '\t');
}

bool IsValidMpsName(std::string_view name) {
  // A row called MARKER would read as an integer marker.
  return IsPrintableNoBlank(name) && name != "MARKER" && name != "'MARKER'";
}

namespace {

// ---------------------------------------------------------------------------
// MPS

// MPS gives a ranged row as one side and a width R, and every reader takes
// the other side as fl(side + R) (G rows) or fl(side - R) (L rows); an E row
// with a signed width reaches the same two sums.  BestRange finds the R >= 0
// whose sum is closest to `target` (exact when one exists): r -> fl(base +- r)
// is monotone and non-negative doubles are ordered like their bit patterns,
// so a bisection over the patterns of the finite widths finds it.
struct RangeFit {
  double range = 0.0;
  double reached = 0.0;
};

RangeFit BestRange(double base, double target, bool add) {
  auto reach = [&](double r) { return add ? base + r : base - r; };
  auto past = [&](double r) {
    return add ? reach(r) >= target : reach(r) <= target;
  };
  auto value_of = [](uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return d;
  };
  auto fit = [&](double r) { return RangeFit{r, reach(r)}; };
  const double guess = add ? target - base : base - target;
  if (guess >= 0 && std::isfinite(guess) && reach(guess) == target) {
    return fit(guess);
  }
  const double largest = std::numeric_limits<double>::max();
  if (!past(largest)) return fit(largest);
  uint64_t low = 0;
  uint64_t high;
  std::memcpy(&high, &largest, sizeof(high));
  while (low < high) {
    const uint64_t mid = low + (high - low) / 2;
    if (past(value_of(mid))) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const RangeFit above = fit(value_of(low));
  if (low == 0) return above;
  const RangeFit below = fit(value_of(low - 1));
  return std::fabs(above.reached - target) <= std::fabs(below.reached - target)
             ? above
             : below;
}

struct MpsRow {
  const MPConstraintProto* constraint;
  char type;
  double rhs;
  bool has_range;
  double range;
};

// A G row from `lb` or else an L row from `ub` whose width gives the other
// side exactly, if there is one.
bool ExactRange(double lb, double ub, MpsRow* row) {
  if (const RangeFit fit = BestRange(lb, ub, /*add=*/true);
      fit.reached == ub) {
    row->type = 'G';
    row->rhs = lb;
    row->range = fit.range;
    return true;
  }
  if (const RangeFit fit = BestRange(ub, lb, /*add=*/false);
      fit.reached == lb) {
    row->type = 'L';
    row->rhs = ub;
    row->range = fit.range;
    return true;
  }
  return false;
}

absl::Status ClassifyMpsRow(const MPConstraintProto& c, std::string_view name,
                            MpsRow* row) {
  const double lb = c.lower_bound();
  const double ub = c.upper_bound();
  row->constraint = &c;
  row->has_range = false;
  row->range = 0.0;
  if (lb == ub) {
    row->type = 'E';
    row->rhs = lb;
  } else if (lb == -kInfinity) {
    row->type = 'L';
    row->rhs = ub;
  } else if (ub == kInfinity) {
    row->type = 'G';
    row->rhs = lb;
  } else if (lb > ub) {
    return absl::InvalidArgumentError(absl::StrCat(
        "MPS export: row \"", Absl(name),
        "\" has a lower bound above its upper bound, which MPS cannot carry"));
  } else {
    // Both sides exact when some width gives them.  Otherwise the side
    // nearer to zero stays and the other one becomes the nearest value that
    // a width reaches (one unit in the last place off); that pair is then
    // written like any exact one, so that the text read back is written
    // again as it is.
    row->has_range = true;
    double lower = lb;
    double upper = ub;
    if (!ExactRange(lower, upper, row)) {
      if (std::fabs(lb) <= std::fabs(ub)) {
        upper = BestRange(lb, ub, /*add=*/true).reached;
      } else {
        lower = BestRange(ub, lb, /*add=*/false).reached;
      }
      // Farther off only when the width passes the largest double.
      auto near = [](double side, double value) {
        return value == side || std::nextafter(side, value) == value;
      };
      if (!near(lb, lower) || !near(ub, upper)) {
        return absl::InvalidArgumentError(absl::StrCat(
            "MPS export: the range of row \"", Absl(name),
            "\" is wider than the largest double, which MPS cannot carry"));
      }
      if (!ExactRange(lower, upper, row)) {
        return absl::InternalError(absl::StrCat(
            "MPS export: no width found for the range of row \"", Absl(name),
            "\""));
      }
    }
  }
  return absl::OkStatus();
}

void AppendMpsLine(std::string* out, std::string_view a, std::string_view b,
                   std::string_view c, std::string_view d = {}) {
  out->append("    ");
  out->append(a);
  out->push_back(' ');
  out->append(b);
  out->push_back(' ');
  out->append(c);
  if (!d.empty()) {
    out->push_back(' ');
    out->append(d);
  }
  out->push_back('\n');
}

// Picks a name that is not in `used`, starting from `base`.
// The original names of the variables, by index.
std::vector<const std::string*> VariableNames(const MPModelProto& model) {
  std::vector<const std::string*> names(model.variable_size());
  for (int j = 0; j < model.variable_size(); ++j) {
    names[j] = &model.variable(j).name();
  }
  return names;
}

// The original names of the rows: linear constraints, then indicators.
std::vector<const std::string*> RowNames(const MPModelProto& model) {
  const int num_linear = model.constraint_size();
  std::vector<const std::string*> names(num_linear +
                                        model.general_constraint_size());
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    names[i] = i < num_linear ? &model.constraint(i).name()
                              : &IndicatorName(model.general_constraint(
                                    i - num_linear));
  }
  return names;
}

template <typename Set>
std::string FreeName(std::string base, const Set& used) {
  while (used.contains(base)) base.push_back('_');
  return base;
}

}  // namespace

absl::StatusOr<std::string> ExportModelAsMpsFormat(
    const MPModelProto& model, const MPModelExportOptions& options) {
  if (absl::Status s = CheckModel(model); !s.ok()) return s;
  const int num_variables = model.variable_size();
  const int num_linear = model.constraint_size();
  const int num_rows = num_linear + model.general_constraint_size();

  const std::vector<const std::string*> variable_names = VariableNames(model);
  const std::vector<const std::string*> row_names = RowNames(model);
  const std::vector<std::string> var_name =
      MakeNames(variable_names, "V", options.obfuscate,
                options.log_invalid_names, IsValidMpsName, "MPS", "variable");
  const std::vector<std::string> row_name =
      MakeNames(row_names, "C", options.obfuscate, options.log_invalid_names,
                IsValidMpsName, "MPS", "constraint");
  absl::flat_hash_set<absl::string_view> row_name_set(row_name.begin(),
                                                      row_name.end());
  absl::flat_hash_set<absl::string_view> var_name_set(var_name.begin(),
                                                      var_name.end());
  // The objective's own name when the N row can carry it; otherwise (no
  // name, a name MPS cannot hold, one a constraint has) a free "COST".
  const std::string& given_objective_name = model.objective_name();
  const bool keep_objective_name =
      !options.obfuscate && IsValidMpsName(given_objective_name) &&
      IsValidUtf8(given_objective_name) &&
      !row_name_set.contains(given_objective_name);
  const std::string objective_name =
      keep_objective_name ? given_objective_name
                          : FreeName("COST", row_name_set);
  if (!keep_objective_name && !given_objective_name.empty() &&
      options.log_invalid_names && !options.obfuscate) {
    std::clog << "MPS export: the objective name \"" << given_objective_name
              << "\" cannot be written; using \"" << objective_name << "\"\n";
  }
  const std::string bound_set = FreeName("BND", var_name_set);
  // The RHS and RANGES sets are named as no row is: a reader that tells a
  // set name from a row name by looking the word up among the rows would
  // otherwise take a row called "RHS" for the set, and every side for 0.
  auto row_set_name = [&](std::string base) {
    while (row_name_set.contains(base) || base == objective_name) {
      base.push_back('_');
    }
    return base;
  };
  const std::string rhs_set = row_set_name("RHS");
  const std::string range_set = row_set_name("RNG");

  std::vector<MpsRow> rows(num_rows);
  for (int i = 0; i < num_rows; ++i) {
    const MPConstraintProto& c =
        i < num_linear
            ? model.constraint(i)
            : model.general_constraint(i - num_linear)
                  .indicator_constraint()
                  .constraint();
    if (absl::Status s = ClassifyMpsRow(c, row_name[i], &rows[i]); !s.ok()) {
      return s;
    }
  }

  // Column-major copy of the matrix; repeated terms of a variable in one row
  // are summed, since a column may name a row only once.
  std::vector<int64_t> start(num_variables + 1, 0);
  for (const MpsRow& row : rows) {
    for (int var : row.constraint->var_index()) ++start[var + 1];
  }
  for (int j = 0; j < num_variables; ++j) start[j + 1] += start[j];
  std::vector<int> entry_row(start[num_variables]);
  std::vector<double> entry_value(start[num_variables]);
  {
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for (int i = 0; i < num_rows; ++i) {
      const MPConstraintProto& c = *rows[i].constraint;
      for (int k = 0; k < c.var_index_size(); ++k) {
        const int var = c.var_index(k);
        const int64_t pos = fill[var];
        if (pos > start[var] && entry_row[pos - 1] == i) {
          entry_value[pos - 1] += c.coefficient(k);
        } else {
          entry_row[pos] = i;
          entry_value[pos] = c.coefficient(k);
          ++fill[var];
        }
      }
    }
    for (int j = 0; j < num_variables; ++j) {
      // Shrinking is done by marking the unused tail of each column.
      for (int64_t p = fill[j]; p < start[j + 1]; ++p) entry_row[p] = -1;
    }
  }

  std::string out;
  out.reserve(64 + 40 * (static_cast<size_t>(num_variables) + num_rows +
                         entry_row.size()));
  if (options.show_unused_variables) {
    for (int j : UnusedVariables(model)) {
      absl::StrAppend(&out, "* Unused variable: ", var_name[j], "\n");
    }
  }
  std::string title = model.name();
  if (options.obfuscate) {
    title.clear();
  } else if (!IsValidModelTitle(title)) {
    if (options.log_invalid_names) {
      std::clog << "MPS export: the model name cannot be written\n";
    }
    title.clear();
  }
  out.append(title.empty() ? "NAME\n" : absl::StrCat("NAME ", title, "\n"));
  if (model.maximize()) out.append("OBJSENSE\n    MAX\n");
  out.append("ROWS\n");
  absl::StrAppend(&out, " N  ", objective_name, "\n");
  for (int i = 0; i < num_rows; ++i) {
    out.append(" ");
    out.push_back(rows[i].type);
    out.append("  ");
    out.append(row_name[i]);
    out.push_back('\n');
  }

  out.append("COLUMNS\n");
  bool in_integer_block = false;
  int marker = 0;
  for (int j = 0; j < num_variables; ++j) {
    const MPVariableProto& v = model.variable(j);
    if (v.is_integer() != in_integer_block) {
      AppendMpsLine(&out, absl::StrCat("MARKER", marker++), "'MARKER'",
                    in_integer_block ? "'INTEND'" : "'INTORG'");
      in_integer_block = v.is_integer();
    }
    bool written = false;
    if (v.objective_coefficient() != 0.0) {
      AppendMpsLine(&out, var_name[j], objective_name,
                    Number(v.objective_coefficient()));
      written = true;
    }
    for (int64_t p = start[j]; p < start[j + 1]; ++p) {
      if (entry_row[p] < 0) break;
      AppendMpsLine(&out, var_name[j], row_name[entry_row[p]],
                    Number(entry_value[p]));
      written = true;
    }
    if (!written) {
      // A column with no entry still has to appear to exist.
      AppendMpsLine(&out, var_name[j], objective_name, "0");
    }
  }
  if (in_integer_block) {
    AppendMpsLine(&out, absl::StrCat("MARKER", marker++), "'MARKER'",
                  "'INTEND'");
  }

  out.append("RHS\n");
  if (model.objective_offset() != 0.0) {
    AppendMpsLine(&out, rhs_set, objective_name,
                  Number(-model.objective_offset()));
  }
  for (int i = 0; i < num_rows; ++i) {
    if (rows[i].rhs != 0.0) {
      AppendMpsLine(&out, rhs_set, row_name[i], Number(rows[i].rhs));
    }
  }
  bool any_range = false;
  for (int i = 0; i < num_rows; ++i) {
    if (!rows[i].has_range) continue;
    if (!any_range) out.append("RANGES\n");
    any_range = true;
    AppendMpsLine(&out, range_set, row_name[i], Number(rows[i].range));
  }

  bool any_bound = false;
  auto bound = [&](const char* type, int j, const std::string* value) {
    if (!any_bound) out.append("BOUNDS\n");
    any_bound = true;
    absl::StrAppend(&out, " ", type, " ", bound_set, " ", var_name[j]);
    if (value != nullptr) absl::StrAppend(&out, " ", *value);
    out.push_back('\n');
  };
  for (int j = 0; j < num_variables; ++j) {
    const double lb = model.variable(j).lower_bound();
    const double ub = model.variable(j).upper_bound();
    if (lb == ub) {
      const std::string value = Number(lb);
      bound("FX", j, &value);
    } else if (lb == -kInfinity && ub == kInfinity) {
      bound("FR", j, nullptr);
    } else {
      if (lb == -kInfinity) {
        bound("MI", j, nullptr);
      } else if (lb != 0.0 || ub < 0.0) {
        // Given explicitly before UP, a lower bound of 0 keeps a negative
        // upper bound from turning it into minus infinity.
        const std::string value = Number(lb);
        bound("LO", j, &value);
      }
      if (ub != kInfinity) {
        const std::string value = Number(ub);
        bound("UP", j, &value);
      } else if (lb == 0.0 && model.variable(j).is_integer()) {
        // Without any bound, readers take an integer column as 0/1.
        bound("PL", j, nullptr);
      }
    }
  }

  if (num_rows > num_linear) {
    out.append("INDICATORS\n");
    for (int i = num_linear; i < num_rows; ++i) {
      const MPIndicatorConstraint& indicator =
          model.general_constraint(i - num_linear).indicator_constraint();
      absl::StrAppend(&out, " IF ", row_name[i], " ",
                      var_name[indicator.var_index()], " ",
                      indicator.var_value(), "\n");
    }
  }
  out.append("ENDATA\n");
  return out;
}

// ---------------------------------------------------------------------------
// LP

namespace {

// Words that open a section, and words with a meaning of their own in
// bounds and terms: none of them can name a variable or a row.
bool IsLpReservedWord(std::string_view name) {
  static constexpr const char* kWords[] = {
      "minimize", "minimise", "minimum", "min",      "maximize", "maximise",
      "maximum",  "max",      "subject", "such",     "st",       "s.t.",
      "st.",      "bounds",   "bound",   "general",  "generals", "gen",
      "integer",  "integers", "binary",  "binaries", "bin",      "end",
      "semi",     "semis",    "semi-continuous",     "sos",      "free",
      "inf",      "infinity"};
  const std::string lower = absl::AsciiStrToLower(Absl(name));
  for (const char* word : kWords) {
    if (lower == word) return true;
  }
  return false;
}

// A name every LP reader takes as one: other readers stop a name at an
// operator, a bracket (quadratic terms) or a slash, and do not start one
// with a digit, '.' or ';'.  Our own reader takes more, but the text is
// written for any reader.
bool IsValidLpName(std::string_view name) {
  if (!IsPrintableNoBlank(name)) return false;
  const char first = name.front();
  if ((first >= '0' && first <= '9') || first == '.' || first == ';') {
    return false;
  }
  for (char c : name) {
    if (std::strchr("+-<>=:\\*^[]/", c) != nullptr) return false;
  }
  return !IsLpReservedWord(name);
}

// Builds LP lines, breaking before a piece that would pass the length limit.
class LpLineWriter {
 public:
  LpLineWriter(std::string* out, int max_line_length)
      : out_(out), max_(max_line_length) {}

  void StartLine() {
    line_start_ = out_->size();
    out_->push_back(' ');
  }
  // Appends " piece" (or "piece" at a line start), wrapping first if needed.
  void Piece(std::string_view piece) {
    const size_t length = out_->size() - line_start_;
    if (max_ > 0 && length > 1 &&
        length + 1 + piece.size() > static_cast<size_t>(max_)) {
      out_->push_back('\n');
      line_start_ = out_->size();
      out_->push_back(' ');
    } else if (length > 1) {
      out_->push_back(' ');
    }
    out_->append(piece);
  }
  void EndLine() { out_->push_back('\n'); }

 private:
  std::string* out_;
  int max_;
  size_t line_start_ = 0;
};

// A row without terms is written over the first variable with a zero
// coefficient, since the usual readers want a variable in every row (our
// reader takes a lone zero term as no term).
void AppendTerms(const MPConstraintProto& c,
                 const std::vector<std::string>& var_name,
                 LpLineWriter* writer) {
  for (int k = 0; k < c.var_index_size(); ++k) {
    const double coefficient = c.coefficient(k);
    std::string piece = std::signbit(coefficient) ? "- " : (k ? "+ " : "");
    AppendNumber(std::fabs(coefficient), &piece);
    absl::StrAppend(&piece, " ", var_name[c.var_index(k)]);
    writer->Piece(piece);
  }
  if (c.var_index_size() == 0) {
    writer->Piece(var_name.empty() ? "0" : absl::StrCat("0 ", var_name[0]));
  }
}

// LP has no ranged row that the usual readers share, so a row with two
// finite, different sides is written as two rows: "<name>_low: ... >= lb"
// and then "<name>: ... <= ub".  A free row is "... >= -1e+30", the value
// those readers take for minus infinity.
bool IsLpRanged(const MPConstraintProto& c) {
  const double lb = c.lower_bound();
  const double ub = c.upper_bound();
  return lb != ub && lb != -kInfinity && ub != kInfinity;
}

void AppendLpRowSide(const MPConstraintProto& c, const std::string& label,
                     const std::string* indicator_prefix,
                     const std::vector<std::string>& var_name,
                     std::string_view relation, double side,
                     LpLineWriter* writer) {
  writer->StartLine();
  if (!label.empty()) writer->Piece(absl::StrCat(label, ":"));
  if (indicator_prefix != nullptr) writer->Piece(*indicator_prefix);
  AppendTerms(c, var_name, writer);
  writer->Piece(absl::StrCat(Absl(relation), " ", Number(side)));
  writer->EndLine();
}

void AppendLpRow(const MPConstraintProto& c, const std::string& label,
                 const std::string* indicator_prefix,
                 const std::vector<std::string>& var_name,
                 LpLineWriter* writer) {
  const double lb = c.lower_bound();
  const double ub = c.upper_bound();
  if (IsLpRanged(c)) {
    AppendLpRowSide(c, absl::StrCat(label, Absl(kLpLowSuffix)),
                    indicator_prefix, var_name, ">=", lb, writer);
    AppendLpRowSide(c, label, indicator_prefix, var_name, "<=", ub, writer);
  } else if (lb == ub) {
    AppendLpRowSide(c, label, indicator_prefix, var_name, "=", lb, writer);
  } else if (lb == -kInfinity && ub == kInfinity) {
    AppendLpRowSide(c, label, indicator_prefix, var_name, ">=",
                    -kLpInfinity, writer);
  } else if (lb == -kInfinity) {
    AppendLpRowSide(c, label, indicator_prefix, var_name, "<=", ub, writer);
  } else {
    AppendLpRowSide(c, label, indicator_prefix, var_name, ">=", lb, writer);
  }
}

// Whether rows a (written ">= ...") and b (written "<= ...") have the same
// terms, the reader's test for the two halves of one ranged row.
bool SameTerms(const MPConstraintProto& a, const MPConstraintProto& b) {
  if (a.var_index_size() != b.var_index_size()) return false;
  for (int k = 0; k < a.var_index_size(); ++k) {
    if (a.var_index(k) != b.var_index(k) ||
        a.coefficient(k) != b.coefficient(k)) {
      return false;
    }
  }
  return true;
}

// The labels of the LP rows.  A ranged row needs a label for its "_low"
// half: one without a name gets "_R<index>", which reads back as no name;
// a label whose "_low" form another row already has is replaced.  A plain
// ">=" row labelled "<n>_low" right before a "<=" row labelled "<n>" of the
// same kind and terms would read back as one ranged row, so it is
// relabelled.  `kind` is -1 for linear rows and tells indicators apart.
std::vector<std::string> LpRowLabels(
    std::vector<std::string> labels,
    const std::vector<const MPConstraintProto*>& rows,
    const std::vector<int>& index_in_kind, const std::vector<int64_t>& kind,
    bool log_invalid) {
  const int n = static_cast<int>(rows.size());
  const std::string_view suffix = kLpLowSuffix;
  absl::flat_hash_set<std::string> taken;
  for (const std::string& label : labels) {
    if (!label.empty()) taken.insert(label);
  }
  auto fresh = [&](std::string base) {
    while (taken.contains(base) ||
           taken.contains(absl::StrCat(base, Absl(suffix)))) {
      base.push_back('_');
    }
    taken.insert(base);
    taken.insert(absl::StrCat(base, Absl(suffix)));
    return base;
  };
  for (int i = 0; i < n; ++i) {
    if (!IsLpRanged(*rows[i])) continue;
    const std::string low = absl::StrCat(labels[i], Absl(suffix));
    if (labels[i].empty()) {
      labels[i] = fresh(
          absl::StrCat(Absl(kLpUnnamedRangePrefix), index_in_kind[i]));
    } else if (taken.contains(low)) {
      std::string replacement = fresh(absl::StrCat("C", i));
      if (log_invalid) {
        std::clog << "LP export: constraint " << i << " name \"" << labels[i]
                  << "\" cannot be written beside a row named \"" << low
                  << "\"; using \"" << replacement << "\"\n";
      }
      labels[i] = std::move(replacement);
    } else {
      taken.insert(low);
    }
  }
  // The rows that AppendLpRow writes as "terms >= side" (a free row among
  // them) and as "terms <= side".
  auto lower_only = [](const MPConstraintProto& c) {
    return c.lower_bound() != c.upper_bound() && c.upper_bound() == kInfinity;
  };
  auto upper_only = [](const MPConstraintProto& c) {
    return c.lower_bound() != c.upper_bound() &&
           c.lower_bound() == -kInfinity && c.upper_bound() != kInfinity;
  };
  for (int i = 0; i + 1 < n; ++i) {
    const std::string_view label = labels[i];
    if (kind[i] != kind[i + 1] || label.size() <= suffix.size() ||
        label.substr(label.size() - suffix.size()) != suffix ||
        label.substr(0, label.size() - suffix.size()) != labels[i + 1] ||
        !lower_only(*rows[i]) || !upper_only(*rows[i + 1]) ||
        !SameTerms(*rows[i], *rows[i + 1])) {
      continue;
    }
    labels[i] = fresh(absl::StrCat("C", i));
  }
  return labels;
}

}  // namespace

absl::StatusOr<std::string> ExportModelAsLpFormat(
    const MPModelProto& model, const MPModelExportOptions& options) {
  if (absl::Status s = CheckModel(model); !s.ok()) return s;
  const int num_variables = model.variable_size();
  const int num_linear = model.constraint_size();
  const int num_rows = num_linear + model.general_constraint_size();

  const std::vector<std::string> var_name =
      MakeNames(VariableNames(model), "V", options.obfuscate,
                options.log_invalid_names, IsValidLpName, "LP", "variable");
  // Rows without a name are written without a label and read back nameless;
  // only names that cannot be written are replaced.
  const std::vector<const std::string*> row_names = RowNames(model);
  std::vector<char> unnamed(num_rows, 0);
  for (int i = 0; i < num_rows; ++i) {
    unnamed[i] = row_names[i]->empty() && !options.obfuscate;
  }
  std::vector<std::string> row_name =
      MakeNames(row_names, "C", options.obfuscate,
                /*log_invalid=*/false, IsValidLpName, "LP", "constraint");
  for (int i = 0; i < num_rows; ++i) {
    if (unnamed[i]) {
      row_name[i].clear();
    } else if (options.log_invalid_names && !options.obfuscate &&
               row_name[i] != *row_names[i]) {
      std::clog << "LP export: constraint " << i << " name \""
                << *row_names[i] << "\" cannot be written; using \""
                << row_name[i] << "\"\n";
    }
  }
  {
    std::vector<const MPConstraintProto*> rows(num_rows);
    std::vector<int> index_in_kind(num_rows);
    std::vector<int64_t> kind(num_rows, -1);
    for (int i = 0; i < num_rows; ++i) {
      if (i < num_linear) {
        rows[i] = &model.constraint(i);
        index_in_kind[i] = i;
      } else {
        const MPIndicatorConstraint& indicator =
            model.general_constraint(i - num_linear).indicator_constraint();
        rows[i] = &indicator.constraint();
        index_in_kind[i] = i - num_linear;
        kind[i] = 2 * static_cast<int64_t>(indicator.var_index()) +
                  indicator.var_value();
      }
    }
    row_name = LpRowLabels(std::move(row_name), rows, index_in_kind, kind,
                           options.log_invalid_names && !options.obfuscate);
  }

  std::string out;
  out.reserve(64 + 24 * static_cast<size_t>(num_variables));
  LpLineWriter writer(&out, options.max_line_length);
  if (!options.obfuscate && !model.name().empty()) {
    if (IsValidModelTitle(model.name())) {
      absl::StrAppend(&out, "\\Problem name: ", model.name(), "\n");
    } else if (options.log_invalid_names) {
      std::clog << "LP export: the model name cannot be written\n";
    }
  }
  if (options.show_unused_variables) {
    for (int j : UnusedVariables(model)) {
      absl::StrAppend(&out, "\\ Unused variable: ", var_name[j], "\n");
    }
  }
  out.append(model.maximize() ? "Maximize\n" : "Minimize\n");
  writer.StartLine();
  // The objective's own name labels it where LP can carry it.
  const std::string& given_objective_name = model.objective_name();
  const bool keep_objective_name = !options.obfuscate &&
                                   IsValidLpName(given_objective_name) &&
                                   IsValidUtf8(given_objective_name);
  if (!keep_objective_name && !given_objective_name.empty() &&
      options.log_invalid_names && !options.obfuscate) {
    std::clog << "LP export: the objective name \"" << given_objective_name
              << "\" cannot be written; using \"obj\"\n";
  }
  writer.Piece(
      absl::StrCat(keep_objective_name ? given_objective_name : "obj", ":"));
  // Every variable appears here, in index order, so that reading the text
  // back numbers the variables as they are numbered now.
  for (int j = 0; j < num_variables; ++j) {
    const double coefficient = model.variable(j).objective_coefficient();
    std::string piece = std::signbit(coefficient) ? "- " : (j ? "+ " : "");
    AppendNumber(std::fabs(coefficient), &piece);
    absl::StrAppend(&piece, " ", var_name[j]);
    writer.Piece(piece);
  }
  if (model.objective_offset() != 0.0 || num_variables == 0) {
    const double offset = model.objective_offset();
    std::string piece = std::signbit(offset) ? "- " : "+ ";
    AppendNumber(std::fabs(offset), &piece);
    writer.Piece(piece);
  }
  writer.EndLine();

  out.append("Subject To\n");
  for (int i = 0; i < num_linear; ++i) {
    AppendLpRow(model.constraint(i), row_name[i], nullptr, var_name, &writer);
  }
  for (int i = num_linear; i < num_rows; ++i) {
    const MPIndicatorConstraint& indicator =
        model.general_constraint(i - num_linear).indicator_constraint();
    const std::string prefix =
        absl::StrCat(var_name[indicator.var_index()], " = ",
                     indicator.var_value(), " ->");
    AppendLpRow(indicator.constraint(), row_name[i], &prefix, var_name,
                &writer);
  }

  bool any_bound = false;
  for (int j = 0; j < num_variables; ++j) {
    const double lb = model.variable(j).lower_bound();
    const double ub = model.variable(j).upper_bound();
    if (lb == 0.0 && ub == kInfinity) continue;
    if (!any_bound) out.append("Bounds\n");
    any_bound = true;
    // Forms that the usual readers share: no "inf" without a sign, an open
    // side left out.
    writer.StartLine();
    if (lb == ub) {
      writer.Piece(var_name[j]);
      writer.Piece(absl::StrCat("= ", Number(lb)));
    } else if (lb == -kInfinity && ub == kInfinity) {
      writer.Piece(var_name[j]);
      writer.Piece("free");
    } else if (ub == kInfinity) {
      writer.Piece(var_name[j]);
      writer.Piece(absl::StrCat(">= ", Number(lb)));
    } else {
      writer.Piece(absl::StrCat(Number(lb), " <="));
      writer.Piece(var_name[j]);
      writer.Piece(absl::StrCat("<= ", Number(ub)));
    }
    writer.EndLine();
  }

  bool any_integer = false;
  for (int j = 0; j < num_variables; ++j) {
    if (!model.variable(j).is_integer()) continue;
    if (!any_integer) {
      out.append("Generals\n");
      writer.StartLine();
    }
    any_integer = true;
    writer.Piece(var_name[j]);
  }
  if (any_integer) writer.EndLine();
  out.append("End\n");
  return out;
}

}  // namespace velmora
