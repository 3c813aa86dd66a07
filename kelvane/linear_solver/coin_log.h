#ifndef KELVANE_LINEAR_SOLVER_COIN_LOG_H_
#define KELVANE_LINEAR_SOLVER_COIN_LOG_H_

// CBC minimises; a maximising model reaches it with its objective negated,
// and CBC's log lines show objective values in that minimising sense,
// without the model's offset.  This turns them back into the model's own.

#include <optional>
#include <string>

#include "CoinMessageHandler.hpp"

namespace velmora::tesk {

// The line that `handler` is printing, with every objective value v of a
// CBC message that reports objectives shown as sense * v + offset (sense
// -1 for a maximising model); nothing when the line is not such a message
// or sense is 1 and offset 0 (the line stands as it is).
std::optional<std::string> CbcLineInModelSense(
    const CoinMessageHandler& handler, double sense, double offset);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_LOG_H_
