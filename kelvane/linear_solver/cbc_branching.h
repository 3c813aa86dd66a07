#ifndef KELVANE_LINEAR_SOLVER_CBC_BRANCHING_H_
#define KELVANE_LINEAR_SOLVER_CBC_BRANCHING_H_

// Integer columns for CBC's tree under an integrality tolerance far below
// the LP's primal tolerance.

#include <functional>
#include <vector>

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

// Whether a node LP's point, with its integers taken as they stand, is (or
// leads at once to) a point of the model.
using ModelPointTest = std::function<bool(const double* x)>;

// Satisfied only where every integer column is integral and the node's
// point passes `is_model_point`.  CBC takes a node whose LP point is integral
// for a leaf: once the point is refused on the model the node is dropped
// with all the integer points it still holds.  A node LP that leans on its
// tolerances (a binary at 3.7e-10 beyond its bound, times 257500 in an
// equality row) then hid the only point of a feasible model, and the search
// ended "infeasible".  This object branches there instead, on an integer
// column that is not fixed yet, so that such a node ends only once its
// integers are all fixed.
class ModelPointObject : public CbcObject {
 public:
  ModelPointObject(CbcModel* model, std::vector<int> integers,
                   ModelPointTest is_model_point);
  ModelPointObject(const ModelPointObject&) = default;
  ModelPointObject& operator=(const ModelPointObject&) = default;

  CbcObject* clone() const override { return new ModelPointObject(*this); }
  double infeasibility(const OsiBranchingInformation* info,
                       int& preferred_way) const override;
  void feasibleRegion() override {}
  CbcBranchingObject* createCbcBranch(OsiSolverInterface* solver,
                                      const OsiBranchingInformation* info,
                                      int way) override;

 private:
  // The integer column to branch on at `info`'s point, -1 for none.
  int BranchColumn(const OsiBranchingInformation* info) const;

  std::vector<int> integers_;
  ModelPointTest is_model_point_;
};

// Adds a ModelPointObject over the integer columns of `cbc`.
void AddModelPointObject(CbcModel* cbc, ModelPointTest is_model_point);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_BRANCHING_H_
