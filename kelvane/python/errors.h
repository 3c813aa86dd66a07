#ifndef KELVANE_PYTHON_ERRORS_H_
#define KELVANE_PYTHON_ERRORS_H_

// Raising the modules' own Python errors.

#include <Python.h>

#include <string>

#include "pybind11/pybind11.h"

namespace velmora::python {

// Raises `type` with `text` set as it stands: the text is never used as a
// format, so it may hold '%' or come from a Python __repr__.
[[noreturn]] inline void RaisePythonError(PyObject* type, const char* text) {
  PyErr_SetString(type, text);
  throw pybind11::error_already_set();
}

[[noreturn]] inline void RaisePythonError(PyObject* type,
                                          const std::string& text) {
  RaisePythonError(type, text.c_str());
}

}  // namespace velmora::python

#endif  // KELVANE_PYTHON_ERRORS_H_
