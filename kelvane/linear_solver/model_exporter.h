#ifndef KELVANE_LINEAR_SOLVER_MODEL_EXPORTER_H_
#define KELVANE_LINEAR_SOLVER_MODEL_EXPORTER_H_

#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora {

// Settings of the MPS and LP text writers.
struct MPModelExportOptions {
  MPModelExportOptions() = default;
  // Replace every variable and constraint name by a generated one.
  bool obfuscate = false;
  // Log names that the format cannot carry (they are replaced anyway).
  bool log_invalid_names = false;
  // List variables that appear in no constraint and not in the objective.
  bool show_unused_variables = false;
  // LP lines are wrapped beyond this length; <= 0 means no wrapping.
  int max_line_length = 10000;
};

// Writes the model as free-format MPS text.
absl::StatusOr<std::string> ExportModelAsMpsFormat(
    const MPModelProto& model,
    const MPModelExportOptions& options = MPModelExportOptions());

// Writes the model as LP text.
absl::StatusOr<std::string> ExportModelAsLpFormat(
    const MPModelProto& model,
    const MPModelExportOptions& options = MPModelExportOptions());

// Whether the MPS writer keeps `name` as it stands: fields are separated by
// blanks, so a name holds none, nor a control character, and "MARKER" would
// read as an integer marker.
bool IsValidMpsName(std::string_view name);

// Whether a model name can ride on the title line as it stands: no control
// characters (tabs aside) and no blank at either end.
bool IsValidModelTitle(std::string_view name);

}  // namespace velmora

#endif  // KELVANE_LINEAR_SOLVER_MODEL_EXPORTER_H_
