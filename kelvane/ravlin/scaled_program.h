#ifndef KELVANE_RAVLIN_SCALED_PROGRAM_H_
#define KELVANE_RAVLIN_SCALED_PROGRAM_H_

// The solver's working form of a program: the constraint matrix in
// compressed columns (and its transpose), rescaled by diagonal factors.

#include <cstdint>
#include <vector>

#include "Eigen/Core"
#include "kelvane/ravlin/solvers.pb.h"

namespace velmora::ravlin {

// Compressed columns with 32-bit row indices: the working form of A and of
// its transpose.  Every product is a gather over columns, which splits
// across threads without write conflicts.
struct Csc {
  int64_t rows = 0;
  int64_t cols = 0;
  std::vector<int64_t> start;  // cols + 1
  std::vector<int32_t> index;
  std::vector<double> value;

  // out[c] = column c . v for c in [begin, end).
  void Gather(int64_t begin, int64_t end, const double* v, double* out) const {
    if (kWideGather) {
      GatherWide(begin, end, v, out);
      return;
    }
    const int64_t* st = start.data();
    for (int64_t c = begin; c < end; ++c) out[c] = Sum(st[c], st[c + 1], v);
  }
  // Whether the processor gathers four entries in one instruction
  // (AVX2): GatherWide then sums the four interleaved parts of Sum as the
  // four lanes of a vector, with the same operations in the same order,
  // so the results are the same to the bit.
  static const bool kWideGather;
  void GatherWide(int64_t begin, int64_t end, const double* v,
                  double* out) const;

  double Dot(int64_t col, const double* v) const {
    return Sum(start[col], start[col + 1], v);
  }

  // The same as Dot for a column known to hold the kLength entries from k
  // on: the loop's length is a constant, and no start is read.
  template <int kLength>
  double DotAt(int64_t k, const double* v) const {
    return Sum(k, k + kLength, v);
  }

 private:
  // Entries [k, stop) times v.  A long column is summed in four
  // interleaved parts: one running sum would wait for each addition before
  // the next, which makes a long column's product latency-bound.  The
  // order is fixed by the column alone, so results do not depend on
  // threads; a column of fewer than four entries is summed in order.
  inline __attribute__((always_inline)) double Sum(int64_t k, int64_t stop,
                                                   const double* v) const {
    const int32_t* idx = index.data();
    const double* val = value.data();
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (; k + 4 <= stop; k += 4) {
      s0 += val[k] * v[idx[k]];
      s1 += val[k + 1] * v[idx[k + 1]];
      s2 += val[k + 2] * v[idx[k + 2]];
      s3 += val[k + 3] * v[idx[k + 3]];
    }
    for (; k < stop; ++k) s0 += val[k] * v[idx[k]];
    return s0 + ((s1 + s2) + s3);
  }
};

// The transpose of a (rows become columns).
Csc Transpose(const Csc& a);

// Splits the columns of m into `parts` ranges of about equal work (entries
// plus one per column for the vector work).
std::vector<int64_t> Partition(const Csc& m, int parts);

// The program in the solver's units: A_s = diag(row_scale) A
// diag(col_scale), x = col_scale .* x_s, y = row_scale .* y_s.
struct ScaledProgram {
  int64_t n = 0;
  int64_t m = 0;
  Csc a;   // m x n, columns are the variables.
  Csc at;  // n x m, columns are the constraints.
  Eigen::VectorXd c, q;  // q: objective diagonal (zeros for an LP).
  bool has_q = false;
  Eigen::VectorXd var_lower, var_upper, con_lower, con_upper;
  Eigen::VectorXd col_scale, row_scale;
  // The program as the caller gave it: a certificate or an optimal point
  // must hold on these values exactly, and a scaled value times its factor
  // is only their rounding.  original_value holds A's entries in the order
  // of a.value.
  std::vector<double> original_value;
  Eigen::VectorXd original_c, original_q, original_var_lower,
      original_var_upper, original_con_lower, original_con_upper;
  // The size of a point the data can speak of, in the units of x: the
  // largest finite variable bound and row bound over its row's largest
  // entry.  And of a dual point, in the units of y: the largest objective
  // entry over its column's largest entry.  A certificate's radius is
  // measured against these (infeasibility.h).
  double primal_size = 0.0;
  double dual_size = 0.0;
  // Whether every variable's bounds have 0 between them (lv <= 0 <= uv),
  // as x >= 0 has: then no reduced cost adds a positive term to a dual
  // ray's value.  Set by KeepOriginal.
  bool bounds_straddle_zero = false;
};

// Copies the program's data (still unscaled) into its original_* fields.
void KeepOriginal(ScaledProgram& p);

// Ruiz, then optionally l2 and Pock-Chambolle rescaling of p (A, the
// objective, the bounds and the scale factors), as params ask; the data as
// given is kept first (KeepOriginal).
void Rescale(ScaledProgram& p, const PrimalDualHybridGradientParams& params);

}  // namespace velmora::ravlin

#endif  // KELVANE_RAVLIN_SCALED_PROGRAM_H_
