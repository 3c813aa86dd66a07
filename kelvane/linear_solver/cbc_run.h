#ifndef KELVANE_LINEAR_SOLVER_CBC_RUN_H_
#define KELVANE_LINEAR_SOLVER_CBC_RUN_H_

// One run of CBC's branch and cut on a model: the LP solver and its
// tolerances, the cut generators and heuristics that suit the model, the
// handlers that stop the search and refuse points that are not the
// model's, and what the search ended with (see CbcResult).  Which runs a
// solve makes, and how their claims are checked, is decided by the caller.

#include <optional>
#include <vector>

#include "kelvane/linear_solver/coin_claims.h"
#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/coin_solvers.h"

namespace velmora::tesk {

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
  // A node budget of the search's own (beside any the caller set), after
  // which it ends on a limit (see UnscaledRepeatNodes).
  std::optional<int> max_nodes;
};

// The step between the objective values of any two points of `model`: the
// greatest common divisor of its objective coefficients where each nonzero
// one is an integer (below 2^53) on an integer column; 0 otherwise.  A
// bound less than one step from a point's value proves that point optimal.
double ObjectiveStep(const CoinLinearModel& model);

// The relative gap at which a branch and cut given no gap of its own stops
// where the objective has no step (see ObjectiveStep; with one, CBC prunes
// on its grid itself, and the optimum is exact): 1e-7, a tenth of the 1e-6
// to which an optimum is held and a fifth of the margin by which the
// checks of a claim ask a point to beat it (kOptimumMargin).  CBC's own
// absolute 1e-10 asks, on an objective of 4e9, for a bound closer than the
// rounding of the value itself, and the search ran on for the whole time
// limit after its bound had met the point (gaps of 2e-11 and 5e-9 of the
// objective, where HiGHS proves the same optimum at the root).  The gap
// counts against CBC's objective, which leaves out the offset, so it is
// set only without one.  A search that ends so is still held to its bound
// (the least over its open nodes).
std::optional<double> ProofRelativeGap(const CoinLinearModel& model);

// The node budget of a plain search repeated without scaling after the
// scaled one went through `scaled_nodes` nodes and ended without a point:
// four times as many, and at least 20,000.
int UnscaledRepeatNodes(int scaled_nodes);

// Runs CBC's branch and cut on `model` with the settings of `run`; the
// incumbent it returns is checked on `model` (as it stands or polished).
CbcResult RunCbc(const CoinLinearModel& model, const CoinSolveOptions& options,
                 CoinSolveContext* context, const CbcRun& run);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_RUN_H_
