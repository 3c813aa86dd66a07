/*
 * Teaches pybind11 to convert three argument types of the attribute methods between Python and
 * C++. Each load returns false on a mismatch so that pybind11 can try the next overload. It raises
 * only when an iterable in the convert pass fails while being copied to a list. AttrKey<n> comes
 * in as a length-n sequence of int64 items and goes back out as a Python list. ElementIdArg goes
 * through __index__ and turns away floats and values beyond int64. ElementIdArray wraps pybind11's
 * int64 forcecast array caster and hands the same array back on output.
 */
#ifndef KELVANE_TRELLUM_ELEMENTAL_PYTHON_ARG_CASTERS_H_
#define KELVANE_TRELLUM_ELEMENTAL_PYTHON_ARG_CASTERS_H_

// Argument types of the attribute methods:
// - AttrKey<n>: one key, any sequence of exactly n integers but str and bytes
//   (in the conversion pass also generators, sets, dict views, map and zip);
// - ElementIdArg: a variable id, read through __index__ (never a float);
// - ElementIdArray: a numpy array of variable ids (int64 items).

#include <Python.h>

#include <cstdint>

#include "kelvane/python/stl.h"
#include "kelvane/trellum/elemental/attributes.h"
#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"

namespace velmora::trellum::python {

// A distinct type, so that its own caster, not pybind11's plain int64 caster, decides which Python
// objects count as an id; value holds the converted id.
struct ElementIdArg {
  int64_t value = 0;
};

// Wraps the id array so that it gets its own caster and the signature name
// numpy.ndarray[ElementId].
struct ElementIdArray {
  pybind11::array_t<int64_t, pybind11::array::forcecast> array;
};

}  // namespace velmora::trellum::python

namespace pybind11::detail {

// The signature text comes out as Annotated[list[int], FixedSize(n)], for example FixedSize(2)
// when n is 2.
template <int n>
struct type_caster<::velmora::trellum::AttrKey<n>> {
  PYBIND11_TYPE_CASTER(::velmora::trellum::AttrKey<n>,
                       const_name("Annotated[list[int], FixedSize(") +
                           const_name<n>() + const_name(")]"));

  bool load(handle src, bool convert) {
    // str and bytes also pass PySequence_Check, so they are refused before the sequence test.
    if (!src || PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr())) {
      return false;
    }
    object items;
    // Sequences are read in place on both passes; other iterables are accepted only when convert
    // is set, and are copied to a list so they can be sized and indexed.
    if (PySequence_Check(src.ptr())) {
      items = reinterpret_borrow<object>(src);
    } else if (convert &&
               ::velmora::python::IsConvertibleIterable(src.ptr())) {
      // Read out first; an error raised by the iterable itself propagates.
      items = reinterpret_steal<object>(PySequence_List(src.ptr()));
      if (!items) throw error_already_set();
    } else {
      return false;
    }
    const Py_ssize_t size = PySequence_Size(items.ptr());
    // A sequence whose length query fails is treated as no match rather than as an error.
    if (size < 0) {
      PyErr_Clear();
      return false;
    }
    // The size must be exactly n, so a 3-element list never loads as AttrKey<2>.
    if (size != n) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
      object item =
          reinterpret_steal<object>(PySequence_GetItem(items.ptr(), i));
      if (!item) {
        PyErr_Clear();
        return false;
      }
      make_caster<int64_t> id;
      // Each item goes through pybind11's int64 caster under the same convert flag, and one
      // failing item rejects the whole key.
      if (!id.load(item, convert)) return false;
      value[static_cast<int>(i)] = cast_op<int64_t>(id);
    }
    return true;
  }

  static handle cast(const ::velmora::trellum::AttrKey<n>& src,
                     return_value_policy, handle) {
    // list(n) preallocates n slots, and PyList_SET_ITEM fills each one, taking over the reference
    // to the new int.
    list result(n);
    for (int i = 0; i < n; ++i) {
      PyList_SET_ITEM(result.ptr(), i, PyLong_FromLongLong(src[i]));
    }
    return result.release();
  }
};

template <>
struct type_caster<::velmora::trellum::python::ElementIdArg> {
  PYBIND11_TYPE_CASTER(::velmora::trellum::python::ElementIdArg,
                       const_name("ElementId"));

  bool load(handle src, bool) {
    // Floats, and anything without __index__, are refused on both passes; the convert flag is
    // ignored here.
    if (!src || PyFloat_Check(src.ptr()) || !PyIndex_Check(src.ptr())) {
      return false;
    }
    object index = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
    if (!index) {
      PyErr_Clear();
      return false;
    }
    int overflow = 0;
    // A value outside int64, for example 2**63, sets overflow and becomes a non-match instead of
    // an OverflowError.
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return false;
    }
    value.value = v;
    return true;
  }

  static handle cast(::velmora::trellum::python::ElementIdArg src,
                     return_value_policy, handle) {
    return PyLong_FromLongLong(src.value);
  }
};

template <>
struct type_caster<::velmora::trellum::python::ElementIdArray> {
  PYBIND11_TYPE_CASTER(::velmora::trellum::python::ElementIdArray,
                       const_name("numpy.ndarray[ElementId]"));

  bool load(handle src, bool convert) {
    // Delegates to pybind11's array_t caster; with forcecast and convert, that caster can build a
    // new int64 array from other dtypes.
    make_caster<array_t<int64_t, array::forcecast>> inner;
    if (!inner.load(src, convert)) return false;
    // Moves the loaded array out of the inner caster, which goes out of scope at the end of load.
    value.array =
        cast_op<array_t<int64_t, array::forcecast>&&>(std::move(inner));
    return true;
  }

  static handle cast(const ::velmora::trellum::python::ElementIdArray& src,
                     return_value_policy, handle) {
    // Returns the wrapped array object itself with one more reference, so its data is not copied.
    return src.array.inc_ref();
  }
};

}  // namespace pybind11::detail

#endif  // KELVANE_TRELLUM_ELEMENTAL_PYTHON_ARG_CASTERS_H_
