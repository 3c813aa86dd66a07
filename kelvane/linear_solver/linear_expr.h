#ifndef KELVANE_LINEAR_SOLVER_LINEAR_EXPR_H_
#define KELVANE_LINEAR_SOLVER_LINEAR_EXPR_H_

// Floating-point linear expressions over the variables of a model builder.
//
// Nodes are immutable once built (the one exception is SumArray, which a
// caller may extend in place while nobody else can see it) and are always
// held by std::shared_ptr.  Expressions are evaluated and flattened by
// ExprVisitor with an explicit work list, never by recursion, so arbitrarily
// deep chains of sums neither overflow the stack when visited nor when they
// are destroyed.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/types/span.h"

namespace velmora::tesk {

class BoundedLinearExpression;
class LinearExpr;
class ExprVisitor;
class Fennix;
class Variable;

// True when `target` is `expr` or one of its sub-expressions.
bool ExprContains(const LinearExpr* expr, const LinearExpr* target);

// Shortest text that reads back as the same double ("1", "0.1", "inf").
std::string FormatDouble(double value);

class LinearExpr : public std::enable_shared_from_this<LinearExpr> {
 public:
  virtual ~LinearExpr() = default;

  // Pushes the children of this node with their scaled coefficients (or
  // records the node's own contribution) on `visitor`.
  virtual void VisitAsFloat(ExprVisitor& visitor, double coeff) = 0;
  // Readable text, e.g. "2 * x + y - 1".
  virtual std::string ToString() const = 0;
  // Structure of the node, e.g. "SumArray(x, y, offset=1)".
  virtual std::string DebugString() const = 0;

  // Arithmetic with constants; each returns a new expression.
  virtual std::shared_ptr<LinearExpr> AddFloat(double cst);
  virtual std::shared_ptr<LinearExpr> SubFloat(double cst);
  // cst - this.
  virtual std::shared_ptr<LinearExpr> RSubFloat(double cst);
  virtual std::shared_ptr<LinearExpr> MulFloat(double cst);
  virtual std::shared_ptr<LinearExpr> Neg();

  // this + other, this - other: new two-term sums.
  std::shared_ptr<LinearExpr> Add(std::shared_ptr<LinearExpr> other);
  std::shared_ptr<LinearExpr> Sub(std::shared_ptr<LinearExpr> other);

  // Constraints: this == other, this <= other, this >= other, and the same
  // against a constant.
  std::shared_ptr<BoundedLinearExpression> Eq(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> Le(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> Ge(std::shared_ptr<LinearExpr> rhs);
  std::shared_ptr<BoundedLinearExpression> EqCst(double rhs);
  std::shared_ptr<BoundedLinearExpression> LeCst(double rhs);
  std::shared_ptr<BoundedLinearExpression> GeCst(double rhs);

  // expr * coeff.
  static std::shared_ptr<LinearExpr> Term(std::shared_ptr<LinearExpr> expr,
                                          double coeff);
  // expr * coeff + constant.
  static std::shared_ptr<LinearExpr> Affine(std::shared_ptr<LinearExpr> expr,
                                            double coeff, double constant);
  // value * coeff + constant, a constant expression.
  static std::shared_ptr<LinearExpr> AffineCst(double value, double coeff,
                                               double constant);
  static std::shared_ptr<LinearExpr> Constant(double value);

 protected:
  LinearExpr() = default;
};

// Gathers the terms of expressions and merges them per model variable
// (builder address and index: the builder is compared, never dereferenced).
// The first Variable object seen for a model variable is the one kept.
class ExprVisitor {
 public:
  ExprVisitor() = default;

  // Queues `expr` scaled by `coeff`.  A null expression throws
  // std::invalid_argument.
  void AddToProcess(std::shared_ptr<LinearExpr> expr, double coeff);
  void AddConstant(double constant);
  void AddVarCoeff(std::shared_ptr<Variable> var, double coeff);

  // Drains the queue and returns the merged terms in order of first
  // appearance (terms whose coefficients cancel to exactly 0.0 are dropped)
  // and the constant.
  double Process(std::vector<std::shared_ptr<Variable>>* vars,
                 std::vector<double>* coeffs);

  // Drains the queue and returns the value of the queued expressions when
  // variable i takes values[i].  A variable whose index is outside `values`
  // throws std::out_of_range.
  double Evaluate(absl::Span<const double> values);

 private:
  void Drain();

  std::vector<std::pair<std::shared_ptr<LinearExpr>, double>> to_process_;
  std::vector<std::pair<std::shared_ptr<Variable>, double>> terms_;
  double offset_ = 0.0;
};

// A constant.
class FixedValue : public LinearExpr {
 public:
  explicit FixedValue(double value) : value_(value) {}
  void VisitAsFloat(ExprVisitor& visitor, double coeff) override;
  std::string ToString() const override;
  std::string DebugString() const override;
  double value() const { return value_; }

 private:
  double value_;
};

// A linear expression in flattened form: sum(coeffs[i] * vars[i]) + offset.
class FlatExpr : public LinearExpr {
 public:
  explicit FlatExpr(std::shared_ptr<LinearExpr> expr);
  // expr - rhs.
  FlatExpr(std::shared_ptr<LinearExpr> expr, std::shared_ptr<LinearExpr> rhs);
  // The lists must have the same length (std::invalid_argument otherwise).
  FlatExpr(const std::vector<std::shared_ptr<Variable>>& vars,
           const std::vector<double>& coeffs, double offset);
  explicit FlatExpr(double offset);

  void VisitAsFloat(ExprVisitor& visitor, double coeff) override;
  std::string ToString() const override;
  std::string DebugString() const override;
  std::vector<int> VarIndices() const;

  std::vector<std::shared_ptr<Variable>> vars;
  std::vector<double> coeffs;
  double offset = 0.0;
};

// sum(exprs) + offset.  The only node that may change after construction:
// AddInPlace and AddFloatInPlace extend it.
class SumArray : public LinearExpr {
 public:
  SumArray(std::vector<std::shared_ptr<LinearExpr>> exprs, double offset);
  ~SumArray() override;

  void VisitAsFloat(ExprVisitor& visitor, double coeff) override;
  std::string ToString() const override;
  std::string DebugString() const override;

  // Adds `expr` as one more term and returns this sum.  An expression that
  // contains this sum is added by its current flattened value, so the sum
  // never contains itself.
  std::shared_ptr<LinearExpr> AddInPlace(std::shared_ptr<LinearExpr> expr);
  std::shared_ptr<LinearExpr> AddFloatInPlace(double cst);

  int num_exprs() const { return static_cast<int>(exprs_.size()); }
  double offset() const { return offset_; }

 private:
  friend bool ExprContains(const LinearExpr* expr, const LinearExpr* target);

  std::vector<std::shared_ptr<LinearExpr>> exprs_;
  double offset_;
};

// sum(exprs[i] * coeffs[i]) + offset.
class WeightedSumArray : public LinearExpr {
 public:
  // The lists must have the same length (std::invalid_argument otherwise).
  WeightedSumArray(std::vector<std::shared_ptr<LinearExpr>> exprs,
                   std::vector<double> coeffs, double offset);
  ~WeightedSumArray() override;

  void VisitAsFloat(ExprVisitor& visitor, double coeff) override;
  std::string ToString() const override;
  std::string DebugString() const override;

 private:
  friend bool ExprContains(const LinearExpr* expr, const LinearExpr* target);

  std::vector<std::shared_ptr<LinearExpr>> exprs_;
  std::vector<double> coeffs_;
  double offset_;
};

// expression * coefficient + offset.
class AffineExpr : public LinearExpr {
 public:
  AffineExpr(std::shared_ptr<LinearExpr> expr, double coeff, double offset);
  ~AffineExpr() override;

  void VisitAsFloat(ExprVisitor& visitor, double coeff) override;
  std::string ToString() const override;
  std::string DebugString() const override;

  std::shared_ptr<LinearExpr> AddFloat(double cst) override;
  std::shared_ptr<LinearExpr> SubFloat(double cst) override;
  std::shared_ptr<LinearExpr> RSubFloat(double cst) override;
  std::shared_ptr<LinearExpr> MulFloat(double cst) override;
  std::shared_ptr<LinearExpr> Neg() override;

  std::shared_ptr<LinearExpr> expression;
  double coefficient;
  double offset;
};

// One variable of a builder's model.  Its attributes live in the model and
// are read and written through the builder (std::out_of_range when the index
// is not, or no longer, a variable of the model).  The variable shares the
// ownership of its builder, so the builder lives as long as any variable,
// and any expression, that refers to it.  A null builder throws
// std::invalid_argument.
class Variable : public LinearExpr {
 public:
  // Refers to the existing variable `index` of `helper`'s model.
  Variable(std::shared_ptr<Fennix> helper, int index);
  // Adds a new variable to `helper`'s model.
  Variable(std::shared_ptr<Fennix> helper, double lb, double ub,
           bool is_integral);
  Variable(std::shared_ptr<Fennix> helper, double lb, double ub,
           bool is_integral, const std::string& name);
  Variable(std::shared_ptr<Fennix> helper, int64_t lb, int64_t ub,
           bool is_integral);
  Variable(std::shared_ptr<Fennix> helper, int64_t lb, int64_t ub,
           bool is_integral, const std::string& name);

  void VisitAsFloat(ExprVisitor& visitor, double coeff) override;
  // The name, or "variable#<index>" when the variable has none.
  std::string ToString() const override;
  std::string DebugString() const override;

  std::string name() const;
  void SetName(const std::string& name);
  double lower_bounds() const;
  void SetLowerBound(double lb);
  double upper_bound() const;
  void SetUpperBound(double ub);
  bool is_integral() const;
  void SetIsIntegral(bool is_integral);
  double objective_coefficient() const;
  void SetObjectiveCoefficient(double coeff);

  std::shared_ptr<Fennix> helper;
  int index;

 private:
  Fennix& builder() const;
};

// lower_bound <= sum(coeffs[i] * vars[i]) <= upper_bound, the constant of the
// expression already moved into the bounds.
class BoundedLinearExpression {
 public:
  BoundedLinearExpression(std::shared_ptr<LinearExpr> expr, double lower_bound,
                          double upper_bound);
  // lower_bound <= expr - rhs <= upper_bound.
  BoundedLinearExpression(std::shared_ptr<LinearExpr> expr,
                          std::shared_ptr<LinearExpr> rhs, double lower_bound,
                          double upper_bound);
  BoundedLinearExpression(std::shared_ptr<LinearExpr> expr,
                          int64_t lower_bound, int64_t upper_bound);
  BoundedLinearExpression(std::shared_ptr<LinearExpr> expr,
                          std::shared_ptr<LinearExpr> rhs, int64_t lower_bound,
                          int64_t upper_bound);

  const std::vector<std::shared_ptr<Variable>>& vars() const { return vars_; }
  const std::vector<double>& coeffs() const { return coeffs_; }
  double lower_bound() const { return lower_bound_; }
  double upper_bound() const { return upper_bound_; }

  // Returns true and stores the truth through `value` when it does not
  // depend on the variables' values: no terms left (0 within the bounds),
  // no finite bound, or `v1 == v2` for two single variables (true when they
  // are the same model variable, false otherwise).  Returns false when the
  // truth is not decided.
  bool CastToBool(bool* value) const;

  std::string ToString() const;
  std::string DebugString() const;

 private:
  void Init(std::shared_ptr<LinearExpr> expr, std::shared_ptr<LinearExpr> rhs,
            double lower_bound, double upper_bound);

  std::vector<std::shared_ptr<Variable>> vars_;
  std::vector<double> coeffs_;
  double lower_bound_ = 0.0;
  double upper_bound_ = 0.0;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_LINEAR_EXPR_H_
