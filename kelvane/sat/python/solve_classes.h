#ifndef KELVANE_SAT_PYTHON_SOLVE_CLASSES_H_
#define KELVANE_SAT_PYTHON_SOLVE_CLASSES_H_

#include <optional>
#include <vector>

#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/sat/solve_wrapper.h"
#include "pybind11/pybind11.h"

namespace velmora::sat::python {

// The solve driver as glimbar holds it: the toolkit's driver plus what the
// module needs around a solve.  Both extra members are touched only with
// the interpreter lock held.
class ExtSolveWrapper : public SolveWrapper {
 public:
  // Keeps the first Python error of the current solve; later ones are
  // dropped.
  void StoreError(const pybind11::error_already_set& error) {
    if (!stored_error.has_value()) stored_error = error;
  }

  // The first Python error raised by a callback of the current solve.
  std::optional<pybind11::error_already_set> stored_error;
  // The Python objects of the registered solution callbacks.  The toolkit
  // only refers to their native part, so without these references a
  // callback dropped by its caller would be called after being freed.
  std::vector<pybind11::object> solution_callback_refs;
};

// Forwards the toolkit's OnSolutionCallback to the Python override, under
// the interpreter lock, and hands a Python error to the running solve.
class PySolutionCallback : public SolutionCallback {
 public:
  using SolutionCallback::SolutionCallback;
  void OnSolutionCallback() const override;
};

// A solve result kept as a native message, read without converting it.
class ResponseWrapper {
 public:
  explicit ResponseWrapper(const CpSolverResponse& response)
      : response_(response) {}

  const CpSolverResponse& response() const { return response_; }

 private:
  CpSolverResponse response_;
};

}  // namespace velmora::sat::python

#endif  // KELVANE_SAT_PYTHON_SOLVE_CLASSES_H_
