#ifndef KELVANE_PYTHON_REFUSE_NONE_SELF_H_
#define KELVANE_PYTHON_REFUSE_NONE_SELF_H_

// Python lets a method be called through its class with any first argument:
// `LinearExpr.__neg__(None)`.  pybind11 refuses None for `self` only on
// methods that declare keyword names; on the others a None self reaches the
// native body as a null pointer or an empty holder.  RefuseNoneSelf marks the
// self argument of every method and property of a module's classes as
// refusing None, so such a call is a TypeError (no overload matches) instead
// of a null dereference.  Call it once, after the module's registration.
//
// It also refuses instances that were never initialised (in every function
// of the module, its static methods included):
// `BaseIntVar.__new__(BaseIntVar)` makes an object without a native part,
// and pybind11 would hand its methods a null pointer.  Every method and
// property of the module's classes checks its arguments first: an instance
// of a bound class whose native part is missing raises TypeError (except the
// object a constructor is initialising).
//
// Last, it calls GuardInstanceNew (guard_instance_new.h): making an instance
// of a type without a bound base, as `obj.__reduce__()` does, raises
// TypeError instead of ending the process.

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kelvane/python/guard_instance_new.h"
#include "pybind11/pybind11.h"

namespace velmora::python {

namespace internal {

using FunctionImpl = pybind11::handle (*)(pybind11::detail::function_call&);

// The implementation each guarded function had before, by function record.
// Filled at registration, read on every call, both with the interpreter
// lock held.  Each module has its own copy of this table and of
// GuardedImpl, so each finds the records it guarded itself.
inline std::unordered_map<const pybind11::detail::function_record*,
                          FunctionImpl>&
GuardedImpls() {
  static auto* impls = new std::unordered_map<
      const pybind11::detail::function_record*, FunctionImpl>();
  return *impls;
}

// Whether `object` is an instance of a bound class whose native part (for
// every bound base, with multiple inheritance) was never made.
inline bool IsUninitialisedInstance(PyObject* object) {
  namespace py = pybind11;
  auto* base = reinterpret_cast<PyTypeObject*>(
      py::detail::get_internals().instance_base);
  if (!PyType_IsSubtype(Py_TYPE(object), base)) return false;
  auto* inst = reinterpret_cast<py::detail::instance*>(object);
  if (inst->simple_layout) return inst->simple_value_holder[0] == nullptr;
  for (auto vh : py::detail::values_and_holders(inst)) {
    if (vh.value_ptr() == nullptr) return true;
  }
  return false;
}

[[noreturn]] inline void RaiseUninitialised(PyObject* object) {
  const std::string text =
      std::string(Py_TYPE(object)->tp_name) +
      " object is not initialised: it was made without calling __init__.";
  PyErr_SetString(PyExc_TypeError, text.c_str());
  throw pybind11::error_already_set();
}

inline pybind11::handle GuardedImpl(pybind11::detail::function_call& call) {
  const auto& record = call.func;
  // A constructor's first argument is the object being initialised.
  const size_t first = record.is_constructor ? 1 : 0;
  for (size_t i = first; i < call.args.size(); ++i) {
    PyObject* arg = call.args[i].ptr();
    if (arg != nullptr && IsUninitialisedInstance(arg)) RaiseUninitialised(arg);
  }
  // A small direct-mapped cache in front of the table: the calls of a
  // loop go to a few functions again and again.
  struct Slot {
    const pybind11::detail::function_record* record = nullptr;
    FunctionImpl impl = nullptr;
  };
  static Slot cache[256];
  Slot& slot = cache[(reinterpret_cast<uintptr_t>(&record) >> 4) & 255];
  if (slot.record != &record) slot = {&record, GuardedImpls().at(&record)};
  return slot.impl(call);
}

inline void GuardFunction(pybind11::detail::function_record* record) {
  if (record->impl == &GuardedImpl) return;
  GuardedImpls().emplace(record, record->impl);
  record->impl = &GuardedImpl;
}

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
    GuardFunction(record);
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
    py::handle value = item.second;
    if (PyCFunction_Check(value.ptr())) {
      internal::RefuseNoneSelfOfFunction(value);
      continue;
    }
    if (!PyType_Check(value.ptr()) ||
        py::detail::get_type_info(
            reinterpret_cast<PyTypeObject*>(value.ptr())) == nullptr) {
      continue;
    }
    py::dict class_dict = value.attr("__dict__");
    for (auto member : class_dict) {
      py::handle attribute = member.second;
      if (PyObject_TypeCheck(attribute.ptr(), &PyProperty_Type)) {
        for (const char* accessor : {"fget", "fset"}) {
          internal::RefuseNoneSelfOfFunction(attribute.attr(accessor));
        }
      } else if (PyObject_TypeCheck(attribute.ptr(), &PyStaticMethod_Type)) {
        internal::RefuseNoneSelfOfFunction(attribute.attr("__func__"));
      } else if (PyCFunction_Check(attribute.ptr()) ||
                 PyInstanceMethod_Check(attribute.ptr())) {
        internal::RefuseNoneSelfOfFunction(attribute);
      }
    }
  }
  GuardInstanceNew();
}

}  // namespace velmora::python

#endif  // KELVANE_PYTHON_REFUSE_NONE_SELF_H_
