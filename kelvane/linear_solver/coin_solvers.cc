#include "kelvane/linear_solver/coin_solvers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CbcEventHandler.hpp"
#include "CbcHeuristic.hpp"
#include "CbcHeuristicFPump.hpp"
#include "CbcHeuristicLocal.hpp"
#include "CbcModel.hpp"
#include "CglClique.hpp"
#include "CglFlowCover.hpp"
#include "CglGomory.hpp"
#include "CglKnapsackCover.hpp"
#include "CglMixedIntegerRounding2.hpp"
#include "CglProbing.hpp"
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
      p.primal_tolerance = d;
    } else if (key == "dual_tolerance") {
      s = need_double(true, &d);
      p.dual_tolerance = d;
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
class LogHandler : public CoinMessageHandler {
 public:
  explicit LogHandler(CoinSolveContext* context) : context_(context) {}
  LogHandler(const LogHandler&) = default;
  LogHandler& operator=(const LogHandler&) = default;

  int print() override {
    context_->Log(messageBuffer());
    return 0;
  }
  CoinMessageHandler* clone() const override { return new LogHandler(*this); }

 private:
  CoinSolveContext* context_;
};

// Stops CLP's simplex at the next iteration once a stop was asked for.
class ClpStopHandler : public ClpEventHandler {
 public:
  explicit ClpStopHandler(const CoinSolveContext* context)
      : context_(context) {}
  ClpStopHandler(const ClpStopHandler&) = default;

  int event(Event which) override {
    if ((which == endOfIteration || which == endOfFactorization) &&
        context_->ShouldStop()) {
      return 0;  // stopped by event: status 5
    }
    return -1;
  }
  ClpEventHandler* clone() const override { return new ClpStopHandler(*this); }

 private:
  const CoinSolveContext* context_;
};

// Stops CBC's branch and cut at its next event once a stop was asked for.
class CbcStopHandler : public CbcEventHandler {
 public:
  explicit CbcStopHandler(const CoinSolveContext* context)
      : context_(context) {}
  CbcStopHandler(const CbcStopHandler&) = default;

  CbcAction event(CbcEvent) override {
    return context_->ShouldStop() ? stop : noAction;
  }
  CbcEventHandler* clone() const override { return new CbcStopHandler(*this); }

 private:
  const CoinSolveContext* context_;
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

// True when the nonzero magnitudes of the matrix and the objective span at
// most 1e8 and stay within [1e-6, 1e8].
bool IsWellScaled(const CoinLinearModel& model) {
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
  if (largest == 0.0) return true;
  return smallest >= 1e-6 && largest <= 1e8 && largest <= 1e8 * smallest;
}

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
  const CoinParameters& params = options.parameters;
  LogHandler handler(context);
  handler.setLogLevel(context->output_enabled() ? params.log_level : 0);
  try {
    ClpSimplex clp;
    clp.passInMessageHandler(&handler);
    clp.setLogLevel(context->output_enabled() ? params.log_level : 0);
    const CoinPackedMatrix matrix = RowMatrix(model);
    const std::vector<double> col_lower = CoinBounds(model.column_lower);
    const std::vector<double> col_upper = CoinBounds(model.column_upper);
    const std::vector<double> row_lower = CoinBounds(model.row_lower);
    const std::vector<double> row_upper = CoinBounds(model.row_upper);
    clp.loadProblem(matrix, col_lower.data(), col_upper.data(),
                    model.objective.data(), row_lower.data(), row_upper.data());
    clp.setOptimizationDirection(model.maximize ? -1.0 : 1.0);
    if (params.primal_tolerance)
      clp.setPrimalTolerance(*params.primal_tolerance);
    if (params.dual_tolerance) clp.setDualTolerance(*params.dual_tolerance);
    if (params.max_iterations) clp.setMaximumIterations(*params.max_iterations);
    if (options.time_limit_seconds > 0.0) {
      clp.setMaximumWallSeconds(options.time_limit_seconds);
    }
    ClpStopHandler stop(context);
    clp.passInEventHandler(&stop);

    ClpSolve solve_options;
    solve_options.setSolveType(params.primal_simplex ? ClpSolve::usePrimal
                                                     : ClpSolve::useDual);
    // Presolve's bound arithmetic asserts (aborting the process) on badly
    // scaled rows, so those models are solved as they stand.
    const bool presolve = params.presolve.value_or(true) && IsWellScaled(model);
    solve_options.setPresolveType(presolve ? ClpSolve::presolveOn
                                           : ClpSolve::presolveOff);
    clp.initialSolve(solve_options);

    const int status = clp.status();
    if (status == 0) {
      SetStatus(&response, MPSOLVER_OPTIMAL, "");
      const double objective = clp.objectiveValue() + model.objective_offset;
      response.set_objective_value(objective);
      response.set_best_objective_bound(objective);
      const double* x = clp.primalColumnSolution();
      const double* rc = clp.dualColumnSolution();
      const double* y = clp.dualRowSolution();
      // Adding 0.0 turns the solver's -0.0 into 0.0.
      for (int j = 0; j < model.num_columns; ++j) {
        response.add_variable_value(x[j] + 0.0);
        response.add_reduced_cost(rc[j] + 0.0);
      }
      // Big-M rows of enforced constraints never occur in a linear program,
      // so every row is one of the model's constraints.
      for (int i = 0; i < model.num_rows; ++i) {
        response.add_dual_value(y[i] + 0.0);
      }
    } else if (context->ShouldStop()) {
      SetStatus(&response, MPSOLVER_CANCELLED_BY_USER,
                "The solve was interrupted.");
    } else if (status == 1) {
      SetStatus(&response, MPSOLVER_INFEASIBLE, "The problem is infeasible.");
    } else if (status == 2) {
      SetStatus(&response, MPSOLVER_UNBOUNDED, "The problem is unbounded.");
    } else if (status == 3) {
      SetStatus(&response, MPSOLVER_NOT_SOLVED,
                "CLP stopped on its time or iteration limit.");
    } else {
      SetStatus(&response, MPSOLVER_ABNORMAL,
                absl::StrCat("CLP stopped with status ", status, "."));
    }
  } catch (const CoinError& e) {
    response.Clear();
    SetStatus(&response, MPSOLVER_ABNORMAL,
              absl::StrCat("CLP failed: ", e.message()));
  }
  return response;
}

// ---------------------------------------------------------------------------
// CBC.

namespace {

// Turns a (possibly partial) hint into a full incumbent: the hinted integer
// columns are fixed at their rounded values and an LP completes the rest.
// Returns an empty vector when that gives no feasible integral point.
std::vector<double> CompleteHint(const CoinLinearModel& model,
                                 const OsiClpSolverInterface& solver) {
  CoinMessageHandler quiet;  // outlives the trial solver that uses it
  quiet.setLogLevel(0);
  std::unique_ptr<OsiSolverInterface> trial(solver.clone());
  trial->passInMessageHandler(&quiet);
  for (const auto& [column, value] : model.hint) {
    if (!model.is_integer[column]) continue;
    const double v = std::round(value);
    if (v < model.column_lower[column] || v > model.column_upper[column]) {
      return {};
    }
    trial->setColBounds(column, v, v);
  }
  trial->initialSolve();
  std::vector<double> values;
  if (trial->isProvenOptimal()) {
    const double* x = trial->getColSolution();
    values.assign(x, x + model.num_columns);
    for (int j = 0; j < model.num_columns; ++j) {
      if (!model.is_integer[j]) continue;
      const double r = std::round(values[j]);
      if (std::abs(values[j] - r) > 1e-6) return {};
      values[j] = r;
    }
  }
  return values;
}

// True when `x` satisfies the bounds, rows and integrality of `model` to
// within the solvers' usual tolerances.
bool IsFeasiblePoint(const CoinLinearModel& model, const double* x) {
  constexpr double kTolerance = 1e-6;
  auto slack = [](double bound) {
    return kTolerance * (1.0 + std::abs(bound));
  };
  for (int j = 0; j < model.num_columns; ++j) {
    if (!std::isfinite(x[j]) ||
        x[j] < model.column_lower[j] - slack(model.column_lower[j]) ||
        x[j] > model.column_upper[j] + slack(model.column_upper[j])) {
      return false;
    }
    if (model.is_integer[j] && std::abs(x[j] - std::round(x[j])) > kTolerance) {
      return false;
    }
  }
  for (int i = 0; i < model.num_rows; ++i) {
    double activity = 0.0;
    double magnitude = 0.0;  // cancellation in the sum widens the tolerance
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const double term = model.row_values[k] * x[model.row_columns[k]];
      activity += term;
      magnitude += std::abs(term);
    }
    const double extra = 1e-9 * magnitude;
    if (activity < model.row_lower[i] - slack(model.row_lower[i]) - extra ||
        activity > model.row_upper[i] + slack(model.row_upper[i]) + extra) {
      return false;
    }
  }
  return true;
}

}  // namespace

MPSolutionResponse SolveWithCbc(const CoinLinearModel& model,
                                const CoinSolveOptions& options,
                                CoinSolveContext* context) {
  MPSolutionResponse response;
  const CoinParameters& params = options.parameters;
  const int level = context->output_enabled() ? params.log_level : 0;
  LogHandler cbc_handler(context);
  cbc_handler.setLogLevel(level);
  // Node LPs would flood the log: the LP solver's own messages stay quiet.
  LogHandler lp_handler(context);
  lp_handler.setLogLevel(0);
  try {
    OsiClpSolverInterface solver;
    solver.passInMessageHandler(&lp_handler);
    const CoinPackedMatrix matrix = RowMatrix(model);
    const std::vector<double> col_lower = CoinBounds(model.column_lower);
    const std::vector<double> col_upper = CoinBounds(model.column_upper);
    const std::vector<double> row_lower = CoinBounds(model.row_lower);
    const std::vector<double> row_upper = CoinBounds(model.row_upper);
    solver.loadProblem(matrix, col_lower.data(), col_upper.data(),
                       model.objective.data(), row_lower.data(),
                       row_upper.data());
    for (int j = 0; j < model.num_columns; ++j) {
      if (model.is_integer[j]) solver.setInteger(j);
    }
    solver.setObjSense(model.maximize ? -1.0 : 1.0);
    if (params.primal_tolerance) {
      solver.setDblParam(OsiPrimalTolerance, *params.primal_tolerance);
    }
    if (params.dual_tolerance) {
      solver.setDblParam(OsiDualTolerance, *params.dual_tolerance);
    }
    const bool well_scaled = IsWellScaled(model);
    // As for CLP alone: no presolve on badly scaled rows.
    solver.setHintParam(OsiDoPresolveInInitial,
                        params.presolve.value_or(true) && well_scaled,
                        OsiHintDo);
    // A long root LP must stop on request too, not only the tree search.
    ClpStopHandler lp_stop(context);
    solver.getModelPtr()->passInEventHandler(&lp_stop);

    const std::vector<double> start = model.hint.empty()
                                          ? std::vector<double>()
                                          : CompleteHint(model, solver);

    CbcModel cbc(solver);
    cbc.passInMessageHandler(&cbc_handler);
    cbc.setLogLevel(level);
    cbc.solver()->passInMessageHandler(&lp_handler);
    cbc.solver()->messageHandler()->setLogLevel(0);
    CbcStopHandler stop(context);
    cbc.passInEventHandler(&stop);
    // Badly scaled models leave the LP in states that strong branching's hot
    // starts assert on (aborting the process); they branch without it.
    if (!well_scaled) {
      cbc.setNumberStrong(0);
      cbc.setNumberBeforeTrust(0);
    }
    if (options.time_limit_seconds > 0.0) {
      cbc.setUseElapsedTime(true);
      cbc.setMaximumSeconds(options.time_limit_seconds);
    }
    if (params.max_nodes) cbc.setMaximumNodes(*params.max_nodes);
    if (params.max_solutions) cbc.setMaximumSolutions(*params.max_solutions);
    if (params.relative_gap) cbc.setAllowableFractionGap(*params.relative_gap);
    if (params.absolute_gap) cbc.setAllowableGap(*params.absolute_gap);
    if (params.random_seed) cbc.setRandomSeed(*params.random_seed);

    // The usual generators of a branch and cut; the model copies each one.
    CglProbing probing;
    probing.setUsingObjective(true);
    probing.setMaxPass(1);
    probing.setMaxPassRoot(5);
    probing.setMaxProbe(10);
    probing.setMaxProbeRoot(1000);
    probing.setMaxLook(50);
    probing.setMaxLookRoot(500);
    probing.setMaxElements(200);
    probing.setRowCuts(3);
    CglGomory gomory;
    gomory.setLimit(300);
    CglKnapsackCover knapsack;
    CglClique clique;
    clique.setStarCliqueReport(false);
    clique.setRowCliqueReport(false);
    CglMixedIntegerRounding2 mir;
    CglFlowCover flow;
    if (params.cuts) {
      // Probing's bound arithmetic breaks down (and asserts) on badly scaled
      // rows; it is kept for the well-scaled models it pays off on.
      if (well_scaled) cbc.addCutGenerator(&probing, -1, "Probing");
      cbc.addCutGenerator(&gomory, -1, "Gomory");
      cbc.addCutGenerator(&knapsack, -1, "Knapsack");
      cbc.addCutGenerator(&clique, -1, "Clique");
      cbc.addCutGenerator(&mir, -1, "MixedIntegerRounding2");
      cbc.addCutGenerator(&flow, -1, "FlowCover");
    }
    CbcHeuristicLocal local(cbc);
    CbcHeuristicFPump pump(cbc);
    if (params.heuristics) {
      cbc.addHeuristic(&local);
      cbc.addHeuristic(&pump);
    }
    if (!start.empty()) {
      cbc.setBestSolution(start.data(), model.num_columns, COIN_DBL_MAX,
                          /*check=*/true);
    }

    cbc.initialSolve();
    cbc.branchAndBound();

    // CBC's own record of the incumbent's objective does not survive every
    // way of stopping, so the incumbent is checked and priced here.
    const double* best = cbc.bestSolution();
    if (best != nullptr && !IsFeasiblePoint(model, best)) best = nullptr;
    // After a stop request a finished tree proves nothing: a node whose LP
    // was cut short may have been pruned.
    const bool stopped = context->ShouldStop();
    auto set_solution = [&](MPSolverResponseStatus status, std::string text) {
      SetStatus(&response, status, std::move(text));
      double objective = model.objective_offset;
      for (int j = 0; j < model.num_columns; ++j) {
        objective += model.objective[j] * best[j];
      }
      response.set_objective_value(objective);
      // The bound is CBC's when it is one; otherwise the trivial one.
      const double sense = model.maximize ? -1.0 : 1.0;
      double bound = cbc.getBestPossibleObjValue() + model.objective_offset;
      // (A proven optimum within an allowed gap keeps CBC's bound; one
      // without a usable bound is its own bound.)
      if (!std::isfinite(bound) || std::abs(bound) >= 1e50 ||
          sense * bound >
              sense * objective + 1e-9 * (1 + std::abs(objective))) {
        bound = status == MPSOLVER_OPTIMAL
                    ? objective
                    : -sense * std::numeric_limits<double>::infinity();
      }
      response.set_best_objective_bound(bound);
      response.mutable_variable_value()->Add(best, best + model.num_columns);
    };
    if (!stopped && best != nullptr && cbc.isProvenOptimal()) {
      set_solution(MPSOLVER_OPTIMAL, "");
    } else if (!stopped && cbc.isProvenInfeasible()) {
      SetStatus(&response, MPSOLVER_INFEASIBLE, "The problem is infeasible.");
    } else if (!stopped && best == nullptr &&
               (cbc.isContinuousUnbounded() || cbc.isProvenDualInfeasible())) {
      SetStatus(&response, MPSOLVER_UNBOUNDED, "The problem is unbounded.");
    } else if (best != nullptr) {
      set_solution(MPSOLVER_FEASIBLE,
                   stopped ? "The solve was interrupted; the best solution "
                             "found is returned."
                           : "CBC stopped on a limit; the best solution found "
                             "is returned.");
    } else if (stopped) {
      SetStatus(&response, MPSOLVER_CANCELLED_BY_USER,
                "The solve was interrupted.");
    } else if (cbc.status() == 1) {
      SetStatus(&response, MPSOLVER_NOT_SOLVED,
                "CBC stopped on a limit before finding a solution.");
    } else {
      SetStatus(&response, MPSOLVER_ABNORMAL,
                absl::StrCat("CBC stopped with status ", cbc.status(), "."));
    }
  } catch (const CoinError& e) {
    response.Clear();
    SetStatus(&response, MPSOLVER_ABNORMAL,
              absl::StrCat("CBC failed: ", e.message()));
  }
  return response;
}

}  // namespace velmora::tesk
