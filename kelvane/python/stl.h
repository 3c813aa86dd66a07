#ifndef KELVANE_PYTHON_STL_H_
#define KELVANE_PYTHON_STL_H_

// The modules' standard-container conversions.  Every module includes this
// header instead of "pybind11/stl.h", so that every translation unit of every
// module sees the same caster for std::vector.
//
// pybind11's caster for std::vector takes any sequence but str and bytes.
// Ours takes the same and, in the conversion pass, also the one-shot and
// unordered iterables that Python code hands over as naturally as a list:
// generators, sets and frozensets, dictionary views, `map` and `zip`
// objects.  A dict itself (an iterable of its keys) and other iterables stay
// refused, so an overload taking a mapping is never shadowed.
//
// The specialisation below names std::allocator explicitly, which makes it
// more specialised than pybind11's `std::vector<T, Alloc>` one: every plain
// std::vector<T> resolves to it.

#include <Python.h>

#include <memory>
#include <utility>
#include <vector>

#include "pybind11/pybind11.h"
#include "pybind11/stl.h"

namespace velmora::python {

// True for the iterables that convert to a vector in the conversion pass
// only.  Iterators (`iter(list)`, `map`, `zip`, generators, itertools
// objects) are one-shot sequences; a mapping is none of these.
inline bool IsConvertibleIterable(PyObject* src) {
  return PyGen_Check(src) || PyIter_Check(src) || PyAnySet_Check(src) ||
         PyDictKeys_Check(src) || PyDictValues_Check(src) ||
         PyDictItems_Check(src) || PyObject_TypeCheck(src, &PyMap_Type) ||
         PyObject_TypeCheck(src, &PyZip_Type);
}

// A new list of the items of `src` when it is one of the iterables above,
// else null.  An exception raised while iterating (a generator's body)
// propagates.
inline pybind11::object ListOfIterable(pybind11::handle src) {
  if (!src || !IsConvertibleIterable(src.ptr())) return pybind11::object();
  PyObject* list = PySequence_List(src.ptr());
  if (list == nullptr) throw pybind11::error_already_set();
  return pybind11::reinterpret_steal<pybind11::object>(list);
}

// A parameter read item by item through the sequence protocol, for the
// functions that walk their argument themselves instead of taking a vector:
// any sequence (as pybind11's `py::sequence` takes it), and in the
// conversion pass the iterables above, read into a list first.
struct SequenceArg {
  pybind11::object value;
};

}  // namespace velmora::python

namespace pybind11::detail {

template <typename T>
struct type_caster<std::vector<T, std::allocator<T>>>
    : list_caster<std::vector<T, std::allocator<T>>, T> {
  using Base = list_caster<std::vector<T, std::allocator<T>>, T>;

  bool load(handle src, bool convert) {
    if (!src || PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr())) {
      return false;
    }
    if (PySequence_Check(src.ptr())) return Base::load(src, convert);
    if (!convert || !velmora::python::IsConvertibleIterable(src.ptr())) {
      return false;
    }
    // An exception raised by the iterable itself (a generator's body)
    // propagates as it is.
    this->value.clear();
    if (PyAnySet_Check(src.ptr())) {
      const Py_ssize_t size = PySet_GET_SIZE(src.ptr());
      if (size > 0) this->value.reserve(static_cast<size_t>(size));
    }
    for (handle item : reinterpret_borrow<iterable>(src)) {
      make_caster<T> element;
      if (!element.load(item, convert)) return false;
      this->value.push_back(cast_op<T&&>(std::move(element)));
    }
    return true;
  }
};

template <>
struct type_caster<velmora::python::SequenceArg> {
  PYBIND11_TYPE_CASTER(velmora::python::SequenceArg, const_name("Sequence"));

  bool load(handle src, bool convert) {
    if (!src) return false;
    if (PySequence_Check(src.ptr())) {
      value.value = reinterpret_borrow<object>(src);
      return true;
    }
    if (!convert) return false;
    value.value = velmora::python::ListOfIterable(src);
    return static_cast<bool>(value.value);
  }

  static handle cast(const velmora::python::SequenceArg& src,
                     return_value_policy, handle) {
    return src.value.inc_ref();
  }
};

}  // namespace pybind11::detail

#endif  // KELVANE_PYTHON_STL_H_
