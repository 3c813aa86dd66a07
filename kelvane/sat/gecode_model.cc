// Translation of a constraint model into a Gecode space.  Gecode brings the
// propagators and the search; what is ours is the mapping of each constraint
// kind (and its enforcement literals) onto them, since Gecode reads no
// constraint-model message of its own.

#include "kelvane/sat/gecode_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gecode/int.hh"
#include "gecode/minimodel.hh"
#include "kelvane/sat/gecode_objective_branch.h"
#include "kelvane/sat/gecode_table.h"
#include "kelvane/sat/gecode_wide_linear.h"
#include "kelvane/sat/gecode_wide_product.h"

namespace velmora::sat {
namespace {

using Gecode::BoolVar;
using Gecode::BoolVarArgs;
using Gecode::IntArgs;
using Gecode::IntVar;
using Gecode::IntVarArgs;
using Gecode::Reify;

int ToInt(int64_t v, const char* what) {
  if (v < Gecode::Int::Limits::min || v > Gecode::Int::Limits::max) {
    throw std::invalid_argument(absl::StrCat(
        what, ": the value ", v, " is outside the solver's integer range [",
        Gecode::Int::Limits::min, ", ", Gecode::Int::Limits::max, "]."));
  }
  return static_cast<int>(v);
}

// sum(a[i] * x[i]) + c over the engine's variables, with the bounds each
// x[i] has in the model.  The range of the sum is taken from the model's
// domains, never from the space's current ones: what fits the engine's
// integers must not depend on what earlier constraints have already pruned.
struct Linear {
  IntVarArgs x;
  IntArgs a;
  std::vector<int64_t> lo, hi;
  int64_t c = 0;

  void Add(IntVar var, int coeff, int64_t var_lo, int64_t var_hi) {
    x << var;
    a << coeff;
    lo.push_back(var_lo);
    hi.push_back(var_hi);
  }
  int64_t Min() const {
    int64_t s = c;
    for (int i = 0; i < x.size(); ++i) {
      s += a[i] > 0 ? int64_t{a[i]} * lo[i] : int64_t{a[i]} * hi[i];
    }
    return s;
  }
  int64_t Max() const {
    int64_t s = c;
    for (int i = 0; i < x.size(); ++i) {
      s += a[i] > 0 ? int64_t{a[i]} * hi[i] : int64_t{a[i]} * lo[i];
    }
    return s;
  }
  std::vector<int64_t> Coeffs() const {
    std::vector<int64_t> out;
    for (int i = 0; i < a.size(); ++i) out.push_back(a[i]);
    return out;
  }
  // Whether the engine's linear propagators can take "sum + c == bound"
  // (or <=, >=).
  bool FitsEngine(int64_t bound) const {
    const int64_t shift = bound - c;
    if (shift < Gecode::Int::Limits::min || shift > Gecode::Int::Limits::max) {
      return false;
    }
    return FitsEngineLinear(Coeffs(), lo, hi, shift);
  }
};

// The value range of a product of factors with the given ranges, clamped
// to +/-2^62 (beyond any number the engine holds).
std::pair<int64_t, int64_t> ProductRange(std::pair<int64_t, int64_t> p,
                                         std::pair<int64_t, int64_t> f) {
  constexpr __int128 kCap = __int128{1} << 62;
  __int128 lo = kCap, hi = -kCap;
  for (__int128 u : {p.first, p.second}) {
    for (__int128 v : {f.first, f.second}) {
      lo = std::min(lo, u * v);
      hi = std::max(hi, u * v);
    }
  }
  lo = std::clamp(lo, -kCap, kCap);
  hi = std::clamp(hi, -kCap, kCap);
  return {static_cast<int64_t>(lo), static_cast<int64_t>(hi)};
}

bool InEngineRange(int64_t lo, int64_t hi) {
  return lo >= Gecode::Int::Limits::min && hi <= Gecode::Int::Limits::max;
}

}  // namespace

// Posts one model into a space.  Kept apart from the space so that the
// translation state (caches of literals, interval parts) does not live in
// every copy made during search.
class GecodeCpSpace::Builder {
 public:
  Builder(GecodeCpSpace& space, const CpModelProto& model,
          SearchInterrupt* interrupt)
      : home_(space), model_(model), interrupt_(interrupt) {}

  void Build(uint32_t random_seed) {
    const int n = model_.variables_size();
    home_.vars_ = Gecode::IntVarArray(home_, n);
    bool_of_.resize(n);
    not_of_.resize(n);
    for (int i = 0; i < n; ++i) {
      const auto& d = model_.variables(i).domain();
      const int num_ranges = d.size() / 2;
      auto ranges = std::make_unique<int[][2]>(num_ranges);
      for (int r = 0; r < num_ranges; ++r) {
        ranges[r][0] = ToInt(d[2 * r], "variable domain");
        ranges[r][1] = ToInt(d[2 * r + 1], "variable domain");
      }
      home_.vars_[i] =
          IntVar(home_, Gecode::IntSet(ranges.get(), num_ranges));
    }
    IndexLinearConstraints();
    // Intervals are read by the scheduling constraints, which may come
    // before them in the model.
    intervals_.resize(model_.constraints_size());
    for (int c = 0; c < model_.constraints_size(); ++c) {
      if (model_.constraints(c).has_interval()) {
        InContext(c, [&] { PostInterval(c); });
      }
    }
    // Every constraint is translated even once the space has failed (the
    // engine then posts nothing), so that a number outside the engine's
    // range makes the model invalid wherever it stands.
    for (int c = 0; c < model_.constraints_size(); ++c) {
      if (!model_.constraints(c).has_interval()) {
        InContext(c, [&] { PostConstraint(c); });
      }
    }
    for (int lit : model_.assumptions()) {
      Gecode::rel(home_, Lit(lit), Gecode::IRT_EQ, 1);
    }
    if (model_.has_objective()) PostObjective();
    if (home_.failed()) return;

    home_.aux_ = Gecode::IntVarArray(home_, aux_);
    home_.bools_ = Gecode::BoolVarArray(home_, bools_);
    Branch(random_seed);
  }

 private:
  struct Interval {
    bool present = false;  // the constraint is an interval
    IntVar start, size, end;
    std::optional<BoolVar> presence;
  };

  // Runs `post` for constraint #c; a refusal names the constraint.  The
  // engine's own refusals ("Number out of limits") come from sums it
  // forms of a constraint's numbers (start + size of a task, say).
  template <typename Post>
  void InContext(int c, Post post) {
    const ConstraintProto& ct = model_.constraints(c);
    const auto* kind = ct.GetReflection()->GetOneofFieldDescriptor(
        ct, ct.GetDescriptor()->FindOneofByName("constraint"));
    const std::string what =
        absl::StrCat("constraint #", c, " (", kind ? kind->name() : "empty",
                     "): ");
    try {
      post();
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(absl::StrCat(what, e.what()));
    } catch (const Gecode::Exception&) {
      throw std::invalid_argument(absl::StrCat(
          what, "a number that the solver forms from its numbers is outside "
          "the solver's integer range [",
          Gecode::Int::Limits::min, ", ", Gecode::Int::Limits::max, "]."));
    }
  }

  int64_t VarMin(int var) const { return model_.variables(var).domain(0); }
  int64_t VarMax(int var) const {
    const auto& d = model_.variables(var).domain();
    return d[d.size() - 1];
  }

  BoolVar NewBool() {
    BoolVar b(home_, 0, 1);
    bools_ << b;
    return b;
  }

  IntVar NewInt(int64_t lo, int64_t hi, const char* what) {
    IntVar v(home_, ToInt(lo, what), ToInt(hi, what));
    aux_ << v;
    return v;
  }

  // The Boolean view of a 0/1 variable, channelled on first use.
  BoolVar Bool(int var) {
    if (!bool_of_[var]) {
      BoolVar b = NewBool();
      Gecode::channel(home_, home_.vars_[var], b);
      bool_of_[var] = b;
    }
    return *bool_of_[var];
  }

  BoolVar Lit(int ref) {
    if (ref >= 0) return Bool(ref);
    const int var = -ref - 1;
    if (!not_of_[var]) {
      BoolVar nb = NewBool();
      Gecode::rel(home_, Bool(var), Gecode::IRT_NQ, nb);
      not_of_[var] = nb;
    }
    return *not_of_[var];
  }

  // True when all enforcement literals hold; none without enforcement.
  std::optional<BoolVar> Enforcement(const ConstraintProto& ct) {
    const auto& lits = ct.enforcement_literal();
    if (lits.empty()) return std::nullopt;
    if (lits.size() == 1) return Lit(lits[0]);
    BoolVarArgs args;
    for (int l : lits) args << Lit(l);
    BoolVar e = NewBool();
    Gecode::rel(home_, Gecode::BOT_AND, args, e);
    return e;
  }

  template <typename Vars, typename Coeffs>
  Linear MakeLinear(const Vars& vars, const Coeffs& coeffs, int64_t offset) {
    Linear l;
    l.c = offset;
    for (int i = 0; i < vars.size(); ++i) {
      int64_t coeff = coeffs[i];
      int var = vars[i];
      if (var < 0) {  // coeff * (1 - x)
        l.c += coeff;
        coeff = -coeff;
        var = -var - 1;
      }
      if (coeff == 0) continue;
      l.Add(home_.vars_[var], ToInt(coeff, "coefficient"), VarMin(var),
            VarMax(var));
    }
    return l;
  }

  Linear MakeLinear(const LinearExpressionProto& e) {
    return MakeLinear(e.vars(), e.coeffs(), e.offset());
  }

  // sum(l) + l.c `irt` bound, only while e holds when given.  A sum whose
  // terms leave the engine's integers goes to our 64-bit propagator.
  void PostSum(const Linear& l, Gecode::IntRelType irt, int64_t bound,
               const std::optional<BoolVar>& e) {
    if (l.FitsEngine(bound)) {
      const int c = static_cast<int>(bound - l.c);
      if (e) {
        Gecode::linear(home_, l.a, l.x, irt, c, Reify(*e, Gecode::RM_IMP));
      } else {
        Gecode::linear(home_, l.a, l.x, irt, c);
      }
      return;
    }
    int64_t lo = std::numeric_limits<int64_t>::min();
    int64_t hi = std::numeric_limits<int64_t>::max();
    if (irt == Gecode::IRT_EQ || irt == Gecode::IRT_GQ) lo = bound - l.c;
    if (irt == Gecode::IRT_EQ || irt == Gecode::IRT_LQ) hi = bound - l.c;
    PostWideLinear(home_, l.Coeffs(), l.x, lo, hi, e ? &*e : nullptr);
  }

  // The values that a single-variable expression a * x + c takes over x's
  // model domain: a helper for x + 1 over {-2^31 + 2, 0, 7} then holds three
  // values rather than the whole interval between them.
  std::optional<Gecode::IntSet> Image(const LinearExpressionProto& e) {
    if (e.vars_size() != 1 || e.vars(0) < 0) return std::nullopt;
    const auto& d = model_.variables(e.vars(0)).domain();
    const int64_t a = e.coeffs(0), c = e.offset();
    if (a == 0) return std::nullopt;
    // Few values are listed one by one; wider ranges of a scaled variable
    // are kept whole (the linear tie removes what lies between).
    constexpr int64_t kMaxListedValues = 4096;
    int64_t count = 0;
    for (int i = 0; i + 1 < d.size(); i += 2) count += d[i + 1] - d[i] + 1;
    const bool list = a != 1 && a != -1 && count <= kMaxListedValues;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (int i = 0; i + 1 < d.size(); i += 2) {
      if (list) {
        for (int64_t v = d[i]; v <= d[i + 1]; ++v) {
          ranges.emplace_back(a * v + c, a * v + c);
        }
      } else {
        const int64_t u = a * d[i] + c, w = a * d[i + 1] + c;
        ranges.emplace_back(std::min(u, w), std::max(u, w));
      }
    }
    auto r = std::make_unique<int[][2]>(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      r[i][0] = ToInt(ranges[i].first, "expression range");
      r[i][1] = ToInt(ranges[i].second, "expression range");
    }
    return Gecode::IntSet(r.get(), static_cast<int>(ranges.size()));
  }

  // An engine variable equal to the expression.
  IntVar ExprVar(const LinearExpressionProto& e) {
    if (e.vars_size() == 1 && e.vars(0) >= 0 && e.coeffs(0) == 1 &&
        e.offset() == 0) {
      return home_.vars_[e.vars(0)];
    }
    Linear l = MakeLinear(e);
    if (l.x.size() == 0) {
      const int v = ToInt(l.c, "constant");
      return IntVar(home_, v, v);
    }
    IntVar v;
    if (auto image = Image(e)) {
      v = IntVar(home_, *image);
      aux_ << v;
    } else {
      v = NewInt(l.Min(), l.Max(), "expression range");
    }
    l.Add(v, -1, v.min(), v.max());
    PostSum(l, Gecode::IRT_EQ, 0, std::nullopt);
    RestrictByLinearConstraints(e, v);
    return v;
  }

  // Sum of (variable, coefficient) terms with each variable once, in
  // variable order, zero coefficients dropped; a complemented literal's
  // constant part goes to *constant.
  template <typename Vars, typename Coeffs>
  static std::vector<std::pair<int, int64_t>> CanonicalTerms(
      const Vars& vars, const Coeffs& coeffs, int64_t* constant) {
    std::map<int, int64_t> terms;
    for (int i = 0; i < vars.size(); ++i) {
      if (vars[i] >= 0) {
        terms[vars[i]] += coeffs[i];
      } else {  // coeff * (1 - x)
        *constant += coeffs[i];
        terms[-vars[i] - 1] -= coeffs[i];
      }
    }
    std::vector<std::pair<int, int64_t>> out;
    for (const auto& [var, coeff] : terms) {
      if (coeff != 0) out.emplace_back(var, coeff);
    }
    return out;
  }

  // Linear constraints without enforcement, by the terms they sum.
  void IndexLinearConstraints() {
    for (int c = 0; c < model_.constraints_size(); ++c) {
      const ConstraintProto& ct = model_.constraints(c);
      if (!ct.has_linear() || !ct.enforcement_literal().empty()) continue;
      int64_t constant = 0;
      auto terms =
          CanonicalTerms(ct.linear().vars(), ct.linear().coeffs(), &constant);
      if (terms.size() < 2) continue;
      linear_by_terms_[std::move(terms)].emplace_back(c, constant);
    }
  }

  // A helper variable equal to `e` takes at once the values that the
  // model's linear constraints over the same terms allow (x - y in [3, 9],
  // beside an all_diff over x - y).  Reached only through the variables'
  // bounds, those limits would reach the helper far later, if at all.
  void RestrictByLinearConstraints(const LinearExpressionProto& e, IntVar v) {
    if (linear_by_terms_.empty()) return;
    int64_t constant = e.offset();
    const auto terms = CanonicalTerms(e.vars(), e.coeffs(), &constant);
    const auto it = linear_by_terms_.find(terms);
    if (it == linear_by_terms_.end()) return;
    for (const auto& [c, lin_constant] : it->second) {
      // sum(terms) + lin_constant lies in the domain, and e equals
      // sum(terms) + constant.
      const auto& d = model_.constraints(c).linear().domain();
      std::vector<std::pair<int64_t, int64_t>> ranges;
      for (int i = 0; i + 1 < d.size(); i += 2) {
        // Clipped to the helper's range first: the bounds may be infinite.
        const int64_t lo = std::max<int64_t>(
            d[i], v.min() - constant + lin_constant);
        const int64_t hi = std::min<int64_t>(
            d[i + 1], v.max() - constant + lin_constant);
        if (lo <= hi) {
          ranges.emplace_back(lo - lin_constant + constant,
                              hi - lin_constant + constant);
        }
      }
      if (ranges.empty()) return home_.fail();
      auto r = std::make_unique<int[][2]>(ranges.size());
      for (size_t i = 0; i < ranges.size(); ++i) {
        r[i][0] = static_cast<int>(ranges[i].first);
        r[i][1] = static_cast<int>(ranges[i].second);
      }
      Gecode::dom(home_, v,
                  Gecode::IntSet(r.get(), static_cast<int>(ranges.size())));
    }
  }

  IntVarArgs ExprVars(
      const google::protobuf::RepeatedPtrField<LinearExpressionProto>& es) {
    IntVarArgs xs;
    for (const auto& e : es) xs << ExprVar(e);
    return xs;
  }

  // Posts "cond => false" (or fails the space without enforcement).
  void PostFalse(const std::optional<BoolVar>& e) {
    if (e) {
      Gecode::rel(home_, *e, Gecode::IRT_EQ, 0);
    } else {
      home_.fail();
    }
  }

  // sum(l) + l.c in one of `ranges` (sorted, disjoint), only while e
  // holds when given, where the sum's span leaves the engine's integers
  // and cannot be named by a variable: one literal per range, each implying
  // its range (and set false once the sum cannot reach it), at least one
  // of them true; the whole span bounds the sum as well.  Unenforced, the
  // literals rest at false, so that they add no solutions of their own.
  void PostSumInRanges(const Linear& l,
                       const std::vector<std::pair<int64_t, int64_t>>& ranges,
                       const std::optional<BoolVar>& e) {
    PostSum(l, Gecode::IRT_GQ, ranges.front().first, e);
    PostSum(l, Gecode::IRT_LQ, ranges.back().second, e);
    BoolVarArgs some;
    for (const auto& [lo, hi] : ranges) {
      const BoolVar in = NewBool();
      some << in;
      PostWideLinear(home_, l.Coeffs(), l.x, lo - l.c, hi - l.c, &in);
      if (e) Gecode::rel(home_, in, Gecode::IRT_LQ, *e);
    }
    BoolVarArgs unless;
    if (e) unless << *e;
    Gecode::clause(home_, Gecode::BOT_OR, some, unless, 1);
  }

  void PostLinear(const ConstraintProto& ct, const std::optional<BoolVar>& e) {
    const LinearConstraintProto& lin = ct.linear();
    Linear l = MakeLinear(lin.vars(), lin.coeffs(), 0);
    const int64_t lo = l.Min();
    const int64_t hi = l.Max();
    // The domain clipped to what the sum can reach.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (int i = 0; i + 1 < lin.domain_size(); i += 2) {
      const int64_t a = std::max(lin.domain(i), lo);
      const int64_t b = std::min(lin.domain(i + 1), hi);
      if (a <= b) ranges.emplace_back(a, b);
    }
    if (ranges.empty()) return PostFalse(e);
    if (ranges.size() == 1) {
      const auto [a, b] = ranges[0];
      if (a == b) return PostSum(l, Gecode::IRT_EQ, a, e);
      if (a > lo) PostSum(l, Gecode::IRT_GQ, a, e);
      if (b < hi) PostSum(l, Gecode::IRT_LQ, b, e);
      return;
    }
    if (!InEngineRange(ranges.front().first - l.c,
                       ranges.back().second - l.c)) {
      return PostSumInRanges(l, ranges, e);
    }
    // A domain with holes: name the sum (from the first allowed value to
    // the last) and restrict its domain.  Under enforcement the name
    // follows the sum only while enforced, and rests on its first value
    // otherwise, since the sum may then lie anywhere.
    IntVar s = NewInt(ranges.front().first - l.c, ranges.back().second - l.c,
                      "linear constraint range");
    Linear named = l;
    named.c = 0;
    named.Add(s, -1, s.min(), s.max());
    PostSum(named, Gecode::IRT_EQ, 0, e);
    if (e) {
      Gecode::rel(home_, s, Gecode::IRT_NQ, s.min(),
                  Reify(*e, Gecode::RM_PMI));
    }
    auto r = std::make_unique<int[][2]>(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      r[i][0] = ToInt(ranges[i].first - l.c, "linear constraint bound");
      r[i][1] = ToInt(ranges[i].second - l.c, "linear constraint bound");
    }
    Gecode::IntSet set(r.get(), static_cast<int>(ranges.size()));
    if (e) {
      Gecode::dom(home_, s, set, Reify(*e, Gecode::RM_IMP));
    } else {
      Gecode::dom(home_, s, set);
    }
  }

  // A clause over literals, the enforcement literals joining it negated.
  void PostClause(const ConstraintProto& ct, const std::vector<int>& lits) {
    BoolVarArgs pos, neg;
    for (int l : lits) {
      if (l >= 0) pos << Bool(l); else neg << Bool(-l - 1);
    }
    for (int l : ct.enforcement_literal()) {
      if (l >= 0) neg << Bool(l); else pos << Bool(-l - 1);
    }
    if (pos.size() == 0 && neg.size() == 0) return home_.fail();
    Gecode::clause(home_, Gecode::BOT_OR, pos, neg, 1);
  }

  BoolVarArgs Lits(const BoolArgumentProto& arg) {
    BoolVarArgs b;
    for (int l : arg.literals()) b << Lit(l);
    return b;
  }

  void PostCount(const BoolArgumentProto& arg, Gecode::IntRelType irt,
                 const std::optional<BoolVar>& e) {
    BoolVarArgs b = Lits(arg);
    if (e) {
      Gecode::linear(home_, b, irt, 1, Reify(*e, Gecode::RM_IMP));
    } else {
      Gecode::linear(home_, b, irt, 1);
    }
  }

  // Some propagators refuse an array that holds one variable twice; a
  // repeated variable is replaced by a copy tied to it.
  IntVarArgs Unshared(const IntVarArgs& x) {
    IntVarArgs out;
    for (int i = 0; i < x.size(); ++i) {
      bool repeated = false;
      for (int j = 0; j < i && !repeated; ++j) {
        repeated = x[i].varimp() == x[j].varimp();
      }
      if (!repeated) {
        out << x[i];
        continue;
      }
      // Its domain comes from the tie: the space may already have failed,
      // and then the current bounds mean nothing.
      IntVar copy = NewInt(Gecode::Int::Limits::min, Gecode::Int::Limits::max,
                           "copy");
      Gecode::rel(home_, copy, Gecode::IRT_EQ, x[i]);
      out << copy;
    }
    return out;
  }

  // Domain reasoning (a matching over values) prunes far more than bounds
  // reasoning and pays for itself while the values the expressions can take
  // are few; beyond that, bounds reasoning.
  static constexpr int64_t kMaxDomainAllDiffValues = 4096;

  // Domain consistency where the values are few: over x[i] + offset[i]
  // too (the diagonals of n queens), where value propagation alone leaves
  // the search to find what the matching sees at once.
  Gecode::IntPropLevel AllDiffLevel(const IntVarArgs& x,
                                    const IntArgs& offsets = IntArgs()) const {
    int64_t lo = std::numeric_limits<int64_t>::max();
    int64_t hi = std::numeric_limits<int64_t>::min();
    for (int i = 0; i < x.size(); ++i) {
      const int64_t shift = offsets.size() > i ? offsets[i] : 0;
      lo = std::min<int64_t>(lo, x[i].min() + shift);
      hi = std::max<int64_t>(hi, x[i].max() + shift);
    }
    return hi - lo < kMaxDomainAllDiffValues ? Gecode::IPL_DOM
                                             : Gecode::IPL_BND;
  }

  void PostAllDiff(const AllDifferentConstraintProto& ad,
                   const std::optional<BoolVar>& e) {
    if (!e) {
      // x[i] + offset[i] pairs go straight to the propagator.
      bool shifted = true;
      for (const auto& ex : ad.exprs()) {
        if (ex.vars_size() != 1 || ex.vars(0) < 0 || ex.coeffs(0) != 1) {
          shifted = false;
          break;
        }
      }
      if (shifted) {
        // The engine forms x + offset over the whole domain.  Values that
        // differ stay different when all move by one amount: the middle
        // of their span goes to 0 where they would leave the engine's
        // range (x in [2^31 - 5, 2^31 - 2] beside x + 5).
        int64_t lo = std::numeric_limits<int64_t>::max();
        int64_t hi = std::numeric_limits<int64_t>::min();
        for (const auto& ex : ad.exprs()) {
          lo = std::min(lo, VarMin(ex.vars(0)) + ex.offset());
          hi = std::max(hi, VarMax(ex.vars(0)) + ex.offset());
        }
        const int64_t move =
            ad.exprs_size() == 0 || InEngineRange(lo, hi)
                ? 0
                : lo + (hi - lo) / 2;
        IntVarArgs x;
        IntArgs n;
        for (const auto& ex : ad.exprs()) {
          const int var = ex.vars(0);
          x << home_.vars_[var];
          n << ToInt(ex.offset() - move, "all_diff offset");
          ToInt(VarMin(var) + ex.offset() - move, "all_diff expression");
          ToInt(VarMax(var) + ex.offset() - move, "all_diff expression");
        }
        if (home_.failed()) return;
        Gecode::distinct(home_, n, Unshared(x), AllDiffLevel(x, n));
      } else {
        IntVarArgs x = Unshared(ExprVars(ad.exprs()));
        Gecode::distinct(home_, x, AllDiffLevel(x));
      }
      return;
    }
    IntVarArgs x = ExprVars(ad.exprs());
    for (int i = 0; i < x.size(); ++i) {
      for (int j = i + 1; j < x.size(); ++j) {
        Gecode::rel(home_, x[i], Gecode::IRT_NQ, x[j],
                    Reify(*e, Gecode::RM_IMP));
      }
    }
  }

  // target == f(exprs) for a total function f.  Under enforcement the
  // function's value gets a variable of its own, tied to the target only
  // when the constraint is enforced.
  template <typename Post>
  void PostFunctional(const LinearArgumentProto& arg,
                      const std::optional<BoolVar>& e, Post post) {
    // The engine's arithmetic propagators take distinct variables: in
    // x % y == y, say, one variable in two places would be pruned as two.
    IntVarArgs all = ExprVars(arg.exprs());
    all << ExprVar(arg.target());
    all = Unshared(all);
    IntVar target = all[all.size() - 1];
    IntVarArgs xs = all.slice(0, 1, all.size() - 1);
    if (!e) return post(xs, target);
    IntVar v = NewInt(Gecode::Int::Limits::min, Gecode::Int::Limits::max,
                      "function value");
    post(xs, v);
    Gecode::rel(home_, target, Gecode::IRT_EQ, v, Reify(*e, Gecode::RM_IMP));
  }

  // target == product of exprs, under enforcement e.  The engine
  // multiplies two variables at a time, each product a variable of its
  // own.  A product that may leave the engine's integers (50000 * 50000,
  // or 10^5 * 10^5 * 0, or a product that is far from the target while
  // the constraint is not enforced) goes to our 128-bit propagator, which
  // never forms a partial product as a variable.
  void PostProduct(const LinearArgumentProto& arg,
                   const std::optional<BoolVar>& e) {
    IntVarArgs all = ExprVars(arg.exprs());
    all << ExprVar(arg.target());
    all = Unshared(all);
    IntVar target = all[all.size() - 1];
    IntVarArgs xs = all.slice(0, 1, all.size() - 1);
    if (home_.failed()) return;
    const auto tie = [&](IntVar v) {
      if (e) {
        Gecode::rel(home_, target, Gecode::IRT_EQ, v,
                    Reify(*e, Gecode::RM_IMP));
      } else {
        Gecode::rel(home_, target, Gecode::IRT_EQ, v);
      }
    };
    if (xs.size() == 0) return tie(IntVar(home_, 1, 1));
    if (xs.size() == 1) return tie(xs[0]);
    std::vector<std::pair<int64_t, int64_t>> partial;
    std::pair<int64_t, int64_t> p{xs[0].min(), xs[0].max()};
    for (int i = 1; i < xs.size(); ++i) {
      p = ProductRange(p, {xs[i].min(), xs[i].max()});
      if (!InEngineRange(p.first, p.second)) {
        return PostWideProduct(home_, xs, target, e ? &*e : nullptr);
      }
      partial.push_back(p);
    }
    IntVar q = xs[0];
    for (int i = 1; i < xs.size(); ++i) {
      const bool last = i + 1 == xs.size();
      IntVar next = last && !e ? target
                               : NewInt(partial[i - 1].first,
                                        partial[i - 1].second, "product");
      Gecode::mult(home_, q, xs[i], next);
      q = next;
    }
    if (e) tie(q);
  }

  void PostElement(const ElementConstraintProto& el) {
    IntVar index = ExprVar(el.index());
    IntVar target = ExprVar(el.target());
    bool constant = true;
    for (const auto& ex : el.exprs()) constant = constant && ex.vars_size() == 0;
    if (constant) {
      IntArgs values;
      for (const auto& ex : el.exprs()) {
        values << ToInt(ex.offset(), "element value");
      }
      Gecode::element(home_, values, index, target);
    } else {
      Gecode::element(home_, ExprVars(el.exprs()), index, target);
    }
  }

  // The engine's table propagators keep data for every value between a
  // variable's least and greatest (some 4 bytes each): x in [0, 2^31 - 2]
  // would take gigabytes.  Their work must grow with the table, not with
  // the distances between the values.
  static bool FitsTableSpan(const IntVarArgs& xs, int num_values) {
    constexpr int64_t kMinSpanAllowance = int64_t{1} << 16;
    int64_t span = 0;
    for (int i = 0; i < xs.size(); ++i) {
      span += int64_t{xs[i].max()} - xs[i].min() + 1;
    }
    return span <=
           std::max<int64_t>(kMinSpanAllowance, 16 * int64_t{num_values});
  }

  // A negated table as one clause per row: some position differs from it.
  // Each clause prunes the last value a row leaves open; memory follows
  // the table alone.
  void PostForbiddenRows(const TableConstraintProto& t, const IntVarArgs& xs,
                         const std::optional<BoolVar>& e) {
    const int arity = xs.size();
    std::map<std::pair<int, int>, BoolVar> differs;
    int looked = 0;
    for (int row = 0; row + arity <= t.values_size(); row += arity) {
      if (++looked % kRowsPerLook == 0 && Due()) return;
      BoolVarArgs pos, neg;
      bool can_match = true;
      for (int k = 0; k < arity && can_match; ++k) {
        const int64_t v = t.values(row + k);
        if (v < xs[k].min() || v > xs[k].max() ||
            !xs[k].in(static_cast<int>(v))) {
          can_match = false;
          break;
        }
        auto [it, added] = differs.try_emplace({k, static_cast<int>(v)});
        if (added) {
          it->second = NewBool();
          Gecode::rel(home_, xs[k], Gecode::IRT_NQ, static_cast<int>(v),
                      it->second);
        }
        pos << it->second;
      }
      if (!can_match) continue;
      if (e) neg << *e;
      if (pos.size() == 0 && neg.size() == 0) return home_.fail();
      Gecode::clause(home_, Gecode::BOT_OR, pos, neg, 1);
      if (home_.failed()) return;
    }
  }

  // The rows of a table that the expressions can match: every value
  // within the expression's bounds, and so in the engine's integers (the
  // others never match, and a negated table need not forbid them).  A
  // value in a hole of a domain is left to the propagators: looking it up
  // here would take time by the number of holes for every row.  Empty,
  // with the space failed, when the interrupt fell due meanwhile.
  TableRows MatchableRows(const TableConstraintProto& t,
                          const IntVarArgs& xs) {
    TableRows rows;
    rows.arity = xs.size();
    rows.values.reserve(t.values_size());
    int looked = 0;
    for (int row = 0; row + rows.arity <= t.values_size(); row += rows.arity) {
      if (++looked % kRowsPerLook == 0 && Due()) return {};
      bool can_match = true;
      for (int k = 0; k < rows.arity && can_match; ++k) {
        const int64_t v = t.values(row + k);
        can_match = v >= xs[k].min() && v <= xs[k].max();
      }
      if (!can_match) continue;
      for (int k = 0; k < rows.arity; ++k) {
        rows.values.push_back(static_cast<int>(t.values(row + k)));
      }
    }
    return rows;
  }

  // Long loops over the rows of a table look at the interrupt once in
  // this many values.
  static constexpr int kRowsPerLook = 1 << 16;

  // Whether the interrupt is due; if so the space is failed and the cut
  // noted, so that the search ends without a claim.
  bool Due() {
    if (interrupt_ == nullptr || !interrupt_->Due()) return false;
    interrupt_->NoteCut();
    home_.fail();
    return true;
  }

  void PostTable(const TableConstraintProto& t,
                 const std::optional<BoolVar>& e) {
    const int arity = t.exprs_size();
    if (arity == 0) return;
    // The engine's table propagators treat each position as a variable of
    // its own: a repeated one would take two different values.
    IntVarArgs xs = Unshared(ExprVars(t.exprs()));
    if (home_.failed()) return;
    const TableRows rows = MatchableRows(t, xs);
    if (home_.failed()) return;
    if (t.negated() && (!FitsTableSpan(xs, t.values_size()) ||
                        !SupportBitsFit(rows))) {
      return PostForbiddenRows(t, xs, e);
    }
    if (rows.num_rows() == 0) {
      if (!t.negated()) PostFalse(e);
      return;
    }
    // The engine reads a table (sorting its rows, building a bit per row
    // and value) in one step that no limit or stop interrupts: about a
    // second per million rows.  Larger tables go to the row propagator,
    // which reads them in a fraction of that and looks at the interrupt.
    constexpr int kMaxEngineRows = 100000;
    if (!t.negated() &&
        (rows.num_rows() > kMaxEngineRows || !SupportBitsFit(rows))) {
      PostTableByRows(home_, xs, rows, e ? &*e : nullptr, interrupt_);
      return;
    }
    Gecode::TupleSet tuples(arity);
    for (int r = 0; r < rows.num_rows(); ++r) {
      if ((r + 1) % kRowsPerLook == 0 && Due()) return;
      tuples.add(IntArgs(arity, rows.values.data() + int64_t{r} * arity));
    }
    tuples.finalize();
    if (e) {
      Gecode::extensional(home_, xs, tuples, !t.negated(),
                          Reify(*e, Gecode::RM_IMP));
    } else {
      Gecode::extensional(home_, xs, tuples, !t.negated());
    }
  }

  void PostInterval(int c) {
    const ConstraintProto& ct = model_.constraints(c);
    const IntervalConstraintProto& iv = ct.interval();
    Interval& out = intervals_[c];
    out.present = true;
    out.start = ExprVar(iv.start());
    out.size = ExprVar(iv.size());
    out.end = ExprVar(iv.end());
    out.presence = Enforcement(ct);
    Linear l;
    l.Add(out.start, 1, out.start.min(), out.start.max());
    l.Add(out.size, 1, out.size.min(), out.size.max());
    l.Add(out.end, -1, out.end.min(), out.end.max());
    PostSum(l, Gecode::IRT_EQ, 0, out.presence);
    if (out.presence) {
      Gecode::rel(home_, out.size, Gecode::IRT_GQ, 0,
                  Reify(*out.presence, Gecode::RM_IMP));
    } else {
      Gecode::rel(home_, out.size, Gecode::IRT_GQ, 0);
    }
  }

  // Whether the interval takes part in a resource: present and not empty.
  // An empty interval occupies no time, while the engine's scheduling
  // propagators would let it block the instant it starts at; so those
  // intervals are handed over as optional tasks, absent when empty.
  std::optional<BoolVar> Occupies(const Interval& iv) {
    if (iv.size.min() > 0) return iv.presence;
    if (iv.size.max() <= 0) return BoolVar(home_, 0, 0);
    BoolVar non_empty = NewBool();
    Gecode::rel(home_, iv.size, Gecode::IRT_GQ, 1, non_empty);
    if (!iv.presence) return non_empty;
    BoolVar both = NewBool();
    Gecode::rel(home_, *iv.presence, Gecode::BOT_AND, non_empty, both);
    return both;
  }

  // The size the resource propagators see.  They hold every size to be
  // non-negative, also of a task that is absent; but an absent interval
  // (which may have any size) constrains nothing.  Such a size is handed
  // over as a copy that follows it only while the task occupies the
  // resource (a present interval's size is non-negative anyway).
  IntVar TaskSize(const Interval& iv, const std::optional<BoolVar>& occupies) {
    if (iv.size.min() >= 0) return iv.size;
    // Zero while the task is away, so that it takes one value in every
    // solution (the search assigns it too).
    IntVar size = NewInt(0, std::max(0, iv.size.max()), "interval size");
    Gecode::rel(home_, size, Gecode::IRT_EQ, iv.size,
                Reify(*occupies, Gecode::RM_IMP));
    Gecode::rel(home_, size, Gecode::IRT_NQ, 0,
                Reify(*occupies, Gecode::RM_PMI));
    return size;
  }

  // Start, size and end arrays of the referenced intervals, and whether
  // each occupies the resource when any of them may not.
  bool Tasks(const google::protobuf::RepeatedField<int32_t>& refs,
             IntVarArgs* s, IntVarArgs* p, IntVarArgs* e, BoolVarArgs* m) {
    bool optional = false;
    std::vector<std::optional<BoolVar>> occupies;
    IntVarArgs starts, sizes, ends;
    for (int i : refs) {
      const Interval& iv = intervals_[i];
      occupies.push_back(Occupies(iv));
      optional = optional || occupies.back().has_value();
      starts << iv.start;
      sizes << TaskSize(iv, occupies.back());
      ends << iv.end;
    }
    *s = Unshared(starts);
    *p = Unshared(sizes);
    *e = Unshared(ends);
    if (optional) {
      for (const auto& o : occupies) *m << (o ? *o : BoolVar(home_, 1, 1));
    }
    return optional;
  }

  void PostNoOverlap(const NoOverlapConstraintProto& no) {
    if (no.intervals_size() == 0) return;
    IntVarArgs s, p, e;
    BoolVarArgs m;
    const bool optional = Tasks(no.intervals(), &s, &p, &e, &m);
    try {
      if (optional) {
        Gecode::unary(home_, s, p, e, m);
      } else {
        Gecode::unary(home_, s, p, e);
      }
    } catch (const Gecode::Exception&) {
      PostLoadAtStarts(IntVar(home_, 1, 1), s, e,
                       IntArgs::create(s.size(), 1, 0), m);
    }
  }

  // The resource's load at the start of each task that occupies it, task
  // by task: the engine's scheduling propagators refuse tasks whose sums
  // (start + size, energies) may leave its integers, while these
  // comparisons never form a sum of two task numbers.  The load is
  // greatest at some task's start, so these points are enough.
  void PostLoadAtStarts(IntVar capacity, const IntVarArgs& s,
                        const IntVarArgs& e, const IntArgs& u,
                        const BoolVarArgs& m) {
    const int n = s.size();
    const auto occupies = [&](int i) {
      return m.size() > 0 ? m[i] : BoolVar(home_, 1, 1);
    };
    for (int j = 0; j < n; ++j) {
      Linear load;
      for (int i = 0; i < n; ++i) {
        if (i == j || u[i] == 0) continue;
        BoolVar starts_before = NewBool(), ends_after = NewBool();
        Gecode::rel(home_, s[i], Gecode::IRT_LQ, s[j], starts_before);
        Gecode::rel(home_, s[j], Gecode::IRT_LE, e[i], ends_after);
        BoolVarArgs all;
        all << occupies(i) << starts_before << ends_after;
        BoolVar covers = NewBool();
        Gecode::rel(home_, Gecode::BOT_AND, all, covers);
        IntVar as_int = NewInt(0, 1, "load");
        Gecode::channel(home_, as_int, covers);
        load.Add(as_int, u[i], 0, 1);
      }
      load.Add(capacity, -1, capacity.min(), capacity.max());
      PostSum(load, Gecode::IRT_LQ, -int64_t{u[j]}, occupies(j));
    }
  }

  void PostCumulative(const CumulativeConstraintProto& cu) {
    IntArgs u;
    for (const auto& d : cu.demands()) u << ToInt(d.offset(), "demand");
    IntVar capacity = ExprVar(cu.capacity());
    // A negative capacity admits nothing, not even an empty schedule; the
    // engine would take a fixed one for a malformed argument.
    Gecode::rel(home_, capacity, Gecode::IRT_GQ, 0);
    if (home_.failed() || cu.intervals_size() == 0) return;
    IntVarArgs s, p, e;
    BoolVarArgs m;
    const bool optional = Tasks(cu.intervals(), &s, &p, &e, &m);
    try {
      if (optional) {
        Gecode::cumulative(home_, capacity, s, p, e, u, m);
      } else {
        Gecode::cumulative(home_, capacity, s, p, e, u);
      }
    } catch (const Gecode::Exception&) {
      PostLoadAtStarts(capacity, s, e, u, m);
    }
  }

  void PostConstraint(int c) {
    const ConstraintProto& ct = model_.constraints(c);
    if (ct.constraint_case() == ConstraintProto::CONSTRAINT_NOT_SET) return;
    switch (ct.constraint_case()) {
      case ConstraintProto::kBoolOr:
        return PostClause(ct, {ct.bool_or().literals().begin(),
                               ct.bool_or().literals().end()});
      case ConstraintProto::kBoolAnd:
        for (int l : ct.bool_and().literals()) PostClause(ct, {l});
        return;
      default:
        break;
    }
    const std::optional<BoolVar> e = Enforcement(ct);
    switch (ct.constraint_case()) {
      case ConstraintProto::kAtMostOne:
        return PostCount(ct.at_most_one(), Gecode::IRT_LQ, e);
      case ConstraintProto::kExactlyOne:
        return PostCount(ct.exactly_one(), Gecode::IRT_EQ, e);
      case ConstraintProto::kBoolXor: {
        BoolVarArgs b = Lits(ct.bool_xor());
        if (!e) return Gecode::rel(home_, Gecode::BOT_XOR, b, 1);
        BoolVar r = NewBool();
        Gecode::rel(home_, Gecode::BOT_XOR, b, r);
        Gecode::rel(home_, *e, Gecode::BOT_IMP, r, 1);
        return;
      }
      case ConstraintProto::kLinear:
        return PostLinear(ct, e);
      case ConstraintProto::kAllDiff:
        return PostAllDiff(ct.all_diff(), e);
      case ConstraintProto::kLinMax:
        return PostFunctional(ct.lin_max(), e, [&](IntVarArgs xs, IntVar t) {
          Gecode::max(home_, xs, t);
        });
      case ConstraintProto::kLinMin:
        return PostFunctional(ct.lin_min(), e, [&](IntVarArgs xs, IntVar t) {
          Gecode::min(home_, xs, t);
        });
      case ConstraintProto::kAbs:
        return PostFunctional(ct.abs(), e, [&](IntVarArgs xs, IntVar t) {
          Gecode::abs(home_, xs[0], t);
        });
      case ConstraintProto::kIntProd:
        return PostProduct(ct.int_prod(), e);
      // Validation refuses enforcement on the kinds below.
      case ConstraintProto::kIntDiv:
        return PostFunctional(ct.int_div(), e, [&](IntVarArgs xs, IntVar t) {
          Gecode::div(home_, xs[0], xs[1], t);
        });
      case ConstraintProto::kIntMod:
        return PostFunctional(ct.int_mod(), e, [&](IntVarArgs xs, IntVar t) {
          Gecode::mod(home_, xs[0], xs[1], t);
        });
      case ConstraintProto::kElement:
        return PostElement(ct.element());
      case ConstraintProto::kTable:
        return PostTable(ct.table(), e);
      case ConstraintProto::kNoOverlap:
        return PostNoOverlap(ct.no_overlap());
      case ConstraintProto::kCumulative:
        return PostCumulative(ct.cumulative());
      default:
        return;
    }
  }

  void PostObjective() {
    const CpObjectiveProto& obj = model_.objective();
    auto objective = std::make_shared<GecodeObjective>();
    for (int i = 0; i < obj.vars_size(); ++i) {
      int64_t coeff = obj.coeffs(i);
      int var = obj.vars(i);
      if (var < 0) {
        objective->constant += coeff;
        coeff = -coeff;
        var = -var - 1;
      }
      if (coeff == 0) continue;
      objective->vars.push_back(var);
      objective->coeffs.push_back(ToInt(coeff, "objective coefficient"));
      objective->lo.push_back(VarMin(var));
      objective->hi.push_back(VarMax(var));
    }
    // A variable named twice counts with the sum of its coefficients.
    std::vector<int64_t> total(model_.variables_size(), 0);
    for (size_t i = 0; i < objective->vars.size(); ++i) {
      total[objective->vars[i]] += objective->coeffs[i];
    }
    for (int64_t t : total) objective->direction.push_back((t > 0) - (t < 0));
    // "objective < best" goes to our 64-bit propagator where the engine's
    // integers cannot hold it, so the objective's range is not limited.
    home_.objective_ = std::move(objective);
  }

  // The model's variables are tried smallest domain first, each from its
  // least value.  With an objective, a variable in it is tried from the
  // end where the objective improves, and a wide one is halved rather
  // than taken value by value: maximising x in [0, 2^31 - 2] then finds
  // its optimum in 31 steps, where value after value each solution would
  // improve on the last by one.  Before them, a wide objective may be
  // halved itself (see BranchOnObjectiveHalves).
  void Branch(uint32_t random_seed) {
    const auto post = [&](const Gecode::IntVarArray& vars,
                          Gecode::IntValBranch values) {
      if (vars.size() == 0) return;
      if (random_seed != 0) {
        Gecode::branch(home_, vars,
                       Gecode::tiebreak(
                           Gecode::INT_VAR_SIZE_MIN(),
                           Gecode::INT_VAR_RND(Gecode::Rnd(random_seed))),
                       values);
      } else {
        Gecode::branch(home_, vars, Gecode::INT_VAR_SIZE_MIN(), values);
      }
    };
    if (home_.objective_ != nullptr) {
      IntVarArgs x;
      std::vector<int64_t> a;
      for (size_t i = 0; i < home_.objective_->vars.size(); ++i) {
        x << home_.vars_[home_.objective_->vars[i]];
        a.push_back(home_.objective_->coeffs[i]);
      }
      BranchOnObjectiveHalves(home_, a, x, [](Gecode::Space& home) {
        static_cast<GecodeCpSpace&>(home).first_solution_only_ = true;
      });
    }
    post(home_.vars_, home_.objective_ != nullptr
                          ? Gecode::INT_VAL(&ObjectiveValueChoice,
                                            &ObjectiveValueCommit)
                          : Gecode::INT_VAL_MIN());
    post(home_.aux_, Gecode::INT_VAL_MIN());
    if (home_.bools_.size() > 0) {
      Gecode::branch(home_, home_.bools_, Gecode::BOOL_VAR_NONE(),
                     Gecode::BOOL_VAL_MIN());
    }
  }

  // Domains spanning more values than this are halved when a variable of
  // the objective is branched on.
  static constexpr int64_t kMaxValueByValue = 64;

  static int Direction(const Gecode::Space& home, int var) {
    return static_cast<const GecodeCpSpace&>(home).objective_->direction[var];
  }

  // Where a branch on model variable `var` splits its domain.  Smaller is
  // better (or no matter): x <= n, then x > n, where n is the least value
  // (x == min, then x != min) or, for a wide domain of the objective, the
  // middle.  Larger is better: x >= n, then x < n, where n is the greatest
  // value or the middle.
  static int ObjectiveValueChoice(const Gecode::Space& home, IntVar x,
                                  int var) {
    const int direction = Direction(home, var);
    const int64_t lo = x.min(), hi = x.max();
    if (direction == 0) return x.min();
    // The span in 64 bits: the engine's own count of values wraps around
    // past 2^31.
    if (hi - lo < kMaxValueByValue) return direction > 0 ? x.min() : x.max();
    return static_cast<int>(direction > 0 ? lo + (hi - lo) / 2
                                          : lo + (hi - lo + 1) / 2);
  }

  // Reads only the direction, which never changes, and the value: the
  // engine may commit a branch's second alternative after the domain has
  // changed (a better solution's bound posted first).
  static void ObjectiveValueCommit(Gecode::Space& home, unsigned alternative,
                                   IntVar x, int var, int n) {
    const bool first = alternative == 0;
    if (Direction(home, var) >= 0) {
      Gecode::rel(home, x, first ? Gecode::IRT_LQ : Gecode::IRT_GR, n);
    } else {
      Gecode::rel(home, x, first ? Gecode::IRT_GQ : Gecode::IRT_LE, n);
    }
  }

  GecodeCpSpace& home_;
  const CpModelProto& model_;
  SearchInterrupt* const interrupt_;
  IntVarArgs aux_;
  BoolVarArgs bools_;
  std::vector<std::optional<BoolVar>> bool_of_;
  std::vector<std::optional<BoolVar>> not_of_;
  std::vector<Interval> intervals_;
  std::map<std::vector<std::pair<int, int64_t>>,
           std::vector<std::pair<int, int64_t>>>
      linear_by_terms_;
};

GecodeCpSpace::GecodeCpSpace(const CpModelProto& model, uint32_t random_seed,
                             SearchInterrupt* interrupt) {
  Builder(*this, model, interrupt).Build(random_seed);
}

GecodeCpSpace::GecodeCpSpace(GecodeCpSpace& other)
    : Gecode::Space(other),
      objective_(other.objective_),
      first_solution_only_(other.first_solution_only_) {
  vars_.update(*this, other.vars_);
  aux_.update(*this, other.aux_);
  bools_.update(*this, other.bools_);
}

Gecode::Space* GecodeCpSpace::copy() { return new GecodeCpSpace(*this); }

void GecodeCpSpace::constrain(const Gecode::Space& best) {
  if (objective_ == nullptr) return;
  // A constant objective cannot improve on any solution, and the first
  // part of a search split by BranchOnObjectiveHalves ends at its first.
  if (objective_->vars.empty() || first_solution_only_) return fail();
  const auto& b = static_cast<const GecodeCpSpace&>(best);
  const int64_t bound = b.ObjectiveValue() - 1 - objective_->constant;
  IntVarArgs x;
  IntArgs a;
  std::vector<int64_t> wide_a;
  for (size_t i = 0; i < objective_->vars.size(); ++i) {
    x << vars_[objective_->vars[i]];
    a << objective_->coeffs[i];
    wide_a.push_back(objective_->coeffs[i]);
  }
  if (FitsEngineLinear(wide_a, objective_->lo, objective_->hi, bound)) {
    Gecode::linear(*this, a, x, Gecode::IRT_LQ, static_cast<int>(bound));
  } else {
    PostWideLinear(*this, wide_a, x, std::numeric_limits<int64_t>::min(),
                   bound, nullptr);
  }
}

void GecodeCpSpace::WatchInterrupt(SearchInterrupt* interrupt) {
  // Propagation that only narrows narrower domains ends within a few
  // million steps on its own.
  constexpr unsigned kWatchedWidth = 1 << 16;
  IntVarArgs wide;
  for (const auto* vars : {&vars_, &aux_}) {
    for (int i = 0; i < vars->size(); ++i) {
      if ((*vars)[i].width() > kWatchedWidth) wide << (*vars)[i];
    }
  }
  PostInterruptCheck(*this, wide, interrupt);
}

int64_t GecodeCpSpace::ObjectiveValue() const {
  int64_t v = objective_->constant;
  for (size_t i = 0; i < objective_->vars.size(); ++i) {
    v += int64_t{objective_->coeffs[i]} * vars_[objective_->vars[i]].val();
  }
  return v;
}

int64_t GecodeCpSpace::ObjectiveLowerBound() const {
  int64_t v = objective_->constant;
  for (size_t i = 0; i < objective_->vars.size(); ++i) {
    const IntVar& x = vars_[objective_->vars[i]];
    const int64_t a = objective_->coeffs[i];
    v += a > 0 ? a * x.min() : a * x.max();
  }
  return v;
}

}  // namespace velmora::sat
