#ifndef KELVANE_LINEAR_SOLVER_CLP_LOOPING_H_
#define KELVANE_LINEAR_SOLVER_CLP_LOOPING_H_

// A simplex that goes round in circles, seen from outside.

#include "ClpSimplex.hpp"

namespace velmora::tesk {

// True when CLP's working tolerances have run far beyond the ones it was
// given.  Each time CLP sees its simplex return to the same state it widens
// them by 5% and goes on; on a node LP of a badly scaled model (coefficients
// from 1e-4 to 9e5) the dual simplex did so 944 times in one solve, until
// the dual tolerance passed 1e10 and CLP's check of its own state asserted,
// aborting the process.  Long before that the tolerances decide nothing: the
// LP is given up (ten thousand times the tolerance given: some 190 rounds,
// where a sound solve widens them by a factor of 5 or so).
bool HasLoopedAway(const ClpSimplex& clp);

// The widest tolerance handed to CLP.  A simplex that loops widens its
// tolerance by 5% before the next look from outside, and from 9.9e9 that
// one step passed 1e10, where CLP asserts: wider tolerances are held here,
// ten rounds short of that (they let anything pass either way).
inline constexpr double kWidestClpTolerance = 1e9;

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CLP_LOOPING_H_
