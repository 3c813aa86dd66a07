// Python module glimbar: constraint-model expressions and solving.

#include "kelvane/python/proto_caster.h"
#include "kelvane/python/refuse_none_self.h"
#include "kelvane/sat/python/glimbar_registration.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::sat::python {

void RegisterGlimbar(py::module_& m) {
  velmora::python::InitProtoCaster();
  // Puts Domain into the shared registry; a failed import fails start-up.
  py::module_::import("kelvane.util.python.quillet");
  RegisterSolveClasses(m);
  RegisterDrovakHelper(m);
  RegisterLinearExpressions(m);
  velmora::python::RefuseNoneSelf(m);
}

}  // namespace velmora::sat::python

PYBIND11_MODULE(glimbar, m) { velmora::sat::python::RegisterGlimbar(m); }
