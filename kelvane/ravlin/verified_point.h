#ifndef KELVANE_RAVLIN_VERIFIED_POINT_H_
#define KELVANE_RAVLIN_VERIFIED_POINT_H_

// The measures of a primal-dual point computed the way a caller would
// check them: from the vectors returned (original units), on the program
// as given, every sum compensated (kelvane/util/compensated_sum.h).  The
// iteration's own measures come from scaled products of plain sums, whose
// rounding can hide a gap or a residual when the duals are large; a point
// is called optimal only on these.

#include "Eigen/Core"
#include "kelvane/ravlin/scaled_program.h"

namespace velmora::ravlin {

struct VerifiedPoint {
  // x, y and the reduced costs r = c + Qx - A'y, minimisation's signs.
  Eigen::VectorXd x, y, r;
  // Objectives without the offset and the scaling factor.
  double primal_objective = 0.0;
  double dual_objective = 0.0;
  // |primal - dual| as one compensated sum of both objectives' terms.
  double gap = 0.0;
  // Residuals (l2 and largest entry): the rows' distance from their bounds,
  // and the reduced costs' parts whose sign no finite variable bound takes.
  double primal_residual = 0.0;
  double dual_residual = 0.0;
  double l_inf_primal_residual = 0.0;
  double l_inf_dual_residual = 0.0;
};

// x_s and y_s in the solver's units.
VerifiedPoint VerifyPoint(const ScaledProgram& p, const Eigen::VectorXd& x_s,
                          const Eigen::VectorXd& y_s);

// ||v||_2 without overflow or underflow on the way.
double SafeNorm(const Eigen::VectorXd& v);

}  // namespace velmora::ravlin

#endif  // KELVANE_RAVLIN_VERIFIED_POINT_H_
