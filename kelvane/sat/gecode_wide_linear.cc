// A linear propagator of our own for sums whose terms leave 32 bits.  The
// engine's linear propagators compute in the engine's integer type and give
// wrong prunings once a single term (2 * 2^30, say) wraps around, even when
// the constraint's range is far inside the engine's limits; this one
// computes every term and sum in 128 bits.

#include "kelvane/sat/gecode_wide_linear.h"

#include <algorithm>
#include <utility>
#include <cstdint>
#include <vector>

#include "gecode/int.hh"
#include "gecode/kernel.hh"
#include "kelvane/sat/wide_int.h"

namespace velmora::sat {
namespace {

using Gecode::ExecStatus;
using Gecode::Home;
using Gecode::ModEventDelta;
using Gecode::PropCost;
using Gecode::Space;
using Gecode::Int::BoolView;
using Gecode::Int::IntView;

// Rounds of narrowing in one run before the engine gets a turn.
constexpr int kMaxRounds = 64;

Wide Gcd(Wide p, Wide q) {  // p, q >= 0
  while (q != 0) p = std::exchange(q, p % q);
  return p;
}

// lo <= sum(a[i] * x[i]) <= hi, or reif -> (lo <= sum <= hi).
class WideLinear : public Gecode::Propagator {
 public:
  WideLinear(Home home, Gecode::ViewArray<IntView> x, const int64_t* a,
             int64_t lo, int64_t hi, BoolView b, bool reified)
      : Propagator(home), x_(x), lo_(lo), hi_(hi), b_(b), reified_(reified) {
    a_ = static_cast<Space&>(home).alloc<int64_t>(x_.size());
    for (int i = 0; i < x_.size(); ++i) a_[i] = a[i];
    x_.subscribe(home, *this, Gecode::Int::PC_INT_BND);
    if (reified_) b_.subscribe(home, *this, Gecode::Int::PC_BOOL_VAL);
  }

  WideLinear(Space& home, WideLinear& p)
      : Propagator(home, p), lo_(p.lo_), hi_(p.hi_), reified_(p.reified_) {
    x_.update(home, p.x_);
    if (reified_) b_.update(home, p.b_);
    a_ = home.alloc<int64_t>(x_.size());
    for (int i = 0; i < x_.size(); ++i) a_[i] = p.a_[i];
  }

  Gecode::Actor* copy(Space& home) override {
    return new (home) WideLinear(home, *this);
  }

  PropCost cost(const Space&, const ModEventDelta&) const override {
    return PropCost::linear(PropCost::LO, x_.size());
  }

  void reschedule(Space& home) override {
    x_.reschedule(home, *this, Gecode::Int::PC_INT_BND);
    if (reified_) b_.reschedule(home, *this, Gecode::Int::PC_BOOL_VAL);
  }

  size_t dispose(Space& home) override {
    x_.cancel(home, *this, Gecode::Int::PC_INT_BND);
    if (reified_) b_.cancel(home, *this, Gecode::Int::PC_BOOL_VAL);
    home.free<int64_t>(a_, x_.size());
    (void)Propagator::dispose(home);
    return sizeof(*this);
  }

  ExecStatus propagate(Space& home, const ModEventDelta&) override {
    if (reified_ && b_.zero()) return home.ES_SUBSUMED(*this);
    Wide smin = 0, smax = 0;
    for (int i = 0; i < x_.size(); ++i) {
      smin += TermMin(i);
      smax += TermMax(i);
    }
    if (smin > hi_ || smax < lo_) {
      if (!reified_) return Gecode::ES_FAILED;
      GECODE_ME_CHECK(b_.zero(home));
      return home.ES_SUBSUMED(*this);
    }
    if (smin >= lo_ && smax <= hi_) return home.ES_SUBSUMED(*this);
    if (reified_ && !b_.one()) return Gecode::ES_FIX;
    // Each bound is computed at once from the others' bounds, and the
    // rounds go on while they move one: a run ends at this constraint's
    // own fixpoint, as the engine's linear propagators do.  After many
    // rounds the engine gets a turn (and with it the interrupt check).
    for (int round = 0; round < kMaxRounds; ++round) {
      bool changed = false;
      for (int i = 0; i < x_.size(); ++i) {
        const Wide tmin = TermMin(i), tmax = TermMax(i);
        // a[i] * x[i] lies in [low, high] given the other terms' reach.
        const Wide low = Wide{lo_} - (smax - tmax);
        const Wide high = Wide{hi_} - (smin - tmin);
        const Wide a = a_[i];
        Wide new_min, new_max;
        if (a > 0) {
          new_min = CeilDiv(low, a);
          new_max = FloorDiv(high, a);
        } else {
          new_min = CeilDiv(-high, -a);
          new_max = FloorDiv(-low, -a);
        }
        IntView x = x_[i];
        if (new_min > x.max() || new_max < x.min()) return Gecode::ES_FAILED;
        if (new_min > x.min()) {
          GECODE_ME_CHECK(x.gq(home, static_cast<int>(new_min)));
          changed = true;
        }
        if (new_max < x.max()) {
          GECODE_ME_CHECK(x.lq(home, static_cast<int>(new_max)));
          changed = true;
        }
        smin += TermMin(i) - tmin;
        smax += TermMax(i) - tmax;
      }
      if (smin >= lo_ && smax <= hi_) return home.ES_SUBSUMED(*this);
      if (!changed) return Gecode::ES_FIX;
    }
    return Gecode::ES_NOFIX;
  }

 private:
  Wide TermMin(int i) const {
    return a_[i] > 0 ? Wide{a_[i]} * x_[i].min() : Wide{a_[i]} * x_[i].max();
  }
  Wide TermMax(int i) const {
    return a_[i] > 0 ? Wide{a_[i]} * x_[i].max() : Wide{a_[i]} * x_[i].min();
  }

  Gecode::ViewArray<IntView> x_;
  int64_t* a_;
  int64_t lo_, hi_;
  BoolView b_;
  bool reified_;
};

}  // namespace

bool FitsEngineLinear(const std::vector<int64_t>& a,
                      const std::vector<int64_t>& lo,
                      const std::vector<int64_t>& hi, int64_t c) {
  // The sum of the terms' magnitudes bounds every partial sum.
  Wide magnitude = c < 0 ? -Wide{c} : Wide{c};
  for (size_t i = 0; i < a.size(); ++i) {
    const Wide m = std::max(lo[i] < 0 ? -Wide{lo[i]} : Wide{lo[i]},
                            hi[i] < 0 ? -Wide{hi[i]} : Wide{hi[i]});
    magnitude += (a[i] < 0 ? -Wide{a[i]} : Wide{a[i]}) * m;
    if (magnitude > Gecode::Int::Limits::max) return false;
  }
  return true;
}

void PostWideLinear(Home home, const std::vector<int64_t>& a,
                    const Gecode::IntVarArgs& x, int64_t lo, int64_t hi,
                    const Gecode::BoolVar* reif) {
  if (home.failed()) return;
  // Divided by the coefficients' common divisor, the range tightens to the
  // multiples the sum can take: 2x - 2y == 1 fails at once instead of
  // narrowing x and y one unit per round.
  Wide g = 0;
  for (int64_t c : a) g = Gcd(g, c < 0 ? -Wide{c} : Wide{c});
  std::vector<int64_t> scaled(a);
  if (g > 1) {
    for (int64_t& c : scaled) c = static_cast<int64_t>(c / g);
    lo = static_cast<int64_t>(CeilDiv(lo, g));
    hi = static_cast<int64_t>(FloorDiv(hi, g));
  }
  Gecode::ViewArray<IntView> views(home, x);
  BoolView b = reif ? BoolView(*reif) : BoolView();
  if (views.size() == 0 || lo > hi) {
    if (lo <= 0 && 0 <= hi) return;
    if (reif) {
      Gecode::rel(home, *reif, Gecode::IRT_EQ, 0);
    } else {
      home.fail();
    }
    return;
  }
  (void)new (home)
      WideLinear(home, views, scaled.data(), lo, hi, b, reif != nullptr);
}

}  // namespace velmora::sat
