#include "kelvane/linear_solver/cbc_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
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
#include "CglGomory.hpp"
#include "CglMixedIntegerRounding2.hpp"
#include "OsiClpSolverInterface.hpp"
#include "kelvane/linear_solver/cbc_branching.h"
#include "kelvane/linear_solver/cbc_cut_generators.h"
#include "kelvane/linear_solver/cbc_plain_solver.h"
#include "kelvane/linear_solver/cbc_points.h"
#include "kelvane/linear_solver/cbc_polishing_model.h"
#include "kelvane/linear_solver/clp_looping.h"
#include "kelvane/linear_solver/coin_claims.h"
#include "kelvane/linear_solver/coin_handlers.h"
#include "kelvane/linear_solver/coin_model_form.h"

namespace velmora::tesk {
namespace {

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
                 const ClpLpLimit* lp_limit, MissedNodes* missed)
      : checked_(checked),
        missed_(missed),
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
      if (x != nullptr) {
        const bool refused = Refuses(x);
        NoteLeaf(refused ? std::nullopt
                         : std::optional<double>(ObjectiveAt(*checked_, x)));
        if (refused) return killSolution;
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

  // True when CBC's candidate `x` is to be refused.  A point with values of
  // 1e15 and more is no point (see CheckedPoint), and polished it has
  // another objective than the one CBC would prune with; refused, it leaves
  // its node's points unsearched, which the result then says.
  bool Refuses(const double* x) {
    if (HasHugeValue(x, checked_->num_columns)) {
      ++missed_->far_points;
      return true;
    }
    if (!CheckedPoint(*checked_, x, /*integrality=*/true).has_value() &&
        !PolishedPoint(*checked_, x, *options_, context_).has_value()) {
      return true;
    }
    return refuting != nullptr &&
           !RefutesNoPoint(*refuting, x, *options_, context_);
  }

  // Records the node LP's value where its point is integral and the
  // candidate there, with the objective `kept` (none: refused), is worse
  // than that value: CBC has nothing left to branch on there, and the node
  // ends with the points between the two unsearched (see
  // MissedNodes::unsearched_leaf).
  void NoteLeaf(std::optional<double> kept) {
    const OsiSolverInterface& lp = *model_->solver();
    const double* x = lp.getColSolution();
    if (x == nullptr || !lp.isProvenOptimal()) return;
    for (int j = 0; j < checked_->num_columns; ++j) {
      if (checked_->is_integer[j] &&
          std::abs(x[j] - std::nearbyint(x[j])) >
              model_->getIntegerTolerance()) {
        return;
      }
    }
    const double sense = checked_->maximize ? -1.0 : 1.0;
    const double value = sense * ObjectiveAt(*checked_, x);
    if (kept.has_value() &&
        sense * *kept <= value + kOptimumMargin * (1.0 + std::abs(value))) {
      return;
    }
    if (!missed_->unsearched_leaf.has_value() ||
        value < *missed_->unsearched_leaf) {
      missed_->unsearched_leaf = value;
    }
  }

  const CoinLinearModel* checked_;
  MissedNodes* missed_;  // far points refused are counted there
  const CoinSolveOptions* options_;
  CoinSolveContext* context_;
  const bool* lp_looped_;
  const ClpLpLimit* lp_limit_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

double ObjectiveStep(const CoinLinearModel& model) {
  constexpr double kExact = 0x1p53;
  std::int64_t step = 0;
  for (int j = 0; j < model.num_columns; ++j) {
    const double c = model.objective[j];
    if (c == 0.0) continue;
    if (!model.is_integer[j] || !(std::abs(c) < kExact) ||
        c != std::nearbyint(c)) {
      return 0.0;
    }
    step = std::gcd(step, static_cast<std::int64_t>(std::abs(c)));
  }
  return static_cast<double>(step);
}

std::optional<double> ProofRelativeGap(const CoinLinearModel& model) {
  constexpr double kProofGap = 1e-7;
  static_assert(kProofGap < kOptimumMargin);
  if (ObjectiveStep(model) != 0.0 || model.objective_offset != 0.0) {
    return std::nullopt;
  }
  return kProofGap;
}

int UnscaledRepeatNodes(int scaled_nodes) {
  constexpr int kLeast = 20000;
  constexpr int kMost = std::numeric_limits<int>::max() / 4;
  return std::max(kLeast, 4 * std::min(scaled_nodes, kMost));
}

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
      std::optional<std::vector<double>> polished =
          PolishedPoint(model, x, options, context);
      if (polished.has_value() && !IsLeafPoint(model, polished->data())) {
        // The LP's optimum leans on CLP's primal tolerance (1e-7 of a side
        // of 6.3, 1.3e-7 (1 + |side|)) where other points with those
        // integers hold every row within 1e-9: under a tight one it is
        // such a point.
        CoinSolveOptions tight = options;
        tight.parameters.primal_tolerance = 1e-9;
        polished = PolishedPoint(model, x, tight, context);
      }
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
  CbcStopHandler stop(&model, &options, context, &lp_looped, &lp_limit,
                      missed.get());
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
  if (params.max_nodes || run.max_nodes) {
    constexpr int kNone = std::numeric_limits<int>::max();
    cbc.setMaximumNodes(std::min(params.max_nodes.value_or(kNone),
                                 run.max_nodes.value_or(kNone)));
  }
  if (run.zero_objective) {
    // Any integer point answers the question.
    cbc.setMaximumSolutions(1);
  } else {
    if (params.max_solutions) cbc.setMaximumSolutions(*params.max_solutions);
    if (params.relative_gap) cbc.setAllowableFractionGap(*params.relative_gap);
    if (params.absolute_gap) cbc.setAllowableGap(*params.absolute_gap);
    if (!params.relative_gap && !params.absolute_gap) {
      // The search ends once its bound meets the incumbent (see
      // ProofRelativeGap): general-integer knapsacks of near-identical
      // columns kept branching for the whole time limit over a gap of
      // 0.079 on 4.25e9.
      if (const std::optional<double> gap = ProofRelativeGap(model)) {
        cbc.setAllowableFractionGap(*gap);
      }
    }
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
  if (run.cuts) {
    if (!run.plain && !run.zero_objective && SuitsProbing(model, well_scaled)) {
      cbc.addCutGenerator(&probing, -1, "Probing");
    }
    cbc.addCutGenerator(&gomory, -1, "Gomory");
    cbc.addCutGenerator(&knapsack, -1, "Knapsack");
    cbc.addCutGenerator(&clique, -1, "Clique");
    cbc.addCutGenerator(&mir, -1, "MixedIntegerRounding2");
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
  result.nodes = cbc.getNodeCount();
  result.dropped_leaning_node = missed->leaning > 0;
  result.dropped_unproven_node = missed->unproven > 0;
  if (missed->count > 0 && !result.stopped && result.unproven.empty()) {
    // The tree was closed over a node that holds points: its "none" (or
    // "none better") proves nothing.
    result.proven_optimal = false;
    result.proven_infeasible = false;
    result.unproven =
        "CBC's search dropped a node whose LP CLP called infeasible, while "
        "that LP has points (with values beyond 1e6, or away from an "
        "optimum CLP could not settle; CLP's ray does not prove it "
        "infeasible)";
  }
  if (missed->unsearched_leaf.has_value() && !result.stopped) {
    const double sense = model.maximize ? -1.0 : 1.0;
    const double leaf = *missed->unsearched_leaf;
    result.unsearched_leaf =
        result.best.empty() ||
        leaf < sense * ObjectiveAt(model, result.best.data()) -
                   kOptimumMargin * (1.0 + std::abs(leaf));
  }
  if (missed->far_points > 0 && !result.stopped && result.unproven.empty()) {
    result.proven_optimal = false;
    result.proven_infeasible = false;
    result.unproven =
        "CBC's search refused an integer point with values of 1e15 or more, "
        "and with it the points that its node held";
  }
  return result;
}

}  // namespace velmora::tesk
