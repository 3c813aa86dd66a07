#ifndef KELVANE_SAT_CP_MODEL_CHECKER_H_
#define KELVANE_SAT_CP_MODEL_CHECKER_H_

#include <string>

#include "kelvane/sat/cp_model.pb.h"

namespace velmora::sat {

// Returns "" when the model is well formed, else a description of the first
// problem found.  A valid model can be handed to the solver without any
// risk of out-of-range access or int64 overflow in its linear parts.
std::string ValidateCpModel(const CpModelProto& model);

}  // namespace velmora::sat

#endif  // KELVANE_SAT_CP_MODEL_CHECKER_H_
