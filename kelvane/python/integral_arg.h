#ifndef KELVANE_PYTHON_INTEGRAL_ARG_H_
#define KELVANE_PYTHON_INTEGRAL_ARG_H_

// An integer argument that never truncates.  Python ints and objects with
// __index__ convert as usual and a Python float never does, as for a plain
// integer parameter; another number (a numpy float32, a Fraction) converts,
// in the conversion pass only, when its value is integral.  So with an
// integer overload registered before a floating-point one, `x + 1.5` in any
// numeric type reaches the floating-point overload instead of becoming
// `x + 1`.

#include <Python.h>

#include <cmath>

#include "pybind11/pybind11.h"

namespace velmora::python {

template <typename T>
struct IntegralArg {
  T value = 0;
  operator T() const { return value; }  // NOLINT: used as a T.
};

}  // namespace velmora::python

namespace pybind11::detail {

template <typename T>
struct type_caster<velmora::python::IntegralArg<T>> {
  PYBIND11_TYPE_CASTER(velmora::python::IntegralArg<T>, const_name("int"));

  bool load(handle src, bool convert) {
    if (!src || PyFloat_Check(src.ptr())) return false;
    if (convert && !PyLong_Check(src.ptr()) && !PyIndex_Check(src.ptr())) {
      PyObject* as_float = PyNumber_Float(src.ptr());
      if (as_float == nullptr) {
        PyErr_Clear();
      } else {
        const double d = PyFloat_AsDouble(as_float);
        Py_DECREF(as_float);
        if (!std::isfinite(d) || d != std::trunc(d)) return false;
      }
    }
    // Range checks and the remaining conversions are the plain caster's.
    make_caster<T> inner;
    if (!inner.load(src, convert)) return false;
    value.value = cast_op<T>(inner);
    return true;
  }

  static handle cast(velmora::python::IntegralArg<T> src, return_value_policy,
                     handle) {
    return PyLong_FromLongLong(static_cast<long long>(src.value));
  }
};

}  // namespace pybind11::detail

#endif  // KELVANE_PYTHON_INTEGRAL_ARG_H_
