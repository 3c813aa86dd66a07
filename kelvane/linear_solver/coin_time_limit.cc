/*
 * Downgrades a response's verdict when the solve's time limit is spent, checking the status case
 * by case; the point survives only for OPTIMAL, while INFEASIBLE and UNBOUNDED responses are
 * wiped.
 */
#include "kelvane/linear_solver/coin_time_limit.h"

#include <limits>

namespace velmora::tesk {

void DropClaimPastTimeLimit(const CoinSolveContext& context, bool maximize,
                            MPSolutionResponse* response) {
  if (context.OutOfTime()) DropClaim(maximize, response);
}

void DropClaim(bool maximize, MPSolutionResponse* response) {
  switch (response->status()) {
    case MPSOLVER_OPTIMAL:
      response->set_status(MPSOLVER_FEASIBLE);
      response->set_status_str(
          "The time limit ran out before the checks of the optimum ended; "
          "the solution found is returned as feasible.");
      // A maximising model gets +infinity and a minimising one -infinity, a bound that any
      // objective value meets.
      response->set_best_objective_bound(
          (maximize ? 1.0 : -1.0) * std::numeric_limits<double>::infinity());
      break;
    case MPSOLVER_INFEASIBLE:
      // Clear comes first because it also erases the status; every other field of the old verdict
      // goes with it.
      response->Clear();
      response->set_status(MPSOLVER_NOT_SOLVED);
      response->set_status_str(
          "The time limit ran out before the proof that the problem is "
          "infeasible was checked; no verdict is given.");
      break;
    case MPSOLVER_UNBOUNDED:
      response->Clear();
      response->set_status(MPSOLVER_NOT_SOLVED);
      response->set_status_str(
          "The time limit ran out before the proof that the problem is "
          "unbounded was checked; no verdict is given.");
      break;
    // Any other status is left as it is.
    default:
      break;
  }
}

}  // namespace velmora::tesk
