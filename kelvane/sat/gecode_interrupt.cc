/*
 * SearchInterrupt folds a caller's stop callback, an optional deadline and a halt flag into one
 * non-blocking Due() check. InterruptCheck is a propagator that asks Due() on every 32nd run and
 * fails its space when due, noting a cut so callers can tell an interrupted node from a proven
 * failure. PostInterruptCheck attaches it to bound changes of the given variables. Resume() clears
 * the halt and cut flags but never timed_out_.
 */
#include "kelvane/sat/gecode_interrupt.h"

#include <algorithm>
#include <utility>

#include "gecode/kernel.hh"

namespace velmora::sat {

SearchInterrupt::SearchInterrupt(std::function<bool()> stop_requested,
                                 double time_limit, Clock::time_point start)
    : stop_requested_(std::move(stop_requested)) {
  // A NaN or non-positive limit fails this test, so has_deadline_ stays false and Due() never
  // checks the clock.
  if (time_limit > 0) {
    // Far-away limits would overflow the clock's range.
    const double seconds = std::min(time_limit, 1e9);
    deadline_ = start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
    has_deadline_ = true;
  }
}

bool SearchInterrupt::Due() {
  if (halted_.load(std::memory_order_relaxed)) return true;
  if (stop_requested_ && stop_requested_()) return true;
  // Once set, timed_out_ stays true; Resume() does not clear it.
  if (has_deadline_ && Clock::now() >= deadline_) {
    timed_out_.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void SearchInterrupt::Resume() {
  halted_.store(false, std::memory_order_relaxed);
  cut_.store(false, std::memory_order_relaxed);
}

namespace {

using Gecode::ExecStatus;
using Gecode::Home;
using Gecode::ModEventDelta;
using Gecode::PropCost;
using Gecode::Space;
using Gecode::Int::IntView;

// Looks at the interrupt once in this many runs: the clock is read at most
// every few microseconds of a long propagation.
constexpr unsigned kRunsPerLook = 32;

class InterruptCheck : public Gecode::Propagator {
 public:
  InterruptCheck(Home home, Gecode::ViewArray<IntView> x,
                 SearchInterrupt* interrupt)
      : Propagator(home), x_(x), interrupt_(interrupt) {
    x_.subscribe(home, *this, Gecode::Int::PC_INT_BND);
  }

  // Copying runs_ keeps the count going across clones, so a cloned space keeps the every-32nd
  // schedule rather than starting again at zero.
  InterruptCheck(Space& home, InterruptCheck& p)
      : Propagator(home, p), interrupt_(p.interrupt_), runs_(p.runs_) {
    x_.update(home, p.x_);
  }

  Gecode::Actor* copy(Space& home) override {
    return new (home) InterruptCheck(home, *this);
  }

  // The cheapest kind, so that it runs between the rounds of any exchange
  // of bounds among costlier propagators.
  PropCost cost(const Space&, const ModEventDelta&) const override {
    return PropCost::unary(PropCost::LO);
  }

  void reschedule(Space& home) override {
    x_.reschedule(home, *this, Gecode::Int::PC_INT_BND);
  }

  size_t dispose(Space& home) override {
    x_.cancel(home, *this, Gecode::Int::PC_INT_BND);
    (void)Propagator::dispose(home);
    return sizeof(*this);
  }

  ExecStatus propagate(Space&, const ModEventDelta&) override {
    // Runs 1 to 31 return ES_FIX without calling Due(); run 32 calls it, and so does every
    // multiple of 32 after that.
    if (++runs_ % kRunsPerLook == 0 && interrupt_->Due()) {
      interrupt_->NoteCut();
      return Gecode::ES_FAILED;
    }
    return Gecode::ES_FIX;
  }

 private:
  Gecode::ViewArray<IntView> x_;
  SearchInterrupt* interrupt_;
  unsigned runs_ = 0;
};

}  // namespace

void PostInterruptCheck(Home home, const Gecode::IntVarArgs& x,
                        SearchInterrupt* interrupt) {
  // Posts nothing for a failed space, an empty x or a null interrupt.
  if (home.failed() || x.size() == 0 || interrupt == nullptr) return;
  Gecode::ViewArray<IntView> views(home, x);
  (void)new (home) InterruptCheck(home, views, interrupt);
}

}  // namespace velmora::sat
