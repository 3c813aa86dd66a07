#ifndef KELVANE_LINEAR_SOLVER_COIN_CLAIMS_H_
#define KELVANE_LINEAR_SOLVER_COIN_CLAIMS_H_

// Checks of what CLP and CBC claim, made on the model itself and not in the
// solvers' scaled space: a point is held to the tolerance that fennix
// promises, and a verdict of the branch and cut is confirmed where it rests
// on machinery that has been seen to misjudge badly scaled models.

#include <optional>
#include <vector>

#include "kelvane/linear_solver/coin_model.h"

namespace velmora::tesk {

// How far a point may leave a row's side: kPointRowTolerance * (1 + |side|),
// whatever the magnitude of the point.  Column bounds and integrality hold
// exactly (values within 1e-6 are moved onto them before the rows are
// checked).
inline constexpr double kPointRowTolerance = 1e-6;

// sum(a_ij * x_j) over row `row`, correct to the last bit or so: each
// product is split exactly (fused multiply-add) and the parts are added with
// compensation, so that terms of 1e15 that cancel leave the true remainder
// and not the rounding of their sum.
double RowActivity(const CoinLinearModel& model, int row, const double* x);

// `x` moved into the column bounds (and, with `integrality`, rounded on the
// integer columns) when it satisfies the model: each value within
// kPointRowTolerance (1 + |bound|) of its bounds (and of an integer), each
// row, at the moved point, within kPointRowTolerance (1 + |side|).  Nothing
// otherwise, and nothing for a value of 1e15 or more (a ray's, not a
// point's).
std::optional<std::vector<double>> CheckedPoint(const CoinLinearModel& model,
                                                const double* x,
                                                bool integrality);

// True when the row duals `y` prove the point `x` (a checked point of the
// linear program `model`) optimal: the bound that weak duality gives with
// these duals, taken from the model itself and not from the solver, is
// within 1e-7 (1 + |objective|) of the point's objective.  Each row adds
// y_i times the side that its sign calls for (or the activity, where the
// point holds the row only within its tolerance) and each column its
// reduced cost c_j - a_j.y times the bound that the sign calls for.  A
// reduced cost on a column without that bound (or a dual on a row without
// that side) proves nothing, unless it is below 1e-9 of the magnitudes it
// is made of: a simplex can end, by its own tolerances, with a free column
// that still improves the objective by 1.6e-7 a unit over ten million
// units.
bool IsOptimalityProven(const CoinLinearModel& model,
                        const std::vector<double>& x, const double* y);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_CLAIMS_H_
