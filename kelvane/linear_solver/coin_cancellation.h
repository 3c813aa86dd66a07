#ifndef KELVANE_LINEAR_SOLVER_COIN_CANCELLATION_H_
#define KELVANE_LINEAR_SOLVER_COIN_CANCELLATION_H_

// Exact cancellation of the rounding that a simplex's multipliers leave on
// columns without a bound: a proof may take such a term as zero only where
// a correction of the multipliers that makes it exactly zero is shown to
// exist, and what that correction can cost the proof is bounded.

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "kelvane/linear_solver/coin_model.h"

namespace velmora::tesk {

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

// Gauss-Jordan elimination with partial pivoting, in long double: `a`
// (square) becomes the identity and `b` (as many rows) takes the same row
// operations, which leaves a^-1 b in it.  False when a pivot is zero.
bool Eliminate(std::vector<std::vector<long double>>* a,
               std::vector<std::vector<long double>>* b);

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
                                       std::vector<int>* turned);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_CANCELLATION_H_
