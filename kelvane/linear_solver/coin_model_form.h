#ifndef KELVANE_LINEAR_SOLVER_COIN_MODEL_FORM_H_
#define KELVANE_LINEAR_SOLVER_COIN_MODEL_FORM_H_

// A CoinLinearModel as CLP and CBC take it: its data in the form that
// COIN-OR's loaders read, the traits of its data that decide which of the
// solvers' machinery it can be given, and the objective of a point.

#include <vector>

#include "CoinPackedMatrix.hpp"
#include "kelvane/linear_solver/coin_model.h"

class OsiClpSolverInterface;

namespace velmora::tesk {

// COIN-OR's loaders take COIN_DBL_MAX for an infinite bound.
std::vector<double> CoinBounds(const std::vector<double>& bounds);

// The rows of `model` as a row-ordered matrix.
CoinPackedMatrix RowMatrix(const CoinLinearModel& model);

// Loads `model` (with a zero objective when asked) into `solver`, integer
// columns marked.
void LoadOsi(const CoinLinearModel& model, bool zero_objective,
             OsiClpSolverInterface* solver);

// True when the nonzero magnitudes of the matrix and the objective span at
// most 1e8 and stay within [1e-6, 1e8].
bool IsWellScaled(const CoinLinearModel& model);

// True when the magnitudes span at most 1e5: wider (a big-M row of 1e6 beside
// coefficients of 1) and the dual simplex's hot starts of strong branching
// meet bounds it made up itself where CLP asserts they cannot be, aborting
// the process (x <= 1e6 z over a free integer column did).
bool SuitsHotStarts(const CoinLinearModel& model);

// True when every integer column has both bounds finite.
bool HasBoundedIntegers(const CoinLinearModel& model);

// The objective of `model` at `x`, offset included.
double ObjectiveAt(const CoinLinearModel& model, const double* x);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_MODEL_FORM_H_
