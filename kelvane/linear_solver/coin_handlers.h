#ifndef KELVANE_LINEAR_SOLVER_COIN_HANDLERS_H_
#define KELVANE_LINEAR_SOLVER_COIN_HANDLERS_H_

// The handlers through which CLP and CBC report to a solve: their log lines
// go to the solve's log callback, and their simplex stops on the solve's
// stop request, its time limit, or a loop.

#include "ClpEventHandler.hpp"
#include "CoinMessageHandler.hpp"
#include "kelvane/linear_solver/clp_looping.h"
#include "kelvane/linear_solver/coin_solvers.h"

namespace velmora::tesk {

// Receives every message that passes the solver's log level.
// CBC's own lines show objective values in the model's sense and with its
// offset once `SetObjective` was called (see coin_log.h).
class LogHandler : public CoinMessageHandler {
 public:
  explicit LogHandler(CoinSolveContext* context) : context_(context) {}
  LogHandler(const LogHandler&) = default;
  LogHandler& operator=(const LogHandler&) = default;

  void SetObjective(double sense, double offset) {
    sense_ = sense;
    offset_ = offset;
  }

  int print() override;
  CoinMessageHandler* clone() const override { return new LogHandler(*this); }

 private:
  CoinSolveContext* context_;
  double sense_ = 1.0;
  double offset_ = 0.0;
};

// Stops CLP's simplex at the next iteration once a stop was asked for, or
// once it has gone round in circles (see clp_looping.h); the latter is
// recorded in `*looped` when given.  With a `limit`, also once that is
// reached (which it records).
class ClpStopHandler : public ClpEventHandler {
 public:
  explicit ClpStopHandler(const CoinSolveContext* context,
                          bool* looped = nullptr, ClpLpLimit* limit = nullptr)
      : context_(context), looped_(looped), limit_(limit) {}
  ClpStopHandler(const ClpStopHandler&) = default;

  int event(Event which) override;
  ClpEventHandler* clone() const override { return new ClpStopHandler(*this); }

 private:
  const CoinSolveContext* context_;
  bool* looped_;
  ClpLpLimit* limit_;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_HANDLERS_H_
