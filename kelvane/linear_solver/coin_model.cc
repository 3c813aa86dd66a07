#include "kelvane/linear_solver/coin_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace velmora::tesk {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

absl::Status Invalid(std::string text) {
  return absl::InvalidArgumentError(std::move(text));
}

// Bounds from this magnitude on are infinite (the usual convention of MPS
// files: 1e20 and 1e30 both mean no bound).
constexpr double kCoinInfinity = 1e20;
// The largest coefficient (objective, matrix, big-M) handed to the solvers.
// Larger ones overflow their sums and trip assertions inside the libraries,
// which would abort the process, so such a model is refused.
constexpr double kMaxCoefficient = 1e12;
// How far a solution may leave a row's bound (relative, 1 + |bound|), as
// the solvers' answers are checked.
constexpr double kRowTolerance = 1e-6;
// The largest finite bound of an integer column.
constexpr double kMaxIntegerBound = 2147483647.0;

// Bounds must be ordered and must leave at least one finite point: NaN,
// crossed bounds, a lower bound of +inf or an upper bound of -inf are all
// model errors, not infeasibilities.  Bounds beyond kCoinInfinity become
// infinite, as the solvers would read them.
absl::Status CheckBounds(double* lower, double* upper,
                         const std::string& what) {
  if (std::isnan(*lower) || std::isnan(*upper)) {
    return Invalid(absl::StrCat(what, " has a NaN bound."));
  }
  if (*lower >= kCoinInfinity || *upper <= -kCoinInfinity) {
    return Invalid(
        absl::StrCat(what, " has an infinite bound on the wrong side."));
  }
  if (*lower > *upper) {
    return Invalid(absl::StrCat(what, " has lower bound ", *lower,
                                " > upper bound ", *upper, "."));
  }
  if (*lower <= -kCoinInfinity) *lower = -kInfinity;
  if (*upper >= kCoinInfinity) *upper = kInfinity;
  return absl::OkStatus();
}

bool IsUsableCoefficient(double value) {
  return std::isfinite(value) && std::abs(value) <= kMaxCoefficient;
}

// Why IsUsableCoefficient(value) is false, after ", which ".
std::string UnusableReason(double value) {
  if (!std::isfinite(value)) return "is not a finite number";
  return absl::StrCat("exceeds the limit of ", kMaxCoefficient,
                      " in magnitude");
}

// Checks `ct` and returns its bounds, made infinite beyond kCoinInfinity.
absl::StatusOr<std::pair<double, double>> CheckConstraint(
    const MPConstraintProto& ct, int num_variables, const std::string& what) {
  if (ct.var_index_size() != ct.coefficient_size()) {
    return Invalid(absl::StrCat(what, " has ", ct.var_index_size(),
                                " variable indices but ", ct.coefficient_size(),
                                " coefficients."));
  }
  for (int k = 0; k < ct.var_index_size(); ++k) {
    const int var = ct.var_index(k);
    if (var < 0 || var >= num_variables) {
      return Invalid(absl::StrCat(what, " refers to variable ", var,
                                  ", outside the model's ", num_variables,
                                  " variables."));
    }
    if (!IsUsableCoefficient(ct.coefficient(k))) {
      return Invalid(absl::StrCat(what, " has coefficient ", ct.coefficient(k),
                                  " for variable ", var, ", which ",
                                  UnusableReason(ct.coefficient(k)), "."));
    }
  }
  double lower = ct.lower_bound();
  double upper = ct.upper_bound();
  if (absl::Status s = CheckBounds(&lower, &upper, what); !s.ok()) return s;
  return std::make_pair(lower, upper);
}

// Appends one row, merging repeated columns so the solvers never see
// duplicate entries.  `position` is a scratch array of -1s, one per column,
// left as it was found.
class RowBuilder {
 public:
  RowBuilder(CoinLinearModel* out, int num_columns)
      : out_(out), position_(num_columns, -1) {}

  void Begin() { start_ = static_cast<int>(out_->row_columns.size()); }
  void Add(int column, double value) {
    if (value == 0.0) return;
    int& pos = position_[column];
    if (pos >= 0) {
      out_->row_values[pos] += value;
      return;
    }
    pos = static_cast<int>(out_->row_columns.size());
    out_->row_columns.push_back(column);
    out_->row_values.push_back(value);
  }
  void End(double lower, double upper) {
    // Terms that cancelled out are dropped: the solvers never see an
    // explicit zero.
    size_t kept = start_;
    for (size_t k = start_; k < out_->row_columns.size(); ++k) {
      position_[out_->row_columns[k]] = -1;
      if (out_->row_values[k] == 0.0) continue;
      out_->row_columns[kept] = out_->row_columns[k];
      out_->row_values[kept] = out_->row_values[k];
      ++kept;
    }
    out_->row_columns.resize(kept);
    out_->row_values.resize(kept);
    if (kept == static_cast<size_t>(start_)) {
      // A row without terms has the activity 0 at every point, and holds as
      // any row does, within kRowTolerance (1 + |side|) of its sides: its
      // bounds exclude 0 beyond that and no point exists; within it (a side
      // of 5e-8) every point meets it, and the solvers get bounds that
      // contain 0 (CLP's own tolerance left such a row undecided).
      const bool misses_below =
          lower > kRowTolerance * (1.0 + std::abs(lower));
      const bool misses_above =
          upper < -kRowTolerance * (1.0 + std::abs(upper));
      if (misses_below || misses_above) {
        if (out_->infeasible_empty_row < 0) {
          out_->infeasible_empty_row = out_->num_rows;
        }
      } else {
        lower = std::min(lower, 0.0);
        upper = std::max(upper, 0.0);
      }
    }
    out_->row_lower.push_back(lower);
    out_->row_upper.push_back(upper);
    out_->row_starts.push_back(static_cast<int>(out_->row_columns.size()));
    ++out_->num_rows;
  }

 private:
  CoinLinearModel* out_;
  std::vector<int> position_;
  int start_ = 0;
};

// The enforced side lower <= a.x <= upper becomes, with z the indicator and
// delta = z (or 1 - z when enforced at 0), one row per finite side:
//   a.x <= upper + M (1 - delta), M = max(a.x) - upper,
//   a.x >= lower - M'(1 - delta), M' = lower - min(a.x).
// A side that already holds over the variables' box needs no row.
absl::Status AddIndicatorRows(const MPIndicatorConstraint& ind, double lower,
                              double upper, const CoinLinearModel& columns,
                              const std::string& what, RowBuilder* rows) {
  const MPConstraintProto& ct = ind.constraint();
  double min_activity = 0.0;
  double max_activity = 0.0;
  for (int k = 0; k < ct.var_index_size(); ++k) {
    const double a = ct.coefficient(k);
    if (a == 0.0) continue;
    const double lo = columns.column_lower[ct.var_index(k)];
    const double hi = columns.column_upper[ct.var_index(k)];
    min_activity += a > 0 ? a * lo : a * hi;
    max_activity += a > 0 ? a * hi : a * lo;
  }
  const int z = ind.var_index();
  const bool on_one = ind.var_value() == 1;
  auto add_row = [&](double z_coefficient, double lower, double upper) {
    rows->Begin();
    for (int k = 0; k < ct.var_index_size(); ++k) {
      rows->Add(ct.var_index(k), ct.coefficient(k));
    }
    rows->Add(z, z_coefficient);
    rows->End(lower, upper);
  };
  if (upper != kInfinity && max_activity > upper) {
    if (!IsUsableCoefficient(max_activity - upper)) {
      return Invalid(absl::StrCat(
          what,
          " has an unbounded activity above its upper bound, so it "
          "cannot be enforced with a finite big-M."));
    }
    const double m = max_activity - upper;
    if (on_one) {
      add_row(m, -kInfinity, upper + m);
    } else {
      add_row(-m, -kInfinity, upper);
    }
  }
  if (lower != -kInfinity && min_activity < lower) {
    if (!IsUsableCoefficient(lower - min_activity)) {
      return Invalid(absl::StrCat(
          what,
          " has an unbounded activity below its lower bound, so it "
          "cannot be enforced with a finite big-M."));
    }
    const double m = lower - min_activity;
    if (on_one) {
      add_row(-m, lower - m, kInfinity);
    } else {
      add_row(m, lower, kInfinity);
    }
  }
  return absl::OkStatus();
}

// A row a * x in [l, u] over one column bounds that column to [l/a, u/a]
// (widened by the row's tolerance); when that range misses the column's own
// bounds, no value of the column satisfies both: 1e8 * x <= -2.5 beside
// x >= 0.  The solvers would take x = -2.5e-8 for 0 within their column
// tolerance and call the row satisfied, so the model is answered here.
// Several such rows over one column must meet too (-5x = 0 beside
// 1e6 x <= -5).
void FindCrossingSingletons(int num_rows, CoinLinearModel* out) {
  std::vector<double> lower = out->column_lower;
  std::vector<double> upper = out->column_upper;
  for (int i = 0; i < num_rows && out->infeasible_singleton_row < 0; ++i) {
    if (out->row_starts[i + 1] - out->row_starts[i] != 1) continue;
    const int j = out->row_columns[out->row_starts[i]];
    const double a = out->row_values[out->row_starts[i]];
    // A row holds within the solvers' tolerance in its own units; a column
    // bound holds exactly.
    const double row_lower =
        out->row_lower[i] - kRowTolerance * (1.0 + std::abs(out->row_lower[i]));
    const double row_upper =
        out->row_upper[i] + kRowTolerance * (1.0 + std::abs(out->row_upper[i]));
    lower[j] = std::max(lower[j], (a > 0 ? row_lower : row_upper) / a);
    upper[j] = std::min(upper[j], (a > 0 ? row_upper : row_lower) / a);
    if (lower[j] > upper[j]) out->infeasible_singleton_row = i;
  }
}

// A row a * x in [l, u] over one integer column is a bound on it: x in
// [l/a, u/a], rounded inwards.  Applied here, so that the solvers never see
// such a row holding with x a hair off an integer: 1e9 * x >= 1 lets x =
// 1e-9 pass the integrality tolerance as 0 and then fail the row, and CBC
// would end such a search as infeasible.
void TightenIntegerSingletons(int num_rows, CoinLinearModel* out) {
  for (int i = 0; i < num_rows; ++i) {
    if (out->row_starts[i + 1] - out->row_starts[i] != 1) continue;
    const int j = out->row_columns[out->row_starts[i]];
    const double a = out->row_values[out->row_starts[i]];
    if (!out->is_integer[j]) continue;
    // The row holds within its tolerance: 34.4 x = 137.6000001 is met by
    // x = 4, as any point is checked.  A row with an integer coefficient
    // holds exactly (see IsIntegerRow): 7 x <= 13.99999 leaves x <= 1.
    const bool exact = IsIntegerRow(*out, i);
    auto widened = [exact](double side, double direction) {
      if (exact) return side;
      return side + direction * kRowTolerance * (1.0 + std::abs(side));
    };
    const double row_lower = widened(out->row_lower[i], -1.0);
    const double row_upper = widened(out->row_upper[i], 1.0);
    double low = (a > 0 ? row_lower : row_upper) / a;
    double high = (a > 0 ? row_upper : row_lower) / a;
    if (std::isfinite(low)) {
      out->column_lower[j] = std::max(out->column_lower[j], IntegerCeil(low));
    }
    if (std::isfinite(high)) {
      out->column_upper[j] = std::min(out->column_upper[j], IntegerFloor(high));
    }
    if (out->column_lower[j] > out->column_upper[j] &&
        out->empty_integer_column < 0) {
      out->empty_integer_column = j;
    }
  }
}

// The step g > 0 of which every coefficient of row `i` on an integer column
// is an integer multiple, when such a step is found among the binary and
// decimal fractions; 0 otherwise (or when the row has no integer column).
// `continuous_min` and `continuous_max` get the range of the row's other
// terms over their column bounds (0 when there are none).
double IntegerRowStep(const CoinLinearModel& out, int i,
                      double* continuous_min, double* continuous_max) {
  const int begin = out.row_starts[i];
  const int end = out.row_starts[i + 1];
  *continuous_min = 0.0;
  *continuous_max = 0.0;
  bool any_integer = false;
  for (int k = begin; k < end; ++k) {
    const int j = out.row_columns[k];
    const double a = out.row_values[k];
    if (out.is_integer[j]) {
      any_integer = true;
      continue;
    }
    *continuous_min += a > 0 ? a * out.column_lower[j] : a * out.column_upper[j];
    *continuous_max += a > 0 ? a * out.column_upper[j] : a * out.column_lower[j];
  }
  if (!any_integer) return 0.0;
  for (const double scale : {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0,
                             256.0, 512.0, 1024.0, 10.0, 100.0, 1000.0,
                             10000.0}) {
    int64_t divisor = 0;
    bool integral = true;
    for (int k = begin; k < end && integral; ++k) {
      if (!out.is_integer[out.row_columns[k]]) continue;
      const double scaled = std::abs(out.row_values[k]) * scale;
      const double rounded = std::round(scaled);
      integral = rounded >= 1.0 && rounded <= 1e12 &&
                 std::abs(scaled - rounded) <= 1e-12 * rounded;
      if (integral) {
        divisor = std::gcd(divisor, static_cast<int64_t>(rounded));
      }
    }
    if (integral) return static_cast<double>(divisor) / scale;
  }
  return 0.0;
}

// The terms of a row over integer columns whose coefficients are all
// multiples of a step g take only multiples of g.  When those are all the
// row's terms, its bounds are rounded inwards to multiples of g (within the
// usual tolerance); when the other terms range over a bounded interval, the
// integer terms must land in the bounds less that interval.  No multiple of
// g there, as for 2x - 2y = 1, leaves no integer point: the branch and bound
// would never end on such a row when the columns are unbounded, so the model
// is answered here.
void RoundIntegerRows(int num_rows, CoinLinearModel* out) {
  for (int i = 0; i < num_rows; ++i) {
    double continuous_min = 0.0;
    double continuous_max = 0.0;
    const double step =
        IntegerRowStep(*out, i, &continuous_min, &continuous_max);
    if (step == 0.0 || !std::isfinite(continuous_min) ||
        !std::isfinite(continuous_max)) {
      continue;
    }
    const bool pure = out->row_starts[i + 1] - out->row_starts[i] > 0 &&
                      continuous_min == 0.0 && continuous_max == 0.0;
    double lower = out->row_lower[i] - continuous_max;
    double upper = out->row_upper[i] - continuous_min;
    // Within the tolerance that a point gets on the row's sides; exactly on
    // a row of integer coefficients, whose activity is an integer (see
    // IsIntegerRow): a knapsack row with a capacity of 5706573 and a step
    // of 7 would otherwise take 5706575.
    const bool exact = pure && IsIntegerRow(*out, i);
    if (std::isfinite(lower)) {
      if (exact) {
        lower = IntegerCeil(lower / step) * step;
      } else {
        const double tol =
            kRowTolerance * (1.0 + std::abs(out->row_lower[i]));
        lower = std::ceil((lower - tol) / step) * step;
      }
    }
    if (std::isfinite(upper)) {
      if (exact) {
        upper = IntegerFloor(upper / step) * step;
      } else {
        const double tol =
            kRowTolerance * (1.0 + std::abs(out->row_upper[i]));
        upper = std::floor((upper + tol) / step) * step;
      }
    }
    if (lower > upper) {
      if (out->infeasible_integer_row < 0) {
        out->infeasible_integer_row = i;
        out->integer_row_step = step;
      }
      continue;
    }
    // (A row with continuous terms keeps its bounds: rounding them would
    // cut into the continuous part's range.)
    if (pure) {
      out->row_lower[i] = lower;
      out->row_upper[i] = upper;
    }
  }
}

}  // namespace

bool IsIntegerRow(const CoinLinearModel& model, int row) {
  constexpr double kLargestExact = 0x1p53;
  bool any = false;
  for (int k = model.row_starts[row]; k < model.row_starts[row + 1]; ++k) {
    const double a = model.row_values[k];
    if (a == 0.0) continue;
    if (!model.is_integer[model.row_columns[k]] || a != std::nearbyint(a) ||
        std::abs(a) > kLargestExact) {
      return false;
    }
    any = true;
  }
  return any;
}

double IntegerCeil(double v) {
  return std::ceil(v - 1e-12 * std::abs(v));
}

double IntegerFloor(double v) {
  return std::floor(v + 1e-12 * std::abs(v));
}

absl::StatusOr<CoinLinearModel> BuildCoinLinearModel(
    const MPModelProto& model) {
  if (model.quadratic_objective().coefficient_size() > 0) {
    return Invalid("CLP and CBC solve linear models only; this model has a "
                   "quadratic objective.");
  }
  CoinLinearModel out;
  const int n = model.variable_size();
  out.num_columns = n;
  out.maximize = model.maximize();
  out.objective_offset = model.objective_offset();
  if (!std::isfinite(out.objective_offset)) {
    return Invalid("The objective offset is not finite.");
  }
  out.column_lower.reserve(n);
  out.column_upper.reserve(n);
  out.objective.reserve(n);
  out.is_integer.reserve(n);
  for (int j = 0; j < n; ++j) {
    const MPVariableProto& var = model.variable(j);
    const std::string what = absl::StrCat("Variable ", j);
    double lower = var.lower_bound();
    double upper = var.upper_bound();
    if (absl::Status s = CheckBounds(&lower, &upper, what); !s.ok()) return s;
    if (!IsUsableCoefficient(var.objective_coefficient())) {
      return Invalid(absl::StrCat(what, " has objective coefficient ",
                                  var.objective_coefficient(), ", which ",
                                  UnusableReason(var.objective_coefficient()),
                                  "."));
    }
    if (var.is_integer()) {
      // CBC's cut generators and heuristics work on integer ranges in
      // machine integers; a finite bound beyond them breaks their arithmetic
      // (and trips assertions that would abort the process).
      if ((std::isfinite(lower) && std::abs(lower) > kMaxIntegerBound) ||
          (std::isfinite(upper) && std::abs(upper) > kMaxIntegerBound)) {
        return Invalid(absl::StrCat(what,
                                    " is integer with a finite bound of "
                                    "magnitude above ",
                                    kMaxIntegerBound, "."));
      }
      // Integer columns get integral bounds; bounds that cross once rounded
      // leave no value at all, which the caller reports as infeasible.
      lower = std::ceil(lower);
      upper = std::floor(upper);
      out.has_integers = true;
      if (lower > upper && out.empty_integer_column < 0) {
        out.empty_integer_column = j;
      }
    }
    out.column_lower.push_back(lower);
    out.column_upper.push_back(upper);
    out.objective.push_back(var.objective_coefficient());
    out.is_integer.push_back(var.is_integer());
  }

  RowBuilder rows(&out, n);
  out.row_starts.push_back(0);
  for (int i = 0; i < model.constraint_size(); ++i) {
    const MPConstraintProto& ct = model.constraint(i);
    absl::StatusOr<std::pair<double, double>> bounds =
        CheckConstraint(ct, n, absl::StrCat("Constraint ", i));
    if (!bounds.ok()) return bounds.status();
    rows.Begin();
    for (int k = 0; k < ct.var_index_size(); ++k) {
      rows.Add(ct.var_index(k), ct.coefficient(k));
    }
    rows.End(bounds->first, bounds->second);
  }

  FindCrossingSingletons(model.constraint_size(), &out);
  TightenIntegerSingletons(model.constraint_size(), &out);
  RoundIntegerRows(model.constraint_size(), &out);

  for (int g = 0; g < model.general_constraint_size(); ++g) {
    const MPGeneralConstraintProto& general = model.general_constraint(g);
    const std::string what = absl::StrCat("General constraint ", g);
    if (!general.has_indicator_constraint()) {
      return Invalid(
          absl::StrCat(what, " is of a kind these solvers do not support."));
    }
    const MPIndicatorConstraint& ind = general.indicator_constraint();
    const int z = ind.var_index();
    if (!ind.has_var_index() || z < 0 || z >= n) {
      return Invalid(absl::StrCat(what, " has indicator variable ", z,
                                  ", outside the model's ", n, " variables."));
    }
    if (!out.is_integer[z] || out.column_lower[z] < 0.0 ||
        out.column_upper[z] > 1.0) {
      return Invalid(absl::StrCat(what, " has indicator variable ", z,
                                  ", which is not a Boolean variable."));
    }
    if (ind.var_value() != 0 && ind.var_value() != 1) {
      return Invalid(absl::StrCat(what, " is enforced at value ",
                                  ind.var_value(), ", which is not 0 or 1."));
    }
    absl::StatusOr<std::pair<double, double>> bounds =
        CheckConstraint(ind.constraint(), n, what);
    if (!bounds.ok()) return bounds.status();
    if (absl::Status s = AddIndicatorRows(ind, bounds->first, bounds->second,
                                          out, what, &rows);
        !s.ok()) {
      return s;
    }
  }

  if (model.has_solution_hint()) {
    const PartialVariableAssignment& hint = model.solution_hint();
    if (hint.var_index_size() != hint.var_value_size()) {
      return Invalid(
          "The solution hint has a different number of indices and values.");
    }
    std::vector<bool> seen(n, false);
    for (int k = 0; k < hint.var_index_size(); ++k) {
      const int var = hint.var_index(k);
      if (var < 0 || var >= n) {
        return Invalid(absl::StrCat("The solution hint refers to variable ",
                                    var, ", outside the model's ", n,
                                    " variables."));
      }
      if (seen[var]) {
        return Invalid(
            absl::StrCat("The solution hint gives variable ", var, " twice."));
      }
      seen[var] = true;
      if (!IsUsableCoefficient(hint.var_value(k))) {
        return Invalid(
            absl::StrCat("The solution hint gives variable ", var, " a value ",
                         hint.var_value(k), ", which ",
                         UnusableReason(hint.var_value(k)), "."));
      }
      out.hint.emplace_back(var, hint.var_value(k));
    }
  }
  return out;
}

std::vector<double> ConstraintActivities(const MPModelProto& model,
                                         const std::vector<double>& values) {
  std::vector<double> activities;
  activities.reserve(model.constraint_size());
  for (const MPConstraintProto& ct : model.constraint()) {
    double sum = 0.0;
    for (int k = 0; k < ct.var_index_size(); ++k) {
      sum += ct.coefficient(k) * values[ct.var_index(k)];
    }
    activities.push_back(sum);
  }
  return activities;
}

}  // namespace velmora::tesk
