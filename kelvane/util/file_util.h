#ifndef KELVANE_UTIL_FILE_UTIL_H_
#define KELVANE_UTIL_FILE_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace velmora {

// The whole content of a regular file, read as bytes.  Anything else (a
// FIFO, a device, a directory) is refused without blocking.  A file of more
// than `max_bytes` bytes is refused (INVALID_ARGUMENT, naming the file, its
// size and the limit) before a byte is read, or as soon as the read passes
// the limit where the size on disk does not tell it (a file still growing):
// a huge or sparse file is judged at once instead of exhausting memory.
absl::StatusOr<std::string> ReadFileToString(
    const std::string& path,
    int64_t max_bytes = std::numeric_limits<int64_t>::max());

// Checks one line of a text file (without its '\n') as the file streams in.
using LineCheck = std::function<absl::Status(std::string_view line)>;

// Same, for a text file, checked as it streams in: a NUL byte refuses it as
// soon as the block that holds it is read; `check_line` (when given) sees
// each complete line as soon as it has arrived, and its error ends the read;
// a line longer than `max_line_length` (when not 0) ends it too.  So a large
// binary or foreign file is refused after its first block, not read whole.
absl::StatusOr<std::string> ReadTextFileToString(
    const std::string& path, const LineCheck& check_line = nullptr,
    size_t max_line_length = 0);

// Replaces the content of the regular file `path` (made when it does not
// exist); an error when the name holds a NUL byte, when `path` exists but
// is not a regular file (a FIFO, a device, a directory: refused without
// blocking and before anything is written), or when the file cannot be
// written completely.
absl::Status WriteStringToFile(const std::string& path,
                               const std::string& contents);

}  // namespace velmora

#endif  // KELVANE_UTIL_FILE_UTIL_H_
