#ifndef KELVANE_PYTHON_GUARD_INSTANCE_NEW_H_
#define KELVANE_PYTHON_GUARD_INSTANCE_NEW_H_

// pybind11 makes every instance through one `tp_new` slot, inherited from
// its common base `pybind11_builtins.pybind11_object`.  That slot throws a
// C++ exception when the type has no bound class among its bases, and a C++
// exception leaving a C slot ends the process.  Python reaches it with:
//   obj.__reduce__() and __reduce_ex__(0 or 1), whose copyreg fallback
//     calls the first base with a `__new__` of its own, here
//     pybind11_object, with the object: `pybind11_object(obj)`;
//   `type(obj).__mro__[-2]()`, `SomeClass.__new__(pybind11_object)`, a
//     Python subclass of pybind11_object instantiated or passed to
//     `__new__`, `copyreg._reconstructor` with such a base.
//
// GuardInstanceNew mends both ends, once for the process and again for the
// classes each module adds:
//   - the slot of pybind11_object and of every type that inherited it is
//     replaced by one that raises TypeError "cannot create 'X' instances"
//     for a type without a bound base and turns any C++ exception into a
//     Python one.  A class or subclass made later inherits the guarded slot.
//     The bound classes get it too, not only the unbound types: CPython's
//     `__new__` refuses a type whose slot differs from that of the class
//     the `__new__` belongs to ("is not safe").  The check costs one lookup
//     in pybind11's type table, next to the same lookup pybind11 makes; no
//     difference showed in a construction loop.
//   - every bound class gets its own `__new__`, as CPython gives every
//     extension type that has a `tp_new`: `Class.__new__` is the same
//     wrapper object.__new__ is, bound to the class.  copyreg then stops at
//     the class itself and raises TypeError "cannot pickle 'Class' object",
//     as for any other native type that cannot be pickled, and
//     `Class.__new__(Other)` checks that Other derives from Class.
// Protocols 2 and up take a path that never called the slot with a foreign
// type: they keep raising "cannot pickle", or pickling a Python subclass
// that defines its own state, as before.

#include <Python.h>

#include <string>

#include "pybind11/pybind11.h"

namespace velmora::python {

namespace internal {

// The slot pybind11 installed and the one that replaced it.  Shared by the
// modules through pybind11's internals, which they all use.
struct InstanceNewSlots {
  newfunc original = nullptr;
  newfunc guarded = nullptr;
};

inline constexpr char kInstanceNewSlotsKey[] = "velmora_instance_new_slots";

// The original slot as seen by this module's copy of GuardedInstanceNew;
// only the copy of the module that installed it ever runs.
inline newfunc& OriginalInstanceNew() {
  static newfunc original = nullptr;
  return original;
}

extern "C" inline PyObject* GuardedInstanceNew(PyTypeObject* type,
                                               PyObject* args,
                                               PyObject* kwargs) {
  namespace py = pybind11;
  try {
    if (py::detail::all_type_info(type).empty()) {
      const std::string text =
          std::string("cannot create '") + type->tp_name + "' instances";
      PyErr_SetString(PyExc_TypeError, text.c_str());
      return nullptr;
    }
    return OriginalInstanceNew()(type, args, kwargs);
  } catch (...) {
    py::detail::try_translate_exceptions();
    return nullptr;
  }
}

// Replaces `original` by `guarded` in the slot of `type` and of the types
// below it that inherited it (a subclass with a `__new__` of its own keeps
// its slot, which reaches ours through its base).
inline void GuardSlotBelow(PyTypeObject* type, const InstanceNewSlots& slots) {
  if (type->tp_new == slots.original) type->tp_new = slots.guarded;
  pybind11::list subclasses =
      pybind11::handle(reinterpret_cast<PyObject*>(type))
          .attr("__subclasses__")();
  for (pybind11::handle subclass : subclasses) {
    GuardSlotBelow(reinterpret_cast<PyTypeObject*>(subclass.ptr()), slots);
  }
}

// Gives `type` and the bound classes below it a `__new__` of their own: the
// wrapper of object.__new__, bound to the class (what CPython adds to each
// type that defines `tp_new`).  The class keeps its slot: setting `__new__`
// to this wrapper leaves `tp_new` as it is.
inline void GiveBoundClassesTheirOwnNew(PyTypeObject* type,
                                        PyMethodDef* new_wrapper) {
  namespace py = pybind11;
  py::handle klass(reinterpret_cast<PyObject*>(type));
  bool bound = false;
  for (const auto* info : py::detail::all_type_info(type)) {
    bound = bound || info->type == type;
  }
  if (bound && !PyDict_Contains(type->tp_dict, py::str("__new__").ptr())) {
    py::object own_new = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(new_wrapper, klass.ptr(), nullptr));
    if (!own_new) throw py::error_already_set();
    klass.attr("__new__") = own_new;
  }
  py::list subclasses = klass.attr("__subclasses__")();
  for (py::handle subclass : subclasses) {
    GiveBoundClassesTheirOwnNew(
        reinterpret_cast<PyTypeObject*>(subclass.ptr()), new_wrapper);
  }
}

}  // namespace internal

// Call after the module's classes are registered (RefuseNoneSelf does).
inline void GuardInstanceNew() {
  namespace py = pybind11;
  auto* base = reinterpret_cast<PyTypeObject*>(
      py::detail::get_internals().instance_base);
  auto* slots = static_cast<internal::InstanceNewSlots*>(
      py::get_shared_data(internal::kInstanceNewSlotsKey));
  if (slots == nullptr) {
    internal::OriginalInstanceNew() = base->tp_new;
    // Never freed: the slot stays installed for the life of the process.
    slots = new internal::InstanceNewSlots{base->tp_new,
                                           &internal::GuardedInstanceNew};
    py::set_shared_data(internal::kInstanceNewSlotsKey, slots);
  }
  internal::GuardSlotBelow(base, *slots);

  py::object object_new =
      py::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type))
          .attr("__new__");
  auto* new_wrapper =
      reinterpret_cast<PyCFunctionObject*>(object_new.ptr())->m_ml;
  internal::GiveBoundClassesTheirOwnNew(base, new_wrapper);
}

}  // namespace velmora::python

#endif  // KELVANE_PYTHON_GUARD_INSTANCE_NEW_H_
