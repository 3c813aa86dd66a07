#ifndef KELVANE_SAT_SOLVE_WRAPPER_H_
#define KELVANE_SAT_SOLVE_WRAPPER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/sat/sat_parameters.pb.h"

namespace velmora::sat {

class SolveWrapper;

// Base of the objects that see each solution while a solve runs.  The driver
// fills the response and then calls OnSolutionCallback() on its search
// thread; the getters read that response.
//
// The response is guarded by a mutex of its own, so a getter called from
// another thread while a solve runs reads a consistent message.  The mutex is
// never held while OnSolutionCallback() runs.
class SolutionCallback {
 public:
  SolutionCallback() = default;
  SolutionCallback(const SolutionCallback&) = delete;
  SolutionCallback& operator=(const SolutionCallback&) = delete;
  virtual ~SolutionCallback();

  virtual void OnSolutionCallback() const = 0;

  // Statistics and values of the solution being reported.
  int64_t NumBooleans() const;
  int64_t NumBranches() const;
  int64_t NumConflicts() const;
  int64_t NumBinaryPropagations() const;
  int64_t NumIntegerPropagations() const;
  double WallTime() const;
  double UserTime() const;
  double DeterministicTime() const;
  double ObjectiveValue() const;
  double BestObjectiveBound() const;
  bool HasResponse() const;
  // A copy of the current response.
  CpSolverResponse Response() const;

  // Value of a literal (a variable index, or ~index for its negation) and of
  // a variable in the current solution.  Throws std::out_of_range for an
  // index that designates no value of the solution.
  bool SolutionBooleanValue(int index) const;
  int64_t SolutionIntegerValue(int index) const;

  // Asks the solve that runs this callback to stop; does nothing outside a
  // solve.  Never blocks.
  void StopSearch() const;

  // The driver that is running this callback, or null outside its solves.
  SolveWrapper* wrapper() const { return wrapper_.load(); }

 private:
  friend class SolveWrapper;

  void SetResponse(const CpSolverResponse& response) const;

  mutable absl::Mutex mutex_;
  mutable CpSolverResponse response_ ABSL_GUARDED_BY(mutex_);
  mutable bool has_response_ ABSL_GUARDED_BY(mutex_) = false;
  mutable std::atomic<SolveWrapper*> wrapper_{nullptr};
};

// The solver driver: holds callbacks and parameters and solves constraint
// models with the Gecode engine.
//
// Solve() runs the search on a thread of its own and joins it before
// returning; every callback is called on that thread, one at a time.  Any
// exception thrown there (a callback's included) stops the search and is
// rethrown by Solve().  StopSearch() may be called from any thread at any
// time, also from inside a callback.
class SolveWrapper {
 public:
  using LogCallback = std::function<void(const std::string&)>;
  using BestBoundCallback = std::function<void(double)>;

  SolveWrapper() = default;
  SolveWrapper(const SolveWrapper&) = delete;
  SolveWrapper& operator=(const SolveWrapper&) = delete;
  ~SolveWrapper();

  void AddLogCallback(LogCallback callback);
  void AddBestBoundCallback(BestBoundCallback callback);
  // The callback is referred to, not owned: it must outlive its
  // registration.  Registering it twice calls it twice per solution.
  void AddSolutionCallback(const SolutionCallback& callback);
  // Removes every registration of `callback`.
  void ClearSolutionCallback(const SolutionCallback& callback);
  void SetParameters(const SatParameters& parameters);

  CpSolverResponse Solve(const CpModelProto& model);

  void StopSearch() { stop_.store(true, std::memory_order_relaxed); }
  bool stop_requested() const { return stop_.load(std::memory_order_relaxed); }

 private:
  // Callbacks are kept behind shared pointers so that a solve can take a
  // snapshot of them under the mutex without copying (or destroying) what
  // they hold, which may be a Python object.
  absl::Mutex mutex_;
  std::vector<std::shared_ptr<const LogCallback>> log_callbacks_
      ABSL_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<const BestBoundCallback>> best_bound_callbacks_
      ABSL_GUARDED_BY(mutex_);
  std::vector<const SolutionCallback*> solution_callbacks_
      ABSL_GUARDED_BY(mutex_);
  SatParameters parameters_ ABSL_GUARDED_BY(mutex_);
  std::atomic<bool> stop_{false};
};

}  // namespace velmora::sat

#endif  // KELVANE_SAT_SOLVE_WRAPPER_H_
