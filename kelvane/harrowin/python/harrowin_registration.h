#ifndef KELVANE_HARROWIN_PYTHON_HARROWIN_REGISTRATION_H_
#define KELVANE_HARROWIN_PYTHON_HARROWIN_REGISTRATION_H_

#include "absl/status/status.h"
#include "pybind11/pybind11.h"

namespace velmora::harrowin::python {

void RegisterModel(pybind11::module_& m);
void RegisterInvariant(pybind11::module_& m);
void RegisterHeuristics(pybind11::module_& m);
void RegisterFunctions(pybind11::module_& m);

// ValueError for a malformed argument or file, FileNotFoundError for a file
// that cannot be opened for reading, OSError for other file failures.
void RaiseIfError(const absl::Status& status);

}  // namespace velmora::harrowin::python

#endif  // KELVANE_HARROWIN_PYTHON_HARROWIN_REGISTRATION_H_
