// Linear expressions over the integer and Boolean variables of a constraint
// model: immutable expression nodes, their flattening into (variable,
// coefficient) lists, evaluation against a solver response, and bounded
// expressions (an expression restricted to a Domain).
//
// Every node is immutable once built, except a SumArray growing in place,
// which callers only do when nothing else can observe the sum.  Operations
// return new nodes (or `this` when the result is the node itself).
//
// Long chains (e = e + y repeated a million times) nest as deeply as they
// were built, so nothing here walks an expression by recursion: flattening
// runs on an explicit work list, text forms on an explicit stack, and
// destruction unlinks children iteratively.

#ifndef KELVANE_SAT_LINEAR_EXPR_H_
#define KELVANE_SAT_LINEAR_EXPR_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/types/span.h"
#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/util/domain.h"

namespace velmora::sat::python {

class BaseIntVar;
class BoundedLinearExpression;
class FloatExprVisitor;
class IntExprVisitor;
class LinearExpr;
class Literal;
class NotBooleanVariable;
class TextWriter;

// Raised when a negation is used after its variable is gone.  The bindings
// turn it into Python's ReferenceError.
class ExpiredVariableError : public std::runtime_error {
 public:
  ExpiredVariableError()
      : std::runtime_error("The base variable is not valid.") {}
};

// Checked int64 arithmetic: throws std::overflow_error instead of wrapping.
int64_t CheckedAdd(int64_t a, int64_t b);
int64_t CheckedSub(int64_t a, int64_t b);
int64_t CheckedMul(int64_t a, int64_t b);
int64_t CheckedNeg(int64_t a);

// Shortest text that reads back as the same double ("1.5", "2.0", "inf").
std::string FormatDouble(double value);

// Positions of the variable indices a visitor met, in order of first
// appearance.  Small non-negative indices (the usual, dense case) use a
// table; others a hash map.  Tables are reused by the later walks of the
// same thread (see the .cc).
class VarPositions {
 public:
  VarPositions();
  ~VarPositions();
  VarPositions(const VarPositions&) = delete;
  VarPositions& operator=(const VarPositions&) = delete;

  // The position of `index`; when it is new, records `next` and returns it.
  int FindOrAdd(int32_t index, int next);

  // A table and the entries set in it.
  struct Table {
    std::vector<int> slots;
    std::vector<int32_t> used;
  };

 private:
  Table dense_;
  absl::flat_hash_map<int32_t, int> sparse_;
};

namespace internal {

// The walk shared by FloatExprVisitor and IntExprVisitor: the work list, the
// variables met and their merged coefficients.  Derived supplies, as private
// members reachable through friendship:
//   static Coeff Scale(Coeff factor, Coeff coeff);  // factor * coeff
//   static Coeff Merge(Coeff a, Coeff b);           // a + b
//   void Visit(const LinearExpr* expr, Coeff coeff);
// They are called statically: no virtual call per term.  Defined in the .cc,
// which instantiates it for both visitors.
template <typename Coeff, typename Derived>
class ExprWalker {
 public:
  ExprWalker(const ExprWalker&) = delete;
  ExprWalker& operator=(const ExprWalker&) = delete;

  // Keeps the expression alive as long as the visitor.
  void AddToProcess(const std::shared_ptr<LinearExpr>& expr, Coeff coeff);
  // The caller keeps the expression alive (used for children of nodes
  // already queued).
  void AddToProcess(const LinearExpr* expr, Coeff coeff);
  // Adds factor * children[i] (times coeffs[i] when coeffs is not empty),
  // in order.  Leaves are added at once; from the first child that queues
  // work of its own, the rest are queued behind that work.
  void AddChildren(absl::Span<const std::shared_ptr<LinearExpr>> children,
                   absl::Span<const Coeff> coeffs, Coeff factor);
  void AddVarCoeff(std::shared_ptr<BaseIntVar> var, Coeff coeff);
  // The variable must stay alive as long as the visitor (it is, when it
  // belongs to a queued expression).
  void AddVarCoeff(const BaseIntVar* var, Coeff coeff);

 protected:
  ExprWalker() = default;
  ~ExprWalker() = default;

  // The position of the variable, adding it (with a zero coefficient) when
  // it is new.  Hidden: only the walk calls it, directly rather than through
  // the dynamic linker's table.
  __attribute__((visibility("hidden"))) int PositionOf(const BaseIntVar* var,
                 const std::shared_ptr<LinearExpr>* holder);
  // Visits everything queued.
  void Drain();
  // Hands the variables and coefficients over to the caller, in order of
  // first appearance.  adjust(i, &coeff) may change the coefficient of entry
  // i, or return false to drop it; entries left with a zero coefficient are
  // dropped too.
  template <typename Adjust>
  void HandOverNonZero(std::vector<std::shared_ptr<BaseIntVar>>* vars,
                       std::vector<Coeff>* coeffs, Adjust adjust);

  std::vector<std::pair<const LinearExpr*, Coeff>> to_process_;
  std::vector<std::shared_ptr<LinearExpr>> roots_;
  // Variables given by shared pointer (through a negation, which holds its
  // variable weakly), kept alive here from the moment they are met.
  std::vector<std::shared_ptr<BaseIntVar>> pinned_;
  // Each variable is shared when first met, while its memory is hot: from
  // the shared pointer it was met through (a child of a sum) when there is
  // one, else through shared_from_this.
  std::vector<std::shared_ptr<BaseIntVar>> vars_;
  std::vector<Coeff> coeffs_;
  VarPositions positions_;
  const std::shared_ptr<LinearExpr>* current_holder_ = nullptr;
  // Set while AddChildren visits children directly: a child's own children
  // are then queued, never visited, so the walk does not recurse.
  bool in_children_ = false;
};

}  // namespace internal

// Flattens expressions with floating-point coefficients.  Made on the stack
// for one walk: queue roots with AddToProcess, then call Process or
// Evaluate.  The queued expressions must outlive the visitor.
class FloatExprVisitor
    : public internal::ExprWalker<double, FloatExprVisitor> {
 public:
  FloatExprVisitor() = default;

  void AddConstant(double constant);

  // Walks everything queued.  Repeated variables (same index) are merged
  // into the first object met, in order of first appearance; variables whose
  // coefficient sums to zero are dropped.  Returns the constant term.
  // Process or Evaluate is called once per visitor: it hands its results
  // over.
  double Process(std::vector<std::shared_ptr<BaseIntVar>>* vars,
                 std::vector<double>* coeffs);

  // The value of the queued expressions for the response's solution.
  // Throws std::out_of_range when a variable index lies outside it.
  double Evaluate(const CpSolverResponse& response);

 private:
  friend class internal::ExprWalker<double, FloatExprVisitor>;

  static double Scale(double factor, double coeff);
  static double Merge(double a, double b);
  void Visit(const LinearExpr* expr, double coeff);

  double offset_ = 0.0;
};

// Flattens expressions with integer coefficients.  Floating-point parts met
// on the way are kept apart and folded in at the end: the result is integral
// when every merged coefficient and the offset are integral values (so
// 1.5 * x + 0.5 * x is 2 * x), and not when any is fractional, NaN or
// infinite.  Integer overflow throws std::overflow_error.
class IntExprVisitor : public internal::ExprWalker<int64_t, IntExprVisitor> {
 public:
  IntExprVisitor() = default;

  void AddConstant(int64_t constant);
  // A floating-point subexpression met under an integer factor.
  void AddFloatPart(const LinearExpr* expr, double factor);
  void AddFloatConstant(double constant);

  // Walks everything queued (merge and order as FloatExprVisitor::Process).
  // Returns false when the result is not integral; the outputs then hold the
  // integral part only.
  bool Process(std::vector<std::shared_ptr<BaseIntVar>>* vars,
               std::vector<int64_t>* coeffs, int64_t* offset);

  // Integer value of the queued expressions for the response's solution.
  // False when it cannot be computed: not integral, a variable index
  // outside the solution, or an int64 overflow.
  bool Evaluate(const CpSolverResponse& response, int64_t* value);

 private:
  friend class internal::ExprWalker<int64_t, IntExprVisitor>;

  static int64_t Scale(int64_t factor, int64_t coeff);
  static int64_t Merge(int64_t a, int64_t b);
  void Visit(const LinearExpr* expr, int64_t coeff);

  std::vector<double> float_coeffs_;
  int64_t offset_ = 0;
  double float_offset_ = 0.0;
  bool has_float_ = false;
  bool ok_ = true;
};

// Base of every expression.  Held by std::shared_ptr.
class LinearExpr : public std::enable_shared_from_this<LinearExpr> {
 public:
  virtual ~LinearExpr() = default;

  // Adds factor * this to the visitor (by queueing children, never by
  // recursion).
  virtual void AddToFloatVisitor(FloatExprVisitor& visitor,
                                 double factor) const = 0;
  // Same for the integer visitor; false when this cannot be an integer.
  virtual bool AddToIntVisitor(IntExprVisitor& visitor,
                               int64_t factor) const = 0;
  // Readable text, "x0 + 2 * x1 - 3" style.
  virtual std::string ToString() const = 0;
  // Structural text, naming every node.
  virtual std::string DebugString() const = 0;

  virtual std::shared_ptr<LinearExpr> AddInt(int64_t cst);
  virtual std::shared_ptr<LinearExpr> SubInt(int64_t cst);
  virtual std::shared_ptr<LinearExpr> RSubInt(int64_t cst);
  virtual std::shared_ptr<LinearExpr> MulInt(int64_t cst);
  virtual std::shared_ptr<LinearExpr> Neg();

  // Text support for composite nodes: describes this node's text as pieces
  // (text and children) on the writer and returns true; leaves return false
  // and are printed through ToString/DebugString.
  virtual bool ExpandText(TextWriter& writer, bool debug) const;
  // Moves this node's children out, so that destroying a deep chain does
  // not recurse.  Only called on a node about to die.
  virtual void ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* out);

  static std::shared_ptr<LinearExpr> TermInt(std::shared_ptr<LinearExpr> expr,
                                             int64_t coeff);
  static std::shared_ptr<LinearExpr> TermFloat(std::shared_ptr<LinearExpr> expr,
                                               double coeff);
  static std::shared_ptr<LinearExpr> AffineInt(std::shared_ptr<LinearExpr> expr,
                                               int64_t coeff, int64_t offset);
  static std::shared_ptr<LinearExpr> AffineFloat(
      std::shared_ptr<LinearExpr> expr, double coeff, double offset);
  static std::shared_ptr<LinearExpr> ConstantInt(int64_t value);
  static std::shared_ptr<LinearExpr> ConstantFloat(double value);

  std::shared_ptr<LinearExpr> Add(std::shared_ptr<LinearExpr> other);
  std::shared_ptr<LinearExpr> AddFloat(double cst);
  std::shared_ptr<LinearExpr> Sub(std::shared_ptr<LinearExpr> other);
  std::shared_ptr<LinearExpr> SubFloat(double cst);
  std::shared_ptr<LinearExpr> RSub(std::shared_ptr<LinearExpr> other);
  std::shared_ptr<LinearExpr> RSubFloat(double cst);
  std::shared_ptr<LinearExpr> MulFloat(double cst);
  // Whether the flattened expression has only integral values.
  bool IsInteger() const;

  // Constraints over the whole expression (offset included).
  std::shared_ptr<BoundedLinearExpression> Eq(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> EqCst(int64_t rhs);
  std::shared_ptr<BoundedLinearExpression> Ne(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> NeCst(int64_t rhs);
  std::shared_ptr<BoundedLinearExpression> Le(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> LeCst(int64_t rhs);
  std::shared_ptr<BoundedLinearExpression> Lt(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> LtCst(int64_t rhs);
  std::shared_ptr<BoundedLinearExpression> Ge(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> GeCst(int64_t rhs);
  std::shared_ptr<BoundedLinearExpression> Gt(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> GtCst(int64_t rhs);

 protected:
  std::shared_ptr<LinearExpr> Self() { return shared_from_this(); }
};

// Renders expression text without recursion (see ExpandText).
class TextWriter {
 public:
  static std::string Render(const LinearExpr* root, bool debug);

  void Text(std::string text);
  void Child(const LinearExpr* child);
  // " + " before a term; turned into " - " when the term's text starts
  // with a minus sign.
  void Plus();
  // A child printed in parentheses when it is composite.
  void Factor(const LinearExpr* child);

 private:
  struct Piece {
    enum Kind { kText, kChild, kPlus, kFactor } kind;
    std::string text;
    const LinearExpr* child = nullptr;
  };
  std::vector<Piece> pieces_;
};

// Releases a list of children without recursing into deep chains.
void ReleaseDeep(std::vector<std::shared_ptr<LinearExpr>> pending);

class IntConstant : public LinearExpr {
 public:
  explicit IntConstant(int64_t value) : value_(value) {}
  int64_t value() const { return value_; }

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  std::shared_ptr<LinearExpr> AddInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> SubInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> RSubInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> MulInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> Neg() override;

 private:
  const int64_t value_;
};

class FloatConstant : public LinearExpr {
 public:
  explicit FloatConstant(double value) : value_(value) {}
  double value() const { return value_; }

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  std::shared_ptr<LinearExpr> AddInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> SubInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> RSubInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> MulInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> Neg() override;

 private:
  const double value_;
};

// expression * coefficient + offset, in floating point.
class FloatAffine : public LinearExpr {
 public:
  // Throws std::invalid_argument for a null expression.
  FloatAffine(std::shared_ptr<LinearExpr> expr, double coeff, double offset);
  ~FloatAffine() override;

  std::shared_ptr<LinearExpr> expression() const { return expr_; }
  double coefficient() const { return coeff_; }
  double offset() const { return offset_; }

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  std::shared_ptr<LinearExpr> AddInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> SubInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> RSubInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> MulInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> Neg() override;
  bool ExpandText(TextWriter& writer, bool debug) const override;
  void ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* out) override;

 private:
  std::shared_ptr<LinearExpr> expr_;
  const double coeff_;
  const double offset_;
};

// expression * coefficient + offset, in integers.
class IntAffine : public LinearExpr {
 public:
  // Throws std::invalid_argument for a null expression.
  IntAffine(std::shared_ptr<LinearExpr> expr, int64_t coeff, int64_t offset);
  ~IntAffine() override;

  std::shared_ptr<LinearExpr> expression() const { return expr_; }
  int64_t coefficient() const { return coeff_; }
  int64_t offset() const { return offset_; }

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  std::shared_ptr<LinearExpr> AddInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> SubInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> RSubInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> MulInt(int64_t cst) override;
  std::shared_ptr<LinearExpr> Neg() override;
  bool ExpandText(TextWriter& writer, bool debug) const override;
  void ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* out) override;

 private:
  std::shared_ptr<LinearExpr> expr_;
  const int64_t coeff_;
  const int64_t offset_;
};

// A flat sum of expressions plus an integer and a floating-point offset.
class SumArray : public LinearExpr {
 public:
  // Throws std::invalid_argument when an entry is null.
  SumArray(std::vector<std::shared_ptr<LinearExpr>> exprs, int64_t int_offset,
           double double_offset);
  ~SumArray() override;

  int num_exprs() const { return static_cast<int>(exprs_.size()); }
  int64_t int_offset() const { return int_offset_; }
  double double_offset() const { return double_offset_; }
  const std::vector<std::shared_ptr<LinearExpr>>& exprs() const {
    return exprs_;
  }

  // Grow this sum and return it.  Only for sums nothing else can observe.
  // On overflow the sum is left unchanged and std::overflow_error thrown.
  std::shared_ptr<LinearExpr> AddInPlace(std::shared_ptr<LinearExpr> expr);
  std::shared_ptr<LinearExpr> AddIntInPlace(int64_t cst);
  std::shared_ptr<LinearExpr> SubIntInPlace(int64_t cst);
  std::shared_ptr<LinearExpr> AddFloatInPlace(double cst);

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  bool ExpandText(TextWriter& writer, bool debug) const override;
  void ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* out) override;

 private:
  std::vector<std::shared_ptr<LinearExpr>> exprs_;
  int64_t int_offset_;
  double double_offset_;
};

// sum(exprs[i] * coeffs[i]) + offset, in floating point.
class FloatWeightedSum : public LinearExpr {
 public:
  // Copies both views; they must have the same length (else
  // std::invalid_argument), and no entry may be null.
  FloatWeightedSum(absl::Span<const std::shared_ptr<LinearExpr>> exprs,
                   absl::Span<const double> coeffs, double offset);
  // Same, taking the lists over (no copy).
  FloatWeightedSum(std::vector<std::shared_ptr<LinearExpr>> exprs,
                   std::vector<double> coeffs, double offset);
  ~FloatWeightedSum() override;

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  bool ExpandText(TextWriter& writer, bool debug) const override;
  void ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* out) override;

 private:
  std::vector<std::shared_ptr<LinearExpr>> exprs_;
  std::vector<double> coeffs_;
  double offset_;
};

// sum(exprs[i] * coeffs[i]) + offset, in integers.
class IntWeightedSum : public LinearExpr {
 public:
  IntWeightedSum(absl::Span<const std::shared_ptr<LinearExpr>> exprs,
                 absl::Span<const int64_t> coeffs, int64_t offset);
  IntWeightedSum(std::vector<std::shared_ptr<LinearExpr>> exprs,
                 std::vector<int64_t> coeffs, int64_t offset);
  ~IntWeightedSum() override;

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  bool ExpandText(TextWriter& writer, bool debug) const override;
  void ReleaseChildren(std::vector<std::shared_ptr<LinearExpr>>* out) override;

 private:
  std::vector<std::shared_ptr<LinearExpr>> exprs_;
  std::vector<int64_t> coeffs_;
  int64_t offset_;
};

// An expression flattened once, with floating-point coefficients.
class FlatFloatExpr : public LinearExpr {
 public:
  // Throws std::invalid_argument for a null expression.
  explicit FlatFloatExpr(std::shared_ptr<LinearExpr> expr);

  const std::vector<std::shared_ptr<BaseIntVar>>& vars() const { return vars_; }
  const std::vector<double>& coeffs() const { return coeffs_; }
  double offset() const { return offset_; }

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  bool ExpandText(TextWriter& writer, bool debug) const override;

 private:
  std::vector<std::shared_ptr<BaseIntVar>> vars_;
  std::vector<double> coeffs_;
  double offset_ = 0.0;
};

// An expression flattened once, with integer coefficients.  ok() is false
// when the expression is not integral; vars, coeffs and offset are then
// empty and zero.
class FlatIntExpr : public LinearExpr {
 public:
  // Throws std::invalid_argument for a null expression.
  explicit FlatIntExpr(std::shared_ptr<LinearExpr> expr);

  const std::vector<std::shared_ptr<BaseIntVar>>& vars() const { return vars_; }
  const std::vector<int64_t>& coeffs() const { return coeffs_; }
  int64_t offset() const { return offset_; }
  bool ok() const { return ok_; }

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  std::string ToString() const override;
  std::string DebugString() const override;
  bool ExpandText(TextWriter& writer, bool debug) const override;

 private:
  std::vector<std::shared_ptr<BaseIntVar>> vars_;
  std::vector<int64_t> coeffs_;
  int64_t offset_ = 0;
  bool ok_ = true;
};

// A Boolean variable or its negation.
class Literal : public LinearExpr {
 public:
  virtual int32_t index() const = 0;
  virtual std::shared_ptr<Literal> negated() = 0;
  // Equal for literals of the same index (a negation has index ~i).
  int64_t Hash() const;
};

// An integer variable of the model, known by its index.
class BaseIntVar : public Literal {
 public:
  explicit BaseIntVar(int32_t index) : index_(index), is_boolean_(false) {}
  BaseIntVar(int32_t index, bool is_boolean);
  ~BaseIntVar() override = default;

  bool is_boolean() const { return is_boolean_; }

  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  // "x3" and "BaseIntVar(index=3)" (", is_boolean=True" for Booleans).
  std::string ToString() const override;
  std::string DebugString() const override;
  int32_t index() const override { return index_; }
  // The negation, made once and then shared (so ~x is ~x).  Does not check
  // that the variable is Boolean; the bindings do.
  std::shared_ptr<Literal> negated() override;

 private:
  const int32_t index_;
  const bool is_boolean_;
  std::shared_ptr<NotBooleanVariable> negation_;
};

// The negation of a Boolean variable, as the expression 1 - var.  Holds the
// variable weakly: a negation never keeps its variable alive.
class NotBooleanVariable : public Literal {
 public:
  // Throws std::invalid_argument for a null variable.
  explicit NotBooleanVariable(const std::shared_ptr<BaseIntVar>& var);

  // True while the variable is alive.
  bool ok() const { return !var_.expired(); }

  // Throw ExpiredVariableError once the variable is gone.
  void AddToFloatVisitor(FloatExprVisitor& visitor,
                         double factor) const override;
  bool AddToIntVisitor(IntExprVisitor& visitor, int64_t factor) const override;
  // "not(x3)"; once the variable is gone, built from the cached index.
  std::string ToString() const override;
  std::string DebugString() const override;
  // ~index of the variable, cached: valid even after the variable is gone.
  int32_t index() const override { return index_; }
  // The variable; throws ExpiredVariableError once it is gone.
  std::shared_ptr<Literal> negated() override;

 private:
  std::shared_ptr<BaseIntVar> LockVar() const;

  std::weak_ptr<BaseIntVar> var_;
  const int32_t index_;
};

// A linear expression restricted to a domain of values.  Immutable.
class BoundedLinearExpression {
 public:
  // expr in bounds.  Throws std::invalid_argument for a null expression.
  BoundedLinearExpression(std::shared_ptr<LinearExpr> expr,
                          const Domain& bounds);
  // pos - neg in bounds.
  BoundedLinearExpression(std::shared_ptr<LinearExpr> pos,
                          std::shared_ptr<LinearExpr> neg,
                          const Domain& bounds);

  const Domain& bounds() const { return domain_; }
  // The flattened expression (empty and zero when !ok()).
  const std::vector<std::shared_ptr<BaseIntVar>>& vars() const { return vars_; }
  const std::vector<int64_t>& coeffs() const { return coeffs_; }
  int64_t offset() const { return offset_; }
  // False when the expression holds a non-integral coefficient or constant.
  bool ok() const { return ok_; }

  std::string ToString() const;
  std::string DebugString() const;
  // True when the truth of the constraint is certain without a solve: no
  // variable is left, or it compares two literals with == or != (same
  // index or not).  The decision goes to *result.
  bool CastToBool(bool* result) const;

 private:
  void Flatten();

  std::shared_ptr<LinearExpr> pos_;
  std::shared_ptr<LinearExpr> neg_;
  Domain domain_;
  std::vector<std::shared_ptr<BaseIntVar>> vars_;
  std::vector<int64_t> coeffs_;
  int64_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace velmora::sat::python

#endif  // KELVANE_SAT_LINEAR_EXPR_H_
