// fennix: SolveStatus and ModelSolverHelper.

#include <Python.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "Eigen/Core"
#include "kelvane/linear_solver/linear_expr.h"
#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/linear_solver/model_builder.h"
#include "kelvane/linear_solver/model_solver_helper.h"
#include "kelvane/linear_solver/python/fennix_registration.h"
#include "kelvane/python/errors.h"
#include "kelvane/python/proto_caster.h"
#include "pybind11/eigen.h"
#include "pybind11/functional.h"
#include "pybind11/pybind11.h"
#include "kelvane/python/stl.h"

namespace velmora::tesk::python {
namespace {

namespace py = ::pybind11;

constexpr char kNoSolution[] =
    "Accessing a solution value when none has been found.";

// None reaches here as a null builder in the conversion pass; the builder is
// needed by reference, so that is an empty RuntimeError.  The model is copied
// while the interpreter lock is held (another thread may edit the builder as
// soon as it is released); the solve, and the wait for a solve already
// running on this helper, run without the lock.
void Solve(ModelSolverHelper& helper, const Fennix* model) {
  if (model == nullptr) throw py::cast_error("");
  auto copy = std::make_unique<MPModelProto>(model->model());
  py::gil_scoped_release release;
  helper.SolveModel(*copy);
  copy.reset();
}

// The request's bytes are copied while the interpreter lock is held: the
// view may point into a bytearray, which another thread could resize (and
// free) as soon as the lock is released.  Parsing, the solve and the
// serialisation of the response then run without the lock; only the final
// bytes object is made with it.
py::bytes SolveSerializedRequest(ModelSolverHelper& helper,
                                 std::string_view request_bytes) {
  const std::string copy(request_bytes);
  std::string response_bytes;
  bool parsed = false;
  {
    py::gil_scoped_release release;
    auto request = std::make_unique<MPModelRequest>();
    if (request->ParseFromString(copy)) {
      parsed = true;
      std::optional<MPSolutionResponse> response =
          helper.SolveRequest(*request);
      if (response.has_value()) response->SerializeToString(&response_bytes);
    }
  }
  if (!parsed) {
    velmora::python::RaisePythonError(PyExc_ValueError,
                     "Unable to parse request as MPModelRequest.");
  }
  return py::bytes(response_bytes);
}

// An empty callable (None) clears the callback: calling it would only fail.
void SetLogCallback(ModelSolverHelper& helper, LogCallback callback) {
  if (!callback) {
    helper.ClearLogCallback();
    return;
  }
  helper.SetLogCallback(std::move(callback));
}

double ExpressionValue(const ModelSolverHelper& helper,
                       std::shared_ptr<LinearExpr> expr) {
  if (expr == nullptr) {
    velmora::python::RaisePythonError(PyExc_TypeError,
                     "expression_value() needs a LinearExpr, not None.");
  }
  if (!helper.has_response()) throw std::logic_error(kNoSolution);
  return helper.expression_value(std::move(expr));
}

// A fresh array per call: writing into it changes nothing in the helper.
Eigen::VectorXd ToVector(
    const google::protobuf::RepeatedField<double>& values) {
  Eigen::VectorXd out(values.size());
  for (int i = 0; i < values.size(); ++i) out[i] = values.Get(i);
  return out;
}

// One copy of the last response per call: a solve in another thread may
// replace it between a check and a read.
Eigen::VectorXd VariableValues(const ModelSolverHelper& helper) {
  if (!helper.has_response()) throw std::logic_error(kNoSolution);
  return ToVector(helper.response().variable_value());
}

Eigen::VectorXd ReducedCosts(const ModelSolverHelper& helper) {
  if (!helper.has_response()) throw std::logic_error(kNoSolution);
  return ToVector(helper.response().reduced_cost());
}

Eigen::VectorXd DualValues(const ModelSolverHelper& helper) {
  if (!helper.has_response()) throw std::logic_error(kNoSolution);
  return ToVector(helper.response().dual_value());
}

}  // namespace

void RegisterSolveStatus(py::module_& m) {
  py::enum_<SolveStatus>(m, "SolveStatus")
      .value("OPTIMAL", SolveStatus::OPTIMAL)
      .value("FEASIBLE", SolveStatus::FEASIBLE)
      .value("INFEASIBLE", SolveStatus::INFEASIBLE)
      .value("UNBOUNDED", SolveStatus::UNBOUNDED)
      .value("ABNORMAL", SolveStatus::ABNORMAL)
      .value("NOT_SOLVED", SolveStatus::NOT_SOLVED)
      .value("MODEL_IS_VALID", SolveStatus::MODEL_IS_VALID)
      .value("CANCELLED_BY_USER", SolveStatus::CANCELLED_BY_USER)
      .value("UNKNOWN_STATUS", SolveStatus::UNKNOWN_STATUS)
      .value("MODEL_INVALID", SolveStatus::MODEL_INVALID)
      .value("INVALID_SOLVER_PARAMETERS",
             SolveStatus::INVALID_SOLVER_PARAMETERS)
      .value("SOLVER_TYPE_UNAVAILABLE", SolveStatus::SOLVER_TYPE_UNAVAILABLE)
      .value("INCOMPATIBLE_OPTIONS", SolveStatus::INCOMPATIBLE_OPTIONS)
      .export_values();
}

void RegisterModelSolverHelper(py::module_& m) {
  py::class_<ModelSolverHelper>(m, "ModelSolverHelper")
      .def(py::init<const std::string&>())
      .def("solver_is_supported", &ModelSolverHelper::SolverIsSupported)
      .def("solve", &Solve, py::arg("model"))
      .def("solve_serialized_request", &SolveSerializedRequest)
      .def("interrupt_solve", &ModelSolverHelper::InterruptSolve,
           "Returns true if the interrupt signal was correctly sent, that is, "
           "if the underlying solver supports it.")
      .def("set_log_callback", &SetLogCallback)
      .def("clear_log_callback", &ModelSolverHelper::ClearLogCallback)
      .def("set_time_limit_in_seconds",
           &ModelSolverHelper::SetTimeLimitInSeconds, py::arg("limit"))
      .def("set_solver_specific_parameters",
           &ModelSolverHelper::SetSolverSpecificParameters,
           py::arg("solver_specific_parameters"))
      .def("enable_output", &ModelSolverHelper::EnableOutput, py::arg("output"))
      .def("has_solution", &ModelSolverHelper::has_solution)
      .def("has_response", &ModelSolverHelper::has_response)
      .def("response", &ModelSolverHelper::response)
      .def("status", &ModelSolverHelper::status)
      .def("status_string", &ModelSolverHelper::status_string)
      .def("wall_time", &ModelSolverHelper::wall_time)
      .def("user_time", &ModelSolverHelper::user_time)
      .def("objective_value", &ModelSolverHelper::objective_value)
      .def("best_objective_bound", &ModelSolverHelper::best_objective_bound)
      .def("variable_value", &ModelSolverHelper::variable_value,
           py::arg("var_index"))
      .def("expression_value", &ExpressionValue)
      .def("reduced_cost", &ModelSolverHelper::reduced_cost,
           py::arg("var_index"))
      .def("dual_value", &ModelSolverHelper::dual_value, py::arg("ct_index"))
      .def("activity", &ModelSolverHelper::activity, py::arg("ct_index"))
      .def("variable_values", &VariableValues)
      .def("reduced_costs", &ReducedCosts)
      .def("dual_values", &DualValues);
}

}  // namespace velmora::tesk::python
