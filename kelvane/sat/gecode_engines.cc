// The search engines behind GecodeEngine.
//
// Gecode's parallel engines count their busy workers and end the search
// when that count reaches zero.  An idle worker takes work from another's
// path under the other's lock, releases the lock, and only then counts
// itself busy.  In between, the worker it took from can finish what it has
// left and report itself idle: the count reaches zero, the search is
// reported complete, and the subtree just handed over is never explored (a
// better solution missed behind an "optimal" answer, or solutions missing
// from an enumeration).  A loaded machine, which may suspend a thread in
// that gap, makes it likely.
//
// The engines are class templates over a tracer type, so the same engines
// are instantiated here over a tracer of our own, whose hand-over counts
// the taker busy before it takes anything: the count can then not reach
// zero while work is on its way.  Lock order stays the engine's own (the
// search lock is never taken while holding a worker's lock).

#include "kelvane/sat/gecode_engines.h"

#include "gecode/search.hh"
#include "gecode/search/par/bab.hh"
#include "gecode/search/par/dfs.hh"
#include "gecode/search/par/engine.hh"

namespace velmora::sat {

// Records nothing, like Gecode's default; a type of its own so that the
// parallel engines over it are ours.
class SharedWorkTracer : public Gecode::Search::NoTraceRecorder {
 public:
  explicit SharedWorkTracer(Gecode::SearchTracer* t)
      : Gecode::Search::NoTraceRecorder(t) {}
};

}  // namespace velmora::sat

namespace Gecode::Search::Par {

template <>
Space* Engine<velmora::sat::SharedWorkTracer>::Worker::steal(
    unsigned long int& d, velmora::sat::SharedWorkTracer& myt,
    velmora::sat::SharedWorkTracer& ot) {
  // A quick look without the lock; a worker that turns out to have work
  // after all is asked again on the next round.
  if (!path.steal()) return nullptr;
  Engine& e = engine();
  // Busy before the work changes hands: the worker giving it away may run
  // out of its own work at any moment from here.
  e.m_search.acquire();
  ++e.n_busy;
  e.m_search.release();
  m.acquire();
  Space* s = path.steal(*this, d, myt, ot);
  m.release();
  // Nothing to take after all: idle again (which ends the search when
  // every other worker is idle too).
  if (s == nullptr) e.idle();
  return s;
}

}  // namespace Gecode::Search::Par

namespace velmora::sat {
namespace {

Gecode::Search::Engine* MakeEngine(GecodeCpSpace* root, bool branch_and_bound,
                                   const Gecode::Search::Options& options) {
  const Gecode::Search::Options o = options.expand();
  if (o.threads <= 1.0) {
    return branch_and_bound ? Gecode::Search::babengine(root, o)
                            : Gecode::Search::dfsengine(root, o);
  }
  if (branch_and_bound) {
    return new Gecode::Search::Par::BAB<SharedWorkTracer>(root, o);
  }
  return new Gecode::Search::Par::DFS<SharedWorkTracer>(root, o);
}

}  // namespace

GecodeEngine::GecodeEngine(GecodeCpSpace* root, bool branch_and_bound,
                           const Gecode::Search::Options& options)
    : Gecode::Search::Base<GecodeCpSpace>(
          MakeEngine(root, branch_and_bound, options)) {}

}  // namespace velmora::sat
