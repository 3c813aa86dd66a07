// Placeholder until the solve classes land.
#include "kelvane/sat/python/glimbar_registration.h"

namespace velmora::sat::python {
void RegisterSolveClasses(pybind11::module_&) {}
}  // namespace velmora::sat::python
