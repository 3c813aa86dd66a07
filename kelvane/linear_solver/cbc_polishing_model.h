#ifndef KELVANE_LINEAR_SOLVER_CBC_POLISHING_MODEL_H_
#define KELVANE_LINEAR_SOLVER_CBC_POLISHING_MODEL_H_

// A branch and cut whose integer points are chosen again on the model before
// CBC checks them.

#include <functional>
#include <utility>

#include "CbcModel.hpp"
#include "OsiSolverInterface.hpp"

namespace velmora::tesk {

// Rewrites, in place, the continuous values of an integer point (one value a
// column) where another choice of them holds the model better; leaves it as
// it is otherwise.
using PointRewriter = std::function<void(double* x)>;

// CBC's branch and cut, with each integer point handed to `rewrite` before
// CBC's own check of it.  That check holds the rows to CBC's primal
// tolerance, while the node LP that found the point held them in its scaled
// space only: a column with a coefficient of 1967 was left 3.5e-6 outside the
// bound it was fixed at, the point was refused, and a node whose integers
// were all fixed was dropped with the only better point of the model, which
// the LP over the model itself gives at those integers.
class PolishingCbcModel : public CbcModel {
 public:
  PolishingCbcModel(const OsiSolverInterface& solver, PointRewriter rewrite)
      : CbcModel(solver), rewrite_(std::move(rewrite)) {}

  // The point's value, as CBC's check leaves it, is that of the point
  // rewritten: never the node LP's, which may be better than any point
  // with those integers and would then prune nodes that hold better ones.
  double checkSolution(double cutoff, double* solution, int fix_variables,
                       double original_objective) override;

 private:
  PointRewriter rewrite_;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_POLISHING_MODEL_H_
