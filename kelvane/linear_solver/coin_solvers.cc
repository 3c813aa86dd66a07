#include "kelvane/linear_solver/coin_solvers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CbcEventHandler.hpp"
#include "CbcHeuristic.hpp"
#include "CbcHeuristicDiveCoefficient.hpp"
#include "CbcHeuristicFPump.hpp"
#include "CbcHeuristicLocal.hpp"
#include "CbcModel.hpp"
#include "CbcNode.hpp"
#include "CbcTree.hpp"
#include "CglClique.hpp"
#include "CglFlowCover.hpp"
#include "CglGomory.hpp"
#include "CglMixedIntegerRounding2.hpp"
#include "ClpEventHandler.hpp"
#include "ClpSimplex.hpp"
#include "ClpSolve.hpp"
#include "CoinError.hpp"
#include "CoinFinite.hpp"
#include "CoinMessageHandler.hpp"
#include "CoinPackedMatrix.hpp"
#include "OsiClpSolverInterface.hpp"
#include "absl/status/status.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "kelvane/linear_solver/cbc_branching.h"
#include "kelvane/linear_solver/cbc_cut_generators.h"
#include "kelvane/linear_solver/cbc_parts.h"
#include "kelvane/linear_solver/cbc_plain_solver.h"
#include "kelvane/linear_solver/cbc_polishing_model.h"
#include "kelvane/linear_solver/clp_dual_refinement.h"
#include "kelvane/linear_solver/clp_looping.h"
#include "kelvane/linear_solver/coin_claims.h"
#include "kelvane/linear_solver/coin_log.h"
#include "kelvane/linear_solver/coin_time_limit.h"

namespace velmora::tesk {
namespace {

// ---------------------------------------------------------------------------
// Parameters.

absl::Status BadParameter(absl::string_view item, absl::string_view why) {
  return absl::InvalidArgumentError(
      absl::StrCat("Solver parameter \"", item, "\" ", why));
}

bool ParseSwitch(absl::string_view value, bool* out) {
  if (value == "on" || value == "true" || value == "1") {
    *out = true;
    return true;
  }
  if (value == "off" || value == "false" || value == "0") {
    *out = false;
    return true;
  }
  return false;
}

}  // namespace

absl::StatusOr<CoinParameters> ParseCoinParameters(absl::string_view text,
                                                   bool for_cbc) {
  CoinParameters p;
  for (absl::string_view raw :
       absl::StrSplit(text, absl::ByAnyChar("\n\r,; \t"), absl::SkipEmpty())) {
    const size_t eq = raw.find('=');
    if (eq == absl::string_view::npos) {
      return BadParameter(raw, "is not of the form key=value.");
    }
    const absl::string_view key = raw.substr(0, eq);
    const absl::string_view value = raw.substr(eq + 1);
    auto need_int = [&](int low, int high, int* out) -> absl::Status {
      if (!absl::SimpleAtoi(value, out) || *out < low || *out > high) {
        return BadParameter(
            raw, absl::StrCat("needs an integer in [", low, ", ", high, "]."));
      }
      return absl::OkStatus();
    };
    auto need_double = [&](bool positive, double* out) -> absl::Status {
      if (!absl::SimpleAtod(value, out) || !std::isfinite(*out) ||
          (positive ? *out <= 0.0 : *out < 0.0)) {
        return BadParameter(raw, positive ? "needs a finite number > 0."
                                          : "needs a finite number >= 0.");
      }
      return absl::OkStatus();
    };
    auto need_switch = [&](bool* out) -> absl::Status {
      if (!ParseSwitch(value, out)) {
        return BadParameter(raw, "needs on or off.");
      }
      return absl::OkStatus();
    };
    constexpr int kIntMax = std::numeric_limits<int>::max();
    absl::Status s;
    int i = 0;
    double d = 0.0;
    bool b = false;
    if (key == "presolve") {
      s = need_switch(&b);
      p.presolve = b;
    } else if (key == "primal_tolerance") {
      s = need_double(true, &d);
      p.primal_tolerance = std::min(d, kWidestClpTolerance);
    } else if (key == "dual_tolerance") {
      s = need_double(true, &d);
      p.dual_tolerance = std::min(d, kWidestClpTolerance);
    } else if (key == "log_level") {
      s = need_int(0, 4, &p.log_level);
    } else if (!for_cbc && key == "max_iterations") {
      s = need_int(0, kIntMax, &i);
      p.max_iterations = i;
    } else if (!for_cbc && key == "algorithm") {
      if (value == "primal" || value == "dual") {
        p.primal_simplex = value == "primal";
      } else {
        s = BadParameter(raw, "needs primal or dual.");
      }
    } else if (for_cbc && key == "max_nodes") {
      s = need_int(0, kIntMax, &i);
      p.max_nodes = i;
    } else if (for_cbc && key == "max_solutions") {
      s = need_int(1, kIntMax, &i);
      p.max_solutions = i;
    } else if (for_cbc && key == "relative_gap") {
      s = need_double(false, &d);
      p.relative_gap = d;
    } else if (for_cbc && key == "absolute_gap") {
      s = need_double(false, &d);
      p.absolute_gap = d;
    } else if (for_cbc && key == "random_seed") {
      s = need_int(0, kIntMax, &i);
      p.random_seed = i;
    } else if (for_cbc && key == "cuts") {
      s = need_switch(&p.cuts);
    } else if (for_cbc && key == "heuristics") {
      s = need_switch(&p.heuristics);
    } else {
      s = BadParameter(
          raw, for_cbc ? "is not a CBC setting." : "is not a CLP setting.");
    }
    if (!s.ok()) return s;
  }
  return p;
}

// ---------------------------------------------------------------------------
// Log lines and stop requests.

void CoinSolveContext::StartTimeLimit(double seconds) {
  if (time_limit_started_) return;
  time_limit_started_ = true;
  if (seconds > 0.0) time_limit_ = velmora::TimeLimit(seconds);
}

void CoinSolveContext::Log(absl::string_view text) {
  if (!output_enabled_ || failed_.load()) return;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A reference of our own: the owner may swap the slot meanwhile.
    const std::shared_ptr<const LogCallback> callback =
        std::atomic_load(log_callback_);
    if (callback == nullptr) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      continue;
    }
    try {
      (*callback)(std::string(line));
    } catch (...) {
      // The solver's frames are not exception-safe: keep the error, stop
      // the solve, and let the caller rethrow it once the solver is done.
      if (!failed_.exchange(true)) error_ = std::current_exception();
      return;
    }
  }
}

namespace {

// Receives every message that passes the solver's log level.
// CBC's own lines show objective values in the model's sense and with its
// offset once `SetObjective` was called (see coin_log.h).
class LogHandler : public CoinMessageHandler {
 public:
  explicit LogHandler(CoinSolveContext* context) : context_(context) {}
  LogHandler(const LogHandler&) = default;
  LogHandler& operator=(const LogHandler&) = default;

  void SetObjective(double sense, double offset) {
    sense_ = sense;
    offset_ = offset;
  }

  int print() override {
    if (std::optional<std::string> line =
            CbcLineInModelSense(*this, sense_, offset_)) {
      context_->Log(*line);
    } else {
      context_->Log(messageBuffer());
    }
    return 0;
  }
  CoinMessageHandler* clone() const override { return new LogHandler(*this); }

 private:
  CoinSolveContext* context_;
  double sense_ = 1.0;
  double offset_ = 0.0;
};

// Stops CLP's simplex at the next iteration once a stop was asked for, or
// once it has gone round in circles (see clp_looping.h); the latter is
// recorded in `*looped` when given.  With a `limit`, also once that is
// reached (which it records).
class ClpStopHandler : public ClpEventHandler {
 public:
  explicit ClpStopHandler(const CoinSolveContext* context,
                          bool* looped = nullptr, ClpLpLimit* limit = nullptr)
      : context_(context), looped_(looped), limit_(limit) {}
  ClpStopHandler(const ClpStopHandler&) = default;

  int event(Event which) override {
    if (which != endOfIteration && which != endOfFactorization) return -1;
    if (context_->ShouldStop()) return 0;  // stopped by event: status 5
    // The solve's time limit: CLP's own clock starts anew with each solve
    // of each LP, while the limit covers them all.
    if (context_->OutOfTime()) return 0;
    if (model_ != nullptr && HasLoopedAway(*model_)) {
      if (looped_ != nullptr) *looped_ = true;
      return 0;
    }
    if (limit_ != nullptr && model_ != nullptr && limit_->Reached(*model_)) {
      return 0;
    }
    return -1;
  }
  ClpEventHandler* clone() const override { return new ClpStopHandler(*this); }

 private:
  const CoinSolveContext* context_;
  bool* looped_;
  ClpLpLimit* limit_;
};


// COIN-OR's loaders take COIN_DBL_MAX for an infinite bound.
std::vector<double> CoinBounds(const std::vector<double>& bounds) {
  std::vector<double> out(bounds);
  for (double& b : out) {
    if (b == std::numeric_limits<double>::infinity()) b = COIN_DBL_MAX;
    if (b == -std::numeric_limits<double>::infinity()) b = -COIN_DBL_MAX;
  }
  return out;
}

CoinPackedMatrix RowMatrix(const CoinLinearModel& model) {
  std::vector<int> lengths(model.num_rows);
  for (int i = 0; i < model.num_rows; ++i) {
    lengths[i] = model.row_starts[i + 1] - model.row_starts[i];
  }
  return CoinPackedMatrix(
      /*colordered=*/false, model.num_columns, model.num_rows,
      static_cast<CoinBigIndex>(model.row_values.size()),
      model.row_values.data(), model.row_columns.data(),
      model.row_starts.data(), lengths.data());
}

// The smallest and the largest nonzero magnitude of the matrix and the
// objective ({inf, 0} when there is none).
std::pair<double, double> MagnitudeRange(const CoinLinearModel& model) {
  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (const std::vector<double>* values :
       {&model.row_values, &model.objective}) {
    for (double a : *values) {
      if (a == 0.0) continue;
      smallest = std::min(smallest, std::abs(a));
      largest = std::max(largest, std::abs(a));
    }
  }
  return {smallest, largest};
}

// True when the nonzero magnitudes of the matrix and the objective span at
// most 1e8 and stay within [1e-6, 1e8].
bool IsWellScaled(const CoinLinearModel& model) {
  const auto [smallest, largest] = MagnitudeRange(model);
  if (largest == 0.0) return true;
  return smallest >= 1e-6 && largest <= 1e8 && largest <= 1e8 * smallest;
}

// True when the magnitudes span at most 1e5: wider (a big-M row of 1e6 beside
// coefficients of 1) and the dual simplex's hot starts of strong branching
// meet bounds it made up itself where CLP asserts they cannot be, aborting
// the process (x <= 1e6 z over a free integer column did).
bool SuitsHotStarts(const CoinLinearModel& model) {
  const auto [smallest, largest] = MagnitudeRange(model);
  return largest == 0.0 || largest <= 1e5 * smallest;
}

// True when every integer column has both bounds finite.
bool HasBoundedIntegers(const CoinLinearModel& model) {
  for (int j = 0; j < model.num_columns; ++j) {
    if (model.is_integer[j] && !(std::isfinite(model.column_lower[j]) &&
                                 std::isfinite(model.column_upper[j]))) {
      return false;
    }
  }
  return true;
}

void SetStatus(MPSolutionResponse* response, MPSolverResponseStatus status,
               std::string text) {
  response->set_status(status);
  response->set_status_str(std::move(text));
}

bool IsFeasiblePoint(const CoinLinearModel& model, const double* x,
                     bool integrality) {
  return CheckedPoint(model, x, integrality).has_value();
}

double ObjectiveAt(const CoinLinearModel& model, const double* x) {
  double objective = model.objective_offset;
  for (int j = 0; j < model.num_columns; ++j) {
    objective += model.objective[j] * x[j];
  }
  return objective;
}

// ---------------------------------------------------------------------------
// Linear programs, with a verdict that holds.
//
// The dual simplex (with presolve) answers most models at once.  When it
// does not end on an optimum whose point satisfies the model, its verdict is
// not taken as it stands: "infeasible" from the dual simplex may mean that
// the dual is infeasible, "unbounded" may come from a model without any
// feasible point, and a scaled model may accept a point that violates a row
// with a huge coefficient.  So the verdict is settled:
//   1. feasibility: the same rows and bounds with a zero objective, solved
//      by the primal simplex without presolve (scaled, then unscaled when the
//      scaled point does not hold); no feasible point means INFEASIBLE;
//   2. from that feasible basis the primal simplex on the real objective
//      either reaches an optimum (checked again) or finds a ray from a
//      feasible point: UNBOUNDED.
// ABNORMAL is left for a solver that fails along this road; FEASIBLE for a
// point that CLP calls optimal under the tightest tolerances while its duals
// prove nothing (coefficients of 1e12 beside 1).

struct LpOutcome {
  MPSolverResponseStatus status = MPSOLVER_ABNORMAL;
  std::string text;
  // The solver that holds the optimum, and the optimum's checked point, for
  // OPTIMAL.
  std::unique_ptr<ClpSimplex> solver;
  std::vector<double> point;
};

class LpSettler {
 public:
  LpSettler(const CoinLinearModel& model, const CoinSolveOptions& options,
            CoinSolveContext* context, CoinMessageHandler* handler, int level)
      : model_(model),
        options_(options),
        context_(context),
        handler_(handler),
        level_(level),
        matrix_(RowMatrix(model)),
        col_lower_(CoinBounds(model.column_lower)),
        col_upper_(CoinBounds(model.column_upper)),
        row_lower_(CoinBounds(model.row_lower)),
        row_upper_(CoinBounds(model.row_upper)),
        stop_(context) {}

  // The best point of the model that the road met, checked (empty when it
  // met none): what a road cut short by the time limit has to show.
  const std::vector<double>& point_found() const { return point_found_; }

  // The primal simplex's optimum of the model as CLP leaves it, unchecked
  // (empty where CLP does not call it optimal): a candidate for a check
  // made elsewhere.
  std::vector<double> UncheckedOptimum() {
    std::unique_ptr<ClpSimplex> clp = Make(/*zero_objective=*/false,
                                           /*scaled=*/true);
    clp->primal();
    if (clp->status() != 0) return {};
    const double* x = clp->getColSolution();
    return std::vector<double>(x, x + model_.num_columns);
  }

  LpOutcome Solve() {
    const CoinParameters& params = options_.parameters;
    std::unique_ptr<ClpSimplex> first = Make(/*zero_objective=*/false,
                                             /*scaled=*/true);
    ClpSolve solve_options;
    solve_options.setSolveType(params.primal_simplex ? ClpSolve::usePrimal
                                                     : ClpSolve::useDual);
    // Presolve's bound arithmetic asserts (aborting the process) on badly
    // scaled rows, so those models are solved as they stand.
    const bool presolve =
        params.presolve.value_or(true) && IsWellScaled(model_);
    solve_options.setPresolveType(presolve ? ClpSolve::presolveOn
                                           : ClpSolve::presolveOff);
    // Without this CLP installs a SIGINT handler of its own for the solve:
    // Ctrl-C then only ends the simplex as if on its iteration limit, and
    // the process's own handler (the interpreter's) never hears of it.
    solve_options.setSpecialOption(2, 1);
    first->initialSolve(solve_options);
    if (std::optional<LpOutcome> cut_short = CutShort(*first)) {
      return *std::move(cut_short);
    }
    if (IsProvenOptimum(*first)) return Optimal(std::move(first));
    if (improving_ray_) return Unbounded();
    first.reset();

    // 1. Is there a feasible point at all?
    std::unique_ptr<ClpSimplex> feasible;
    int last_status = -1;
    // Scaled first; then unscaled, where a row is held to the tolerance in
    // its own units; then with a tighter tolerance, which no longer lets a
    // column stray beyond its bound by as much as a huge coefficient needs.
    enum Stage { kScaled, kUnscaled, kTight };
    for (const Stage stage : {kScaled, kUnscaled, kTight}) {
      auto make = [&] {
        std::unique_ptr<ClpSimplex> clp =
            Make(/*zero_objective=*/true, /*scaled=*/stage == kScaled);
        if (stage == kTight) {
          clp->setPrimalTolerance(std::min(1e-9, clp->primalTolerance()));
        }
        return clp;
      };
      std::unique_ptr<ClpSimplex> trial = make();
      const Feasibility answer = AskFeasibility(trial, make);
      if (std::optional<LpOutcome> cut_short = CutShort(*trial)) {
        return *std::move(cut_short);
      }
      last_status = trial->status();
      if (answer == Feasibility::kPoint) {
        feasible = std::move(trial);
        break;
      }
      if (answer == Feasibility::kNoPoint) {
        return Outcome(MPSOLVER_INFEASIBLE, "The problem is infeasible.");
      }
    }
    // A simplex that wandered along free directions to values of 1e10
    // loses rows in the rounding of their terms (9864 x - 125400 y within
    // [-10, 2.5] missed by 0.05 at x = 3e10): the question again inside
    // growing boxes around the finite bounds (or 0), where a point found is
    // a point of the model.  A box without one proves nothing, unless the
    // simplex's ray proves the model itself to have no point.  The boxes
    // are tried too where the simplex called the model infeasible without
    // such a proof.
    for (const double box : {1e4, 1e6, 1e8}) {
      if (feasible != nullptr) break;
      std::unique_ptr<ClpSimplex> trial =
          Make(/*zero_objective=*/true, /*scaled=*/true);
      for (int j = 0; j < model_.num_columns; ++j) {
        const double lower = model_.column_lower[j];
        const double upper = model_.column_upper[j];
        const double anchor = std::isfinite(lower)   ? lower
                              : std::isfinite(upper) ? upper
                                                     : 0.0;
        if (!std::isfinite(lower)) trial->setColumnLower(j, anchor - box);
        if (!std::isfinite(upper)) trial->setColumnUpper(j, anchor + box);
      }
      const Feasibility answer = AskFeasibility(trial, nullptr);
      if (std::optional<LpOutcome> cut_short = CutShort(*trial)) {
        return *std::move(cut_short);
      }
      if (answer == Feasibility::kNoPoint) {
        return Outcome(MPSOLVER_INFEASIBLE, "The problem is infeasible.");
      }
      if (answer == Feasibility::kPoint) {
        // The optimisation below starts from this basis, in the model's own
        // bounds.
        for (int j = 0; j < model_.num_columns; ++j) {
          trial->setColumnLower(j, col_lower_[j]);
          trial->setColumnUpper(j, col_upper_[j]);
        }
        feasible = std::move(trial);
      }
    }
    if (feasible == nullptr) {
      return Outcome(MPSOLVER_ABNORMAL,
                     absl::StrCat("CLP could not settle whether the problem "
                                  "has a feasible point (status ",
                                  last_status, ")."));
    }

    // 2. From there, an optimum or a ray.
    const std::vector<double> feasible_point = *CheckedPoint(
        model_, feasible->getColSolution(), /*integrality=*/false);
    Remember(feasible_point);
    // Warm from the feasible basis; then cold and unscaled; then with tight
    // tolerances, under which a dual of -2.5e-9 beside a coefficient of 1e8
    // no longer passes for zero.
    enum Start { kWarm, kCold, kColdTight };
    for (const Start start : {kWarm, kCold, kColdTight}) {
      const bool warm = start == kWarm;
      std::unique_ptr<ClpSimplex> trial =
          warm ? std::move(feasible)
               : Make(/*zero_objective=*/false, /*scaled=*/false);
      if (start == kColdTight) {
        trial->setPrimalTolerance(std::min(1e-9, trial->primalTolerance()));
        trial->setDualTolerance(std::min(1e-10, trial->dualTolerance()));
      }
      if (warm) {
        for (int j = 0; j < model_.num_columns; ++j) {
          trial->setObjectiveCoefficient(j, model_.objective[j]);
        }
        trial->setOptimizationDirection(model_.maximize ? -1.0 : 1.0);
      }
      trial->primal();
      if (std::optional<LpOutcome> cut_short = CutShort(*trial)) {
        return *std::move(cut_short);
      }
      last_status = trial->status();
      if (IsProvenOptimum(*trial)) return Optimal(std::move(trial));
      if (improving_ray_) return Unbounded();
      // Under tight tolerances CLP still calls its point optimal while its
      // duals do not prove it (coefficients of 1e12 beside 1 leave the
      // check no arithmetic to stand on): the point holds, so it is
      // returned, as FEASIBLE.
      if (start == kColdTight && last_status == 0 && Holds(*trial)) {
        LpOutcome outcome = Optimal(std::move(trial));
        // The question the duals could not answer, asked directly: is there
        // a point better by more than the tolerance?  None: the optimum
        // holds within it.
        if (!HasBetterPoint(ObjectiveAt(model_, outcome.point.data()))) {
          return outcome;
        }
        // A better point exists; a ray from the feasible point makes the
        // model unbounded.
        if (HasImprovingRay()) {
          return Outcome(MPSOLVER_UNBOUNDED, "The problem is unbounded.");
        }
        outcome.status = MPSOLVER_FEASIBLE;
        outcome.text =
            unconfirmed_
                ? "CLP's optimum could not be confirmed (its duals leave out "
                  "terms that points of very large values could use, and the "
                  "search for a better point ended without a verdict); its "
                  "point, which satisfies the model, is returned."
                : "CLP's optimum is not proven by its duals (the coefficients "
                  "differ too much in magnitude); its point, which satisfies "
                  "the model, is returned.";
        return WithBestPointKnown(std::move(outcome));
      }
      // CLP's "unbounded" is taken in its scaled space (where a model whose
      // relaxation has an optimum of -4.3e11 was called unbounded): it
      // stands only with a ray that holds on the model itself.
      if (last_status == 2 && HasImprovingRay()) {
        return Outcome(MPSOLVER_UNBOUNDED, "The problem is unbounded.");
      }
    }
    // The simplex lost the feasibility it had (tolerances at odds on rows
    // of very different scales): the point that holds is what there is.
    LpOutcome outcome = Outcome(
        MPSOLVER_FEASIBLE,
        absl::StrCat("CLP found a point that satisfies the model but could "
                     "not optimise from it (status ",
                     last_status, "); the point is returned."));
    outcome.point = feasible_point;
    return WithBestPointKnown(std::move(outcome));
  }

 private:
  enum class Feasibility { kPoint, kNoPoint, kOpen };

  // The feasibility question (zero objective) put to `trial`: the primal
  // simplex, whose first phase is the question itself (the dual simplex's
  // bounds on free columns can end it on a false "infeasible"); where it
  // gives up (status 4 on some badly scaled rows), or calls the model
  // infeasible without a ray that proves it, the dual simplex from there;
  // and where that proves nothing either, the dual simplex from the start
  // on a fresh copy (`fresh`, when given), whose ray has proven what the
  // one from the primal simplex's end did not.  kPoint: `trial` ends on a
  // point of the model; kNoPoint: a ray proves there is none.
  Feasibility AskFeasibility(
      std::unique_ptr<ClpSimplex>& trial,
      const std::function<std::unique_ptr<ClpSimplex>()>& fresh) const {
    trial->primal();
    if (StopsHere(*trial)) return Feasibility::kOpen;
    if (trial->status() == 0) {
      return Holds(*trial) ? Feasibility::kPoint : Feasibility::kOpen;
    }
    if (trial->status() == 1 && HasProvingRay(*trial)) {
      return Feasibility::kNoPoint;
    }
    trial->dual();
    if (StopsHere(*trial)) return Feasibility::kOpen;
    if (trial->status() == 0 && Holds(*trial)) return Feasibility::kPoint;
    if (trial->status() == 1 && HasProvingRay(*trial)) {
      return Feasibility::kNoPoint;
    }
    if (!fresh) return Feasibility::kOpen;
    std::unique_ptr<ClpSimplex> cold = fresh();
    cold->dual();
    const bool holds = cold->status() == 0 && Holds(*cold);
    const bool proven = cold->status() == 1 && HasProvingRay(*cold);
    // A stop or a limit is reported from `trial`, as is a point.
    if (holds || StopsHere(*cold)) {
      trial = std::move(cold);
    }
    if (holds) return Feasibility::kPoint;
    return proven ? Feasibility::kNoPoint : Feasibility::kOpen;
  }

  // True when `clp`, which ended infeasible, holds a ray that proves the
  // model to have no point, checked on the model itself.
  bool HasProvingRay(const ClpSimplex& clp) const {
    std::unique_ptr<double[]> ray(clp.infeasibilityRay());
    return ray != nullptr && IsInfeasibilityProven(model_, ray.get());
  }

  std::unique_ptr<ClpSimplex> Make(bool zero_objective, bool scaled) {
    const CoinParameters& params = options_.parameters;
    auto clp = std::make_unique<ClpSimplex>();
    clp->passInMessageHandler(handler_);
    clp->setLogLevel(level_);
    const std::vector<double> zeros(model_.num_columns, 0.0);
    clp->loadProblem(matrix_, col_lower_.data(), col_upper_.data(),
                     zero_objective ? zeros.data() : model_.objective.data(),
                     row_lower_.data(), row_upper_.data());
    clp->setOptimizationDirection(model_.maximize ? -1.0 : 1.0);
    if (!scaled) clp->scaling(0);
    if (params.primal_tolerance) {
      clp->setPrimalTolerance(*params.primal_tolerance);
    }
    if (params.dual_tolerance) clp->setDualTolerance(*params.dual_tolerance);
    if (params.max_iterations) {
      clp->setMaximumIterations(*params.max_iterations);
    }
    // What is left of the solve's limit: CLP's clock starts anew with each
    // solve, and the stop handler holds the limit across them.
    double left = context_->SecondsLeft();
    if (options_.time_limit_seconds > 0.0) {
      left = std::min(left, options_.time_limit_seconds);
    }
    if (std::isfinite(left)) clp->setMaximumWallSeconds(std::max(left, 1e-3));
    clp->passInEventHandler(&stop_);
    return clp;
  }

  // True unless the model is proven to have no point whose objective beats
  // `value` by more than 1e-6 (relative): the model with that objective
  // bound as a row, asked for any feasible point.
  bool HasBetterPoint(double value) {
    // Twice the row tolerance, so that the probe's own row cannot be met
    // by the point at hand within that tolerance.
    const double margin = 2.0 * kPointRowTolerance * (1.0 + std::abs(value));
    CoinLinearModel probe = model_;
    probe.objective.assign(model_.num_columns, 0.0);
    probe.objective_offset = 0.0;
    for (int j = 0; j < model_.num_columns; ++j) {
      if (model_.objective[j] == 0.0) continue;
      probe.row_columns.push_back(j);
      probe.row_values.push_back(model_.objective[j]);
    }
    probe.row_starts.push_back(static_cast<int>(probe.row_columns.size()));
    const double target = value - model_.objective_offset;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    probe.row_lower.push_back(model_.maximize ? target + margin : -kInf);
    probe.row_upper.push_back(model_.maximize ? kInf : target - margin);
    ++probe.num_rows;
    CoinMessageHandler quiet;
    quiet.setLogLevel(0);
    const LpOutcome found =
        LpSettler(probe, options_, context_, &quiet, 0).Solve();
    if (!found.point.empty()) {
      better_point_ = found.point;
      Remember(found.point);
    }
    return found.status != MPSOLVER_INFEASIBLE;
  }

  // `outcome` (FEASIBLE, a point without proof) with the best point known:
  // its own, or one that a HasBetterPoint found.
  LpOutcome WithBestPointKnown(LpOutcome outcome) const {
    const double sense = model_.maximize ? -1.0 : 1.0;
    if (!better_point_.empty() &&
        (outcome.point.empty() ||
         sense * ObjectiveAt(model_, better_point_.data()) <
             sense * ObjectiveAt(model_, outcome.point.data()))) {
      outcome.point = better_point_;
      outcome.solver.reset();  // its duals are not this point's
    }
    return outcome;
  }

  // True when a direction r keeps every row and bound satisfied from any
  // feasible point and improves the objective (see IsImprovingRay): the
  // feasible model is then unbounded.  Sought by LPs of their own.
  bool HasImprovingRay() {
    CoinMessageHandler quiet;
    quiet.setLogLevel(0);
    // The ray is sought under a primal tolerance far below a point's: a
    // ray that holds its rows only to 1e-7 is no proof.
    CoinSolveOptions ray_options = options_;
    ray_options.parameters.primal_tolerance = 1e-11;
    // Followed without end, a ray must hold on the rows, not within the
    // tolerance that a point gets: only what the ray LP's arithmetic
    // leaves under its tight tolerance (1e-9 of the terms) is forgiven.
    // The simplex leaves noise on some components (see CleanedRay), while
    // on a ray that spans 1e13 a true component can look like noise: the
    // ray is tried with and without it.
    auto proves = [&](const std::vector<double>& r) {
      return !r.empty() && (IsImprovingRay(model_, CleanedRay(r)) ||
                            IsImprovingRay(model_, r));
    };
    // At a gain of 1 first, then at kLargeRayGain, where components that
    // the first ray LP's tolerance left at zero are seen.
    for (const double gain : {1.0, kLargeRayGain}) {
      // Named: the settler keeps a reference to its model.
      const CoinLinearModel ray = RayModel(model_, gain);
      LpSettler settler(ray, ray_options, context_, &quiet, 0);
      const LpOutcome found = settler.Solve();
      // An optimum of the ray LP left unconfirmed (FEASIBLE) is as good a
      // candidate as a confirmed one: the ray is checked on the model.
      if ((found.status == MPSOLVER_OPTIMAL || settler.unconfirmed_) &&
          proves(found.point)) {
        return true;
      }
      if (context_->ShouldStop() || context_->OutOfTime()) return false;
      // A ray whose components span 1e13 (4.4e-4 beside -1.9e9 for a gain
      // of 1) has rows whose terms of 6e10 cancel, and none of the
      // settler's points held them to a point's tolerance: the primal
      // simplex's own optimum of the ray LP is the candidate then.
      if (proves(settler.UncheckedOptimum())) return true;
      if (context_->ShouldStop() || context_->OutOfTime()) return false;
    }
    return false;
  }

  bool Holds(const ClpSimplex& clp) const {
    return IsFeasiblePoint(model_, clp.getColSolution(),
                           /*integrality=*/false);
  }

  // An optimum that holds: a feasible point and duals that prove it; where
  // the proof forgives residues that far-away points could exploit, also
  // no better point.
  bool IsProvenOptimum(const ClpSimplex& clp) {
    if (clp.status() != 0) return false;
    std::optional<std::vector<double>> point =
        CheckedPoint(model_, clp.getColSolution(), /*integrality=*/false);
    bool needs_confirmation = false;
    if (point.has_value()) Remember(*point);
    if (!point.has_value() ||
        !IsOptimalityProven(model_, *point, clp.getRowPrice(),
                            &needs_confirmation)) {
      return false;
    }
    if (!needs_confirmation) return true;
    // What needed the confirmation is mostly the simplex's rounding on the
    // reduced costs of free columns (1e-13 of terms of 20), weighed at
    // values of 1e15: taken out of the duals, it leaves nothing to forgive,
    // and the duals prove the optimum on their own without a second solve.
    if (const std::optional<std::vector<double>> refined =
            RefinedRowDuals(model_, clp);
        refined.has_value()) {
      bool still_needs_confirmation = false;
      if (IsOptimalityProven(model_, *point, refined->data(),
                             &still_needs_confirmation) &&
          !still_needs_confirmation) {
        return true;
      }
    }
    // A better point that holds its rows only within a point's tolerance
    // (1e-6 of sides of 1e7) refutes nothing: it must hold them within the
    // refuting one.
    better_point_.clear();
    if (!HasBetterPoint(ObjectiveAt(model_, point->data()))) return true;
    // A search that ended without a verdict: its better points, if any, lie
    // where the simplex cannot settle rows whose terms cancel (values of
    // 1e11 along a ray).  A ray refutes the optimum; without one nothing
    // confirms it either: a dual of 1e-16 on a row of terms of 7e5 hid an
    // optimum 2.4 lower at values of 3e10, where the search for it lost its
    // rows.  The road goes on (other starts, tighter tolerances) and ends,
    // failing a proof, on FEASIBLE.
    if (better_point_.empty()) {
      if (IsRefutedByRay()) return false;
      unconfirmed_ = true;
      return false;
    }
    if (CheckedPoint(model_, better_point_.data(), /*integrality=*/false,
                     kRefutingRowTolerance)
            .has_value()) {
      return false;
    }
    return !IsRefutedByRay();
  }

  // Where the better point holds only within a point's tolerance, it may
  // still be the first step along a ray that the forgiven duals hid: a dual
  // of -5e-15 on a row whose terms reach 1e4 passed for noise, while the
  // model falls without end along a direction of 1e10 units per unit of
  // objective.  A ray that holds on the model itself is proof enough that
  // the optimum is none; then the solve answers UNBOUNDED.
  bool IsRefutedByRay() {
    improving_ray_ = HasImprovingRay();
    return improving_ray_;
  }

  // Keeps `point` (checked) when it is the best met so far.
  void Remember(const std::vector<double>& point) {
    const double sense = model_.maximize ? -1.0 : 1.0;
    if (point_found_.empty() ||
        sense * ObjectiveAt(model_, point.data()) <
            sense * ObjectiveAt(model_, point_found_.data())) {
      point_found_ = point;
    }
  }

  // A stop request or a limit ends the road wherever it is.
  std::optional<LpOutcome> CutShort(const ClpSimplex& clp) const {
    if (context_->ShouldStop()) {
      return Outcome(MPSOLVER_CANCELLED_BY_USER, "The solve was interrupted.");
    }
    if (clp.status() == 3 || context_->OutOfTime()) {
      return Outcome(MPSOLVER_NOT_SOLVED,
                     "CLP stopped on its time or iteration limit.");
    }
    return std::nullopt;
  }

  // True when the solve of `clp` was cut short: a stop request, a limit.
  bool StopsHere(const ClpSimplex& clp) const {
    return context_->ShouldStop() || context_->OutOfTime() ||
           clp.status() == 3;
  }

  static LpOutcome Outcome(MPSolverResponseStatus status, std::string text) {
    LpOutcome outcome;
    outcome.status = status;
    outcome.text = std::move(text);
    return outcome;
  }

  static LpOutcome Unbounded() {
    return Outcome(MPSOLVER_UNBOUNDED, "The problem is unbounded.");
  }

  LpOutcome Optimal(std::unique_ptr<ClpSimplex> clp) const {
    LpOutcome outcome = Outcome(MPSOLVER_OPTIMAL, "");
    outcome.point = *CheckedPoint(model_, clp->getColSolution(),
                                  /*integrality=*/false);
    outcome.solver = std::move(clp);
    return outcome;
  }

  const CoinLinearModel& model_;
  const CoinSolveOptions& options_;
  CoinSolveContext* context_;
  CoinMessageHandler* handler_;
  int level_;
  const CoinPackedMatrix matrix_;
  const std::vector<double> col_lower_;
  const std::vector<double> col_upper_;
  const std::vector<double> row_lower_;
  const std::vector<double> row_upper_;
  ClpStopHandler stop_;
  // The last point that HasBetterPoint found.
  std::vector<double> better_point_;
  // Set when an optimum's confirmation found a ray that refutes it.
  bool improving_ray_ = false;
  // Set when an optimum's proof needed a confirmation that no search gave.
  bool unconfirmed_ = false;
  // See point_found().
  std::vector<double> point_found_;
};

}  // namespace

// ---------------------------------------------------------------------------
// CLP.

MPSolutionResponse SolveWithClp(const CoinLinearModel& model,
                                const CoinSolveOptions& options,
                                CoinSolveContext* context) {
  MPSolutionResponse response;
  const int level =
      context->output_enabled() ? options.parameters.log_level : 0;
  LogHandler handler(context);
  handler.setLogLevel(level);
  context->StartTimeLimit(options.time_limit_seconds);
  try {
    LpSettler settler(model, options, context, &handler, level);
    LpOutcome outcome = settler.Solve();
    if (outcome.status == MPSOLVER_NOT_SOLVED && context->OutOfTime() &&
        !settler.point_found().empty()) {
      // The limit cut the road short, after a point of the model.
      outcome.status = MPSOLVER_FEASIBLE;
      outcome.text =
          "CLP stopped on the time limit before proving an optimum; the best "
          "point found is returned.";
      outcome.point = settler.point_found();
      outcome.solver.reset();  // its duals are not this point's
    }
    SetStatus(&response, outcome.status, std::move(outcome.text));
    if (outcome.status == MPSOLVER_OPTIMAL ||
        outcome.status == MPSOLVER_FEASIBLE) {
      const std::vector<double>& x = outcome.point;
      // A point without its solver (found on the way) has no duals.
      const double* rc = nullptr;
      const double* y = nullptr;
      if (outcome.solver != nullptr) {
        rc = outcome.solver->dualColumnSolution();
        y = outcome.solver->dualRowSolution();
      }
      const double objective = ObjectiveAt(model, x.data());
      response.set_objective_value(objective);
      // Without a proof there is no bound but the trivial one.
      response.set_best_objective_bound(
          outcome.status == MPSOLVER_OPTIMAL
              ? objective
              : (model.maximize ? 1.0 : -1.0) *
                    std::numeric_limits<double>::infinity());
      // Adding 0.0 turns the solver's -0.0 into 0.0.
      for (int j = 0; j < model.num_columns; ++j) {
        response.add_variable_value(x[j]);
        if (rc != nullptr) response.add_reduced_cost(rc[j] + 0.0);
      }
      // Big-M rows of enforced constraints never occur in a linear program,
      // so every row is one of the model's constraints.
      for (int i = 0; y != nullptr && i < model.num_rows; ++i) {
        response.add_dual_value(y[i] + 0.0);
      }
    }
  } catch (const CoinError& e) {
    response.Clear();
    SetStatus(&response, MPSOLVER_ABNORMAL,
              absl::StrCat("CLP failed: ", e.message()));
  }
  DropClaimPastTimeLimit(*context, model.maximize, &response);
  return response;
}

// ---------------------------------------------------------------------------
// CBC.
//
// The LP relaxation is settled first, as for CLP.  An infeasible relaxation
// makes the model infeasible.  An unbounded one makes it unbounded as soon as
// it has one integer-feasible point (a feasible integer program with rational
// data and an unbounded relaxation is unbounded), and infeasible otherwise;
// that point is sought with a zero objective, so that CBC's cut generators,
// which are not made for unbounded relaxations (some of CBC's assertions fire
// on them), only ever see a bounded one.
// Only a model with a bounded relaxation reaches the full branch and cut, and
// its optimum is reported only when CBC proved it and its bound agrees.

namespace {

// Loads `model` (with a zero objective when asked) into `solver`, integer
// columns marked.
void LoadOsi(const CoinLinearModel& model, bool zero_objective,
             OsiClpSolverInterface* solver) {
  const CoinPackedMatrix matrix = RowMatrix(model);
  const std::vector<double> col_lower = CoinBounds(model.column_lower);
  const std::vector<double> col_upper = CoinBounds(model.column_upper);
  const std::vector<double> row_lower = CoinBounds(model.row_lower);
  const std::vector<double> row_upper = CoinBounds(model.row_upper);
  const std::vector<double> zeros(model.num_columns, 0.0);
  solver->loadProblem(matrix, col_lower.data(), col_upper.data(),
                      zero_objective ? zeros.data() : model.objective.data(),
                      row_lower.data(), row_upper.data());
  for (int j = 0; j < model.num_columns; ++j) {
    if (model.is_integer[j]) solver->setInteger(j);
  }
  solver->setObjSense(model.maximize ? -1.0 : 1.0);
}

// Turns the (possibly partial) hint into a full integer point: the hinted
// integer columns are fixed at their rounded values and an LP completes the
// rest.  Returns an empty vector when that gives no point that satisfies
// the model.
std::vector<double> CompleteHint(const CoinLinearModel& model,
                                 bool zero_objective) {
  CoinMessageHandler quiet;  // outlives the solver that uses it
  quiet.setLogLevel(0);
  OsiClpSolverInterface trial;
  trial.passInMessageHandler(&quiet);
  LoadOsi(model, zero_objective, &trial);
  for (const auto& [column, value] : model.hint) {
    if (!model.is_integer[column]) continue;
    const double v = std::round(value);
    if (v < model.column_lower[column] || v > model.column_upper[column]) {
      return {};
    }
    trial.setColBounds(column, v, v);
  }
  trial.initialSolve();
  if (!trial.isProvenOptimal()) return {};
  return CheckedPoint(model, trial.getColSolution(), /*integrality=*/true)
      .value_or(std::vector<double>());
}

// CBC's integer point `x` with its integer columns fixed at their rounded
// values and the other columns chosen again by the settled LP, when that
// gives a point that satisfies the model.  The node LP that found `x` held
// its rows in CBC's scaled space and tolerances; on badly scaled rows they
// can miss the model's by more than its tolerance while the integers are
// right.
std::optional<std::vector<double>> PolishedPoint(
    const CoinLinearModel& model, const double* x,
    const CoinSolveOptions& options, CoinSolveContext* context) {
  CoinLinearModel fixed = model;
  fixed.hint.clear();
  for (int j = 0; j < model.num_columns; ++j) {
    if (!model.is_integer[j]) continue;
    const double v = std::round(x[j]);
    if (!std::isfinite(v) || v < model.column_lower[j] ||
        v > model.column_upper[j]) {
      return std::nullopt;
    }
    fixed.column_lower[j] = fixed.column_upper[j] = v;
  }
  CoinMessageHandler quiet;
  quiet.setLogLevel(0);
  CoinSolveOptions lp_options = options;
  lp_options.parameters.primal_simplex = false;
  // Without presolve: with the integers fixed and free columns left, its
  // substitution of implied free columns asserted on a row side it had made
  // huge (aborting the process), on a model that counts as well scaled.
  lp_options.parameters.presolve = false;
  const LpOutcome outcome =
      LpSettler(fixed, lp_options, context, &quiet, 0).Solve();
  if (outcome.status != MPSOLVER_OPTIMAL &&
      outcome.status != MPSOLVER_FEASIBLE) {
    return std::nullopt;
  }
  return CheckedPoint(model, outcome.point.data(), /*integrality=*/true);
}

// The incumbent `best`, or the point the settled LP gives with its integers
// fixed when that is better by more than rounding.  CBC's incumbent comes
// from a node LP held in its scaled space and tolerances: beside a column at
// -9.4e7 with coefficients of 1e-4, a column of cost -1.5 stood 4.4e-5 short
// of its bound, and OPTIMAL was claimed 1.6e-6 (relative) above the optimum
// with those integers (seed 53504832).
std::vector<double> PolishedIncumbent(const CoinLinearModel& model,
                                      std::vector<double> best,
                                      const CoinSolveOptions& options,
                                      CoinSolveContext* context) {
  std::optional<std::vector<double>> polished =
      PolishedPoint(model, best.data(), options, context);
  if (!polished.has_value()) return best;
  const double sense = model.maximize ? -1.0 : 1.0;
  const double now = ObjectiveAt(model, best.data());
  const double then = ObjectiveAt(model, polished->data());
  if (sense * (now - then) > 1e-9 * (1.0 + std::abs(now))) {
    return *std::move(polished);
  }
  return best;
}

// True when `x`, as it stands or polished (see PolishedPoint), holds every
// row of `model` within kRefutingRowTolerance (1 + |side|): a point that
// refutes a "no point" (see CbcRun::refuting).
bool RefutesNoPoint(const CoinLinearModel& model, const double* x,
                    const CoinSolveOptions& options,
                    CoinSolveContext* context) {
  if (CheckedPoint(model, x, /*integrality=*/true, kRefutingRowTolerance)) {
    return true;
  }
  const std::optional<std::vector<double>> polished =
      PolishedPoint(model, x, options, context);
  return polished.has_value() &&
         CheckedPoint(model, polished->data(), /*integrality=*/true,
                      kRefutingRowTolerance)
             .has_value();
}

// True when a node LP's point `x` (its integer columns integral within the
// search's tolerance) is one that CBC's own check of an integer point keeps:
// with its integers rounded, every row of `model` holds within
// kRefutingRowTolerance (1 + |side|), with the other columns as the LP left
// them and moved into their bounds alike.  That check holds the rows to its
// primal tolerance, not to a point's (1e-6 (1 + |side|)), and a node whose
// point it refuses is dropped with every integer point it still holds: a
// point 0.0016 over a row with a side of 31124 ended a node that held a
// better point beside it.
bool IsLeafPoint(const CoinLinearModel& model, const double* x) {
  std::vector<double> rounded(x, x + model.num_columns);
  for (int j = 0; j < model.num_columns; ++j) {
    if (model.is_integer[j]) rounded[j] = std::round(rounded[j]);
  }
  for (int i = 0; i < model.num_rows; ++i) {
    const double activity = RowActivity(model, i, rounded.data());
    const double lower = model.row_lower[i];
    const double upper = model.row_upper[i];
    if (activity < lower - kRefutingRowTolerance * (1.0 + std::abs(lower)) ||
        activity > upper + kRefutingRowTolerance * (1.0 + std::abs(upper))) {
      return false;
    }
  }
  return CheckedPoint(model, x, /*integrality=*/true, kRefutingRowTolerance)
      .has_value();
}

// Stops CBC's branch and cut at its next event once a stop was asked for,
// and refuses every integer point that is not one of the model (checked as
// it stands or polished): CBC takes a point within its own scaled
// tolerances, and one that leans on them (a big-M row met by z = 7.7e-10)
// would become the incumbent whose objective prunes the true optimum.
class CbcStopHandler : public CbcEventHandler {
 public:
  CbcStopHandler(const CoinLinearModel* checked, const CoinSolveOptions* options,
                 CoinSolveContext* context, const bool* lp_looped,
                 const ClpLpLimit* lp_limit)
      : checked_(checked),
        options_(options),
        context_(context),
        lp_looped_(lp_looped),
        lp_limit_(lp_limit),
        started_(std::chrono::steady_clock::now()) {}
  CbcStopHandler(const CbcStopHandler&) = default;

  CbcAction event(CbcEvent which) override {
    // A node LP given up for going round in circles, or on its limits,
    // leaves the tree without a sound bound there: the search ends.
    if (context_->ShouldStop() || context_->OutOfTime() || *lp_looped_ ||
        lp_limit_->reached()) {
      return stop;
    }
    if (CleanUpWouldOverrun()) {
      context_->EndTimeLimit();
      return stop;
    }
    // A heuristic's own small branch and cut (the feasibility pump's) gets a
    // clone of this handler over a reduced model with other columns; its
    // points reach the model above, where they are checked.
    if ((which == beforeSolution1 || which == beforeSolution2) &&
        model_ != nullptr && model_->solver() != nullptr &&
        model_->solver()->getNumCols() == checked_->num_columns) {
      // CBC puts the candidate in place of its best solution for the call.
      const double* x = model_->bestSolution();
      if (x != nullptr &&
          !CheckedPoint(*checked_, x, /*integrality=*/true).has_value() &&
          !PolishedPoint(*checked_, x, *options_, context_).has_value()) {
        return killSolution;
      }
      if (x != nullptr && refuting != nullptr &&
          !RefutesNoPoint(*refuting, x, *options_, context_)) {
        return killSolution;
      }
    }
    return noAction;
  }
  CbcEventHandler* clone() const override { return new CbcStopHandler(*this); }

  // See CbcRun::refuting.
  const CoinLinearModel* refuting = nullptr;

 private:
  // True when what is left of the time limit would not cover CBC's
  // clean-up of the open nodes.  Once stopped, CBC rebuilds each open node
  // from the root (to release the cuts it holds) before it returns, and
  // that takes about half as long a node as processing one took so far: a
  // tree of 10,000 open nodes after 45,000 processed in 4.5 s kept a solve
  // 0.55 s past its limit, and a limit of 60 s was overrun by far more.
  // The search stops that much earlier (three quarters of the time that
  // processing as many nodes took, for the clean-up's own spread), and the
  // limit of the solve ends there.
  bool CleanUpWouldOverrun() const {
    constexpr double kCleanUpShare = 0.75;
    if (model_ == nullptr || model_->tree() == nullptr) return false;
    const double left = context_->SecondsLeft();
    if (!std::isfinite(left)) return false;
    const int open = model_->tree()->size();
    const int processed = model_->getNodeCount();
    if (open == 0 || processed == 0) return false;
    const double spent = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    return left < kCleanUpShare * open * (spent / processed);
  }

  const CoinLinearModel* checked_;
  const CoinSolveOptions* options_;
  CoinSolveContext* context_;
  const bool* lp_looped_;
  const ClpLpLimit* lp_limit_;
  std::chrono::steady_clock::time_point started_;
};

struct CbcRun {
  // Settings of one branch and cut.
  bool zero_objective = false;
  bool cuts = true;
  bool heuristics = true;
  bool pump = true;  // the feasibility pump, among the heuristics
  // The plain search that checks a claim: no strong branching, presolve or
  // bound tightening, and integrality held to 1e-11.
  bool plain = false;
  // LPs solved without scaling (see PlainSearch).
  bool unscaled = false;
  // The node LPs' tight tolerances in the plain search too (see
  // CheckCbcClaim's strict search).
  bool tight = false;
  const std::vector<double>* start = nullptr;  // a checked incumbent
  // The model (of which the one searched widens the rows) that an integer
  // point must hold within kRefutingRowTolerance, as it stands or polished,
  // to count (see RefutesNoPoint); one that does not is branched on, as in
  // the plain search.  The best point of a search over widened rows may
  // lean on the widening while another holds the model itself.
  const CoinLinearModel* refuting = nullptr;
};

CbcResult RunCbc(const CoinLinearModel& model, const CoinSolveOptions& options,
                 CoinSolveContext* context, const CbcRun& run) {
  const CoinParameters& params = options.parameters;
  const int level = context->output_enabled() ? params.log_level : 0;
  LogHandler cbc_handler(context);
  cbc_handler.setLogLevel(level);
  if (!run.zero_objective) {
    cbc_handler.SetObjective(model.maximize ? -1.0 : 1.0,
                             model.objective_offset);
  }
  // Node LPs would flood the log: the LP solver's own messages stay quiet.
  LogHandler lp_handler(context);
  lp_handler.setLogLevel(0);

  // The plain search's LP solver tightens no bounds (see
  // cbc_plain_solver.h).
  OsiClpSolverInterface usual_solver;
  UntightenedClpSolver plain_solver;
  OsiClpSolverInterface& solver = run.plain ? plain_solver : usual_solver;
  // Node LPs that CLP called infeasible while they have points (see
  // cbc_plain_solver.h).
  auto missed = std::make_shared<MissedNodes>();
  if (run.plain) plain_solver.RecordMissedNodes(missed);
  solver.passInMessageHandler(&lp_handler);
  LoadOsi(model, run.zero_objective, &solver);
  const bool well_scaled = IsWellScaled(model);
  // The plain search keeps CLP's usual tolerances: a second opinion from
  // the same settings would repeat the first (a model whose rows hold only
  // to 1e-10 of their terms was called infeasible under the tight ones).
  if (run.unscaled) solver.setHintParam(OsiDoScale, false, OsiHintDo);
  if ((!well_scaled && !run.plain) || run.tight) {
    // The node LPs are solved in CLP's scaled space, where the usual dual
    // tolerance (1e-7) let a column with a reduced cost of 3.6e-4 on the
    // model count as optimal: the tree then took a bound worse than the
    // optimum and pruned it (max 6.1289 ended at 6.1278).  The primal
    // tolerance is tightened with it, so that the two stay in proportion.
    solver.setDblParam(OsiDualTolerance, 1e-10);
    solver.setDblParam(OsiPrimalTolerance, 1e-9);
    // A scaled LP that ends primal infeasible is solved again unscaled
    // before the node is given up (the root of a feasible model was, with
    // equality rows of 6e5 beside 1).
    solver.setCleanupScaling(1);
  }
  if (params.primal_tolerance) {
    solver.setDblParam(OsiPrimalTolerance, *params.primal_tolerance);
  }
  if (params.dual_tolerance) {
    solver.setDblParam(OsiDualTolerance, *params.dual_tolerance);
  }
  // As for CLP alone: no presolve on badly scaled rows.
  // The plain search takes the root LP as it stands too.
  solver.setHintParam(OsiDoPresolveInInitial,
                      params.presolve.value_or(true) && well_scaled &&
                          !run.plain,
                      OsiHintDo);
  // A long root LP must stop on request too, not only the tree search.
  bool lp_looped = false;
  ClpLpLimit lp_limit(options.time_limit_seconds);
  ClpStopHandler lp_stop(context, &lp_looped, &lp_limit);
  solver.getModelPtr()->passInEventHandler(&lp_stop);

  // The plain search hands CBC's check of an integer point the point chosen
  // again on the model where the node LP's does not hold it (see
  // IsLeafPoint): with its integers fixed, the LP over the model itself.
  PointRewriter rewrite;
  if (run.plain) {
    rewrite = [&](double* x) {
      if (IsLeafPoint(model, x)) return;
      const std::optional<std::vector<double>> polished =
          PolishedPoint(model, x, options, context);
      if (polished.has_value() && IsLeafPoint(model, polished->data())) {
        std::copy(polished->begin(), polished->end(), x);
      }
    };
  }
  PolishingCbcModel cbc(solver, rewrite);
  cbc.passInMessageHandler(&cbc_handler);
  cbc.setLogLevel(level);
  cbc.solver()->passInMessageHandler(&lp_handler);
  cbc.solver()->messageHandler()->setLogLevel(0);
  CbcStopHandler stop(&model, &options, context, &lp_looped, &lp_limit);
  stop.refuting = run.refuting;
  cbc.passInEventHandler(&stop);
  // Badly scaled models leave the LP in states that strong branching's hot
  // starts assert on (aborting the process); they branch without it.
  if (!well_scaled || run.plain || !SuitsHotStarts(model)) {
    cbc.setNumberStrong(0);
    cbc.setNumberBeforeTrust(0);
  }
  if (!well_scaled || run.plain) {
    // With a big-M row (x <= 1e6 z) the usual integrality tolerance lets
    // z = 7.7e-10 pass as 0 while x takes 7.7e-4: a point that is no point
    // of the model, whose objective then prunes the true optimum.  In the
    // plain search it would end the node instead: the point is refused on
    // the model, and CBC takes a node whose LP point it deems integral and
    // cannot keep for infeasible (z = 9.1e-8 beside a 1e6 that the model
    // calls well scaled left a feasible model without a point).
    cbc.setIntegerTolerance(1e-11);
    // Then a column fixed at -1 may sit at -0.99999999988 in a node's LP:
    // it is not branched on.
    UseFixedAwareIntegers(&cbc);
  }
  if (run.plain) {
    // A node whose LP point is integral but no point of the model is
    // branched on, not dropped (see ModelPointObject).
    AddModelPointObject(&cbc, [&](const double* x) {
      if (run.refuting != nullptr &&
          !RefutesNoPoint(*run.refuting, x, options, context)) {
        return false;
      }
      return IsLeafPoint(model, x);
    });
  }
  if (run.plain) {
    // CBC's check solves the LP with the integers fixed, from a slack
    // basis and scaled: on badly scaled rows it calls feasible points
    // infeasible and drops them (a model with a point was ended as
    // infeasible that way).
    cbc.setSpecialOptions(cbc.specialOptions() | 4);
  }
  if (options.time_limit_seconds > 0.0) {
    cbc.setUseElapsedTime(true);
    cbc.setMaximumSeconds(options.time_limit_seconds);
  }
  if (params.max_nodes) cbc.setMaximumNodes(*params.max_nodes);
  if (run.zero_objective) {
    // Any integer point answers the question.
    cbc.setMaximumSolutions(1);
  } else {
    if (params.max_solutions) cbc.setMaximumSolutions(*params.max_solutions);
    if (params.relative_gap) cbc.setAllowableFractionGap(*params.relative_gap);
    if (params.absolute_gap) cbc.setAllowableGap(*params.absolute_gap);
  }
  if (params.random_seed) cbc.setRandomSeed(*params.random_seed);

  // The usual generators of a branch and cut; the model copies each one.
  // Probing runs without the objective (see ProbingWithoutObjective), and
  // only where it suits the model; not in the search for any integer point,
  // whose relaxations are unbounded.  Knapsack covers run guarded against
  // rounding (see GuardedKnapsackCover).
  CglProbing probing = ProbingWithoutObjective();
  CglGomory gomory;
  gomory.setLimit(300);
  GuardedKnapsackCover knapsack;
  CglClique clique;
  clique.setStarCliqueReport(false);
  clique.setRowCliqueReport(false);
  CglMixedIntegerRounding2 mir;
  CglFlowCover flow;
  if (run.cuts) {
    if (!run.plain && !run.zero_objective && SuitsProbing(model, well_scaled)) {
      cbc.addCutGenerator(&probing, -1, "Probing");
    }
    cbc.addCutGenerator(&gomory, -1, "Gomory");
    cbc.addCutGenerator(&knapsack, -1, "Knapsack");
    cbc.addCutGenerator(&clique, -1, "Clique");
    cbc.addCutGenerator(&mir, -1, "MixedIntegerRounding2");
    cbc.addCutGenerator(&flow, -1, "FlowCover");
  }
  CbcRounding rounding(cbc);
  CbcHeuristicLocal local(cbc);
  CbcHeuristicFPump pump(cbc);
  CbcHeuristicDiveCoefficient dive(cbc);
  if (run.heuristics) {
    // The rounding heuristic looped inside one call, never back to CBC's
    // clock, on a badly scaled model with unbounded integer columns (seed
    // 13014072: past 150 s on a limit of 15 s).
    if (well_scaled) cbc.addHeuristic(&rounding);
    cbc.addHeuristic(&local);
    // The feasibility pump runs a small branch and cut of its own over a
    // preprocessed copy of the model; on badly scaled rows the row copy of
    // that copy's matrix (built for the sub-search's rounding heuristic) was
    // written past the end of its block, and glibc aborted the process
    // ("free(): invalid next size").  Nor does it run where an integer
    // column is unbounded: on such a model (integer columns over [0, inf)
    // beside bounds of 1e6) the LP that ends that sub-search's
    // preprocessing got bounds that cross, and CLP asserted on them,
    // aborting the process.  Nor where integrality is held to 1e-11 (see
    // above): the pump hands over points whose general integers are off by
    // 1e-5, and CBC's check of a heuristic's point asserts on those.
    if (run.pump && well_scaled && !run.plain && HasBoundedIntegers(model)) {
      cbc.addHeuristic(&pump);
    }
    // Nor the dive where integrality is held to 1e-11: its points carry
    // integers off by more than 1e-9 too, and CBC's check of them asserted
    // (seed 46065412).
    if (!run.plain) cbc.addHeuristic(&dive);
  }
  if (run.start != nullptr && !run.start->empty()) {
    // The point was checked against the model already; CBC's own check
    // would fix the integer columns of its solver and leave them fixed.
    // Its objective is given in the model's own sense (CBC turns it into
    // its minimising one; given turned already, a maximising model's hint
    // became a cutoff that pruned every better node).
    double value = 0.0;
    for (int j = 0; j < model.num_columns; ++j) {
      value += model.objective[j] * (*run.start)[j];
    }
    cbc.setBestSolution(run.start->data(), model.num_columns, value,
                        /*check=*/false);
  }

  cbc.initialSolve();
  std::optional<double> root_value;
  if (cbc.solver()->isProvenOptimal()) {
    root_value = cbc.solver()->getObjValue() + model.objective_offset;
  }
  // Presolve served the root LP.  CBC's check of an integer point solves
  // the LP again with the integers fixed, where presolve's substitution of
  // implied free columns asserted on a row side it had made huge (aborting
  // the process) on a model that counts as well scaled.
  cbc.solver()->setHintParam(OsiDoPresolveInInitial, false, OsiHintDo);
  cbc.branchAndBound();

  CbcResult result;
  // After a stop request a finished tree proves nothing: a node whose LP was
  // cut short may have been pruned.
  result.stopped = context->ShouldStop();
  result.status = cbc.status();
  // An LP cut short on the time limit ends the search on that limit.
  // So does the solve's time limit, spent while it ran: its proof may rest
  // on an LP that the limit cut short.
  // (A search stopped short of the limit for its clean-up ended it.)
  const bool out_of_time = context->OutOfTime();
  result.hit_limit = cbc.status() == 1 || lp_limit.out_of_time() || out_of_time;
  const bool lp_given_up = lp_looped || lp_limit.reached() || out_of_time;
  result.proven_optimal = !lp_given_up && cbc.isProvenOptimal();
  result.proven_infeasible = !lp_given_up && cbc.isProvenInfeasible();
  if (lp_looped) {
    result.unproven =
        "CBC gave up a node LP that went round in circles (CLP widened its "
        "tolerances without end)";
  } else if (lp_limit.out_of_iterations() && !lp_limit.out_of_time()) {
    result.unproven =
        "CBC gave up a node LP that ran far more simplex iterations than its "
        "size calls for";
  }
  // CBC's own record of the incumbent's objective does not survive every way
  // of stopping, so the incumbent is checked and priced by the caller.
  if (const double* best = cbc.bestSolution(); best != nullptr) {
    std::optional<std::vector<double>> point =
        CheckedPoint(model, best, /*integrality=*/true);
    if (!point.has_value() && !result.stopped) {
      point = PolishedPoint(model, best, options, context);
    }
    if (point.has_value()) result.best = *std::move(point);
  }
  result.best_bound = cbc.getBestPossibleObjValue() + model.objective_offset;
  result.root_value = root_value;
  if (missed->count > 0 && !result.stopped && result.unproven.empty()) {
    // The tree was closed over a node that holds points: its "none" (or
    // "none better") proves nothing.
    result.proven_optimal = false;
    result.proven_infeasible = false;
    result.unproven =
        "CBC's search dropped a node whose LP CLP called infeasible, while "
        "that LP has points with values beyond 1e6 (CLP's ray does not prove "
        "it infeasible)";
  }
  return result;
}

// The bound of a (feasible) solve: CBC's when it is a real one, otherwise
// the LP relaxation's, which is never worse than the trivial one.
double ReportedBound(const CoinLinearModel& model, double objective,
                     double cbc_bound, double relaxation_bound) {
  const double sense = model.maximize ? -1.0 : 1.0;
  double bound = relaxation_bound;
  if (std::isfinite(cbc_bound) && std::abs(cbc_bound) < 1e50 &&
      sense * cbc_bound > sense * bound) {
    bound = cbc_bound;
  }
  // A bound can never be better than a point that was found.
  if (sense * bound > sense * objective) bound = objective;
  return bound;
}

}  // namespace

namespace {

// How far past side / a the column of a singleton row a x (<=, >=) side may
// go while the row holds within 1e-9 (1 + |side|).
double SingletonRowRoom(double side, double a) {
  if (!std::isfinite(side)) return 0.0;
  return 1e-9 * (1.0 + std::abs(side)) / std::abs(a);
}

// `model` with every row over a single column turned into a bound on that
// column, and without free rows.  A branch and cut has no duals to report,
// so nothing is lost; and such a row with a huge coefficient (1e12 * x >= 0)
// otherwise reaches CBC's node LPs scaled into a tolerance that misjudges
// the model.
CoinLinearModel WithSingletonRowsAsBounds(const CoinLinearModel& model) {
  CoinLinearModel out = model;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  for (int i = 0; i < out.num_rows; ++i) {
    if (out.row_starts[i + 1] - out.row_starts[i] != 1) continue;
    const int j = out.row_columns[out.row_starts[i]];
    const double a = out.row_values[out.row_starts[i]];
    double low = (a > 0 ? out.row_lower[i] : out.row_upper[i]) / a;
    double high = (a > 0 ? out.row_upper[i] : out.row_lower[i]) / a;
    if (!out.is_integer[j] && std::abs(a) < 1.0) {
      // A continuous column keeps the room a point has on the row: held to
      // the solvers' tolerance on columns it would be 1 / |a| times narrower
      // (-0.0001607 x = -0.00078 fixed x at 4.869 so closely that a second
      // equality row pinned an integer column at 7, while every value from
      // 2 to 10 holds both rows within 2e-11).
      low -= SingletonRowRoom(a > 0 ? out.row_lower[i] : out.row_upper[i], a);
      high += SingletonRowRoom(a > 0 ? out.row_upper[i] : out.row_lower[i], a);
    }
    // On an integer column the quotient is rounded inwards (it may be
    // 3.0000000000000004 where the row's side was made a multiple of the
    // coefficient, and CBC would round that up to 4).
    const bool integer = out.is_integer[j];
    const double lower = std::max(out.column_lower[j],
                                  integer ? IntegerCeil(low) : low);
    const double upper = std::min(out.column_upper[j],
                                  integer ? IntegerFloor(high) : high);
    // Bounds that cross keep the row: how far apart they may be is the
    // solvers' tolerance on the row, not on the column.
    if (lower > upper) continue;
    out.column_lower[j] = lower;
    out.column_upper[j] = upper;
    out.row_lower[i] = -kInfinity;
    out.row_upper[i] = kInfinity;
  }
  // Free rows go: they bind nothing, and CBC's search misjudges models that
  // hold one (it ends max 5x - 1.5y, 4y >= 5x, x <= 5 beside a free row at
  // 0, the optimum being 15).
  CoinLinearModel kept = out;
  kept.num_rows = 0;
  kept.row_starts.assign(1, 0);
  kept.row_columns.clear();
  kept.row_values.clear();
  kept.row_lower.clear();
  kept.row_upper.clear();
  for (int i = 0; i < out.num_rows; ++i) {
    if (out.row_lower[i] == -kInfinity && out.row_upper[i] == kInfinity) {
      continue;
    }
    for (int k = out.row_starts[i]; k < out.row_starts[i + 1]; ++k) {
      kept.row_columns.push_back(out.row_columns[k]);
      kept.row_values.push_back(out.row_values[k]);
    }
    kept.row_starts.push_back(static_cast<int>(kept.row_columns.size()));
    kept.row_lower.push_back(out.row_lower[i]);
    kept.row_upper.push_back(out.row_upper[i]);
    ++kept.num_rows;
  }
  return kept;
}

MPSolutionResponse SolveBranchAndCut(const CoinLinearModel& model,
                                     const CoinSolveOptions& options,
                                     CoinSolveContext* context);

// `model` with every infinite column bound replaced by one at distance
// kSearchBox from the column's finite bound (or from 0).
CoinLinearModel WithSearchBox(const CoinLinearModel& model) {
  constexpr double kSearchBox = 1e4;
  CoinLinearModel out = model;
  for (int j = 0; j < out.num_columns; ++j) {
    double& lower = out.column_lower[j];
    double& upper = out.column_upper[j];
    if (std::isfinite(lower) && std::isfinite(upper)) continue;
    const double anchor = std::isfinite(lower)   ? lower
                          : std::isfinite(upper) ? upper
                                                 : 0.0;
    if (!std::isfinite(lower)) lower = anchor - kSearchBox;
    if (!std::isfinite(upper)) upper = anchor + kSearchBox;
  }
  return out;
}

// What a search for any integer point of a model ended with.
struct IntegerPointSearch {
  std::vector<double> point;  // a checked point; empty: none found
  bool stopped = false;
  bool infeasible = false;  // proven, and confirmed by a plain search
};

// Any integer point of `model`, its objective aside: the question that
// settles a model whose relaxation is unbounded, and the whole question of
// a model without an objective.  `remaining` gives the options with what
// is left of the time limit.
IntegerPointSearch FindIntegerPoint(
    const CoinLinearModel& model, const CoinParameters& params,
    CoinSolveContext* context,
    const std::function<CoinSolveOptions()>& remaining) {
  IntegerPointSearch out;
  if (!model.hint.empty()) out.point = CompleteHint(model, true);
  if (!out.point.empty()) return out;
  CbcRun run;
  run.zero_objective = true;
  // With a zero objective the relaxation is bounded again, so the usual
  // generators and heuristics may run (without them CBC misjudges some
  // models with free integer columns as infeasible).
  run.cuts = params.cuts;
  run.heuristics = params.heuristics;
  // First inside a box around the origin (or the finite bound): a search
  // over unbounded integer columns can dive forever, while the box ends it;
  // a point found there is a point of the model.  Only when the box holds
  // none is the whole space searched.
  // No feasibility pump: its own small branch and cut ended in an assertion
  // of CLP's in the clean-up LP of its preprocessing (bounds that crossed),
  // aborting the process, over the whole space (an infinite bound) and
  // inside the box too (seed 71004811, a model of 3-40 columns).
  run.pump = false;
  for (const bool boxed : {true, false}) {
    const CbcResult found = RunCbc(boxed ? WithSearchBox(model) : model,
                                   remaining(), context, run);
    out.stopped = found.stopped;
    out.point = found.best;
    out.infeasible =
        !out.stopped && out.point.empty() && found.proven_infeasible;
    if (!out.infeasible) break;
  }
  if (out.infeasible) {
    // "No integer point" is CBC's claim: a plain search checks it (CBC's
    // root LP, presolved, has called a feasible model with an unbounded
    // relaxation infeasible).
    CbcRun plain = run;
    plain.cuts = false;
    plain.plain = true;
    CbcResult claim;
    claim.proven_infeasible = true;
    const CbcResult checked = CheckCbcClaim(
        model, claim, /*check_optimum=*/false, /*bounded=*/false,
        [&](const CoinLinearModel& probe) {
          return RunCbc(probe, remaining(), context, plain);
        });
    out.stopped = checked.stopped;
    out.point = checked.best;
    out.infeasible =
        !out.stopped && out.point.empty() && checked.proven_infeasible;
  }
  return out;
}

}  // namespace

CoinSolveOptions WithTimeLeft(const CoinSolveOptions& options,
                              std::chrono::steady_clock::time_point started) {
  CoinSolveOptions left = options;
  if (options.time_limit_seconds > 0.0) {
    const double spent = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    left.time_limit_seconds =
        std::max(options.time_limit_seconds - spent, 1e-3);
  }
  return left;
}

MPSolutionResponse SolveWithCbc(const CoinLinearModel& model,
                                const CoinSolveOptions& options,
                                CoinSolveContext* context) {
  context->StartTimeLimit(options.time_limit_seconds);
  MPSolutionResponse response = SolveByIndependentParts(
      WithSingletonRowsAsBounds(model), options,
      [context](const CoinLinearModel& part, const CoinSolveOptions& left) {
        return SolveBranchAndCut(part, left, context);
      });
  DropClaimPastTimeLimit(*context, model.maximize, &response);
  return response;
}

namespace {

MPSolutionResponse SolveBranchAndCut(const CoinLinearModel& model,
                                     const CoinSolveOptions& options,
                                     CoinSolveContext* context) {
  MPSolutionResponse response;
  const CoinParameters& params = options.parameters;
  const double sense = model.maximize ? -1.0 : 1.0;
  // The time limit covers the whole solve: each search gets what is left.
  // A part of a model split into independent parts has its own share of the
  // time; the whole solve's limit bounds every share.
  const auto started = std::chrono::steady_clock::now();
  auto remaining = [&] {
    CoinSolveOptions left = WithTimeLeft(options, started);
    if (options.time_limit_seconds > 0.0) {
      left.time_limit_seconds = std::max(
          std::min(left.time_limit_seconds, context->SecondsLeft()), 1e-3);
    }
    return left;
  };
  // A search that found no integer point: INFEASIBLE only where the
  // relaxation keeps its points near (see RelaxationStaysNear); beyond, the
  // searches prove nothing.
  auto set_no_point = [&] {
    const bool near = RelaxationStaysNear(
        model, [&](const CoinLinearModel& probe) -> std::optional<double> {
          CoinMessageHandler quiet;
          quiet.setLogLevel(0);
          CoinSolveOptions lp_options = remaining();
          lp_options.parameters.primal_simplex = false;
          const LpOutcome outcome =
              LpSettler(probe, lp_options, context, &quiet, 0).Solve();
          // An optimum that the duals do not prove still shows the
          // magnitude of the points (no improving ray was found).
          if (outcome.status == MPSOLVER_INFEASIBLE) return 0.0;
          if ((outcome.status != MPSOLVER_OPTIMAL &&
               outcome.status != MPSOLVER_FEASIBLE) ||
              outcome.point.empty()) {
            return std::nullopt;
          }
          return ObjectiveAt(probe, outcome.point.data());
        });
    if (context->ShouldStop()) {
      SetStatus(&response, MPSOLVER_CANCELLED_BY_USER,
                "The solve was interrupted.");
    } else if (context->OutOfTime()) {
      // The LPs that ask how far the relaxation reaches were cut short:
      // they tell nothing of it.
      SetStatus(&response, MPSOLVER_NOT_SOLVED,
                "CBC found no integer point, and the time limit ran out "
                "before that was checked; no verdict is given.");
    } else if (near) {
      SetStatus(&response, MPSOLVER_INFEASIBLE, "The problem is infeasible.");
    } else {
      SetStatus(&response, MPSOLVER_NOT_SOLVED,
                absl::StrCat("CBC found no integer point, but the LP "
                             "relaxation has points beyond ",
                             kFarValue,
                             " in magnitude, where its search cannot rule "
                             "points out; no verdict is given."));
    }
  };
  try {
    // 1. The LP relaxation.
    double relaxation_bound = 0.0;
    {
      CoinMessageHandler quiet;
      quiet.setLogLevel(0);
      CoinSolveOptions lp_options = options;
      lp_options.parameters.primal_simplex = false;
      LpOutcome relaxation =
          LpSettler(model, lp_options, context, &quiet, 0).Solve();
      if (relaxation.status == MPSOLVER_INFEASIBLE) {
        SetStatus(&response, MPSOLVER_INFEASIBLE,
                  "The problem is infeasible (so is its LP relaxation).");
        return response;
      }
      if (relaxation.status == MPSOLVER_UNBOUNDED) {
        // Infeasible or unbounded: one integer point decides.
        const IntegerPointSearch found =
            FindIntegerPoint(model, params, context, remaining);
        const std::vector<double>& point = found.point;
        const bool stopped = found.stopped;
        const bool infeasible = found.infeasible;
        if (!point.empty()) {
          SetStatus(&response, MPSOLVER_UNBOUNDED, "The problem is unbounded.");
        } else if (stopped) {
          SetStatus(&response, MPSOLVER_CANCELLED_BY_USER,
                    "The solve was interrupted.");
        } else if (infeasible && !IsWellScaled(model)) {
          // The relaxation reaches far here, and on a badly scaled model
          // CBC's searches missed points that all lie at 1e11 (seed
          // 20024472): their "no point" proves nothing.  (About 1 in 120 of
          // the random badly scaled models has an unbounded relaxation and no
          // integer point; they come back NOT_SOLVED.)
          set_no_point();
        } else if (infeasible) {
          // On a well scaled model the searches' "no point" is kept:
          // refusing it cost 8 in 1,000 random models with unbounded
          // relaxations a true INFEASIBLE, and no wrong one has been seen.
          SetStatus(&response, MPSOLVER_INFEASIBLE,
                    "The problem is infeasible.");
        } else {
          SetStatus(&response, MPSOLVER_NOT_SOLVED,
                    "The LP relaxation is unbounded; CBC stopped on a limit "
                    "before finding an integer point.");
        }
        return response;
      }
      if (relaxation.status == MPSOLVER_FEASIBLE) {
        // A relaxation with a point but no proof (no ray was found either,
        // so it is taken as bounded): the branch and cut runs without a
        // bound from it.
        relaxation_bound = -sense * std::numeric_limits<double>::infinity();
      } else if (relaxation.status != MPSOLVER_OPTIMAL) {
        SetStatus(&response, relaxation.status,
                  absl::StrCat("LP relaxation: ", relaxation.text));
        return response;
      } else {
        relaxation_bound = ObjectiveAt(model, relaxation.point.data());
      }
    }

    // Without an objective any integer point is an optimum, and the search
    // for one is that of an unbounded relaxation: a branch and cut over
    // unbounded integer columns dove for the whole time limit where the
    // box found a point at once.
    if (std::all_of(model.objective.begin(), model.objective.end(),
                    [](double c) { return c == 0.0; })) {
      const IntegerPointSearch found =
          FindIntegerPoint(model, params, context, remaining);
      if (!found.point.empty()) {
        SetStatus(&response, MPSOLVER_OPTIMAL, "");
        response.set_objective_value(model.objective_offset);
        response.set_best_objective_bound(model.objective_offset);
        response.mutable_variable_value()->Add(found.point.begin(),
                                               found.point.end());
      } else if (found.stopped) {
        SetStatus(&response, MPSOLVER_CANCELLED_BY_USER,
                  "The solve was interrupted.");
      } else if (found.infeasible) {
        set_no_point();
      } else {
        SetStatus(&response, MPSOLVER_NOT_SOLVED,
                  "CBC stopped on a limit before finding a solution.");
      }
      return response;
    }

    // 2. Branch and cut on a bounded relaxation.
    std::vector<double> start;
    if (!model.hint.empty()) start = CompleteHint(model, false);
    CbcRun run;
    run.cuts = params.cuts;
    run.heuristics = params.heuristics;
    run.start = &start;
    CbcResult result = RunCbc(model, remaining(), context, run);

    // An optimum counts only when CBC proved it and its bound agrees with
    // the point (within the gap that was allowed).
    auto proven = [&](const CbcResult& r) {
      if (r.stopped || !r.proven_optimal || r.best.empty()) return false;
      const double objective = ObjectiveAt(model, r.best.data());
      double allowed = 1e-6 * (1.0 + std::abs(objective));
      if (params.absolute_gap) allowed = std::max(allowed, *params.absolute_gap);
      if (params.relative_gap) {
        allowed = std::max(allowed, *params.relative_gap * std::abs(objective));
      }
      // The point can be no better than the relaxation, and the proof's
      // bound no worse than the point by more than the gap.
      if (sense * (relaxation_bound - objective) > allowed) return false;
      if (std::isfinite(r.best_bound) && std::abs(r.best_bound) < 1e50 &&
          sense * (objective - r.best_bound) > allowed) {
        return false;
      }
      return true;
    };
    if (!proven(result) && !start.empty() && !result.stopped &&
        result.proven_optimal) {
      // CBC closed the tree around the hint without a matching bound: the
      // hint is not taken as the answer; the search runs again without it.
      run.start = nullptr;
      result = RunCbc(model, remaining(), context, run);
    }
    const bool bounded = std::isfinite(relaxation_bound);
    // CBC's verdict is checked by a plain search (see coin_claims.h): an
    // INFEASIBLE always, an OPTIMAL where the model's scaling, a big-M row,
    // a row with a side beyond CBC's absolute check of its points, or cuts
    // from an integer row with fractional coefficients have misled it.
    CbcRun plain_run;
    plain_run.cuts = false;
    // No feasibility pump: with integrality held to 1e-11 CBC asserts
    // (aborting the process) on its points, whose integers may be off by
    // more than 1e-9 (seeds 401772, 419003, 419643).
    plain_run.heuristics = params.heuristics;
    plain_run.pump = false;
    plain_run.plain = true;
    // The plain search whose integer points count only where they hold
    // `refuting` (see CbcRun::refuting; none: every point of the probe).
    auto plain_search_for = [&](const CoinLinearModel* refuting) {
      return [&, refuting](const CoinLinearModel& probe) {
        CbcRun plain = plain_run;
        plain.refuting = refuting;
        CbcResult found = RunCbc(probe, remaining(), context, plain);
        if (found.proven_infeasible && found.best.empty() && !found.stopped) {
          // "No point" once more, from LPs solved without scaling: scaled,
          // the root LP of models with coefficients from 1e-4 to 1e5 ended
          // infeasible inside the branch and cut while the settled
          // relaxation had a point.  (Unscaled first would be slower where
          // scaling serves.)
          plain.unscaled = true;
          found = RunCbc(probe, remaining(), context, plain);
        }
        return found;
      };
    };
    const auto plain_search = plain_search_for(nullptr);
    // The same search under tight LP tolerances.
    auto strict_search = [&](const CoinLinearModel& probe) {
      CbcRun strict = plain_run;
      strict.tight = true;
      return RunCbc(probe, remaining(), context, strict);
    };
    // CBC's own branch and cut once more, for a point near the origin (see
    // CheckCbcClaim).  Without the feasibility pump: its sub-search's
    // preprocessing has made bounds cross (and CLP assert) beside columns
    // boxed at 1e6.
    auto boxed_search = [&](const CoinLinearModel& probe) {
      CbcRun boxed = run;
      boxed.start = nullptr;
      boxed.pump = false;
      return RunCbc(probe, remaining(), context, boxed);
    };
    // With the relaxation's optimum proven, a branch and cut whose root LP
    // fell short of it has its optimum checked too.
    std::optional<double> relaxation_optimum;
    if (bounded) relaxation_optimum = relaxation_bound;
    const bool check_optimum =
        !IsWellScaled(model) || HasWideRow(model) || HasLargeSideRow(model) ||
        (run.cuts && HasInexactIntegerRow(model)) ||
        (bounded &&
         RootFallsShort(model, result, relaxation_bound,
                        sense * std::numeric_limits<double>::infinity()));
    result = CheckCbcClaim(model, std::move(result), check_optimum, bounded,
                           plain_search, strict_search, relaxation_optimum,
                           boxed_search);
    // And a "no point" that stands once more, over rows widened to a tenth
    // of the tolerance a refuting point may use.
    // A point of the widened search is polished on the model too.
    auto polish = [&](const std::vector<double>& x) {
      return PolishedPoint(model, x.data(), remaining(), context);
    };
    // Its points count only where they hold the model itself.
    result = WithInfeasibilityChecked(model, std::move(result), bounded,
                                      plain_search_for(&model), polish);
    // And an optimum on an integer row with fractional coefficients, which
    // its integers meet only to the rounding of its terms, the same way.
    result = WithOptimumCheckedOnWidenedRows(model, std::move(result),
                                             plain_search, polish);
    if (context->OutOfTime() || result.hit_limit) {
      // The limit came before the checks ended: a check cut short proves
      // nothing, so neither does the claim it served.
      if (result.proven_optimal || result.proven_infeasible) {
        // CBC's bound stood on the proof that the checks were to confirm.
        result.best_bound = -sense * std::numeric_limits<double>::infinity();
        if (result.unproven.empty()) {
          result.unproven =
              "The time limit ran out before the checks of CBC's verdict "
              "ended";
        }
      }
      // Nor does a bound that meets the point: it claims the optimum.
      if (!result.best.empty()) {
        const double objective = ObjectiveAt(model, result.best.data());
        if (sense * (objective - result.best_bound) <=
            1e-6 * (1.0 + std::abs(objective))) {
          result.best_bound = -sense * std::numeric_limits<double>::infinity();
        }
      }
      result.proven_optimal = false;
      result.proven_infeasible = false;
      result.hit_limit = true;
    }
    if (!result.stopped && !result.best.empty()) {
      result.best = PolishedIncumbent(model, std::move(result.best),
                                      remaining(), context);
    }

    auto set_solution = [&](MPSolverResponseStatus status, std::string text) {
      SetStatus(&response, status, std::move(text));
      const double objective = ObjectiveAt(model, result.best.data());
      response.set_objective_value(objective);
      response.set_best_objective_bound(
          status == MPSOLVER_OPTIMAL
              ? objective
              : ReportedBound(model, objective, result.best_bound,
                              relaxation_bound));
      response.mutable_variable_value()->Add(result.best.begin(),
                                             result.best.end());
    };
    if (proven(result)) {
      set_solution(MPSOLVER_OPTIMAL, "");
    } else if (!result.stopped && result.proven_infeasible &&
               result.best.empty()) {
      set_no_point();
    } else if (!result.best.empty()) {
      set_solution(MPSOLVER_FEASIBLE,
                   result.stopped
                       ? "The solve was interrupted; the best solution found "
                         "is returned."
                   : !result.unproven.empty()
                       ? absl::StrCat(result.unproven,
                                      "; the best solution found is returned.")
                       : result.proven_optimal
                             ? "CBC's proof does not cover the solution "
                               "found; it is returned as feasible."
                             : "CBC stopped on a limit; the best solution "
                               "found is returned.");
    } else if (result.stopped) {
      SetStatus(&response, MPSOLVER_CANCELLED_BY_USER,
                "The solve was interrupted.");
    } else if (result.hit_limit) {
      SetStatus(&response, MPSOLVER_NOT_SOLVED,
                "CBC stopped on a limit before finding a solution.");
    } else if (!result.unproven.empty()) {
      SetStatus(&response, MPSOLVER_NOT_SOLVED,
                absl::StrCat(result.unproven, " before finding a solution."));
    } else {
      SetStatus(&response, MPSOLVER_ABNORMAL,
                absl::StrCat("CBC stopped with status ", result.status,
                             " without a solution."));
    }
  } catch (const CoinError& e) {
    response.Clear();
    SetStatus(&response, MPSOLVER_ABNORMAL,
              absl::StrCat("CBC failed: ", e.message()));
  }
  return response;
}

}  // namespace

}  // namespace velmora::tesk
