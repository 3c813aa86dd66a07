#include "kelvane/util/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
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

// A file of `size` bytes (or more) where at most `max_bytes` are taken.
absl::Status TooLarge(const std::string& path, int64_t size,
                      int64_t max_bytes, bool at_least) {
  return absl::InvalidArgumentError(
      absl::StrCat("\"", path, "\" holds ", at_least ? "more than " : "",
                   size, " bytes; this reader takes files of at most ",
                   max_bytes, " bytes"));
}

absl::StatusOr<std::string> ReadRegularFile(const std::string& path,
                                            bool text,
                                            const LineCheck& check_line,
                                            size_t max_line_length,
                                            int64_t max_bytes) {
  size_t checked = 0;  // data[0, checked) is made of checked lines
  auto check_lines = [&](const std::string& data, bool at_end) {
    while (checked < data.size()) {
      const size_t end = data.find('\n', checked);
      if (end == std::string::npos && !at_end) {
        if (max_line_length > 0 && data.size() - checked > max_line_length) {
          return absl::InvalidArgumentError(
              absl::StrCat("\"", path, "\" has a line longer than ",
                           max_line_length, " bytes"));
        }
        return absl::OkStatus();
      }
      const size_t stop = end == std::string::npos ? data.size() : end;
      if (max_line_length > 0 && stop - checked > max_line_length) {
        return absl::InvalidArgumentError(
            absl::StrCat("\"", path, "\" has a line longer than ",
                         max_line_length, " bytes"));
      }
      if (check_line) {
        absl::Status s = check_line(
            std::string_view(data.data() + checked, stop - checked));
        if (!s.ok()) return s;
      }
      checked = stop + 1;
    }
    return absl::OkStatus();
  };
  absl::StatusOr<int> fd = OpenRegularFile(path);
  if (!fd.ok()) return fd.status();
  struct stat info;
  const bool have_size = ::fstat(*fd, &info) == 0;
  if (have_size && info.st_size > max_bytes) {
    ::close(*fd);
    return TooLarge(path, info.st_size, max_bytes, /*at_least=*/false);
  }
  std::string data;
  // Sized once from the file's length: growing by doubling would copy a
  // large file several times over.  The length is only a hint (the file may
  // change while it is read); the loop below still reads to the end.
  if (have_size && info.st_size > 0) {
    data.reserve(std::min<size_t>(static_cast<size_t>(info.st_size) + 1,
                                  size_t{1} << 30));
  }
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
    if (static_cast<uint64_t>(n) >
        static_cast<uint64_t>(max_bytes) - data.size()) {
      ::close(*fd);
      return TooLarge(path, max_bytes, max_bytes, /*at_least=*/true);
    }
    data.append(buffer, static_cast<size_t>(n));
    if (text) {
      if (absl::Status s = check_lines(data, /*at_end=*/false); !s.ok()) {
        ::close(*fd);
        return s;
      }
    }
  }
  ::close(*fd);
  if (text) {
    if (absl::Status s = check_lines(data, /*at_end=*/true); !s.ok()) return s;
  }
  return data;
}

}  // namespace

absl::StatusOr<std::string> ReadFileToString(const std::string& path,
                                             int64_t max_bytes) {
  return ReadRegularFile(path, /*text=*/false, nullptr, 0,
                         std::max<int64_t>(max_bytes, 0));
}

absl::StatusOr<std::string> ReadTextFileToString(const std::string& path,
                                                 const LineCheck& check_line,
                                                 size_t max_line_length) {
  return ReadRegularFile(path, /*text=*/true, check_line, max_line_length,
                         std::numeric_limits<int64_t>::max());
}

absl::Status WriteStringToFile(const std::string& path,
                               const std::string& contents) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return absl::InvalidArgumentError("invalid file name");
  }
  // Opened without truncation and without blocking: a FIFO with no reader
  // then fails at once instead of waiting for one for ever, and a target
  // that exists but is no regular file (a FIFO with a reader, a device, a
  // directory) is refused before anything is written to it.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        0666);
  if (fd < 0) {
    const int error = errno;
    if (error == ENXIO || error == EISDIR) {
      return absl::InvalidArgumentError(
          absl::StrCat("\"", path, "\" is not a regular file"));
    }
    return absl::PermissionDeniedError(
        absl::StrCat("cannot open \"", path, "\" for writing"));
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return absl::InvalidArgumentError(
        absl::StrCat("\"", path, "\" is not a regular file"));
  }
  bool ok = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
            ::ftruncate(fd, 0) == 0;
  size_t done = 0;
  while (ok && done < contents.size()) {
    const ssize_t n =
        ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    return absl::DataLossError(absl::StrCat("cannot write \"", path, "\""));
  }
  return absl::OkStatus();
}

}  // namespace velmora
