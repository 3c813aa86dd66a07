#ifndef KELVANE_LINEAR_SOLVER_LP_PARSER_H_
#define KELVANE_LINEAR_SOLVER_LP_PARSER_H_

#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora {

// Parses LP text (objective, subject to, bounds, general, binary, end, with
// indicator constraints).  Any problem gives an error status.
absl::StatusOr<MPModelProto> LpDataToMPModelProto(std::string_view lp_data);
absl::StatusOr<MPModelProto> LpFileToMPModelProto(const std::string& path);

}  // namespace velmora

#endif  // KELVANE_LINEAR_SOLVER_LP_PARSER_H_
