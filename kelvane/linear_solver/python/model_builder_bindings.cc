// Placeholder until the model builder classes land.
#include "kelvane/linear_solver/python/fennix_registration.h"

namespace velmora::tesk::python {
void RegisterModelBuilder(pybind11::module_&) {}
}  // namespace velmora::tesk::python
