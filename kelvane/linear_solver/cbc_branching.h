#ifndef KELVANE_LINEAR_SOLVER_CBC_BRANCHING_H_
#define KELVANE_LINEAR_SOLVER_CBC_BRANCHING_H_

// Integer columns for CBC's tree under an integrality tolerance far below
// the LP's primal tolerance.

#include "CbcModel.hpp"
#include "CbcSimpleInteger.hpp"
#include "OsiBranchingObject.hpp"

namespace velmora::tesk {

// An integer column that is never branched on once its bounds meet.  Held to
// an integrality of 1e-11 while the node LP holds bounds to 1e-9, a column
// fixed at -1 with the value -0.99999999988 counts as fractional, and CBC's
// branching then asserts that the bounds differ (aborting the process).  A
// fixed column has nothing to branch on: it counts as integral (the point is
// checked on the model, with its values moved onto their bounds).
class FixedAwareInteger : public CbcSimpleInteger {
 public:
  FixedAwareInteger(CbcModel* model, int column)
      : CbcSimpleInteger(model, column) {}
  FixedAwareInteger(const FixedAwareInteger&) = default;
  FixedAwareInteger& operator=(const FixedAwareInteger&) = default;

  CbcObject* clone() const override { return new FixedAwareInteger(*this); }
  double infeasibility(const OsiBranchingInformation* info,
                       int& preferred_way) const override;
};

// Replaces the integer objects of `cbc` (which must hold only the plain
// integers that findIntegers makes) by FixedAwareInteger ones.
void UseFixedAwareIntegers(CbcModel* cbc);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_BRANCHING_H_
