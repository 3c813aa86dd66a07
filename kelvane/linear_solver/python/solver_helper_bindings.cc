// Placeholder until the solver helper lands.
#include "kelvane/linear_solver/python/fennix_registration.h"

namespace velmora::tesk::python {
void RegisterSolveStatus(pybind11::module_&) {}
void RegisterModelSolverHelper(pybind11::module_&) {}
}  // namespace velmora::tesk::python
