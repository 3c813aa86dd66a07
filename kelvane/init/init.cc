#include "kelvane/init/init.h"

#include <dlfcn.h>

#include <string>
#include <string_view>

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
    KELVANE_LOG(WARNING) << "Cannot load the Gurobi library: the path is empty.";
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
