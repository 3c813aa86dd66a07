#ifndef KELVANE_LINEAR_SOLVER_CBC_POINTS_H_
#define KELVANE_LINEAR_SOLVER_CBC_POINTS_H_

// Integer points made whole on the model itself: a hint completed into a
// point, and a point of CBC's with its integers kept and its other columns
// chosen again by the settled LP (see clp_settle.h).

#include <optional>
#include <vector>

#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/coin_solvers.h"

namespace velmora::tesk {

// Turns the (possibly partial) hint into a full integer point: the hinted
// integer columns are fixed at their rounded values and an LP completes the
// rest.  Returns an empty vector when that gives no point that satisfies
// the model.
std::vector<double> CompleteHint(const CoinLinearModel& model,
                                 bool zero_objective);

// CBC's integer point `x` with its integer columns fixed at their rounded
// values and the other columns chosen again by the settled LP, when that
// gives a point that satisfies the model.  The node LP that found `x` held
// its rows in CBC's scaled space and tolerances; on badly scaled rows they
// can miss the model's by more than its tolerance while the integers are
// right.
std::optional<std::vector<double>> PolishedPoint(
    const CoinLinearModel& model, const double* x,
    const CoinSolveOptions& options, CoinSolveContext* context);

// The incumbent `best`, or the point the settled LP gives with its integers
// fixed when that is better by more than rounding.  CBC's incumbent comes
// from a node LP held in its scaled space and tolerances: beside a column at
// -9.4e7 with coefficients of 1e-4, a column of cost -1.5 stood 4.4e-5 short
// of its bound, and OPTIMAL was claimed 1.6e-6 (relative) above the optimum
// with those integers (seed 53504832).
std::vector<double> PolishedIncumbent(const CoinLinearModel& model,
                                      std::vector<double> best,
                                      const CoinSolveOptions& options,
                                      CoinSolveContext* context);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_POINTS_H_
