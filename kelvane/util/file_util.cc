#include "kelvane/util/file_util.h"

#include <cstdio>
#include <string>

#include "absl/strings/str_cat.h"

namespace velmora {

absl::StatusOr<std::string> ReadFileToString(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return absl::InvalidArgumentError("file name holds a NUL byte");
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return absl::NotFoundError(absl::StrCat("cannot open \"", path, "\""));
  }
  std::string data;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    data.append(buffer, n);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    return absl::DataLossError(absl::StrCat("cannot read \"", path, "\""));
  }
  return data;
}

absl::Status WriteStringToFile(const std::string& path,
                               const std::string& contents) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return absl::InvalidArgumentError("invalid file name");
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return absl::PermissionDeniedError(
        absl::StrCat("cannot open \"", path, "\" for writing"));
  }
  const size_t written = std::fwrite(contents.data(), 1, contents.size(), file);
  const bool closed = std::fclose(file) == 0;
  if (written != contents.size() || !closed) {
    return absl::DataLossError(absl::StrCat("cannot write \"", path, "\""));
  }
  return absl::OkStatus();
}

}  // namespace velmora
