#include "kelvane/linear_solver/coin_cancellation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "kelvane/linear_solver/coin_proofs.h"

namespace velmora::tesk {
namespace {

// Whole numbers p_0..p_{r-1}, q (the last) with p_l / q = `values[l]` to
// the rounding of long double, q at most 2^24 and each |p_l| below 2^52;
// nothing where no such fractions are found.
std::optional<std::vector<double>> OverCommonDenominator(
    const std::vector<long double>& values) {
  constexpr long double kMostDenominator = 0x1p24L;
  constexpr long double kMostNumerator = 0x1p52L;
  long double q = 1.0L;
  for (const long double v : values) {
    if (!std::isfinite(static_cast<double>(v))) return std::nullopt;
    // The denominator v needs beside those so far: continued fractions of
    // v * q until its fraction is whole to the rounding.
    const long double scaled = v * q;
    long double h0 = 1.0L, h1 = 0.0L, k0 = 0.0L, k1 = 1.0L;
    long double rest = scaled;
    for (int step = 0; step < 64; ++step) {
      const long double a = std::floor(rest);
      const long double h = a * h0 + h1;
      const long double k = a * k0 + k1;
      h1 = h0;
      h0 = h;
      k1 = k0;
      k0 = k;
      if (k0 > kMostDenominator) return std::nullopt;
      if (std::abs(scaled * k0 - h0) <= 1e-9L) break;
      const long double fraction = rest - a;
      if (fraction == 0.0L) break;
      rest = 1.0L / fraction;
    }
    q *= k0;
    if (q > kMostDenominator) return std::nullopt;
  }
  std::vector<double> multiples;
  for (const long double v : values) {
    const long double p = std::round(v * q);
    if (std::abs(p) >= kMostNumerator) return std::nullopt;
    multiples.push_back(static_cast<double>(p));
  }
  multiples.push_back(static_cast<double>(q));
  return multiples;
}

using Matrix = std::vector<std::vector<long double>>;

}  // namespace

bool Eliminate(Matrix* a, Matrix* b) {
  Matrix& u = *a;
  Matrix& v = *b;
  const int n = static_cast<int>(u.size());
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::abs(u[r][c]) > std::abs(u[pivot][c])) pivot = r;
    }
    if (!(std::abs(u[pivot][c]) > 0.0L)) return false;
    std::swap(u[c], u[pivot]);
    std::swap(v[c], v[pivot]);
    const long double p = u[c][c];
    for (long double& e : u[c]) e /= p;
    for (long double& e : v[c]) e /= p;
    for (int r = 0; r < n; ++r) {
      if (r == c || u[r][c] == 0.0L) continue;
      const long double f = u[r][c];
      for (size_t k = 0; k < u[r].size(); ++k) u[r][k] -= f * u[c][k];
      for (size_t k = 0; k < v[r].size(); ++k) v[r][k] -= f * v[c][k];
    }
  }
  return true;
}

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
    const auto raw = entries;  // as in the rows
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
    const std::vector<long double> original = w;
    std::vector<long double> column_size(n, 0.0L);
    for (int c = 0; c < count; ++c) {
      for (int e = 0; e < n; ++e) {
        column_size[e] = std::max(column_size[e], std::abs(at(c, e)));
      }
    }
    // Rows picked by elimination with row pivoting, preferring rows that
    // touch no other column held at zero when their pivot is about as good.
    // A column that the earlier ones span over these rows gets no row: it
    // must be their exact combination (below).
    std::vector<char> used(count, 0);
    std::vector<int> pivot_of(n, -1);
    chosen.clear();
    for (int e = 0; e < n; ++e) {
      long double largest = 0.0L;
      for (int c = 0; c < count; ++c) {
        if (!used[c]) largest = std::max(largest, std::abs(at(c, e)));
      }
      if (!(largest > 1e-11L * column_size[e])) continue;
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
      pivot_of[e] = pivot;
      chosen.push_back(candidates[pivot]);
      for (int c = 0; c < count; ++c) {
        if (used[c] || at(c, e) == 0.0L) continue;
        const long double f = at(c, e) / at(pivot, e);
        for (int k = e; k < n; ++k) at(c, k) -= f * at(pivot, k);
      }
    }
    // A spanned column is the exact combination, over every row, of the
    // leading columns before it, with coefficients solved on their rows and
    // checked by exact sums: the correction that cancels their terms then
    // cancels its term too, the same combination of theirs.
    std::vector<int> leaders;
    std::vector<int> new_slot(n, -1);
    // Members of the set are told apart by slot: a follower's entries
    // count with its leader's multiple, so the check runs on the slots'
    // own columns only (followers follow them exactly).
    std::vector<int> member_of_slot(n, -1);
    for (int m = 0; m < size; ++m) {
      if (slot[m] >= 0) member_of_slot[slot[m]] = m;
    }
    for (int e = 0; e < n; ++e) {
      if (pivot_of[e] >= 0) {
        new_slot[e] = static_cast<int>(leaders.size());
        leaders.push_back(e);
        continue;
      }
      std::vector<int> before;
      for (const int l : leaders) {
        if (l < e) before.push_back(l);
      }
      const int r = static_cast<int>(before.size());
      if (r == 0) return std::nullopt;
      Matrix system(r, std::vector<long double>(r));
      Matrix lambdas(r, std::vector<long double>(1));
      for (int q = 0; q < r; ++q) {
        const int c = pivot_of[before[q]];
        for (int t = 0; t < r; ++t) {
          system[q][t] = original[static_cast<size_t>(c) * n + before[t]];
        }
        lambdas[q][0] = original[static_cast<size_t>(c) * n + e];
      }
      if (!Eliminate(&system, &lambdas)) return std::nullopt;
      std::vector<std::pair<int, ExactSum>> sums;
      std::vector<int> where(num_rows, -1);
      auto add = [&](const std::vector<std::pair<int, double>>& list,
                     double factor) {
        for (const auto& [i, a] : list) {
          if (where[i] < 0) {
            where[i] = static_cast<int>(sums.size());
            sums.emplace_back(i, ExactSum());
          }
          sums[where[i]].second.AddProduct(factor, a);
        }
      };
      // The coefficients as fractions over one denominator (4/3 is no
      // double): q times the column is the sum of p_l times the others.
      std::vector<long double> coefficients(r);
      for (int t = 0; t < r; ++t) coefficients[t] = lambdas[t][0];
      const std::optional<std::vector<double>> multiples =
          OverCommonDenominator(coefficients);
      if (!multiples.has_value()) return std::nullopt;
      for (int t = 0; t < r; ++t) {
        if ((*multiples)[t] != 0.0) {
          add(raw[member_of_slot[before[t]]], (*multiples)[t]);
        }
      }
      add(raw[member_of_slot[e]], -multiples->back());
      for (const auto& [i, sum] : sums) {
        if (!sum.exact() || sum.sign() != 0) return std::nullopt;
      }
    }
    for (int m = 0; m < size; ++m) {
      if (slot[m] >= 0) slot[m] = new_slot[slot[m]];
    }
    n = static_cast<int>(leaders.size());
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
  Matrix m(n, std::vector<long double>(n));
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
  Matrix a = m;
  Matrix x(n, std::vector<long double>(n));
  for (int e = 0; e < n; ++e) x[e][e] = 1.0L;
  if (!Eliminate(&a, &x)) return std::nullopt;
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

}  // namespace velmora::tesk
