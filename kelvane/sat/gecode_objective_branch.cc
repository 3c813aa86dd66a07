// A brancher of our own on the value of a linear objective.  Gecode's
// branchers choose values of variables; the objective is a sum that may
// leave the engine's integers, so its halves are posted as 64-bit sums.

#include "kelvane/sat/gecode_objective_branch.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "gecode/int.hh"
#include "gecode/kernel.hh"
#include "kelvane/sat/gecode_wide_linear.h"

namespace velmora::sat {
namespace {

using Wide = __int128;

using Gecode::Home;
using Gecode::Space;
using Gecode::Int::IntView;

class ObjectiveHalves : public Gecode::Brancher {
 public:
  // The first choice: the first solution by the variables, then the
  // halving (mid unused).  Every later one: sum <= mid, then sum >= mid + 1.
  class Split : public Gecode::Choice {
   public:
    Split(const Brancher& b, bool first, int64_t mid)
        : Choice(b, 2), first_(first), mid_(mid) {}
    bool first() const { return first_; }
    int64_t mid() const { return mid_; }
    void archive(Gecode::Archive& e) const override {
      Choice::archive(e);
      e << static_cast<int>(first_)
        << static_cast<int>(static_cast<uint64_t>(mid_) >> 32)
        << static_cast<int>(static_cast<uint32_t>(mid_));
    }

   private:
    bool first_;
    int64_t mid_;
  };

  ObjectiveHalves(Home home, Gecode::ViewArray<IntView> x, const int64_t* a,
                  MarkFirstSolutionOnly mark)
      : Brancher(home), x_(x), mark_(mark) {
    a_ = static_cast<Space&>(home).alloc<int64_t>(x_.size());
    for (int i = 0; i < x_.size(); ++i) a_[i] = a[i];
  }

  ObjectiveHalves(Space& home, ObjectiveHalves& b)
      : Brancher(home, b),
        mark_(b.mark_),
        state_(b.state_),
        lo_(b.lo_),
        hi_(b.hi_) {
    x_.update(home, b.x_);
    a_ = home.alloc<int64_t>(x_.size());
    for (int i = 0; i < x_.size(); ++i) a_[i] = b.a_[i];
  }

  Gecode::Actor* copy(Space& home) override {
    return new (home) ObjectiveHalves(home, *this);
  }

  size_t dispose(Space& home) override {
    home.free<int64_t>(a_, x_.size());
    (void)Brancher::dispose(home);
    return sizeof(*this);
  }

  // Only a wide objective is split at all; once halving, the halves go
  // down to single values.
  bool status(const Space&) const override {
    if (state_ == State::kVariablesOnly) return false;
    Wide lo, hi;
    Range(&lo, &hi);
    return hi - lo > (state_ == State::kUnsplit ? kMaxObjectiveWalk : 0);
  }

  const Gecode::Choice* choice(Space&) override {
    if (state_ == State::kUnsplit) return new Split(*this, true, 0);
    Wide lo, hi;
    Range(&lo, &hi);
    return new Split(*this, false, static_cast<int64_t>(lo + (hi - lo) / 2));
  }

  const Gecode::Choice* choice(const Space&, Gecode::Archive& e) override {
    int first, high, low;
    e >> first >> high >> low;
    const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(high))
                           << 32) |
                          static_cast<uint32_t>(low);
    return new Split(*this, first != 0, static_cast<int64_t>(bits));
  }

  Gecode::ExecStatus commit(Space& home, const Gecode::Choice& c,
                            unsigned int alternative) override {
    const Split& split = static_cast<const Split&>(c);
    if (split.first()) {
      if (alternative == 0) {
        state_ = State::kVariablesOnly;
        mark_(home);
      } else {
        state_ = State::kHalving;
      }
      return Gecode::ES_OK;
    }
    if (alternative == 0) {
      hi_ = split.mid();
    } else {
      lo_ = split.mid() + 1;
    }
    std::vector<int64_t> a(a_, a_ + x_.size());
    Gecode::IntVarArgs x(x_.size());
    for (int i = 0; i < x_.size(); ++i) x[i] = Gecode::IntVar(x_[i].varimp());
    PostWideLinear(home, a, x, lo_, hi_, nullptr);
    return home.failed() ? Gecode::ES_FAILED : Gecode::ES_OK;
  }

 private:
  enum class State : uint8_t { kUnsplit, kVariablesOnly, kHalving };

  // The values the sum may still take: within the halves chosen so far
  // and within its reach over the current bounds (which bounds reasoning
  // need not narrow to the half chosen: the halves themselves make sure
  // that every split shrinks the range).
  void Range(Wide* lo, Wide* hi) const {
    Wide reach_lo = 0, reach_hi = 0;
    for (int i = 0; i < x_.size(); ++i) {
      const Wide u = Wide{a_[i]} * x_[i].min(), v = Wide{a_[i]} * x_[i].max();
      reach_lo += std::min(u, v);
      reach_hi += std::max(u, v);
    }
    *lo = std::max<Wide>(reach_lo, lo_);
    *hi = std::min<Wide>(reach_hi, hi_);
  }

  Gecode::ViewArray<IntView> x_;
  int64_t* a_;
  MarkFirstSolutionOnly mark_;
  State state_ = State::kUnsplit;
  int64_t lo_ = std::numeric_limits<int64_t>::min();
  int64_t hi_ = std::numeric_limits<int64_t>::max();
};

}  // namespace

void BranchOnObjectiveHalves(Home home, const std::vector<int64_t>& a,
                             const Gecode::IntVarArgs& x,
                             MarkFirstSolutionOnly mark) {
  if (home.failed() || x.size() == 0) return;
  Gecode::ViewArray<IntView> views(home, x);
  (void)new (home) ObjectiveHalves(home, views, a.data(), mark);
}

}  // namespace velmora::sat
