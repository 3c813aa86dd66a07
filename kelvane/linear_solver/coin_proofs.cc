#include "kelvane/linear_solver/coin_proofs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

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

// The exact sum of doubles, kept as parts that do not overlap, in
// increasing magnitude (each addition splits off its rounding error exactly);
// the sum has the sign of its largest part.  A product whose rounding error
// could fall below the normal range leaves the sum inexact.
class ExactSum {
 public:
  void AddProduct(double a, double b) {
    const double product = a * b;
    if (product != 0.0 && std::abs(product) < 0x1p-900) exact_ = false;
    Add(product);
    Add(std::fma(a, b, -product));
  }
  bool exact() const { return exact_; }
  // -1, 0 or 1.
  int sign() const {
    if (parts_.empty()) return 0;
    return parts_.back() > 0.0 ? 1 : -1;
  }
  // At most the sum's magnitude (the largest part dominates the others).
  double least_size() const {
    return parts_.empty() ? 0.0 : 0.5 * std::abs(parts_.back());
  }

 private:
  void Add(double x) {
    if (!std::isfinite(x)) exact_ = false;
    if (x == 0.0 || !exact_) return;
    std::size_t kept = 0;
    for (const double part : parts_) {
      const double s = x + part;
      const double b = s - x;
      const double e = (x - (s - b)) + (part - b);
      if (e != 0.0) parts_[kept++] = e;
      x = s;
    }
    parts_.resize(kept);
    if (x != 0.0) parts_.push_back(x);
  }

  std::vector<double> parts_;
  bool exact_ = true;
};

// How a column's term of sum(y_i a_i) enters a proof.
struct ColumnTerm {
  enum Kind {
    kBounded,    // both bounds finite: taken at the one its sign calls for
    kKeepsSign,  // one bound infinite, the term on the side of the other
    kPinned,     // one bound infinite, the term exactly zero
    kCancelled,  // one bound infinite, the term on its side: cancelled
  };
  Kind kind = kPinned;
  double bound = 0.0;   // the largest |bound| that the term can be taken at
  double margin = 0.0;  // kKeepsSign: a change below it keeps the sign
  double value = 0.0;   // kKeepsSign: the term, and the bound it is taken at
  double at = 0.0;
};

// The rows that enter a proof: their multipliers (`high` + `low`, zero for
// rows left out) and the side each one's sign calls for.
struct ProofRows {
  std::vector<double> high;
  std::vector<double> low;
  std::vector<double> side;
};

// What it costs a proof to cancel exactly the terms of sum(y_i a_i) on the
// columns `cancelled` (each at most `largest_term` in size), so that the
// proof holds at points of any size and not only where those columns stay
// small.  The correction d is never computed: it is shown to exist and to be
// small.  It lives on as many rows R as there are such columns, chosen so
// that the square N = (a_ij), i in R, j cancelled, is well conditioned; then
// d = -N^-1 g exists exactly, and an approximate inverse X with
// ||I - X N|| = rho < 1 (bounded with the rounding of its own arithmetic)
// gives |d| <= ||X|| / (1 - rho) |g|.  The cost is what such a d can take
// from the rows' lower bound and add to the columns' upper one; nothing
// when N cannot be shown regular, or when d could turn a multiplier's sign
// or a term on a half-bounded column (those are then in `*turned`).  A
// column whose term is exactly zero and that d would touch joins the
// cancelled ones.
std::optional<double> CancellationCost(const CoinLinearModel& model,
                                       const ProofRows& rows,
                                       const std::vector<ColumnTerm>& terms,
                                       std::vector<int> cancelled,
                                       double largest_term,
                                       std::vector<int>* turned) {
  constexpr int kMostColumns = 100;
  constexpr int kMostRows = 5000;
  constexpr int kRounds = 4;
  constexpr long double kUnit = 0x1p-60L;  // above long double's rounding
  const int num_rows = model.num_rows;
  auto is_candidate = [&](int i) {
    return rows.high[i] != 0.0 ||
           (std::isfinite(model.row_lower[i]) &&
            std::isfinite(model.row_upper[i]));
  };
  std::vector<int> chosen;
  std::vector<int> position(model.num_columns, -1);
  // Columns of the set that are exact multiples of another one over every
  // row (duplicated terms) follow it: its correction cancels theirs too,
  // since their terms are the same multiple of its term.  Only the leading
  // ones enter N.
  std::vector<int> slot;  // in N, per member of the set; -1 for a follower
  int n = 0;
  for (int round = 0;; ++round) {
    const int size = static_cast<int>(cancelled.size());
    if (size > kMostColumns || round == kRounds) return std::nullopt;
    for (int e = 0; e < size; ++e) position[cancelled[e]] = e;
    std::vector<int> candidates;
    std::vector<int> intrusions;  // pinned columns outside the set, per row
    std::vector<std::vector<std::pair<int, double>>> entries(size);
    for (int i = 0; i < num_rows; ++i) {
      bool touches = false;
      int intruding = 0;
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        const int j = model.row_columns[k];
        if (model.row_values[k] == 0.0) continue;
        if (position[j] >= 0) {
          touches = true;
          entries[position[j]].emplace_back(i, model.row_values[k]);
        } else if (terms[j].kind == ColumnTerm::kPinned) {
          ++intruding;
        }
      }
      if (!touches || !is_candidate(i)) continue;
      candidates.push_back(i);
      intrusions.push_back(intruding);
    }
    // Duplicated entries of a row, summed, in row order; a column whose sum
    // rounds leads (its exact entries are not at hand).
    std::vector<char> rounded(size, 0);
    for (int e = 0; e < size; ++e) {
      auto& list = entries[e];
      std::sort(list.begin(), list.end());
      size_t kept = 0;
      for (size_t t = 0; t < list.size(); ++t) {
        if (kept > 0 && list[kept - 1].first == list[t].first) {
          const double a = list[kept - 1].second;
          const double b = list[t].second;
          const double sum = a + b;
          const double back = sum - a;
          if ((a - (sum - back)) + (b - back) != 0.0) rounded[e] = 1;
          list[kept - 1].second = sum;
        } else {
          list[kept++] = list[t];
        }
      }
      list.resize(kept);
    }
    auto follows = [&](int e, int leader) {
      const auto& a = entries[e];
      const auto& b = entries[leader];
      if (rounded[e] || rounded[leader]) return false;
      if (a.size() != b.size() || a.empty()) return false;
      const double ratio = a[0].second / b[0].second;
      if (!std::isfinite(ratio) || ratio == 0.0) return false;
      for (size_t t = 0; t < a.size(); ++t) {
        // ratio * b == a exactly, not to the rounding.
        if (a[t].first != b[t].first ||
            std::fma(ratio, b[t].second, -a[t].second) != 0.0) {
          return false;
        }
      }
      return true;
    };
    slot.assign(size, -1);
    n = 0;
    for (int e = 0; e < size; ++e) {
      bool follower = false;
      for (int f = 0; f < e && !follower; ++f) {
        follower = slot[f] >= 0 && follows(e, f);
      }
      if (!follower) slot[e] = n++;
    }
    const int count = static_cast<int>(candidates.size());
    if (count < n || count > kMostRows) return std::nullopt;
    std::vector<long double> w(static_cast<size_t>(count) * n, 0.0L);
    auto at = [&](int c, int e) -> long double& {
      return w[static_cast<size_t>(c) * n + e];
    };
    for (int c = 0; c < count; ++c) {
      const int i = candidates[c];
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        const int e = position[model.row_columns[k]];
        if (e >= 0 && slot[e] >= 0) at(c, slot[e]) += model.row_values[k];
      }
    }
    // Rows picked by elimination with row pivoting, preferring rows that
    // touch no other column held at zero when their pivot is about as good.
    std::vector<char> used(count, 0);
    chosen.clear();
    for (int e = 0; e < n; ++e) {
      long double largest = 0.0L;
      for (int c = 0; c < count; ++c) {
        if (!used[c]) largest = std::max(largest, std::abs(at(c, e)));
      }
      if (!(largest > 0.0L)) return std::nullopt;
      int pivot = -1;
      for (int c = 0; c < count; ++c) {
        if (used[c] || std::abs(at(c, e)) < 1e-3L * largest) continue;
        if (pivot < 0 || intrusions[c] < intrusions[pivot] ||
            (intrusions[c] == intrusions[pivot] &&
             std::abs(at(c, e)) > std::abs(at(pivot, e)))) {
          pivot = c;
        }
      }
      used[pivot] = 1;
      chosen.push_back(candidates[pivot]);
      for (int c = 0; c < count; ++c) {
        if (used[c] || at(c, e) == 0.0L) continue;
        const long double f = at(c, e) / at(pivot, e);
        for (int k = e; k < n; ++k) at(c, k) -= f * at(pivot, k);
      }
    }
    // Columns held at zero that the chosen rows touch must stay there.
    for (const int i : chosen) {
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        const int j = model.row_columns[k];
        if (model.row_values[k] != 0.0 && position[j] < 0 &&
            terms[j].kind == ColumnTerm::kPinned) {
          position[j] = static_cast<int>(cancelled.size());
          cancelled.push_back(j);
        }
      }
    }
    if (static_cast<int>(cancelled.size()) == size) break;
  }
  // N (column e of the set, row r of the chosen) and an approximate
  // inverse X, by Gauss-Jordan elimination with partial pivoting.
  // Where a row repeats a column, the sum of its entries may round: what
  // it leaves out of N (by error-free addition) widens rho below.
  std::vector<std::vector<long double>> m(n, std::vector<long double>(n));
  std::vector<long double> left_out(n, 0.0L);
  for (int r = 0; r < n; ++r) {
    const int i = chosen[r];
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const int e = position[model.row_columns[k]];
      if (e < 0 || slot[e] < 0) continue;
      long double& entry = m[slot[e]][r];
      const long double a = entry;
      const long double b = model.row_values[k];
      entry = a + b;
      const long double back = entry - a;
      left_out[slot[e]] += std::abs((a - (entry - back)) + (b - back));
    }
  }
  long double left_out_norm = 0.0L;
  for (const long double v : left_out) {
    left_out_norm = std::max(left_out_norm, v * (1.0L + 4 * kUnit));
  }
  std::vector<std::vector<long double>> a = m;
  std::vector<std::vector<long double>> x(n, std::vector<long double>(n));
  for (int e = 0; e < n; ++e) x[e][e] = 1.0L;
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    }
    if (!(std::abs(a[pivot][c]) > 0.0L)) return std::nullopt;
    std::swap(a[c], a[pivot]);
    std::swap(x[c], x[pivot]);
    const long double p = a[c][c];
    for (int k = 0; k < n; ++k) {
      a[c][k] /= p;
      x[c][k] /= p;
    }
    for (int r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0.0L) continue;
      const long double f = a[r][c];
      for (int k = 0; k < n; ++k) {
        a[r][k] -= f * a[c][k];
        x[r][k] -= f * x[c][k];
      }
    }
  }
  // rho = ||I - X N||, each entry widened by the rounding of its sum.
  long double rho = 0.0L;
  long double inverse_norm = 0.0L;
  for (int r = 0; r < n; ++r) {
    long double row_sum = 0.0L;
    long double norm = 0.0L;
    for (int c = 0; c < n; ++c) {
      long double s = 0.0L;
      long double size_of = 0.0L;
      for (int k = 0; k < n; ++k) {
        s += x[r][k] * m[k][c];
        size_of += std::abs(x[r][k] * m[k][c]);
      }
      const long double residual = (r == c ? 1.0L : 0.0L) - s;
      row_sum += std::abs(residual) + (n + 4) * kUnit * (size_of + 1.0L);
      norm += std::abs(x[r][c]);
    }
    rho = std::max(rho, row_sum * (1.0L + (n + 4) * kUnit));
    inverse_norm = std::max(inverse_norm, norm * (1.0L + (n + 4) * kUnit));
  }
  rho += inverse_norm * left_out_norm * (1.0L + 4 * kUnit);
  if (!(rho < 0.5L) || !std::isfinite(static_cast<double>(inverse_norm))) {
    return std::nullopt;
  }
  const double correction = static_cast<double>(
      inverse_norm / (1.0L - rho) * largest_term * (1.0L + 1e-12L));
  if (!std::isfinite(correction)) return std::nullopt;
  // The rows: a multiplier keeps its sign (and its side), or, where it was
  // zero, takes whichever side of a row with both.
  double cost = 0.0;
  std::vector<double> reach(model.num_columns, 0.0);
  for (const int i : chosen) {
    if (rows.high[i] != 0.0) {
      if (!(correction <= 0.5 * (std::abs(rows.high[i]) -
                                 std::abs(rows.low[i])))) {
        return std::nullopt;
      }
      const double side = std::abs(rows.side[i]);
      cost += correction * (side + kRefutingRowTolerance * (1.0 + side));
    } else {
      const double side = std::max(std::abs(model.row_lower[i]),
                                   std::abs(model.row_upper[i]));
      cost += correction * (side + kRefutingRowTolerance * (1.0 + side));
    }
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      reach[model.row_columns[k]] += std::abs(model.row_values[k]);
    }
  }
  // The columns the correction moves, beyond the cancelled ones.
  for (int j = 0; j < model.num_columns; ++j) {
    if (reach[j] == 0.0 || position[j] >= 0) continue;
    const double change = correction * reach[j] * (1.0 + 1e-12);
    const ColumnTerm& term = terms[j];
    switch (term.kind) {
      case ColumnTerm::kBounded:
        // A sign that turns moves the term to the other bound.
        cost += 3.0 * change * term.bound;
        break;
      case ColumnTerm::kKeepsSign:
        if (!(change < term.margin)) turned->push_back(j);
        cost += change * term.bound;
        break;
      default:
        return std::nullopt;
    }
  }
  if (!turned->empty()) return std::nullopt;
  cost *= 1.0 + 1e-9;
  return std::isfinite(cost) ? std::optional<double>(cost) : std::nullopt;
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
