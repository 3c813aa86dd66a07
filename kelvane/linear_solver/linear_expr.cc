/*
 * Builds floating-point linear expressions as trees of shared nodes (constants, sums, weighted
 * sums, affine wrappers, flat term lists and model variables) and reduces them to merged term
 * lists with ExprVisitor. Each node's VisitAsFloat either pushes its children with scaled
 * coefficients onto the visitor's work list or records a variable term or a constant. Process or
 * Evaluate then drain that list in a loop, so the depth of an expression costs heap rather than
 * stack. A constraint flattens expr minus rhs once, at construction, and moves the constant into
 * the bounds. Composite destructors pass their children through a thread-local release list, so
 * deep chains are freed iteratively.
 */
#include "kelvane/linear_solver/linear_expr.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/str_cat.h"
#include "kelvane/linear_solver/model_builder.h"

namespace velmora::tesk {
namespace {

// Marks an open bound: Le and LeCst use -kInfinity as the lower side, and Ge and GeCst use
// kInfinity as the upper side.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Returns the pointer unchanged and throws std::invalid_argument on null, so arguments can be
// checked inside member initializer lists and call chains.
std::shared_ptr<LinearExpr> NotNull(std::shared_ptr<LinearExpr> expr) {
  if (expr == nullptr) {
    throw std::invalid_argument("a linear expression is required, not None");
  }
  return expr;
}

// Destroying a deep chain of nodes would recurse once per level.  Children
// released while another release is running are parked on the running
// release's list instead, which it drains in a loop.
thread_local std::vector<std::shared_ptr<LinearExpr>>* pending_release =
    nullptr;

// Empties `children` without recursive destruction. The outermost call owns a local list and
// publishes it through pending_release. Dropping the last reference to a node runs its destructor,
// which calls back here, finds pending_release set, and only moves its children onto that list. A
// chain of 100000 AffineExpr nodes therefore takes 100000 loop iterations at a constant stack
// depth.
void ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* children) {
  // This is a nested call from a destructor that is running under the loop below, so the children
  // are parked there and the call returns.
  if (pending_release != nullptr) {
    for (auto& child : *children) {
      if (child != nullptr) pending_release->push_back(std::move(child));
    }
    // Leaves the owner's vector empty, so the vector's own destructor releases nothing further.
    children->clear();
    return;
  }
  // The children are taken out before pending_release is set, so the loop owns every pointer it
  // will drop.
  std::vector<std::shared_ptr<LinearExpr>> list = std::move(*children);
  children->clear();
  pending_release = &list;
  while (!list.empty()) {
    // The element is popped before the reset because the reset may push onto `list` and reallocate
    // it.
    std::shared_ptr<LinearExpr> last = std::move(list.back());
    list.pop_back();
    last.reset();  // May push the node's own children on `list`.
  }
  // Cleared before `list` goes out of scope, so no later release writes into a destroyed vector.
  pending_release = nullptr;
}

// Wraps the single child of an AffineExpr in a vector so that it takes the same iterative path;
// `*child` is left null.
void ReleaseChild(std::shared_ptr<LinearExpr>* child) {
  std::vector<std::shared_ptr<LinearExpr>> one;
  one.push_back(std::move(*child));
  ReleaseChildren(&one);
}

// Appends "coeff * text" to `out` as a term of a sum.
void AppendTerm(double coeff, const std::string& text, std::string* out) {
  const bool first = out->empty();
  if (!first) {
    if (coeff < 0) {
      out->append(" - ");
      coeff = -coeff;
    } else {
      out->append(" + ");
    }
  }
  // After the sign is folded, a coefficient of 1 prints the bare text; -1.0 reaches the next
  // branch only for the first term.
  if (coeff == 1.0) {
    out->append(text);
  } else if (coeff == -1.0) {
    absl::StrAppend(out, "-", text);
  } else {
    absl::StrAppend(out, FormatDouble(coeff), " * ", text);
  }
}

// On empty output the value is printed alone, even when it is 0. Otherwise a zero constant is
// omitted and a negative one prints as " - |value|". NaN fails both comparisons, so the isnan test
// is what lets it through.
void AppendConstant(double value, std::string* out) {
  if (out->empty()) {
    out->append(FormatDouble(value));
  } else if (value < 0) {
    absl::StrAppend(out, " - ", FormatDouble(-value));
  } else if (value != 0.0 || std::isnan(value)) {
    absl::StrAppend(out, " + ", FormatDouble(value));
  }
}

// Prints the variable terms in order and then the offset. A zero offset is appended only when
// there are no terms, so an empty expression prints "0".
std::string TermsToString(const std::vector<std::shared_ptr<Variable>>& vars,
                          const std::vector<double>& coeffs, double offset) {
  std::string out;
  // Stops at the shorter list when the lengths differ.
  for (size_t i = 0; i < vars.size() && i < coeffs.size(); ++i) {
    AppendTerm(coeffs[i], vars[i]->ToString(), &out);
  }
  if (offset != 0.0 || out.empty()) AppendConstant(offset, &out);
  return out;
}

// Composite nodes print their flattened form: readable, and safe for any
// depth since flattening does not recurse.
std::string FlattenedText(const std::shared_ptr<LinearExpr>& expr) {
  ExprVisitor visitor;
  visitor.AddToProcess(expr, 1.0);
  std::vector<std::shared_ptr<Variable>> vars;
  std::vector<double> coeffs;
  // The visitor merges repeated variables, so x + x prints as "2 * x".
  const double offset = visitor.Process(&vars, &coeffs);
  return TermsToString(vars, coeffs, offset);
}

// Debug forms nest; past this depth a child prints as "...".
constexpr int kMaxDebugDepth = 64;
// Counts the nested ChildDebugString calls on this thread; DebugString recurses only through this
// helper.
thread_local int debug_depth = 0;

// The counter is restored on both normal return and exception, so a throwing child does not leave
// later calls truncated.
std::string ChildDebugString(const LinearExpr& child) {
  if (debug_depth >= kMaxDebugDepth) return "...";
  ++debug_depth;
  std::string text;
  try {
    text = child.DebugString();
  } catch (...) {
    --debug_depth;
    throw;
  }
  --debug_depth;
  return text;
}

// Maps the int64 extremes to infinities so that integer callers can express open bounds. Other
// values are converted and may round above 2^53, for example 2^53 + 1 becomes 2^53.
double Int64Bound(int64_t value) {
  if (value == std::numeric_limits<int64_t>::min()) return -kInfinity;
  if (value == std::numeric_limits<int64_t>::max()) return kInfinity;
  return static_cast<double>(value);
}

}  // namespace

// Tries %g at precisions 15, 16 and 17 and stops at the first that reads back exactly; 17
// significant digits always round-trip a double. For example, 0.1 prints "0.1" at precision 15,
// while 0.1 + 0.2 needs 17 digits and prints "0.30000000000000004".
std::string FormatDouble(double value) {
  // NaN and the infinities are spelled explicitly rather than left to the printf spelling of the
  // platform.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[40];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// Depth-first search with an explicit stack. The `seen` set keeps a shared sub-expression from
// being expanded twice when several parents reach it. Only SumArray, WeightedSumArray and
// AffineExpr push children; every other node kind is a leaf. A null `expr` returns false.
bool ExprContains(const LinearExpr* expr, const LinearExpr* target) {
  std::vector<const LinearExpr*> stack = {expr};
  absl::flat_hash_set<const LinearExpr*> seen;
  while (!stack.empty()) {
    const LinearExpr* node = stack.back();
    stack.pop_back();
    // Null entries are skipped, and a node that is reached through a second parent is not expanded
    // again.
    if (node == nullptr || !seen.insert(node).second) continue;
    if (node == target) return true;
    if (const auto* sum = dynamic_cast<const SumArray*>(node)) {
      for (const auto& e : sum->exprs_) stack.push_back(e.get());
    } else if (const auto* wsum = dynamic_cast<const WeightedSumArray*>(node)) {
      for (const auto& e : wsum->exprs_) stack.push_back(e.get());
    } else if (const auto* affine = dynamic_cast<const AffineExpr*>(node)) {
      stack.push_back(affine->expression.get());
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// LinearExpr

std::shared_ptr<LinearExpr> LinearExpr::AddFloat(double cst) {
  // The base versions wrap this node in a new AffineExpr, so x + c becomes AffineExpr(x, 1, c).
  // AffineExpr overrides them to fold into its own parameters instead of nesting.
  return std::make_shared<AffineExpr>(shared_from_this(), 1.0, cst);
}
std::shared_ptr<LinearExpr> LinearExpr::SubFloat(double cst) {
  return std::make_shared<AffineExpr>(shared_from_this(), 1.0, -cst);
}
// c - this has coefficient -1 and offset c; for example, 5 - x is AffineExpr(x, -1, 5).
std::shared_ptr<LinearExpr> LinearExpr::RSubFloat(double cst) {
  return std::make_shared<AffineExpr>(shared_from_this(), -1.0, cst);
}
std::shared_ptr<LinearExpr> LinearExpr::MulFloat(double cst) {
  return std::make_shared<AffineExpr>(shared_from_this(), cst, 0.0);
}
std::shared_ptr<LinearExpr> LinearExpr::Neg() {
  return std::make_shared<AffineExpr>(shared_from_this(), -1.0, 0.0);
}

// Always builds a new two-element SumArray and never extends an existing sum, so the operands are
// left unchanged.
std::shared_ptr<LinearExpr> LinearExpr::Add(std::shared_ptr<LinearExpr> other) {
  std::vector<std::shared_ptr<LinearExpr>> exprs = {shared_from_this(),
                                                    NotNull(std::move(other))};
  return std::make_shared<SumArray>(std::move(exprs), 0.0);
}
// The right side is negated through its own Neg, so an AffineExpr folds the sign into its
// coefficient instead of adding a layer.
std::shared_ptr<LinearExpr> LinearExpr::Sub(std::shared_ptr<LinearExpr> other) {
  std::vector<std::shared_ptr<LinearExpr>> exprs = {
      shared_from_this(), NotNull(std::move(other))->Neg()};
  return std::make_shared<SumArray>(std::move(exprs), 0.0);
}

// Each constraint bounds this - rhs: Eq gives [0, 0], Le gives (-inf, 0] and Ge gives [0, +inf).
// BoundedLinearExpression flattens the difference when it is constructed.
std::shared_ptr<BoundedLinearExpression> LinearExpr::Eq(
    std::shared_ptr<LinearExpr> rhs) {
  return std::make_shared<BoundedLinearExpression>(
      shared_from_this(), NotNull(std::move(rhs)), 0.0, 0.0);
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::Le(
    std::shared_ptr<LinearExpr> rhs) {
  return std::make_shared<BoundedLinearExpression>(
      shared_from_this(), NotNull(std::move(rhs)), -kInfinity, 0.0);
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::Ge(
    std::shared_ptr<LinearExpr> rhs) {
  return std::make_shared<BoundedLinearExpression>(
      shared_from_this(), NotNull(std::move(rhs)), 0.0, kInfinity);
}
// A constant right side goes straight into the bounds, and Init later subtracts the expression's
// own constant. For example, (x + 2).LeCst(5) ends as x <= 3.
std::shared_ptr<BoundedLinearExpression> LinearExpr::EqCst(double rhs) {
  return std::make_shared<BoundedLinearExpression>(shared_from_this(), rhs,
                                                   rhs);
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::LeCst(double rhs) {
  return std::make_shared<BoundedLinearExpression>(shared_from_this(),
                                                   -kInfinity, rhs);
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::GeCst(double rhs) {
  return std::make_shared<BoundedLinearExpression>(shared_from_this(), rhs,
                                                   kInfinity);
}

// Dispatches to MulFloat, so an AffineExpr argument is rescaled rather than wrapped.
std::shared_ptr<LinearExpr> LinearExpr::Term(std::shared_ptr<LinearExpr> expr,
                                             double coeff) {
  return NotNull(std::move(expr))->MulFloat(coeff);
}
std::shared_ptr<LinearExpr> LinearExpr::Affine(
    std::shared_ptr<LinearExpr> expr, double coeff, double constant) {
  return std::make_shared<AffineExpr>(NotNull(std::move(expr)), coeff,
                                      constant);
}
// Computes the constant immediately: AffineCst(3, 2, 1) is FixedValue(7).
std::shared_ptr<LinearExpr> LinearExpr::AffineCst(double value, double coeff,
                                                  double constant) {
  return std::make_shared<FixedValue>(value * coeff + constant);
}
std::shared_ptr<LinearExpr> LinearExpr::Constant(double value) {
  return std::make_shared<FixedValue>(value);
}

// ---------------------------------------------------------------------------
// ExprVisitor

void ExprVisitor::AddToProcess(std::shared_ptr<LinearExpr> expr, double coeff) {
  // Only queues the expression; nothing is visited until Drain runs.
  to_process_.emplace_back(NotNull(std::move(expr)), coeff);
}

void ExprVisitor::AddConstant(double constant) { offset_ += constant; }

// Records one unmerged term; duplicate variables are combined only in Process.
void ExprVisitor::AddVarCoeff(std::shared_ptr<Variable> var, double coeff) {
  if (var == nullptr) {
    throw std::invalid_argument("a variable is required, not None");
  }
  terms_.emplace_back(std::move(var), coeff);
}

// Pops from the back, so the entry queued last is visited first; composite nodes push their
// children in reverse so that terms come out left to right. A node's coefficient is the product of
// the scales along its path, so 2 * (x + 3 * y) yields x:2 and y:6.
void ExprVisitor::Drain() {
  while (!to_process_.empty()) {
    // The pair is moved out and popped before the visit, because VisitAsFloat pushes onto this
    // same vector and may reallocate it.
    auto [expr, coeff] = std::move(to_process_.back());
    to_process_.pop_back();
    expr->VisitAsFloat(*this, coeff);
  }
}

// Merging is keyed on the builder address and the index, so two Variable objects that refer to the
// same model variable combine. For example, terms x:1, y:2 and x':-1, where x' names x's model
// variable, leave only y:2.
double ExprVisitor::Process(std::vector<std::shared_ptr<Variable>>* vars,
                            std::vector<double>* coeffs) {
  Drain();
  // Merge per model variable, in order of first appearance.
  absl::flat_hash_map<std::pair<const Fennix*, int>, size_t> position;
  std::vector<std::pair<std::shared_ptr<Variable>, double>> merged;
  merged.reserve(terms_.size());
  for (auto& [var, coeff] : terms_) {
    // try_emplace records the slot of the first occurrence and later occurrences add to it, which
    // keeps first-appearance order.
    auto [it, inserted] =
        position.try_emplace({var->helper.get(), var->index}, merged.size());
    if (inserted) {
      merged.emplace_back(std::move(var), coeff);
    } else {
      merged[it->second].second += coeff;
    }
  }
  // Resets the visitor so it can be reused; the output vectors are overwritten, not appended to.
  terms_.clear();
  vars->clear();
  coeffs->clear();
  for (auto& [var, coeff] : merged) {
    // Only an exact zero is dropped. A sum such as 0.1 + 0.2 - 0.3 leaves a tiny nonzero
    // coefficient, and that term is kept.
    if (coeff == 0.0) continue;
    vars->push_back(std::move(var));
    coeffs->push_back(coeff);
  }
  const double offset = offset_;
  offset_ = 0.0;
  return offset;
}

// Does not merge terms: each term is multiplied by values[var->index], indexed by the model index
// rather than by position in the expression, and added to the constant.
double ExprVisitor::Evaluate(absl::Span<const double> values) {
  Drain();
  double value = offset_;
  for (const auto& [var, coeff] : terms_) {
    // Both ends are checked; for example, index 5 with 5 values throws.
    if (var->index < 0 || static_cast<size_t>(var->index) >= values.size()) {
      throw std::out_of_range(absl::StrCat("variable index ", var->index,
                                           " is outside the solution of ",
                                           values.size(), " values"));
    }
    value += coeff * values[var->index];
  }
  terms_.clear();
  offset_ = 0.0;
  return value;
}

// ---------------------------------------------------------------------------
// FixedValue

void FixedValue::VisitAsFloat(ExprVisitor& visitor, double coeff) {
  // Contributes only to the constant, scaled by the coefficient of its path.
  visitor.AddConstant(coeff * value_);
}
std::string FixedValue::ToString() const { return FormatDouble(value_); }
std::string FixedValue::DebugString() const {
  return absl::StrCat("FixedValue(", FormatDouble(value_), ")");
}

// ---------------------------------------------------------------------------
// FlatExpr

FlatExpr::FlatExpr(std::shared_ptr<LinearExpr> expr) {
  // Flattens once at construction; the result keeps references to the variables only, not to the
  // nodes of `expr`.
  ExprVisitor visitor;
  visitor.AddToProcess(NotNull(std::move(expr)), 1.0);
  offset = visitor.Process(&vars, &coeffs);
}

FlatExpr::FlatExpr(std::shared_ptr<LinearExpr> expr,
                   std::shared_ptr<LinearExpr> rhs) {
  // The visitor works last in, first out: queue the right side first so
  // that the terms keep their left-to-right order.
  ExprVisitor visitor;
  visitor.AddToProcess(NotNull(std::move(rhs)), -1.0);
  visitor.AddToProcess(NotNull(std::move(expr)), 1.0);
  offset = visitor.Process(&vars, &coeffs);
}

// Goes through the visitor as well, so duplicates are merged and zero sums are dropped. For
// example, ([x, x], [1, -1], 4) keeps no terms and an offset of 4.
FlatExpr::FlatExpr(const std::vector<std::shared_ptr<Variable>>& vars_in,
                   const std::vector<double>& coeffs_in, double offset_in) {
  if (vars_in.size() != coeffs_in.size()) {
    throw std::invalid_argument(
        absl::StrCat("FlatExpr needs one coefficient per variable: ",
                     vars_in.size(), " != ", coeffs_in.size()));
  }
  ExprVisitor visitor;
  for (size_t i = 0; i < vars_in.size(); ++i) {
    // AddVarCoeff throws on a null variable.
    visitor.AddVarCoeff(vars_in[i], coeffs_in[i]);
  }
  visitor.AddConstant(offset_in);
  offset = visitor.Process(&vars, &coeffs);
}

FlatExpr::FlatExpr(double offset_in) : offset(offset_in) {}

// Replays the stored terms scaled by `coeff` and pushes nothing onto the work list, so a FlatExpr
// is a leaf for both ExprVisitor and ExprContains.
void FlatExpr::VisitAsFloat(ExprVisitor& visitor, double coeff) {
  for (size_t i = 0; i < vars.size(); ++i) {
    visitor.AddVarCoeff(vars[i], coeffs[i] * coeff);
  }
  visitor.AddConstant(offset * coeff);
}

std::string FlatExpr::ToString() const {
  return TermsToString(vars, coeffs, offset);
}

// Unlike ToString, every coefficient is printed, including 1, as in "FlatExpr(1 * x, offset=0)".
std::string FlatExpr::DebugString() const {
  std::string out = "FlatExpr(";
  for (size_t i = 0; i < vars.size(); ++i) {
    absl::StrAppend(&out, i == 0 ? "" : ", ", FormatDouble(coeffs[i]), " * ",
                    vars[i]->ToString());
  }
  absl::StrAppend(&out, vars.empty() ? "" : ", ",
                  "offset=", FormatDouble(offset), ")");
  return out;
}

// Indices follow the merged order of `vars`; after merging, an index appears at most once per
// builder.
std::vector<int> FlatExpr::VarIndices() const {
  std::vector<int> indices;
  indices.reserve(vars.size());
  for (const auto& var : vars) indices.push_back(var->index);
  return indices;
}

// ---------------------------------------------------------------------------
// SumArray

SumArray::SumArray(std::vector<std::shared_ptr<LinearExpr>> exprs,
                   double offset)
    : exprs_(std::move(exprs)), offset_(offset) {
  // Rejects null children, so VisitAsFloat and DebugString can dereference children without
  // checking.
  for (const auto& e : exprs_) NotNull(e);
}

// Children go through the iterative release instead of the vector's own recursive destruction.
SumArray::~SumArray() { ReleaseChildren(&exprs_); }

void SumArray::VisitAsFloat(ExprVisitor& visitor, double coeff) {
  // Reverse order, so that the visitor's last-in-first-out list meets the
  // terms left to right.
  for (auto it = exprs_.rbegin(); it != exprs_.rend(); ++it) {
    visitor.AddToProcess(*it, coeff);
  }
  // The sum's own constant is scaled by the incoming coefficient.
  visitor.AddConstant(offset_ * coeff);
}

// Prints the flattened form, so a sum of (x + y) and x reads "2 * x + y". The const_pointer_cast
// is needed because shared_from_this() on a const object yields a pointer to const.
std::string SumArray::ToString() const {
  return FlattenedText(
      std::const_pointer_cast<LinearExpr>(shared_from_this()));
}

std::string SumArray::DebugString() const {
  std::string out = "SumArray(";
  for (size_t i = 0; i < exprs_.size(); ++i) {
    absl::StrAppend(&out, i == 0 ? "" : ", ", ChildDebugString(*exprs_[i]));
  }
  absl::StrAppend(&out, exprs_.empty() ? "" : ", ",
                  "offset=", FormatDouble(offset_), ")");
  return out;
}

// Appends to this same node, so every holder of the pointer sees the extra term.
std::shared_ptr<LinearExpr> SumArray::AddInPlace(
    std::shared_ptr<LinearExpr> expr) {
  NotNull(expr);
  // Checks the whole new subtree. For example, s.AddInPlace(s.MulFloat(2)) finds s under the
  // AffineExpr and stores a FlatExpr of 2 * s in its place.
  if (ExprContains(expr.get(), this)) {
    // `s += s` and the like: add today's value, never a cycle.
    expr = std::make_shared<FlatExpr>(std::move(expr));
  }
  exprs_.push_back(std::move(expr));
  return shared_from_this();
}

// Folds the constant into offset_ without creating a node.
std::shared_ptr<LinearExpr> SumArray::AddFloatInPlace(double cst) {
  offset_ += cst;
  return shared_from_this();
}

// ---------------------------------------------------------------------------
// WeightedSumArray

WeightedSumArray::WeightedSumArray(
    std::vector<std::shared_ptr<LinearExpr>> exprs, std::vector<double> coeffs,
    double offset)
    : exprs_(std::move(exprs)), coeffs_(std::move(coeffs)), offset_(offset) {
  // The lengths are checked here, so later loops can index coeffs_ by the position of an
  // expression.
  if (exprs_.size() != coeffs_.size()) {
    throw std::invalid_argument(
        absl::StrCat("WeightedSumArray needs one coefficient per expression: ",
                     exprs_.size(), " != ", coeffs_.size()));
  }
  for (const auto& e : exprs_) NotNull(e);
}

WeightedSumArray::~WeightedSumArray() { ReleaseChildren(&exprs_); }

void WeightedSumArray::VisitAsFloat(ExprVisitor& visitor, double coeff) {
  // Counts down with a post-decrement test so that the unsigned index stops at 0. Each child
  // carries coeffs_[i] times the incoming scale.
  for (size_t i = exprs_.size(); i-- > 0;) {
    visitor.AddToProcess(exprs_[i], coeffs_[i] * coeff);
  }
  visitor.AddConstant(offset_ * coeff);
}

std::string WeightedSumArray::ToString() const {
  return FlattenedText(
      std::const_pointer_cast<LinearExpr>(shared_from_this()));
}

std::string WeightedSumArray::DebugString() const {
  std::string out = "WeightedSumArray(";
  for (size_t i = 0; i < exprs_.size(); ++i) {
    absl::StrAppend(&out, i == 0 ? "" : ", ", FormatDouble(coeffs_[i]), " * ",
                    ChildDebugString(*exprs_[i]));
  }
  absl::StrAppend(&out, exprs_.empty() ? "" : ", ",
                  "offset=", FormatDouble(offset_), ")");
  return out;
}

// ---------------------------------------------------------------------------
// AffineExpr

AffineExpr::AffineExpr(std::shared_ptr<LinearExpr> expr, double coeff,
                       double offset_in)
    : expression(NotNull(std::move(expr))),
      coefficient(coeff),
      offset(offset_in) {}

// The single child goes through the same iterative release path.
AffineExpr::~AffineExpr() { ReleaseChild(&expression); }

// The inner expression gets the product of the two coefficients, while the offset is scaled by the
// outer coeff only. For example, visiting AffineExpr(x, 2, 1) with 3 gives x:6 and a constant of
// 3.
void AffineExpr::VisitAsFloat(ExprVisitor& visitor, double coeff) {
  visitor.AddToProcess(expression, coefficient * coeff);
  visitor.AddConstant(offset * coeff);
}

std::string AffineExpr::ToString() const {
  return FlattenedText(
      std::const_pointer_cast<LinearExpr>(shared_from_this()));
}

std::string AffineExpr::DebugString() const {
  return absl::StrCat("AffineExpr(expr=", ChildDebugString(*expression),
                      ", coeff=", FormatDouble(coefficient),
                      ", offset=", FormatDouble(offset), ")");
}

// These overrides fold into this node's parameters and share `expression`, so chains of constant
// arithmetic stay one level deep: ((x + 1) * 2) - 3 is AffineExpr(x, 2, -1).
std::shared_ptr<LinearExpr> AffineExpr::AddFloat(double cst) {
  return std::make_shared<AffineExpr>(expression, coefficient, offset + cst);
}
std::shared_ptr<LinearExpr> AffineExpr::SubFloat(double cst) {
  return std::make_shared<AffineExpr>(expression, coefficient, offset - cst);
}
std::shared_ptr<LinearExpr> AffineExpr::RSubFloat(double cst) {
  // c - (a * e + b) = (-a) * e + (c - b).
  return std::make_shared<AffineExpr>(expression, -coefficient, cst - offset);
}
std::shared_ptr<LinearExpr> AffineExpr::MulFloat(double cst) {
  return std::make_shared<AffineExpr>(expression, coefficient * cst,
                                      offset * cst);
}
std::shared_ptr<LinearExpr> AffineExpr::Neg() {
  return std::make_shared<AffineExpr>(expression, -coefficient, -offset);
}

// ---------------------------------------------------------------------------
// Variable

namespace {
constexpr char kNoBuilder[] = "a variable needs a model builder, not None";

// Applies the same pass-through null check as NotNull, here for the builder.
std::shared_ptr<Fennix> NotNullBuilder(std::shared_ptr<Fennix> helper) {
  if (helper == nullptr) throw std::invalid_argument(kNoBuilder);
  return helper;
}
}  // namespace

// The index is stored without any range check here.
Variable::Variable(std::shared_ptr<Fennix> helper_in, int index_in)
    : helper(NotNullBuilder(std::move(helper_in))), index(index_in) {}

// Creates the model variable through the builder and then sets its bounds and integrality. `index`
// is assigned in the body because it comes from AddVar.
Variable::Variable(std::shared_ptr<Fennix> helper_in, double lb, double ub,
                   bool is_integral)
    : helper(NotNullBuilder(std::move(helper_in))) {
  index = helper->AddVar();
  helper->SetVarLowerBound(index, lb);
  helper->SetVarUpperBound(index, ub);
  helper->SetVarIntegrality(index, is_integral);
}

Variable::Variable(std::shared_ptr<Fennix> helper_in, double lb, double ub,
                   bool is_integral, const std::string& name)
    : Variable(std::move(helper_in), lb, ub, is_integral) {
  helper->SetVarName(index, name);
}

// The int64 overloads map the int64 extremes to infinities through Int64Bound and then delegate.
Variable::Variable(std::shared_ptr<Fennix> helper_in, int64_t lb, int64_t ub,
                   bool is_integral)
    : Variable(std::move(helper_in), Int64Bound(lb), Int64Bound(ub),
               is_integral) {}

Variable::Variable(std::shared_ptr<Fennix> helper_in, int64_t lb, int64_t ub,
                   bool is_integral, const std::string& name)
    : Variable(std::move(helper_in), Int64Bound(lb), Int64Bound(ub),
               is_integral, name) {}

// `helper` is a public field that can be reassigned after construction, so every accessor checks
// it again.
Fennix& Variable::builder() const {
  if (helper == nullptr) throw std::invalid_argument(kNoBuilder);
  return *helper;
}

void Variable::VisitAsFloat(ExprVisitor& visitor, double coeff) {
  // The downcast matches this object's own type, and the visitor keeps a shared reference to the
  // variable.
  visitor.AddVarCoeff(std::static_pointer_cast<Variable>(shared_from_this()),
                      coeff);
}

std::string Variable::ToString() const {
  // The index is checked against num_variables before the name is asked for, so an index outside
  // the model prints as "variable#<index>".
  if (helper != nullptr && index >= 0 && index < helper->num_variables()) {
    std::string name = helper->VarName(index);
    if (!name.empty()) return name;
  }
  return absl::StrCat("variable#", index);
}

std::string Variable::DebugString() const {
  // An index outside the model prints only the index; otherwise the bounds and integrality are
  // read from the builder.
  if (helper == nullptr || index < 0 || index >= helper->num_variables()) {
    return absl::StrCat("Variable(index=", index, ")");
  }
  return absl::StrCat("Variable(index=", index, ", name=\"",
                      helper->VarName(index), "\", lb=",
                      FormatDouble(helper->VarLowerBound(index)),
                      ", ub=", FormatDouble(helper->VarUpperBound(index)),
                      ", is_integral=",
                      helper->VarIsIntegral(index) ? "true" : "false", ")");
}

// Each accessor forwards to the builder by index and shares the null check in builder().
std::string Variable::name() const { return builder().VarName(index); }
void Variable::SetName(const std::string& name) {
  builder().SetVarName(index, name);
}
double Variable::lower_bounds() const { return builder().VarLowerBound(index); }
void Variable::SetLowerBound(double lb) {
  builder().SetVarLowerBound(index, lb);
}
double Variable::upper_bound() const { return builder().VarUpperBound(index); }
void Variable::SetUpperBound(double ub) {
  builder().SetVarUpperBound(index, ub);
}
bool Variable::is_integral() const { return builder().VarIsIntegral(index); }
void Variable::SetIsIntegral(bool is_integral) {
  builder().SetVarIntegrality(index, is_integral);
}
double Variable::objective_coefficient() const {
  return builder().VarObjectiveCoefficient(index);
}
void Variable::SetObjectiveCoefficient(double coeff) {
  builder().SetVarObjectiveCoefficient(index, coeff);
}

// ---------------------------------------------------------------------------
// BoundedLinearExpression

BoundedLinearExpression::BoundedLinearExpression(
    std::shared_ptr<LinearExpr> expr, double lower_bound, double upper_bound) {
  // Without a right side, only `expr` is flattened.
  Init(std::move(expr), nullptr, lower_bound, upper_bound);
}

BoundedLinearExpression::BoundedLinearExpression(
    std::shared_ptr<LinearExpr> expr, std::shared_ptr<LinearExpr> rhs,
    double lower_bound, double upper_bound) {
  Init(std::move(expr), NotNull(std::move(rhs)), lower_bound, upper_bound);
}

BoundedLinearExpression::BoundedLinearExpression(
    std::shared_ptr<LinearExpr> expr, int64_t lower_bound,
    int64_t upper_bound) {
  Init(std::move(expr), nullptr, Int64Bound(lower_bound),
       Int64Bound(upper_bound));
}

BoundedLinearExpression::BoundedLinearExpression(
    std::shared_ptr<LinearExpr> expr, std::shared_ptr<LinearExpr> rhs,
    int64_t lower_bound, int64_t upper_bound) {
  Init(std::move(expr), NotNull(std::move(rhs)), Int64Bound(lower_bound),
       Int64Bound(upper_bound));
}

// Subtracts the flattened constant from both bounds, so x + 2 <= 5 stores x with an upper bound of
// 3; infinite bounds stay infinite.
void BoundedLinearExpression::Init(std::shared_ptr<LinearExpr> expr,
                                   std::shared_ptr<LinearExpr> rhs,
                                   double lower_bound, double upper_bound) {
  // Right side first: the visitor works last in, first out.
  ExprVisitor visitor;
  if (rhs != nullptr) visitor.AddToProcess(std::move(rhs), -1.0);
  visitor.AddToProcess(NotNull(std::move(expr)), 1.0);
  const double offset = visitor.Process(&vars_, &coeffs_);
  lower_bound_ = lower_bound - offset;
  upper_bound_ = upper_bound - offset;
}

// Decides only three shapes and returns false for every other shape.
bool BoundedLinearExpression::CastToBool(bool* value) const {
  // With no terms the constraint reduces to 0 within [lb, ub], so x - x == 0 gives true and x - x
  // <= -1 gives false.
  if (vars_.empty()) {
    *value = lower_bound_ <= 0.0 && 0.0 <= upper_bound_;
    return true;
  }
  // Two open bounds hold for every assignment.
  if (lower_bound_ == -kInfinity && upper_bound_ == kInfinity) {
    *value = true;
    return true;
  }
  // `v1 == v2` with two distinct variables (the same variable would have
  // cancelled out above).
  if (vars_.size() == 2 && lower_bound_ == 0.0 && upper_bound_ == 0.0 &&
      ((coeffs_[0] == 1.0 && coeffs_[1] == -1.0) ||
       (coeffs_[0] == -1.0 && coeffs_[1] == 1.0))) {
    *value = false;
    return true;
  }
  return false;
}

// The bounds are printed after the constant was moved, so x + 2 == 5 prints "x == 3". Equal bounds
// use ==, a single finite side uses <= or >=, and all other cases print as a range, including two
// infinite bounds.
std::string BoundedLinearExpression::ToString() const {
  const std::string expr = TermsToString(vars_, coeffs_, 0.0);
  if (lower_bound_ == upper_bound_) {
    return absl::StrCat(expr, " == ", FormatDouble(lower_bound_));
  }
  if (lower_bound_ == -kInfinity && upper_bound_ != kInfinity) {
    return absl::StrCat(expr, " <= ", FormatDouble(upper_bound_));
  }
  if (upper_bound_ == kInfinity && lower_bound_ != -kInfinity) {
    return absl::StrCat(expr, " >= ", FormatDouble(lower_bound_));
  }
  return absl::StrCat(FormatDouble(lower_bound_), " <= ", expr, " <= ",
                      FormatDouble(upper_bound_));
}

std::string BoundedLinearExpression::DebugString() const {
  std::string out = "BoundedLinearExpression(vars=[";
  for (size_t i = 0; i < vars_.size(); ++i) {
    // Each variable prints its full DebugString, which reads the bounds from the builder.
    absl::StrAppend(&out, i == 0 ? "" : ", ", vars_[i]->DebugString());
  }
  absl::StrAppend(&out, "], coeffs=[");
  for (size_t i = 0; i < coeffs_.size(); ++i) {
    absl::StrAppend(&out, i == 0 ? "" : ", ", FormatDouble(coeffs_[i]));
  }
  absl::StrAppend(&out, "], lower_bound=", FormatDouble(lower_bound_),
                  ", upper_bound=", FormatDouble(upper_bound_), ")");
  return out;
}

}  // namespace velmora::tesk
