#include "kelvane/linear_solver/clp_looping.h"

#include <algorithm>
#include <limits>

namespace velmora::tesk {

bool HasLoopedAway(const ClpSimplex& clp) {
  constexpr double kWidening = 1e4;
  // CLP asserts once a working tolerance reaches this.
  constexpr double kCeiling = 1e10;
  auto ran_away = [&](double current, double given) {
    // Halfway between what was given and the ceiling, for tolerances given
    // so wide that ten thousand times them would pass it.
    return current > std::min(kWidening * given, 0.5 * (given + kCeiling));
  };
  return ran_away(clp.currentDualTolerance(), clp.dualTolerance()) ||
         ran_away(clp.currentPrimalTolerance(), clp.primalTolerance());
}

ClpLpLimit::ClpLpLimit(double time_limit_seconds)
    : time_limit_(time_limit_seconds > 0.0
                      ? time_limit_seconds
                      : std::numeric_limits<double>::infinity()) {}

int ClpLpLimit::IterationBound(int rows, int columns) {
  // A sound simplex takes a few times as many iterations as the LP has
  // rows; this is a hundred times its size, and never less than 100,000
  // (a second or two of small pivots).
  const long bound = 100000L + 100L * (static_cast<long>(rows) + columns);
  return static_cast<int>(
      std::min<long>(bound, std::numeric_limits<int>::max()));
}

bool ClpLpLimit::Reached(const ClpSimplex& clp) {
  // CLP counts the iterations of each solve from zero.
  if (clp.numberIterations() >
      IterationBound(clp.numberRows(), clp.numberColumns())) {
    out_of_iterations_ = true;
  }
  if (time_limit_.LimitReached()) out_of_time_ = true;
  return reached();
}

}  // namespace velmora::tesk
