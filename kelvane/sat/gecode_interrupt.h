#ifndef KELVANE_SAT_GECODE_INTERRUPT_H_
#define KELVANE_SAT_GECODE_INTERRUPT_H_

#include <atomic>
#include <chrono>
#include <functional>

#include "gecode/int.hh"

namespace velmora::sat {

// Whether a search must end now: a stop was asked for, the time limit has
// passed, or the search is being wound down.  The engine asks between
// nodes; propagation asks too (see PostInterruptCheck()), since the
// propagation of a single node can take minutes when two constraints pass
// a bound back and forth across a wide domain, one unit at a time.
//
// Due() may be called from any thread at any time and never blocks.
class SearchInterrupt {
 public:
  using Clock = std::chrono::steady_clock;

  // `stop_requested` may be empty; a time limit of 0 or less (or NaN) is
  // no limit.
  SearchInterrupt(std::function<bool()> stop_requested, double time_limit,
                  Clock::time_point start);

  bool Due();
  // Whether Due() found the time limit passed.
  bool timed_out() const { return timed_out_.load(std::memory_order_relaxed); }

  // Makes Due() hold until Resume(), which also forgets every cut.
  void Halt() { halted_.store(true, std::memory_order_relaxed); }
  void Resume();

  // A node's propagation was given up because Due() held: the node counts
  // as failed, and what lies below it was never explored.
  void NoteCut() { cut_.store(true, std::memory_order_relaxed); }
  bool cut() const { return cut_.load(std::memory_order_relaxed); }

 private:
  const std::function<bool()> stop_requested_;
  bool has_deadline_ = false;
  Clock::time_point deadline_;
  std::atomic<bool> halted_{false};
  std::atomic<bool> timed_out_{false};
  std::atomic<bool> cut_{false};
};

// Posts a propagator that runs after every change of a bound of x (before
// costlier propagators run again) and fails the space, noting a cut, once
// `interrupt` is due.  A space's propagation then ends promptly however
// long it would run, as long as it keeps narrowing some variable of x.
void PostInterruptCheck(Gecode::Home home, const Gecode::IntVarArgs& x,
                        SearchInterrupt* interrupt);

}  // namespace velmora::sat

#endif  // KELVANE_SAT_GECODE_INTERRUPT_H_
