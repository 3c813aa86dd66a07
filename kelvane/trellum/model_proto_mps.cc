/*
 * Converts between the trellum ModelProto and the linear solver's MPModelProto, and through that
 * to and from MPS text. The write path checks ids, array lengths, NaN values and names while it
 * maps. It maps variables first, then the objective, which addresses variables by position. Linear
 * and indicator rows come next, and the objective name comes last because it is checked against
 * the row names. Quadratic terms go into a QUADOBJ section appended to the writer's text. The read
 * path numbers elements by position, drops names equal to the generated default for that position,
 * sums repeated terms and clears empty sub-messages.
 */
#include "kelvane/trellum/model_proto_mps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "kelvane/linear_solver/model_exporter.h"
#include "kelvane/linear_solver/mps_reader.h"
#include "kelvane/util/excerpt.h"
#include "kelvane/util/utf8.h"

namespace velmora::trellum {
namespace {

using ::google::protobuf::RepeatedField;

// Builds the absl view from pointer and length, so nothing is copied and the result points into
// the caller's storage.
absl::string_view Absl(std::string_view s) {
  return absl::string_view(s.data(), s.size());
}

// Every failure found by this file's own checks is INVALID_ARGUMENT; the one exception is the
// internal error in AppendQuadraticObjective.
absl::Status Invalid(std::string_view message) {
  return absl::InvalidArgumentError(Absl(message));
}

// A printable excerpt of a name for messages.  Printable ASCII only: a cut
// through a multi-byte character would leave the message invalid UTF-8.
std::string Quoted(std::string_view s) {
  return absl::StrCat("\"", Excerpt(s), "\"");
}

// Prefix 'V' and id 12 give "V12"; ReadName recognises exactly this form and turns it back into no
// name.
std::string DefaultName(char prefix, int64_t id) {
  return absl::StrCat(std::string(1, prefix), id);
}

// The position of `id` among the strictly increasing `ids` (checked by
// CheckIds first), or -1.  Ids 0..n-1, the usual case, are their own
// positions.
int IndexOf(const RepeatedField<int64_t>& ids, int64_t id) {
  const int n = ids.size();
  // A fast path for dense ids. CheckIds has made the ids distinct, increasing and non-negative, so
  // when the last of n ids is n-1 they must be exactly 0..n-1. For ids {0,1,2,3}, id 2 maps to 2
  // without a search. For ids {0,5,9} the test fails, and the binary search finds 5 at position 1
  // and returns -1 for 4.
  if (n > 0 && ids[n - 1] == n - 1) {
    // Ids outside the range, such as -1 or n, give -1.
    return id >= 0 && id < n ? static_cast<int>(id) : -1;
  }
  // The binary search depends on the order CheckIds establishes, so CheckIds must run on `ids`
  // before any lookup.
  auto it = std::lower_bound(ids.begin(), ids.end(), id);
  if (it == ids.end() || *it != id) return -1;
  return static_cast<int>(it - ids.begin());
}

absl::Status CheckIds(const RepeatedField<int64_t>& ids,
                      std::string_view what) {
  // Positions are returned as int, so the count must stay below INT_MAX for every position and the
  // -1 sentinel to fit.
  if (ids.size() >= std::numeric_limits<int>::max()) {
    return Invalid(absl::StrCat(Absl(what), ": too many"));
  }
  for (int i = 0; i < ids.size(); ++i) {
    // One pass checks both rules, which also excludes duplicates. For the first element, -1 is
    // shown as its predecessor: ids {-3} report "-3 comes after -1".
    if (ids[i] < 0 || (i > 0 && ids[i] <= ids[i - 1])) {
      return Invalid(absl::StrCat(
          Absl(what), ": ids must be non-negative and strictly increasing; ",
          ids[i], " comes after ", i > 0 ? ids[i - 1] : -1));
    }
  }
  return absl::OkStatus();
}

// Every id of a sparse vector names a variable, in increasing order, with a
// value that is a number.
absl::Status CheckSparseVector(const SparseDoubleVectorProto& v,
                               const RepeatedField<int64_t>& variable_ids,
                               std::string_view what) {
  // Ids and values are parallel arrays, so a length mismatch is rejected before either is indexed.
  if (v.ids_size() != v.values_size()) {
    return Invalid(absl::StrCat(Absl(what), ": ", v.ids_size(), " ids and ",
                                v.values_size(), " values"));
  }
  for (int k = 0; k < v.ids_size(); ++k) {
    // Strict increase also rejects a repeated id, such as {1, 1}.
    if (k > 0 && v.ids(k) <= v.ids(k - 1)) {
      return Invalid(absl::StrCat(Absl(what),
                                  ": ids must be strictly increasing; ",
                                  v.ids(k), " comes after ", v.ids(k - 1)));
    }
    // After this check succeeds, the later IndexOf calls on these ids in MapObjective and for
    // indicator terms never return -1.
    if (IndexOf(variable_ids, v.ids(k)) < 0) {
      return Invalid(
          absl::StrCat(Absl(what), ": no variable has id ", v.ids(k)));
    }
    // Only NaN is rejected; infinite coefficients pass here.
    if (std::isnan(v.values(k))) {
      return Invalid(absl::StrCat(Absl(what), ": NaN coefficient of variable ",
                                  v.ids(k)));
    }
  }
  return absl::OkStatus();
}

// Names of one MPS namespace (columns, or rows), checked as they are given.
class NameTable {
 public:
  // Variables use one table, and linear and indicator constraints share the other. A variable and
  // a row may therefore have the same name, but two rows may not.
  explicit NameTable(std::string_view kind) : kind_(kind) {}

  // `name`, or the generated one when empty, if MPS can carry it and no
  // earlier element of this namespace has it.
  absl::StatusOr<std::string> Add(std::string_view what, int64_t id,
                                  const std::string& name, char prefix) {
    // An unnamed element gets its prefix plus its id, so linear constraint 7 becomes "C7". The
    // generated name goes through the same checks, so it clashes with an explicit "C7" added
    // earlier.
    std::string final_name = name.empty() ? DefaultName(prefix, id) : name;
    if (!IsValidMpsName(final_name)) {
      return Invalid(absl::StrCat(
          Absl(what), " ", id, ": the name ", Quoted(final_name),
          " cannot be written in MPS (blanks, control characters or MARKER)"));
    }
    // The MPS check runs first, so a name failing both reports the MPS message.
    if (!IsValidUtf8(final_name)) {
      return Invalid(absl::StrCat(Absl(what), " ", id,
                                  ": the name is not valid UTF-8"));
    }
    // insert returns false when the name is already present. The suffix tells the user that the
    // clash came from a generated name.
    if (!used_.insert(final_name).second) {
      return Invalid(absl::StrCat(
          Absl(what), " ", id, ": the name ", Quoted(final_name),
          " is already taken by another ", Absl(kind_),
          name.empty() ? " (it is the name given to unnamed ones)" : ""));
    }
    return final_name;
  }

 private:
  // A view of the constructor's argument: that string must outlive the table; the callers here
  // pass literals.
  std::string_view kind_;
  absl::flat_hash_set<std::string> used_;
};

// Only NaN is rejected, so infinite bounds stay allowed.
absl::Status CheckNumber(double value, std::string_view what, int64_t id) {
  if (std::isnan(value)) {
    return Invalid(absl::StrCat(Absl(what), " ", id, ": NaN"));
  }
  return absl::OkStatus();
}

absl::Status MapVariables(const ModelProto& model, MPModelProto* out) {
  const VariablesProto& v = model.variables();
  const int n = v.ids_size();
  // Ids are checked before anything else, because every later IndexOf on variable ids relies on
  // their order.
  if (absl::Status s = CheckIds(v.ids(), "variables"); !s.ok()) return s;
  // Names are either absent (size 0) or one per id; a partial list is rejected.
  if (v.lower_bounds_size() != n || v.upper_bounds_size() != n ||
      v.integers_size() != n || (v.names_size() != 0 && v.names_size() != n)) {
    return Invalid(absl::StrCat(
        "variables: ", n, " ids, but ", v.lower_bounds_size(),
        " lower bounds, ", v.upper_bounds_size(), " upper bounds, ",
        v.integers_size(), " integrality flags and ", v.names_size(),
        " names"));
  }
  NameTable names("variable");
  for (int i = 0; i < n; ++i) {
    const int64_t id = v.ids(i);
    if (absl::Status s = CheckNumber(v.lower_bounds(i),
                                     "lower bound of variable", id);
        !s.ok()) {
      return s;
    }
    if (absl::Status s = CheckNumber(v.upper_bounds(i),
                                     "upper bound of variable", id);
        !s.ok()) {
      return s;
    }
    absl::StatusOr<std::string> name = names.Add(
        "variable", id, v.names_size() > 0 ? v.names(i) : std::string(), 'V');
    if (!name.ok()) return name.status();
    // The i-th MP variable belongs to the i-th id, which is the position IndexOf returns for that
    // id.
    MPVariableProto* variable = out->add_variable();
    variable->set_lower_bound(v.lower_bounds(i));
    variable->set_upper_bound(v.upper_bounds(i));
    variable->set_is_integer(v.integers(i));
    variable->set_name(*std::move(name));
  }
  return absl::OkStatus();
}

// The objective's name is the name of the N row: one MPS can carry that no
// row (linear or indicator constraint) has.  Called once the rows are mapped.
absl::Status MapObjectiveName(const ModelProto& model, MPModelProto* out) {
  const std::string& name = model.objective().name();
  // No name means no objective name is set in the output.
  if (name.empty()) return absl::OkStatus();
  if (!IsValidMpsName(name)) {
    return Invalid(absl::StrCat(
        "the objective name ", Quoted(name),
        " cannot be written in MPS (blanks, control characters or MARKER)"));
  }
  if (!IsValidUtf8(name)) {
    return Invalid("the objective name is not valid UTF-8");
  }
  // Scans every linear and general row, so the cost is linear in the number of rows.
  auto taken = [&](const std::string& row_name) { return row_name == name; };
  if (std::any_of(out->constraint().begin(), out->constraint().end(),
                  [&](const MPConstraintProto& c) { return taken(c.name()); }) ||
      std::any_of(out->general_constraint().begin(),
                  out->general_constraint().end(),
                  [&](const MPGeneralConstraintProto& g) {
                    return taken(g.name());
                  })) {
    return Invalid(absl::StrCat("the objective name ", Quoted(name),
                                " is already taken by a row"));
  }
  // Set only after every check has passed.
  out->set_objective_name(name);
  return absl::OkStatus();
}

absl::Status MapObjective(const ModelProto& model, MPModelProto* out) {
  const ObjectiveProto& objective = model.objective();
  // MPS carries a single objective, so auxiliary objectives and a priority cannot be represented
  // and are refused.
  if (!model.auxiliary_objectives().empty()) {
    return Invalid("auxiliary objectives cannot be written in MPS");
  }
  if (objective.priority() != 0) {
    return Invalid("an objective priority cannot be written in MPS");
  }
  // Unlike bounds, the offset must be finite; NaN and both infinities are rejected.
  if (!std::isfinite(objective.offset())) {
    return Invalid("the objective offset is not finite");
  }
  out->set_maximize(objective.maximize());
  out->set_objective_offset(objective.offset());
  const RepeatedField<int64_t>& variable_ids = model.variables().ids();
  const SparseDoubleVectorProto& linear = objective.linear_coefficients();
  if (absl::Status s =
          CheckSparseVector(linear, variable_ids, "objective coefficients");
      !s.ok()) {
    return s;
  }
  for (int k = 0; k < linear.ids_size(); ++k) {
    // IndexOf cannot return -1 here, because CheckSparseVector checked every id and MapVariables
    // added one MP variable per id.
    out->mutable_variable(IndexOf(variable_ids, linear.ids(k)))
        ->set_objective_coefficient(linear.values(k));
  }

  const SparseDoubleMatrixProto& q = objective.quadratic_coefficients();
  const int nq = q.coefficients_size();
  // Row ids, column ids and coefficients are parallel triplet arrays.
  if (q.row_ids_size() != nq || q.column_ids_size() != nq) {
    return Invalid(absl::StrCat("quadratic objective: ", q.row_ids_size(),
                                " row ids, ", q.column_ids_size(),
                                " column ids and ", nq, " coefficients"));
  }
  for (int k = 0; k < nq; ++k) {
    const int64_t row = q.row_ids(k);
    const int64_t column = q.column_ids(k);
    // Only the upper triangle is accepted: (1, 3) passes and (3, 1) is rejected.
    if (row > column) {
      return Invalid(absl::StrCat(
          "quadratic objective: entry (", row, ", ", column,
          ") is below the diagonal; only the upper triangle is given"));
    }
    // Entries must be in strictly increasing (row, column) order. (0, 2) followed by (1, 1)
    // passes; (1, 1) followed by (0, 5), or a repeated pair, is rejected.
    if (k > 0 && std::make_pair(row, column) <=
                     std::make_pair(q.row_ids(k - 1), q.column_ids(k - 1))) {
      return Invalid(absl::StrCat("quadratic objective: entry (", row, ", ",
                                  column, ") is out of order or repeated"));
    }
    const int i = IndexOf(variable_ids, row);
    const int j = IndexOf(variable_ids, column);
    if (i < 0 || j < 0) {
      return Invalid(absl::StrCat("quadratic objective: no variable has id ",
                                  i < 0 ? row : column));
    }
    const double value = q.coefficients(k);
    // The QUADOBJ section holds Q of 1/2 x'Qx: twice a diagonal term.
    if (!std::isfinite(value) || (i == j && !std::isfinite(2 * value))) {
      return Invalid(absl::StrCat("quadratic objective: the coefficient of (",
                                  row, ", ", column,
                                  ") cannot be written in MPS: ", value));
    }
    // Zeros are skipped only after validation, so a zero entry must still be well-formed.
    if (value == 0.0) continue;
    // Called only for a nonzero term, so the quadratic message is not created when every term is
    // zero.
    MPQuadraticObjective* quadratic = out->mutable_quadratic_objective();
    // MP indices are variable positions, not ids.
    quadratic->add_qvar1_index(i);
    quadratic->add_qvar2_index(j);
    quadratic->add_coefficient(value);
  }
  return absl::OkStatus();
}

absl::Status MapConstraints(const ModelProto& model, MPModelProto* out) {
  const LinearConstraintsProto& c = model.linear_constraints();
  const int m = c.ids_size();
  if (absl::Status s = CheckIds(c.ids(), "linear constraints"); !s.ok()) {
    return s;
  }
  // Same length rule as for variables: names absent or one per id.
  if (c.lower_bounds_size() != m || c.upper_bounds_size() != m ||
      (c.names_size() != 0 && c.names_size() != m)) {
    return Invalid(absl::StrCat("linear constraints: ", m, " ids, but ",
                                c.lower_bounds_size(), " lower bounds, ",
                                c.upper_bounds_size(), " upper bounds and ",
                                c.names_size(), " names"));
  }
  if (!model.quadratic_constraints().empty()) {
    return Invalid("quadratic constraints cannot be written in MPS");
  }
  // Indicator constraints below add to this same table.
  NameTable rows("row");
  for (int i = 0; i < m; ++i) {
    const int64_t id = c.ids(i);
    if (absl::Status s = CheckNumber(c.lower_bounds(i),
                                     "lower bound of linear constraint", id);
        !s.ok()) {
      return s;
    }
    if (absl::Status s = CheckNumber(c.upper_bounds(i),
                                     "upper bound of linear constraint", id);
        !s.ok()) {
      return s;
    }
    absl::StatusOr<std::string> name =
        rows.Add("linear constraint", id,
                 c.names_size() > 0 ? c.names(i) : std::string(), 'C');
    if (!name.ok()) return name.status();
    MPConstraintProto* constraint = out->add_constraint();
    constraint->set_lower_bound(c.lower_bounds(i));
    constraint->set_upper_bound(c.upper_bounds(i));
    constraint->set_name(*std::move(name));
  }

  const SparseDoubleMatrixProto& a = model.linear_constraint_matrix();
  const int nnz = a.coefficients_size();
  if (a.row_ids_size() != nnz || a.column_ids_size() != nnz) {
    return Invalid(absl::StrCat("linear constraint matrix: ", a.row_ids_size(),
                                " row ids, ", a.column_ids_size(),
                                " column ids and ", nnz, " coefficients"));
  }
  const RepeatedField<int64_t>& variable_ids = model.variables().ids();
  for (int k = 0; k < nnz; ++k) {
    const int64_t row = a.row_ids(k);
    const int64_t column = a.column_ids(k);
    // Entries are ordered by row, then column; a repeated (row, column) pair is rejected.
    if (k > 0 && std::make_pair(row, column) <=
                     std::make_pair(a.row_ids(k - 1), a.column_ids(k - 1))) {
      return Invalid(absl::StrCat("linear constraint matrix: entry (", row,
                                  ", ", column,
                                  ") is out of order or repeated"));
    }
    // Rows are looked up among the constraint ids checked above, and columns among the variable
    // ids.
    const int i = IndexOf(c.ids(), row);
    if (i < 0) {
      return Invalid(absl::StrCat(
          "linear constraint matrix: no linear constraint has id ", row));
    }
    const int j = IndexOf(variable_ids, column);
    if (j < 0) {
      return Invalid(absl::StrCat(
          "linear constraint matrix: no variable has id ", column));
    }
    const double value = a.coefficients(k);
    if (std::isnan(value)) {
      return Invalid(absl::StrCat("linear constraint matrix: NaN at (", row,
                                  ", ", column, ")"));
    }
    if (value == 0.0) continue;
    // Index i is valid, because the loop above added one MP constraint per id in the same order.
    MPConstraintProto* constraint = out->mutable_constraint(i);
    constraint->add_var_index(j);
    constraint->add_coefficient(value);
  }

  // Indicator constraints follow the linear rows, in increasing id order.
  std::vector<int64_t> indicator_ids;
  // Map iteration order is unspecified; sorting the ids fixes the order of the general constraints
  // and therefore the output.
  indicator_ids.reserve(model.indicator_constraints().size());
  for (const auto& [id, unused] : model.indicator_constraints()) {
    indicator_ids.push_back(id);
  }
  std::sort(indicator_ids.begin(), indicator_ids.end());
  for (int64_t id : indicator_ids) {
    const IndicatorConstraintProto& ic = model.indicator_constraints().at(id);
    // After sorting, negative ids come first, so the first one fails before any non-negative
    // indicator is mapped.
    if (id < 0) {
      return Invalid(absl::StrCat("indicator constraint ", id,
                                  ": ids must be non-negative"));
    }
    if (!ic.has_indicator_id()) {
      return Invalid(absl::StrCat(
          "indicator constraint ", id,
          " has no indicator variable; MPS cannot hold an inactive one"));
    }
    const int var = IndexOf(variable_ids, ic.indicator_id());
    if (var < 0) {
      return Invalid(absl::StrCat("indicator constraint ", id,
                                  ": no variable has id ", ic.indicator_id()));
    }
    const std::string what = absl::StrCat("indicator constraint ", id);
    if (absl::Status s = CheckSparseVector(ic.expression(), variable_ids, what);
        !s.ok()) {
      return s;
    }
    if (std::isnan(ic.lower_bound()) || std::isnan(ic.upper_bound())) {
      return Invalid(absl::StrCat(what, ": NaN bound"));
    }
    absl::StatusOr<std::string> name =
        rows.Add("indicator constraint", id, ic.name(), 'I');
    if (!name.ok()) return name.status();
    MPGeneralConstraintProto* general = out->add_general_constraint();
    general->set_name(*std::move(name));
    MPIndicatorConstraint* indicator = general->mutable_indicator_constraint();
    indicator->set_var_index(var);
    // activate_on_zero maps to var_value 0; otherwise the constraint is active when the variable
    // is 1.
    indicator->set_var_value(ic.activate_on_zero() ? 0 : 1);
    MPConstraintProto* inner = indicator->mutable_constraint();
    inner->set_lower_bound(ic.lower_bound());
    inner->set_upper_bound(ic.upper_bound());
    for (int k = 0; k < ic.expression().ids_size(); ++k) {
      // Zero terms are dropped as in the matrix. IndexOf is valid here because CheckSparseVector
      // checked every id.
      if (ic.expression().values(k) == 0.0) continue;
      inner->add_var_index(IndexOf(variable_ids, ic.expression().ids(k)));
      inner->add_coefficient(ic.expression().values(k));
    }
  }
  return absl::OkStatus();
}

void AppendNumber(double value, std::string* out) {
  char buffer[64];
  // to_chars without a format writes the shortest text that reads back as the same double. On
  // error nothing is appended.
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out->append(buffer, ec == std::errc() ? ptr - buffer : 0);
}

// The writer of the linear solver writes linear models; the quadratic
// objective goes in a QUADOBJ section of our own before ENDATA: the upper
// triangle of Q in 1/2 x'Qx, so a diagonal term's coefficient is doubled.
absl::Status AppendQuadraticObjective(const MPModelProto& model,
                                      std::string* text) {
  const MPQuadraticObjective& q = model.quadratic_objective();
  // With no quadratic terms, the writer's text is returned untouched.
  if (q.coefficient_size() == 0) return absl::OkStatus();
  constexpr std::string_view kEnd = "ENDATA\n";
  // The writer's text must end in ENDATA and contain no QUADOBJ section yet. Otherwise an internal
  // error is returned rather than a malformed file.
  if (text->size() < kEnd.size() ||
      text->compare(text->size() - kEnd.size(), kEnd.size(), kEnd) != 0 ||
      text->find("\nQUADOBJ\n") != std::string::npos) {
    return absl::InternalError("unexpected MPS writer output");
  }
  // Removes ENDATA, appends the section and writes ENDATA back at the end.
  text->resize(text->size() - kEnd.size());
  text->append("QUADOBJ\n");
  for (int k = 0; k < q.coefficient_size(); ++k) {
    const int i = q.qvar1_index(k);
    const int j = q.qvar2_index(k);
    // These names come from MapVariables, which made them valid MPS names that are unique among
    // variables.
    absl::StrAppend(text, "    ", model.variable(i).name(), " ",
                    model.variable(j).name(), " ");
    // An objective term 3·x0² is written as 6, because ½·6·x0² = 3·x0². A term 4·x0·x1 is written
    // as 4, since Q01 = Q10 = 4 gives ½·(4 + 4)·x0·x1.
    AppendNumber(i == j ? 2 * q.coefficient(k) : q.coefficient(k), text);
    text->push_back('\n');
  }
  text->append(kEnd);
  return absl::OkStatus();
}

// A name read back that is the generated one of its position is no name.
std::string ReadName(const std::string& name, char prefix, int index) {
  char digits[16];
  // Any int fits in 16 characters, so the conversion does not fail in practice. On failure the
  // number is empty and only the bare prefix would match.
  auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), index);
  const std::string_view number(digits, ec == std::errc() ? end - digits : 0);
  // At index 3, "V3" becomes no name, while "V03" and "V4" are kept. An element explicitly named
  // "V3" at position 3 also reads back unnamed.
  const bool generated = name.size() == number.size() + 1 &&
                         name[0] == prefix &&
                         std::string_view(name).substr(1) == number;
  return generated ? std::string() : name;
}

absl::Status CheckReadName(const std::string& name, std::string_view what,
                           int index) {
  // Only UTF-8 is checked here, because the names were already accepted by the reader.
  if (!IsValidUtf8(name)) {
    return Invalid(absl::StrCat(Absl(what), " ", index,
                                ": the name is not valid UTF-8"));
  }
  return absl::OkStatus();
}

// The terms of a constraint in increasing variable order, without zeros;
// terms of one variable are summed.
std::vector<std::pair<int, double>> SortedTerms(const MPConstraintProto& c) {
  std::vector<std::pair<int, double>> terms;
  terms.reserve(c.var_index_size());
  for (int k = 0; k < c.var_index_size(); ++k) {
    terms.emplace_back(c.var_index(k), c.coefficient(k));
  }
  // The stable sort keeps input order within one variable. Terms (2, 1.0), (0, 3.0), (2, -1.0)
  // sort to (0, 3), (2, 1), (2, -1), merge to (0, 3), (2, 0), and the zero is then dropped.
  std::stable_sort(
      terms.begin(), terms.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<int, double>> merged;
  for (const auto& term : terms) {
    if (!merged.empty() && merged.back().first == term.first) {
      merged.back().second += term.second;
    } else {
      merged.push_back(term);
    }
  }
  // Zeros are removed after summing, so terms that cancel vanish.
  merged.erase(std::remove_if(merged.begin(), merged.end(),
                              [](const auto& t) { return t.second == 0.0; }),
               merged.end());
  return merged;
}

// Sub-messages are present only when they hold something, as in a message
// built field by field: equality with such a message then holds.
void ClearEmptySubMessages(ModelProto* model) {
  if (model->variables().ids().empty()) model->clear_variables();
  ObjectiveProto* objective = model->mutable_objective();
  if (objective->linear_coefficients().ids().empty()) {
    objective->clear_linear_coefficients();
  }
  if (objective->quadratic_coefficients().coefficients().empty()) {
    objective->clear_quadratic_coefficients();
  }
  // A size of zero means every objective field, including name, maximize and offset, holds its
  // default.
  if (objective->ByteSizeLong() == 0) model->clear_objective();
  if (model->linear_constraints().ids().empty()) {
    model->clear_linear_constraints();
  }
  if (model->linear_constraint_matrix().coefficients().empty()) {
    model->clear_linear_constraint_matrix();
  }
  // Each indicator keeps its entry even when its expression is empty; only the empty expression is
  // cleared.
  for (auto& [id, indicator] : *model->mutable_indicator_constraints()) {
    if (indicator.expression().ids().empty()) indicator.clear_expression();
  }
}

}  // namespace

absl::StatusOr<MPModelProto> ModelProtoToMPModelProto(const ModelProto& model) {
  // The model name has its own rule, IsValidModelTitle, which differs from the element-name check.
  if (!IsValidModelTitle(model.name())) {
    return Invalid(absl::StrCat(
        "the model name ", Quoted(model.name()),
        " cannot be written in MPS (control characters or blanks at an end)"));
  }
  MPModelProto out;
  out.set_name(model.name());
  // This order is required. MapObjective writes into variables by position, so variables must be
  // mapped first. MapObjectiveName compares against rows, so it runs after MapConstraints.
  if (absl::Status s = MapVariables(model, &out); !s.ok()) return s;
  if (absl::Status s = MapObjective(model, &out); !s.ok()) return s;
  if (absl::Status s = MapConstraints(model, &out); !s.ok()) return s;
  if (absl::Status s = MapObjectiveName(model, &out); !s.ok()) return s;
  return out;
}

absl::StatusOr<std::string> ModelProtoToMps(const ModelProto& model) {
  absl::StatusOr<MPModelProto> mp = ModelProtoToMPModelProto(model);
  if (!mp.ok()) return mp.status();
  // The linear solver's writer produces the linear part; the quadratic objective is appended to
  // its text in place.
  absl::StatusOr<std::string> text = ExportModelAsMpsFormat(*mp);
  if (!text.ok()) return text.status();
  if (absl::Status s = AppendQuadraticObjective(*mp, &*text); !s.ok()) {
    return s;
  }
  return text;
}

absl::StatusOr<ModelProto> MPModelProtoToModelProto(const MPModelProto& model) {
  ModelProto out;
  if (!IsValidUtf8(model.name())) {
    return Invalid("the model name is not valid UTF-8");
  }
  out.set_name(model.name());

  const int n = model.variable_size();
  VariablesProto* variables = out.mutable_variables();
  variables->mutable_ids()->Reserve(n);
  variables->mutable_lower_bounds()->Reserve(n);
  variables->mutable_upper_bounds()->Reserve(n);
  variables->mutable_integers()->Reserve(n);
  // A name is added for each variable, and the list is cleared if all are empty. The result is
  // either no names or one per id, the two forms MapVariables accepts.
  bool any_name = false;
  for (int j = 0; j < n; ++j) {
    const MPVariableProto& v = model.variable(j);
    if (absl::Status s = CheckReadName(v.name(), "variable", j); !s.ok()) {
      return s;
    }
    // Ids are positions 0..n-1, which puts IndexOf on its fast path when the result is written
    // back.
    variables->add_ids(j);
    variables->add_lower_bounds(v.lower_bound());
    variables->add_upper_bounds(v.upper_bound());
    variables->add_integers(v.is_integer());
    variables->add_names(ReadName(v.name(), 'V', j));
    any_name |= !variables->names(j).empty();
  }
  if (!any_name) variables->clear_names();

  ObjectiveProto* objective = out.mutable_objective();
  if (!IsValidUtf8(model.objective_name())) {
    return Invalid("the objective name is not valid UTF-8");
  }
  objective->set_name(model.objective_name());
  objective->set_maximize(model.maximize());
  objective->set_offset(model.objective_offset());
  // Zero objective coefficients are omitted from the sparse vector.
  for (int j = 0; j < n; ++j) {
    const double c = model.variable(j).objective_coefficient();
    if (c == 0.0) continue;
    objective->mutable_linear_coefficients()->add_ids(j);
    objective->mutable_linear_coefficients()->add_values(c);
  }
  const MPQuadraticObjective& q = model.quadratic_objective();
  if (q.qvar1_index_size() != q.coefficient_size() ||
      q.qvar2_index_size() != q.coefficient_size()) {
    return Invalid("quadratic objective: fields of different lengths");
  }
  std::vector<std::tuple<int, int, double>> q_terms;
  for (int k = 0; k < q.coefficient_size(); ++k) {
    int i = q.qvar1_index(k);
    int j = q.qvar2_index(k);
    // Indices are range-checked before use, since the MP message is not otherwise validated here.
    if (i < 0 || i >= n || j < 0 || j >= n) {
      return Invalid("quadratic objective: variable index out of range");
    }
    // Swaps into the upper triangle, so (2, 0) becomes (0, 2).
    if (i > j) std::swap(i, j);
    q_terms.emplace_back(i, j, q.coefficient(k));
  }
  std::stable_sort(q_terms.begin(), q_terms.end(), [](const auto& a,
                                                      const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) <
           std::tie(std::get<0>(b), std::get<1>(b));
  });
  // Terms of one pair are summed; sums of zero are dropped.
  SparseDoubleMatrixProto* quadratic =
      objective->mutable_quadratic_coefficients();
  // Terms (0, 2, 1.5), (2, 0, -1.5), (1, 1, 2) become (0, 2, 1.5), (0, 2, -1.5), (1, 1, 2). The
  // (0, 2) pair sums to 0 and is dropped; (1, 1, 2) is kept.
  for (size_t k = 0; k < q_terms.size();) {
    const auto [i, j, first] = q_terms[k];
    double sum = first;
    for (++k; k < q_terms.size() && std::get<0>(q_terms[k]) == i &&
              std::get<1>(q_terms[k]) == j;
         ++k) {
      sum += std::get<2>(q_terms[k]);
    }
    // The inner loop has already moved k past the group, so continue does not revisit it.
    if (sum == 0.0) continue;
    quadratic->add_row_ids(i);
    quadratic->add_column_ids(j);
    quadratic->add_coefficients(sum);
  }

  LinearConstraintsProto* constraints = out.mutable_linear_constraints();
  SparseDoubleMatrixProto* matrix = out.mutable_linear_constraint_matrix();
  int64_t nnz = 0;
  for (const MPConstraintProto& c : model.constraint()) {
    nnz += c.var_index_size();
  }
  // Reserves only when the total fits in an int; otherwise the arrays grow as terms are added.
  if (nnz <= std::numeric_limits<int>::max()) {
    matrix->mutable_row_ids()->Reserve(static_cast<int>(nnz));
    matrix->mutable_column_ids()->Reserve(static_cast<int>(nnz));
    matrix->mutable_coefficients()->Reserve(static_cast<int>(nnz));
  }
  any_name = false;
  for (int i = 0; i < model.constraint_size(); ++i) {
    const MPConstraintProto& c = model.constraint(i);
    if (absl::Status s = CheckReadName(c.name(), "constraint", i); !s.ok()) {
      return s;
    }
    // As with variables, the id is the row's position.
    constraints->add_ids(i);
    constraints->add_lower_bounds(c.lower_bound());
    constraints->add_upper_bounds(c.upper_bound());
    constraints->add_names(ReadName(c.name(), 'C', i));
    any_name |= !constraints->names(i).empty();
    for (const auto& [var, value] : SortedTerms(c)) {
      // The range check runs per merged term, after SortedTerms has summed and dropped zeros.
      if (var < 0 || var >= n) {
        return Invalid(absl::StrCat("constraint ", i,
                                    ": variable index out of range"));
      }
      matrix->add_row_ids(i);
      matrix->add_column_ids(var);
      matrix->add_coefficients(value);
    }
  }
  if (!any_name) constraints->clear_names();

  for (int k = 0; k < model.general_constraint_size(); ++k) {
    const MPGeneralConstraintProto& general = model.general_constraint(k);
    if (!general.has_indicator_constraint()) {
      return Invalid(absl::StrCat("general constraint ", k,
                                  " is not an indicator constraint"));
    }
    const MPIndicatorConstraint& indicator = general.indicator_constraint();
    // Uses the general constraint's name, or the inner constraint's name when the first is empty.
    const std::string& name = general.name().empty()
                                  ? indicator.constraint().name()
                                  : general.name();
    if (absl::Status s = CheckReadName(name, "indicator constraint", k);
        !s.ok()) {
      return s;
    }
    if (indicator.var_index() < 0 || indicator.var_index() >= n) {
      return Invalid(absl::StrCat("indicator constraint ", k,
                                  ": variable index out of range"));
    }
    IndicatorConstraintProto& out_indicator =
        (*out.mutable_indicator_constraints())[k];
    out_indicator.set_indicator_id(indicator.var_index());
    // var_value 0 means active on zero; any other value means active on one.
    out_indicator.set_activate_on_zero(indicator.var_value() == 0);
    out_indicator.set_lower_bound(indicator.constraint().lower_bound());
    out_indicator.set_upper_bound(indicator.constraint().upper_bound());
    out_indicator.set_name(ReadName(name, 'I', k));
    for (const auto& [var, value] : SortedTerms(indicator.constraint())) {
      if (var < 0 || var >= n) {
        return Invalid(absl::StrCat("indicator constraint ", k,
                                    ": variable index out of range"));
      }
      out_indicator.mutable_expression()->add_ids(var);
      out_indicator.mutable_expression()->add_values(value);
    }
  }
  // Runs last, after every field has been filled.
  ClearEmptySubMessages(&out);
  return out;
}

absl::StatusOr<ModelProto> MpsToModelProto(std::string_view mps) {
  // Parse errors are returned unchanged, with the reader's own status code.
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(mps);
  if (!model.ok()) return model.status();
  return MPModelProtoToModelProto(*model);
}

}  // namespace velmora::trellum
