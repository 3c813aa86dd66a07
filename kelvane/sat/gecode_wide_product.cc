// A product propagator of our own for factors whose products leave 32 bits.
// The engine multiplies two variables at a time into a variable of its
// integer type, so a product whose factors may reach 2^31 - 2 each cannot
// be formed there; this one forms every product in 128 bits (capped far
// beyond any number the engine holds) and narrows each factor by the
// target divided by the product of the others.

#include "kelvane/sat/gecode_wide_product.h"

#include <algorithm>
#include <limits>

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

// Products are capped at +/-2^62.  Every target lies well inside, so a
// capped number stands for "beyond the target" in comparisons, and a
// quotient by it rounds as a quotient by the true product would: both lie
// strictly between -1 and 1 on the same side of 0.
constexpr Wide kCap = Wide{1} << 62;

Wide Cap(Wide v) { return std::clamp(v, -kCap, kCap); }


// A closed interval of integers; empty when lo > hi.
struct Range {
  Wide lo, hi;
  bool Contains(Wide v) const { return lo <= v && v <= hi; }
  bool Empty() const { return lo > hi; }
};

constexpr Range kEmpty{kCap, -kCap};

Range Hull(Range a, Range b) {
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// The products u * v for u in a and v in b (both within the cap, so every
// corner fits in 128 bits before it is capped).
Range Times(Range a, Range b) {
  const Wide c[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
  return {Cap(*std::min_element(c, c + 4)), Cap(*std::max_element(c, c + 4))};
}

// The integers x with x * o in z for some o in `o`, which must not hold 0.
// Over the reals x = z / o is extreme at the corners, and rounding is
// monotone: the least integer is the least of the corners' ceilings.
Range Quotient(Range z, Range o) {
  Range r = kEmpty;
  for (Wide zc : {z.lo, z.hi}) {
    for (Wide oc : {o.lo, o.hi}) {
      r.lo = std::min(r.lo, CeilDiv(zc, oc));
      r.hi = std::max(r.hi, FloorDiv(zc, oc));
    }
  }
  return r;
}

// The integers x with x * o in z for some non-zero o in `o`.
Range QuotientByNonZero(Range z, Range o) {
  if (!o.Contains(0)) return Quotient(z, o);
  Range r = kEmpty;
  if (o.lo <= -1) r = Hull(r, Quotient(z, {o.lo, -1}));
  if (o.hi >= 1) r = Hull(r, Quotient(z, {1, o.hi}));
  return r;
}

// z == prod(x[i]), or reif -> (z == prod(x[i])).
class WideProduct : public Gecode::Propagator {
 public:
  WideProduct(Home home, Gecode::ViewArray<IntView> x, IntView z, BoolView b,
              bool reified)
      : Propagator(home), x_(x), z_(z), b_(b), reified_(reified) {
    x_.subscribe(home, *this, Gecode::Int::PC_INT_BND);
    z_.subscribe(home, *this, Gecode::Int::PC_INT_BND);
    if (reified_) b_.subscribe(home, *this, Gecode::Int::PC_BOOL_VAL);
  }

  WideProduct(Space& home, WideProduct& p)
      : Propagator(home, p), reified_(p.reified_) {
    x_.update(home, p.x_);
    z_.update(home, p.z_);
    if (reified_) b_.update(home, p.b_);
  }

  Gecode::Actor* copy(Space& home) override {
    return new (home) WideProduct(home, *this);
  }

  PropCost cost(const Space&, const ModEventDelta&) const override {
    return PropCost::linear(PropCost::LO, x_.size() + 1);
  }

  void reschedule(Space& home) override {
    x_.reschedule(home, *this, Gecode::Int::PC_INT_BND);
    z_.reschedule(home, *this, Gecode::Int::PC_INT_BND);
    if (reified_) b_.reschedule(home, *this, Gecode::Int::PC_BOOL_VAL);
  }

  size_t dispose(Space& home) override {
    x_.cancel(home, *this, Gecode::Int::PC_INT_BND);
    z_.cancel(home, *this, Gecode::Int::PC_INT_BND);
    if (reified_) b_.cancel(home, *this, Gecode::Int::PC_BOOL_VAL);
    (void)Propagator::dispose(home);
    return sizeof(*this);
  }

  ExecStatus propagate(Space& home, const ModEventDelta&) override {
    if (reified_ && b_.zero()) return home.ES_SUBSUMED(*this);
    Range product{1, 1};
    for (int i = 0; i < x_.size(); ++i) product = Times(product, Of(x_[i]));
    const Range z0 = Of(z_);
    if (product.hi < z0.lo || product.lo > z0.hi) {
      if (!reified_) return Gecode::ES_FAILED;
      GECODE_ME_CHECK(b_.zero(home));
      return home.ES_SUBSUMED(*this);
    }
    if (reified_ && !b_.one()) return Gecode::ES_FIX;
    bool changed = false;
    // The target within the product's reach (both within the engine's
    // integers where they meet).
    GECODE_ES_CHECK(Narrow(home, z_, product, &changed));
    for (int i = 0; i < x_.size(); ++i) {
      Range others{1, 1};
      for (int j = 0; j < x_.size(); ++j) {
        if (j != i) others = Times(others, Of(x_[j]));
      }
      const Range z = Of(z_);
      if (!z.Contains(0)) {
        // No factor is 0, and the others' product is not 0 either.
        if (x_[i].in(0)) {
          GECODE_ME_CHECK(x_[i].nq(home, 0));
          changed = true;
        }
        GECODE_ES_CHECK(
            Narrow(home, x_[i], QuotientByNonZero(z, others), &changed));
      } else if (!others.Contains(0)) {
        GECODE_ES_CHECK(Narrow(home, x_[i], Quotient(z, others), &changed));
      }
    }
    bool assigned = z_.assigned();
    for (int i = 0; i < x_.size() && assigned; ++i) {
      assigned = x_[i].assigned();
    }
    if (assigned) {
      Wide p = 1;
      for (int i = 0; i < x_.size(); ++i) p = Cap(p * x_[i].val());
      if (p != z_.val()) return Gecode::ES_FAILED;
      return home.ES_SUBSUMED(*this);
    }
    return changed ? Gecode::ES_NOFIX : Gecode::ES_FIX;
  }

 private:
  static Range Of(IntView v) { return {v.min(), v.max()}; }

  // Narrows v to r (which may be empty).
  static ExecStatus Narrow(Space& home, IntView v, Range r, bool* changed) {
    if (r.Empty() || r.lo > v.max() || r.hi < v.min()) {
      return Gecode::ES_FAILED;
    }
    if (r.lo > v.min()) {
      GECODE_ME_CHECK(v.gq(home, static_cast<int>(r.lo)));
      *changed = true;
    }
    if (r.hi < v.max()) {
      GECODE_ME_CHECK(v.lq(home, static_cast<int>(r.hi)));
      *changed = true;
    }
    return Gecode::ES_OK;
  }

  Gecode::ViewArray<IntView> x_;
  IntView z_;
  BoolView b_;
  bool reified_;
};

}  // namespace

void PostWideProduct(Home home, const Gecode::IntVarArgs& x,
                     Gecode::IntVar target, const Gecode::BoolVar* reif) {
  if (home.failed()) return;
  Gecode::ViewArray<IntView> views(home, x);
  BoolView b = reif ? BoolView(*reif) : BoolView();
  (void)new (home)
      WideProduct(home, views, IntView(target), b, reif != nullptr);
}

}  // namespace velmora::sat
