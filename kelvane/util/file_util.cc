#include "kelvane/util/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <cstdio>
#include <string>

#include "absl/strings/str_cat.h"

namespace velmora {

namespace {

// Opens `path` for reading when it names a regular file.  The open does not
// block (a FIFO without a writer would wait for one forever) and devices,
// FIFOs and directories are refused before a byte is read: /dev/zero or a
// terminal never ends.
absl::StatusOr<int> OpenRegularFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return absl::InvalidArgumentError("file name holds a NUL byte");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return absl::NotFoundError(absl::StrCat("cannot open \"", path, "\""));
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return absl::InvalidArgumentError(
        absl::StrCat("\"", path, "\" is not a regular file"));
  }
  // Regular files never block; reads go on as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

absl::StatusOr<std::string> ReadRegularFile(const std::string& path,
                                            bool text) {
  absl::StatusOr<int> fd = OpenRegularFile(path);
  if (!fd.ok()) return fd.status();
  std::string data;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(*fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(*fd);
      return absl::DataLossError(absl::StrCat("cannot read \"", path, "\""));
    }
    if (n == 0) break;
    // A NUL byte is no text: stop at the first block that holds one rather
    // than read the rest of a binary file.
    if (text && std::memchr(buffer, '\0', static_cast<size_t>(n)) != nullptr) {
      ::close(*fd);
      return absl::InvalidArgumentError(
          absl::StrCat("\"", path, "\" is not a text file"));
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(*fd);
  return data;
}

}  // namespace

absl::StatusOr<std::string> ReadFileToString(const std::string& path) {
  return ReadRegularFile(path, /*text=*/false);
}

absl::StatusOr<std::string> ReadTextFileToString(const std::string& path) {
  return ReadRegularFile(path, /*text=*/true);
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
