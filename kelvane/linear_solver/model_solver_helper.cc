/*
 * Runs one solve at a time per helper and keeps its outcome for later questions. SolveModel and
 * SolveRequest take the SolveLock, settle the solver name, limit, output flag and parameters for
 * that one solve, and pass them to SolveWith. SolveWith screens the model first: unknown solver,
 * build errors, bad parameters, CLP with integers, and rows the builder already proved infeasible.
 * Only then does it choose between the empty-model check, CBC and CLP. It records wall and thread
 * CPU times and publishes the response and row activities together through StoreResponse. The
 * accessors read only that stored copy, under state_mutex_, while interrupt_ and log_callback_ are
 * shared atomically with the running solve.
 */
#include "kelvane/linear_solver/model_solver_helper.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/types/span.h"
#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/coin_solvers.h"
#include "kelvane/linear_solver/coin_time_limit.h"
#include "kelvane/linear_solver/linear_expr.h"
#include "kelvane/linear_solver/model_builder.h"

namespace velmora::tesk {
namespace {

// Text of the std::logic_error thrown by the per-index accessors and expression_value when the
// stored response has neither OPTIMAL nor FEASIBLE status.
constexpr char kNoSolution[] =
    "Accessing a solution value when none has been found.";

// CPU time of the calling thread only, in seconds; SolveWith subtracts two readings, so work done
// on other threads is not counted. A failed clock read gives 0.0.
double ThreadCpuSeconds() {
  timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) +
         1e-9 * static_cast<double>(ts.tv_nsec);
}

// A limit that is not a positive finite number means no limit.
double SanitizeTimeLimit(double seconds) {
  // Example: 30 stays 30, while -1, 0, NaN and infinity all become 0.0, which SolveWith treats as
  // no limit.
  return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
}

// Callers lowercase the name first, so "CBC" matches once lowered; SolverIsSupported and SolveWith
// both rely on this list.
bool IsKnownSolver(const std::string& name) {
  return name == "clp" || name == "cbc";
}

MPSolutionResponse ResponseWithStatus(MPSolverResponseStatus status,
                                      std::string text) {
  MPSolutionResponse response;
  response.set_status(status);
  response.set_status_str(std::move(text));
  return response;
}

// A model without variables: every row is empty, so it holds exactly when
// its bounds contain 0.  CLP is not asked about such a model.
MPSolutionResponse SolveEmptyModel(const CoinLinearModel& model) {
  // Example: a row with bounds [2, inf] fails because 2 > 0, while [-inf, 4] and [0, 0] hold; the
  // first failing row decides.
  for (int i = 0; i < model.num_rows; ++i) {
    if (model.row_lower[i] > 0.0 || model.row_upper[i] < 0.0) {
      return ResponseWithStatus(MPSOLVER_INFEASIBLE,
                                "The problem is infeasible.");
    }
  }
  // With no columns the objective is just its constant, so the value and the bound are both the
  // offset.
  MPSolutionResponse response = ResponseWithStatus(MPSOLVER_OPTIMAL, "");
  response.set_objective_value(model.objective_offset);
  response.set_best_objective_bound(model.objective_offset);
  return response;
}

}  // namespace

// Each SolveStatus case maps to the response status of the same meaning; UNKNOWN_STATUS, and any
// value outside the enum, reaches the final return.
MPSolverResponseStatus ToResponseStatus(SolveStatus status) {
  switch (status) {
    case OPTIMAL:
      return MPSOLVER_OPTIMAL;
    case FEASIBLE:
      return MPSOLVER_FEASIBLE;
    case INFEASIBLE:
      return MPSOLVER_INFEASIBLE;
    case UNBOUNDED:
      return MPSOLVER_UNBOUNDED;
    case ABNORMAL:
      return MPSOLVER_ABNORMAL;
    case NOT_SOLVED:
      return MPSOLVER_NOT_SOLVED;
    case MODEL_IS_VALID:
      return MPSOLVER_MODEL_IS_VALID;
    case CANCELLED_BY_USER:
      return MPSOLVER_CANCELLED_BY_USER;
    case MODEL_INVALID:
      return MPSOLVER_MODEL_INVALID;
    case INVALID_SOLVER_PARAMETERS:
      return MPSOLVER_MODEL_INVALID_SOLVER_PARAMETERS;
    case SOLVER_TYPE_UNAVAILABLE:
      return MPSOLVER_SOLVER_TYPE_UNAVAILABLE;
    case INCOMPATIBLE_OPTIONS:
      return MPSOLVER_INCOMPATIBLE_OPTIONS;
    case UNKNOWN_STATUS:
      break;
  }
  return MPSOLVER_UNKNOWN_STATUS;
}

// Inverse of ToResponseStatus, except that MPSOLVER_MODEL_INVALID_SOLUTION_HINT also becomes
// MODEL_INVALID, so a round trip turns it into MPSOLVER_MODEL_INVALID.
SolveStatus ToSolveStatus(MPSolverResponseStatus status) {
  switch (status) {
    case MPSOLVER_OPTIMAL:
      return OPTIMAL;
    case MPSOLVER_FEASIBLE:
      return FEASIBLE;
    case MPSOLVER_INFEASIBLE:
      return INFEASIBLE;
    case MPSOLVER_UNBOUNDED:
      return UNBOUNDED;
    case MPSOLVER_ABNORMAL:
      return ABNORMAL;
    case MPSOLVER_NOT_SOLVED:
      return NOT_SOLVED;
    case MPSOLVER_MODEL_IS_VALID:
      return MODEL_IS_VALID;
    case MPSOLVER_CANCELLED_BY_USER:
      return CANCELLED_BY_USER;
    case MPSOLVER_MODEL_INVALID:
    case MPSOLVER_MODEL_INVALID_SOLUTION_HINT:
      return MODEL_INVALID;
    case MPSOLVER_MODEL_INVALID_SOLVER_PARAMETERS:
      return INVALID_SOLVER_PARAMETERS;
    case MPSOLVER_SOLVER_TYPE_UNAVAILABLE:
      return SOLVER_TYPE_UNAVAILABLE;
    case MPSOLVER_INCOMPATIBLE_OPTIONS:
      return INCOMPATIBLE_OPTIONS;
    case MPSOLVER_UNKNOWN_STATUS:
      break;
  }
  return UNKNOWN_STATUS;
}

// Lowercased once here, so "CLP" and "clp" pick the same solver and later comparisons can be
// exact.
ModelSolverHelper::ModelSolverHelper(const std::string& solver_name)
    : solver_name_(absl::AsciiStrToLower(solver_name)) {}

bool ModelSolverHelper::SolverIsSupported() const {
  return IsKnownSolver(solver_name_);
}

void ModelSolverHelper::Solve(const Fennix& model) {
  SolveModel(model.model());
}

ModelSolverHelper::SolveLock::SolveLock(ModelSolverHelper* helper)
    : helper_(helper) {
  // solving_thread_ is read before the mutex is taken; only a thread can store its own id, so a
  // match means a log callback of this thread's running solve re-entered the helper.
  if (helper_->solving_thread_.load() == std::this_thread::get_id()) {
    // Waiting here would wait for ever on this thread's own solve.
    throw std::runtime_error(
        "This helper is solving already in this thread (a log callback "
        "cannot start a solve on the helper that calls it).");
  }
  // Blocks while another thread's solve runs; the owner id is recorded only once the mutex is
  // held.
  lock_ = std::unique_lock<std::mutex>(helper_->solve_mutex_);
  helper_->solving_thread_.store(std::this_thread::get_id());
}

ModelSolverHelper::SolveLock::~SolveLock() {
  // The destructor body runs before lock_ is destroyed, so the id is cleared while the mutex is
  // still held and the next solve never sees a stale owner.
  helper_->solving_thread_.store(std::thread::id());
}

void ModelSolverHelper::SolveModel(const MPModelProto& model) {
  // Taken before the settings are read, so a solve that waited uses the settings current when its
  // turn comes.
  SolveLock solve_lock(this);
  double time_limit;
  bool output;
  std::string parameters;
  {
    // Copied out so that setters called during the solve affect the next solve, not this one, and
    // so state_mutex_ is not held while the solver runs.
    std::lock_guard<std::mutex> state_lock(state_mutex_);
    time_limit = time_limit_seconds_;
    output = output_enabled_;
    parameters = solver_specific_parameters_;
  }
  SolveWith(solver_name_, model, time_limit, output, parameters);
}

std::optional<MPSolutionResponse> ModelSolverHelper::SolveRequest(
    const MPModelRequest& request) {
  std::string solver;
  // An explicit solver_name wins over solver_type; without one, only CBC_MIXED_INTEGER_PROGRAMMING
  // selects "cbc" and every other type falls back to "clp".
  if (request.has_solver_name()) {
    solver = absl::AsciiStrToLower(request.solver_name());
  } else {
    solver =
        request.solver_type() == MPModelRequest::CBC_MIXED_INTEGER_PROGRAMMING
            ? "cbc"
            : "clp";
  }
  // Taken before the missing-model case, so even that response is stored in turn with other
  // solves.
  SolveLock solve_lock(this);
  if (!request.has_model()) {
    MPSolutionResponse response =
        ResponseWithStatus(MPSOLVER_MODEL_INVALID, "The request has no model.");
    StoreResponse(response, {});
    return response;
  }
  // Uses the request's own limit, output flag and parameters; the helper's stored settings are not
  // read.
  SolveWith(solver, request.model(),
            SanitizeTimeLimit(request.solver_time_limit_seconds()),
            request.enable_internal_solver_output(),
            request.solver_specific_parameters());
  // A copy of what SolveWith just stored, read back under state_mutex_.
  return response();
}

void ModelSolverHelper::StoreResponse(MPSolutionResponse response,
                                      std::vector<double> activities) {
  // The previous response is destroyed after the lock is released.
  std::optional<MPSolutionResponse> previous(std::move(response));
  {
    // Both swaps happen under one lock, so a reader never pairs a new response with old
    // activities; the old vector, now in activities, is also freed after the lock is released.
    std::lock_guard<std::mutex> state_lock(state_mutex_);
    response_.swap(previous);
    activities_.swap(activities);
  }
}

void ModelSolverHelper::SolveWith(const std::string& solver,
                                  const MPModelProto& model, double time_limit,
                                  bool output, const std::string& parameters) {
  // Both clocks start before the model is built, so the reported times include building and
  // screening. An InterruptSolve that arrives before the flag is reset below is lost.
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = ThreadCpuSeconds();
  // An interrupt belongs to the solve that was running when it came.
  interrupt_.store(false);
  // A log callback is enough to get the solvers' lines, without
  // enable_output.  Such a solve reads the callback through a slot of its
  // own that forwards each line to the one set at that moment (a callback
  // replaced meanwhile takes over, one cleared meanwhile ends the lines),
  // so that its lines never reach standard output.
  std::shared_ptr<const LogCallback> forward;
  // With output on, the context reads log_callback_ directly; with output off and no callback, it
  // gets log_callback_ with output false, so nothing is logged.
  if (!output && std::atomic_load(&log_callback_) != nullptr) {
    forward = std::make_shared<const LogCallback>([this](
                                                      const std::string& line) {
      const std::shared_ptr<const LogCallback> callback =
          std::atomic_load(&log_callback_);
      if (callback != nullptr) (*callback)(line);
    });
  }
  // The context is given the addresses of interrupt_ and of the chosen slot; forward lives until
  // this function returns.
  CoinSolveContext context(&interrupt_,
                           forward != nullptr ? &forward : &log_callback_,
                           output || forward != nullptr);

  MPSolutionResponse response;
  std::vector<double> activities;
  absl::StatusOr<CoinLinearModel> coin_model;
  absl::StatusOr<CoinParameters> coin_parameters;
  // The first failing check decides the status, in this order: unknown solver, model build,
  // parameters (parsed for CBC only when the name is "cbc"), then CLP with integer columns.
  if (!IsKnownSolver(solver)) {
    response = ResponseWithStatus(
        MPSOLVER_SOLVER_TYPE_UNAVAILABLE,
        absl::StrCat("Solver \"", solver,
                     "\" is not available; the solvers are \"clp\" and "
                     "\"cbc\"."));
  } else if (coin_model = BuildCoinLinearModel(model); !coin_model.ok()) {
    response = ResponseWithStatus(MPSOLVER_MODEL_INVALID,
                                  std::string(coin_model.status().message()));
  } else if (coin_parameters = ParseCoinParameters(parameters, solver == "cbc");
             !coin_parameters.ok()) {
    response =
        ResponseWithStatus(MPSOLVER_MODEL_INVALID_SOLVER_PARAMETERS,
                           std::string(coin_parameters.status().message()));
  } else if (solver == "clp" && coin_model->has_integers) {
    response = ResponseWithStatus(
        MPSOLVER_INCOMPATIBLE_OPTIONS,
        "CLP solves linear programs only; use \"cbc\" for a model with "
        "integer variables.");
  } else {
    CoinSolveOptions options;
    options.time_limit_seconds = time_limit;
    options.parameters = *std::move(coin_parameters);
    // The builder's infeasibility findings are tested in this fixed order before any solver runs;
    // each field is -1 when nothing was found, and the first one that is not -1 names its column
    // or row in the text.
    if (coin_model->empty_integer_column >= 0) {
      response = ResponseWithStatus(
          MPSOLVER_INFEASIBLE,
          absl::StrCat("Integer variable ", coin_model->empty_integer_column,
                       " has no integer value between its bounds."));
    } else if (coin_model->infeasible_empty_row >= 0) {
      response = ResponseWithStatus(
          MPSOLVER_INFEASIBLE,
          absl::StrCat("Constraint ", coin_model->infeasible_empty_row,
                       " has no terms and its bounds exclude 0."));
    } else if (coin_model->infeasible_singleton_row >= 0) {
      response = ResponseWithStatus(
          MPSOLVER_INFEASIBLE,
          absl::StrCat("Constraint ", coin_model->infeasible_singleton_row,
                       " bounds its only variable to values outside that "
                       "variable's bounds (or outside what other rows over "
                       "that variable alone allow)."));
    } else if (coin_model->infeasible_integer_row >= 0) {
      // Example: 2x - 2y = 1 over integers has step 2, and no multiple of 2 equals 1.
      response = ResponseWithStatus(
          MPSOLVER_INFEASIBLE,
          absl::StrCat("Constraint ", coin_model->infeasible_integer_row,
                       " takes only multiples of ",
                       coin_model->integer_row_step,
                       " over its integer variables, and its bounds (less "
                       "the range of its other terms) hold none."));
    } else if (coin_model->num_columns == 0) {
      // No columns remain, so only the row bounds against 0 can decide.
      response = SolveEmptyModel(*coin_model);
    } else if (coin_model->has_integers) {
      // The branch follows the built model, not the name: a "cbc" solve of a model without integer
      // columns goes to CLP, which also yields duals.
      response = SolveWithCbc(*coin_model, options, &context);
    } else {
      response = SolveWithClp(*coin_model, options, &context);
      // Duals of big-M rows never occur here: those need integer columns.
    }
    // Activities are derived only for a solution whose value count matches the model's variables;
    // otherwise the vector stays empty and activity() throws std::out_of_range for every index.
    if (response.variable_value_size() == model.variable_size() &&
        (response.status() == MPSOLVER_OPTIMAL ||
         response.status() == MPSOLVER_FEASIBLE)) {
      activities = ConstraintActivities(
          model, std::vector<double>(response.variable_value().begin(),
                                     response.variable_value().end()));
    }
  }

  const double wall_seconds = std::chrono::duration<double>(
                                  std::chrono::steady_clock::now() - wall_start)
                                  .count();
  // The time limit covers the solve as reported: a verdict that came with
  // the limit spent proves nothing (see coin_time_limit.h).
  if (time_limit > 0.0 && wall_seconds >= time_limit) {
    // Example: with a 2 s limit, a solve that returned after 2.3 s passes through DropClaim with
    // the objective sense, whatever status it gave; a limit of 0 never gets here.
    DropClaim(model.maximize(), &response);
  }
  MPSolveInfo* info = response.mutable_solve_info();
  info->set_solve_wall_time_seconds(wall_seconds);
  info->set_solve_user_time_seconds(ThreadCpuSeconds() - cpu_start);
  // Stored before any callback error is rethrown, so has_response() is true afterwards.
  StoreResponse(std::move(response), std::move(activities));
  // A log callback failed: the response stays (it tells how the stopped
  // solve ended) and the callback's error reaches the caller.
  if (std::exception_ptr error = context.error()) {
    std::rethrow_exception(error);
  }
}

// Only raises the flag that the running solve reads through its context; the result depends on the
// name alone, so it is true for "clp" and "cbc" even when no solve is running.
bool ModelSolverHelper::InterruptSolve() {
  interrupt_.store(true);
  return SolverIsSupported();
}

void ModelSolverHelper::SetLogCallback(LogCallback callback) {
  auto next = std::make_shared<const LogCallback>(std::move(callback));
  // The previous callback is released here, outside any lock of ours; a
  // solve still using it holds its own reference.
  std::shared_ptr<const LogCallback> previous =
      std::atomic_exchange(&log_callback_, std::move(next));
}

void ModelSolverHelper::ClearLogCallback() {
  // A solve that logs through its forwarding slot sees null on its next line and skips it.
  std::shared_ptr<const LogCallback> previous = std::atomic_exchange(
      &log_callback_, std::shared_ptr<const LogCallback>());
}

void ModelSolverHelper::SetTimeLimitInSeconds(double limit) {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  // Stored already sanitized, so the field is always 0 or a positive finite number.
  time_limit_seconds_ = SanitizeTimeLimit(limit);
}

void ModelSolverHelper::SetSolverSpecificParameters(
    const std::string& parameters) {
  // Copied before locking and swapped in under the lock; previous is declared first, so the old
  // text it ends up holding is destroyed after the lock is released.
  std::string previous = parameters;
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  solver_specific_parameters_.swap(previous);
}

void ModelSolverHelper::EnableOutput(bool output) {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  output_enabled_ = output;
}

bool ModelSolverHelper::has_response() const {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  return response_.has_value();
}

// Caller must hold state_mutex_; has_solution and the per-index accessors call it inside their own
// lock.
bool ModelSolverHelper::has_solution_locked() const {
  if (!response_.has_value()) return false;
  return response_->status() == MPSOLVER_OPTIMAL ||
         response_->status() == MPSOLVER_FEASIBLE;
}

bool ModelSolverHelper::has_solution() const {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  return has_solution_locked();
}

MPSolutionResponse ModelSolverHelper::response() const {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  // Each call copies the whole response; status(), objective_value() and the others below each
  // call this separately, so two of them can describe different solves if another thread stores in
  // between.
  return response_.has_value() ? *response_ : MPSolutionResponse();
}

SolveStatus ModelSolverHelper::status() const {
  return ToSolveStatus(response().status());
}

std::string ModelSolverHelper::status_string() const {
  return response().status_str();
}

double ModelSolverHelper::wall_time() const {
  return response().solve_info().solve_wall_time_seconds();
}

double ModelSolverHelper::user_time() const {
  return response().solve_info().solve_user_time_seconds();
}

double ModelSolverHelper::objective_value() const {
  return response().objective_value();
}

double ModelSolverHelper::best_objective_bound() const {
  return response().best_objective_bound();
}

namespace {

// Example: with 2 values, index 2 or -1 throws std::out_of_range with "Index 2 has no variable
// value in the last response (2 known)."
double ValueAt(const google::protobuf::RepeatedField<double>& values, int index,
               const char* what) {
  if (index < 0 || index >= values.size()) {
    throw std::out_of_range(absl::StrCat("Index ", index, " has no ", what,
                                         " in the last response (",
                                         values.size(), " known)."));
  }
  return values.Get(index);
}

}  // namespace

double ModelSolverHelper::variable_value(int var_index) const {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  // The solution check comes first, so while the last response is INFEASIBLE any index throws
  // std::logic_error, not std::out_of_range.
  if (!has_solution_locked()) throw std::logic_error(kNoSolution);
  return ValueAt(response_->variable_value(), var_index, "variable value");
}

double ModelSolverHelper::reduced_cost(int var_index) const {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  if (!has_solution_locked()) throw std::logic_error(kNoSolution);
  return ValueAt(response_->reduced_cost(), var_index, "reduced cost");
}

double ModelSolverHelper::dual_value(int ct_index) const {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  if (!has_solution_locked()) throw std::logic_error(kNoSolution);
  return ValueAt(response_->dual_value(), ct_index, "dual value");
}

double ModelSolverHelper::activity(int ct_index) const {
  std::lock_guard<std::mutex> state_lock(state_mutex_);
  if (!has_solution_locked()) throw std::logic_error(kNoSolution);
  // activities_ can be empty even with a solution when SolveWith did not compute it; then every
  // index lands here.
  if (ct_index < 0 || ct_index >= static_cast<int>(activities_.size())) {
    throw std::out_of_range(absl::StrCat("Index ", ct_index,
                                         " has no activity in the last "
                                         "response (",
                                         activities_.size(), " known)."));
  }
  return activities_[ct_index];
}

double ModelSolverHelper::expression_value(
    std::shared_ptr<LinearExpr> expr) const {
  // Checked before the solution, so a null expression throws std::invalid_argument even before any
  // solve.
  if (expr == nullptr) {
    throw std::invalid_argument("The expression is None.");
  }
  std::vector<double> values;
  {
    std::lock_guard<std::mutex> state_lock(state_mutex_);
    if (!has_solution_locked()) throw std::logic_error(kNoSolution);
    // Values are copied under the lock and the expression is evaluated after it is released, so
    // evaluation never blocks setters or accessors.
    values.assign(response_->variable_value().begin(),
                  response_->variable_value().end());
  }
  ExprVisitor visitor;
  visitor.AddToProcess(std::move(expr), 1.0);
  return visitor.Evaluate(absl::MakeConstSpan(values));
}

}  // namespace velmora::tesk
