#ifndef KELVANE_UTIL_FILE_UTIL_H_
#define KELVANE_UTIL_FILE_UTIL_H_

#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace velmora {

// The whole content of a file, read as bytes.
absl::StatusOr<std::string> ReadFileToString(const std::string& path);

// Replaces the file's content; an error when the name holds a NUL byte or
// the file cannot be written completely.
absl::Status WriteStringToFile(const std::string& path,
                               const std::string& contents);

}  // namespace velmora

#endif  // KELVANE_UTIL_FILE_UTIL_H_
