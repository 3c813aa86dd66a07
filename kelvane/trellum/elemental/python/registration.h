#ifndef KELVANE_TRELLUM_ELEMENTAL_PYTHON_REGISTRATION_H_
#define KELVANE_TRELLUM_ELEMENTAL_PYTHON_REGISTRATION_H_

#include "kelvane/trellum/elemental/elemental.h"
#include "pybind11/pybind11.h"

// A Zeltrap made by `Zeltrap.__new__(Zeltrap)` and never initialised holds
// no store: it matches no method (TypeError) instead of reaching unconstructed
// memory.  Every file that binds Elemental includes this header.
namespace pybind11::detail {
template <>
class type_caster<::velmora::trellum::Elemental>
    : public type_caster_base<::velmora::trellum::Elemental> {
 public:
  bool load(handle src, bool convert) {
    if (src && isinstance<::velmora::trellum::Elemental>(src)) {
      auto* inst = reinterpret_cast<instance*>(src.ptr());
      if (!inst->get_value_and_holder().holder_constructed()) return false;
    }
    return type_caster_base<::velmora::trellum::Elemental>::load(src, convert);
  }
};
}  // namespace pybind11::detail

namespace velmora::trellum::python {

using ZeltrapClass = pybind11::class_<Elemental, std::unique_ptr<Elemental>>;

// Constructor, names, __repr__, clone, export_model.
void RegisterModelMethods(ZeltrapClass& c);
// add_diff, delete_diff, advance_diff, export_model_update.
void RegisterDiffMethods(ZeltrapClass& c);
// The thirteen element methods.
void RegisterElementMethods(ZeltrapClass& c);
// The attribute methods of the ten attribute enumerations.
void RegisterAttrMethods(ZeltrapClass& c);

}  // namespace velmora::trellum::python

#endif  // KELVANE_TRELLUM_ELEMENTAL_PYTHON_REGISTRATION_H_
