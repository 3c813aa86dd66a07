// Translation of a constraint model into a Gecode space.  Gecode brings the
// propagators and the search; what is ours is the mapping of each constraint
// kind (and its enforcement literals) onto them, since Gecode reads no
// constraint-model message of its own.

#include "kelvane/sat/gecode_model.h"

#include <algorithm>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gecode/int.hh"
#include "gecode/minimodel.hh"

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
};

}  // namespace

// Posts one model into a space.  Kept apart from the space so that the
// translation state (caches of literals, interval parts) does not live in
// every copy made during search.
class GecodeCpSpace::Builder {
 public:
  Builder(GecodeCpSpace& space, const CpModelProto& model)
      : home_(space), model_(model) {}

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
      if (model_.constraints(c).has_interval()) PostInterval(c);
    }
    // Every constraint is translated even once the space has failed (the
    // engine then posts nothing), so that a number outside the engine's
    // range makes the model invalid wherever it stands.
    for (int c = 0; c < model_.constraints_size(); ++c) {
      if (!model_.constraints(c).has_interval()) PostConstraint(c);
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
    IntVar v = NewInt(l.Min(), l.Max(), "expression range");
    l.x << v;
    l.a << -1;
    Gecode::linear(home_, l.a, l.x, Gecode::IRT_EQ,
                   ToInt(-l.c, "expression offset"));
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
    const auto post = [&](Gecode::IntRelType irt, int64_t bound) {
      const int c = ToInt(bound - l.c, "linear constraint bound");
      if (e) {
        Gecode::linear(home_, l.a, l.x, irt, c, Reify(*e, Gecode::RM_IMP));
      } else {
        Gecode::linear(home_, l.a, l.x, irt, c);
      }
    };
    if (ranges.size() == 1) {
      const auto [a, b] = ranges[0];
      if (a == b) return post(Gecode::IRT_EQ, a);
      if (a > lo) post(Gecode::IRT_GQ, a);
      if (b < hi) post(Gecode::IRT_LQ, b);
      return;
    }
    // A domain with holes: name the sum and restrict its domain.
    IntVar s = NewInt(lo - l.c, hi - l.c, "linear constraint range");
    IntVarArgs x = l.x;
    IntArgs a = l.a;
    x << s;
    a << -1;
    Gecode::linear(home_, a, x, Gecode::IRT_EQ, 0);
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

  Gecode::IntPropLevel AllDiffLevel(const IntVarArgs& x) const {
    int64_t lo = Gecode::Int::Limits::max;
    int64_t hi = Gecode::Int::Limits::min;
    for (int i = 0; i < x.size(); ++i) {
      lo = std::min<int64_t>(lo, x[i].min());
      hi = std::max<int64_t>(hi, x[i].max());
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
        IntVarArgs x;
        IntArgs n;
        for (const auto& ex : ad.exprs()) {
          x << home_.vars_[ex.vars(0)];
          n << ToInt(ex.offset(), "all_diff offset");
        }
        Gecode::distinct(home_, n, Unshared(x));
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

  void PostProduct(const IntVarArgs& xs, IntVar target) {
    if (xs.size() == 0) return Gecode::rel(home_, target, Gecode::IRT_EQ, 1);
    IntVar p = xs[0];
    for (int i = 1; i < xs.size(); ++i) {
      IntVar next = i + 1 == xs.size()
                        ? target
                        : NewInt(Gecode::Int::Limits::min,
                                 Gecode::Int::Limits::max, "product");
      Gecode::mult(home_, p, xs[i], next);
      p = next;
    }
    if (xs.size() == 1) Gecode::rel(home_, target, Gecode::IRT_EQ, p);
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

  void PostTable(const TableConstraintProto& t,
                 const std::optional<BoolVar>& e) {
    const int arity = t.exprs_size();
    if (arity == 0) return;
    // The engine's table propagators treat each position as a variable of
    // its own: a repeated one would take two different values.
    IntVarArgs xs = Unshared(ExprVars(t.exprs()));
    Gecode::TupleSet tuples(arity);
    int num_tuples = 0;
    for (int row = 0; row + arity <= t.values_size(); row += arity) {
      IntArgs tuple;
      bool in_range = true;
      for (int k = 0; k < arity; ++k) {
        const int64_t v = t.values(row + k);
        if (v < Gecode::Int::Limits::min || v > Gecode::Int::Limits::max) {
          // No expression can take this value: the row never matches.
          in_range = false;
          break;
        }
        tuple << static_cast<int>(v);
      }
      if (!in_range) continue;
      tuples.add(tuple);
      ++num_tuples;
    }
    if (num_tuples == 0) {
      if (!t.negated()) PostFalse(e);
      return;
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
    IntVarArgs x;
    x << out.start << out.size << out.end;
    const IntArgs a({1, 1, -1});
    if (out.presence) {
      const Reify r(*out.presence, Gecode::RM_IMP);
      Gecode::linear(home_, a, x, Gecode::IRT_EQ, 0, r);
      Gecode::rel(home_, out.size, Gecode::IRT_GQ, 0, r);
    } else {
      Gecode::linear(home_, a, x, Gecode::IRT_EQ, 0);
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
    if (Tasks(no.intervals(), &s, &p, &e, &m)) {
      Gecode::unary(home_, s, p, e, m);
    } else {
      Gecode::unary(home_, s, p, e);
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
    if (Tasks(cu.intervals(), &s, &p, &e, &m)) {
      Gecode::cumulative(home_, capacity, s, p, e, u, m);
    } else {
      Gecode::cumulative(home_, capacity, s, p, e, u);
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
        return PostFunctional(ct.int_prod(), e, [&](IntVarArgs xs, IntVar t) {
          PostProduct(xs, t);
        });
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
    Linear l;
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
      l.Add(home_.vars_[var], objective->coeffs.back(), VarMin(var),
            VarMax(var));
    }
    // Branch and bound posts "objective < best" with a 32-bit bound.
    ToInt(l.Min(), "objective range");
    ToInt(l.Max(), "objective range");
    home_.objective_ = std::move(objective);
  }

  void Branch(uint32_t random_seed) {
    const auto post = [&](const auto& vars) {
      if (vars.size() == 0) return;
      if (random_seed != 0) {
        Gecode::Rnd rnd(random_seed);
        Gecode::branch(home_, vars,
                       Gecode::tiebreak(Gecode::INT_VAR_SIZE_MIN(),
                                        Gecode::INT_VAR_RND(rnd)),
                       Gecode::INT_VAL_MIN());
      } else {
        Gecode::branch(home_, vars, Gecode::INT_VAR_SIZE_MIN(),
                       Gecode::INT_VAL_MIN());
      }
    };
    post(home_.vars_);
    post(home_.aux_);
    if (home_.bools_.size() > 0) {
      Gecode::branch(home_, home_.bools_, Gecode::BOOL_VAR_NONE(),
                     Gecode::BOOL_VAL_MIN());
    }
  }

  GecodeCpSpace& home_;
  const CpModelProto& model_;
  IntVarArgs aux_;
  BoolVarArgs bools_;
  std::vector<std::optional<BoolVar>> bool_of_;
  std::vector<std::optional<BoolVar>> not_of_;
  std::vector<Interval> intervals_;
  std::map<std::vector<std::pair<int, int64_t>>,
           std::vector<std::pair<int, int64_t>>>
      linear_by_terms_;
};

GecodeCpSpace::GecodeCpSpace(const CpModelProto& model, uint32_t random_seed) {
  Builder(*this, model).Build(random_seed);
}

GecodeCpSpace::GecodeCpSpace(GecodeCpSpace& other)
    : Gecode::Space(other), objective_(other.objective_) {
  vars_.update(*this, other.vars_);
  aux_.update(*this, other.aux_);
  bools_.update(*this, other.bools_);
}

Gecode::Space* GecodeCpSpace::copy() { return new GecodeCpSpace(*this); }

void GecodeCpSpace::constrain(const Gecode::Space& best) {
  if (objective_ == nullptr) return;
  // A constant objective cannot improve on any solution.
  if (objective_->vars.empty()) return fail();
  const auto& b = static_cast<const GecodeCpSpace&>(best);
  const int64_t bound = b.ObjectiveValue() - 1 - objective_->constant;
  if (bound < Gecode::Int::Limits::min) return fail();
  IntVarArgs x;
  IntArgs a;
  for (size_t i = 0; i < objective_->vars.size(); ++i) {
    x << vars_[objective_->vars[i]];
    a << objective_->coeffs[i];
  }
  Gecode::linear(*this, a, x, Gecode::IRT_LQ, static_cast<int>(bound));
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
