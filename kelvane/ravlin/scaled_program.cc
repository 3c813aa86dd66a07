/*
 * Handles the column-compressed constraint matrix and the rescaling of a ScaledProgram. Csc keeps
 * each column's entries in start, index and value; GatherWide takes every column's dot product
 * with a vector, on an AVX2 path when the CPU has it. Transpose builds the row-wise copy by a
 * counting sort, and Partition splits the columns into ranges of similar work. Rescale first calls
 * KeepOriginal to save the unscaled data and its size measures. It then runs Ruiz, L2 and
 * Pock-Chambolle passes whose factors multiply into row_scale and col_scale, and finally scales
 * the objective and bounds to match.
 */
#include "kelvane/ravlin/scaled_program.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Eigen/Core"

namespace velmora::ravlin {

using Vec = Eigen::VectorXd;

#if defined(__x86_64__)

// Decided once at static initialisation from the running CPU, so the AVX2 path runs only where it
// is supported.
const bool Csc::kWideGather = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// Multiplications and additions apart (no fused multiply-add), as Sum has
// them.
__attribute__((target("avx2"))) void Csc::GatherWide(int64_t begin,
                                                     int64_t end,
                                                     const double* v,
                                                     double* out) const {
  const int64_t* st = start.data();
  const int32_t* idx = index.data();
  const double* val = value.data();
  for (int64_t c = begin; c < end; ++c) {
    // Each column is summed in four lanes, four entries at a time; with 7 entries, entries 0 to 3
    // fill the lanes and the last three are added to lane 0 by the tail loop.
    int64_t k = st[c];
    const int64_t stop = st[c + 1];
    __m256d parts = _mm256_setzero_pd();
    for (; k + 4 <= stop; k += 4) {
      const __m128i rows =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + k));
      // Gathers v at four 32-bit row indices; the scale 8 is the byte size of a double.
      const __m256d x = _mm256_i32gather_pd(v, rows, 8);
      parts = _mm256_add_pd(parts, _mm256_mul_pd(_mm256_loadu_pd(val + k), x));
    }
    // 32-byte alignment is what _mm256_store_pd requires.
    alignas(32) double s[4];
    _mm256_store_pd(s, parts);
    double s0 = s[0];
    for (; k < stop; ++k) s0 += val[k] * v[idx[k]];
    // The lanes are always combined in this fixed order, so the same column and vector give the
    // same result every time.
    out[c] = s0 + ((s[1] + s[2]) + s[3]);
  }
}

#else

const bool Csc::kWideGather = false;

void Csc::GatherWide(int64_t begin, int64_t end, const double* v,
                     double* out) const {
  for (int64_t c = begin; c < end; ++c) out[c] = Dot(c, v);
}

#endif

// Counting sort: each row's count goes to start[i + 1], a prefix sum turns counts into starts, and
// entries are scattered column by column, so indices ascend in each new column; rows holding 2 and
// 1 entries give start [0, 2, 3].
Csc Transpose(const Csc& a) {
  Csc t;
  t.rows = a.cols;
  t.cols = a.rows;
  t.start.assign(a.rows + 1, 0);
  for (int32_t i : a.index) ++t.start[i + 1];
  for (int64_t i = 0; i < a.rows; ++i) t.start[i + 1] += t.start[i];
  t.index.resize(a.index.size());
  t.value.resize(a.value.size());
  // next[i] is the next free slot of new column i, advanced by one per entry placed.
  std::vector<int64_t> next(t.start.begin(), t.start.end() - 1);
  for (int64_t j = 0; j < a.cols; ++j) {
    for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const int64_t pos = next[a.index[k]]++;
      t.index[pos] = static_cast<int32_t>(j);
      t.value[pos] = a.value[k];
    }
  }
  return t;
}

// Weighs each column as one plus its entries and cuts at equal shares; entry counts 3, 1, 0, 4
// give total 12, and with two parts the cut lands at column 2, splitting 6 and 6.
std::vector<int64_t> Partition(const Csc& m, int parts) {
  std::vector<int64_t> bounds(parts + 1, m.cols);
  bounds[0] = 0;
  const double total = static_cast<double>(m.start[m.cols] + m.cols);
  int64_t j = 0;
  for (int p = 1; p < parts; ++p) {
    const double target = total * p / parts;
    while (j < m.cols && static_cast<double>(m.start[j] + j) < target) ++j;
    bounds[p] = j;
  }
  return bounds;
}

// Saves the unscaled data and measures it: dual_size is the largest |c_j| over column j's largest
// |entry|; primal_size is the largest finite bound, a constraint bound divided by its row's
// largest entry (10 over 5 gives 2). Empty rows and columns are skipped, so nothing divides by
// zero.
void KeepOriginal(ScaledProgram& p) {
  p.original_value = p.a.value;
  p.original_c = p.c;
  p.original_q = p.q;
  p.original_var_lower = p.var_lower;
  p.original_var_upper = p.var_upper;
  p.original_con_lower = p.con_lower;
  p.original_con_upper = p.con_upper;
  // Positive column factors keep the bounds' signs.
  p.bounds_straddle_zero =
      (p.var_lower.array() <= 0.0).all() && (p.var_upper.array() >= 0.0).all();
  std::vector<double> row_max(p.m, 0.0);
  p.dual_size = 0.0;
  for (int64_t j = 0; j < p.n; ++j) {
    double col_max = 0.0;
    for (int64_t k = p.a.start[j]; k < p.a.start[j + 1]; ++k) {
      const double v = std::abs(p.a.value[k]);
      col_max = std::max(col_max, v);
      double& r = row_max[p.a.index[k]];
      r = std::max(r, v);
    }
    if (col_max > 0.0) {
      p.dual_size = std::max(p.dual_size, std::abs(p.c[j]) / col_max);
    }
  }
  p.primal_size = 0.0;
  auto grow = [&](double bound, double per) {
    if (std::isfinite(bound)) {
      p.primal_size = std::max(p.primal_size, std::abs(bound) / per);
    }
  };
  for (int64_t j = 0; j < p.n; ++j) {
    grow(p.var_lower[j], 1.0);
    grow(p.var_upper[j], 1.0);
  }
  for (int64_t i = 0; i < p.m; ++i) {
    if (row_max[i] == 0.0) continue;
    grow(p.con_lower[i], row_max[i]);
    grow(p.con_upper[i], row_max[i]);
  }
}

namespace {

// v^e; the default exponent 1 without a call (pow returns v exactly too).
double Power(double v, double e) { return e == 1.0 ? v : std::pow(v, e); }

}  // namespace

void Rescale(ScaledProgram& p, const PrimalDualHybridGradientParams& params) {
  KeepOriginal(p);
  const int64_t n = p.n;
  const int64_t m = p.m;
  Csc& a = p.a;
  // With row factor r and column factor d, x = d * x-scaled, so each matrix entry takes r * d and
  // each diagonal objective entry takes d squared; row_scale and col_scale keep the product of all
  // factors.
  auto apply = [&](const Vec& row_factor, const Vec& col_factor) {
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
        a.value[k] *= row_factor[a.index[k]] * col_factor[j];
      }
    }
    p.q.array() *= col_factor.array().square();
    p.row_scale.array() *= row_factor.array();
    p.col_scale.array() *= col_factor.array();
  };
  // A zero or non-finite norm, as for an empty row, leaves the factor at 1; otherwise it is
  // 1/sqrt(norm), e.g. norm 4 gives 0.5.
  auto factor = [](double norm) {
    return norm > 0.0 && std::isfinite(norm) ? 1.0 / std::sqrt(norm) : 1.0;
  };
  Vec row_norm(m), col_norm(n), row_factor(m), col_factor(n);
  // The largest entries of the rows and columns (a column's with its
  // objective diagonal entry), of A as it is or, with factors, of A as
  // they leave it: one pass over the entries per Ruiz pass then scales A
  // and measures the result for the next.
  auto inf_norms = [&](const Vec* rf, const Vec* cf) {
    row_norm.setZero();
    for (int64_t j = 0; j < n; ++j) {
      double c = 0.0;
      for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
        if (rf != nullptr) a.value[k] *= (*rf)[a.index[k]] * (*cf)[j];
        const double v = std::abs(a.value[k]);
        c = std::max(c, v);
        double& r = row_norm[a.index[k]];
        r = std::max(r, v);
      }
      col_norm[j] = c;
    }
    if (rf != nullptr) {
      p.q.array() *= cf->array().square();
      p.row_scale.array() *= rf->array();
      p.col_scale.array() *= cf->array();
    }
    if (p.has_q) col_norm = col_norm.cwiseMax(p.q.cwiseAbs());
  };
  const int ruiz = params.l_inf_ruiz_iterations();
  // The unscaled norms are measured once, each pass but the last scales and remeasures in one
  // sweep, and the last only scales, so ruiz passes take ruiz + 1 sweeps.
  if (ruiz > 0) inf_norms(nullptr, nullptr);
  for (int it = 0; it < ruiz; ++it) {
    for (int64_t i = 0; i < m; ++i) row_factor[i] = factor(row_norm[i]);
    for (int64_t j = 0; j < n; ++j) col_factor[j] = factor(col_norm[j]);
    if (it + 1 < ruiz) {
      inf_norms(&row_factor, &col_factor);
    } else {
      apply(row_factor, col_factor);
    }
  }
  // Uses the Euclidean norms of the rows and columns of the matrix as the Ruiz passes left it.
  if (params.l2_norm_rescaling()) {
    row_norm.setZero();
    for (int64_t j = 0; j < n; ++j) {
      double c = 0.0;
      for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
        const double v = a.value[k] * a.value[k];
        c += v;
        row_norm[a.index[k]] += v;
      }
      col_norm[j] = std::sqrt(c);
    }
    for (int64_t i = 0; i < m; ++i) row_factor[i] = factor(std::sqrt(row_norm[i]));
    for (int64_t j = 0; j < n; ++j) col_factor[j] = factor(col_norm[j]);
    apply(row_factor, col_factor);
  }
  const double alpha = params.pock_chambolle_alpha();
  // A negative alpha skips this pass; with alpha 1 both rows and columns sum the absolute entries.
  if (alpha >= 0.0) {
    row_norm.setZero();
    for (int64_t j = 0; j < n; ++j) {
      double c = 0.0;
      for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
        const double v = std::abs(a.value[k]);
        c += Power(v, 2.0 - alpha);
        row_norm[a.index[k]] += Power(v, alpha);
      }
      col_norm[j] = c;
    }
    for (int64_t i = 0; i < m; ++i) row_factor[i] = factor(row_norm[i]);
    for (int64_t j = 0; j < n; ++j) col_factor[j] = factor(col_norm[j]);
    apply(row_factor, col_factor);
  }
  // Data of the scaled program.
  p.c.array() *= p.col_scale.array();
  p.var_lower.array() /= p.col_scale.array();
  p.var_upper.array() /= p.col_scale.array();
  p.con_lower.array() *= p.row_scale.array();
  p.con_upper.array() *= p.row_scale.array();
}

}  // namespace velmora::ravlin
