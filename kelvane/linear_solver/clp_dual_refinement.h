#ifndef KELVANE_LINEAR_SOLVER_CLP_DUAL_REFINEMENT_H_
#define KELVANE_LINEAR_SOLVER_CLP_DUAL_REFINEMENT_H_

// Row duals of an optimal basis with the rounding of the simplex taken out.

#include <optional>
#include <vector>

#include "ClpSimplex.hpp"
#include "kelvane/linear_solver/coin_model.h"

namespace velmora::tesk {

// The row duals y of `solved` (which CLP left optimal on `model`), refined
// so that the reduced cost c_j - a_j.y of each basic column is zero to the
// rounding of y itself.  The simplex computes y in its scaled space and
// leaves residues there (1e-13 on free columns whose terms are of size
// 20, in an LP of 2,000 columns), which a proof of optimality must weigh at
// the largest value a free column may take; the residues are computed
// exactly on the model and removed by the transposed solves with an
// unscaled factorization of the basis (iterative refinement).  Nothing
// when no factorization could be had (a stop, a limit, a basis that is not
// optimal unscaled within a few iterations).  The refined duals prove
// nothing by themselves: they are checked like any others.
std::optional<std::vector<double>> RefinedRowDuals(const CoinLinearModel& model,
                                                   const ClpSimplex& solved);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CLP_DUAL_REFINEMENT_H_
