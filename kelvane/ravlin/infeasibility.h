#ifndef KELVANE_RAVLIN_INFEASIBILITY_H_
#define KELVANE_RAVLIN_INFEASIBILITY_H_

// Infeasibility certificates of the first-order solver.  A candidate ray
// (a difference or an average of iterates) only approaches a certificate:
// it is first cleaned onto the cones the bounds allow (entries whose sign
// no finite bound pays for are set to zero, and its product recomputed), so
// that the only violation left is the part of its product that no bound
// cancels.  A candidate whose direction is right but whose violation is
// still above the tolerance (it shrinks only like 1/k with the iterations)
// is polished: the least change of its entries that cancels the violating
// part of the product (conjugate gradients on the normal equations of the
// violating block) and a new cleaning, a few rounds.  The ray returned is
// the cleaned (or polished) one, so a caller can check it from the program
// alone.

#include <cstdint>
#include <optional>

#include "Eigen/Core"
#include "kelvane/ravlin/scaled_program.h"

namespace velmora::ravlin {

// A ray in the solver's (scaled) units and its product with the matrix:
// A_s' y for a dual ray, A_s x for a primal ray.
struct Ray {
  Eigen::VectorXd ray;
  Eigen::VectorXd product;
};

// What testing a candidate found.
struct RayTest {
  // Set when the ray certifies.
  std::optional<Ray> certificate;
  // violation / max(1, value) of the cleaned candidate when its value is
  // positive beyond rounding noise, otherwise infinity: how near it came.
  double closeness = 0.0;
};

// A dual ray y (product A_s'y) proves that no primal point exists when the
// row multipliers take only the signs of finite row bounds, the reduced
// costs r = -A'y take only the signs of finite variable bounds up to a
// violation of at most eps * max(1, value), and the bound value
//   sum_i (y_i > 0 ? y_i l_i : y_i u_i) + sum_j (r_j > 0 ? r_j lv_j : r_j uv_j)
// is positive beyond the rounding noise of its terms; all of it measured in
// the original units with y scaled to a largest entry of 1.  `reference` is
// the largest entry (original units) of the iterate the ray comes from: a
// ray below 1e-8 of it is a rounding difference, never a certificate.
RayTest TestDualRay(const ScaledProgram& p, const Eigen::VectorXd& dy,
                    const Eigen::VectorXd& daty, double eps, double reference);

// A primal ray d (product A_s d) proves that the dual is infeasible (the
// program is unbounded, or infeasible) when it leaves no finite variable
// bound, leaves the quadratic term flat, moves rows only towards infinite
// bounds up to a violation of at most eps * max(1, -c'd), and c'd < 0
// beyond the rounding noise; in original units with d scaled to a largest
// entry of 1.
RayTest TestPrimalRay(const ScaledProgram& p, const Eigen::VectorXd& dx,
                      const Eigen::VectorXd& dax, double eps,
                      double reference);

// Polishes a candidate (see the top of this file) and tests the result.
// Work is counted in full matrix-vector products (a product over the
// violating block counts its share of the entries); *spent (not null) is
// increased by the work done, which stops at about max_work.
RayTest PolishDualRay(const ScaledProgram& p, const Eigen::VectorXd& dy,
                      double eps, double reference, double max_work,
                      double* spent);
RayTest PolishPrimalRay(const ScaledProgram& p, const Eigen::VectorXd& dx,
                        double eps, double reference, double max_work,
                        double* spent);

}  // namespace velmora::ravlin

#endif  // KELVANE_RAVLIN_INFEASIBILITY_H_
