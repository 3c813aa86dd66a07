#ifndef KELVANE_RAVLIN_INFEASIBILITY_H_
#define KELVANE_RAVLIN_INFEASIBILITY_H_

// Infeasibility certificates of the first-order solver.  A candidate ray
// (a difference or an average of iterates) only approaches a certificate;
// it is first cleaned onto the cones the bounds allow (entries whose sign
// no finite bound pays for are set to zero, and its product recomputed),
// so that the only remaining violation is the part of the product that no
// bound cancels, which the tolerance then bounds.  The ray returned is the
// cleaned one: a caller can check it from the program alone.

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

// A dual ray y (product A_s'y) proves that no primal point exists when the
// row multipliers take only the signs of finite row bounds, the reduced
// costs r = -A'y take only the signs of finite variable bounds up to a
// violation of at most eps * max(1, value), and the bound value
//   sum_i (y_i > 0 ? y_i l_i : y_i u_i) + sum_j (r_j > 0 ? r_j lv_j : r_j uv_j)
// is positive beyond the rounding noise of its terms; all of it measured in
// the original units with y scaled to a largest entry of 1.  `reference` is
// the largest entry (original units) of the iterate the ray comes from: a
// ray below 1e-8 of it is a rounding difference, never a certificate.
// Returns the cleaned ray when it certifies.
std::optional<Ray> CertifyPrimalInfeasible(const ScaledProgram& p,
                                           const Eigen::VectorXd& dy,
                                           const Eigen::VectorXd& daty,
                                           double eps, double reference);

// A primal ray d (product A_s d) proves that the dual is infeasible (the
// program is unbounded, or infeasible) when it leaves no finite variable
// bound, leaves the quadratic term flat, moves rows only towards infinite
// bounds up to a violation of at most eps * max(1, -c'd), and c'd < 0
// beyond the rounding noise; in original units with d scaled to a largest
// entry of 1.  Returns the cleaned ray when it certifies.
std::optional<Ray> CertifyDualInfeasible(const ScaledProgram& p,
                                         const Eigen::VectorXd& dx,
                                         const Eigen::VectorXd& dax,
                                         double eps, double reference);

}  // namespace velmora::ravlin

#endif  // KELVANE_RAVLIN_INFEASIBILITY_H_
