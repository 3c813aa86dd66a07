// Placeholder until the MPS and LP readers and writers land.
#include "absl/status/status.h"
#include "kelvane/linear_solver/lp_parser.h"
#include "kelvane/linear_solver/model_exporter.h"
#include "kelvane/linear_solver/mps_reader.h"

namespace velmora {
// Ignores the model and options and returns an UnimplementedError status whose message is "MPS
// export". Callers get no text and must check ok() before dereferencing the result.
absl::StatusOr<std::string> ExportModelAsMpsFormat(const MPModelProto&,
                                                   const MPModelExportOptions&) {
  return absl::UnimplementedError("MPS export");
}
// Like the MPS writer: returns UnimplementedError with message "LP export" for every model and
// options.
absl::StatusOr<std::string> ExportModelAsLpFormat(const MPModelProto&,
                                                  const MPModelExportOptions&) {
  return absl::UnimplementedError("LP export");
}
// Each reader here returns UnimplementedError without reading its argument, whether given text or
// a file path. The file variants never open the path.
absl::StatusOr<MPModelProto> MpsDataToMPModelProto(std::string_view) {
  return absl::UnimplementedError("MPS import");
}
absl::StatusOr<MPModelProto> MpsFileToMPModelProto(const std::string&) {
  return absl::UnimplementedError("MPS import");
}
absl::StatusOr<MPModelProto> LpDataToMPModelProto(std::string_view) {
  return absl::UnimplementedError("LP import");
}
absl::StatusOr<MPModelProto> LpFileToMPModelProto(const std::string&) {
  return absl::UnimplementedError("LP import");
}
}  // namespace velmora
