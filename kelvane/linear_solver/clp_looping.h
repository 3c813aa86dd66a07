#ifndef KELVANE_LINEAR_SOLVER_CLP_LOOPING_H_
#define KELVANE_LINEAR_SOLVER_CLP_LOOPING_H_

// A simplex that goes round in circles, seen from outside.

#include "ClpSimplex.hpp"
#include "kelvane/util/time_limit.h"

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

// A bound on every LP that CLP solves for one branch and cut.  CBC reads its
// clock between nodes only, so a node LP that does not end keeps the search
// past its time limit for as long as it runs: on a badly scaled model (seed
// 45505172) the primal simplex of one node LP pivoted two million times at
// one objective, refactorizing after each pivot, and never came back.  Such
// an LP is stopped from CLP's event handler once the time limit is spent, or
// once one solve has run far more iterations than a sound one of its size
// takes.  An LP stopped so proves nothing (CBC takes it for an infeasible
// node): the search it served must end without a verdict.
class ClpLpLimit {
 public:
  // `time_limit_seconds` <= 0: no time limit, only the bound on iterations.
  explicit ClpLpLimit(double time_limit_seconds);

  // True when `clp`'s current solve must stop; the reason is kept.
  bool Reached(const ClpSimplex& clp);

  bool out_of_time() const { return out_of_time_; }
  bool out_of_iterations() const { return out_of_iterations_; }
  bool reached() const { return out_of_time_ || out_of_iterations_; }

  // The most iterations one solve of an LP with `rows` rows and `columns`
  // columns may take.
  static int IterationBound(int rows, int columns);

 private:
  velmora::TimeLimit time_limit_;
  bool out_of_time_ = false;
  bool out_of_iterations_ = false;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CLP_LOOPING_H_
