#include "kelvane/linear_solver/cbc_branching.h"

#include <memory>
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

}  // namespace velmora::tesk
