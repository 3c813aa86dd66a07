#ifndef KELVANE_LINEAR_SOLVER_COIN_PROOFS_H_
#define KELVANE_LINEAR_SOLVER_COIN_PROOFS_H_

// What a point, a set of duals or a ray proves about a linear model, checked
// on the model itself in compensated arithmetic and not in a solver's scaled
// space: a point that holds, an optimum its duals prove, multipliers that
// prove there is no point, a ray along which the objective improves without
// end.

#include <optional>
#include <vector>

#include "kelvane/linear_solver/coin_model.h"

namespace velmora::tesk {

// How far a point may leave a row's side: kPointRowTolerance * (1 + |side|),
// whatever the magnitude of the point.  Column bounds and integrality hold
// exactly (values within 1e-6 are moved onto them before the rows are
// checked).
inline constexpr double kPointRowTolerance = 1e-6;

// The least value that no point has: one of 1e15 or more is a ray's.
inline constexpr double kHugeValue = 1e15;

// Whether any of the n values of `x` is one that no point has (kHugeValue
// or more in magnitude, or not a number).
bool HasHugeValue(const double* x, int n);

// sum(a_ij * x_j) over row `row`, correct to the last bit or so: each
// product is split exactly (fused multiply-add) and the parts are added with
// compensation, so that terms of 1e15 that cancel leave the true remainder
// and not the rounding of their sum.
double RowActivity(const CoinLinearModel& model, int row, const double* x);

// `x` moved into the column bounds (and, with `integrality`, rounded on the
// integer columns) when it satisfies the model: each value within
// kPointRowTolerance (1 + |bound|) of its bounds (and of an integer), each
// row, at the moved point, within kPointRowTolerance (1 + |side|); with
// `integrality`, a row of integer coefficients over integer columns (see
// IsIntegerRow) exactly, within its sides rounded inward to integers.  Nothing
// otherwise, and nothing for a value of 1e15 or more (a ray's, not a
// point's).
std::optional<std::vector<double>> CheckedPoint(
    const CoinLinearModel& model, const double* x, bool integrality,
    double row_tolerance = kPointRowTolerance);

// The tolerance on the rows of a point that refutes an optimum: one that
// beats it only by leaning on the looser kPointRowTolerance (rows of 1e6
// beside objective coefficients of 1e5) refutes nothing.
inline constexpr double kRefutingRowTolerance = 1e-9;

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
// units.  Such a forgiven term proves the bound only over points of modest
// size: where one above the noise of the arithmetic (a dual of 1e-12 on a
// row of unit coefficients, a reduced cost of 1e-14 of its terms) could add
// more than the gap's tolerance at a point of 1e15 (beyond which a value is
// a ray's), `*needs_confirmation` (when given) is set, and the optimum stands only once no better point is found
// (a dual of 1.3e-15 on a row without upper side hid a better optimum at
// values of 8e11).
bool IsOptimalityProven(const CoinLinearModel& model,
                        const std::vector<double>& x, const double* y,
                        bool* needs_confirmation = nullptr);

// True when the row multipliers `y` (or `-y`) prove that `model` has no
// point: every row i held within kRefutingRowTolerance (1 + |side|) gives
// y_i a_i.x >= y_i times the side its sign calls for, so that sum(y_i a_i).x
// has a lower bound, while the column bounds (tightened by what the rows
// imply) give it an upper one below it.  Both are computed on the model with
// compensated arithmetic and must part by more than their rounding.  A
// multiplier on a row without the side its sign calls for is dropped.  A
// term of sum(y_i a_i) on a column without the bound its sign calls for
// proves nothing, unless it is below 1e-9 of the terms it is made of (the
// simplex leaves the rounding of its own arithmetic there) and a correction
// of the multipliers that cancels such terms exactly is shown to exist and
// to cost the contradiction less than it has (see CancellationCost), so that
// the proof holds at points of any size.  The multipliers are tried as they
// are, as whole numbers of a unit below their largest, and with a correction
// in long double that leaves smaller residues.  A simplex's "infeasible" is no more
// than its tolerances say: an unscaled primal simplex called a model
// infeasible whose point held every row within 1e-9.
bool IsInfeasibilityProven(const CoinLinearModel& model, const double* y);

// The ray `r` of a ray LP without the components that are noise beside its
// largest (below 1e-12 of it): the simplex leaves -5.6e-17 on a free column
// whose row is bounded below, and that component alone would make a true
// ray fail a check that holds each row to the rounding of its terms.
std::vector<double> CleanedRay(const std::vector<double>& r);

// The ray LP of `model`: the directions r of its recession cone (a.r >= 0
// under a finite lower side and <= 0 over a finite upper one, likewise r_j
// for the column bounds) that improve the model's objective by exactly
// `gain`; without an objective of its own.
CoinLinearModel RayModel(const CoinLinearModel& model, double gain = 1.0);

// The gain of the second ray LP, asked when the first one's ray fails the
// check: a ray's components can span 1e10, and at a gain of 1 the smallest
// that it needs (5.5e-16 on an integer column, 1.4e-12 on a free one, beside
// -4.8e-6) lie below the ray LP's tolerance, so the simplex leaves them at
// zero and the rows they balance fail by their whole terms.  At this gain
// they lie above it; the check of the ray does not depend on its scale.
inline constexpr double kLargeRayGain = 1e8;

// True when `r`, moved into the bounds of the recession cone (see
// RayModel), improves the objective and keeps every row on the side it
// must, both beyond the rounding of their terms (1e-9 of them): from any
// point of the model, the points along it then hold every row and improve
// without end.
bool IsImprovingRay(const CoinLinearModel& model, std::vector<double> r);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_PROOFS_H_
