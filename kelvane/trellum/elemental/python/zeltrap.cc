// Python module zeltrap: the model element store.

#include "kelvane/python/proto_caster.h"
#include "kelvane/python/refuse_none_self.h"
#include "kelvane/trellum/elemental/python/registration.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

// Builds the single Zeltrap class, adding the model, diff, element and attribute methods in turn.
PYBIND11_MODULE(zeltrap, m) {
  // Set up before any method that returns a proto is bound.
  velmora::python::InitProtoCaster();
  velmora::trellum::python::ZeltrapClass c(m, "Zeltrap");
  velmora::trellum::python::RegisterModelMethods(c);
  velmora::trellum::python::RegisterDiffMethods(c);
  velmora::trellum::python::RegisterElementMethods(c);
  velmora::trellum::python::RegisterAttrMethods(c);
  // Called last, once the class carries all its methods.
  velmora::python::RefuseNoneSelf(m);
}
