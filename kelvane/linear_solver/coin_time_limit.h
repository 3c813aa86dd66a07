#ifndef KELVANE_LINEAR_SOLVER_COIN_TIME_LIMIT_H_
#define KELVANE_LINEAR_SOLVER_COIN_TIME_LIMIT_H_

// The time limit of a CLP or CBC solve covers the checks of its verdict.

#include "kelvane/linear_solver/coin_solvers.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora::tesk {

// A verdict in `response` that a solve reached once its time limit was
// spent loses its proof: a check that the limit cut short, at whatever depth
// of the solve, proves nothing, and a claim is made only while every check
// behind it ended in time.  OPTIMAL becomes FEASIBLE (the point stays; the
// bound becomes the trivial one of a `maximize` or minimising model),
// INFEASIBLE and UNBOUNDED become NOT_SOLVED.  Anything else stays.
void DropClaim(bool maximize, MPSolutionResponse* response);

// DropClaim once the time limit of `context` is spent.
void DropClaimPastTimeLimit(const CoinSolveContext& context, bool maximize,
                            MPSolutionResponse* response);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_TIME_LIMIT_H_
