#ifndef KELVANE_LINEAR_SOLVER_MPS_READER_H_
#define KELVANE_LINEAR_SOLVER_MPS_READER_H_

#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora {

// Parses MPS text (fixed or free format, detected per file).  A QUADOBJ or
// QMATRIX section (the matrix Q of the objective term 1/2 x'Qx) becomes the
// model's quadratic_objective, one term per pair of columns.  Any problem in
// the text gives an error status; nothing in it can crash or hang the reader.
absl::StatusOr<MPModelProto> MpsDataToMPModelProto(std::string_view mps_data);
// Same, from a file (plain text).
absl::StatusOr<MPModelProto> MpsFileToMPModelProto(const std::string& path);

}  // namespace velmora

#endif  // KELVANE_LINEAR_SOLVER_MPS_READER_H_
