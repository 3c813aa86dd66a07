/*
 * Validates a CpModelProto before solving, returning an empty string or a message for the first
 * fault found. ValidateCpModel builds a Checker that holds a reference to the model and calls Run
 * once. Run checks variable domains first, then each constraint, then the objective, the solution
 * hint and the assumptions. Each constraint passes through its enforcement literals, then shape
 * rules the engine needs, then kind-specific reference and overflow checks. CheckConstraint
 * splices the constraint's short text into any message that begins with its label.
 */
#include "kelvane/sat/cp_model_checker.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "absl/strings/str_cat.h"
#include "google/protobuf/text_format.h"
#include "google/protobuf/unknown_field_set.h"

namespace velmora::sat {
namespace {

// Values and bounds must stay within +/- 2^62 so that sums of two of them
// never overflow.
constexpr int64_t kMaxBound = int64_t{1} << 62;

// Cuts the one-line text at 200 characters and marks the cut with an ellipsis, so a constraint
// holding a large table still yields a readable message.
std::string Short(const google::protobuf::Message& m) {
  std::string s = m.ShortDebugString();
  if (s.size() > 200) s = s.substr(0, 200) + " ...";
  return s;
}

class Checker {
 public:
  // Keeps only a reference to the model, so the model must outlive the Checker; ValidateCpModel
  // uses it as a temporary within one call.
  explicit Checker(const CpModelProto& model) : model_(model) {}

  // Domains come first because IsLiteral and CheckLinear read each variable's first and last
  // domain entries. Those entries exist only once every domain is known to be non-empty and of
  // even length.
  std::string Run() {
    for (int i = 0; i < model_.variables_size(); ++i) {
      if (std::string e = CheckDomain(model_.variables(i).domain(),
                                      absl::StrCat("variable #", i));
          !e.empty()) {
        return e;
      }
    }
    for (int c = 0; c < model_.constraints_size(); ++c) {
      if (std::string e = CheckConstraint(c); !e.empty()) return e;
    }
    if (model_.has_objective()) {
      if (std::string e = CheckObjective(); !e.empty()) return e;
    }
    if (model_.has_solution_hint()) {
      const auto& hint = model_.solution_hint();
      // Only the hint's shape and its variable indices are checked; the hinted values are not
      // compared with the domains.
      if (hint.vars_size() != hint.values_size()) {
        return "Invalid solution hint: vars and values do not have the same "
               "size.";
      }
      for (int v : hint.vars()) {
        if (!IsVar(v)) return absl::StrCat("Invalid variable ", v, " in hint.");
      }
    }
    for (int lit : model_.assumptions()) {
      if (!IsLiteral(lit)) {
        return absl::StrCat("Invalid literal ", lit, " in assumptions.");
      }
    }
    return "";
  }

 private:
  // Accepts any repeated int64 container holding a flat list of closed intervals. Each value is
  // range-checked before use, so domain[i - 1] + 1 cannot overflow. Example: [0, 3, 5, 9] passes.
  // [0, 3, 4, 9] fails because 4 <= 3 + 1 would make the intervals touch. [5, 2] fails as start >
  // end.
  template <typename Repeated>
  static std::string CheckDomain(const Repeated& domain,
                                 const std::string& what) {
    if (domain.empty()) return absl::StrCat(what, " has an empty domain.");
    if (domain.size() % 2 != 0) {
      return absl::StrCat(what, " has a domain of odd length ", domain.size(),
                          ".");
    }
    for (int i = 0; i < domain.size(); ++i) {
      if (domain[i] < -kMaxBound || domain[i] > kMaxBound) {
        return absl::StrCat(what, " has a domain value out of [-2^62, 2^62]: ",
                            domain[i], ".");
      }
      if (i % 2 == 1 && domain[i - 1] > domain[i]) {
        return absl::StrCat(what, " has an interval [", domain[i - 1], ",",
                            domain[i], "] with start > end.");
      }
      if (i % 2 == 0 && i > 0 && domain[i] <= domain[i - 1] + 1) {
        return absl::StrCat(what,
                            " has a domain that is not sorted or has "
                            "touching intervals.");
      }
    }
    return "";
  }

  bool IsVar(int v) const { return v >= 0 && v < model_.variables_size(); }
  // Negative references encode a negated variable: -1 maps to variable 0, -3 to variable 2.
  int VarOf(int ref) const { return ref >= 0 ? ref : -ref - 1; }
  // INT_MIN is excluded before VarOf because negating it would overflow.
  bool IsRef(int ref) const {
    return ref != std::numeric_limits<int>::min() && IsVar(VarOf(ref));
  }
  // Reads the smallest domain value; valid only after Run's first loop has shown the domain
  // non-empty and sorted.
  int64_t VarMin(int v) const { return model_.variables(v).domain(0); }
  int64_t VarMax(int v) const {
    const auto& d = model_.variables(v).domain();
    return d[d.size() - 1];
  }
  // A variable whose whole domain lies within [0, 1] is a literal, including one fixed to 0 or 1.
  bool IsLiteral(int ref) const {
    if (!IsRef(ref)) return false;
    const int v = VarOf(ref);
    return VarMin(v) >= 0 && VarMax(v) <= 1;
  }

  // Checks that sum |coeff| * max(|min|, |max|) stays below 2^62.
  template <typename Vars, typename Coeffs>
  std::string CheckLinear(const Vars& vars, const Coeffs& coeffs,
                          int64_t offset, const std::string& what) const {
    // Sizes are compared first so that coeffs[i] stays in range below. The bound is summed in
    // doubles, so the check itself cannot overflow. A coefficient of 2^31 on a variable in [-2^31,
    // 2^31] brings magnitude to 2^62, and equality is already rejected.
    if (vars.size() != coeffs.size()) {
      return absl::StrCat(what, ": vars and coeffs do not have the same size.");
    }
    double magnitude = std::abs(static_cast<double>(offset));
    for (int i = 0; i < vars.size(); ++i) {
      // A negative reference stands for 1 - x and only makes sense for a
      // Boolean variable.
      if (!IsRef(vars[i]) || (vars[i] < 0 && !IsLiteral(vars[i]))) {
        return absl::StrCat(what, ": invalid variable reference ", vars[i],
                            ".");
      }
      const int v = VarOf(vars[i]);
      const double bound = std::max(std::abs(static_cast<double>(VarMin(v))),
                                    std::abs(static_cast<double>(VarMax(v))));
      magnitude += std::abs(static_cast<double>(coeffs[i])) * bound;
    }
    if (magnitude >= static_cast<double>(kMaxBound)) {
      return absl::StrCat(what, ": possible integer overflow in the linear "
                                "expression.");
    }
    return "";
  }

  std::string CheckExpr(const LinearExpressionProto& e,
                        const std::string& what) const {
    return CheckLinear(e.vars(), e.coeffs(), e.offset(), what);
  }

  std::string CheckLiterals(const BoolArgumentProto& arg,
                            const std::string& what) const {
    for (int lit : arg.literals()) {
      if (!IsLiteral(lit)) {
        return absl::StrCat(what, ": invalid literal ", lit, ".");
      }
    }
    return "";
  }

  // The index may name any constraint, before or after the one referring to it, as long as its
  // kind is interval.
  bool IsInterval(int c) const {
    return c >= 0 && c < model_.constraints_size() &&
           model_.constraints(c).has_interval();
  }

  // The constraint's text goes only into a message that reports a fault:
  // printed for every constraint checked, a table of millions of values
  // would take longer to describe than to solve.
  std::string CheckConstraint(int c) const {
    // A message that starts with the label gets the short text spliced in after it: "constraint
    // #4: invalid literal 9." becomes "constraint #4 (<text>): invalid literal 9.". Any other
    // message, the empty one included, is returned unchanged.
    const std::string what = absl::StrCat("constraint #", c);
    std::string e = CheckConstraintAs(c, what);
    if (e.empty() || e.compare(0, what.size(), what) != 0) return e;
    return absl::StrCat(what, " (", Short(model_.constraints(c)), ")",
                        e.substr(what.size()));
  }

  std::string CheckConstraintAs(int c, const std::string& what) const {
    const ConstraintProto& ct = model_.constraints(c);
    // Enforcement literals and engine-support rules run before the kind's own checks, so their
    // faults are reported first even when the body is also malformed.
    for (int lit : ct.enforcement_literal()) {
      if (!IsLiteral(lit)) {
        return absl::StrCat(what, ": invalid enforcement literal ", lit, ".");
      }
    }
    if (std::string e = CheckEngineSupport(ct, what); !e.empty()) return e;
    switch (ct.constraint_case()) {
      case ConstraintProto::kBoolOr:
        return CheckLiterals(ct.bool_or(), what);
      case ConstraintProto::kBoolAnd:
        return CheckLiterals(ct.bool_and(), what);
      case ConstraintProto::kAtMostOne:
        return CheckLiterals(ct.at_most_one(), what);
      case ConstraintProto::kExactlyOne:
        return CheckLiterals(ct.exactly_one(), what);
      case ConstraintProto::kBoolXor:
        return CheckLiterals(ct.bool_xor(), what);
      case ConstraintProto::kLinear: {
        if (std::string e = CheckLinear(ct.linear().vars(),
                                        ct.linear().coeffs(), 0, what);
            !e.empty()) {
          return e;
        }
        // The bounds of a linear constraint may be infinite (int64 limits).
        const auto& d = ct.linear().domain();
        if (d.empty() || d.size() % 2 != 0) {
          return absl::StrCat(what, ": the domain must hold an even, non-zero "
                                    "number of values.");
        }
        // Unlike CheckDomain, touching intervals pass: [0, 3, 4, 9] is accepted. A start equal to
        // or below the previous end, as in [0, 3, 3, 9], is rejected.
        for (int i = 1; i < d.size(); ++i) {
          if ((i % 2 == 1 && d[i - 1] > d[i]) ||
              (i % 2 == 0 && d[i] <= d[i - 1])) {
            return absl::StrCat(what, ": the domain is not sorted.");
          }
        }
        return "";
      }
      case ConstraintProto::kAllDiff:
        for (const auto& e : ct.all_diff().exprs()) {
          if (std::string err = CheckExpr(e, what); !err.empty()) return err;
        }
        return "";
      case ConstraintProto::kIntDiv:
      case ConstraintProto::kIntMod:
      case ConstraintProto::kIntProd:
      case ConstraintProto::kLinMax:
      case ConstraintProto::kLinMin:
      case ConstraintProto::kAbs: {
        // One view of the shared argument message is chosen by kind, so all six kinds share the
        // target and expression checks. Expression counts were already enforced by
        // CheckEngineSupport.
        const LinearArgumentProto& arg =
            ct.constraint_case() == ConstraintProto::kIntDiv   ? ct.int_div()
            : ct.constraint_case() == ConstraintProto::kIntMod ? ct.int_mod()
            : ct.constraint_case() == ConstraintProto::kIntProd
                ? ct.int_prod()
            : ct.constraint_case() == ConstraintProto::kLinMax ? ct.lin_max()
            : ct.constraint_case() == ConstraintProto::kLinMin ? ct.lin_min()
                                                               : ct.abs();
        if (std::string e = CheckExpr(arg.target(), what); !e.empty()) return e;
        for (const auto& e : arg.exprs()) {
          if (std::string err = CheckExpr(e, what); !err.empty()) return err;
        }
        return "";
      }
      case ConstraintProto::kElement: {
        // Index, target and every candidate are checked in turn; CheckEngineSupport has already
        // required at least one candidate.
        if (std::string e = CheckExpr(ct.element().index(), what); !e.empty()) {
          return e;
        }
        if (std::string e = CheckExpr(ct.element().target(), what);
            !e.empty()) {
          return e;
        }
        for (const auto& e : ct.element().exprs()) {
          if (std::string err = CheckExpr(e, what); !err.empty()) return err;
        }
        return "";
      }
      case ConstraintProto::kTable: {
        const auto& t = ct.table();
        for (const auto& e : t.exprs()) {
          if (std::string err = CheckExpr(e, what); !err.empty()) return err;
        }
        // With no expressions the value list must also be empty, which keeps the modulo from
        // dividing by zero. With three expressions, seven values are rejected while six make two
        // rows.
        if (t.exprs_size() == 0 ? t.values_size() != 0
                                : t.values_size() % t.exprs_size() != 0) {
          return absl::StrCat(what, ": the number of values is not a multiple "
                                    "of the number of expressions.");
        }
        return "";
      }
      case ConstraintProto::kInterval: {
        const auto& i = ct.interval();
        // Start, end and size are each checked for references and overflow; no relation among them
        // is checked here.
        for (const auto* e : {&i.start(), &i.end(), &i.size()}) {
          if (std::string err = CheckExpr(*e, what); !err.empty()) return err;
        }
        return "";
      }
      case ConstraintProto::kNoOverlap:
        for (int i : ct.no_overlap().intervals()) {
          if (!IsInterval(i)) {
            return absl::StrCat(what, ": ", i,
                                " does not refer to an interval constraint.");
          }
        }
        return "";
      case ConstraintProto::kCumulative: {
        const auto& cu = ct.cumulative();
        // Demand constness and sign were checked in CheckEngineSupport; here the two lists are
        // matched and each reference checked.
        if (cu.intervals_size() != cu.demands_size()) {
          return absl::StrCat(what,
                              ": intervals and demands do not have the same "
                              "size.");
        }
        if (std::string e = CheckExpr(cu.capacity(), what); !e.empty()) {
          return e;
        }
        for (int i : cu.intervals()) {
          if (!IsInterval(i)) {
            return absl::StrCat(what, ": ", i,
                                " does not refer to an interval constraint.");
          }
        }
        for (const auto& e : cu.demands()) {
          if (std::string err = CheckExpr(e, what); !err.empty()) return err;
        }
        return "";
      }
      case ConstraintProto::CONSTRAINT_NOT_SET:
        // What a model of a newer schema keeps of a kind this one lacks:
        // solving without it would answer another model.
        if (!ct.GetReflection()->GetUnknownFields(ct).empty()) {
          return absl::StrCat(what,
                              ": holds a constraint kind that this solver "
                              "does not know.");
        }
        // With no kind and no unknown fields the constraint is empty and passes.
        return "";
    }
    // A kind with no case above passes once its enforcement literals and engine-support rules
    // have.
    return "";
  }

  // Shapes and enforcement that the solver cannot honour are reported here,
  // so that nothing in a model is silently dropped.
  static std::string CheckEngineSupport(const ConstraintProto& ct,
                                        const std::string& what) {
    // The first switch applies to every constraint, enforced or not. The second runs only for
    // enforced ones and rejects enforcement on the five kinds it lists.
    const bool enforced = !ct.enforcement_literal().empty();
    switch (ct.constraint_case()) {
      case ConstraintProto::kIntDiv:
      case ConstraintProto::kIntMod: {
        const auto& arg = ct.constraint_case() == ConstraintProto::kIntDiv
                              ? ct.int_div()
                              : ct.int_mod();
        if (arg.exprs_size() != 2) {
          return absl::StrCat(what, ": needs exactly two expressions.");
        }
        break;
      }
      case ConstraintProto::kAbs:
        if (ct.abs().exprs_size() != 1) {
          return absl::StrCat(what, ": needs exactly one expression.");
        }
        break;
      case ConstraintProto::kLinMax:
      case ConstraintProto::kLinMin: {
        const auto& arg = ct.constraint_case() == ConstraintProto::kLinMax
                              ? ct.lin_max()
                              : ct.lin_min();
        if (arg.exprs_size() == 0) {
          return absl::StrCat(what, ": needs at least one expression.");
        }
        break;
      }
      case ConstraintProto::kElement:
        if (ct.element().exprs_size() == 0) {
          return absl::StrCat(what, ": needs at least one expression.");
        }
        break;
      case ConstraintProto::kCumulative:
        for (const auto& d : ct.cumulative().demands()) {
          // A demand passes only as a constant: no variables and a non-negative offset. Offset 3
          // passes; offset -1 or a 2*x term fails.
          if (d.vars_size() != 0 || d.offset() < 0) {
            return absl::StrCat(what, ": demands must be non-negative "
                                      "constants.");
          }
        }
        break;
      default:
        break;
    }
    if (!enforced) return "";
    switch (ct.constraint_case()) {
      case ConstraintProto::kIntDiv:
      case ConstraintProto::kIntMod:
      case ConstraintProto::kElement:
      case ConstraintProto::kNoOverlap:
      case ConstraintProto::kCumulative:
        return absl::StrCat(what, ": enforcement literals are not supported "
                                  "on this kind of constraint.");
      default:
        return "";
    }
  }

  std::string CheckObjective() const {
    const CpObjectiveProto& obj = model_.objective();
    // The offset is a double and is checked for finiteness below rather than counted in the
    // overflow bound, which sums only the terms.
    if (std::string e = CheckLinear(obj.vars(), obj.coeffs(), 0, "objective");
        !e.empty()) {
      return e;
    }
    if (!std::isfinite(obj.offset()) || !std::isfinite(obj.scaling_factor())) {
      return "objective: the offset and the scaling factor must be finite.";
    }
    return "";
  }

  const CpModelProto& model_;
};

}  // namespace

std::string ValidateCpModel(const CpModelProto& model) {
  return Checker(model).Run();
}

}  // namespace velmora::sat
