#include "kelvane/linear_solver/coin_handlers.h"

#include <optional>
#include <string>

#include "kelvane/linear_solver/coin_log.h"

namespace velmora::tesk {

int LogHandler::print() {
  if (std::optional<std::string> line =
          CbcLineInModelSense(*this, sense_, offset_)) {
    context_->Log(*line);
  } else {
    context_->Log(messageBuffer());
  }
  return 0;
}

int ClpStopHandler::event(Event which) {
  if (which != endOfIteration && which != endOfFactorization) return -1;
  if (context_->ShouldStop()) return 0;  // stopped by event: status 5
  // The solve's time limit: CLP's own clock starts anew with each solve
  // of each LP, while the limit covers them all.
  if (context_->OutOfTime()) return 0;
  if (model_ != nullptr && HasLoopedAway(*model_)) {
    if (looped_ != nullptr) *looped_ = true;
    return 0;
  }
  if (limit_ != nullptr && model_ != nullptr && limit_->Reached(*model_)) {
    return 0;
  }
  return -1;
}

}  // namespace velmora::tesk
