#include "kelvane/linear_solver/cbc_branching.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::tesk {

double FixedAwareInteger::infeasibility(const OsiBranchingInformation* info,
                                        int& preferred_way) const {
  const int j = columnNumber();
  if (info->upper_[j] <= info->lower_[j]) {
    preferred_way = 1;
    return 0.0;
  }
  return CbcSimpleInteger::infeasibility(info, preferred_way);
}

void UseFixedAwareIntegers(CbcModel* cbc) {
  cbc->findIntegers(/*startAgain=*/true);
  std::vector<std::unique_ptr<CbcObject>> objects;
  std::vector<CbcObject*> pointers;
  for (int k = 0; k < cbc->numberObjects(); ++k) {
    const auto* plain =
        dynamic_cast<const CbcSimpleInteger*>(cbc->object(k));
    if (plain == nullptr) return;  // not only plain integers: left as is
    objects.push_back(
        std::make_unique<FixedAwareInteger>(cbc, plain->columnNumber()));
    pointers.push_back(objects.back().get());
  }
  cbc->deleteObjects(/*findIntegers=*/false);
  // CBC keeps clones.
  cbc->addObjects(static_cast<int>(pointers.size()), pointers.data());
}

ModelPointObject::ModelPointObject(CbcModel* model, std::vector<int> integers,
                                   ModelPointTest is_model_point)
    : CbcObject(model),
      integers_(std::move(integers)),
      is_model_point_(std::move(is_model_point)) {}

int ModelPointObject::BranchColumn(const OsiBranchingInformation* info) const {
  // A node LP point with a value beyond 1e9, where a branch and cut cannot
  // rule points out anyway (see kFarValue), is left to CBC: branching on its
  // integers until they are all fixed did not end within a minute on a
  // model whose LP points lie at 6e16.
  constexpr double kFarPointValue = 1e9;
  for (int j = 0; j < info->numberColumns_; ++j) {
    if (!(std::abs(info->solution_[j]) <= kFarPointValue)) return -1;
  }
  int column = -1;
  for (const int j : integers_) {
    if (info->upper_[j] <= info->lower_[j]) continue;
    // Taken into the node's bounds first, as the column's own object takes
    // it: a node LP may leave a column 5e-8 outside the bound it was just
    // branched to (0.99999995 under x >= 1), and that object then counts it
    // as integral, so this one must not leave it to that object.
    const double x =
        std::clamp(info->solution_[j], info->lower_[j], info->upper_[j]);
    // Still fractional: the column's own object branches.
    if (std::abs(x - std::round(x)) > info->integerTolerance_) return -1;
    if (column < 0) column = j;
  }
  return column;
}

double ModelPointObject::infeasibility(const OsiBranchingInformation* info,
                                       int& preferred_way) const {
  preferred_way = 1;
  if (BranchColumn(info) < 0 || is_model_point_(info->solution_)) return 0.0;
  return 0.5;
}

CbcBranchingObject* ModelPointObject::createCbcBranch(
    OsiSolverInterface* /*solver*/, const OsiBranchingInformation* info,
    int way) {
  const int j = BranchColumn(info);
  if (j < 0) return nullptr;
  // Each arm holds fewer of the column's values than the node: [lower, v]
  // and [v + 1, upper], or at the upper bound [lower, v - 1] and [v, v].
  // A column whose value stays is fixed within two branches.
  const double v = std::clamp(std::round(info->solution_[j]), info->lower_[j],
                              info->upper_[j]);
  const double split = v < info->upper_[j] ? v + 0.5 : v - 0.5;
  auto* branch = new CbcIntegerBranchingObject(model_, j, way, split);
  // CBC's branching reads the column from the column's own object.
  for (int k = 0; k < model_->numberObjects(); ++k) {
    auto* integer = dynamic_cast<CbcSimpleInteger*>(model_->modifiableObject(k));
    if (integer != nullptr && integer->columnNumber() == j) {
      branch->setOriginalObject(integer);
      return branch;
    }
  }
  delete branch;
  return nullptr;
}

void AddModelPointObject(CbcModel* cbc, ModelPointTest is_model_point) {
  std::vector<int> integers(cbc->integerVariable(),
                            cbc->integerVariable() + cbc->numberIntegers());
  ModelPointObject object(cbc, std::move(integers), std::move(is_model_point));
  CbcObject* pointer = &object;
  cbc->addObjects(1, &pointer);
}

}  // namespace velmora::tesk
