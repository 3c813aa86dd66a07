#include "kelvane/linear_solver/cbc_run.h"

#include <limits>
#include <optional>
#include <vector>

#include "gtest/gtest.h"

namespace velmora::tesk {
namespace {

// Columns without rows: only the objective and the integrality matter here.
CoinLinearModel Columns(std::vector<double> objective,
                        std::vector<bool> is_integer, double offset = 0.0) {
  CoinLinearModel model;
  model.num_columns = static_cast<int>(objective.size());
  model.column_lower.assign(model.num_columns, 0.0);
  model.column_upper.assign(model.num_columns, 10.0);
  model.objective = std::move(objective);
  model.is_integer = std::move(is_integer);
  model.row_starts = {0};
  model.objective_offset = offset;
  return model;
}

struct StepCase {
  std::vector<double> objective;
  std::vector<bool> is_integer;
  double step;
};

class ObjectiveStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(ObjectiveStepTest, IsTheCommonDivisorOfAnIntegralObjective) {
  const StepCase& c = GetParam();
  EXPECT_EQ(ObjectiveStep(Columns(c.objective, c.is_integer)), c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Objectives, ObjectiveStepTest,
    ::testing::Values(
        StepCase{{6, -4, 0, 10}, {true, true, false, true}, 2.0},
        StepCase{{7, 5}, {true, true}, 1.0},
        StepCase{{3e9, 6e9}, {true, true}, 3e9},
        // A fractional coefficient, a costed continuous column, a
        // coefficient beyond 2^53: values off any grid that can be relied on.
        StepCase{{2, 0.5}, {true, true}, 0.0},
        StepCase{{2, 4}, {true, false}, 0.0},
        StepCase{{2, 0x1p60}, {true, true}, 0.0},
        StepCase{{0, 0}, {true, true}, 0.0}));

TEST(ProofRelativeGapTest, OnlyWithoutAStepOrAnOffset) {
  // An integral objective is proven on its grid, to the exact optimum.
  EXPECT_FALSE(ProofRelativeGap(Columns({7, 5}, {true, true})).has_value());
  // CBC's relative gap leaves the offset out.
  EXPECT_FALSE(
      ProofRelativeGap(Columns({7, 0.5}, {true, false}, 1e9)).has_value());
  const std::optional<double> gap =
      ProofRelativeGap(Columns({7, 0.5}, {true, false}));
  ASSERT_TRUE(gap.has_value());
  // Below the margin the checks of a claim ask a better point for.
  EXPECT_LT(*gap, kOptimumMargin);
  EXPECT_GT(*gap, 0.0);
}

}  // namespace
}  // namespace velmora::tesk
