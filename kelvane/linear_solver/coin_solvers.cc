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

#include "CoinError.hpp"
#include "CoinMessageHandler.hpp"
#include "absl/status/status.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "kelvane/linear_solver/cbc_parts.h"
#include "kelvane/linear_solver/cbc_points.h"
#include "kelvane/linear_solver/cbc_run.h"
#include "kelvane/linear_solver/cbc_symmetry.h"
#include "kelvane/linear_solver/clp_settle.h"
#include "kelvane/linear_solver/coin_claims.h"
#include "kelvane/linear_solver/coin_handlers.h"
#include "kelvane/linear_solver/coin_model_form.h"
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

void SetStatus(MPSolutionResponse* response, MPSolverResponseStatus status,
               std::string text) {
  response->set_status(status);
  response->set_status_str(std::move(text));
}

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

// One branch-and-cut solve of a model, step by step: the relaxation
// settled, the search run, its claim checked, its point polished, and the
// answer reported.  Each step may settle the response on its own.
class BranchAndCutSolve {
 public:
  BranchAndCutSolve(const CoinLinearModel& model,
                    const CoinSolveOptions& options, CoinSolveContext* context)
      : model_(model),
        options_(options),
        params_(options.parameters),
        context_(context),
        sense_(model.maximize ? -1.0 : 1.0),
        started_(std::chrono::steady_clock::now()) {}

  MPSolutionResponse& response() { return response_; }

  // 1. The LP relaxation.  True when it settles the answer: an infeasible
  // relaxation, an unbounded one (then one integer point decides), or a
  // solve that failed.  Otherwise its bound is kept for the steps below.
  bool SettleRelaxation() {
    LpOutcome relaxation = SettledRelaxation(model_, options_);
    if (relaxation.status == MPSOLVER_INFEASIBLE) {
      SetStatus(&response_, MPSOLVER_INFEASIBLE,
                "The problem is infeasible (so is its LP relaxation).");
      return true;
    }
    if (relaxation.status == MPSOLVER_UNBOUNDED) {
      AnswerUnboundedRelaxation();
      return true;
    }
    if (relaxation.status == MPSOLVER_FEASIBLE) {
      relaxation_unproven_ = true;
      // A relaxation with a point but no proof (no ray was found either,
      // so it is taken as bounded): the branch and cut runs without a
      // bound from it.
      relaxation_bound_ = -sense_ * std::numeric_limits<double>::infinity();
    } else if (relaxation.status != MPSOLVER_OPTIMAL) {
      SetStatus(&response_, relaxation.status,
                absl::StrCat("LP relaxation: ", relaxation.text));
      return true;
    } else {
      relaxation_bound_ = ObjectiveAt(model_, relaxation.point.data());
      relaxation_point_ = std::move(relaxation.point);
    }
    return false;
  }

  // 3a. The relaxation's optimum, proven, in place of an optimum that CBC
  // claims worse than it, where the relaxation's point is one of the model
  // (integral, every row holding to the rounding of its terms, integer rows
  // exactly) at the same value: that is the model's optimum (a branch and
  // cut whose LPs stopped short among points far out took 1.27 for the
  // optimum, while the relaxation's optimum of 2.5 is integral).
  std::optional<CbcResult> IntegralRelaxationOver(
      const CbcResult& claimed) const {
    if (relaxation_point_.empty() || claimed.stopped ||
        !claimed.proven_optimal || claimed.best.empty()) {
      return std::nullopt;
    }
    const double tolerance = 1e-9 * (1.0 + std::abs(relaxation_bound_));
    if (!(sense_ * (ObjectiveAt(model_, claimed.best.data()) -
                    relaxation_bound_) > tolerance)) {
      return std::nullopt;
    }
    std::optional<std::vector<double>> point =
        CheckedPoint(model_, relaxation_point_.data(), /*integrality=*/true,
                     kRefutingRowTolerance);
    if (!point.has_value() || !HoldsToRounding(model_, *point)) {
      return std::nullopt;
    }
    const double value = ObjectiveAt(model_, point->data());
    if (!(std::abs(value - relaxation_bound_) <= tolerance)) {
      return std::nullopt;
    }
    CbcResult result;
    result.proven_optimal = true;
    result.best = *std::move(point);
    result.best_bound = relaxation_bound_;
    return result;
  }

  // Without an objective any integer point is an optimum, and the search
  // for one is that of an unbounded relaxation: a branch and cut over
  // unbounded integer columns dove for the whole time limit where the
  // box found a point at once.
  void AnswerWithoutObjective() {
    const IntegerPointSearch found =
        FindIntegerPoint(model_, params_, context_,
                         [this] { return Remaining(); });
    if (!found.point.empty()) {
      SetStatus(&response_, MPSOLVER_OPTIMAL, "");
      response_.set_objective_value(model_.objective_offset);
      response_.set_best_objective_bound(model_.objective_offset);
      response_.mutable_variable_value()->Add(found.point.begin(),
                                              found.point.end());
    } else if (found.stopped) {
      SetStatus(&response_, MPSOLVER_CANCELLED_BY_USER,
                "The solve was interrupted.");
    } else if (found.infeasible) {
      SetNoPoint();
    } else {
      SetStatus(&response_, MPSOLVER_NOT_SOLVED,
                "CBC stopped on a limit before finding a solution.");
    }
  }

  // 2. Branch and cut on a bounded relaxation, from the hint when it makes
  // a point, over the model with rows that keep one ordering of its
  // interchangeable column blocks (see cbc_symmetry.h): its points are the
  // model's, its optimum the model's.  The claim checks search the model
  // itself.
  CbcResult Run() {
    broken_ = BreakSymmetry(model_);
    if (!model_.hint.empty()) {
      start_ = OrderedImage(broken_, CompleteHint(model_, false));
    }
    run_.cuts = params_.cuts;
    run_.heuristics = params_.heuristics;
    run_.start = &start_;
    CbcResult result = RunCbc(broken_.model, Remaining(), context_, run_);
    if (!IsProven(result) && !start_.empty() && !result.stopped &&
        result.proven_optimal) {
      // CBC closed the tree around the hint without a matching bound: the
      // hint is not taken as the answer; the search runs again without it.
      run_.start = nullptr;
      result = RunCbc(broken_.model, Remaining(), context_, run_);
    }
    return result;
  }

  // 3. CBC's verdict is checked by a plain search (see coin_claims.h): an
  // INFEASIBLE always, an OPTIMAL where the model's scaling, a big-M row,
  // a row with a side beyond CBC's absolute check of its points, or cuts
  // from an integer row with fractional coefficients have misled it.
  CbcResult CheckClaim(CbcResult result) {
    const bool bounded = std::isfinite(relaxation_bound_);
    CbcRun plain_run;
    // The search that checks an optimum of a well scaled model cuts as
    // CBC's did: cuts have misjudged badly scaled models only (and Gomory's
    // those with an integer row of fractional coefficients), while without
    // them the search for a point better than a proven optimum of a
    // 97-column general-integer knapsack (weights from 1 to 1e6) ran past
    // the time limit, where CBC's own took 1.3 s.  Its other safeguards
    // stay: no strong branching, presolve or bound tightening, integrality
    // held to 1e-11, every point checked on the model.
    plain_run.cuts = run_.cuts && result.proven_optimal &&
                     !result.best.empty() && IsWellScaled(model_) &&
                     !HasInexactIntegerRow(model_);
    // No feasibility pump: with integrality held to 1e-11 CBC asserts
    // (aborting the process) on its points, whose integers may be off by
    // more than 1e-9 (seeds 401772, 419003, 419643).
    plain_run.heuristics = params_.heuristics;
    plain_run.pump = false;
    plain_run.plain = true;
    // The plain search whose integer points count only where they hold
    // `refuting` (see CbcRun::refuting; none: every point of the probe).
    auto plain_search_for = [&](const CoinLinearModel* refuting) {
      return [&, refuting](const CoinLinearModel& probe) {
        CbcRun plain = plain_run;
        plain.refuting = refuting;
        CbcResult found = RunCbc(probe, Remaining(), context_, plain);
        if (found.proven_infeasible && found.best.empty() && !found.stopped) {
          // "No point" once more, from LPs solved without scaling: scaled,
          // the root LP of models with coefficients from 1e-4 to 1e5 ended
          // infeasible inside the branch and cut while the settled
          // relaxation had a point.  (Unscaled first would be slower where
          // scaling serves.)
          // It gets a node budget: unscaled, the node LPs of a model with
          // free integer columns beside coefficients of 1e5 held fractional
          // points in slivers the scaled ones had closed, and the search
          // for a point better than one found in 346 nodes, which the
          // scaled search had ruled out in 56, went past 80,000 nodes and
          // on for the whole time limit.  A repeat that runs out of it
          // confirms nothing.
          const int budget = UnscaledRepeatNodes(found.nodes);
          plain.unscaled = true;
          plain.max_nodes = budget;
          found = RunCbc(probe, Remaining(), context_, plain);
          if (found.best.empty() && found.hit_limit && !found.stopped &&
              !context_->OutOfTime() && found.nodes >= budget) {
            found.hit_limit = false;
            found.proven_infeasible = false;
            found.unproven = absl::StrCat(
                "CBC's search, repeated without scaling where the scaled one "
                "ended without a point, did not end within ",
                budget, " nodes, so its verdict proves nothing");
          }
        }
        return Noted(std::move(found));
      };
    };
    const auto plain_search = plain_search_for(nullptr);
    // The same search under tight LP tolerances.
    auto strict_search = [&](const CoinLinearModel& probe) {
      CbcRun strict = plain_run;
      strict.tight = true;
      return Noted(RunCbc(probe, Remaining(), context_, strict));
    };
    // CBC's own branch and cut once more: for a point near the origin (see
    // CheckCbcClaim), and over widened rows where a plain search dropped a
    // node that leans on the tolerance (see WithInfeasibilityChecked).
    // Without the feasibility pump: its sub-search's
    // preprocessing has made bounds cross (and CLP assert) beside columns
    // boxed at 1e6.
    auto boxed_search = [&](const CoinLinearModel& probe) {
      CbcRun boxed = run_;
      boxed.start = nullptr;
      boxed.pump = false;
      return RunCbc(probe, Remaining(), context_, boxed);
    };
    // With the relaxation's optimum proven, a branch and cut whose root LP
    // fell short of it has its optimum checked too.
    std::optional<double> relaxation_optimum;
    if (bounded) relaxation_optimum = relaxation_bound_;
    // The search's root is held to the relaxation of the model it
    // searched: rows that break a symmetry lift it above the caller's.
    std::optional<double> searched_optimum = relaxation_optimum;
    if (bounded && !broken_.groups.empty()) {
      const LpOutcome settled = SettledRelaxation(broken_.model, Remaining());
      searched_optimum.reset();
      if (settled.status == MPSOLVER_OPTIMAL) {
        searched_optimum = ObjectiveAt(broken_.model, settled.point.data());
      }
    }
    const bool check_optimum =
        result.unsearched_leaf || !IsWellScaled(model_) ||
        HasWideRow(model_) ||
        HasLargeSideRow(model_) ||
        (run_.cuts && HasInexactIntegerRow(model_)) ||
        (bounded &&
         (!searched_optimum.has_value() ||
          RootFallsShort(broken_.model, result, *searched_optimum,
                         sense_ * std::numeric_limits<double>::infinity())));
    result = CheckCbcClaim(model_, std::move(result), check_optimum, bounded,
                           plain_search, strict_search, relaxation_optimum,
                           boxed_search);
    // And a "no point" that stands once more, over rows widened to a tenth
    // of the tolerance a refuting point may use.
    // A point of the widened search is polished on the model too.
    auto polish = [&](const std::vector<double>& x) {
      return PolishedPoint(model_, x.data(), Remaining(), context_);
    };
    // Its points count only where they hold the model itself.
    result = WithInfeasibilityChecked(model_, std::move(result), bounded,
                                      plain_search_for(&model_), polish,
                                      boxed_search);
    // And an optimum on an integer row with fractional coefficients, which
    // its integers meet only to the rounding of its terms, or one whose own
    // point meets its rows only within the tolerance, the same way.
    return WithOptimumCheckedOnWidenedRows(model_, std::move(result),
                                           plain_search, polish);
  }

  // A search of the claim's checks, noted where it dropped a node that no
  // ray proves empty.
  CbcResult Noted(CbcResult found) {
    checks_dropped_unproven_ |= found.dropped_unproven_node;
    return found;
  }

  // 3b. An optimum with values beyond kBoxedSearchValue, beside a
  // relaxation whose optimum CLP could not prove, proves nothing: CLP's LPs
  // stop short among such points, the search's and its checks' alike (an
  // optimum of 39.77 with a column at -1e8 was confirmed while 41 holds
  // with columns at 4.8e10, and the relaxation stopped at 39.77 too).  So
  // does one that the checks confirmed only by dropping node LPs that
  // nothing proves empty: where even the relaxation's optimum stands
  // unproven, the points such LPs miss are what there is to find.
  CbcResult WithoutProofOverUnprovenRelaxation(CbcResult result) const {
    if (!relaxation_unproven_ || !result.proven_optimal) return result;
    const bool far =
        std::any_of(result.best.begin(), result.best.end(),
                    [](double v) { return std::abs(v) > kBoxedSearchValue; });
    if (!far && !checks_dropped_unproven_) return result;
    result.proven_optimal = false;
    result.best_bound = -sense_ * std::numeric_limits<double>::infinity();
    if (result.unproven.empty()) {
      result.unproven =
          far ? "CBC's optimum could not be confirmed (it lies beyond 1e6, "
                "and the LP relaxation's optimum could not be proven)"
              : "CBC's optimum could not be confirmed (the LP relaxation's "
                "optimum could not be proven, and the search for a better "
                "point dropped a node whose LP nothing proves empty)";
    }
    return result;
  }

  // The limit came before the checks ended: a check cut short proves
  // nothing, so neither does the claim it served.
  CbcResult WithoutProofPastLimit(CbcResult result) const {
    if (!context_->OutOfTime() && !result.hit_limit) return result;
    if (result.proven_optimal || result.proven_infeasible) {
      // CBC's bound stood on the proof that the checks were to confirm.
      result.best_bound = -sense_ * std::numeric_limits<double>::infinity();
      if (result.unproven.empty()) {
        result.unproven =
            "The time limit ran out before the checks of CBC's verdict "
            "ended";
      }
    }
    // Nor does a bound that meets the point: it claims the optimum.
    if (!result.best.empty()) {
      const double objective = ObjectiveAt(model_, result.best.data());
      if (sense_ * (objective - result.best_bound) <=
          1e-6 * (1.0 + std::abs(objective))) {
        result.best_bound = -sense_ * std::numeric_limits<double>::infinity();
      }
    }
    result.proven_optimal = false;
    result.proven_infeasible = false;
    result.hit_limit = true;
    return result;
  }

  // 4. The incumbent polished on the model (see PolishedIncumbent).
  CbcResult Polished(CbcResult result) {
    if (!result.stopped && !result.best.empty()) {
      result.best = PolishedIncumbent(model_, std::move(result.best),
                                      Remaining(), context_);
    }
    return result;
  }

  // 5. The response that `result` makes.
  void Report(const CbcResult& result) {
    if (IsProven(result)) {
      SetSolution(result, MPSOLVER_OPTIMAL, "");
    } else if (!result.stopped && result.proven_infeasible &&
               result.best.empty()) {
      SetNoPoint();
    } else if (!result.best.empty()) {
      SetSolution(result, MPSOLVER_FEASIBLE,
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
      SetStatus(&response_, MPSOLVER_CANCELLED_BY_USER,
                "The solve was interrupted.");
    } else if (result.hit_limit) {
      SetStatus(&response_, MPSOLVER_NOT_SOLVED,
                "CBC stopped on a limit before finding a solution.");
    } else if (!result.unproven.empty()) {
      SetStatus(&response_, MPSOLVER_NOT_SOLVED,
                absl::StrCat(result.unproven, " before finding a solution."));
    } else {
      SetStatus(&response_, MPSOLVER_ABNORMAL,
                absl::StrCat("CBC stopped with status ", result.status,
                             " without a solution."));
    }
  }

 private:
  // The LP relaxation of `model`, settled by the dual simplex, quietly.
  LpOutcome SettledRelaxation(const CoinLinearModel& model,
                              CoinSolveOptions options) const {
    CoinMessageHandler quiet;
    quiet.setLogLevel(0);
    options.parameters.primal_simplex = false;
    return LpSettler(model, options, context_, &quiet, 0).Solve();
  }

  // The time limit covers the whole solve: each search gets what is left.
  // A part of a model split into independent parts has its own share of the
  // time; the whole solve's limit bounds every share.
  CoinSolveOptions Remaining() const {
    CoinSolveOptions left = WithTimeLeft(options_, started_);
    if (options_.time_limit_seconds > 0.0) {
      left.time_limit_seconds = std::max(
          std::min(left.time_limit_seconds, context_->SecondsLeft()), 1e-3);
    }
    return left;
  }

  // Infeasible or unbounded: one integer point decides.
  void AnswerUnboundedRelaxation() {
    const IntegerPointSearch found =
        FindIntegerPoint(model_, params_, context_,
                         [this] { return Remaining(); });
    const std::vector<double>& point = found.point;
    const bool stopped = found.stopped;
    const bool infeasible = found.infeasible;
    if (!point.empty()) {
      SetStatus(&response_, MPSOLVER_UNBOUNDED, "The problem is unbounded.");
    } else if (stopped) {
      SetStatus(&response_, MPSOLVER_CANCELLED_BY_USER,
                "The solve was interrupted.");
    } else if (infeasible && !IsWellScaled(model_)) {
      // The relaxation reaches far here, and on a badly scaled model
      // CBC's searches missed points that all lie at 1e11 (seed
      // 20024472): their "no point" proves nothing.  (About 1 in 120 of
      // the random badly scaled models has an unbounded relaxation and no
      // integer point; they come back NOT_SOLVED.)
      SetNoPoint();
    } else if (infeasible) {
      // On a well scaled model the searches' "no point" is kept:
      // refusing it cost 8 in 1,000 random models with unbounded
      // relaxations a true INFEASIBLE, and no wrong one has been seen.
      SetStatus(&response_, MPSOLVER_INFEASIBLE, "The problem is infeasible.");
    } else {
      SetStatus(&response_, MPSOLVER_NOT_SOLVED,
                "The LP relaxation is unbounded; CBC stopped on a limit "
                "before finding an integer point.");
    }
  }

  // A search that found no integer point: INFEASIBLE only where the
  // relaxation keeps its points near (see RelaxationStaysNear); beyond, the
  // searches prove nothing.
  void SetNoPoint() {
    const bool near = RelaxationStaysNear(
        model_, [&](const CoinLinearModel& probe) -> std::optional<double> {
          const LpOutcome outcome = SettledRelaxation(probe, Remaining());
          if (outcome.status == MPSOLVER_INFEASIBLE) return 0.0;
          // Only a proven optimum bounds the points: one that the duals do
          // not prove shows how far some point reaches, not how far they
          // all do (a column's largest value came back as 2.6 while the
          // model's points lie at 1.7e15, and INFEASIBLE was claimed).
          if (outcome.status != MPSOLVER_OPTIMAL || outcome.point.empty()) {
            return std::nullopt;
          }
          return ObjectiveAt(probe, outcome.point.data());
        });
    if (context_->ShouldStop()) {
      SetStatus(&response_, MPSOLVER_CANCELLED_BY_USER,
                "The solve was interrupted.");
    } else if (context_->OutOfTime()) {
      // The LPs that ask how far the relaxation reaches were cut short:
      // they tell nothing of it.
      SetStatus(&response_, MPSOLVER_NOT_SOLVED,
                "CBC found no integer point, and the time limit ran out "
                "before that was checked; no verdict is given.");
    } else if (near) {
      SetStatus(&response_, MPSOLVER_INFEASIBLE, "The problem is infeasible.");
    } else {
      SetStatus(&response_, MPSOLVER_NOT_SOLVED,
                absl::StrCat("CBC found no integer point, but the LP "
                             "relaxation has points beyond ",
                             kFarValue,
                             " in magnitude, where its search cannot rule "
                             "points out; no verdict is given."));
    }
  }

  // An optimum counts only when CBC proved it and its bound agrees with
  // the point (within the gap that was allowed).
  bool IsProven(const CbcResult& r) const {
    if (r.stopped || !r.proven_optimal || r.best.empty()) return false;
    const double objective = ObjectiveAt(model_, r.best.data());
    double allowed = 1e-6 * (1.0 + std::abs(objective));
    if (params_.absolute_gap) {
      allowed = std::max(allowed, *params_.absolute_gap);
    }
    if (params_.relative_gap) {
      allowed = std::max(allowed, *params_.relative_gap * std::abs(objective));
    }
    // The point can be no better than the relaxation, and the proof's
    // bound no worse than the point by more than the gap.
    if (sense_ * (relaxation_bound_ - objective) > allowed) return false;
    // Where every point's value lies on a grid of the objective's step, a
    // bound less than a step (trusted to the same 1e-6 (1 + |objective|))
    // from the point leaves no better value on it: CBC ends its search
    // there, its bound still up to a step away.
    const double step = ObjectiveStep(model_);
    const double bound_allowed =
        std::max(allowed, step - 1e-6 * (1.0 + std::abs(objective)));
    if (std::isfinite(r.best_bound) && std::abs(r.best_bound) < 1e50 &&
        sense_ * (objective - r.best_bound) > bound_allowed) {
      return false;
    }
    return true;
  }

  void SetSolution(const CbcResult& result, MPSolverResponseStatus status,
                   std::string text) {
    SetStatus(&response_, status, std::move(text));
    const double objective = ObjectiveAt(model_, result.best.data());
    response_.set_objective_value(objective);
    response_.set_best_objective_bound(
        status == MPSOLVER_OPTIMAL
            ? objective
            : ReportedBound(model_, objective, result.best_bound,
                            relaxation_bound_));
    response_.mutable_variable_value()->Add(result.best.begin(),
                                            result.best.end());
  }

  const CoinLinearModel& model_;
  const CoinSolveOptions& options_;
  const CoinParameters& params_;
  CoinSolveContext* context_;
  const double sense_;
  const std::chrono::steady_clock::time_point started_;
  double relaxation_bound_ = 0.0;
  // The relaxation has a point, but CLP's optimum was not proven.
  bool relaxation_unproven_ = false;
  // A search of the claim's checks dropped a node that no ray proves empty.
  bool checks_dropped_unproven_ = false;
  // The relaxation's optimal point, where its optimum was proven.
  std::vector<double> relaxation_point_;
  // The settings of the branch and cut, and the hint completed into its
  // first incumbent (empty: none).
  CbcRun run_;
  // The model the search runs over (see Run).
  BrokenSymmetry broken_;
  std::vector<double> start_;
  MPSolutionResponse response_;
};

bool HasObjective(const CoinLinearModel& model) {
  return !std::all_of(model.objective.begin(), model.objective.end(),
                      [](double c) { return c == 0.0; });
}

MPSolutionResponse SolveBranchAndCut(const CoinLinearModel& model,
                                     const CoinSolveOptions& options,
                                     CoinSolveContext* context) {
  BranchAndCutSolve solve(model, options, context);
  try {
    if (solve.SettleRelaxation()) return solve.response();
    if (!HasObjective(model)) {
      solve.AnswerWithoutObjective();
      return solve.response();
    }
    CbcResult result = solve.Run();
    if (std::optional<CbcResult> integral =
            solve.IntegralRelaxationOver(result)) {
      result = *std::move(integral);
    } else {
      result = solve.CheckClaim(std::move(result));
    }
    result = solve.WithoutProofOverUnprovenRelaxation(std::move(result));
    result = solve.WithoutProofPastLimit(std::move(result));
    result = solve.Polished(std::move(result));
    solve.Report(result);
  } catch (const CoinError& e) {
    MPSolutionResponse failed;
    SetStatus(&failed, MPSOLVER_ABNORMAL,
              absl::StrCat("CBC failed: ", e.message()));
    return failed;
  }
  return solve.response();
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

}  // namespace velmora::tesk
