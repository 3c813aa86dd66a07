// glimbar's DrovakHelper: static helpers over constraint-model messages.

#include <string>

#include "kelvane/python/proto_caster.h"
#include "kelvane/sat/drovak_helper.h"
#include "kelvane/sat/python/glimbar_registration.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::sat::python {

// Exposes DrovakHelper to Python as a class of static methods only, each forwarding to the static
// C++ function of the same role under the keyword names given here. Message arguments and results
// cross the boundary through the proto caster, which the module entry initializes before it calls
// this function.
void RegisterDrovakHelper(py::module_& m) {
  py::class_<DrovakHelper>(m, "DrovakHelper")
      .def_static("model_stats", &DrovakHelper::ModelStats,
                  py::arg("model_proto"))
      .def_static("solver_response_stats", &DrovakHelper::SolverResponseStats,
                  py::arg("response"))
      .def_static("validate_model", &DrovakHelper::ValidateModel,
                  py::arg("model_proto"))
      .def_static("variable_domain", &DrovakHelper::VariableDomain,
                  py::arg("variable_proto"))
      .def_static("write_model_to_file", &DrovakHelper::WriteModelToFile,
                  py::arg("model_proto"), py::arg("filename"));
}

}  // namespace velmora::sat::python
