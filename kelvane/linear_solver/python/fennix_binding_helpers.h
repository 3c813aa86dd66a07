#ifndef KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_BINDING_HELPERS_H_
#define KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_BINDING_HELPERS_H_

// Helpers shared by fennix's binding files: error raising and an integer
// argument type that refuses non-integral numbers.

#include <Python.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "kelvane/python/errors.h"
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

// An integer argument.  Python ints and objects with __index__ convert as
// usual; another number (a numpy float32, say) converts only when its value
// is integral and in range, so that 2.5 never silently becomes 2.  Python
// floats never convert, as for a plain integer parameter.
template <typename T>
struct StrictInt {
  T value = 0;
  operator T() const { return value; }  // NOLINT: used as a T.
};

using Int32 = StrictInt<int>;
using Int64 = StrictInt<int64_t>;

}  // namespace velmora::tesk::python

namespace pybind11::detail {

template <typename T>
struct type_caster<velmora::tesk::python::StrictInt<T>> {
  PYBIND11_TYPE_CASTER(velmora::tesk::python::StrictInt<T>, const_name("int"));

  bool load(handle src, bool convert) {
    if (!src || PyFloat_Check(src.ptr())) return false;
    if (PyLong_Check(src.ptr()) || PyIndex_Check(src.ptr())) {
      type_caster<T> inner;
      if (!inner.load(src, convert)) return false;
      value.value = static_cast<T>(inner);
      return true;
    }
    if (!convert || !PyNumber_Check(src.ptr())) return false;
    const double d = PyFloat_AsDouble(src.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    // Both limits are exact doubles for int32; for int64 the upper one
    // rounds up to 2^63, which the strict comparison excludes.
    if (!std::isfinite(d) || d != std::trunc(d) ||
        d < static_cast<double>(std::numeric_limits<T>::min()) ||
        d >= -static_cast<double>(std::numeric_limits<T>::min())) {
      return false;
    }
    value.value = static_cast<T>(d);
    return true;
  }

  static handle cast(velmora::tesk::python::StrictInt<T> src,
                     return_value_policy, handle) {
    return PyLong_FromLongLong(static_cast<long long>(src.value));
  }
};

}  // namespace pybind11::detail

#endif  // KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_BINDING_HELPERS_H_
