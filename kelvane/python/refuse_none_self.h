#ifndef KELVANE_PYTHON_REFUSE_NONE_SELF_H_
#define KELVANE_PYTHON_REFUSE_NONE_SELF_H_

// Python lets a method be called through its class with any first argument:
// `LinearExpr.__neg__(None)`.  pybind11 refuses None for `self` only on
// methods that declare keyword names; on the others a None self reaches the
// native body as a null pointer or an empty holder.  RefuseNoneSelf marks the
// self argument of every method and property of a module's classes as
// refusing None, so such a call is a TypeError (no overload matches) instead
// of a null dereference.  Call it once, after the module's registration.

#include <Python.h>

#include <cstring>

#include "pybind11/pybind11.h"

namespace velmora::python {

namespace internal {

inline void RefuseNoneSelfOfFunction(pybind11::handle object) {
  namespace py = pybind11;
  py::handle function = py::detail::get_function(object);
  if (!function || !PyCFunction_Check(function.ptr())) return;
  py::handle self = PyCFunction_GET_SELF(function.ptr());
  if (!self || !py::isinstance<py::capsule>(self)) return;
  auto capsule = py::reinterpret_borrow<py::capsule>(self);
  if (!py::detail::is_function_record_capsule(capsule)) return;
  for (auto* record = capsule.get_pointer<py::detail::function_record>();
       record != nullptr; record = record->next) {
    if (!record->is_method || record->is_constructor) continue;
    if (record->args.empty()) {
      // Only the first argument gets a record: the dispatcher treats the
      // rest as before (positional only, None allowed where it was).  The
      // record's destructor frees names, so the name is heap-allocated as
      // pybind11's own are.
      record->args.emplace_back(strdup("self"), nullptr, py::handle(),
                                /*convert=*/true, /*none=*/false);
    } else {
      record->args.front().none = false;
    }
  }
}

}  // namespace internal

inline void RefuseNoneSelf(pybind11::module_& m) {
  namespace py = pybind11;
  py::dict module_dict = m.attr("__dict__");
  for (auto item : module_dict) {
    py::handle cls = item.second;
    if (!PyType_Check(cls.ptr()) ||
        py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(cls.ptr())) ==
            nullptr) {
      continue;
    }
    py::dict class_dict = cls.attr("__dict__");
    for (auto member : class_dict) {
      py::handle value = member.second;
      if (PyObject_TypeCheck(value.ptr(), &PyProperty_Type)) {
        for (const char* accessor : {"fget", "fset"}) {
          internal::RefuseNoneSelfOfFunction(value.attr(accessor));
        }
      } else if (PyCFunction_Check(value.ptr()) ||
                 PyInstanceMethod_Check(value.ptr())) {
        internal::RefuseNoneSelfOfFunction(value);
      }
    }
  }
}

}  // namespace velmora::python

#endif  // KELVANE_PYTHON_REFUSE_NONE_SELF_H_
