#include "kelvane/init/init.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "kelvane/base/logging.h"
#include "kelvane/sat/solve_dump.h"

namespace velmora {
namespace {

// The entry point that every Gurobi library exports.
constexpr char kGurobiEntryPoint[] = "GRBloadenv";

struct GurobiLibrary {
  absl::Mutex mutex;
  // The last library loaded successfully.  Earlier ones are never unloaded:
  // code may hold pointers into them.
  void* handle ABSL_GUARDED_BY(mutex) = nullptr;
};

GurobiLibrary& Gurobi() {
  static GurobiLibrary* const library = new GurobiLibrary;
  return *library;
}

// dlopen() maps a library's segments as its program headers describe them,
// without checking them against the file: a truncated library (an
// interrupted copy) faults the process with SIGBUS when its missing pages
// are touched.  So the file is checked first: a shared object of this
// machine whose headers and loaded segments lie within the file.  Returns
// the reason for refusing, or "" when the file may be handed to dlopen().
// Beyond that the loader trusts the file, as it must: loading a library runs
// its code.
std::string CheckSharedObjectFile(const std::string& path) {
  // O_NONBLOCK: a FIFO in the place of the library must not hang the call.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto read_at = [fd, size](void* out, uint64_t bytes, uint64_t offset) {
    if (offset > size || bytes > size - offset) return false;
    return pread(fd, out, bytes, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(bytes);
  };

  ElfW(Ehdr) header;
  if (!read_at(&header, sizeof(header), 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return "not an ELF file";
  }
  constexpr unsigned char kNativeClass =
      sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  constexpr unsigned char kNativeData =
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_CLASS] != kNativeClass ||
      header.e_ident[EI_DATA] != kNativeData) {
    return "an ELF file of another machine";
  }
  if (header.e_type != ET_DYN) return "not a shared library";
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
      header.e_phnum == PN_XNUM) {
    return "damaged ELF header";
  }
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!read_at(segments.data(), segments.size() * sizeof(ElfW(Phdr)),
               header.e_phoff)) {
    return "damaged or truncated file (program headers)";
  }
  for (const ElfW(Phdr)& segment : segments) {
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset ||
        (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)) {
      return "damaged or truncated file (segments)";
    }
  }
  return "";
}

std::string DlErrorText() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

void CppBridge::InitLogging(std::string_view usage) {
  velmora::InitLogging(usage);
}

void CppBridge::SetFlags(const CppFlags& flags) {
  SetStderrThreshold(flags.stderrthreshold);
  SetLogPrefix(flags.log_prefix);
  sat::DumpFlags dump;
  dump.prefix = flags.tarvish_dump_prefix;
  dump.models = flags.tarvish_dump_models;
  dump.submodels = flags.tarvish_dump_submodels;
  dump.response = flags.tarvish_dump_response;
  sat::SetDumpFlags(dump);
}

CppFlags CppBridge::GetFlags() {
  CppFlags flags;
  flags.stderrthreshold = StderrThreshold();
  flags.log_prefix = LogPrefix();
  const sat::DumpFlags dump = sat::GetDumpFlags();
  flags.tarvish_dump_prefix = dump.prefix;
  flags.tarvish_dump_models = dump.models;
  flags.tarvish_dump_submodels = dump.submodels;
  flags.tarvish_dump_response = dump.response;
  return flags;
}

bool CppBridge::LoadGurobiSharedLibrary(std::string_view full_library_path) {
  std::string path(full_library_path);
  if (path.empty()) {
    KELVANE_LOG(WARNING)
        << "Cannot load the Gurobi library: the path is empty.";
    return false;
  }
  if (path.find('\0') != std::string::npos) {
    KELVANE_LOG(WARNING) << "Cannot load the Gurobi library from "
                         << path.substr(0, path.find('\0'))
                         << "...: the path holds a NUL byte.";
    return false;
  }
  // dlopen() searches the library path for a name without a slash; the
  // library must come from exactly where the caller says.
  if (path.find('/') == std::string::npos) path = "./" + path;

  GurobiLibrary& gurobi = Gurobi();
  absl::MutexLock lock(&gurobi.mutex);
  if (const std::string reason = CheckSharedObjectFile(path); !reason.empty()) {
    KELVANE_LOG(WARNING) << "Cannot load the Gurobi library from " << path
                         << ": " << reason << ".";
    return false;
  }
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    KELVANE_LOG(WARNING) << "Cannot load the Gurobi library from " << path
                         << ": " << DlErrorText();
    return false;
  }
  dlerror();
  if (dlsym(handle, kGurobiEntryPoint) == nullptr) {
    KELVANE_LOG(WARNING) << "Cannot load the Gurobi library from " << path
                         << ": it does not export " << kGurobiEntryPoint
                         << ".";
    dlclose(handle);
    return false;
  }
  gurobi.handle = handle;
  return true;
}

}  // namespace velmora
