#ifndef KELVANE_TRELLUM_ELEMENTAL_PYTHON_ENUM_CASTERS_H_
#define KELVANE_TRELLUM_ELEMENTAL_PYTHON_ENUM_CASTERS_H_

// Conversion of Python enumeration members to the store's element types and
// attribute enumerations.
//
// The Python classes of the eleven enumerations live outside this module (our
// Python layer ships them in kelvane.trellum.elemental.python.enums); any
// object is taken as a member of enumeration E when the name of its type is
// E's name and its `value` is an int in E's range.  Each object is examined
// once: its type name and value are kept in a process-wide table keyed by its
// address.  An entry lives exactly as long as its object (a weak reference
// drops it when the object dies; objects without weak-reference support are
// kept alive by the table), so an object created later at the same address
// is examined afresh.  The interpreter lock guards the table.

#include <Python.h>

#include <cstdint>
#include <optional>

#include "absl/strings/string_view.h"
#include "kelvane/trellum/elemental/attributes.h"
#include "pybind11/pybind11.h"

namespace velmora::trellum::python {

// The value of `obj` as a member of the enumeration whose type name is
// `type_name` and whose values are 0 .. max_value; nothing when it is not one.
// Never leaves a Python error set.
std::optional<uint32_t> EnumMemberValue(PyObject* obj,
                                        absl::string_view type_name,
                                        uint32_t max_value);

}  // namespace velmora::trellum::python

#define ZELTRAP_ENUM_CASTER(Type, Name, MaxValue)                            \
  template <>                                                                \
  struct type_caster<Type> {                                                 \
    PYBIND11_TYPE_CASTER(Type, const_name(Name));                            \
    bool load(handle src, bool) {                                            \
      if (!src) return false;                                                \
      const std::optional<uint32_t> v =                                      \
          ::velmora::trellum::python::EnumMemberValue(src.ptr(), Name,        \
                                                      MaxValue);             \
      if (!v.has_value()) return false;                                      \
      value = static_cast<Type>(*v);                                         \
      return true;                                                           \
    }                                                                        \
    static handle cast(Type src, return_value_policy, handle) {              \
      return PyLong_FromUnsignedLong(static_cast<unsigned long>(src));       \
    }                                                                        \
  }

namespace pybind11::detail {

ZELTRAP_ENUM_CASTER(::velmora::trellum::ElementType, "ElementType", 4);
ZELTRAP_ENUM_CASTER(::velmora::trellum::BoolAttr0TypeDescriptor::AttrType,
                    "BoolAttr0", 0);
ZELTRAP_ENUM_CASTER(::velmora::trellum::BoolAttr1TypeDescriptor::AttrType,
                    "BoolAttr1", 2);
ZELTRAP_ENUM_CASTER(::velmora::trellum::IntAttr0TypeDescriptor::AttrType,
                    "IntAttr0", 0);
ZELTRAP_ENUM_CASTER(::velmora::trellum::IntAttr1TypeDescriptor::AttrType,
                    "IntAttr1", 0);
ZELTRAP_ENUM_CASTER(::velmora::trellum::DoubleAttr0TypeDescriptor::AttrType,
                    "DoubleAttr0", 0);
ZELTRAP_ENUM_CASTER(::velmora::trellum::DoubleAttr1TypeDescriptor::AttrType,
                    "DoubleAttr1", 9);
ZELTRAP_ENUM_CASTER(::velmora::trellum::DoubleAttr2TypeDescriptor::AttrType,
                    "DoubleAttr2", 3);
ZELTRAP_ENUM_CASTER(
    ::velmora::trellum::SymmetricDoubleAttr2TypeDescriptor::AttrType,
    "SymmetricDoubleAttr2", 0);
ZELTRAP_ENUM_CASTER(
    ::velmora::trellum::SymmetricDoubleAttr3TypeDescriptor::AttrType,
    "SymmetricDoubleAttr3", 0);
ZELTRAP_ENUM_CASTER(::velmora::trellum::VariableAttr1TypeDescriptor::AttrType,
                    "VariableAttr1", 0);

}  // namespace pybind11::detail

#undef ZELTRAP_ENUM_CASTER

#endif  // KELVANE_TRELLUM_ELEMENTAL_PYTHON_ENUM_CASTERS_H_
