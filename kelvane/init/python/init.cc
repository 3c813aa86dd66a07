// Python module init: process set-up (logging, flags, the Gurobi library)
// and the toolkit's version.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "kelvane/base/version.h"
#include "kelvane/init/init.h"
#include "kelvane/python/refuse_none_self.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora {
namespace {

// Groups the version functions; no instance is ever made.
struct KelvaneVersion {};

// The flags arrive as a pointer so that None reaches the body and fails as
// an empty reference (RuntimeError without text), like the other modules.
void SetFlags(const CppFlags* flags) {
  if (flags == nullptr) throw std::runtime_error("");
  // CppBridge::SetFlags copies the values into the process settings, so changing the Python object
  // afterwards has no effect until set_flags runs again.
  CppBridge::SetFlags(*flags);
}

// Exposes CppFlags as a Python class with a no-argument constructor and read-write fields that
// keep the C++ defaults. Filling one in changes nothing until it is passed to CppBridge.set_flags.
void RegisterCppFlags(py::module_& m) {
  py::class_<CppFlags>(m, "CppFlags",
                       "Simple structure that holds useful C++ flags to setup "
                       "from non-C++\nlanguages.")
      .def(py::init<>())
      .def_readwrite(
          "stderrthreshold", &CppFlags::stderrthreshold,
          "Controls the logging level shown on stderr.\n\nBy default, the "
          "logger will only display ERROR and FATAL logs (value 2\nand 3) to "
          "stderr. To display INFO and WARNING logs (value 0 and 1),\nchange "
          "the threshold to the min value of the message that should be\n"
          "printed.")
      .def_readwrite("log_prefix", &CppFlags::log_prefix,
                     "Controls if time and source code info are used to "
                     "prefix logging\nmessages.")
      .def_readwrite("tarvish_dump_prefix", &CppFlags::tarvish_dump_prefix,
                     "Prefix filename for all dumped files (models, "
                     "solutions, lns sub-\nmodels).")
      .def_readwrite(
          "tarvish_dump_models", &CppFlags::tarvish_dump_models,
          "Dump Drovak models during solve. (DEBUG ONLY)\n\nWhen set to true, "
          "solve will dump its input model proto in text format\nto "
          "'FLAGS_tarvish_dump_prefix'model.pbtxt. The solver has no presolve "
          "and\nno LNS, so it writes no presolved_model.pbtxt, "
          "mapping_model.pbtxt\nor lns_xxx.pbtxt files.")
      .def_readwrite("tarvish_dump_submodels",
                     &CppFlags::tarvish_dump_submodels,
                     "Dump Drovak LNS models during solve. (DEBUG ONLY)\n\n"
                     "When set to true, solve will dump all lns models proto "
                     "in text format\nto 'FLAGS_tarvish_dump_prefix'"
                     "lns_xxx.pbtxt.")
      .def_readwrite("tarvish_dump_response", &CppFlags::tarvish_dump_response,
                     "Dump the Drovak final response found during solve. "
                     "(DEBUG ONLY)\n\nIf true, the final response of each "
                     "solve will be dumped to\n'FLAGS_tarvish_dump_prefix'"
                     "response.pbtxt.");
}

// Binds only static methods, so Python calls them on the class itself. shutdown_logging and
// delete_byte_array run empty lambdas. set_flags is bound to the local pointer wrapper, not to
// CppBridge::SetFlags directly. load_gurobi_shared_library hands its bool to Python unchanged; the
// reason for a refusal goes only to the log as a WARNING, which the default threshold of 2 hides.
void RegisterCppBridge(py::module_& m) {
  py::class_<CppBridge>(m, "CppBridge",
                        "This class performs various C++ initialization.\n\n"
                        "It is meant to be used once at the start of a "
                        "program.")
      .def_static(
          "init_logging", &CppBridge::InitLogging, py::arg("usage"),
          "Initialize the C++ logging layer.\n\nThis must be called once "
          "before any other library from Kelvane are\nused.")
      .def_static(
          "shutdown_logging", [] {},
          "Shutdown the C++ logging layer.\n\nThis can be called to shutdown "
          "the C++ logging layer from Kelvane. It\nshould only be called "
          "once.\n\nDeprecated: this is a no-op.")
      .def_static("set_flags", &SetFlags, py::arg("flags"),
                  "Sets all the C++ flags contained in the CppFlags "
                  "structure.")
      .def_static(
          "load_gurobi_shared_library", &CppBridge::LoadGurobiSharedLibrary,
          py::arg("full_library_path"),
          "Load the gurobi shared library.\n\nThis is necessary if the "
          "library is installed in a non canonical\ndirectory, or if for any "
          "reason, it is not found. You need to pass the\nfull path, "
          "including the shared library file. It returns true if the\n"
          "library was found and correctly loaded.")
      // Nothing in the toolkit hands byte arrays to Python, and the argument
      // is a byte value, not an address: there is nothing to release.
      .def_static(
          "delete_byte_array", [](uint8_t /*buffer*/) {}, py::arg("buffer"),
          "Delete a temporary C++ byte array.");
}

// KelvaneVersion only holds four static functions that return the version numbers and string. Its
// empty docstring leaves the class undocumented in Python.
void RegisterKelvaneVersion(py::module_& m) {
  py::class_<KelvaneVersion>(m, "KelvaneVersion", "")
      .def_static("major_number", &KelvaneMajorVersion,
                  "Returns the major version of Kelvane.")
      .def_static("minor_number", &KelvaneMinorVersion,
                  "Returns the minor version of Kelvane.")
      .def_static("patch_number", &KelvanePatchVersion,
                  "Returns the patch version of Kelvane.")
      .def_static("version_string", &KelvaneVersionString,
                  "Returns the string version of Kelvane.");
}

// CppFlags is registered before CppBridge so that pybind11 already knows the type when it builds
// the signature of set_flags.
void RegisterInit(py::module_& m) {
  RegisterCppFlags(m);
  RegisterCppBridge(m);
  RegisterKelvaneVersion(m);
  // Runs only after all three classes are on the module.
  velmora::python::RefuseNoneSelf(m);
}

}  // namespace
}  // namespace velmora

// The module name given here must match the file name of the built extension, or Python cannot
// import it.
PYBIND11_MODULE(init, m) { velmora::RegisterInit(m); }
