#ifndef KELVANE_UTIL_FILE_UTIL_H_
#define KELVANE_UTIL_FILE_UTIL_H_

#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace velmora {

// The whole content of a regular file, read as bytes.  Anything else (a
// FIFO, a device, a directory) is refused without blocking.
absl::StatusOr<std::string> ReadFileToString(const std::string& path);

// Same, for a text file: a NUL byte refuses it as soon as the block that
// holds it is read, so a large binary file is not read whole.
absl::StatusOr<std::string> ReadTextFileToString(const std::string& path);

// Replaces the file's content; an error when the name holds a NUL byte or
// the file cannot be written completely.
absl::Status WriteStringToFile(const std::string& path,
                               const std::string& contents);

}  // namespace velmora

#endif  // KELVANE_UTIL_FILE_UTIL_H_
