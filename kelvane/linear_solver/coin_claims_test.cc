#include "kelvane/linear_solver/coin_claims.h"

#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace velmora::tesk {
namespace {

// min x0 + 0.5 x1 over x0 in [0, 10], x1 in {0, 1}, with the row
// 1e-3 x0 + 1e-3 x1 >= 1e-3: the optimum is x = (0, 1) at 0.5.  The row's
// small side lets x0 = 0.9995 hold it within 1e-6 but not within 1e-9.
CoinLinearModel SmallSideModel() {
  CoinLinearModel model;
  model.num_columns = 2;
  model.num_rows = 1;
  model.column_lower = {0.0, 0.0};
  model.column_upper = {10.0, 1.0};
  model.objective = {1.0, 0.5};
  model.is_integer = {false, true};
  model.has_integers = true;
  model.row_starts = {0, 2};
  model.row_columns = {0, 1};
  model.row_values = {1e-3, 1e-3};
  model.row_lower = {1e-3};
  model.row_upper = {std::numeric_limits<double>::infinity()};
  return model;
}

CbcResult Point(std::vector<double> x) {
  CbcResult r;
  r.proven_optimal = true;
  r.best = std::move(x);
  return r;
}

CbcResult NoPoint() {
  CbcResult r;
  r.proven_infeasible = true;
  return r;
}

// Answers from a list, one per call (then no point), each probe checked
// for its objective row.
CbcPlainSearch Scripted(std::deque<CbcResult>* answers, int* calls) {
  return [answers, calls](const CoinLinearModel& probe) {
    ++*calls;
    EXPECT_EQ(probe.num_rows, 2);
    if (answers->empty()) return NoPoint();
    CbcResult r = answers->front();
    answers->pop_front();
    return r;
  };
}

struct StrictSearchCase {
  const char* name;
  bool with_strict_search;
  std::vector<CbcResult> strict_answers;
  std::vector<double> expected_best;
};

class StrictSearchTest : public testing::TestWithParam<StrictSearchCase> {};

// CBC claims x = (1, 0) optimal.  The plain search answers with the point
// (0.9995, 0), better but leaning on the row tolerance, and then (once a
// strict point has replaced the claim) with none.
TEST_P(StrictSearchTest, ALeaningPointRefutesOnlyThroughAStrictOne) {
  const StrictSearchCase& c = GetParam();
  const CoinLinearModel model = SmallSideModel();
  std::deque<CbcResult> plain = {Point({0.9995, 0.0}), NoPoint()};
  std::deque<CbcResult> strict(c.strict_answers.begin(),
                               c.strict_answers.end());
  int plain_calls = 0;
  int strict_calls = 0;
  const CbcResult result = CheckCbcClaim(
      model, Point({1.0, 0.0}), /*check_optimum=*/true, /*bounded=*/true,
      Scripted(&plain, &plain_calls),
      c.with_strict_search ? Scripted(&strict, &strict_calls)
                           : CbcPlainSearch());
  EXPECT_TRUE(result.proven_optimal);
  EXPECT_EQ(result.best, c.expected_best);
  EXPECT_EQ(strict_calls, static_cast<int>(c.strict_answers.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrictSearchTest,
    testing::Values(
        StrictSearchCase{"NoStrictSearch", false, {}, {1.0, 0.0}},
        StrictSearchCase{"StrictPointRefutes", true, {Point({0.0, 1.0})},
                         {0.0, 1.0}},
        StrictSearchCase{"StrictSearchFindsNone", true, {NoPoint()},
                         {1.0, 0.0}},
        StrictSearchCase{"StrictSearchLeansToo", true,
                         {Point({0.9995, 0.0})}, {1.0, 0.0}}),
    [](const testing::TestParamInfo<StrictSearchCase>& info) {
      return std::string(info.param.name);
    });

// The search holds the objective row only within its tolerance, which on
// an objective of 1 exceeds the margin: the claim's own point, found again,
// refutes nothing (it once made optima of 10.157 come back as FEASIBLE
// after four rounds).
TEST(CheckCbcClaimTest, TheClaimFoundAgainConfirmsIt) {
  const CoinLinearModel model = SmallSideModel();
  std::deque<CbcResult> plain = {Point({1.0, 0.0})};
  std::deque<CbcResult> strict;
  int plain_calls = 0;
  int strict_calls = 0;
  const CbcResult result = CheckCbcClaim(
      model, Point({1.0, 0.0}), /*check_optimum=*/true, /*bounded=*/true,
      Scripted(&plain, &plain_calls), Scripted(&strict, &strict_calls));
  EXPECT_TRUE(result.proven_optimal);
  EXPECT_EQ(result.best, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(plain_calls, 1);
  EXPECT_EQ(strict_calls, 0);
}

// The check asks for a point better by kOptimumMargin (1 + |objective|),
// below the 1e-6 to which an optimum is held.
TEST(WithObjectiveCutTest, AsksForTheMarginInTheModelsSense) {
  CoinLinearModel model = SmallSideModel();
  model.objective_offset = 2.0;
  const double value = 1e6;
  const double margin = kOptimumMargin * (1.0 + value);
  EXPECT_LT(margin, 1e-6 * value);
  CoinLinearModel probe = WithObjectiveCut(model, value, margin);
  ASSERT_EQ(probe.num_rows, 2);
  EXPECT_EQ(probe.row_upper[1], value - 2.0 - margin);
  model.maximize = true;
  probe = WithObjectiveCut(model, value, margin);
  EXPECT_EQ(probe.row_lower[1], value - 2.0 + margin);
}

}  // namespace
}  // namespace velmora::tesk
