/*
 * Builds trees of linear expressions over integer variables and flattens them into parallel lists
 * of variables and coefficients plus a constant offset. Arithmetic on LinearExpr creates new nodes
 * (constants, affine wrappers, sums, weighted sums), folding constants and affine layers where the
 * node kind allows, and int64 steps throw std::overflow_error instead of wrapping. Flattening runs
 * an ExprWalker over an explicit work list: each node's AddToIntVisitor or AddToFloatVisitor
 * queues its children or adds constants and variable terms, VarPositions merges repeated
 * variables, and HandOverNonZero moves the nonzero terms out. An integer walk flattens
 * floating-point subtrees with a nested float visitor and accepts them only when their totals are
 * integral. Text rendering and destruction also use explicit stacks, so deep trees never recurse,
 * and BoundedLinearExpression flattens pos - neg once when it is built and compares it with a
 * Domain.
 */
#include "kelvane/sat/linear_expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"

namespace velmora::sat::python {

namespace {

// The ends of int64 are used where a step on a bound could itself overflow: negating the minimum,
// and LtCst or GtCst moving one past an end.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// 2^63: doubles in [-2^63, 2^63) convert to int64 exactly.
constexpr double kTwoPow63 = 9223372036854775808.0;

// Every checked helper reports overflow with this one exception type; IsInteger and
// IntExprVisitor::Evaluate catch std::overflow_error to turn it into a result.
[[noreturn]] void ThrowOverflow() {
  throw std::overflow_error("integer overflow in linear expression");
}

// Applied to every expression taken in from a caller, so later walks and renders can dereference
// children without checking them.
void CheckNotNull(const std::shared_ptr<LinearExpr>& expr) {
  if (expr == nullptr) {
    throw std::invalid_argument("a linear expression cannot be null");
  }
}

// Whether d is an integral value representable as int64.
bool IntegralInt64(double d, int64_t* out) {
  // NaN, infinities and fractions such as 2.5 are rejected before the range test.
  if (!std::isfinite(d) || d != std::trunc(d)) return false;
  // The test admits -2^63 and rejects 2^63, which matches int64's asymmetric range, so the cast
  // below never receives a value it cannot represent; 9.3e18, for example, fails here.
  if (d < -kTwoPow63 || d >= kTwoPow63) return false;
  *out = static_cast<int64_t>(d);
  return true;
}

// Wraps expr as coeff * expr + offset in a new node with no folding; the IntAffine constructor
// rejects a null expr.
std::shared_ptr<LinearExpr> MakeIntAffine(std::shared_ptr<LinearExpr> expr,
                                          int64_t coeff, int64_t offset) {
  return std::make_shared<IntAffine>(std::move(expr), coeff, offset);
}

std::shared_ptr<LinearExpr> MakeFloatAffine(std::shared_ptr<LinearExpr> expr,
                                            double coeff, double offset) {
  return std::make_shared<FloatAffine>(std::move(expr), coeff, offset);
}

// Text of a signed integer coefficient in front of a term: "", "-", "3 * ".
void WriteIntTerm(TextWriter& writer, int64_t coeff, const LinearExpr* child) {
  // A coefficient of 1 prints the child as it is; any other coefficient prints it as a factor,
  // which Render puts in parentheses when it is composite, so 3 * (x + y) keeps its meaning.
  if (coeff == 1) {
    writer.Child(child);
  } else if (coeff == -1) {
    // -1 prints as a bare leading '-', so Render's separator pass can turn ' + -x' into ' - x'.
    writer.Text("-");
    writer.Factor(child);
  } else {
    // A negative coefficient such as -3 gives '-3 * ' here, which the separator pass in Render
    // also rewrites, giving ' - 3 * x'.
    writer.Text(absl::StrCat(coeff, " * "));
    writer.Factor(child);
  }
}

void WriteFloatTerm(TextWriter& writer, double coeff, const LinearExpr* child) {
  // The comparisons with 1.0 and -1.0 are exact, so a coefficient such as 0.9999999 prints in full
  // through FormatDouble.
  if (coeff == 1.0) {
    writer.Child(child);
  } else if (coeff == -1.0) {
    writer.Text("-");
    writer.Factor(child);
  } else {
    writer.Text(FormatDouble(coeff) + " * ");
    writer.Factor(child);
  }
}

}  // namespace

// The builtins compute the wrapped result and report whether it wrapped; INT64_MAX + 1, for
// example, throws instead of giving INT64_MIN.
int64_t CheckedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) ThrowOverflow();
  return r;
}

int64_t CheckedSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) ThrowOverflow();
  return r;
}

// 2^32 * 2^32, for example, exceeds int64 and throws.
int64_t CheckedMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) ThrowOverflow();
  return r;
}

// -INT64_MIN has no int64 value, so this is the only input that throws.
int64_t CheckedNeg(int64_t a) {
  if (a == kInt64Min) ThrowOverflow();
  return -a;
}

// Produces Python-like float text: 'nan', 'inf', '-inf', or the shortest digits that round-trip,
// always with a '.' or an exponent.
std::string FormatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Python's repr rule: plain digits for exponents in [-4, 16), else
  // scientific; both the shortest that round-trips.
  char buffer[64];
  // The scientific form is produced first, only to read the decimal exponent of the shortest
  // round-tripping digits; 12345.0 gives '1.2345e+04', whose exponent is 4.
  auto sci = std::to_chars(buffer, buffer + sizeof(buffer), value,
                           std::chars_format::scientific);
  std::string text(buffer, sci.ptr);
  // The exponent after 'e' carries a sign, and stoi reads '+04' as 4 and '-05' as -5.
  const int exponent = std::stoi(text.substr(text.find('e') + 1));
  // Exponents -4 through 15 switch to fixed form: 0.0001 prints as '0.0001', while 1e16 keeps
  // '1e+16'.
  if (exponent >= -4 && exponent < 16) {
    auto fixed = std::to_chars(buffer, buffer + sizeof(buffer), value,
                               std::chars_format::fixed);
    text.assign(buffer, fixed.ptr);
  }
  // Integral values such as 3.0 print as '3' in shortest fixed form, so '.0' is appended to mark a
  // float; a text that already has '.' or an exponent is left alone.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// ---------------------------------------------------------------------------
// VarPositions

namespace {

// Tables of positions kept by each thread for its next walks.  Flattening a
// large sum would otherwise allocate its table anew each time, grow it by
// doubling, and page the memory in again, a good part of the cost of the
// walk.  A kept table is clean (every slot -1, its list of used slots
// empty), so reuse costs nothing and a small walk never pays for a large
// table.  Walks nest once (a floating-point part inside an integer walk),
// hence two tables; larger tables than kMaxKeptSlots are freed, which bounds
// what a thread keeps.
constexpr size_t kMaxKeptTables = 2;
// A table with more slots than this (2^20) is freed rather than kept.
constexpr size_t kMaxKeptSlots = size_t{1} << 20;

// Each thread has its own pool, so walks on different threads never share a table.
std::vector<VarPositions::Table>& KeptTables() {
  // Room for every kept table from the start: giving a table back (in a
  // destructor) never allocates, so it cannot throw.
  thread_local std::vector<VarPositions::Table> tables = [] {
    // The capacity is reserved once, at the thread's first use.
    std::vector<VarPositions::Table> t;
    t.reserve(kMaxKeptTables);
    return t;
  }();
  return tables;
}

}  // namespace

// Takes the most recently returned clean table if the pool has one; otherwise the table starts
// empty and grows in FindOrAdd.
VarPositions::VarPositions() {
  std::vector<Table>& kept = KeptTables();
  if (!kept.empty()) {
    dense_ = std::move(kept.back());
    kept.pop_back();
  }
}

// Returns the table to this thread's pool, clean, when the table is worth keeping and the pool has
// room.
VarPositions::~VarPositions() {
  // An empty table is not worth keeping, and an oversized one is freed to bound what a thread
  // holds.
  if (dense_.slots.empty() || dense_.slots.size() > kMaxKeptSlots) return;
  std::vector<Table>& kept = KeptTables();
  // When the pool is full, this table is freed with the object.
  if (kept.size() >= kMaxKeptTables) return;
  // Only the slots listed in `used` were ever written, so resetting them brings every slot back to
  // -1 in time proportional to the walk, not to the table.
  for (const int32_t i : dense_.used) dense_.slots[i] = -1;
  dense_.used.clear();
  kept.push_back(std::move(dense_));
}

// Returns the position already recorded for `index`, or records `next` and returns it; the caller
// has met a new variable exactly when the result equals `next`.
int VarPositions::FindOrAdd(int32_t index, int next) {
  int* slot = nullptr;
  std::vector<int>& slots = dense_.slots;
  // A negative index never uses the table and always goes to the map.
  if (index >= 0) {
    const size_t i = static_cast<size_t>(index);
    // The table may grow to a few times the number of variables met, so a
    // lone large index never costs a large table.
    if (i >= slots.size() && i < 1024 + 4 * static_cast<size_t>(next)) {
      // Growth is allowed only while index < 1024 + 4 * next; with 10 variables met, index 1000
      // grows the table but index 5000 goes to the map. Resizing to at least double keeps growth
      // amortised, and new slots hold -1 for unassigned.
      slots.resize(std::max(i + 1, 2 * slots.size()), -1);
    }
    if (i < slots.size()) {
      slot = &slots[i];
      if (*slot >= 0) return *slot;
    }
  }
  // An index may have gone to the map before the table reached it.
  if (!sparse_.empty()) {
    // The map is searched only when it holds something, so walks whose indices all fit the table
    // never touch it.
    auto it = sparse_.find(index);
    if (it != sparse_.end()) return it->second;
  }
  // A new index takes its table slot when it has one, else a map entry; `used` records table slots
  // so the destructor can reset them cheaply.
  if (slot != nullptr) {
    *slot = next;
    dense_.used.push_back(index);
  } else {
    sparse_.emplace(index, next);
  }
  return next;
}

namespace {
// When the variable came through its own shared_ptr holder, copying that pointer only raises a
// count; otherwise ownership is recovered with shared_from_this, with const cast away because
// walks see nodes as const.
std::shared_ptr<BaseIntVar> SharedVar(
    const BaseIntVar* var, const std::shared_ptr<LinearExpr>* holder) {
  if (holder != nullptr) return std::static_pointer_cast<BaseIntVar>(*holder);
  return std::static_pointer_cast<BaseIntVar>(
      std::const_pointer_cast<LinearExpr>(var->shared_from_this()));
}

// Gives the first `kept` entries of a visitor's lists to the caller.  The
// lists are moved rather than copied: a flat result as long as the sum it
// came from would otherwise be allocated, filled and paged in a second time.
// A result much shorter than the room reserved for it (many repeated
// variables) is trimmed, so that it does not hold memory it never uses.
template <typename Coeff>
void HandOver(size_t kept, std::vector<std::shared_ptr<BaseIntVar>>* vars_in,
              std::vector<Coeff>* coeffs_in,
              std::vector<std::shared_ptr<BaseIntVar>>* vars_out,
              std::vector<Coeff>* coeffs_out) {
  // Truncates to the kept entries: 1000 children that are all the same variable reserve room for
  // 1000 but keep 1, and since 1 < 1000 / 2 the capacity is trimmed.
  vars_in->resize(kept);
  coeffs_in->resize(kept);
  if (kept < vars_in->capacity() / 2) {
    vars_in->shrink_to_fit();
    coeffs_in->shrink_to_fit();
  }
  *vars_out = std::move(*vars_in);
  *coeffs_out = std::move(*coeffs_in);
  // Moved-from vectors are valid but unspecified, so clearing leaves them reliably empty for any
  // later use of this visitor.
  vars_in->clear();
  coeffs_in->clear();
}

// The holder a variable is met through, when it is that variable.
const std::shared_ptr<LinearExpr>* HolderOf(
    const BaseIntVar* var, const std::shared_ptr<LinearExpr>* holder) {
  // The holder is the child a sum is visiting; it is the variable itself only when that child is a
  // bare variable. For a child such as 2 * x the holder is the affine node and must not be cast to
  // a variable.
  return holder != nullptr && holder->get() == var ? holder : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// Visitor hooks (before the walk that calls them, so that they inline)

inline double FloatExprVisitor::Scale(double factor, double coeff) {
  return factor * coeff;
}

inline double FloatExprVisitor::Merge(double a, double b) { return a + b; }

inline void FloatExprVisitor::Visit(const LinearExpr* expr, double coeff) {
  expr->AddToFloatVisitor(*this, coeff);
}

// Integer coefficients compose with overflow checks; a factor of 2^40 on a coefficient of 2^30
// throws.
inline int64_t IntExprVisitor::Scale(int64_t factor, int64_t coeff) {
  return CheckedMul(factor, coeff);
}

inline int64_t IntExprVisitor::Merge(int64_t a, int64_t b) {
  return CheckedAdd(a, b);
}

inline void IntExprVisitor::Visit(const LinearExpr* expr, int64_t coeff) {
  // A node returning false (a FlatIntExpr that failed to flatten) marks the whole walk as not ok,
  // but the walk goes on and its other terms are still collected.
  if (!expr->AddToIntVisitor(*this, coeff)) ok_ = false;
}

// ---------------------------------------------------------------------------
// internal::ExprWalker

namespace internal {

// Root entry point: the shared_ptr is kept in roots_, which keeps every node reachable from it
// alive for the walk and lets the work list hold raw pointers.
template <typename Coeff, typename Derived>
void ExprWalker<Coeff, Derived>::AddToProcess(
    const std::shared_ptr<LinearExpr>& expr, Coeff coeff) {
  CheckNotNull(expr);
  roots_.push_back(expr);
  to_process_.emplace_back(expr.get(), coeff);
}

template <typename Coeff, typename Derived>
void ExprWalker<Coeff, Derived>::AddToProcess(const LinearExpr* expr,
                                              Coeff coeff) {
  // This raw overload is for nodes reached inside the walk or held by the caller, who must keep
  // expr alive until Process returns.
  to_process_.emplace_back(expr, coeff);
}

template <typename Coeff, typename Derived>
void ExprWalker<Coeff, Derived>::AddChildren(
    absl::Span<const std::shared_ptr<LinearExpr>> children,
    absl::Span<const Coeff> coeffs, Coeff factor) {
  // A plain sum passes no coefficients, so each child gets the factor unchanged; a weighted sum
  // scales it per child, with overflow checks in the integer walk.
  auto factor_of = [&](size_t i) {
    return coeffs.empty() ? factor : Derived::Scale(factor, coeffs[i]);
  };
  const size_t n = children.size();
  // A call nested inside a child visited inline below only pushes its children, in reverse so they
  // pop in order; only the outermost call visits children inline.
  if (in_children_) {
    for (size_t j = n; j-- > 0;) {
      to_process_.emplace_back(children[j].get(), factor_of(j));
    }
    return;
  }
  in_children_ = true;
  // Clears the flag on every exit from this call, including an overflow thrown by Scale or by a
  // visited child.
  struct Reset {
    bool* flag;
    ~Reset() { *flag = false; }
  } reset{&in_children_};
  // Room for every child being a new variable: at most the number of terms.
  vars_.reserve(vars_.size() + n);
  coeffs_.reserve(coeffs_.size() + n);
  Derived& self = static_cast<Derived&>(*this);
  for (size_t i = 0; i < n; ++i) {
    // Long sums of variables are bound by memory latency: fetch ahead.
    if (i + 8 < n) __builtin_prefetch(children[i + 8].get());
    // A child that only adds a variable or a constant leaves the work list as it was and is
    // handled entirely here; the first child that queues work ends the inline pass.
    const size_t before = to_process_.size();
    // Lets PositionOf copy the child's own shared_ptr instead of calling shared_from_this.
    current_holder_ = &children[i];
    self.Visit(children[i].get(), factor_of(i));
    current_holder_ = nullptr;
    // The remaining siblings go beneath what the child queued, reversed, so the stack pops the
    // child's subtree before siblings i+1 onward. With children [x, 2 * (y + z), w], x is added
    // inline, the affine child queues y + z, and w goes below it, so first appearances stay x, y,
    // z, w.
    if (to_process_.size() != before) {
      std::vector<std::pair<const LinearExpr*, Coeff>> rest;
      rest.reserve(n - i - 1);
      for (size_t j = n; j-- > i + 1;) {
        rest.emplace_back(children[j].get(), factor_of(j));
      }
      to_process_.insert(to_process_.begin() + before, rest.begin(),
                         rest.end());
      return;
    }
  }
}

// Positions follow order of first appearance; a new variable gets the next position with a zero
// coefficient, so Merge can always add into coeffs_[pos].
template <typename Coeff, typename Derived>
int ExprWalker<Coeff, Derived>::PositionOf(
    const BaseIntVar* var, const std::shared_ptr<LinearExpr>* holder) {
  const int next = static_cast<int>(vars_.size());
  const int pos = positions_.FindOrAdd(var->index(), next);
  if (pos == next) {
    // The holder is reused only when it is this very variable.
    vars_.push_back(SharedVar(var, HolderOf(var, holder)));
    coeffs_.push_back(Coeff{});
  }
  return pos;
}

// Used for variables that no node of the walk holds, such as the one behind a negation: the owner
// is pinned in pinned_ for the rest of the walk before its raw pointer is used.
template <typename Coeff, typename Derived>
void ExprWalker<Coeff, Derived>::AddVarCoeff(std::shared_ptr<BaseIntVar> var,
                                             Coeff coeff) {
  const BaseIntVar* raw = var.get();
  pinned_.push_back(std::move(var));
  AddVarCoeff(raw, coeff);
}

template <typename Coeff, typename Derived>
void ExprWalker<Coeff, Derived>::AddVarCoeff(const BaseIntVar* var,
                                             Coeff coeff) {
  // Repeated variables merge: x + 2 * x leaves one entry for x with coefficient 3.
  const int pos = PositionOf(var, current_holder_);
  coeffs_[pos] = Derived::Merge(coeffs_[pos], coeff);
}

template <typename Coeff, typename Derived>
void ExprWalker<Coeff, Derived>::Drain() {
  // Roots were queued in order; the work list is a stack, so reverse them
  // once and let each node push its children in reverse.
  std::reverse(to_process_.begin(), to_process_.end());
  Derived& self = static_cast<Derived&>(*this);
  // Each Visit may push more entries; the loop ends when no node has work left, with no recursion
  // however deep the tree.
  while (!to_process_.empty()) {
    auto [expr, coeff] = to_process_.back();
    to_process_.pop_back();
    self.Visit(expr, coeff);
  }
}

// Compacts the collected terms in place, keeping first-appearance order: adjust may change a
// coefficient or veto the entry by returning false, and entries whose final coefficient is zero
// are dropped.
template <typename Coeff, typename Derived>
template <typename Adjust>
void ExprWalker<Coeff, Derived>::HandOverNonZero(
    std::vector<std::shared_ptr<BaseIntVar>>* vars, std::vector<Coeff>* coeffs,
    Adjust adjust) {
  size_t kept = 0;
  for (size_t i = 0; i < vars_.size(); ++i) {
    Coeff coeff = coeffs_[i];
    if (!adjust(i, &coeff)) continue;
    // x - x, for example, merges to coefficient 0 and leaves no entry.
    if (coeff == Coeff{}) continue;
    if (kept != i) vars_[kept] = std::move(vars_[i]);
    coeffs_[kept] = coeff;
    ++kept;
  }
  HandOver(kept, &vars_, &coeffs_, vars, coeffs);
}

// The template is defined in this file, so both visitor kinds are instantiated explicitly here for
// other files to link against.
template class ExprWalker<double, FloatExprVisitor>;
template class ExprWalker<int64_t, IntExprVisitor>;

}  // namespace internal

// ---------------------------------------------------------------------------
// FloatExprVisitor

void FloatExprVisitor::AddConstant(double constant) { offset_ += constant; }

// Runs the walk, hands out each variable with a nonzero coefficient, and returns the accumulated
// constant.
double FloatExprVisitor::Process(std::vector<std::shared_ptr<BaseIntVar>>* vars,
                                 std::vector<double>* coeffs) {
  Drain();
  HandOverNonZero(vars, coeffs, [](size_t, double*) { return true; });
  return offset_;
}

// Computed in double: each coefficient times the variable's value in the response, added to the
// offset.
double FloatExprVisitor::Evaluate(const CpSolverResponse& response) {
  std::vector<std::shared_ptr<BaseIntVar>> vars;
  std::vector<double> coeffs;
  double value = Process(&vars, &coeffs);
  for (size_t i = 0; i < vars.size(); ++i) {
    const int32_t index = vars[i]->index();
    // An index outside the response's solution throws std::out_of_range naming the index and the
    // solution size.
    if (index < 0 || index >= response.solution_size()) {
      throw std::out_of_range(absl::StrCat("variable index ", index,
                                           " is outside the solution (size ",
                                           response.solution_size(), ")"));
    }
    value += coeffs[i] * static_cast<double>(response.solution(index));
  }
  return value;
}

// ---------------------------------------------------------------------------
// IntExprVisitor

void IntExprVisitor::AddConstant(int64_t constant) {
  offset_ = CheckedAdd(offset_, constant);
}

// The floating-point subtree is flattened on its own; its constant and per-variable coefficients
// stay in double, beside the integer ones, until Process decides whether they are integral.
void IntExprVisitor::AddFloatPart(const LinearExpr* expr, double factor) {
  // Walked at once with its own work list, so that its variables take their
  // place in order of first appearance.
  FloatExprVisitor float_visitor;
  float_visitor.AddToProcess(expr, factor);
  std::vector<std::shared_ptr<BaseIntVar>> vars;
  std::vector<double> coeffs;
  const double offset = float_visitor.Process(&vars, &coeffs);
  has_float_ = true;
  float_offset_ += offset;
  for (size_t i = 0; i < vars.size(); ++i) {
    // Pinned: a variable reached through a negation may have no other
    // owner in the queued expressions.
    const int pos = PositionOf(vars[i].get(), nullptr);
    // Floating parts are rare: their table is only made when one is met.
    if (float_coeffs_.size() <= static_cast<size_t>(pos)) {
      // Grown to the current number of variables, so variables first met later through integer
      // terms may lie past its end; Process treats those as having no floating part.
      float_coeffs_.resize(vars_.size(), 0.0);
    }
    // Float coefficients from several floating parts add up: 1.5 * x from one part and -0.5 * x
    // from another total 1.0, which Process accepts as the integer 1.
    float_coeffs_[pos] += coeffs[i];
    // Keeps the variable alive after the nested visitor's lists are gone.
    pinned_.push_back(std::move(vars[i]));
  }
}

void IntExprVisitor::AddFloatConstant(double constant) {
  has_float_ = true;
  float_offset_ += constant;
}

bool IntExprVisitor::Process(std::vector<std::shared_ptr<BaseIntVar>>* vars,
                             std::vector<int64_t>* coeffs, int64_t* offset) {
  Drain();
  bool ok = ok_;
  int64_t total_offset = offset_;
  // The float constant counts only if its total is integral: 0.5 + 0.5 passes as 1, while a lone
  // 0.5 makes the result not ok.
  if (has_float_) {
    int64_t part;
    if (IntegralInt64(float_offset_, &part)) {
      total_offset = CheckedAdd(total_offset, part);
    } else {
      ok = false;
    }
  }
  // Each variable's float total must be integral as well and is added to its integer coefficient,
  // so x + 0.5 * x fails while x + 1.5 * x - 0.5 * x gives 2 * x.
  HandOverNonZero(vars, coeffs, [&](size_t i, int64_t* coeff) {
    if (i < float_coeffs_.size() && float_coeffs_[i] != 0.0) {
      int64_t part;
      if (!IntegralInt64(float_coeffs_[i], &part)) {
        ok = false;
        // The vetoed entry is dropped; ok is already false, and every caller here discards the
        // lists in that case.
        return false;
      }
      *coeff = CheckedAdd(*coeff, part);
    }
    return true;
  });
  *offset = total_offset;
  return ok;
}

// Returns false instead of throwing when the expression is not integral, when an index lies
// outside the solution, or when any step overflows int64; *value is written only on success.
bool IntExprVisitor::Evaluate(const CpSolverResponse& response,
                              int64_t* value) {
  std::vector<std::shared_ptr<BaseIntVar>> vars;
  std::vector<int64_t> coeffs;
  int64_t result = 0;
  try {
    if (!Process(&vars, &coeffs, &result)) return false;
    for (size_t i = 0; i < vars.size(); ++i) {
      const int32_t index = vars[i]->index();
      if (index < 0 || index >= response.solution_size()) return false;
      result =
          CheckedAdd(result, CheckedMul(coeffs[i], response.solution(index)));
    }
  } catch (const std::overflow_error&) {
    return false;
  }
  *value = result;
  return true;
}

// ---------------------------------------------------------------------------
// LinearExpr

std::shared_ptr<LinearExpr> LinearExpr::AddInt(int64_t cst) {
  // Adding 0 returns this very node, shared, rather than a new wrapper.
  if (cst == 0) return Self();
  return MakeIntAffine(Self(), 1, cst);
}

std::shared_ptr<LinearExpr> LinearExpr::SubInt(int64_t cst) {
  if (cst == 0) return Self();
  // Subtracting INT64_MIN throws, since its negation has no int64 value.
  return MakeIntAffine(Self(), 1, CheckedNeg(cst));
}

std::shared_ptr<LinearExpr> LinearExpr::RSubInt(int64_t cst) {
  // cst - self is built as -1 * self + cst, with no shortcut for any cst.
  return MakeIntAffine(Self(), -1, cst);
}

std::shared_ptr<LinearExpr> LinearExpr::MulInt(int64_t cst) {
  if (cst == 1) return Self();
  // Multiplying by 0 drops the expression altogether: the result is the constant 0, not a 0 * expr
  // node.
  if (cst == 0) return std::make_shared<IntConstant>(0);
  return MakeIntAffine(Self(), cst, 0);
}

std::shared_ptr<LinearExpr> LinearExpr::Neg() {
  return MakeIntAffine(Self(), -1, 0);
}

// The default for leaves such as variables: false tells Render to print the node through ToString
// or DebugString.
bool LinearExpr::ExpandText(TextWriter&, bool) const { return false; }

// A node without children has nothing to hand to ReleaseDeep.
void LinearExpr::ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>*) {}

std::shared_ptr<LinearExpr> LinearExpr::TermInt(
    std::shared_ptr<LinearExpr> expr, int64_t coeff) {
  CheckNotNull(expr);
  return expr->MulInt(coeff);
}

std::shared_ptr<LinearExpr> LinearExpr::TermFloat(
    std::shared_ptr<LinearExpr> expr, double coeff) {
  CheckNotNull(expr);
  return expr->MulFloat(coeff);
}

// Built through the virtual operators so each node kind folds as it can; AffineInt(IntAffine(x, 2,
// 1), 3, 4) gives IntAffine(x, 6, 7).
std::shared_ptr<LinearExpr> LinearExpr::AffineInt(
    std::shared_ptr<LinearExpr> expr, int64_t coeff, int64_t offset) {
  CheckNotNull(expr);
  return expr->MulInt(coeff)->AddInt(offset);
}

std::shared_ptr<LinearExpr> LinearExpr::AffineFloat(
    std::shared_ptr<LinearExpr> expr, double coeff, double offset) {
  CheckNotNull(expr);
  return expr->MulFloat(coeff)->AddFloat(offset);
}

std::shared_ptr<LinearExpr> LinearExpr::ConstantInt(int64_t value) {
  return std::make_shared<IntConstant>(value);
}

std::shared_ptr<LinearExpr> LinearExpr::ConstantFloat(double value) {
  return std::make_shared<FloatConstant>(value);
}

// Always a fresh two-element SumArray; nested sums and repeated variables merge only when the
// expression is flattened.
std::shared_ptr<LinearExpr> LinearExpr::Add(std::shared_ptr<LinearExpr> other) {
  CheckNotNull(other);
  return std::make_shared<SumArray>(
      std::vector<std::shared_ptr<LinearExpr>>{Self(), std::move(other)}, 0,
      0.0);
}

// Folds into constants and affine nodes so that chains stay one node: x + 1.5 + 2.5 ends as
// FloatAffine(x, 1.0, 4.0).
std::shared_ptr<LinearExpr> LinearExpr::AddFloat(double cst) {
  if (auto* c = dynamic_cast<const FloatConstant*>(this)) {
    return std::make_shared<FloatConstant>(c->value() + cst);
  }
  if (auto* c = dynamic_cast<const IntConstant*>(this)) {
    return std::make_shared<FloatConstant>(static_cast<double>(c->value()) +
                                           cst);
  }
  if (auto* a = dynamic_cast<const FloatAffine*>(this)) {
    return MakeFloatAffine(a->expression(), a->coefficient(),
                           a->offset() + cst);
  }
  // An integer affine node becomes a float one: IntAffine(x, 2, 1) + 0.5 gives FloatAffine(x, 2.0,
  // 1.5), and integers beyond 2^53 round in the conversion.
  if (auto* a = dynamic_cast<const IntAffine*>(this)) {
    return MakeFloatAffine(a->expression(),
                           static_cast<double>(a->coefficient()),
                           static_cast<double>(a->offset()) + cst);
  }
  return MakeFloatAffine(Self(), 1.0, cst);
}

std::shared_ptr<LinearExpr> LinearExpr::Sub(std::shared_ptr<LinearExpr> other) {
  CheckNotNull(other);
  // other is negated through its own Neg, so constants and affine nodes fold the sign instead of
  // gaining a wrapper.
  return std::make_shared<SumArray>(
      std::vector<std::shared_ptr<LinearExpr>>{Self(), other->Neg()}, 0, 0.0);
}

std::shared_ptr<LinearExpr> LinearExpr::SubFloat(double cst) {
  return AddFloat(-cst);
}

std::shared_ptr<LinearExpr> LinearExpr::RSub(
    std::shared_ptr<LinearExpr> other) {
  CheckNotNull(other);
  return std::make_shared<SumArray>(
      std::vector<std::shared_ptr<LinearExpr>>{std::move(other), Neg()}, 0,
      0.0);
}

std::shared_ptr<LinearExpr> LinearExpr::RSubFloat(double cst) {
  // cst - self is built as (-1.0 * self) + cst, with both steps folding where they can.
  return MulFloat(-1.0)->AddFloat(cst);
}

std::shared_ptr<LinearExpr> LinearExpr::MulFloat(double cst) {
  if (auto* c = dynamic_cast<const FloatConstant*>(this)) {
    return std::make_shared<FloatConstant>(c->value() * cst);
  }
  if (auto* c = dynamic_cast<const IntConstant*>(this)) {
    return std::make_shared<FloatConstant>(static_cast<double>(c->value()) *
                                           cst);
  }
  if (auto* a = dynamic_cast<const FloatAffine*>(this)) {
    return MakeFloatAffine(a->expression(), a->coefficient() * cst,
                           a->offset() * cst);
  }
  if (auto* a = dynamic_cast<const IntAffine*>(this)) {
    return MakeFloatAffine(a->expression(),
                           static_cast<double>(a->coefficient()) * cst,
                           static_cast<double>(a->offset()) * cst);
  }
  return MakeFloatAffine(Self(), cst, 0.0);
}

// Runs a full integer flattening and reports whether every floating part came out integral; 2.0 *
// x counts as integer, 0.5 * x does not.
bool LinearExpr::IsInteger() const {
  IntExprVisitor visitor;
  visitor.AddToProcess(this, 1);
  std::vector<std::shared_ptr<BaseIntVar>> vars;
  std::vector<int64_t> coeffs;
  int64_t offset;
  try {
    return visitor.Process(&vars, &coeffs, &offset);
  } catch (const std::overflow_error&) {
    // Integral values, only too large for int64.
    return true;
  }
}

namespace {
// Half-bounded domains in Domain's own limits; LessOrEqual(0) is [kMin, 0].
Domain LessOrEqual(int64_t c) { return Domain(Domain::kMin, c); }
Domain GreaterOrEqual(int64_t c) { return Domain(c, Domain::kMax); }
}  // namespace

// A comparison of two sides is stored as self - rhs in a domain around 0: self == rhs means self -
// rhs lies in {0}.
std::shared_ptr<BoundedLinearExpression> LinearExpr::Eq(
    std::shared_ptr<LinearExpr> rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(), std::move(rhs),
                                                   Domain(0));
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::EqCst(int64_t rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(), Domain(rhs));
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::Ne(
    std::shared_ptr<LinearExpr> rhs) {
  // self != rhs is self - rhs outside {0}, that is, in the complement of {0}.
  return std::make_shared<BoundedLinearExpression>(Self(), std::move(rhs),
                                                   Domain(0).Complement());
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::NeCst(int64_t rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(),
                                                   Domain(rhs).Complement());
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::Le(
    std::shared_ptr<LinearExpr> rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(), std::move(rhs),
                                                   LessOrEqual(0));
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::LeCst(int64_t rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(), LessOrEqual(rhs));
}
// Strict comparisons take one integer step: self < rhs is self - rhs <= -1, and self > rhs below
// is self - rhs >= 1.
std::shared_ptr<BoundedLinearExpression> LinearExpr::Lt(
    std::shared_ptr<LinearExpr> rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(), std::move(rhs),
                                                   LessOrEqual(-1));
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::LtCst(int64_t rhs) {
  // Nothing is below INT64_MIN.
  return std::make_shared<BoundedLinearExpression>(
      Self(), rhs == kInt64Min ? Domain() : LessOrEqual(rhs - 1));
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::Ge(
    std::shared_ptr<LinearExpr> rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(), std::move(rhs),
                                                   GreaterOrEqual(0));
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::GeCst(int64_t rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(), GreaterOrEqual(rhs));
}
std::shared_ptr<BoundedLinearExpression> LinearExpr::Gt(
    std::shared_ptr<LinearExpr> rhs) {
  return std::make_shared<BoundedLinearExpression>(Self(), std::move(rhs),
                                                   GreaterOrEqual(1));
}
// Mirrors LtCst: nothing lies above INT64_MAX, so the domain is empty; otherwise rhs + 1 cannot
// overflow.
std::shared_ptr<BoundedLinearExpression> LinearExpr::GtCst(int64_t rhs) {
  return std::make_shared<BoundedLinearExpression>(
      Self(), rhs == kInt64Max ? Domain() : GreaterOrEqual(rhs + 1));
}

// ---------------------------------------------------------------------------
// TextWriter

void TextWriter::Text(std::string text) {
  // Pieces only record what to print; Render expands the child pieces later, so no ExpandText ever
  // recurses into its children.
  pieces_.push_back({Piece::kText, std::move(text), nullptr});
}
void TextWriter::Child(const LinearExpr* child) {
  pieces_.push_back({Piece::kChild, {}, child});
}
void TextWriter::Plus() { pieces_.push_back({Piece::kPlus, {}, nullptr}); }
void TextWriter::Factor(const LinearExpr* child) {
  pieces_.push_back({Piece::kFactor, {}, child});
}

// Works from an explicit stack of pieces, so the depth of the tree never reaches the call stack.
std::string TextWriter::Render(const LinearExpr* root, bool debug) {
  std::string out;
  // Positions of " + " separators, fixed up at the end: a term whose text
  // starts with '-' reads better as " - term".
  std::vector<size_t> plus_positions;
  std::vector<Piece> stack;
  stack.push_back({Piece::kChild, {}, root});
  // One writer serves every composite node; its pieces are moved onto the stack right after
  // ExpandText fills them, before the next node reuses it.
  TextWriter writer;
  while (!stack.empty()) {
    Piece piece = std::move(stack.back());
    stack.pop_back();
    switch (piece.kind) {
      case Piece::kText:
        out += piece.text;
        break;
      case Piece::kPlus:
        // The separator's offset in `out` is recorded so the pass after the loop can rewrite it.
        plus_positions.push_back(out.size());
        out += " + ";
        break;
      case Piece::kChild:
      case Piece::kFactor: {
        writer.pieces_.clear();
        const bool composite = piece.child->ExpandText(writer, debug);
        if (!composite) {
          // Leaves print through their virtual text forms, so a Python
          // subclass of a variable shows its own __str__/__repr__.
          out += debug ? piece.child->DebugString() : piece.child->ToString();
          break;
        }
        // Debug forms already bracket their fields, so parentheses are added only around composite
        // factors in plain text.
        const bool parens = piece.kind == Piece::kFactor && !debug;
        // Pushed as ')', the pieces in reverse, then '(', so they pop as '(', the node's pieces in
        // order, ')'.
        if (parens) stack.push_back({Piece::kText, ")", nullptr});
        for (auto it = writer.pieces_.rbegin(); it != writer.pieces_.rend();
             ++it) {
          stack.push_back(std::move(*it));
        }
        if (parens) stack.push_back({Piece::kText, "(", nullptr});
        break;
      }
    }
  }
  if (plus_positions.empty()) return out;
  std::string fixed;
  fixed.reserve(out.size());
  size_t next = 0;
  for (size_t pos : plus_positions) {
    fixed.append(out, next, pos - next);
    // A separator followed by '-' absorbs that sign: 'x + -y' becomes 'x - y' and 'x + -3 * y'
    // becomes 'x - 3 * y'; next skips the four characters ' + -'.
    if (pos + 3 < out.size() && out[pos + 3] == '-') {
      fixed += " - ";
      next = pos + 4;
    } else {
      fixed += " + ";
      next = pos + 3;
    }
  }
  fixed.append(out, next, std::string::npos);
  return fixed;
}

// Frees a tree without recursion: each node solely owned here gives its children to the list
// before its last reference is dropped at the end of the iteration. A node still shared elsewhere
// keeps its children for its other owners.
void ReleaseDeep(std::vector<std::shared_ptr<LinearExpr>> pending) {
  while (!pending.empty()) {
    std::shared_ptr<LinearExpr> expr = std::move(pending.back());
    pending.pop_back();
    // Sole owner: take its children before it dies, so its destructor has
    // nothing left to release recursively.
    if (expr != nullptr && expr.use_count() == 1) {
      expr->ReleaseChildren(&pending);
    }
  }
}

// ---------------------------------------------------------------------------
// Constants

void IntConstant::AddToFloatVisitor(FloatExprVisitor& visitor,
                                    double factor) const {
  visitor.AddConstant(factor * static_cast<double>(value_));
}
bool IntConstant::AddToIntVisitor(IntExprVisitor& visitor,
                                  int64_t factor) const {
  // The constant joins the checked integer offset; 3 under a factor of 2^62 throws.
  visitor.AddConstant(CheckedMul(factor, value_));
  return true;
}
std::string IntConstant::ToString() const { return absl::StrCat(value_); }
std::string IntConstant::DebugString() const {
  return absl::StrCat("IntConstant(", value_, ")");
}
std::shared_ptr<LinearExpr> IntConstant::AddInt(int64_t cst) {
  if (cst == 0) return Self();
  // Constants fold into a new constant, so IntConstant(5).AddInt(-7) is IntConstant(-2), and an
  // overflow throws rather than wrapping.
  return std::make_shared<IntConstant>(CheckedAdd(value_, cst));
}
std::shared_ptr<LinearExpr> IntConstant::SubInt(int64_t cst) {
  if (cst == 0) return Self();
  return std::make_shared<IntConstant>(CheckedSub(value_, cst));
}
std::shared_ptr<LinearExpr> IntConstant::RSubInt(int64_t cst) {
  return std::make_shared<IntConstant>(CheckedSub(cst, value_));
}
std::shared_ptr<LinearExpr> IntConstant::MulInt(int64_t cst) {
  if (cst == 1) return Self();
  // MulInt(0) reaches the general path and yields IntConstant(0).
  return std::make_shared<IntConstant>(CheckedMul(value_, cst));
}
std::shared_ptr<LinearExpr> IntConstant::Neg() {
  return std::make_shared<IntConstant>(CheckedNeg(value_));
}

void FloatConstant::AddToFloatVisitor(FloatExprVisitor& visitor,
                                      double factor) const {
  visitor.AddConstant(factor * value_);
}
bool FloatConstant::AddToIntVisitor(IntExprVisitor& visitor,
                                    int64_t factor) const {
  // In an integer walk a float constant goes to the float offset, which Process accepts only if
  // the total is integral.
  visitor.AddFloatConstant(static_cast<double>(factor) * value_);
  return true;
}
std::string FloatConstant::ToString() const { return FormatDouble(value_); }
std::string FloatConstant::DebugString() const {
  return absl::StrCat("FloatConstant(", FormatDouble(value_), ")");
}
std::shared_ptr<LinearExpr> FloatConstant::AddInt(int64_t cst) {
  // Integer arithmetic on a float constant stays in double; int64 values beyond 2^53 lose
  // precision when converted.
  return std::make_shared<FloatConstant>(value_ + static_cast<double>(cst));
}
std::shared_ptr<LinearExpr> FloatConstant::SubInt(int64_t cst) {
  return std::make_shared<FloatConstant>(value_ - static_cast<double>(cst));
}
std::shared_ptr<LinearExpr> FloatConstant::RSubInt(int64_t cst) {
  return std::make_shared<FloatConstant>(static_cast<double>(cst) - value_);
}
std::shared_ptr<LinearExpr> FloatConstant::MulInt(int64_t cst) {
  return std::make_shared<FloatConstant>(value_ * static_cast<double>(cst));
}
std::shared_ptr<LinearExpr> FloatConstant::Neg() {
  return std::make_shared<FloatConstant>(-value_);
}

// ---------------------------------------------------------------------------
// Affine expressions

FloatAffine::FloatAffine(std::shared_ptr<LinearExpr> expr, double coeff,
                         double offset)
    : expr_(std::move(expr)), coeff_(coeff), offset_(offset) {
  CheckNotNull(expr_);
}

// Frees through ReleaseDeep, so a long chain of affine nodes does not nest one destructor call per
// level.
FloatAffine::~FloatAffine() {
  if (expr_ != nullptr) ReleaseDeep({std::move(expr_)});
}

void FloatAffine::AddToFloatVisitor(FloatExprVisitor& visitor,
                                    double factor) const {
  // The inner expression is queued with the composed coefficient rather than visited now, which
  // keeps deep chains off the call stack.
  visitor.AddToProcess(expr_.get(), factor * coeff_);
  visitor.AddConstant(factor * offset_);
}
bool FloatAffine::AddToIntVisitor(IntExprVisitor& visitor,
                                  int64_t factor) const {
  // In an integer walk the whole float node is flattened at once as a floating part, with the
  // integer factor converted to double.
  visitor.AddFloatPart(this, static_cast<double>(factor));
  return true;
}
std::string FloatAffine::ToString() const {
  return TextWriter::Render(this, false);
}
std::string FloatAffine::DebugString() const {
  return TextWriter::Render(this, true);
}
bool FloatAffine::ExpandText(TextWriter& writer, bool debug) const {
  if (debug) {
    writer.Text("FloatAffine(expr=");
    writer.Child(expr_.get());
    writer.Text(absl::StrCat(", coeff=", FormatDouble(coeff_),
                             ", offset=", FormatDouble(offset_), ")"));
    return true;
  }
  WriteFloatTerm(writer, coeff_, expr_.get());
  // A zero offset is left out: FloatAffine(x, 2.0, 0.0) prints as '2.0 * x0' for the variable with
  // index 0.
  if (offset_ != 0.0) {
    writer.Plus();
    writer.Text(FormatDouble(offset_));
  }
  return true;
}
void FloatAffine::ReleaseChildren(
    std::vector<std::shared_ptr<LinearExpr>>* out) {
  // Moving expr_ out leaves it null, which the destructor checks before calling ReleaseDeep.
  if (expr_ != nullptr) out->push_back(std::move(expr_));
}
std::shared_ptr<LinearExpr> FloatAffine::AddInt(int64_t cst) {
  return MakeFloatAffine(expr_, coeff_, offset_ + static_cast<double>(cst));
}
std::shared_ptr<LinearExpr> FloatAffine::SubInt(int64_t cst) {
  return MakeFloatAffine(expr_, coeff_, offset_ - static_cast<double>(cst));
}
std::shared_ptr<LinearExpr> FloatAffine::RSubInt(int64_t cst) {
  // cst - (c * e + o) is rewritten as (-c) * e + (cst - o).
  return MakeFloatAffine(expr_, -coeff_, static_cast<double>(cst) - offset_);
}
std::shared_ptr<LinearExpr> FloatAffine::MulInt(int64_t cst) {
  const double c = static_cast<double>(cst);
  return MakeFloatAffine(expr_, coeff_ * c, offset_ * c);
}
std::shared_ptr<LinearExpr> FloatAffine::Neg() {
  return MakeFloatAffine(expr_, -coeff_, -offset_);
}

IntAffine::IntAffine(std::shared_ptr<LinearExpr> expr, int64_t coeff,
                     int64_t offset)
    : expr_(std::move(expr)), coeff_(coeff), offset_(offset) {
  CheckNotNull(expr_);
}

IntAffine::~IntAffine() {
  if (expr_ != nullptr) ReleaseDeep({std::move(expr_)});
}

void IntAffine::AddToFloatVisitor(FloatExprVisitor& visitor,
                                  double factor) const {
  visitor.AddToProcess(expr_.get(), factor * static_cast<double>(coeff_));
  visitor.AddConstant(factor * static_cast<double>(offset_));
}
bool IntAffine::AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const {
  // Factor and coefficient compose with overflow checks; 2 * x under a factor of 2^62 throws.
  visitor.AddToProcess(expr_.get(), CheckedMul(factor, coeff_));
  visitor.AddConstant(CheckedMul(factor, offset_));
  return true;
}
std::string IntAffine::ToString() const {
  return TextWriter::Render(this, false);
}
std::string IntAffine::DebugString() const {
  return TextWriter::Render(this, true);
}
bool IntAffine::ExpandText(TextWriter& writer, bool debug) const {
  if (debug) {
    writer.Text("IntAffine(expr=");
    writer.Child(expr_.get());
    writer.Text(absl::StrCat(", coeff=", coeff_, ", offset=", offset_, ")"));
    return true;
  }
  WriteIntTerm(writer, coeff_, expr_.get());
  if (offset_ != 0) {
    writer.Plus();
    writer.Text(absl::StrCat(offset_));
  }
  return true;
}
void IntAffine::ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* out) {
  if (expr_ != nullptr) out->push_back(std::move(expr_));
}
std::shared_ptr<LinearExpr> IntAffine::AddInt(int64_t cst) {
  if (cst == 0) return Self();
  return MakeIntAffine(expr_, coeff_, CheckedAdd(offset_, cst));
}
std::shared_ptr<LinearExpr> IntAffine::SubInt(int64_t cst) {
  if (cst == 0) return Self();
  return MakeIntAffine(expr_, coeff_, CheckedSub(offset_, cst));
}
std::shared_ptr<LinearExpr> IntAffine::RSubInt(int64_t cst) {
  // cst - (c * e + o) is (-c) * e + (cst - o), with each step checked; a coefficient of INT64_MIN
  // throws.
  return MakeIntAffine(expr_, CheckedNeg(coeff_), CheckedSub(cst, offset_));
}
std::shared_ptr<LinearExpr> IntAffine::MulInt(int64_t cst) {
  if (cst == 1) return Self();
  // As in LinearExpr::MulInt, multiplying by 0 drops the inner expression.
  if (cst == 0) return std::make_shared<IntConstant>(0);
  return MakeIntAffine(expr_, CheckedMul(coeff_, cst),
                       CheckedMul(offset_, cst));
}
std::shared_ptr<LinearExpr> IntAffine::Neg() {
  return MakeIntAffine(expr_, CheckedNeg(coeff_), CheckedNeg(offset_));
}

// ---------------------------------------------------------------------------
// SumArray

SumArray::SumArray(std::vector<std::shared_ptr<LinearExpr>> exprs,
                   int64_t int_offset, double double_offset)
    : exprs_(std::move(exprs)),
      int_offset_(int_offset),
      double_offset_(double_offset) {
  for (const auto& e : exprs_) CheckNotNull(e);
}

SumArray::~SumArray() { ReleaseDeep(std::move(exprs_)); }

// Unlike Add, this changes the node itself, so every expression sharing this sum sees the added
// term; the same holds for the offsets below.
std::shared_ptr<LinearExpr> SumArray::AddInPlace(
    std::shared_ptr<LinearExpr> expr) {
  CheckNotNull(expr);
  exprs_.push_back(std::move(expr));
  return Self();
}

std::shared_ptr<LinearExpr> SumArray::AddIntInPlace(int64_t cst) {
  int_offset_ = CheckedAdd(int_offset_, cst);
  return Self();
}

std::shared_ptr<LinearExpr> SumArray::SubIntInPlace(int64_t cst) {
  int_offset_ = CheckedSub(int_offset_, cst);
  return Self();
}

std::shared_ptr<LinearExpr> SumArray::AddFloatInPlace(double cst) {
  double_offset_ += cst;
  return Self();
}

void SumArray::AddToFloatVisitor(FloatExprVisitor& visitor,
                                 double factor) const {
  // Children get the factor unchanged through AddChildren; in the float walk both offsets are
  // combined in double.
  visitor.AddChildren(exprs_, {}, factor);
  visitor.AddConstant(factor *
                      (static_cast<double>(int_offset_) + double_offset_));
}

bool SumArray::AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const {
  visitor.AddChildren(exprs_, {}, factor);
  visitor.AddConstant(CheckedMul(factor, int_offset_));
  // The double offset is passed on only when nonzero, so a purely integer sum never marks the walk
  // as having a floating part.
  if (double_offset_ != 0.0) {
    visitor.AddFloatConstant(static_cast<double>(factor) * double_offset_);
  }
  return true;
}

std::string SumArray::ToString() const {
  return TextWriter::Render(this, false);
}
std::string SumArray::DebugString() const {
  return TextWriter::Render(this, true);
}

bool SumArray::ExpandText(TextWriter& writer, bool debug) const {
  if (debug) {
    writer.Text("SumArray(");
    for (size_t i = 0; i < exprs_.size(); ++i) {
      if (i > 0) writer.Text(", ");
      writer.Child(exprs_[i].get());
    }
    writer.Text(
        absl::StrCat(exprs_.empty() ? "" : ", ", "int_offset=", int_offset_,
                     ", double_offset=", FormatDouble(double_offset_), ")"));
    return true;
  }
  bool first = true;
  for (const auto& e : exprs_) {
    if (!first) writer.Plus();
    writer.Child(e.get());
    first = false;
  }
  // The integer offset prints when nonzero, and also as '0' for a sum with no terms and no float
  // offset, so an empty sum never renders as an empty string.
  if (int_offset_ != 0 || (first && double_offset_ == 0.0)) {
    if (!first) writer.Plus();
    writer.Text(absl::StrCat(int_offset_));
    first = false;
  }
  if (double_offset_ != 0.0) {
    if (!first) writer.Plus();
    writer.Text(FormatDouble(double_offset_));
  }
  return true;
}

void SumArray::ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* out) {
  for (auto& e : exprs_) out->push_back(std::move(e));
  exprs_.clear();
}

// ---------------------------------------------------------------------------
// Weighted sums

FloatWeightedSum::FloatWeightedSum(
    absl::Span<const std::shared_ptr<LinearExpr>> exprs,
    absl::Span<const double> coeffs, double offset)
    : FloatWeightedSum(
          std::vector<std::shared_ptr<LinearExpr>>(exprs.begin(), exprs.end()),
          std::vector<double>(coeffs.begin(), coeffs.end()), offset) {}

// The lists are parallel: coefficient i weights expression i, and every expression must be
// non-null.
FloatWeightedSum::FloatWeightedSum(
    std::vector<std::shared_ptr<LinearExpr>> exprs, std::vector<double> coeffs,
    double offset)
    : exprs_(std::move(exprs)), coeffs_(std::move(coeffs)), offset_(offset) {
  if (exprs_.size() != coeffs_.size()) {
    throw std::invalid_argument("weighted sum: sizes differ");
  }
  for (const auto& e : exprs_) CheckNotNull(e);
}

FloatWeightedSum::~FloatWeightedSum() { ReleaseDeep(std::move(exprs_)); }

void FloatWeightedSum::AddToFloatVisitor(FloatExprVisitor& visitor,
                                         double factor) const {
  visitor.AddChildren(exprs_, coeffs_, factor);
  visitor.AddConstant(factor * offset_);
}
bool FloatWeightedSum::AddToIntVisitor(IntExprVisitor& visitor,
                                       int64_t factor) const {
  // In an integer walk the whole weighted sum is flattened as a floating part.
  visitor.AddFloatPart(this, static_cast<double>(factor));
  return true;
}
std::string FloatWeightedSum::ToString() const {
  return TextWriter::Render(this, false);
}
std::string FloatWeightedSum::DebugString() const {
  return TextWriter::Render(this, true);
}
bool FloatWeightedSum::ExpandText(TextWriter& writer, bool debug) const {
  if (debug) {
    writer.Text("FloatWeightedSum(exprs=[");
    for (size_t i = 0; i < exprs_.size(); ++i) {
      if (i > 0) writer.Text(", ");
      writer.Child(exprs_[i].get());
    }
    std::string tail = "], coeffs=[";
    for (size_t i = 0; i < coeffs_.size(); ++i) {
      absl::StrAppend(&tail, i > 0 ? ", " : "", FormatDouble(coeffs_[i]));
    }
    absl::StrAppend(&tail, "], offset=", FormatDouble(offset_), ")");
    writer.Text(std::move(tail));
    return true;
  }
  for (size_t i = 0; i < exprs_.size(); ++i) {
    if (i > 0) writer.Plus();
    WriteFloatTerm(writer, coeffs_[i], exprs_[i].get());
  }
  if (offset_ != 0.0 || exprs_.empty()) {
    if (!exprs_.empty()) writer.Plus();
    writer.Text(FormatDouble(offset_));
  }
  return true;
}
void FloatWeightedSum::ReleaseChildren(
    std::vector<std::shared_ptr<LinearExpr>>* out) {
  for (auto& e : exprs_) out->push_back(std::move(e));
  exprs_.clear();
}

IntWeightedSum::IntWeightedSum(
    absl::Span<const std::shared_ptr<LinearExpr>> exprs,
    absl::Span<const int64_t> coeffs, int64_t offset)
    : IntWeightedSum(
          std::vector<std::shared_ptr<LinearExpr>>(exprs.begin(), exprs.end()),
          std::vector<int64_t>(coeffs.begin(), coeffs.end()), offset) {}

IntWeightedSum::IntWeightedSum(std::vector<std::shared_ptr<LinearExpr>> exprs,
                               std::vector<int64_t> coeffs, int64_t offset)
    : exprs_(std::move(exprs)), coeffs_(std::move(coeffs)), offset_(offset) {
  if (exprs_.size() != coeffs_.size()) {
    throw std::invalid_argument("weighted sum: sizes differ");
  }
  for (const auto& e : exprs_) CheckNotNull(e);
}

IntWeightedSum::~IntWeightedSum() { ReleaseDeep(std::move(exprs_)); }

void IntWeightedSum::AddToFloatVisitor(FloatExprVisitor& visitor,
                                       double factor) const {
  // In a float walk the children are queued directly, in reverse so they pop in order; none is
  // visited inline, unlike in AddChildren.
  for (size_t i = exprs_.size(); i-- > 0;) {
    visitor.AddToProcess(exprs_[i].get(),
                         factor * static_cast<double>(coeffs_[i]));
  }
  visitor.AddConstant(factor * static_cast<double>(offset_));
}
bool IntWeightedSum::AddToIntVisitor(IntExprVisitor& visitor,
                                     int64_t factor) const {
  visitor.AddChildren(exprs_, coeffs_, factor);
  visitor.AddConstant(CheckedMul(factor, offset_));
  return true;
}
std::string IntWeightedSum::ToString() const {
  return TextWriter::Render(this, false);
}
std::string IntWeightedSum::DebugString() const {
  return TextWriter::Render(this, true);
}
bool IntWeightedSum::ExpandText(TextWriter& writer, bool debug) const {
  if (debug) {
    writer.Text("IntWeightedSum(exprs=[");
    for (size_t i = 0; i < exprs_.size(); ++i) {
      if (i > 0) writer.Text(", ");
      writer.Child(exprs_[i].get());
    }
    std::string tail = "], coeffs=[";
    for (size_t i = 0; i < coeffs_.size(); ++i) {
      absl::StrAppend(&tail, i > 0 ? ", " : "", coeffs_[i]);
    }
    absl::StrAppend(&tail, "], offset=", offset_, ")");
    writer.Text(std::move(tail));
    return true;
  }
  for (size_t i = 0; i < exprs_.size(); ++i) {
    if (i > 0) writer.Plus();
    WriteIntTerm(writer, coeffs_[i], exprs_[i].get());
  }
  if (offset_ != 0 || exprs_.empty()) {
    if (!exprs_.empty()) writer.Plus();
    writer.Text(absl::StrCat(offset_));
  }
  return true;
}
void IntWeightedSum::ReleaseChildren(
    std::vector<std::shared_ptr<LinearExpr>>* out) {
  for (auto& e : exprs_) out->push_back(std::move(e));
  exprs_.clear();
}

// ---------------------------------------------------------------------------
// Flattened expressions

namespace {

// Shared by both flat kinds: Coeff picks FormatDouble for double and plain digits for int64.
template <typename Coeff>
void ExpandFlat(TextWriter& writer, bool debug, const char* name,
                const std::vector<std::shared_ptr<BaseIntVar>>& vars,
                const std::vector<Coeff>& coeffs, Coeff offset) {
  auto number = [](Coeff c) {
    if constexpr (std::is_same_v<Coeff, double>) {
      return FormatDouble(c);
    } else {
      return absl::StrCat(c);
    }
  };
  if (debug) {
    writer.Text(absl::StrCat(name, "(vars=["));
    for (size_t i = 0; i < vars.size(); ++i) {
      if (i > 0) writer.Text(", ");
      writer.Child(vars[i].get());
    }
    std::string tail = "], coeffs=[";
    for (size_t i = 0; i < coeffs.size(); ++i) {
      absl::StrAppend(&tail, i > 0 ? ", " : "", number(coeffs[i]));
    }
    absl::StrAppend(&tail, "], offset=", number(offset), ")");
    writer.Text(std::move(tail));
    return;
  }
  for (size_t i = 0; i < vars.size(); ++i) {
    if (i > 0) writer.Plus();
    // Only coefficients of 1 and -1 print without a number; the terms are flattened variables, so
    // they are written as children without parentheses.
    if (coeffs[i] == 1) {
      writer.Child(vars[i].get());
    } else if (coeffs[i] == -1) {
      writer.Text("-");
      writer.Child(vars[i].get());
    } else {
      writer.Text(number(coeffs[i]) + " * ");
      writer.Child(vars[i].get());
    }
  }
  if (offset != 0 || vars.empty()) {
    if (!vars.empty()) writer.Plus();
    writer.Text(number(offset));
  }
}

}  // namespace

// Flattened once at construction; later walks add the stored terms directly instead of visiting
// the original tree.
FlatFloatExpr::FlatFloatExpr(std::shared_ptr<LinearExpr> expr) {
  CheckNotNull(expr);
  FloatExprVisitor visitor;
  visitor.AddToProcess(expr, 1.0);
  offset_ = visitor.Process(&vars_, &coeffs_);
}

void FlatFloatExpr::AddToFloatVisitor(FloatExprVisitor& visitor,
                                      double factor) const {
  for (size_t i = 0; i < vars_.size(); ++i) {
    // The stored shared_ptrs keep these variables alive while this node is held by the walk;
    // PositionOf recovers ownership through shared_from_this.
    visitor.AddVarCoeff(vars_[i].get(), factor * coeffs_[i]);
  }
  visitor.AddConstant(factor * offset_);
}
bool FlatFloatExpr::AddToIntVisitor(IntExprVisitor& visitor,
                                    int64_t factor) const {
  visitor.AddFloatPart(this, static_cast<double>(factor));
  return true;
}
std::string FlatFloatExpr::ToString() const {
  return TextWriter::Render(this, false);
}
std::string FlatFloatExpr::DebugString() const {
  return TextWriter::Render(this, true);
}
bool FlatFloatExpr::ExpandText(TextWriter& writer, bool debug) const {
  ExpandFlat<double>(writer, debug, "FlatFloatExpr", vars_, coeffs_, offset_);
  return true;
}

FlatIntExpr::FlatIntExpr(std::shared_ptr<LinearExpr> expr) {
  CheckNotNull(expr);
  IntExprVisitor visitor;
  visitor.AddToProcess(expr, 1);
  ok_ = visitor.Process(&vars_, &coeffs_, &offset_);
  // A non-integral or overflowing expression keeps no terms and ok_ = false; AddToIntVisitor then
  // returns false, so any integer walk containing this node fails too.
  if (!ok_) {
    vars_.clear();
    coeffs_.clear();
    offset_ = 0;
  }
}

void FlatIntExpr::AddToFloatVisitor(FloatExprVisitor& visitor,
                                    double factor) const {
  for (size_t i = 0; i < vars_.size(); ++i) {
    visitor.AddVarCoeff(vars_[i].get(),
                        factor * static_cast<double>(coeffs_[i]));
  }
  visitor.AddConstant(factor * static_cast<double>(offset_));
}
bool FlatIntExpr::AddToIntVisitor(IntExprVisitor& visitor,
                                  int64_t factor) const {
  for (size_t i = 0; i < vars_.size(); ++i) {
    visitor.AddVarCoeff(vars_[i].get(), CheckedMul(factor, coeffs_[i]));
  }
  visitor.AddConstant(CheckedMul(factor, offset_));
  return ok_;
}
std::string FlatIntExpr::ToString() const {
  return TextWriter::Render(this, false);
}
std::string FlatIntExpr::DebugString() const {
  return TextWriter::Render(this, true);
}
bool FlatIntExpr::ExpandText(TextWriter& writer, bool debug) const {
  ExpandFlat<int64_t>(writer, debug, "FlatIntExpr", vars_, coeffs_, offset_);
  return true;
}

// ---------------------------------------------------------------------------
// Literals and variables

int64_t Literal::Hash() const {
  // Literals compare equal by index, so they hash by index.
  return static_cast<int64_t>(index());
}

BaseIntVar::BaseIntVar(int32_t index, bool is_boolean)
    : index_(index), is_boolean_(is_boolean) {}

// A variable met in a walk belongs to a queued expression, which keeps it
// alive: no reference count is taken per term.
void BaseIntVar::AddToFloatVisitor(FloatExprVisitor& visitor,
                                   double factor) const {
  visitor.AddVarCoeff(this, factor);
}

bool BaseIntVar::AddToIntVisitor(IntExprVisitor& visitor,
                                 int64_t factor) const {
  visitor.AddVarCoeff(this, factor);
  return true;
}

std::string BaseIntVar::ToString() const { return absl::StrCat("x", index_); }

std::string BaseIntVar::DebugString() const {
  return absl::StrCat("BaseIntVar(index=", index_,
                      is_boolean_ ? ", is_boolean=True)" : ")");
}

// Made once and cached, so repeated negations return the same object; the negation holds the
// variable through a weak pointer, so this cache forms no ownership cycle.
std::shared_ptr<Literal> BaseIntVar::negated() {
  if (negation_ == nullptr) {
    negation_ = std::make_shared<NotBooleanVariable>(
        std::static_pointer_cast<BaseIntVar>(Self()));
  }
  return negation_;
}

NotBooleanVariable::NotBooleanVariable(const std::shared_ptr<BaseIntVar>& var)
    : var_(var), index_(var == nullptr ? 0 : ~var->index()) {
  if (var == nullptr) {
    throw std::invalid_argument("a negation needs a variable");
  }
}

// Throws ExpiredVariableError once the variable has been freed, since a negation cannot be used
// without it.
std::shared_ptr<BaseIntVar> NotBooleanVariable::LockVar() const {
  std::shared_ptr<BaseIntVar> var = var_.lock();
  if (var == nullptr) throw ExpiredVariableError();
  return var;
}

void NotBooleanVariable::AddToFloatVisitor(FloatExprVisitor& visitor,
                                           double factor) const {
  std::shared_ptr<BaseIntVar> var = LockVar();
  // not(x) is taken as 1 - x: the factor goes to the constant and its negation to the variable, so
  // 3 * not(x) adds 3 and -3 * x.
  visitor.AddConstant(factor);
  visitor.AddVarCoeff(std::move(var), -factor);
}

bool NotBooleanVariable::AddToIntVisitor(IntExprVisitor& visitor,
                                         int64_t factor) const {
  std::shared_ptr<BaseIntVar> var = LockVar();
  visitor.AddConstant(factor);
  visitor.AddVarCoeff(std::move(var), CheckedNeg(factor));
  return true;
}

std::string NotBooleanVariable::ToString() const {
  std::shared_ptr<BaseIntVar> var = var_.lock();
  // Once the variable is gone, the name is rebuilt from the stored complement, giving 'not(x3)'.
  if (var == nullptr) return absl::StrCat("not(x", ~index_, ")");
  return absl::StrCat("not(", var->ToString(), ")");
}

std::string NotBooleanVariable::DebugString() const {
  std::shared_ptr<BaseIntVar> var = var_.lock();
  if (var == nullptr) {
    return absl::StrCat("NotBooleanVariable(index=", index_, ")");
  }
  return absl::StrCat("NotBooleanVariable(", var->DebugString(), ")");
}

// Negating a negation gives back the original variable itself, not a new node.
std::shared_ptr<Literal> NotBooleanVariable::negated() { return LockVar(); }

// ---------------------------------------------------------------------------
// BoundedLinearExpression

BoundedLinearExpression::BoundedLinearExpression(
    std::shared_ptr<LinearExpr> expr, const Domain& bounds)
    : pos_(std::move(expr)), domain_(bounds) {
  CheckNotNull(pos_);
  Flatten();
}

BoundedLinearExpression::BoundedLinearExpression(
    std::shared_ptr<LinearExpr> pos, std::shared_ptr<LinearExpr> neg,
    const Domain& bounds)
    : pos_(std::move(pos)), neg_(std::move(neg)), domain_(bounds) {
  CheckNotNull(pos_);
  CheckNotNull(neg_);
  Flatten();
}

// pos - neg is flattened once: x + 2 <= y becomes vars [x, y], coeffs [1, -1], offset 2 with
// domain [kMin, 0].
void BoundedLinearExpression::Flatten() {
  IntExprVisitor visitor;
  visitor.AddToProcess(pos_, 1);
  if (neg_ != nullptr) visitor.AddToProcess(neg_, -1);
  ok_ = visitor.Process(&vars_, &coeffs_, &offset_);
  // A failed flattening keeps empty lists and ok_ false, which CastToBool and DebugString check.
  if (!ok_) {
    vars_.clear();
    coeffs_.clear();
    offset_ = 0;
  }
}

namespace {

// The comparison a domain stands for, given the value it is compared to:
// "== v", "!= v", "<= v", ">= v"; empty when the domain has another shape.
std::string ComparisonText(const Domain& d) {
  const auto& iv = d.intervals();
  if (iv.size() == 1) {
    const int64_t lo = iv[0].start;
    const int64_t hi = iv[0].end;
    if (lo == hi) return absl::StrCat(" == ", lo);
    if (lo == Domain::kMin && hi != Domain::kMax) {
      return absl::StrCat(" <= ", hi);
    }
    if (hi == Domain::kMax && lo != Domain::kMin) {
      return absl::StrCat(" >= ", lo);
    }
  } else if (iv.size() == 2 && iv[0].start == Domain::kMin &&
             iv[1].end == Domain::kMax && iv[0].end != Domain::kMax &&
             iv[0].end + 2 == iv[1].start) {
    return absl::StrCat(" != ", iv[0].end + 1);
  }
  // Any other shape, including the full domain and the empty one, has no operator text.
  return "";
}

}  // namespace

std::string BoundedLinearExpression::ToString() const {
  std::string lhs = pos_->ToString();
  if (neg_ != nullptr) {
    // Two sides compared with each other read best as "a <= b".
    std::string cmp = ComparisonText(domain_);
    const std::string zero_suffix = " 0";
    // A comparison against 0 drops the '0' and puts the other side in its place, so sides x and y
    // with domain {0} print as 'x == y'.
    if (!cmp.empty() && cmp.size() > zero_suffix.size() &&
        cmp.compare(cmp.size() - 2, 2, zero_suffix) == 0) {
      return absl::StrCat(lhs, cmp.substr(0, cmp.size() - 1), neg_->ToString());
    }
    // Strict comparisons stored as <= -1 or >= 1 print back as '<' and '>'.
    if (domain_ == Domain(Domain::kMin, -1)) {
      return absl::StrCat(lhs, " < ", neg_->ToString());
    }
    if (domain_ == Domain(1, Domain::kMax)) {
      return absl::StrCat(lhs, " > ", neg_->ToString());
    }
    // Any other domain is printed against the explicit difference 'x - (y)'.
    lhs = absl::StrCat(lhs, " - (", neg_->ToString(), ")");
  }
  std::string cmp = ComparisonText(domain_);
  if (!cmp.empty()) return lhs + cmp;
  const auto& iv = domain_.intervals();
  if (iv.size() == 1) {
    // A two-sided interval prints as a range, such as '0 <= x <= 10'.
    return absl::StrCat(iv[0].start, " <= ", lhs, " <= ", iv[0].end);
  }
  return absl::StrCat(lhs, " in ", domain_.ToString());
}

std::string BoundedLinearExpression::DebugString() const {
  // A not-ok expression kept no flat lists, so the unflattened sides are shown instead.
  if (!ok_) {
    return absl::StrCat("BoundedLinearExpression(expr=", pos_->DebugString(),
                        neg_ != nullptr ? ", minus=" : "",
                        neg_ != nullptr ? neg_->DebugString() : "",
                        ", bounds=", domain_.ToString(), ", ok=False)");
  }
  std::string out = "BoundedLinearExpression(vars=[";
  for (size_t i = 0; i < vars_.size(); ++i) {
    absl::StrAppend(&out, i > 0 ? ", " : "", vars_[i]->DebugString());
  }
  out += "], coeffs=[";
  for (size_t i = 0; i < coeffs_.size(); ++i) {
    absl::StrAppend(&out, i > 0 ? ", " : "", coeffs_[i]);
  }
  absl::StrAppend(&out, "], offset=", offset_, ", bounds=", domain_.ToString(),
                  ")");
  return out;
}

// Returns false when the truth value cannot be decided from the expression alone; *result is then
// left untouched.
bool BoundedLinearExpression::CastToBool(bool* result) const {
  if (!ok_) return false;
  // With no variables left, the constant decides: x - x == 0 is true, since x's coefficient
  // cancels and the offset 0 lies in {0}.
  if (vars_.empty()) {
    *result = domain_.Contains(offset_);
    return true;
  }
  // Two literals compared for (in)equality: decided by their indices, so
  // that variables work as members of lists, sets and dictionaries.
  if (neg_ != nullptr) {
    // Only two literals compared directly qualify; their indices differ for x and not(x), so x ==
    // not(x) is false.
    const auto* a = dynamic_cast<const Literal*>(pos_.get());
    const auto* b = dynamic_cast<const Literal*>(neg_.get());
    if (a != nullptr && b != nullptr) {
      const bool same = a->index() == b->index();
      if (domain_ == Domain(0)) {
        *result = same;
        return true;
      }
      if (domain_ == Domain(0).Complement()) {
        *result = !same;
        return true;
      }
    }
  }
  return false;
}

}  // namespace velmora::sat::python
