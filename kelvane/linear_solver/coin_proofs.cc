#include "kelvane/linear_solver/coin_proofs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "kelvane/linear_solver/coin_cancellation.h"
#include "kelvane/util/compensated_sum.h"

namespace velmora::tesk {
namespace {

using Sum = CompensatedSum;

}  // namespace

double RowActivity(const CoinLinearModel& model, int row, const double* x) {
  Sum sum;
  for (int k = model.row_starts[row]; k < model.row_starts[row + 1]; ++k) {
    sum.AddProduct(model.row_values[k], x[model.row_columns[k]]);
  }
  return sum.value();
}

bool HasHugeValue(const double* x, int n) {
  return std::any_of(x, x + n,
                     [](double v) { return !(std::abs(v) < kHugeValue); });
}

std::optional<std::vector<double>> CheckedPoint(
    const CoinLinearModel& model, const double* x, bool integrality,
    double row_tolerance) {
  constexpr double kTolerance = kPointRowTolerance;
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
    if (integrality && IsIntegerRow(model, i)) {
      // An integer activity, against its sides rounded inward: within half
      // a unit of them is exact (the sum is correct far below that).
      if (activity < IntegerCeil(model.row_lower[i]) - 0.5 ||
          activity > IntegerFloor(model.row_upper[i]) + 0.5) {
        return std::nullopt;
      }
      continue;
    }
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
  // The rounding of a reduced cost computed from terms of a given size.
  constexpr double kRounding = 1e-14;
  constexpr double kDualNoise = 1e-12;
  // What the forgiven terms could add to the objective at values of
  // kHugeValue (a point has none larger).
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
          forgiven += std::abs(dual) * row_sum * kHugeValue;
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
      // Measured against the terms it is made of alone: a reduced cost of
      // 3e-16 made of 0 and 2.2e-16 x (-4/3) (a free column's coefficient)
      // is the model's, and the optimum lay at values of 3e16.
      if (std::abs(d) <= kNegligible * scale[j]) {
        // A residue at the rounding of the sum it comes from is no
        // solver's: it is left out.
        if (std::abs(d) > kRounding * scale[j]) {
          forgiven += std::abs(d) * kHugeValue;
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
  constexpr double kNegligible = 1e-9;
  constexpr double kRounding = 1e-12;
  // lower <= sum(y_i a_i).x <= upper at every point, where `lower` comes
  // from the rows and `upper` from the column bounds.
  Sum lower;
  Sum upper;
  double magnitude = 0.0;  // of the terms of both, for their rounding
  ProofRows rows{std::vector<double>(model.num_rows, 0.0),
                 std::vector<double>(model.num_rows, 0.0),
                 std::vector<double>(model.num_rows, 0.0)};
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
    rows.high[i] = multiplier;
    rows.low[i] = extra;
    rows.side[i] = side;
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
  // A column with an infinite bound needs the sign of its term for certain:
  // where the compensated sum cannot tell it, the exact sum does.
  std::vector<int> unsure;
  for (int j = 0; j < model.num_columns; ++j) {
    const bool half_bounded = !std::isfinite(ranges.lower[j]) ||
                              !std::isfinite(ranges.upper[j]);
    if (half_bounded && combined[j].magnitude() > 0.0 &&
        !(std::abs(combined[j].value()) > combined[j].ErrorBound())) {
      unsure.push_back(j);
    }
  }
  std::vector<ExactSum> exact;
  if (!unsure.empty()) {
    std::vector<int> slot(model.num_columns, -1);
    for (size_t s = 0; s < unsure.size(); ++s) slot[unsure[s]] = s;
    exact.resize(unsure.size());
    for (int i = 0; i < model.num_rows; ++i) {
      if (rows.high[i] == 0.0) continue;
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        const int s = slot[model.row_columns[k]];
        if (s < 0) continue;
        exact[s].AddProduct(rows.high[i], model.row_values[k]);
        exact[s].AddProduct(rows.low[i], model.row_values[k]);
      }
    }
  }
  std::vector<ColumnTerm> terms(model.num_columns);
  std::vector<int> cancelled;
  double largest_term = 0.0;  // of the cancelled ones, in exact size
  size_t next_unsure = 0;
  for (int j = 0; j < model.num_columns; ++j) {
    const Sum& sum = combined[j];
    const double g = sum.value();
    const double lo = ranges.lower[j];
    const double up = ranges.upper[j];
    ColumnTerm& term = terms[j];
    if (std::isfinite(lo) && std::isfinite(up)) {
      term.kind = ColumnTerm::kBounded;
      term.bound = std::max(std::abs(lo), std::abs(up));
      if (g == 0.0) continue;
      const double at = g > 0.0 ? up : lo;
      upper.AddProduct(g, at);
      magnitude += std::abs(g * at);
      continue;
    }
    int term_sign;
    double least = std::abs(g) - sum.ErrorBound();
    if (next_unsure < unsure.size() && unsure[next_unsure] == j) {
      const ExactSum& e = exact[next_unsure++];
      if (!e.exact()) return false;
      term_sign = e.sign();
      least = e.least_size();
    } else if (sum.magnitude() == 0.0) {
      term_sign = 0;
    } else {
      term_sign = g > 0.0 ? 1 : -1;
    }
    if (term_sign == 0) {
      term.kind = ColumnTerm::kPinned;
      continue;
    }
    const double at = term_sign > 0 ? up : lo;
    if (std::isfinite(at)) {
      term.kind = ColumnTerm::kKeepsSign;
      term.bound = std::abs(at);
      term.margin = least;
      term.value = g;
      term.at = at;
      upper.AddProduct(g, at);
      magnitude += std::abs(g * at);
      continue;
    }
    if (std::abs(g) > kNegligible * scale[j]) return false;
    term.kind = ColumnTerm::kCancelled;
    cancelled.push_back(j);
    largest_term =
        std::max(largest_term, std::abs(g) + sum.ErrorBound());
  }
  // Terms on half-bounded columns that the correction could turn are
  // cancelled too (the bound they were taken at then drops out).
  double cost = 0.0;
  for (int attempt = 0; !cancelled.empty(); ++attempt) {
    std::vector<int> turned;
    const std::optional<double> c = CancellationCost(
        model, rows, terms, cancelled, largest_term, &turned);
    if (c.has_value()) {
      cost = *c;
      break;
    }
    if (turned.empty() || attempt == 2) return false;
    for (const int j : turned) {
      ColumnTerm& term = terms[j];
      upper.AddProduct(-term.value, term.at);
      largest_term = std::max(largest_term,
                              std::abs(term.value) + combined[j].ErrorBound());
      term.kind = ColumnTerm::kCancelled;
      cancelled.push_back(j);
    }
  }
  const double gap = lower.value() - upper.value();
  return std::isfinite(gap) && gap > cost + kRounding * magnitude;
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
  // terms), and where the rows do not let a small correction cancel the
  // residue exactly, it leaves no proof.  The same multipliers as whole
  // numbers of a unit below their largest cancel exactly where their ratios
  // are simple.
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

}  // namespace velmora::tesk
