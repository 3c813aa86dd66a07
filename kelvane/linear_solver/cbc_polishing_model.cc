/*
 * Runs each integer point through the stored rewriter before CBC's own check, and reports a value
 * no better than the rewritten point's objective.
 */
#include "kelvane/linear_solver/cbc_polishing_model.h"

#include <algorithm>

#include "OsiSolverInterface.hpp"

namespace velmora::tesk {

double PolishingCbcModel::checkSolution(double cutoff, double* solution,
                                        int fix_variables,
                                        double original_objective) {
  // The rewriter is empty unless one was given; rewriting first lets CBC's check see the new
  // point.
  if (rewrite_ && solution != nullptr) rewrite_(solution);
  const double value = CbcModel::checkSolution(cutoff, solution, fix_variables,
                                               original_objective);
  // CBC refuses a point with a value of 1e50 or more.
  if (solution == nullptr || value >= 1e50) return value;
  const OsiSolverInterface* lp = solver();
  const double* cost = lp->getObjCoefficients();
  double at_point = 0.0;
  // This is c·x over the solver's columns. getObjSense turns it to minimising sense, so max keeps
  // the worse value: for example, a value of 10 and an at_point of 12 give 12.
  for (int j = 0; j < lp->getNumCols(); ++j) at_point += cost[j] * solution[j];
  // In CBC's minimising sense.
  return std::max(value, lp->getObjSense() * at_point);
}

}  // namespace velmora::tesk
