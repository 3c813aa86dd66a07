/*
 * Tests for the linear expression layer. Expressions are built through the public operators, and
 * most tests flatten them with IntExprVisitor through the FlattenInt helper. The tests check merge
 * order, integrality, overflow, comparison domains, CastToBool, evaluation against a
 * CpSolverResponse, negation lifetime, the text forms, and million-deep chains.
 */
#include "kelvane/sat/linear_expr.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/util/domain.h"

namespace velmora::sat::python {
namespace {

using ExprPtr = std::shared_ptr<LinearExpr>;

// Extremes used to push offsets, coefficients and negations past int64 range.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

ExprPtr Var(int index, bool boolean = false) {
  return std::make_shared<BaseIntVar>(index, boolean);
}

// Flattened form with each variable reduced to its index, so results compare as plain vectors.
struct Flat {
  std::vector<int> indices;
  std::vector<int64_t> coeffs;
  int64_t offset = 0;
  bool ok = false;
};

// Queues the root with factor 1. Process reports integrality, and the outputs hold only the
// integral part when it fails.
Flat FlattenInt(const ExprPtr& e) {
  IntExprVisitor visitor;
  visitor.AddToProcess(e, 1);
  std::vector<std::shared_ptr<BaseIntVar>> vars;
  Flat flat;
  flat.ok = visitor.Process(&vars, &flat.coeffs, &flat.offset);
  for (const auto& v : vars) flat.indices.push_back(v->index());
  return flat;
}

TEST(SatLinearExprTest, FlatteningMergesInFirstAppearanceOrder) {
  ExprPtr x = Var(0), y = Var(1), z = Var(2);
  // y + 3 * (x - y) + z - z + 2
  ExprPtr e = y->Add(x->Sub(y)->MulInt(3))->Add(z)->Sub(z)->AddInt(2);
  // Traced: y comes first with 1 - 3 = -2, then x with 3. z's coefficients cancel to zero, so z is
  // dropped, and the offset is 2.
  Flat flat = FlattenInt(e);
  EXPECT_TRUE(flat.ok);
  EXPECT_EQ(flat.indices, (std::vector<int>{1, 0}));
  EXPECT_EQ(flat.coeffs, (std::vector<int64_t>{-2, 3}));
  EXPECT_EQ(flat.offset, 2);
}

// Integrality is judged on merged values: 1.5 + 0.5 = 2 passes, while 1.5 alone, NaN and infinity
// fail.
TEST(SatLinearExprTest, IntegralityIsDecidedAfterMerging) {
  ExprPtr x = Var(0);
  EXPECT_TRUE(x->MulFloat(1.5)->Add(x->MulFloat(0.5))->IsInteger());
  EXPECT_FALSE(x->MulFloat(1.5)->IsInteger());
  EXPECT_TRUE(x->AddFloat(2.0)->IsInteger());
  EXPECT_FALSE(
      x->MulFloat(std::numeric_limits<double>::quiet_NaN())->IsInteger());
  EXPECT_FALSE(
      x->AddFloat(std::numeric_limits<double>::infinity())->IsInteger());
  Flat flat = FlattenInt(x->MulFloat(1.5)->Add(x->MulFloat(0.5))->AddInt(1));
  EXPECT_TRUE(flat.ok);
  EXPECT_EQ(flat.coeffs, (std::vector<int64_t>{2}));
  EXPECT_EQ(flat.offset, 1);
}

// Each case exceeds int64: kMax + 1, -kMin, -(kMin) as a coefficient, and kMax + 1 while merging
// x's coefficient during flattening.
TEST(SatLinearExprTest, OverflowThrows) {
  ExprPtr x = Var(0);
  EXPECT_THROW(x->AddInt(kMax)->AddInt(1), std::overflow_error);
  EXPECT_THROW(x->SubInt(kMin), std::overflow_error);
  EXPECT_THROW(x->MulInt(kMin)->Neg(), std::overflow_error);
  EXPECT_THROW(LinearExpr::ConstantInt(kMin)->Neg(), std::overflow_error);
  EXPECT_THROW(FlattenInt(x->MulInt(kMax)->Add(x)), std::overflow_error);
  // A failed in-place add must leave the offset untouched.
  auto sum = std::make_shared<SumArray>(std::vector<ExprPtr>{x}, kMax, 0.0);
  EXPECT_THROW(sum->AddIntInPlace(1), std::overflow_error);
  EXPECT_EQ(sum->int_offset(), kMax);
}

TEST(SatLinearExprTest, ComparisonDomainsCoverTheOffset) {
  ExprPtr x = Var(0), y = Var(1);
  // The offset 3 stays in the flattened expression, so the bound applies to x + 3 as a whole and
  // is not shifted to 2.
  auto le = x->AddInt(3)->LeCst(5);
  EXPECT_EQ(le->offset(), 3);
  EXPECT_EQ(le->bounds(), Domain(Domain::kMin, 5));
  EXPECT_EQ(x->LtCst(5)->bounds(), Domain(Domain::kMin, 4));
  EXPECT_EQ(x->GtCst(5)->bounds(), Domain(6, Domain::kMax));
  // Strict comparisons step the bound by one, so past the int64 extremes the domain is empty.
  EXPECT_TRUE(x->LtCst(kMin)->bounds().IsEmpty());
  EXPECT_TRUE(x->GtCst(kMax)->bounds().IsEmpty());
  EXPECT_EQ(x->NeCst(2)->bounds(), Domain(2).Complement());
  // x < y becomes x - y in [kMin, -1].
  auto lt = x->Lt(y);
  EXPECT_EQ(lt->coeffs(), (std::vector<int64_t>{1, -1}));
  EXPECT_EQ(lt->bounds(), Domain(Domain::kMin, -1));
}

// Only decidable cases return true. value is overwritten only when a decision is made.
TEST(SatLinearExprTest, CastToBoolDecidesOnlyWhatIsCertain) {
  ExprPtr x = Var(0), y = Var(1), b = Var(2, true);
  bool value = false;
  EXPECT_TRUE(LinearExpr::ConstantInt(3)->GeCst(3)->CastToBool(&value));
  EXPECT_TRUE(value);
  // Distinct variables compared with == are decided false, and with != decided true, without
  // solving.
  EXPECT_TRUE(x->Eq(y)->CastToBool(&value));
  EXPECT_FALSE(value);
  EXPECT_TRUE(x->Ne(y)->CastToBool(&value));
  EXPECT_TRUE(value);
  EXPECT_TRUE(x->Eq(x)->CastToBool(&value));
  EXPECT_TRUE(value);
  // b and not(b) are different literals, so == between them is decided false.
  auto not_b = std::static_pointer_cast<BaseIntVar>(b)->negated();
  EXPECT_TRUE(b->Eq(not_b)->CastToBool(&value));
  EXPECT_FALSE(value);
  // Undecidable cases: a free variable against a constant, an inequality, and a non-integral
  // expression.
  EXPECT_FALSE(x->EqCst(3)->CastToBool(&value));
  EXPECT_FALSE(x->Le(y)->CastToBool(&value));
  EXPECT_FALSE(x->MulFloat(1.5)->EqCst(3)->CastToBool(&value));
}

TEST(SatLinearExprTest, EvaluateChecksIndices) {
  ExprPtr x = Var(0), y = Var(1), far = Var(5);
  CpSolverResponse response;
  response.add_solution(4);
  response.add_solution(7);
  {
    IntExprVisitor visitor;
    // With the solution [4, 7]: 2 * 4 - 7 + 1 = 2.
    visitor.AddToProcess(x->MulInt(2)->Sub(y)->AddInt(1), 1);
    int64_t value = 0;
    ASSERT_TRUE(visitor.Evaluate(response, &value));
    EXPECT_EQ(value, 2);
  }
  {
    IntExprVisitor visitor;
    // Index 5 lies outside the two-entry solution, so the integer visitor returns false where the
    // float visitor throws.
    visitor.AddToProcess(x->Add(far), 1);
    int64_t value = 0;
    EXPECT_FALSE(visitor.Evaluate(response, &value));
  }
  {
    IntExprVisitor visitor;
    visitor.AddToProcess(x->MulFloat(0.5), 1);
    int64_t value = 0;
    EXPECT_FALSE(visitor.Evaluate(response, &value));
  }
  {
    FloatExprVisitor visitor;
    visitor.AddToProcess(x->MulFloat(0.5)->AddFloat(0.25), 1.0);
    EXPECT_DOUBLE_EQ(visitor.Evaluate(response), 2.25);
  }
  {
    FloatExprVisitor visitor;
    visitor.AddToProcess(far, 1.0);
    EXPECT_THROW(visitor.Evaluate(response), std::out_of_range);
  }
  {
    // A negation is 1 - var.
    auto b = std::make_shared<BaseIntVar>(1, true);
    // With var = 1, 3 * (1 - 1) = 0.
    response.set_solution(1, 1);
    IntExprVisitor visitor;
    visitor.AddToProcess(b->negated(), 3);
    int64_t value = -1;
    ASSERT_TRUE(visitor.Evaluate(response, &value));
    EXPECT_EQ(value, 0);
  }
}

TEST(SatLinearExprTest, NegationCachesIndexAndHoldsVariableWeakly) {
  std::shared_ptr<Literal> negation;
  {
    auto b = std::make_shared<BaseIntVar>(4, true);
    negation = b->negated();
    EXPECT_EQ(negation->index(), ~4);
    EXPECT_EQ(negation->negated(), b);
  }
  // After b is destroyed, index, Hash and text still work from the cached ~4, but negated throws.
  EXPECT_EQ(negation->index(), ~4);
  EXPECT_EQ(negation->Hash(), ~4);
  EXPECT_THROW(negation->negated(), ExpiredVariableError);
  EXPECT_EQ(negation->ToString(), "not(x4)");
}

TEST(SatLinearExprTest, TextForms) {
  ExprPtr x = Var(0), y = Var(1);
  EXPECT_EQ(x->Sub(y->MulInt(2))->AddInt(-3)->ToString(), "x0 - 2 * x1 - 3");
  EXPECT_EQ(x->Add(y)->MulInt(-2)->ToString(), "-2 * (x0 + x1)");
  EXPECT_EQ(x->MulFloat(0.5)->AddFloat(-1)->ToString(), "0.5 * x0 - 1.0");
  EXPECT_EQ(x->AddInt(1)->DebugString(),
            "IntAffine(expr=BaseIntVar(index=0), coeff=1, offset=1)");
  // FormatDouble keeps a ".0" on integral values and uses exponent form for large ones.
  EXPECT_EQ(FormatDouble(1e20), "1e+20");
  EXPECT_EQ(FormatDouble(0.1), "0.1");
  EXPECT_EQ(FormatDouble(-3.0), "-3.0");
}

// Each step adds one level of nesting, so any recursive walk or destructor would exhaust the stack
// here.
TEST(SatLinearExprTest, DeepChainsNeitherRecurseNorLeak) {
  ExprPtr x = Var(0), y = Var(1);
  ExprPtr e = x;
  constexpr int kDepth = 1000000;
  for (int i = 0; i < kDepth; ++i) e = e->Add(y);
  Flat flat = FlattenInt(e);
  EXPECT_EQ(flat.coeffs, (std::vector<int64_t>{1, kDepth}));
  // The text is "x0" followed by " + x1" per step: 2 + 5 * kDepth characters.
  EXPECT_EQ(e->ToString().size(), 5u * kDepth + 2);
  std::weak_ptr<LinearExpr> watch = e;
  e.reset();
  EXPECT_TRUE(watch.expired());
  // y's count returning to 1 shows that every chain node holding y was freed.
  EXPECT_EQ(y.use_count(), 1);
}

}  // namespace
}  // namespace velmora::sat::python
