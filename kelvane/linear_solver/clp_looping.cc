#include "kelvane/linear_solver/clp_looping.h"

#include <algorithm>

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

}  // namespace velmora::tesk
