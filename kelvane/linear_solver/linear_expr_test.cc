/*
 * Unit tests for the expression classes declared in linear_expr.h, each run against a fresh Fennix
 * object, so variable indices start over in every test. They pin down number formatting, how sums
 * flatten into merged variable and coefficient lists, how variables of different Fennix objects
 * compare, evaluation with its index checks, bounds that absorb a constant, self-addition, very
 * deep chains, and variable attributes read through the Fennix object.
 */
#include "kelvane/linear_solver/linear_expr.h"

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/linear_solver/model_builder.h"

namespace velmora::tesk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

class LinearExprTest : public ::testing::Test {
 protected:
  // Each call adds a variable to builder_. EvaluateChecksIndices relies on its first two calls
  // giving x index 0 and y index 1.
  std::shared_ptr<Variable> NewVar(const std::string& name) {
    return std::make_shared<Variable>(builder_, 0.0, 1.0, false, name);
  }
  std::shared_ptr<Fennix> builder_ = std::make_shared<Fennix>();
};

TEST(FormatDoubleTest, ShortestRoundTrip) {
  EXPECT_EQ(FormatDouble(1.0), "1");
  EXPECT_EQ(FormatDouble(0.1), "0.1");
  EXPECT_EQ(FormatDouble(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(FormatDouble(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(FormatDouble(-kInf), "-inf");
  EXPECT_EQ(FormatDouble(std::nan("")), "nan");
}

TEST_F(LinearExprTest, FlatteningMergesAndKeepsTheFirstObject) {
  auto x = NewVar("x");
  auto y = NewVar("y");
  // It has the same Fennix object and index as x, so flattening merges it into x. x + 2y - x + x
  // leaves x at 1 and y at 2, and the entry keeps the object x itself.
  auto x_again = std::make_shared<Variable>(builder_, x->index);
  std::vector<std::shared_ptr<LinearExpr>> terms = {x, y->MulFloat(2.0),
                                                    x_again->Neg(), x};
  auto sum = std::make_shared<SumArray>(terms, 1.5);
  FlatExpr flat(sum);
  ASSERT_EQ(flat.vars.size(), 2u);
  EXPECT_EQ(flat.vars[0], x);
  EXPECT_EQ(flat.coeffs, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(flat.offset, 1.5);
  EXPECT_EQ(sum->ToString(), "x + 2 * y + 1.5");
}

TEST_F(LinearExprTest, VariablesOfOtherBuildersStayApart) {
  auto other = std::make_shared<Fennix>();
  auto x = NewVar("x");
  auto foreign = std::make_shared<Variable>(other, 0.0, 1.0, false);
  // Both Fennix objects hand out the same first index, so only the owning object tells the two
  // variables apart.
  ASSERT_EQ(x->index, foreign->index);
  EXPECT_EQ(FlatExpr(x, foreign).vars.size(), 2u);
  bool value = true;
  ASSERT_TRUE(x->Eq(foreign)->CastToBool(&value));
  EXPECT_FALSE(value);
  ASSERT_TRUE(x->Eq(std::make_shared<Variable>(builder_, x->index))
                  ->CastToBool(&value));
  EXPECT_TRUE(value);
  // Eq between variables folds to a bool, but Le does not, so CastToBool reports failure.
  EXPECT_FALSE(x->Le(foreign)->CastToBool(&value));
}

TEST_F(LinearExprTest, EvaluateChecksIndices) {
  auto x = NewVar("x");
  auto y = NewVar("y");
  ExprVisitor visitor;
  visitor.AddToProcess(x->MulFloat(2.0)->AddFloat(1.0), 1.0);
  visitor.AddToProcess(y, -1.0);
  // With x = 3 and y = 4: (2 * 3 + 1) * 1 + 4 * (-1) = 3.
  EXPECT_EQ(visitor.Evaluate(std::vector<double>{3.0, 4.0}), 3.0);
  visitor.AddToProcess(y, 1.0);
  // y has index 1, but only one value is given.
  EXPECT_THROW(visitor.Evaluate(std::vector<double>{1.0}), std::out_of_range);
  EXPECT_THROW(visitor.AddToProcess(nullptr, 1.0), std::invalid_argument);
}

TEST_F(LinearExprTest, BoundsAbsorbTheConstant) {
  auto x = NewVar("x");
  auto bounded = x->AddFloat(2.0)->LeCst(5.0);
  EXPECT_EQ(bounded->lower_bound(), -kInf);
  EXPECT_EQ(bounded->upper_bound(), 3.0);
  EXPECT_EQ(bounded->ToString(), "x <= 3");
  // The smallest int64 stands for an open lower side.
  BoundedLinearExpression integral(x, std::numeric_limits<int64_t>::min(),
                                   int64_t{4});
  EXPECT_EQ(integral.lower_bound(), -kInf);
  EXPECT_EQ(integral.ToString(), "x <= 4");
}

TEST_F(LinearExprTest, SumInPlaceNeverContainsItself) {
  auto x = NewVar("x");
  auto sum = std::make_shared<SumArray>(
      std::vector<std::shared_ptr<LinearExpr>>{x, x}, 0.0);
  // Adding the sum to itself doubles x from 2 to 4, and the wrapper doubles it again to 8, leaving
  // four entries.
  sum->AddInPlace(sum);
  sum->AddInPlace(std::make_shared<AffineExpr>(sum, 1.0, 0.0));
  EXPECT_EQ(sum->num_exprs(), 4);
  EXPECT_EQ(FlatExpr(sum).coeffs, (std::vector<double>{8.0}));
}

TEST_F(LinearExprTest, DeepChainsVisitAndReleaseWithoutRecursion) {
  auto x = NewVar("x");
  std::shared_ptr<LinearExpr> expr = x;
  // The first x plus 200000 added ones gives coefficient 200001.
  for (int i = 0; i < 200000; ++i) expr = expr->Add(x);
  FlatExpr flat(expr);
  EXPECT_EQ(flat.coeffs, (std::vector<double>{200001.0}));
  EXPECT_NE(expr->DebugString().find("..."), std::string::npos);
  expr.reset();  // Must not overflow the stack.
}

TEST_F(LinearExprTest, VariableAttributesGoThroughTheBuilder) {
  auto x = NewVar("x");
  x->SetUpperBound(4.0);
  EXPECT_EQ(builder_->VarUpperBound(x->index), 4.0);
  // Index 7 does not exist on builder_, so attributes throw while ToString falls back to a fixed
  // form.
  Variable stale(builder_, 7);
  EXPECT_THROW(stale.lower_bounds(), std::out_of_range);
  EXPECT_EQ(stale.ToString(), "variable#7");
  EXPECT_THROW(Variable(nullptr, 0), std::invalid_argument);
}

TEST(VariableTest, ExpressionsKeepTheBuilderAlive) {
  auto builder = std::make_shared<Fennix>();
  std::shared_ptr<LinearExpr> expr =
      std::make_shared<Variable>(builder, 0.0, 1.0, false, "x")->AddFloat(1.0);
  // Printing must still work once expr is the only holder of the Fennix object.
  builder.reset();
  EXPECT_EQ(expr->ToString(), "x + 1");
}

}  // namespace
}  // namespace velmora::tesk
