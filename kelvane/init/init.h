#ifndef KELVANE_INIT_INIT_H_
#define KELVANE_INIT_INIT_H_

// Process set-up for programs that use the toolkit from another language:
// logging, flags, the Gurobi library.  The library is loaded once per
// process, so what is set here holds for every solve that follows, whichever
// module runs it.

#include <string>
#include <string_view>

namespace velmora {

// Simple structure that holds useful C++ flags to setup from non-C++
// languages.  A plain value: nothing changes until it is passed to
// CppBridge::SetFlags().
struct CppFlags {
  // Messages below this severity (0 INFO, 1 WARNING, 2 ERROR, 3 FATAL) are
  // not shown on stderr.
  int stderrthreshold = 2;
  // Prefix log lines with the time and the source location.
  bool log_prefix = false;
  // File-name prefix of the dump files of constraint-model solves.
  std::string tarvish_dump_prefix;
  // Dump the input model of each solve to <prefix>model.pbtxt.
  bool tarvish_dump_models = false;
  // Dump large-neighbourhood sub-models; our solver makes none.
  bool tarvish_dump_submodels = false;
  // Dump the final response of each solve to <prefix>response.pbtxt.
  bool tarvish_dump_response = false;
};

class CppBridge {
 public:
  // Starts the toolkit's logging.  Thread-safe; calls after the first do
  // nothing.
  static void InitLogging(std::string_view usage);

  // Applies every field to the process-wide settings.  Solves running at the
  // time keep the settings they started with.
  static void SetFlags(const CppFlags& flags);

  // The flags currently in effect.
  static CppFlags GetFlags();

  // Loads the Gurobi shared library from exactly this path (a name without a
  // '/' is taken relative to the working directory: no search path is
  // used), and checks that it is Gurobi's by its entry point GRBloadenv.
  // True when both hold; the library then stays loaded for the life of the
  // process.  Otherwise (also for an empty path, one holding a NUL byte, or
  // a file that is no complete shared library) nothing stays loaded, a
  // WARNING names the path and the reason, and the result is false.
  static bool LoadGurobiSharedLibrary(std::string_view full_library_path);
};

}  // namespace velmora

#endif  // KELVANE_INIT_INIT_H_
