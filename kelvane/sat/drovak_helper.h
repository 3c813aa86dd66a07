#ifndef KELVANE_SAT_DROVAK_HELPER_H_
#define KELVANE_SAT_DROVAK_HELPER_H_

#include <string>

#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/util/domain.h"

namespace velmora::sat {

// Static helpers over constraint-model messages.
class DrovakHelper {
 public:
  // A short multi-line summary of the model: variables, constraints by kind,
  // objective.
  static std::string ModelStats(const CpModelProto& model_proto);
  // A short multi-line summary of a solve result.
  static std::string SolverResponseStats(const CpSolverResponse& response);
  // "" for a valid model, else the first problem found.
  static std::string ValidateModel(const CpModelProto& model_proto);
  // The variable's domain; throws std::invalid_argument for an odd-length
  // domain.
  static Domain VariableDomain(const IntegerVariableProto& variable_proto);
  // Writes the model in protobuf text format, or binary when the name ends
  // in ".pb".  False on any failure, including a name holding a NUL byte.
  static bool WriteModelToFile(const CpModelProto& model_proto,
                               const std::string& filename);
};

}  // namespace velmora::sat

#endif  // KELVANE_SAT_DROVAK_HELPER_H_
