// Placeholder until the expression classes land.
#include "kelvane/sat/python/glimbar_registration.h"

namespace velmora::sat::python {
void RegisterLinearExpressions(pybind11::module_&) {}
}  // namespace velmora::sat::python
