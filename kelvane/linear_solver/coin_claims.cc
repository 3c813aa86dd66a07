#include "kelvane/linear_solver/coin_claims.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "kelvane/linear_solver/exact_sum.h"

namespace velmora::tesk {
namespace {

using Sum = ExactSum;

double Objective(const CoinLinearModel& model, const std::vector<double>& x) {
  Sum sum;
  sum.Add(model.objective_offset);
  for (int j = 0; j < model.num_columns; ++j) {
    sum.AddProduct(model.objective[j], x[j]);
  }
  return sum.value();
}

// True when a search ended on its own with neither a point nor a verdict
// (CBC's root LP unbounded).
bool EndedWithoutVerdict(const CbcResult& found) {
  return !found.stopped && !found.hit_limit && found.unproven.empty() &&
         found.best.empty() && !found.proven_infeasible;
}

// True when a point has a value beyond `magnitude`.
bool ReachesBeyond(const std::vector<double>& x, double magnitude) {
  for (double v : x) {
    if (std::abs(v) > magnitude) return true;
  }
  return false;
}

// True when a point has a value beyond kFarValue, where a branch and cut
// cannot rule points out.
bool ReachesFar(const std::vector<double>& x) {
  return ReachesBeyond(x, kFarValue);
}

// `result`, an optimum of `value` found beside a relaxation not proven
// bounded, once the search for a better point ended without a verdict: its
// root LP, unbounded, ends it at once (an optimum of -6.2e12 stood so while
// points of any value were there).  So the question is asked without the
// objective, and of points better by the optimum's own magnitude: a search
// that proves there is none confirms it (unless the optimum itself lies
// beyond kFarValue, where better points lie farther still: an optimum of
// 1.004e17 with a column at 5.3e11 stood so, while one at 5.32e11 beat it
// by 1e12), a point that holds refutes it and is returned without proof,
// and anything else leaves it without proof.  Points only a little better
// would not settle it: leaning on the tolerance of a row with a side of
// 2.8e6, a point beat a true optimum by 4 a step, and a search for them
// finds one after another.
CbcResult WithFarOptimumChecked(const CoinLinearModel& model, CbcResult result,
                                double value, const CbcPlainSearch& search) {
  CoinLinearModel probe =
      WithObjectiveCut(model, value, 1.0 + std::abs(value));
  probe.objective.assign(model.num_columns, 0.0);
  CbcResult found = search(probe);
  if (found.stopped) {
    result.stopped = true;
    return result;
  }
  const bool none_better =
      found.best.empty() && found.proven_infeasible && !found.hit_limit;
  if (none_better && !ReachesFar(result.best)) return result;
  // CBC's bound stood on the optimum: it goes with the proof.
  result.proven_optimal = false;
  result.best_bound = (model.maximize ? 1.0 : -1.0) *
                      std::numeric_limits<double>::infinity();
  if (!found.best.empty() &&
      CheckedPoint(model, found.best.data(), /*integrality=*/true,
                   kRefutingRowTolerance)
          .has_value()) {
    result.best = std::move(found.best);
    result.unproven =
        "CBC's optimum was beaten by far (its LP relaxation was not proven "
        "bounded, and no ray proves the model unbounded)";
    return result;
  }
  result.unproven =
      none_better
          ? "CBC's optimum could not be confirmed (it lies beyond 1e9 and its "
            "LP relaxation was not proven bounded)"
          : "CBC's optimum could not be confirmed (its LP relaxation was not "
            "proven bounded, and points far better were not ruled out)";
  return result;
}

}  // namespace

double RowActivity(const CoinLinearModel& model, int row, const double* x) {
  Sum sum;
  for (int k = model.row_starts[row]; k < model.row_starts[row + 1]; ++k) {
    sum.AddProduct(model.row_values[k], x[model.row_columns[k]]);
  }
  return sum.value();
}

std::optional<std::vector<double>> CheckedPoint(
    const CoinLinearModel& model, const double* x, bool integrality,
    double row_tolerance) {
  constexpr double kTolerance = kPointRowTolerance;
  constexpr double kHugeValue = 1e15;
  auto slack = [](double bound) {
    return kTolerance * (1.0 + std::abs(bound));
  };
  auto row_slack = [&](double side) {
    return row_tolerance * (1.0 + std::abs(side));
  };
  std::vector<double> point(x, x + model.num_columns);
  for (int j = 0; j < model.num_columns; ++j) {
    double& v = point[j];
    const double lower = model.column_lower[j];
    const double upper = model.column_upper[j];
    if (!std::isfinite(v) || std::abs(v) >= kHugeValue ||
        v < lower - slack(lower) || v > upper + slack(upper)) {
      return std::nullopt;
    }
    if (integrality && model.is_integer[j]) {
      const double r = std::round(v);
      if (std::abs(v - r) > kTolerance) return std::nullopt;
      v = r;
    }
    v = std::clamp(v, lower, upper) + 0.0;  // + 0.0 turns -0.0 into 0.0
  }
  // Rows are checked at the moved point, so that a value that a solver left
  // just outside its bound cannot buy a row's feasibility; and against their
  // side alone, so that a point of huge values cannot hide a violation of
  // whole units behind the size of its terms.
  for (int i = 0; i < model.num_rows; ++i) {
    const double activity = RowActivity(model, i, point.data());
    if (activity < model.row_lower[i] - row_slack(model.row_lower[i]) ||
        activity > model.row_upper[i] + row_slack(model.row_upper[i])) {
      return std::nullopt;
    }
  }
  return point;
}

bool IsOptimalityProven(const CoinLinearModel& model,
                        const std::vector<double>& x, const double* y,
                        bool* needs_confirmation) {
  constexpr double kGapTolerance = 1e-7;
  constexpr double kNegligible = 1e-9;
  // The largest value of a point (CheckedPoint refuses larger ones).
  constexpr double kLargestValue = 1e15;
  // The rounding of a reduced cost computed from terms of a given size.
  constexpr double kRounding = 1e-14;
  constexpr double kDualNoise = 1e-12;
  // What the forgiven terms could add to the objective at such a point.
  double forgiven = 0.0;
  // Everything in the minimising sense.
  const double sense = model.maximize ? -1.0 : 1.0;
  std::vector<Sum> reduced(model.num_columns);
  std::vector<double> scale(model.num_columns);
  for (int j = 0; j < model.num_columns; ++j) {
    reduced[j].Add(sense * model.objective[j]);
    scale[j] = std::abs(model.objective[j]);
  }
  Sum bound;
  Sum primal;
  double magnitude = 0.0;  // of the terms of `bound`, for their rounding
  for (int i = 0; i < model.num_rows; ++i) {
    const double dual = sense * y[i];
    if (!std::isfinite(dual)) return false;
    double row_scale = 0.0;
    double row_sum = 0.0;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const int j = model.row_columns[k];
      reduced[j].AddProduct(-model.row_values[k], dual);
      scale[j] += std::abs(model.row_values[k] * dual);
      row_scale = std::max(row_scale, std::abs(model.row_values[k]));
      row_sum += std::abs(model.row_values[k]);
    }
    if (dual == 0.0) continue;
    const double activity = RowActivity(model, i, x.data());
    // A point that holds a row only within its tolerance is judged on the
    // rows it holds: the side is moved to its activity.
    const double side = dual > 0.0 ? std::min(model.row_lower[i], activity)
                                   : std::max(model.row_upper[i], activity);
    if (!std::isfinite(side)) {
      if (std::abs(dual) * row_scale <= kNegligible) {
        // Duals of 1e-14 on unit rows are the noise of the simplex's own
        // arithmetic, and are left out.
        if (std::abs(dual) * row_scale > kDualNoise) {
          forgiven += std::abs(dual) * row_sum * kLargestValue;
        }
        continue;
      }
      return false;
    }
    bound.AddProduct(dual, side);
    magnitude += std::abs(dual * side);
  }
  for (int j = 0; j < model.num_columns; ++j) {
    primal.AddProduct(sense * model.objective[j], x[j]);
    const double d = reduced[j].value();
    if (d == 0.0) continue;
    const double at = d > 0.0 ? model.column_lower[j] : model.column_upper[j];
    if (!std::isfinite(at)) {
      if (std::abs(d) <= kNegligible * (1.0 + scale[j])) {
        // A residue at the rounding of the sum it comes from is no
        // solver's: it is left out.
        if (std::abs(d) > kRounding * (1.0 + scale[j])) {
          forgiven += std::abs(d) * kLargestValue;
        }
        continue;
      }
      return false;
    }
    bound.AddProduct(d, at);
    magnitude += std::abs(d * at);
  }
  const double objective = primal.value();
  const double gap = objective - bound.value();
  const double tolerance = kGapTolerance * (1.0 + std::abs(objective));
  if (needs_confirmation != nullptr) *needs_confirmation = forgiven > tolerance;
  return gap <= tolerance + 1e-12 * magnitude;
}

namespace {

// Column bounds that every point holding the rows within
// kRefutingRowTolerance (1 + |side|) keeps: the model's, tightened by what
// each row leaves a column once its other terms take their extremes (two
// rounds).  Each bound derived so is moved outward by far more than the
// rounding of its arithmetic.
struct ColumnRanges {
  std::vector<double> lower;
  std::vector<double> upper;
};

ColumnRanges ImpliedColumnRanges(const CoinLinearModel& model) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kWiden = 1e-9;
  ColumnRanges ranges{model.column_lower, model.column_upper};
  std::vector<double>& lo = ranges.lower;
  std::vector<double>& up = ranges.upper;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < model.num_rows; ++i) {
      const int begin = model.row_starts[i];
      const int end = model.row_starts[i + 1];
      // The row's least and greatest activity over the finite extremes of
      // its terms, and how many terms have an infinite one.
      double least = 0.0;
      double greatest = 0.0;
      double width = 0.0;
      int least_infinite = 0;
      int greatest_infinite = 0;
      auto extremes = [&](int k, double* low, double* high) {
        const double a = model.row_values[k];
        const int j = model.row_columns[k];
        *low = a > 0.0 ? a * lo[j] : a * up[j];
        *high = a > 0.0 ? a * up[j] : a * lo[j];
      };
      for (int k = begin; k < end; ++k) {
        double low;
        double high;
        extremes(k, &low, &high);
        if (std::isfinite(low)) {
          least += low;
          width += std::abs(low);
        } else {
          ++least_infinite;
        }
        if (std::isfinite(high)) {
          greatest += high;
          width += std::abs(high);
        } else {
          ++greatest_infinite;
        }
      }
      const double row_lower = model.row_lower[i];
      const double row_upper = model.row_upper[i];
      for (int k = begin; k < end; ++k) {
        const double a = model.row_values[k];
        if (a == 0.0) continue;
        const int j = model.row_columns[k];
        double low;
        double high;
        extremes(k, &low, &high);
        // a x_j <= row_upper - (least of the others), and
        // a x_j >= row_lower - (greatest of the others).
        double at_most = kInf;
        double at_least = -kInf;
        const bool low_finite = std::isfinite(low);
        const bool high_finite = std::isfinite(high);
        auto margin = [&](double side) {
          return kRefutingRowTolerance * (1.0 + std::abs(side)) +
                 kWiden * (1.0 + std::abs(side) + width);
        };
        if (std::isfinite(row_upper) &&
            least_infinite == (low_finite ? 0 : 1)) {
          const double others = least - (low_finite ? low : 0.0);
          at_most = row_upper - others + margin(row_upper);
        }
        if (std::isfinite(row_lower) &&
            greatest_infinite == (high_finite ? 0 : 1)) {
          const double others = greatest - (high_finite ? high : 0.0);
          at_least = row_lower - others - margin(row_lower);
        }
        // Divided by a, widened again for the division's rounding.
        auto outward = [&](double v, bool up_side) {
          if (!std::isfinite(v)) return up_side ? kInf : -kInf;
          const double q = v / a;
          const double w = kWiden * (1.0 + std::abs(q));
          return up_side ? q + w : q - w;
        };
        const double new_upper =
            a > 0.0 ? outward(at_most, true) : outward(at_least, true);
        const double new_lower =
            a > 0.0 ? outward(at_least, false) : outward(at_most, false);
        if (std::isfinite(new_upper) && new_upper < up[j]) up[j] = new_upper;
        if (std::isfinite(new_lower) && new_lower > lo[j]) lo[j] = new_lower;
      }
    }
  }
  return ranges;
}

// Whether the multipliers `high` + `low` (`low` may be null; each times
// `sign`) prove `model` to have no point (see IsInfeasibilityProven), with
// `ranges` as the columns' bounds.  The side a multiplier calls for is that
// of the sign of its `high` part, far the larger.
bool ProvesInfeasibility(const CoinLinearModel& model,
                         const ColumnRanges& ranges, const double* high,
                         const double* low, double sign) {
  constexpr double kLargestValue = 1e15;
  constexpr double kNegligible = 1e-9;
  constexpr double kRounding = 1e-12;
  // lower <= sum(y_i a_i).x <= upper at every point, where `lower` comes
  // from the rows and `upper` from the column bounds.
  Sum lower;
  Sum upper;
  double magnitude = 0.0;  // of the terms of both, for their rounding
  double forgiven = 0.0;   // what residues on unbounded columns could add
  std::vector<Sum> combined(model.num_columns);
  std::vector<double> scale(model.num_columns, 0.0);
  for (int i = 0; i < model.num_rows; ++i) {
    const double multiplier = sign * high[i];
    const double extra = low != nullptr ? sign * low[i] : 0.0;
    if (!std::isfinite(multiplier) || !std::isfinite(extra)) return false;
    if (multiplier == 0.0) continue;
    const double side =
        multiplier > 0.0 ? model.row_lower[i] : model.row_upper[i];
    if (!std::isfinite(side)) continue;
    // The side moved by the tolerance that a refuting point may use.
    const double slack = kRefutingRowTolerance * (1.0 + std::abs(side));
    lower.AddProduct(multiplier, side);
    lower.AddProduct(extra, side);
    lower.AddProduct(-(std::abs(multiplier) + std::abs(extra)), slack);
    magnitude += std::abs(multiplier) * (std::abs(side) + slack);
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const int j = model.row_columns[k];
      combined[j].AddProduct(multiplier, model.row_values[k]);
      combined[j].AddProduct(extra, model.row_values[k]);
      scale[j] += std::abs(multiplier * model.row_values[k]);
    }
  }
  for (int j = 0; j < model.num_columns; ++j) {
    const double g = combined[j].value();
    if (g == 0.0) continue;
    const double at = g > 0.0 ? ranges.upper[j] : ranges.lower[j];
    if (!std::isfinite(at)) {
      if (std::abs(g) > kNegligible * scale[j]) return false;
      forgiven += std::abs(g) * kLargestValue;
      continue;
    }
    upper.AddProduct(g, at);
    magnitude += std::abs(g * at);
  }
  const double gap = lower.value() - upper.value();
  return std::isfinite(gap) && gap > forgiven + kRounding * magnitude;
}

// The least-norm d with m' d = -r, where `m` (rows x columns, dense) has
// at least as many rows as columns; by Householder reflections in long
// double.  Columns that the others (nearly) span are left out.
std::vector<long double> LeastNormCorrection(
    std::vector<std::vector<long double>> m, const std::vector<long double>& r) {
  const int rows = static_cast<int>(m.size());
  const int cols = static_cast<int>(r.size());
  const int steps = std::min(rows, cols);
  std::vector<std::vector<long double>> reflectors(steps);
  std::vector<long double> norms(steps, 0.0L);
  for (int c = 0; c < steps; ++c) {
    long double norm = 0.0L;
    for (int i = c; i < rows; ++i) norm += m[i][c] * m[i][c];
    norm = std::sqrt(norm);
    if (norm == 0.0L) continue;
    std::vector<long double>& v = reflectors[c];
    v.assign(rows - c, 0.0L);
    for (int i = c; i < rows; ++i) v[i - c] = m[i][c];
    const long double alpha = m[c][c] > 0.0L ? -norm : norm;
    v[0] -= alpha;
    long double vv = 0.0L;
    for (const long double e : v) vv += e * e;
    norms[c] = vv;
    for (int k = c; k < cols; ++k) {
      long double dot = 0.0L;
      for (int i = c; i < rows; ++i) dot += v[i - c] * m[i][k];
      const long double f = 2.0L * dot / vv;
      for (int i = c; i < rows; ++i) m[i][k] -= f * v[i - c];
    }
  }
  long double largest = 0.0L;
  for (int c = 0; c < steps; ++c) largest = std::max(largest, std::abs(m[c][c]));
  // The triangle's transpose, forward: R' z = -r.
  std::vector<long double> w(rows, 0.0L);
  for (int c = 0; c < steps; ++c) {
    if (std::abs(m[c][c]) <= 1e-13L * largest) continue;
    long double t = -r[c];
    for (int k = 0; k < c; ++k) t -= m[k][c] * w[k];
    w[c] = t / m[c][c];
  }
  for (int c = steps - 1; c >= 0; --c) {
    if (norms[c] == 0.0L) continue;
    const std::vector<long double>& v = reflectors[c];
    long double dot = 0.0L;
    for (int i = c; i < rows; ++i) dot += v[i - c] * w[i];
    const long double f = 2.0L * dot / norms[c];
    for (int i = c; i < rows; ++i) w[i] -= f * v[i - c];
  }
  return w;
}

// `y` times `sign` (less the multipliers on rows without the side their
// sign calls for), with a correction in `*low` that cancels, to the
// rounding of long double arithmetic, what it leaves on the columns without
// the bound (of their own) that the sign of the sum calls for.  False when
// there is nothing to correct or the correction would cost too much.
bool Corrected(const CoinLinearModel& model, const double* y, double sign,
               std::vector<double>* high, std::vector<double>* low) {
  constexpr int kMostColumns = 100;
  constexpr int kMostRows = 2000;
  high->assign(model.num_rows, 0.0);
  low->assign(model.num_rows, 0.0);
  std::vector<int> rows;
  for (int i = 0; i < model.num_rows; ++i) {
    const double multiplier = sign * y[i];
    const double side =
        multiplier > 0.0 ? model.row_lower[i] : model.row_upper[i];
    if (multiplier == 0.0 || !std::isfinite(side)) continue;
    (*high)[i] = multiplier;
    rows.push_back(i);
  }
  if (rows.empty() || static_cast<int>(rows.size()) > kMostRows) return false;
  bool corrected = false;
  for (int round = 0; round < 2; ++round) {
    std::vector<Sum> combined(model.num_columns);
    for (const int i : rows) {
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        combined[model.row_columns[k]].AddProduct((*high)[i],
                                                  model.row_values[k]);
        combined[model.row_columns[k]].AddProduct((*low)[i],
                                                  model.row_values[k]);
      }
    }
    std::vector<int> index(model.num_columns, -1);
    std::vector<long double> residue;
    for (int j = 0; j < model.num_columns; ++j) {
      const double g = combined[j].value();
      if (g == 0.0) continue;
      // A bound that only the rows imply can be far (1e10), and a residue
      // of 5e-11 weighs as much as the contradiction there.
      if (std::isfinite(g > 0.0 ? model.column_upper[j]
                                : model.column_lower[j])) {
        continue;
      }
      index[j] = static_cast<int>(residue.size());
      residue.push_back(g);
    }
    if (residue.empty()) break;
    if (static_cast<int>(residue.size()) > kMostColumns ||
        residue.size() > rows.size()) {
      return corrected;
    }
    std::vector<std::vector<long double>> m(
        rows.size(), std::vector<long double>(residue.size(), 0.0L));
    for (size_t r = 0; r < rows.size(); ++r) {
      const int i = rows[r];
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        const int f = index[model.row_columns[k]];
        if (f >= 0) m[r][f] += model.row_values[k];
      }
    }
    const std::vector<long double> d = LeastNormCorrection(m, residue);
    for (size_t r = 0; r < rows.size(); ++r) {
      (*low)[rows[r]] += static_cast<double>(d[r]);
    }
    corrected = true;
  }
  return corrected;
}

}  // namespace

bool IsInfeasibilityProven(const CoinLinearModel& model, const double* y) {
  double largest = 0.0;
  for (int i = 0; i < model.num_rows; ++i) {
    if (!std::isfinite(y[i])) return false;
    largest = std::max(largest, std::abs(y[i]));
  }
  if (largest == 0.0) return false;
  // Free columns whose rows bound them: a residue that the simplex leaves
  // on one (a multiple of 1e-16 of its terms) then weighs by that bound.
  const ColumnRanges ranges = ImpliedColumnRanges(model);
  auto proves = [&](const double* multipliers) {
    return ProvesInfeasibility(model, ranges, multipliers, nullptr, 1.0) ||
           ProvesInfeasibility(model, ranges, multipliers, nullptr, -1.0);
  };
  if (proves(y)) return true;
  // The simplex leaves multipliers that cancel on a free column unequal in
  // their last bits (-0.256886 and 0.256886 on two rows over the same
  // terms), and the residue, taken at values of 1e15, outweighs the
  // contradiction.  The same multipliers as whole numbers of a unit below
  // their largest cancel exactly where their ratios are simple.
  for (const double units : {0x1p20, 0x1p40}) {
    std::vector<double> rounded(model.num_rows);
    for (int i = 0; i < model.num_rows; ++i) {
      rounded[i] = std::round(y[i] / largest * units);
    }
    if (proves(rounded.data())) return true;
  }
  // Where they are not (equality rows over several free columns), a
  // correction far below the multipliers, kept beside them as a second
  // part, cancels the residues to the rounding of long double arithmetic.
  for (const double sign : {1.0, -1.0}) {
    std::vector<double> high;
    std::vector<double> low;
    if (Corrected(model, y, sign, &high, &low) &&
        ProvesInfeasibility(model, ranges, high.data(), low.data(), 1.0)) {
      return true;
    }
  }
  return false;
}

bool HasWideRow(const CoinLinearModel& model) {
  constexpr double kWide = 1e4;
  for (int i = 0; i < model.num_rows; ++i) {
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const double a = std::abs(model.row_values[k]);
      if (a == 0.0) continue;
      smallest = std::min(smallest, a);
      largest = std::max(largest, a);
    }
    if (largest >= kWide * smallest) return true;
  }
  return false;
}

bool HasInexactIntegerRow(const CoinLinearModel& model) {
  for (int i = 0; i < model.num_rows; ++i) {
    bool all_integer_columns = true;
    bool inexact = false;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const double a = model.row_values[k];
      if (a == 0.0) continue;
      if (!model.is_integer[model.row_columns[k]]) {
        all_integer_columns = false;
        break;
      }
      if (a != std::nearbyint(a)) inexact = true;
    }
    if (all_integer_columns && inexact) return true;
  }
  return false;
}

bool HasLargeSideRow(const CoinLinearModel& model) {
  constexpr double kLargeSide = 1e6;
  for (int i = 0; i < model.num_rows; ++i) {
    for (const double side : {model.row_lower[i], model.row_upper[i]}) {
      if (std::isfinite(side) && std::abs(side) >= kLargeSide) return true;
    }
  }
  return false;
}

std::vector<double> CleanedRay(const std::vector<double>& r) {
  constexpr double kNoise = 1e-12;
  double largest = 0.0;
  for (double v : r) largest = std::max(largest, std::abs(v));
  std::vector<double> out(r);
  for (double& v : out) {
    if (std::abs(v) <= kNoise * largest) v = 0.0;
  }
  return out;
}

bool RootFallsShort(const CoinLinearModel& model, const CbcResult& found,
                    double relaxation_optimum, double target) {
  constexpr double kShort = 1e-6;
  const double sense = model.maximize ? -1.0 : 1.0;
  const double tolerance = kShort * (1.0 + std::abs(relaxation_optimum));
  if (!std::isfinite(relaxation_optimum) ||
      !(sense * (relaxation_optimum - target) < -tolerance)) {
    return false;
  }
  return !found.root_value.has_value() ||
         sense * (*found.root_value - relaxation_optimum) > tolerance;
}

CoinLinearModel RayModel(const CoinLinearModel& model, double gain) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  auto cone = [](double lower, double upper, double* low, double* high) {
    *low = std::isfinite(lower) ? 0.0 : -kInf;
    *high = std::isfinite(upper) ? 0.0 : kInf;
  };
  CoinLinearModel ray = model;
  ray.hint.clear();
  ray.is_integer.assign(model.num_columns, false);
  ray.objective.assign(model.num_columns, 0.0);
  ray.objective_offset = 0.0;
  for (int j = 0; j < ray.num_columns; ++j) {
    cone(model.column_lower[j], model.column_upper[j], &ray.column_lower[j],
         &ray.column_upper[j]);
  }
  for (int i = 0; i < ray.num_rows; ++i) {
    cone(model.row_lower[i], model.row_upper[i], &ray.row_lower[i],
         &ray.row_upper[i]);
  }
  for (int j = 0; j < model.num_columns; ++j) {
    if (model.objective[j] == 0.0) continue;
    ray.row_columns.push_back(j);
    ray.row_values.push_back(model.objective[j]);
  }
  ray.row_starts.push_back(static_cast<int>(ray.row_columns.size()));
  const double unit = model.maximize ? gain : -gain;
  ray.row_lower.push_back(unit);
  ray.row_upper.push_back(unit);
  ++ray.num_rows;
  return ray;
}

bool IsImprovingRay(const CoinLinearModel& model, std::vector<double> r) {
  constexpr double kRounding = 1e-9;
  if (static_cast<int>(r.size()) != model.num_columns) return false;
  for (int j = 0; j < model.num_columns; ++j) {
    double& v = r[j];
    if (!std::isfinite(v)) return false;
    if (std::isfinite(model.column_lower[j])) v = std::max(v, 0.0);
    if (std::isfinite(model.column_upper[j])) v = std::min(v, 0.0);
  }
  const double unit = model.maximize ? 1.0 : -1.0;
  Sum gain;
  double gain_size = 0.0;
  for (int j = 0; j < model.num_columns; ++j) {
    gain.AddProduct(unit * model.objective[j], r[j]);
    gain_size += std::abs(model.objective[j] * r[j]);
  }
  if (!(gain.value() > kRounding * gain_size)) return false;
  for (int i = 0; i < model.num_rows; ++i) {
    double magnitude = 0.0;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      magnitude += std::abs(model.row_values[k] * r[model.row_columns[k]]);
    }
    const double sum = RowActivity(model, i, r.data());
    const double rounding = kRounding * magnitude;
    if ((std::isfinite(model.row_lower[i]) && sum < -rounding) ||
        (std::isfinite(model.row_upper[i]) && sum > rounding)) {
      return false;
    }
  }
  return true;
}

CoinLinearModel WithObjectiveCut(const CoinLinearModel& model, double value,
                                 double margin) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  CoinLinearModel probe = model;
  probe.hint.clear();
  for (int j = 0; j < model.num_columns; ++j) {
    if (model.objective[j] == 0.0) continue;
    probe.row_columns.push_back(j);
    probe.row_values.push_back(model.objective[j]);
  }
  probe.row_starts.push_back(static_cast<int>(probe.row_columns.size()));
  const double target = value - model.objective_offset;
  probe.row_lower.push_back(model.maximize ? target + margin : -kInf);
  probe.row_upper.push_back(model.maximize ? kInf : target - margin);
  ++probe.num_rows;
  return probe;
}

CoinLinearModel WithRowsWidened(const CoinLinearModel& model) {
  CoinLinearModel widened = model;
  widened.hint.clear();
  for (int i = 0; i < widened.num_rows; ++i) {
    double& lower = widened.row_lower[i];
    double& upper = widened.row_upper[i];
    if (std::isfinite(lower)) {
      lower -= kWidenedRowTolerance * (1.0 + std::abs(lower));
    }
    if (std::isfinite(upper)) {
      upper += kWidenedRowTolerance * (1.0 + std::abs(upper));
    }
  }
  return widened;
}

CbcResult WithInfeasibilityChecked(const CoinLinearModel& model,
                                   CbcResult result, bool bounded,
                                   const CbcPlainSearch& search,
                                   const PointPolisher& polish) {
  if (result.stopped || !result.proven_infeasible || !result.best.empty()) {
    return result;
  }
  CoinLinearModel probe = WithRowsWidened(model);
  if (!bounded) probe.objective.assign(model.num_columns, 0.0);
  CbcResult found = search(probe);
  if (found.stopped) {
    result.stopped = true;
    return result;
  }
  if (found.best.empty()) return result;
  std::optional<std::vector<double>> point =
      CheckedPoint(model, found.best.data(), /*integrality=*/true,
                   kRefutingRowTolerance);
  if (!point.has_value() && polish) {
    // The point may lean on the widening through its continuous columns
    // while its integers are those of a true point.
    if (const std::optional<std::vector<double>> polished =
            polish(found.best)) {
      point = CheckedPoint(model, polished->data(), /*integrality=*/true,
                           kRefutingRowTolerance);
    }
  }
  if (!point.has_value()) return result;
  CbcResult refuted;
  refuted.status = found.status;
  refuted.best = *std::move(point);
  refuted.best_bound = (model.maximize ? 1.0 : -1.0) *
                       std::numeric_limits<double>::infinity();
  refuted.unproven =
      "CBC's searches found no solution under their LP tolerances, while one "
      "holds every row within 1e-9 (1 + |side|), so their verdicts prove "
      "nothing";
  return refuted;
}

namespace {

// True when `x` meets every row to the rounding of its terms: within 1e-12
// (1 + |side| + sum |a_ij x_j|).
bool HoldsToRounding(const CoinLinearModel& model,
                     const std::vector<double>& x) {
  constexpr double kRounding = 1e-12;
  for (int i = 0; i < model.num_rows; ++i) {
    double size = 0.0;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      size += std::abs(model.row_values[k] * x[model.row_columns[k]]);
    }
    const double activity = RowActivity(model, i, x.data());
    const double lower = model.row_lower[i];
    const double upper = model.row_upper[i];
    if ((std::isfinite(lower) &&
         activity < lower - kRounding * (1.0 + std::abs(lower) + size)) ||
        (std::isfinite(upper) &&
         activity > upper + kRounding * (1.0 + std::abs(upper) + size))) {
      return false;
    }
  }
  return true;
}

}  // namespace

CbcResult WithOptimumCheckedOnWidenedRows(const CoinLinearModel& model,
                                          CbcResult result,
                                          const CbcPlainSearch& search,
                                          const PointPolisher& polish) {
  if (result.stopped || !result.proven_optimal || result.best.empty() ||
      !HasInexactIntegerRow(model)) {
    return result;
  }
  const double value = Objective(model, result.best);
  const double margin = kOptimumMargin * (1.0 + std::abs(value));
  CbcResult found =
      search(WithRowsWidened(WithObjectiveCut(model, value, margin)));
  if (found.stopped) {
    result.stopped = true;
    return result;
  }
  if (found.best.empty()) return result;
  const double sense = model.maximize ? -1.0 : 1.0;
  auto refutes = [&](const std::optional<std::vector<double>>& x) {
    return x.has_value() &&
           CheckedPoint(model, x->data(), /*integrality=*/true,
                        kRefutingRowTolerance)
               .has_value() &&
           HoldsToRounding(model, *x) &&
           sense * (Objective(model, *x) - value) <= -margin;
  };
  // The search's LPs hold the rows to their tolerance only: its point as it
  // stands, or with its integers kept and the other columns chosen again on
  // the model.
  std::optional<std::vector<double>> point = CheckedPoint(
      model, found.best.data(), /*integrality=*/true, kRefutingRowTolerance);
  if (!refutes(point) && polish) point = polish(found.best);
  if (!refutes(point)) return result;
  CbcResult refuted;
  refuted.status = found.status;
  refuted.best = *std::move(point);
  refuted.best_bound = -sense * std::numeric_limits<double>::infinity();
  refuted.unproven =
      "CBC's optimum was beaten by a solution that holds every row to the "
      "rounding of its terms, found once the rows were widened by 1e-10 (an "
      "integer row with fractional coefficients is met by its integers only "
      "to the rounding of its terms), so no search here rules out better "
      "ones";
  return refuted;
}

bool RelaxationStaysNear(const CoinLinearModel& model,
                         const LpOptimum& optimum) {
  CoinLinearModel probe = model;
  probe.hint.clear();
  probe.objective_offset = 0.0;
  probe.is_integer.assign(model.num_columns, false);
  for (int j = 0; j < model.num_columns; ++j) {
    if (std::abs(model.column_lower[j]) <= kFarValue &&
        std::abs(model.column_upper[j]) <= kFarValue) {
      continue;
    }
    probe.objective.assign(model.num_columns, 0.0);
    probe.objective[j] = 1.0;
    for (const bool maximize : {false, true}) {
      probe.maximize = maximize;
      const std::optional<double> value = optimum(probe);
      if (!value.has_value() || std::abs(*value) > kFarValue) return false;
    }
  }
  return true;
}

CoinLinearModel WithinBox(const CoinLinearModel& model, double box) {
  CoinLinearModel boxed = model;
  for (int j = 0; j < model.num_columns; ++j) {
    double& lower = boxed.column_lower[j];
    double& upper = boxed.column_upper[j];
    if (lower > box || upper < -box) continue;
    lower = std::max(lower, -box);
    upper = std::min(upper, box);
  }
  return boxed;
}

namespace {

// `found` without proof (FEASIBLE), for the reason `why`: its bound is the
// relaxation's optimum where that is known.
CbcResult WithoutProof(CbcResult found, std::optional<double> relaxation_optimum,
                       bool maximize, const char* why) {
  found.proven_optimal = false;
  found.proven_infeasible = false;
  found.best_bound =
      relaxation_optimum.has_value()
          ? *relaxation_optimum
          : (maximize ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
  found.unproven = why;
  return found;
}

}  // namespace

CbcResult BetterPointUnrefuted(CbcResult found,
                               std::optional<double> relaxation_optimum,
                               bool maximize) {
  return WithoutProof(
      std::move(found), relaxation_optimum, maximize,
      "CBC's optimum could not be confirmed (it lies beyond 1e9, a search "
      "found a better solution that holds every row within 1e-6 (1 + |side|), "
      "and the same search under tight LP tolerances found none)");
}

namespace {

// True when a search that found no point proved that there is none: it
// ended on its own, with no limit and no node LP given up.
bool RulesOutBetterPoints(const CbcResult& found) {
  return found.proven_infeasible && !found.hit_limit && found.unproven.empty();
}

// What stands when the plain search found a point better than a claimed
// optimum that holds every row within kPointRowTolerance (1 + |side|), as
// fennix promises of its points, but not within kRefutingRowTolerance, and
// the search under tight LP tolerances was cut short before it could rule
// such points out: neither confirms the claim, so `found` is returned
// without proof (FEASIBLE), its bound the relaxation's optimum where that is
// known.  An optimum of 157053.69 stood so, its proof intact, while the
// plain search (stopped by the time limit after a dropped node) had found
// -104762.71 and a point of -132984.91 holds every row (an integer column at
// 6.2e7 beside coefficients of 1e-4 to 1e6).
CbcResult BetterPointUnconfirmed(CbcResult found,
                                 std::optional<double> relaxation_optimum,
                                 bool maximize) {
  return WithoutProof(
      std::move(found), relaxation_optimum, maximize,
      "CBC's optimum could not be confirmed (a search found a better solution "
      "that holds every row within 1e-6 (1 + |side|), and the same search "
      "under tight LP tolerances stopped before ruling such solutions out)");
}

}  // namespace

CbcResult CheckCbcClaim(const CoinLinearModel& model, CbcResult result,
                        bool check_optimum, bool bounded,
                        const CbcPlainSearch& search,
                        const CbcPlainSearch& strict_search,
                        std::optional<double> relaxation_optimum,
                        const CbcPlainSearch& boxed_search) {
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    if (result.stopped) return result;
    CbcResult found;
    CoinLinearModel probe;  // the model with its objective cut
    double value = 0.0;     // the claim's objective
    double margin = 0.0;    // how much better a refuting point must be
    // A search that ends with no point and no verdict (CBC's root LP
    // unbounded, with or without a proven bound of the relaxation) is asked
    // the same question.
    const bool no_verdict = result.best.empty() &&
                            !result.proven_infeasible && !result.hit_limit;
    const bool no_point =
        result.best.empty() && (result.proven_infeasible || no_verdict);
    if (no_point) {
      // Whether there is a point at all: without the objective, so that a
      // relaxation that was not proven bounded cannot pass for infeasible
      // (nor a root LP that CBC took for unbounded end without a verdict
      // again).
      if (bounded && !no_verdict) {
        found = search(model);
      } else {
        CoinLinearModel probe = model;
        probe.objective.assign(model.num_columns, 0.0);
        found = search(probe);
        found.proven_optimal = false;
      }
    } else if ((check_optimum || !bounded) && result.proven_optimal &&
               !result.best.empty()) {
      value = Objective(model, result.best);
      margin = kOptimumMargin * (1.0 + std::abs(value));
      probe = WithObjectiveCut(model, value, margin);
      found = search(probe);
      if (!bounded && EndedWithoutVerdict(found)) {
        return WithFarOptimumChecked(model, std::move(result), value, search);
      }
      if (!bounded && found.best.empty() && found.proven_infeasible &&
          !found.hit_limit && ReachesFar(result.best)) {
        // An optimum that lies far out beside a relaxation not proven
        // bounded: the search's "no better point" proves nothing, since
        // the better points lie farther still (an optimum of -3.28e7 with
        // a column at -2.9e9 stood so while a point with one at -1.0e11
        // beat it by 328, and the relaxation had an improving ray).
        result.proven_optimal = false;
        result.best_bound = (model.maximize ? 1.0 : -1.0) *
                            std::numeric_limits<double>::infinity();
        result.unproven =
            "CBC's optimum could not be confirmed (it lies beyond 1e9 and "
            "its LP relaxation was not proven bounded)";
        return result;
      }
    } else {
      return result;
    }
    if (found.stopped) {
      result.stopped = true;
      return result;
    }
    auto holds_strictly = [&](const CbcResult& r) {
      return CheckedPoint(model, r.best.data(), /*integrality=*/true,
                          kRefutingRowTolerance)
          .has_value();
    };
    const double sense = model.maximize ? -1.0 : 1.0;
    const double target = value - sense * margin;
    if (!no_point && found.best.empty() && !found.hit_limit &&
        found.unproven.empty() && relaxation_optimum.has_value() &&
        RootFallsShort(model, found, *relaxation_optimum, target)) {
      // A search whose root LP ended short of the relaxation's optimum
      // confirms nothing.  The same question under tight LP tolerances
      // reaches it where the usual ones stop short (a search's root ended
      // at 2354.820 beside an optimum of 2354.834): its "no better point"
      // counts where its own root reached the optimum, and a point of it
      // that holds strictly and beats the claim refutes it.  Otherwise the
      // claim is left without proof.
      CbcResult again;
      if (strict_search) again = strict_search(probe);
      if (again.stopped) {
        result.stopped = true;
        return result;
      }
      if (again.best.empty() && again.proven_infeasible && !again.hit_limit &&
          again.unproven.empty() &&
          !RootFallsShort(model, again, *relaxation_optimum, target)) {
        return result;
      }
      if (again.best.empty() || !holds_strictly(again) ||
          !(sense * (Objective(model, again.best) - value) <= -margin)) {
        result.proven_optimal = false;
        result.best_bound = *relaxation_optimum;
        result.unproven =
            "CBC's optimum could not be confirmed (the LPs of the search for "
            "a better point ended short of the LP relaxation's optimum, so "
            "that search cannot rule better points out)";
        return result;
      }
      found = std::move(again);
    }
    if (boxed_search && !no_point && found.best.empty() &&
        found.proven_infeasible && !found.hit_limit &&
        found.unproven.empty() &&
        ReachesBeyond(result.best, kBoxedSearchValue)) {
      // An optimum far out may be all that a search could reach: with free
      // columns and coefficients from 1e-4 to 1e6, the plain search called a
      // maximum of -1940006 (a column at 8.4e8) optimal and every better
      // point absent, and did so within a box of 1e4 too, while 941082.6
      // (every value within 2390) holds each row within 1e-10 (its equality
      // rows of 471400 beside 0.0002676 met only at the integers); CBC's
      // usual branch and cut, kept within a box, finds it.
      CbcResult boxed = boxed_search(WithinBox(probe, kBoxedSearchValue));
      if (boxed.stopped) {
        result.stopped = true;
        return result;
      }
      if (!boxed.best.empty() && holds_strictly(boxed) &&
          sense * (Objective(model, boxed.best) - value) <= -margin) {
        // Its proof and bound cover the box only, and the search that
        // would rule out points beyond has just been shown wrong.
        boxed.proven_optimal = false;
        boxed.proven_infeasible = false;
        boxed.best_bound =
            relaxation_optimum.has_value()
                ? *relaxation_optimum
                : -sense * std::numeric_limits<double>::infinity();
        boxed.unproven =
            "CBC's optimum was beaten by a solution found within a box of 1e6 "
            "that its search had missed, so no search here rules out better "
            "ones";
        found = std::move(boxed);
      }
    }
    // A search that finds no point leaves the claim as it stands, unless a
    // limit cut it short: then it proves nothing either way, and the claim
    // is left unconfirmed (a model whose first search took the whole time
    // limit was still called optimal).
    if (found.best.empty()) {
      if (found.hit_limit) {
        result.proven_optimal = false;
        result.proven_infeasible = false;
        result.hit_limit = true;
      } else if (!found.unproven.empty()) {
        // Nor does one that gave up a node LP.
        result.proven_optimal = false;
        result.proven_infeasible = false;
        result.unproven = std::move(found.unproven);
      } else if (no_point && (no_verdict || !bounded) &&
                 found.proven_infeasible) {
        // A search that proves there is no point answers a claim that came
        // without a verdict (CBC's root LP unbounded, with or without a
        // proven bound of the relaxation), and confirms one on a relaxation
        // not proven bounded.
        result.proven_infeasible = true;
      }
      return result;
    }
    // The search holds the objective row within kPointRowTolerance, which
    // is more than the margin on objectives of modest size: the claim's own
    // point (10.157 against a margin of 5.6e-6) can come back, and it
    // refutes nothing.
    if (!result.best.empty() &&
        !(sense * (Objective(model, found.best) - value) <= -margin)) {
      return result;
    }
    if (!result.best.empty() && !holds_strictly(found)) {
      // A better point that leans on the looser tolerance: the search under
      // tight tolerances may find one that does not lean.
      if (!strict_search) return result;
      CbcResult again = strict_search(probe);
      if (again.stopped) {
        result.stopped = true;
        return result;
      }
      if (again.best.empty() && !RulesOutBetterPoints(again)) {
        // Its "none" was cut short (a limit, a node LP given up) and rules
        // nothing out, so the better point stands, without proof.
        return BetterPointUnconfirmed(std::move(found), relaxation_optimum,
                                      model.maximize);
      }
      if (again.best.empty() &&
          (ReachesFar(result.best) || ReachesFar(found.best))) {
        // Its "none", among points beyond kFarValue, contradicts a point
        // that holds as fennix promises.
        return BetterPointUnrefuted(std::move(found), relaxation_optimum,
                                    model.maximize);
      }
      if (again.best.empty() || !holds_strictly(again) ||
          !(sense * (Objective(model, again.best) - value) <= -margin)) {
        return result;
      }
      found = std::move(again);
    }
    // Refuted: the plain search's answer is the claim to check next.
    // (Without a proof of its own it keeps the reason why the first one
    // proved nothing.)
    if (!found.proven_optimal && found.unproven.empty()) {
      found.unproven = std::move(result.unproven);
    }
    result = std::move(found);
  }
  // Still refuted after every round: the best point found, without proof.
  result.proven_optimal = false;
  result.proven_infeasible = false;
  return result;
}

}  // namespace velmora::tesk
