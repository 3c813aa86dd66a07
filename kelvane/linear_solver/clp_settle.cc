#include "kelvane/linear_solver/clp_settle.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ClpSimplex.hpp"
#include "ClpSolve.hpp"
#include "CoinMessageHandler.hpp"
#include "absl/strings/str_cat.h"
#include "kelvane/linear_solver/clp_dual_refinement.h"
#include "kelvane/linear_solver/coin_claims.h"

namespace velmora::tesk {
namespace {

bool IsFeasiblePoint(const CoinLinearModel& model, const double* x,
                     bool integrality) {
  return CheckedPoint(model, x, integrality).has_value();
}

}  // namespace

std::vector<double> LpSettler::UncheckedOptimum() {
  std::unique_ptr<ClpSimplex> clp = Make(/*zero_objective=*/false,
                                         /*scaled=*/true);
  clp->primal();
  if (clp->status() != 0) return {};
  const double* x = clp->getColSolution();
  return std::vector<double>(x, x + model_.num_columns);
}

LpOutcome LpSettler::Solve() {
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
  // Rows that no point meets exactly, only far within a point's tolerance
  // (equality rows that pin the columns and leave another row 1e-12 of its
  // side short): every simplex above ends "infeasible", and no ray proves
  // it, since it is not so.  The question once more over rows whose sides
  // are moved out by kWidenedRowTolerance (1 + |side|), and, where that
  // finds a point of the model, the optimisation too: its optimum is
  // checked and proven on the model itself.
  if (feasible == nullptr) {
    widened_ = true;
    std::unique_ptr<ClpSimplex> trial =
        Make(/*zero_objective=*/true, /*scaled=*/true);
    const Feasibility answer = AskFeasibility(trial, nullptr);
    if (std::optional<LpOutcome> cut_short = CutShort(*trial)) {
      return *std::move(cut_short);
    }
    if (answer == Feasibility::kPoint) {
      feasible = std::move(trial);
    } else {
      widened_ = false;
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

LpSettler::Feasibility LpSettler::AskFeasibility(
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

bool LpSettler::HasProvingRay(const ClpSimplex& clp) const {
  std::unique_ptr<double[]> ray(clp.infeasibilityRay());
  return ray != nullptr && IsInfeasibilityProven(model_, ray.get());
}

std::unique_ptr<ClpSimplex> LpSettler::Make(bool zero_objective, bool scaled) {
  const CoinParameters& params = options_.parameters;
  auto clp = std::make_unique<ClpSimplex>();
  clp->passInMessageHandler(handler_);
  clp->setLogLevel(level_);
  const std::vector<double> zeros(model_.num_columns, 0.0);
  clp->loadProblem(matrix_, col_lower_.data(), col_upper_.data(),
                   zero_objective ? zeros.data() : model_.objective.data(),
                   row_lower_.data(), row_upper_.data());
  if (widened_) {
    const CoinLinearModel widened = WithRowsWidened(model_);
    for (int i = 0; i < model_.num_rows; ++i) {
      if (std::isfinite(widened.row_lower[i])) {
        clp->setRowLower(i, widened.row_lower[i]);
      }
      if (std::isfinite(widened.row_upper[i])) {
        clp->setRowUpper(i, widened.row_upper[i]);
      }
    }
  }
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

bool LpSettler::HasBetterPoint(double value) {
  // Twice the row tolerance, so that the probe's own row cannot be met
  // by the point at hand within that tolerance.
  const double margin = 2.0 * kPointRowTolerance * (1.0 + std::abs(value));
  CoinLinearModel probe = WithObjectiveCut(model_, value, margin);
  probe.objective.assign(model_.num_columns, 0.0);
  probe.objective_offset = 0.0;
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

LpOutcome LpSettler::WithBestPointKnown(LpOutcome outcome) const {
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

bool LpSettler::HasImprovingRay() {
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

bool LpSettler::Holds(const ClpSimplex& clp) const {
  return IsFeasiblePoint(model_, clp.getColSolution(),
                         /*integrality=*/false);
}

bool LpSettler::IsProvenOptimum(const ClpSimplex& clp) {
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
  better_point_.clear();
  if (!HasBetterPoint(ObjectiveAt(model_, point->data()))) return true;
  // A better point that holds its rows within the refuting tolerance
  // refutes the optimum.
  if (!better_point_.empty() &&
      CheckedPoint(model_, better_point_.data(), /*integrality=*/false,
                   kRefutingRowTolerance)
          .has_value()) {
    return false;
  }
  // Otherwise the search ended without a verdict, or on a point that holds
  // its rows only within a point's tolerance (1e-6 of sides of 1e7), which
  // refutes nothing.  A ray refutes the optimum; without one nothing
  // confirms it either: its better points may lie where the simplex cannot
  // settle rows whose terms cancel (a dual of 1e-16 on a row of terms of
  // 7e5 hid an optimum 2.4 lower at values of 3e10, where the search for
  // it lost its rows; a point at 4.3e9 that missed its rows by 1e-8 of
  // their terms stood for true ones, which only exact values hold, 0.25
  // lower).  The road goes on (other starts, tighter tolerances) and ends,
  // failing a proof, on FEASIBLE.
  if (IsRefutedByRay()) return false;
  unconfirmed_ = true;
  return false;
}

bool LpSettler::IsRefutedByRay() {
  improving_ray_ = HasImprovingRay();
  return improving_ray_;
}

void LpSettler::Remember(const std::vector<double>& point) {
  const double sense = model_.maximize ? -1.0 : 1.0;
  if (point_found_.empty() ||
      sense * ObjectiveAt(model_, point.data()) <
          sense * ObjectiveAt(model_, point_found_.data())) {
    point_found_ = point;
  }
}

std::optional<LpOutcome> LpSettler::CutShort(const ClpSimplex& clp) const {
  if (context_->ShouldStop()) {
    return Outcome(MPSOLVER_CANCELLED_BY_USER, "The solve was interrupted.");
  }
  if (clp.status() == 3 || context_->OutOfTime()) {
    return Outcome(MPSOLVER_NOT_SOLVED,
                   "CLP stopped on its time or iteration limit.");
  }
  return std::nullopt;
}

bool LpSettler::StopsHere(const ClpSimplex& clp) const {
  return context_->ShouldStop() || context_->OutOfTime() ||
         clp.status() == 3;
}

LpOutcome LpSettler::Outcome(MPSolverResponseStatus status, std::string text) {
  LpOutcome outcome;
  outcome.status = status;
  outcome.text = std::move(text);
  return outcome;
}

LpOutcome LpSettler::Unbounded() {
  return Outcome(MPSOLVER_UNBOUNDED, "The problem is unbounded.");
}

LpOutcome LpSettler::Optimal(std::unique_ptr<ClpSimplex> clp) const {
  LpOutcome outcome = Outcome(MPSOLVER_OPTIMAL, "");
  outcome.point = *CheckedPoint(model_, clp->getColSolution(),
                                /*integrality=*/false);
  outcome.solver = std::move(clp);
  return outcome;
}

}  // namespace velmora::tesk
