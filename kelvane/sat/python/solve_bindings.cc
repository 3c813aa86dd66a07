// glimbar's solving classes: SolutionCallback, ResponseWrapper and
// SolveWrapper.

#include <Python.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelvane/python/proto_caster.h"
#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/sat/drovak_helper.h"
#include "kelvane/sat/linear_expr.h"
#include "kelvane/python/errors.h"
#include "kelvane/sat/python/glimbar_registration.h"
#include "kelvane/sat/python/solve_classes.h"
#include "kelvane/sat/sat_parameters.pb.h"
#include "kelvane/sat/solve_wrapper.h"
#include "pybind11/functional.h"
#include "pybind11/pybind11.h"
#include "kelvane/python/stl.h"

namespace py = pybind11;

namespace velmora::sat::python {
namespace {

// A solve status as Python sees it: the enumeration is not registered, so
// it crosses as its number, while signatures name the native enumeration.
struct StatusNumber {
  CpSolverStatus status;
};

}  // namespace
}  // namespace velmora::sat::python

namespace pybind11::detail {

template <>
struct type_caster<velmora::sat::python::StatusNumber> {
  static constexpr auto name = const_name("velmora::sat::CpSolverStatus");
  static handle cast(const velmora::sat::python::StatusNumber& src,
                     return_value_policy, handle) {
    return PyLong_FromLong(static_cast<long>(src.status));
  }
};

}  // namespace pybind11::detail

namespace velmora::sat::python {
namespace {

constexpr char kValueDoc[] =
    "Returns the value of a linear expression after solve.";
constexpr char kFloatValueDoc[] =
    "Returns the value of a floating point linear expression after solve.";
constexpr char kBooleanValueDoc[] =
    "Returns the Boolean value of a literal after solve.";

// The text comes from the expression (possibly a Python __str__), so it is
// set as it stands, never used as a format.
[[noreturn]] void ThrowEvaluationError(const LinearExpr& expr) {
  const std::string text =
      "Failed to evaluate linear expression: " + expr.DebugString();
  velmora::python::RaisePythonError(PyExc_ValueError, text);
}

int64_t EvaluateInt(const CpSolverResponse& response,
                    const std::shared_ptr<LinearExpr>& expr) {
  IntExprVisitor visitor;
  visitor.AddToProcess(expr, 1);
  int64_t value = 0;
  if (!visitor.Evaluate(response, &value)) ThrowEvaluationError(*expr);
  return value;
}

double EvaluateFloat(const CpSolverResponse& response,
                     const std::shared_ptr<LinearExpr>& expr) {
  FloatExprVisitor visitor;
  visitor.AddToProcess(expr, 1.0);
  return visitor.Evaluate(response);
}

// --- SolutionCallback -------------------------------------------------------

// The response is copied out first so that no lock of the callback is held
// while the expression (which may be Python code) is walked.
int64_t CallbackValue(const SolutionCallback& self,
                      std::shared_ptr<LinearExpr> expr) {
  return EvaluateInt(self.Response(), expr);
}

double CallbackFloatValue(const SolutionCallback& self,
                          std::shared_ptr<LinearExpr> expr) {
  return EvaluateFloat(self.Response(), expr);
}

bool CallbackBooleanValue(const SolutionCallback& self,
                          std::shared_ptr<Literal> lit) {
  return self.SolutionBooleanValue(lit->index());
}

void RegisterSolutionCallback(py::module_& m) {
  py::class_<SolutionCallback, PySolutionCallback>(m, "SolutionCallback")
      .def(py::init<>())
      .def("OnSolutionCallback", &SolutionCallback::OnSolutionCallback)
      .def("BestObjectiveBound", &SolutionCallback::BestObjectiveBound)
      .def("DeterministicTime", &SolutionCallback::DeterministicTime)
      .def("HasResponse", &SolutionCallback::HasResponse)
      .def("NumBinaryPropagations", &SolutionCallback::NumBinaryPropagations)
      .def("NumBooleans", &SolutionCallback::NumBooleans)
      .def("NumBranches", &SolutionCallback::NumBranches)
      .def("NumConflicts", &SolutionCallback::NumConflicts)
      .def("NumIntegerPropagations",
           &SolutionCallback::NumIntegerPropagations)
      .def("ObjectiveValue", &SolutionCallback::ObjectiveValue)
      .def("Response", &SolutionCallback::Response)
      .def("SolutionBooleanValue", &SolutionCallback::SolutionBooleanValue,
           py::arg("index"))
      .def("SolutionIntegerValue", &SolutionCallback::SolutionIntegerValue,
           py::arg("index"))
      .def("StopSearch", &SolutionCallback::StopSearch)
      .def("UserTime", &SolutionCallback::UserTime)
      .def("WallTime", &SolutionCallback::WallTime)
      // Positional parameters without names (shown as arg0) that refuse
      // None.
      .def("Value", &CallbackValue, py::arg().none(false), kValueDoc)
      .def(
          "Value", [](const SolutionCallback&, int64_t value) { return value; },
          py::arg().none(false), kValueDoc)
      .def("FloatValue", &CallbackFloatValue, py::arg().none(false),
           kFloatValueDoc)
      .def(
          "FloatValue",
          [](const SolutionCallback&, double value) { return value; },
          py::arg().none(false), kFloatValueDoc)
      .def("BooleanValue", &CallbackBooleanValue, py::arg().none(false),
           kBooleanValueDoc)
      .def(
          "BooleanValue",
          [](const SolutionCallback&, bool value) { return value; },
          py::arg().none(false), kBooleanValueDoc);
}

// --- ResponseWrapper --------------------------------------------------------

// Reads the solution at the literal's index (or at its complement for a
// negated literal); an index that designates no stored value is refused.
bool ResponseBooleanValue(const ResponseWrapper& self,
                          std::shared_ptr<Literal> lit) {
  const int32_t index = lit->index();
  const int64_t var = index >= 0 ? index : -int64_t{index} - 1;
  const auto& solution = self.response().solution();
  if (var >= solution.size()) {
    const std::string text = "Literal index " + std::to_string(index) +
                             " is out of range: the solution holds " +
                             std::to_string(solution.size()) + " values.";
    velmora::python::RaisePythonError(PyExc_IndexError, text);
  }
  const bool value = solution[static_cast<int>(var)] != 0;
  return index >= 0 ? value : !value;
}

void RegisterResponseWrapper(py::module_& m) {
  using RW = ResponseWrapper;
  py::class_<RW>(m, "ResponseWrapper")
      .def("best_objective_bound",
           [](const RW& r) { return r.response().best_objective_bound(); })
      .def("boolean_value", &ResponseBooleanValue, py::arg("lit").none(false))
      .def(
          "boolean_value", [](const RW&, bool lit) { return lit; },
          py::arg("lit").none(false))
      .def("deterministic_time",
           [](const RW& r) { return r.response().deterministic_time(); })
      .def("num_binary_propagations",
           [](const RW& r) { return r.response().num_binary_propagations(); })
      .def("num_booleans",
           [](const RW& r) { return r.response().num_booleans(); })
      .def("num_branches",
           [](const RW& r) { return r.response().num_branches(); })
      .def("num_conflicts",
           [](const RW& r) { return r.response().num_conflicts(); })
      .def("num_integer_propagations",
           [](const RW& r) { return r.response().num_integer_propagations(); })
      .def("num_restarts",
           [](const RW& r) { return r.response().num_restarts(); })
      .def("objective_value",
           [](const RW& r) { return r.response().objective_value(); })
      .def("response", [](const RW& r) { return r.response(); })
      .def("response_stats",
           [](const RW& r) {
             return DrovakHelper::SolverResponseStats(r.response());
           })
      .def("solution_info",
           [](const RW& r) { return r.response().solution_info(); })
      .def("status",
           [](const RW& r) { return StatusNumber{r.response().status()}; })
      .def("sufficient_assumptions_for_infeasibility",
           [](const RW& r) {
             const auto& a =
                 r.response().sufficient_assumptions_for_infeasibility();
             return std::vector<int32_t>(a.begin(), a.end());
           })
      .def("user_time", [](const RW& r) { return r.response().user_time(); })
      .def(
          "float_value",
          [](const RW& r, std::shared_ptr<LinearExpr> expr) {
            return EvaluateFloat(r.response(), expr);
          },
          py::arg("expr").none(false))
      .def(
          "float_value", [](const RW&, double value) { return value; },
          py::arg("value").none(false))
      .def(
          "value",
          [](const RW& r, std::shared_ptr<LinearExpr> expr) {
            return EvaluateInt(r.response(), expr);
          },
          py::arg("expr").none(false))
      .def(
          "value", [](const RW&, int64_t value) { return value; },
          py::arg("value").none(false))
      .def("wall_time", [](const RW& r) { return r.response().wall_time(); });
}

// --- SolveWrapper -----------------------------------------------------------

// Hands a callback's Python error to the solve that runs it and asks that
// solve to stop.  Called with the interpreter lock held.
void CaptureError(ExtSolveWrapper* wrapper,
                  const py::error_already_set& error) {
  wrapper->StoreError(error);
  wrapper->StopSearch();
}

void AddLogCallback(ExtSolveWrapper& self,
                    std::function<void(const std::string&)> log_callback) {
  ExtSolveWrapper* wrapper = &self;
  self.AddLogCallback(
      [wrapper, callback = std::move(log_callback)](const std::string& line) {
        const std::string text = line;
        py::gil_scoped_acquire gil;
        try {
          callback(text);
        } catch (py::error_already_set& error) {
          CaptureError(wrapper, error);
        }
      });
}

void AddBestBoundCallback(ExtSolveWrapper& self,
                          std::function<void(double)> best_bound_callback) {
  ExtSolveWrapper* wrapper = &self;
  self.AddBestBoundCallback(
      [wrapper, callback = std::move(best_bound_callback)](double bound) {
        py::gil_scoped_acquire gil;
        try {
          callback(bound);
        } catch (py::error_already_set& error) {
          CaptureError(wrapper, error);
        }
      });
}

// None reaches the two functions below as a null pointer: a missing
// reference, reported as an empty RuntimeError.
[[noreturn]] void ThrowMissingCallback() {
  velmora::python::RaisePythonError(PyExc_RuntimeError, "");
}

void AddSolutionCallback(ExtSolveWrapper& self,
                         const SolutionCallback* callback_ptr) {
  if (callback_ptr == nullptr) ThrowMissingCallback();
  const SolutionCallback& callback = *callback_ptr;
  // The existing Python object of the callback (reference policy finds it
  // in the registry of live instances).
  py::object ref = py::cast(&callback, py::return_value_policy::reference);
  self.AddSolutionCallback(callback);
  self.solution_callback_refs.push_back(std::move(ref));
}

void ClearSolutionCallback(ExtSolveWrapper& self,
                           const SolutionCallback* callback_ptr) {
  if (callback_ptr == nullptr) ThrowMissingCallback();
  const SolutionCallback& callback = *callback_ptr;
  self.ClearSolutionCallback(callback);
  // Moved out first and released last: releasing may free the callback and
  // run arbitrary Python code.
  const py::object target =
      py::cast(&callback, py::return_value_policy::reference);
  std::vector<py::object> released;
  std::vector<py::object> kept;
  for (py::object& ref : self.solution_callback_refs) {
    (ref.is(target) ? released : kept).push_back(std::move(ref));
  }
  self.solution_callback_refs = std::move(kept);
}

// Runs the toolkit's solve without the interpreter lock, then raises the
// first error a callback stored, if any.
template <typename Result, typename Make>
Result SolveUnlocked(ExtSolveWrapper& self, const CpModelProto& model,
                     Make make) {
  // Callbacks cleared from another thread during the solve stay alive until
  // it ends.
  const std::vector<py::object> alive = self.solution_callback_refs;
  // An error left by an earlier solve that ended with a native exception
  // belongs to that solve, not to this one.
  self.stored_error.reset();
  Result result;
  {
    py::gil_scoped_release release;
    result = make(self.Solve(model));
  }
  if (self.stored_error.has_value()) {
    py::error_already_set error = std::move(*self.stored_error);
    self.stored_error.reset();
    throw error;
  }
  return result;
}

CpSolverResponse Solve(ExtSolveWrapper& self, const CpModelProto& model) {
  return SolveUnlocked<CpSolverResponse>(
      self, model, [](CpSolverResponse r) { return r; });
}

std::unique_ptr<ResponseWrapper> SolveAndReturnResponseWrapper(
    ExtSolveWrapper& self, const CpModelProto& model) {
  return SolveUnlocked<std::unique_ptr<ResponseWrapper>>(
      self, model, [](const CpSolverResponse& r) {
        return std::make_unique<ResponseWrapper>(r);
      });
}

void RegisterSolveWrapper(py::module_& m) {
  py::class_<ExtSolveWrapper>(m, "SolveWrapper")
      .def(py::init<>())
      .def("add_log_callback", &AddLogCallback,
           py::arg("log_callback").none(false))
      .def("add_solution_callback", &AddSolutionCallback, py::arg("callback"))
      .def("clear_solution_callback", &ClearSolutionCallback)
      .def("add_best_bound_callback", &AddBestBoundCallback,
           py::arg("best_bound_callback").none(false))
      .def(
          "set_parameters",
          [](ExtSolveWrapper& self, const SatParameters& parameters) {
            self.SetParameters(parameters);
          },
          py::arg("parameters"))
      .def("solve", &Solve)
      .def("solve_and_return_response_wrapper",
           &SolveAndReturnResponseWrapper)
      .def("stop_search", [](ExtSolveWrapper& self) { self.StopSearch(); });
}

}  // namespace

void PySolutionCallback::OnSolutionCallback() const {
  py::gil_scoped_acquire gil;
  py::function override = py::get_override(
      static_cast<const SolutionCallback*>(this), "OnSolutionCallback");
  if (!override) {
    py::pybind11_fail(
        "Tried to call pure virtual function "
        "\"SolutionCallback::OnSolutionCallback\"");
  }
  try {
    override();
  } catch (py::error_already_set& error) {
    auto* wrapper = static_cast<ExtSolveWrapper*>(this->wrapper());
    // Called from Python outside any solve: nobody else can report it.
    if (wrapper == nullptr) throw;
    wrapper->StoreError(error);
    StopSearch();
  }
}

void RegisterSolveClasses(py::module_& m) {
  RegisterSolutionCallback(m);
  RegisterResponseWrapper(m);
  RegisterSolveWrapper(m);
}

}  // namespace velmora::sat::python
