#ifndef KELVANE_TRELLUM_ELEMENTAL_PYTHON_REGISTRATION_H_
#define KELVANE_TRELLUM_ELEMENTAL_PYTHON_REGISTRATION_H_

#include "kelvane/trellum/elemental/elemental.h"
#include "pybind11/pybind11.h"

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
