#ifndef KELVANE_LINEAR_SOLVER_MODEL_SOLVER_HELPER_H_
#define KELVANE_LINEAR_SOLVER_MODEL_SOLVER_HELPER_H_

// Solves the model of a builder, or a solve request, with a solver chosen by
// name, and answers questions about the last response.
//
// Solver names, matched without regard to case:
//   "clp"  COIN-OR CLP, linear programs only: a model with integer variables
//          (or enforced constraints, which need one) gives
//          INCOMPATIBLE_OPTIONS;
//   "cbc"  COIN-OR CBC, mixed-integer programs; a model without integer
//          variables is handed to CLP, so that it gets duals too.
// Any other name is not supported: a solve stores a response with status
// SOLVER_TYPE_UNAVAILABLE.
//
// Solver-specific parameters are a short list of key=value settings (see
// coin_solvers.h); any other text gives INVALID_SOLVER_PARAMETERS.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kelvane/linear_solver/coin_solvers.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora::tesk {

class Fennix;
class LinearExpr;

enum SolveStatus {
  OPTIMAL = 0,
  FEASIBLE = 1,
  INFEASIBLE = 2,
  UNBOUNDED = 3,
  ABNORMAL = 4,
  NOT_SOLVED = 5,
  MODEL_IS_VALID = 6,
  CANCELLED_BY_USER = 7,
  UNKNOWN_STATUS = 8,
  MODEL_INVALID = 9,
  INVALID_SOLVER_PARAMETERS = 10,
  SOLVER_TYPE_UNAVAILABLE = 11,
  INCOMPATIBLE_OPTIONS = 12,
};

// The response status of a solve status, and back.
MPSolverResponseStatus ToResponseStatus(SolveStatus status);
SolveStatus ToSolveStatus(MPSolverResponseStatus status);

// One helper may be shared by several threads: a solve waits until the
// solve already running on the same helper has ended (a solve started from
// that solve's own log callback throws std::runtime_error instead of waiting
// for itself), and the setters and accessors may be called at any time.
// The accessors answer from the last stored response.
class ModelSolverHelper {
 public:
  explicit ModelSolverHelper(const std::string& solver_name);
  ModelSolverHelper(const ModelSolverHelper&) = delete;
  ModelSolverHelper& operator=(const ModelSolverHelper&) = delete;

  bool SolverIsSupported() const;

  // Solves the builder's model and stores the response.  The builder is read
  // during the call only.  An exception thrown by the log callback stops the
  // solve and is rethrown here, after the response was stored.
  void Solve(const Fennix& model);
  // Same, for a model message.
  void SolveModel(const MPModelProto& model);
  // Solves the request with the solver, time limit, output flag and
  // parameters that it names (the helper's own settings are not used; its
  // log callback and interrupt are).  Always returns a response, which is
  // also stored.
  std::optional<MPSolutionResponse> SolveRequest(const MPModelRequest& request);

  // Asks a running solve to stop; may be called from any thread.  True for
  // the solvers that honour it.  A solve that starts later is not affected.
  bool InterruptSolve();

  // The callback receives each log line while output is enabled; it may be
  // replaced or cleared from another thread during a solve.
  void SetLogCallback(LogCallback callback);
  void ClearLogCallback();
  void SetTimeLimitInSeconds(double limit);
  void SetSolverSpecificParameters(const std::string& parameters);
  void EnableOutput(bool output);

  bool has_response() const;
  // True when the last response holds a solution (OPTIMAL or FEASIBLE).
  bool has_solution() const;
  // A copy of the last response (a solve in another thread may replace it
  // at any time); an empty one (UNKNOWN_STATUS) before any solve.
  MPSolutionResponse response() const;
  SolveStatus status() const;
  std::string status_string() const;
  double wall_time() const;
  double user_time() const;
  double objective_value() const;
  double best_objective_bound() const;

  // Per-variable and per-constraint results.  Without a solution they throw
  // std::logic_error; an index outside the solution throws std::out_of_range.
  double variable_value(int var_index) const;
  double reduced_cost(int var_index) const;
  double dual_value(int ct_index) const;
  double activity(int ct_index) const;
  // The value of `expr` under the last solution (std::logic_error without
  // one, std::invalid_argument for a null expression).
  double expression_value(std::shared_ptr<LinearExpr> expr) const;

 private:
  // Solves `model` with `solver`, stores the response and the activities,
  // and rethrows a log callback's exception.
  // Called with solve_mutex_ held.
  void SolveWith(const std::string& solver, const MPModelProto& model,
                 double time_limit, bool output, const std::string& parameters);
  // Holds solve_mutex_ for one solve, or throws when this thread holds it
  // already.
  class SolveLock {
   public:
    explicit SolveLock(ModelSolverHelper* helper);
    ~SolveLock();

   private:
    ModelSolverHelper* const helper_;
    std::unique_lock<std::mutex> lock_;
  };
  void StoreResponse(MPSolutionResponse response,
                     std::vector<double> activities);
  bool has_solution_locked() const;

  const std::string solver_name_;
  // Held for the whole of a solve, so that solves on one helper run one
  // after the other.  Never taken by a thread that holds the interpreter
  // lock (the bindings release it first).
  std::mutex solve_mutex_;
  // The thread that holds solve_mutex_, if any.
  std::atomic<std::thread::id> solving_thread_{};
  // Guards the settings and the stored response below.  Held only to copy
  // them in or out: never while a solver runs or a callback is called.
  mutable std::mutex state_mutex_;
  double time_limit_seconds_ = 0.0;
  std::string solver_specific_parameters_;
  bool output_enabled_ = false;
  // Swapped atomically (std::atomic_load / std::atomic_exchange): each log
  // line takes its own reference, so replacing the callback from another
  // thread never destroys one that is running, and no lock of ours is held
  // while a callback runs or is destroyed.
  std::shared_ptr<const LogCallback> log_callback_;
  std::atomic<bool> interrupt_{false};
  std::optional<MPSolutionResponse> response_;
  std::vector<double> activities_;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_MODEL_SOLVER_HELPER_H_
