// Python module fennix: linear and mixed-integer model building and solving.

#include "kelvane/linear_solver/python/fennix_registration.h"
#include "kelvane/python/proto_caster.h"
#include "kelvane/python/refuse_none_self.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

PYBIND11_MODULE(fennix, m) {
  velmora::python::InitProtoCaster();
  velmora::tesk::python::RegisterModelBuilder(m);
  velmora::tesk::python::RegisterSolveStatus(m);
  velmora::tesk::python::RegisterModelSolverHelper(m);
  velmora::python::RefuseNoneSelf(m);
}
