#ifndef KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_BINDING_HELPERS_H_
#define KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_BINDING_HELPERS_H_

// Helpers shared by fennix's binding files: error raising and an integer
// argument type that refuses non-integral numbers.

#include <Python.h>

#include <cstdint>

#include "kelvane/python/errors.h"
#include "kelvane/python/integral_arg.h"
#include "pybind11/pybind11.h"

namespace velmora::tesk::python {

using ::velmora::python::RaisePythonError;

[[noreturn]] inline void RaiseTypeError(const char* text) {
  RaisePythonError(PyExc_TypeError, text);
}

// Refuses None where an object is required.
template <typename Ptr>
Ptr NotNone(Ptr ptr, const char* text) {
  if (ptr == nullptr) RaiseTypeError(text);
  return ptr;
}

// Integer arguments that never truncate a non-integral number.
using Int32 = ::velmora::python::IntegralArg<int>;
using Int64 = ::velmora::python::IntegralArg<int64_t>;

}  // namespace velmora::tesk::python

#endif  // KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_BINDING_HELPERS_H_
