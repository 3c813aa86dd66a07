/*
 * Runs constraint-model solves and relays their progress to registered callbacks. SolveWrapper
 * keeps callbacks and parameters under its mutex. Solve snapshots them, links each solution
 * callback to itself and builds GecodeSearchHooks that fan events out to the snapshot. It then
 * validates the model and runs SearchWithGecode on a separate thread, which it joins before
 * returning. Before calling OnSolutionCallback, the solve stores the reported response in the
 * SolutionCallback under that callback's own mutex, so the getters read the solution being
 * reported.
 */
#include "kelvane/sat/solve_wrapper.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "kelvane/sat/cp_model_checker.h"
#include "kelvane/sat/gecode_search.h"
#include "kelvane/sat/solve_dump.h"

namespace velmora::sat {

// --- SolutionCallback -------------------------------------------------------

SolutionCallback::~SolutionCallback() = default;

// Each getter copies one field out under the response mutex; before any solution has been
// reported, it reads the field of a default message.
#define KELVANE_RESPONSE_GETTER(type, name, field) \
  type SolutionCallback::name() const {            \
    absl::MutexLock lock(&mutex_);                 \
    return response_.field();                      \
  }

KELVANE_RESPONSE_GETTER(int64_t, NumBooleans, num_booleans)
KELVANE_RESPONSE_GETTER(int64_t, NumBranches, num_branches)
KELVANE_RESPONSE_GETTER(int64_t, NumConflicts, num_conflicts)
KELVANE_RESPONSE_GETTER(int64_t, NumBinaryPropagations,
                        num_binary_propagations)
KELVANE_RESPONSE_GETTER(int64_t, NumIntegerPropagations,
                        num_integer_propagations)
KELVANE_RESPONSE_GETTER(double, WallTime, wall_time)
KELVANE_RESPONSE_GETTER(double, UserTime, user_time)
KELVANE_RESPONSE_GETTER(double, DeterministicTime, deterministic_time)
KELVANE_RESPONSE_GETTER(double, ObjectiveValue, objective_value)
KELVANE_RESPONSE_GETTER(double, BestObjectiveBound, best_objective_bound)

#undef KELVANE_RESPONSE_GETTER

bool SolutionCallback::HasResponse() const {
  absl::MutexLock lock(&mutex_);
  return has_response_;
}

CpSolverResponse SolutionCallback::Response() const {
  absl::MutexLock lock(&mutex_);
  return response_;
}

bool SolutionCallback::SolutionBooleanValue(int index) const {
  absl::MutexLock lock(&mutex_);
  // ~index for a negated literal; computed in 64 bits so that the smallest
  // int has a complement too.
  const int64_t var = index >= 0 ? index : -int64_t{index} - 1;
  // Example: index ~2 (that is, -3) gives var 2; with 4 values it reads solution(2) and returns
  // its negation. INT32_MIN gives var 2147483647, which the check rejects here.
  if (var >= response_.solution_size()) {
    throw std::out_of_range(absl::StrCat(
        "Literal index ", index, " is out of range: the solution holds ",
        response_.solution_size(), " values."));
  }
  const bool value = response_.solution(static_cast<int>(var)) != 0;
  return index >= 0 ? value : !value;
}

int64_t SolutionCallback::SolutionIntegerValue(int index) const {
  absl::MutexLock lock(&mutex_);
  if (index < 0 || index >= response_.solution_size()) {
    throw std::out_of_range(absl::StrCat(
        "Variable index ", index, " is out of range: the solution holds ",
        response_.solution_size(), " values."));
  }
  return response_.solution(index);
}

void SolutionCallback::StopSearch() const {
  // The link is loaded once, so the test and the call use the same pointer; outside a solve the
  // link is null and nothing happens.
  if (SolveWrapper* w = wrapper_.load()) w->StopSearch();
}

void SolutionCallback::SetResponse(const CpSolverResponse& response) const {
  absl::MutexLock lock(&mutex_);
  response_ = response;
  has_response_ = true;
}

// --- SolveWrapper -----------------------------------------------------------

SolveWrapper::~SolveWrapper() = default;

void SolveWrapper::AddLogCallback(LogCallback callback) {
  // The function is wrapped before the lock is taken, so moving what it holds happens outside the
  // mutex.
  auto shared = std::make_shared<const LogCallback>(std::move(callback));
  absl::MutexLock lock(&mutex_);
  log_callbacks_.push_back(std::move(shared));
}

void SolveWrapper::AddBestBoundCallback(BestBoundCallback callback) {
  auto shared = std::make_shared<const BestBoundCallback>(std::move(callback));
  absl::MutexLock lock(&mutex_);
  best_bound_callbacks_.push_back(std::move(shared));
}

void SolveWrapper::AddSolutionCallback(const SolutionCallback& callback) {
  absl::MutexLock lock(&mutex_);
  // Only the address is stored. A duplicate is not rejected, and each copy is called once per
  // solution.
  solution_callbacks_.push_back(&callback);
}

void SolveWrapper::ClearSolutionCallback(const SolutionCallback& callback) {
  absl::MutexLock lock(&mutex_);
  // Erase-remove drops every entry equal to this address at once; for a callback that was never
  // registered, it does nothing.
  solution_callbacks_.erase(
      std::remove(solution_callbacks_.begin(), solution_callbacks_.end(),
                  &callback),
      solution_callbacks_.end());
}

void SolveWrapper::SetParameters(const SatParameters& parameters) {
  absl::MutexLock lock(&mutex_);
  parameters_ = parameters;
}

CpSolverResponse SolveWrapper::Solve(const CpModelProto& model) {
  const auto start = std::chrono::steady_clock::now();
  // Built first, so the model is dumped even when validation later rejects it.
  const SolveDump dump(model);
  // Clears any stop requested between solves, so that a stale request cannot end this solve early.
  stop_.store(false, std::memory_order_relaxed);
  // A snapshot: callbacks added or cleared while this solve runs take effect
  // at the next solve, and the search never iterates over a vector that
  // another thread changes.
  std::vector<std::shared_ptr<const LogCallback>> logs;
  std::vector<std::shared_ptr<const BestBoundCallback>> bounds;
  std::vector<const SolutionCallback*> solutions;
  SatParameters parameters;
  {
    absl::MutexLock lock(&mutex_);
    logs = log_callbacks_;
    bounds = best_bound_callbacks_;
    solutions = solution_callbacks_;
    parameters = parameters_;
  }

  // Each callback learns which solve runs it, so that its errors and stop
  // requests reach this wrapper; the link is cleared again on the way out.
  struct Links {
    SolveWrapper* owner;
    const std::vector<const SolutionCallback*>& callbacks;
    // Compare-exchange clears only links that still point at this wrapper, leaving alone a
    // callback that another solve has linked in the meantime.
    ~Links() {
      for (const SolutionCallback* cb : callbacks) {
        SolveWrapper* expected = owner;
        cb->wrapper_.compare_exchange_strong(expected, nullptr);
      }
    }
  } links{this, solutions};
  for (const SolutionCallback* cb : solutions) cb->wrapper_.store(this);

  GecodeSearchHooks hooks;
  hooks.start = start;
  // The search polls this flag; StopSearch sets it from callbacks or other threads.
  hooks.stop_requested = [this] { return stop_requested(); };
  if (!logs.empty()) {
    // The snapshots are captured by reference. This is sound because they live until Solve
    // returns, which is after the search thread is joined.
    hooks.log = [&logs](const std::string& line) {
      for (const auto& log : logs) (*log)(line);
    };
  }
  if (!bounds.empty()) {
    hooks.on_best_bound = [&bounds](double bound) {
      for (const auto& cb : bounds) (*cb)(bound);
    };
  }
  if (!solutions.empty()) {
    hooks.on_solution = [this, &solutions](const CpSolverResponse& r) {
      // A stop asked for before this report (from another thread) lets
      // every callback hear of the solution, which the answer may hold;
      // one asked for during it makes the callback that asked the last one
      // to hear of it.
      const bool stopped_before = stop_requested();
      // Example: with callbacks A, B and C, if A calls StopSearch during this report, then B and C
      // are not told of this solution.
      for (const SolutionCallback* cb : solutions) {
        if (!stopped_before && stop_requested()) return;
        cb->SetResponse(r);
        cb->OnSolutionCallback();
      }
    };
  }

  const std::string invalid = ValidateCpModel(model);
  // An invalid model never reaches the search. The reason goes into solution_info and, if progress
  // logging is on and a log callback exists, into the log as well.
  if (!invalid.empty()) {
    CpSolverResponse response;
    response.set_status(MODEL_INVALID);
    response.set_solution_info(invalid);
    if (hooks.log && parameters.log_search_progress()) {
      hooks.log(absl::StrCat("Invalid model: ", invalid));
    }
    dump.Response(response);
    return response;
  }

  CpSolverResponse response;
  std::exception_ptr failure;
  // Exceptions must be caught inside the thread, because one escaping a std::thread calls
  // std::terminate; they are carried out through failure.
  std::thread search([&] {
    try {
      response = SearchWithGecode(model, parameters, hooks);
    } catch (...) {
      failure = std::current_exception();
      // Raises the stop flag, which stays set until the next Solve resets it.
      StopSearch();
    }
  });
  search.join();
  // The exception is rethrown on the caller's thread after the join, and the response dump is
  // skipped.
  if (failure) std::rethrow_exception(failure);
  dump.Response(response);
  return response;
}

}  // namespace velmora::sat
