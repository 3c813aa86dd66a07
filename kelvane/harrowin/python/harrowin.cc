// Python module harrowin: set-covering models, their invariant, heuristics
// and files.

#include "kelvane/harrowin/python/harrowin_casters.h"
#include "kelvane/harrowin/python/harrowin_registration.h"
#include "kelvane/python/proto_caster.h"
#include "kelvane/python/refuse_none_self.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::harrowin::python {

void RegisterHarrowin(py::module_& m) {
  velmora::python::InitProtoCaster();
  RegisterModel(m);       // HarrowinModelStats, HarrowinModel
  RegisterInvariant(m);   // HarrowinDecision, consistency_level, invariant
  RegisterHeuristics(m);  // generators, searches, TabuList
  RegisterFunctions(m);   // clearing, readers and writers
  velmora::python::RefuseNoneSelf(m);
}

}  // namespace velmora::harrowin::python

PYBIND11_MODULE(harrowin, m) { velmora::harrowin::python::RegisterHarrowin(m); }
