#ifndef KELVANE_LINEAR_SOLVER_COIN_SOLVERS_H_
#define KELVANE_LINEAR_SOLVER_COIN_SOLVERS_H_

// The CLP (linear programs) and CBC (mixed-integer programs) back ends of
// ModelSolverHelper.  Both build their problem through the libraries' C++
// APIs; neither goes through CBC's command interpreter, which can read and
// write files on the say-so of its parameter text.
//
// A solve's steps live apart: clp_settle.h settles an LP's verdict (CLP's
// solve, a branch and cut's relaxation), cbc_run.h runs one branch and cut,
// coin_claims.h checks what it claims (on the proofs of coin_proofs.h), and
// cbc_points.h polishes its point; coin_solvers.cc strings them together
// and reports.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/util/time_limit.h"

namespace velmora::tesk {

using LogCallback = std::function<void(const std::string&)>;

// Solver-specific settings accepted as `key=value` items separated by
// newlines, commas or blanks.  Only these keys exist; anything else is an
// error, so no text ever reaches a solver's own parser:
//   both solvers: presolve=on|off, max_iterations=N (N >= 0),
//                 primal_tolerance=X, dual_tolerance=X (X > 0),
//                 log_level=0..4 (effective only with output enabled)
//   CLP only:     algorithm=dual|primal
//   CBC only:     max_nodes=N, max_solutions=N, relative_gap=X,
//                 absolute_gap=X (X >= 0), random_seed=N, cuts=on|off,
//                 heuristics=on|off
struct CoinParameters {
  std::optional<bool> presolve;
  std::optional<int> max_iterations;
  std::optional<double> primal_tolerance;
  std::optional<double> dual_tolerance;
  int log_level = 1;
  bool primal_simplex = false;
  std::optional<int> max_nodes;
  std::optional<int> max_solutions;
  std::optional<double> relative_gap;
  std::optional<double> absolute_gap;
  std::optional<int> random_seed;
  bool cuts = true;
  bool heuristics = true;
};

// Parses `text` for CBC (`for_cbc`) or CLP.  InvalidArgument names the first
// item that is not accepted.
absl::StatusOr<CoinParameters> ParseCoinParameters(absl::string_view text,
                                                   bool for_cbc);

// What a solve shares with the solver's handlers: the stop request, the log
// callback and the first error that a callback threw.  Handlers run on the
// solving thread.
class CoinSolveContext {
 public:
  // `interrupt` is read by the solvers' event handlers.  `log_callback` is
  // the owner's slot, read with std::atomic_load at each line, so that a
  // callback replaced or cleared during the solve takes effect at once; an
  // empty slot sends output to standard output.  Both must outlive the
  // context.
  CoinSolveContext(const std::atomic<bool>* interrupt,
                   const std::shared_ptr<const LogCallback>* log_callback,
                   bool output_enabled)
      : interrupt_(interrupt),
        log_callback_(log_callback),
        output_enabled_(output_enabled) {}

  bool output_enabled() const { return output_enabled_; }
  // True once an interrupt was asked for or a callback failed.
  bool ShouldStop() const {
    return failed_.load(std::memory_order_relaxed) ||
           interrupt_->load(std::memory_order_relaxed);
  }
  bool interrupted() const { return interrupt_->load(); }
  // The time limit of the whole solve, `seconds` from the first call on
  // (<= 0: none; later calls change nothing).  Every LP and search of the
  // solve, and every check of a claim, ends by it.
  void StartTimeLimit(double seconds);
  // True once the time limit is spent (or ended): what is still running
  // proves nothing.
  bool OutOfTime() const {
    return time_limit_ended_ || time_limit_.LimitReached();
  }
  // Seconds left (+infinity without a limit, 0 once it is spent).
  double SecondsLeft() const {
    return time_limit_ended_ ? 0.0 : time_limit_.GetTimeLeft();
  }
  // Ends the time limit now: a search that stopped short of it, so that
  // its clean-up ends in time, leaves no time that a check could use, and
  // whatever such a stop cut short proves nothing, as on the limit itself.
  void EndTimeLimit() { time_limit_ended_ = true; }
  // Hands each line of `text` to the log callback.  An exception from the
  // callback is kept (the first one only) and stops the solve; it never
  // unwinds through solver code.
  void Log(absl::string_view text);
  // The exception kept by Log, if any.
  std::exception_ptr error() const { return error_; }

 private:
  const std::atomic<bool>* interrupt_;
  const std::shared_ptr<const LogCallback>* log_callback_;
  bool output_enabled_;
  std::atomic<bool> failed_{false};
  bool time_limit_started_ = false;
  bool time_limit_ended_ = false;
  velmora::TimeLimit time_limit_{std::numeric_limits<double>::infinity()};
  std::exception_ptr error_;
};

struct CoinSolveOptions {
  double time_limit_seconds = 0.0;  // <= 0: none
  CoinParameters parameters;
};

// `options` with what is left of its time limit after `started` (at least
// 1 ms: a limit never turns into none).
CoinSolveOptions WithTimeLeft(const CoinSolveOptions& options,
                              std::chrono::steady_clock::time_point started);

// Solves the linear program `model` (no integer columns) with CLP.  Fills
// status, objective value and bound, values, duals and reduced costs.
MPSolutionResponse SolveWithClp(const CoinLinearModel& model,
                                const CoinSolveOptions& options,
                                CoinSolveContext* context);

// Solves `model` with CBC's branch and cut; the hint, when complete enough,
// is handed over as the first incumbent.  Duals and reduced costs stay empty.
MPSolutionResponse SolveWithCbc(const CoinLinearModel& model,
                                const CoinSolveOptions& options,
                                CoinSolveContext* context);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_SOLVERS_H_
