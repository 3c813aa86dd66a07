#ifndef KELVANE_LINEAR_SOLVER_CBC_PLAIN_SOLVER_H_
#define KELVANE_LINEAR_SOLVER_CBC_PLAIN_SOLVER_H_

// The LP solver of the plain search that checks CBC's claims (see
// coin_claims.h).

#include "OsiClpSolverInterface.hpp"

namespace velmora::tesk {

// CLP through its usual interface, without the bound tightening that CBC
// asks of it at the root and at nodes.  That tightening rounds the bounds it
// derives on integer columns with no guard against the last bit of a
// quotient: x0 = -120.60000000000001 / 40.2 = -3.0000000000000004 became the
// bounds [-3, -4], and a model with the point x0 = -3 was called infeasible.
// The plain search does without it: a node's LP holds the rows within its
// tolerance, and branching alone settles the integer columns.
class UntightenedClpSolver : public OsiClpSolverInterface {
 public:
  UntightenedClpSolver() = default;
  UntightenedClpSolver(const UntightenedClpSolver&) = default;
  UntightenedClpSolver& operator=(const UntightenedClpSolver&) = default;

  // CBC works on copies of the solver it is given: they must tighten
  // nothing either.
  OsiSolverInterface* clone(bool copy_data = true) const override;
  int tightenBounds(int lightweight = 0) override;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_PLAIN_SOLVER_H_
