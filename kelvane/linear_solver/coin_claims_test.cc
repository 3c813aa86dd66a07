#include "kelvane/linear_solver/coin_claims.h"

#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/linear_solver/coin_model.h"

namespace velmora::tesk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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
  bool proven;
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
  EXPECT_EQ(result.proven_optimal, c.proven);
  EXPECT_EQ(result.unproven.empty(), c.proven);
  EXPECT_FALSE(result.proven_infeasible);
  EXPECT_EQ(result.best, c.expected_best);
  EXPECT_EQ(strict_calls, static_cast<int>(c.strict_answers.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrictSearchTest,
    testing::Values(
        StrictSearchCase{"NoStrictSearch", false, {}, true, {1.0, 0.0}},
        StrictSearchCase{"StrictPointRefutes", true, {Point({0.0, 1.0})},
                         true, {0.0, 1.0}},
        StrictSearchCase{"StrictSearchFindsNone", true, {NoPoint()}, true,
                         {1.0, 0.0}},
        StrictSearchCase{"StrictSearchLeansToo", true,
                         {Point({0.9995, 0.0})}, true, {1.0, 0.0}}),
    [](const testing::TestParamInfo<StrictSearchCase>& info) {
      return std::string(info.param.name);
    });

// min x0 + 0.5 x1 over x0 in [0, 1e10], x1 in {0, 1}, with the row
// 1e-3 x0 + 1e6 x1 >= 2e6.  CBC claims x = (2e9, 0) optimal; the plain
// search answers with (1999998500, 0), better by 1500 (the margin is 1000)
// and holding the row within 1e-6 (1 + |side|) but not within 1e-9, and the
// optimum is (1e9, 1).  Beyond 1e9 a strict search's "none" contradicts the
// better point instead of confirming the claim, which loses its proof;
// a strict point that beats it still refutes it.
struct FarCase {
  const char* name;
  CbcResult strict_answer;
  bool proven;
  std::vector<double> expected_best;
};

class FarStrictSearchTest : public testing::TestWithParam<FarCase> {};

TEST_P(FarStrictSearchTest, AStrictNoneBesideAFarOptimumConfirmsNothing) {
  const FarCase& c = GetParam();
  CoinLinearModel model = SmallSideModel();
  model.column_upper = {1e10, 1.0};
  model.row_values = {1e-3, 1e6};
  model.row_lower = {2e6};
  std::deque<CbcResult> plain = {Point({1999998500.0, 0.0}), NoPoint()};
  std::deque<CbcResult> strict = {c.strict_answer};
  int plain_calls = 0;
  int strict_calls = 0;
  const CbcResult result = CheckCbcClaim(
      model, Point({2e9, 0.0}), /*check_optimum=*/true, /*bounded=*/true,
      Scripted(&plain, &plain_calls), Scripted(&strict, &strict_calls));
  EXPECT_EQ(result.proven_optimal, c.proven);
  EXPECT_EQ(result.unproven.empty(), c.proven);
  EXPECT_FALSE(result.proven_infeasible);
  EXPECT_EQ(result.best, c.expected_best);
  if (!c.proven) EXPECT_EQ(result.best_bound, -kInf);
  EXPECT_EQ(strict_calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FarStrictSearchTest,
    testing::Values(FarCase{"StrictSearchFindsNone", NoPoint(), false,
                            {1999998500.0, 0.0}},
                    FarCase{"StrictPointRefutes", Point({1e9, 1.0}), true,
                            {1e9, 1.0}}),
    [](const testing::TestParamInfo<FarCase>& info) {
      return std::string(info.param.name);
    });

// min x0 + 0.5 x1 over x0 in [0, 1e10], x1 in {0, 1}, with the row
// 1e-3 x0 + 1e-3 x1 >= 1e-3.  A claim whose point lies beyond 1e6, which
// the plain search finds nothing better than, is asked again of the boxed
// search within [-1e6, 1e6]: a better point there that holds within 1e-9
// refutes it (without proof: the search that missed it cannot rule out
// others), a "none" or a point that only leans on the row leaves it, and a
// claim within the box is not asked about.
struct BoxedCase {
  const char* name;
  std::vector<double> claim;
  CbcResult boxed_answer;
  bool proven;
  std::vector<double> expected_best;
  int expected_boxed_calls;
};

class BoxedSearchTest : public testing::TestWithParam<BoxedCase> {};

TEST_P(BoxedSearchTest, AFarClaimIsRefutedOnlyByAPointThatHolds) {
  const BoxedCase& c = GetParam();
  CoinLinearModel model = SmallSideModel();
  model.column_upper = {1e10, 1.0};
  std::deque<CbcResult> plain = {NoPoint()};
  std::deque<CbcResult> strict;
  int plain_calls = 0;
  int strict_calls = 0;
  int boxed_calls = 0;
  CbcPlainSearch boxed = [&](const CoinLinearModel& probe) {
    ++boxed_calls;
    EXPECT_EQ(probe.num_rows, 2);
    EXPECT_EQ(probe.column_upper, (std::vector<double>{1e6, 1.0}));
    EXPECT_EQ(probe.column_lower, (std::vector<double>{0.0, 0.0}));
    return c.boxed_answer;
  };
  const CbcResult result = CheckCbcClaim(
      model, Point(c.claim), /*check_optimum=*/true, /*bounded=*/true,
      Scripted(&plain, &plain_calls), Scripted(&strict, &strict_calls),
      /*relaxation_optimum=*/std::nullopt, boxed);
  EXPECT_EQ(result.proven_optimal, c.proven);
  EXPECT_EQ(result.unproven.empty(), c.proven);
  EXPECT_FALSE(result.proven_infeasible);
  EXPECT_EQ(result.best, c.expected_best);
  if (!c.proven) EXPECT_EQ(result.best_bound, -kInf);
  EXPECT_EQ(boxed_calls, c.expected_boxed_calls);
  EXPECT_EQ(plain_calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxedSearchTest,
    testing::Values(
        BoxedCase{"BoxedPointRefutes", {2e6, 0.0}, Point({0.0, 1.0}), false,
                  {0.0, 1.0}, 1},
        BoxedCase{"BoxedSearchFindsNone", {2e6, 0.0}, NoPoint(), true,
                  {2e6, 0.0}, 1},
        BoxedCase{"BoxedPointLeans", {2e6, 0.0}, Point({0.9995, 0.0}), true,
                  {2e6, 0.0}, 1},
        BoxedCase{"ClaimWithinTheBox", {5e5, 0.0}, Point({0.0, 1.0}), true,
                  {5e5, 0.0}, 0}),
    [](const testing::TestParamInfo<BoxedCase>& info) {
      return std::string(info.param.name);
    });

// Bounds beyond the box are clamped to it; a column whose whole range lies
// outside keeps it.
TEST(WithinBoxTest, ClampsOnlyWhereTheColumnKeepsRoom) {
  CoinLinearModel model = SmallSideModel();
  model.num_columns = 4;
  model.column_lower = {-kInf, 0.0, 2e6, -5e6};
  model.column_upper = {kInf, 3e6, 3e6, -2e6};
  const CoinLinearModel boxed = WithinBox(model, 1e6);
  EXPECT_EQ(boxed.column_lower, (std::vector<double>{-1e6, 0.0, 2e6, -5e6}));
  EXPECT_EQ(boxed.column_upper, (std::vector<double>{1e6, 1e6, 3e6, -2e6}));
}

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

CbcResult NoPointWithRoot(std::optional<double> root_value) {
  CbcResult r = NoPoint();
  r.root_value = root_value;
  return r;
}

struct RootCase {
  const char* name;
  std::vector<CbcResult> plain_answers;
  bool with_strict_search;
  std::vector<CbcResult> strict_answers;
  bool proven;
  std::vector<double> expected_best;
};

class RootFallsShortClaimTest : public testing::TestWithParam<RootCase> {};

// CBC claims x = (1, 0), of objective 1, optimal, while the relaxation's
// optimum is 0.5 (at x = (0, 1)).  A search for a better point whose root
// LP ended short of 0.5 (at 0.9, or infeasible) proves nothing; the strict
// search is asked, and its answer counts where its own root reaches 0.5, or
// where its point refutes the claim.
TEST_P(RootFallsShortClaimTest, ASearchWhoseRootStopsShortConfirmsNothing) {
  const RootCase& c = GetParam();
  const CoinLinearModel model = SmallSideModel();
  std::deque<CbcResult> plain(c.plain_answers.begin(), c.plain_answers.end());
  std::deque<CbcResult> strict(c.strict_answers.begin(),
                               c.strict_answers.end());
  int plain_calls = 0;
  int strict_calls = 0;
  const CbcResult result = CheckCbcClaim(
      model, Point({1.0, 0.0}), /*check_optimum=*/true, /*bounded=*/true,
      Scripted(&plain, &plain_calls),
      c.with_strict_search ? Scripted(&strict, &strict_calls)
                           : CbcPlainSearch(),
      /*relaxation_optimum=*/0.5);
  EXPECT_EQ(result.proven_optimal, c.proven);
  EXPECT_EQ(result.best, c.expected_best);
  EXPECT_EQ(result.unproven.empty(), c.proven);
  if (!c.proven) EXPECT_EQ(result.best_bound, 0.5);
  EXPECT_EQ(strict_calls, static_cast<int>(c.strict_answers.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootFallsShortClaimTest,
    testing::Values(
        RootCase{"RootReachesTheOptimum", {NoPointWithRoot(0.5)}, true, {},
                 true, {1.0, 0.0}},
        RootCase{"StrictRootReachesIt", {NoPointWithRoot(std::nullopt)}, true,
                 {NoPointWithRoot(0.5)}, true, {1.0, 0.0}},
        RootCase{"StrictRootShortToo", {NoPointWithRoot(0.9)}, true,
                 {NoPointWithRoot(0.9)}, false, {1.0, 0.0}},
        RootCase{"NoStrictSearch", {NoPointWithRoot(std::nullopt)}, false, {},
                 false, {1.0, 0.0}},
        RootCase{"StrictPointLeans", {NoPointWithRoot(0.9)}, true,
                 {Point({0.9995, 0.0})}, false, {1.0, 0.0}},
        // The strict point (0, 1) replaces the claim; the search for one
        // better than 0.5 then finds none, as the relaxation has none.
        RootCase{"StrictPointRefutes", {NoPointWithRoot(std::nullopt)}, true,
                 {Point({0.0, 1.0})}, true, {0.0, 1.0}}),
    [](const testing::TestParamInfo<RootCase>& info) {
      return std::string(info.param.name);
    });

struct ShortCase {
  bool maximize;
  double target;
  std::optional<double> root_value;
  bool short_of_it;
};

class RootFallsShortTest : public testing::TestWithParam<ShortCase> {};

// The relaxation's optimum is 10 (in either sense): a root LP short of it
// by more than 1e-6 (1 + 10), or not optimal, falls short, unless the
// optimum itself does not beat the target of the search.
TEST_P(RootFallsShortTest, ComparesTheRootWithTheOptimumInTheModelsSense) {
  const ShortCase& c = GetParam();
  CoinLinearModel model = SmallSideModel();
  model.maximize = c.maximize;
  EXPECT_EQ(RootFallsShort(model, NoPointWithRoot(c.root_value), 10.0,
                           c.target),
            c.short_of_it);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootFallsShortTest,
    testing::Values(ShortCase{true, -kInf, 10.0, false},
                    ShortCase{true, -kInf, 10.0 - 1e-6, false},
                    ShortCase{true, -kInf, 9.99, true},
                    ShortCase{true, -kInf, 10.5, false},
                    ShortCase{true, -kInf, std::nullopt, true},
                    ShortCase{true, 9.0, std::nullopt, true},
                    ShortCase{true, 10.0, std::nullopt, false},
                    ShortCase{true, 10.5, 9.0, false},
                    ShortCase{false, kInf, 10.01, true},
                    ShortCase{false, kInf, 9.5, false},
                    ShortCase{false, 11.0, std::nullopt, true},
                    ShortCase{false, 9.5, std::nullopt, false}));

// The check asks for a point better by kOptimumMargin (1 + |objective|),
// below the 1e-6 to which an optimum is held.
struct LargeSideCase {
  double lower;
  double upper;
  bool large;
};

class LargeSideRowTest : public testing::TestWithParam<LargeSideCase> {};

// Only a finite side counts: an infinite one is no activity to be met.
TEST_P(LargeSideRowTest, AFiniteSideOfAMillionIsLarge) {
  CoinLinearModel model = SmallSideModel();
  model.row_lower = {GetParam().lower};
  model.row_upper = {GetParam().upper};
  EXPECT_EQ(HasLargeSideRow(model), GetParam().large);
}

constexpr double kNoSide = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Sides, LargeSideRowTest,
    testing::Values(LargeSideCase{1e-3, kNoSide, false},
                    LargeSideCase{-kNoSide, 999999.0, false},
                    LargeSideCase{-kNoSide, kNoSide, false},
                    LargeSideCase{-293314002.0, -234529638.0, true},
                    LargeSideCase{1e6, kNoSide, true},
                    LargeSideCase{-kNoSide, -1e6, true}));

// A knapsack row over general integers (7 x0 + 12 x1 <= side, x >= 0)
// computes its activity at an integer point exactly, whatever its side,
// while its terms stay below 2^53 at every point that holds it.
struct IntegerSideCase {
  double coefficient;   // of x1 (x0's is 7)
  bool x1_integer;
  double x1_lower;
  double side;
  bool large;
};

class IntegerRowSideTest : public testing::TestWithParam<IntegerSideCase> {};

TEST_P(IntegerRowSideTest, AnExactIntegerRowIsNoLargeSide) {
  const IntegerSideCase& c = GetParam();
  CoinLinearModel model = SmallSideModel();
  model.column_lower = {0.0, c.x1_lower};
  model.column_upper = {kInf, kInf};
  model.is_integer = {true, c.x1_integer};
  model.row_values = {7.0, c.coefficient};
  model.row_lower = {-kInf};
  model.row_upper = {c.side};
  EXPECT_EQ(HasLargeSideRow(model), c.large);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IntegerRowSideTest,
    testing::Values(IntegerSideCase{12.0, true, 0.0, 3.0e7, false},
                    IntegerSideCase{12.0, true, 0.0, 1e15, false},
                    // Terms that may reach 2^53: rounding is possible again.
                    IntegerSideCase{12.0, true, 0.0, 1e16, true},
                    // A term without a least value bounds nothing.
                    IntegerSideCase{12.0, true, -kInf, 3.0e7, true},
                    IntegerSideCase{-12.0, true, 0.0, 3.0e7, true},
                    // Not an integer row.
                    IntegerSideCase{12.5, true, 0.0, 3.0e7, true},
                    IntegerSideCase{12.0, false, 0.0, 3.0e7, true}));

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


// CBC claims SmallSideModel without a point (min over x0 in [0, 10], x1 in
// {0, 1}, 1e-3 x0 + 1e-3 x1 >= 1e-3).  The search over the widened row
// answers; a point of it refutes the claim only where it holds the row of
// the model within 1e-9 (1 + |side|): x0 = 0.9999999 misses the side by
// 1e-10, x0 = 0.9995 by 5e-7.
struct WidenedCase {
  const char* name;
  bool bounded;
  CbcResult answer;
  bool infeasible;
  std::vector<double> expected_best;
};

CbcResult Stopped() {
  CbcResult r;
  r.stopped = true;
  return r;
}

class WidenedSearchTest : public testing::TestWithParam<WidenedCase> {};

TEST_P(WidenedSearchTest, APointWithinTheRefutingToleranceRefutesNoPoint) {
  const WidenedCase& c = GetParam();
  const CoinLinearModel model = SmallSideModel();
  int calls = 0;
  const CbcResult result = WithInfeasibilityChecked(
      model, NoPoint(), c.bounded, [&](const CoinLinearModel& probe) {
        ++calls;
        EXPECT_EQ(probe.num_rows, 1);
        EXPECT_EQ(probe.row_lower[0], 1e-3 - 1e-10 * (1.0 + 1e-3));
        EXPECT_EQ(probe.row_upper[0], kInf);
        EXPECT_EQ(probe.objective, c.bounded ? model.objective
                                             : std::vector<double>(2, 0.0));
        return c.answer;
      });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result.proven_infeasible, c.infeasible);
  EXPECT_FALSE(result.proven_optimal);
  EXPECT_EQ(result.stopped, c.answer.stopped);
  EXPECT_EQ(result.best, c.expected_best);
  EXPECT_EQ(result.unproven.empty(), result.best.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidenedSearchTest,
    testing::Values(
        WidenedCase{"PointRefutes", true, Point({0.9999999, 0.0}), false,
                    {0.9999999, 0.0}},
        WidenedCase{"PointRefutesWithoutObjective", false,
                    Point({0.9999999, 0.0}), false, {0.9999999, 0.0}},
        WidenedCase{"LeaningPointRefutesNothing", true, Point({0.9995, 0.0}),
                    true, {}},
        WidenedCase{"NoPointConfirms", true, NoPoint(), true, {}},
        WidenedCase{"StopConfirmsNothing", true, Stopped(), true, {}}),
    [](const testing::TestParamInfo<WidenedCase>& info) {
      return std::string(info.param.name);
    });

// A point of the widened search that leans on the widening refutes the
// claim once the polisher (its integers kept, x0 chosen again on the model)
// gives one that holds the model; a polished point that leans too, or none,
// refutes nothing.
struct PolishedWidenedCase {
  const char* name;
  std::optional<std::vector<double>> polished;
  std::vector<double> expected_best;
};

class PolishedWidenedSearchTest
    : public testing::TestWithParam<PolishedWidenedCase> {};

TEST_P(PolishedWidenedSearchTest, APolishedPointThatHoldsRefutesNoPoint) {
  const PolishedWidenedCase& c = GetParam();
  int polished = 0;
  const CbcResult result = WithInfeasibilityChecked(
      SmallSideModel(), NoPoint(), true,
      [](const CoinLinearModel&) { return Point({0.9995, 0.0}); },
      [&](const std::vector<double>& x) {
        ++polished;
        EXPECT_EQ(x, std::vector<double>({0.9995, 0.0}));
        return c.polished;
      });
  EXPECT_EQ(polished, 1);
  EXPECT_EQ(result.best, c.expected_best);
  EXPECT_EQ(result.proven_infeasible, c.expected_best.empty());
  EXPECT_EQ(result.unproven.empty(), c.expected_best.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolishedWidenedSearchTest,
    testing::Values(
        PolishedWidenedCase{"HoldingPointRefutes",
                            std::vector<double>{1.0, 0.0}, {1.0, 0.0}},
        PolishedWidenedCase{"LeaningPointRefutesNothing",
                            std::vector<double>{0.9995, 0.0}, {}},
        PolishedWidenedCase{"NoPointRefutesNothing", std::nullopt, {}}),
    [](const testing::TestParamInfo<PolishedWidenedCase>& info) {
      return std::string(info.param.name);
    });

// A claim with a point, or a verdict other than "no point", is not asked
// about.
TEST(WidenedSearchTest, OnlyNoPointIsChecked) {
  int calls = 0;
  auto search = [&](const CoinLinearModel&) {
    ++calls;
    return Point({0.0, 1.0});
  };
  CbcResult limit;
  limit.hit_limit = true;
  for (const CbcResult& claim : {Point({1.0, 0.0}), limit, Stopped()}) {
    const CbcResult result =
        WithInfeasibilityChecked(SmallSideModel(), claim, true, search);
    EXPECT_EQ(result.best, claim.best);
  }
  EXPECT_EQ(calls, 0);
}

// min x2 over integers x0 in [0, 20], x1 in [-20, 20] and x2 in [0, 10],
// with 288700 x0 + 0.02558 x1 = 4330499.71862 (met by x0 = 15, x1 = -11
// only to 4.1e-10, the rounding of its terms) and 1e-3 x2 >= 1e-3.  CBC
// claims (15, -11, 2) optimal; the search over the widened rows answers.  A
// point refutes the claim only where it beats it and holds every row of the
// model to the rounding of its terms, as the search gives it or as the
// polisher (its integers kept, x2 chosen again) leaves it: x2 = 0.9995
// misses its side by 5e-7, and x2 = 0.9999999 by 1e-10, within 1e-9
// (1 + |side|) but only on the widened row.
CoinLinearModel DecimalIntegerRowModel(double coefficient) {
  CoinLinearModel model;
  model.num_columns = 3;
  model.num_rows = 2;
  model.column_lower = {0.0, -20.0, 0.0};
  model.column_upper = {20.0, 20.0, 10.0};
  model.objective = {0.0, 0.0, 1.0};
  model.is_integer = {true, true, false};
  model.has_integers = true;
  model.row_starts = {0, 2, 3};
  model.row_columns = {0, 1, 2};
  model.row_values = {288700.0, coefficient, 1e-3};
  model.row_lower = {4330499.71862, 1e-3};
  model.row_upper = {4330499.71862, kInf};
  return model;
}

struct WidenedOptimumCase {
  const char* name;
  CbcResult answer;
  bool proven;
  std::vector<double> expected_best;
  // What the polisher makes of the search's point.
  std::optional<std::vector<double>> polished = std::nullopt;
};

class WidenedOptimumTest : public testing::TestWithParam<WidenedOptimumCase> {};

TEST_P(WidenedOptimumTest, AStrictBetterPointRefutesTheOptimum) {
  const WidenedOptimumCase& c = GetParam();
  const CoinLinearModel model = DecimalIntegerRowModel(0.02558);
  ASSERT_TRUE(HasInexactIntegerRow(model));
  int calls = 0;
  const CbcResult result = WithOptimumCheckedOnWidenedRows(
      model, Point({15.0, -11.0, 2.0}), [&](const CoinLinearModel& probe) {
        ++calls;
        EXPECT_EQ(probe.num_rows, 3);
        EXPECT_EQ(probe.row_lower[0],
                  4330499.71862 - 1e-10 * (1.0 + 4330499.71862));
        EXPECT_EQ(probe.row_upper[0],
                  4330499.71862 + 1e-10 * (1.0 + 4330499.71862));
        // The objective cut: better than 2 by the margin.
        EXPECT_LT(probe.row_upper[2], 2.0 - kOptimumMargin * 3.0 * 0.99);
        return c.answer;
      },
      [&](const std::vector<double>& x) {
        EXPECT_EQ(x, c.answer.best);
        return c.polished;
      });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result.proven_optimal, c.proven);
  EXPECT_EQ(result.stopped, c.answer.stopped);
  EXPECT_EQ(result.best, c.expected_best);
  EXPECT_EQ(result.unproven.empty(), c.proven || c.answer.stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidenedOptimumTest,
    testing::Values(
        WidenedOptimumCase{"StrictPointRefutes", Point({15.0, -11.0, 1.0}),
                           false, {15.0, -11.0, 1.0}},
        WidenedOptimumCase{"LeaningPointRefutesNothing",
                           Point({15.0, -11.0, 0.9995}), true,
                           {15.0, -11.0, 2.0}},
        WidenedOptimumCase{"PointOnTheWideningRefutesNothing",
                           Point({15.0, -11.0, 0.9999999}), true,
                           {15.0, -11.0, 2.0}},
        WidenedOptimumCase{"PolishedPointRefutes",
                           Point({15.0, -11.0, 0.9999999}), false,
                           {15.0, -11.0, 1.0},
                           std::vector<double>{15.0, -11.0, 1.0}},
        WidenedOptimumCase{"PolishedPointOnTheWideningRefutesNothing",
                           Point({15.0, -11.0, 0.9995}), true,
                           {15.0, -11.0, 2.0},
                           std::vector<double>{15.0, -11.0, 0.9999999}},
        WidenedOptimumCase{"NoBetterPointRefutesNothing",
                           Point({15.0, -11.0, 2.0}), true,
                           {15.0, -11.0, 2.0}},
        WidenedOptimumCase{"NoPointConfirms", NoPoint(), true,
                           {15.0, -11.0, 2.0}},
        WidenedOptimumCase{"StopConfirmsNothing", Stopped(), true,
                           {15.0, -11.0, 2.0}}),
    [](const testing::TestParamInfo<WidenedOptimumCase>& info) {
      return std::string(info.param.name);
    });

// Only a proven optimum of a model with such a row is asked about.
TEST(WidenedOptimumTest, OnlyAnOptimumBesideADecimalIntegerRowIsChecked) {
  int calls = 0;
  auto search = [&](const CoinLinearModel&) {
    ++calls;
    return Point({15.0, -11.0, 1.0});
  };
  CbcResult unproven = Point({15.0, -11.0, 2.0});
  unproven.proven_optimal = false;
  const std::vector<std::pair<CoinLinearModel, CbcResult>> cases = {
      {DecimalIntegerRowModel(1.0), Point({15.0, -11.0, 2.0})},
      {DecimalIntegerRowModel(0.02558), unproven},
      {DecimalIntegerRowModel(0.02558), NoPoint()},
      {DecimalIntegerRowModel(0.02558), Stopped()}};
  for (const auto& [model, claim] : cases) {
    const CbcResult result =
        WithOptimumCheckedOnWidenedRows(model, claim, search);
    EXPECT_EQ(result.best, claim.best);
    EXPECT_EQ(result.proven_optimal, claim.proven_optimal);
  }
  EXPECT_EQ(calls, 0);
}

// x0 integer in [-5, 10], x1 in [0, 10], min x0 + x1 over x1 >= 1 and
// x0 + 2 x1 >= 0: no row over integer columns only, so only an optimum
// whose own point leans on a row is asked about over widened rows.
CoinLinearModel LeaningRowModel() {
  CoinLinearModel model;
  model.num_columns = 2;
  model.num_rows = 2;
  model.column_lower = {-5.0, 0.0};
  model.column_upper = {10.0, 10.0};
  model.objective = {1.0, 1.0};
  model.is_integer = {true, false};
  model.has_integers = true;
  model.row_starts = {0, 1, 3};
  model.row_columns = {1, 0, 1};
  model.row_values = {1.0, 1.0, 2.0};
  model.row_lower = {1.0, 0.0};
  model.row_upper = {kInf, kInf};
  return model;
}

struct LeaningOptimumCase {
  const char* name;
  std::vector<double> claim;
  // What the polisher makes of the claim's point (nothing: no polisher).
  std::optional<std::vector<double>> polished_claim;
  bool searched;
  bool refuted;
};

class LeaningOptimumTest : public testing::TestWithParam<LeaningOptimumCase> {};

// x1 = 1 - 2e-10 misses x1 >= 1 by 1e-10 (1 + |side|): within the refuting
// tolerance, not to the rounding of the row's terms.  The better point
// (-2, 1 - 2e-10) leans as far; it refutes an optimum that leans too, and
// nothing else.
TEST_P(LeaningOptimumTest, ALeaningOptimumIsCheckedOnWidenedRows) {
  const LeaningOptimumCase& c = GetParam();
  const CoinLinearModel model = LeaningRowModel();
  ASSERT_FALSE(HasInexactIntegerRow(model));
  const std::vector<double> better = {-2.0, 1.0 - 2e-10};
  int calls = 0;
  auto search = [&](const CoinLinearModel& probe) {
    ++calls;
    EXPECT_EQ(probe.num_rows, 3);
    EXPECT_EQ(probe.row_lower[0], 1.0 - 1e-10 * 2.0);
    return Point(better);
  };
  PointPolisher polish = nullptr;
  if (c.polished_claim.has_value()) {
    polish = [&](const std::vector<double>& x) -> std::optional<std::vector<double>> {
      if (x == c.claim) return c.polished_claim;
      return x;
    };
  }
  const CbcResult result =
      WithOptimumCheckedOnWidenedRows(model, Point(c.claim), search, polish);
  EXPECT_EQ(calls, c.searched ? 1 : 0);
  EXPECT_EQ(result.proven_optimal, !c.refuted);
  EXPECT_EQ(result.best, c.refuted ? better : c.claim);
  EXPECT_EQ(result.unproven.empty(), !c.refuted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaningOptimumTest,
    testing::Values(
        LeaningOptimumCase{"LeaningOptimumIsRefuted", {0.0, 1.0 - 2e-10},
                           std::nullopt, true, true},
        LeaningOptimumCase{"LeaningAfterPolishingIsRefuted",
                           {0.0, 1.0 - 2e-10},
                           std::vector<double>{0.0, 1.0 - 2e-10}, true, true},
        LeaningOptimumCase{"ExactOptimumIsNotAskedAbout", {0.0, 1.0},
                           std::nullopt, false, false},
        LeaningOptimumCase{"OptimumThatPolishesExactIsNotAskedAbout",
                           {0.0, 1.0 - 2e-10}, std::vector<double>{0.0, 1.0},
                           false, false},
        // Not a point within the refuting tolerance at all (x1 >= 1 missed
        // by 1e-7): nothing to lean on.
        LeaningOptimumCase{"FarMissIsNotAskedAbout", {0.0, 1.0 - 1e-7},
                           std::nullopt, false, false}),
    [](const testing::TestParamInfo<LeaningOptimumCase>& info) {
      return std::string(info.param.name);
    });

// Proofs of infeasibility.

struct Row {
  double lower;
  double upper;
  std::vector<std::pair<int, double>> terms;
};

CoinLinearModel Model(std::vector<std::pair<double, double>> columns,
                      const std::vector<Row>& rows) {
  CoinLinearModel model;
  model.num_columns = static_cast<int>(columns.size());
  for (const auto& [lower, upper] : columns) {
    model.column_lower.push_back(lower);
    model.column_upper.push_back(upper);
    model.objective.push_back(0.0);
    model.is_integer.push_back(false);
  }
  model.row_starts.push_back(0);
  for (const Row& row : rows) {
    for (const auto& [j, a] : row.terms) {
      model.row_columns.push_back(j);
      model.row_values.push_back(a);
    }
    model.row_starts.push_back(static_cast<int>(model.row_columns.size()));
    model.row_lower.push_back(row.lower);
    model.row_upper.push_back(row.upper);
  }
  model.num_rows = static_cast<int>(rows.size());
  return model;
}

struct Case {
  std::string name;
  CoinLinearModel model;
  std::vector<double> multipliers;
  bool proven;
};

// 1 - 2^-45: multipliers that should cancel, unequal in their last bits.
constexpr double kAlmostOne = 1.0 - 0x1p-45;

std::vector<Case> Cases() {
  const std::pair<double, double> unit{0.0, 1.0};
  const std::pair<double, double> free{-kInf, kInf};
  return {
      {"RowBeyondTheBoxes", Model({unit, unit}, {{3, kInf, {{0, 1}, {1, 1}}}}),
       {1.0}, true},
      {"EitherSign", Model({unit, unit}, {{3, kInf, {{0, 1}, {1, 1}}}}),
       {-2.5}, true},
      {"RowWithinTheBoxes", Model({unit, unit}, {{2, kInf, {{0, 1}, {1, 1}}}}),
       {1.0}, false},
      // x = 1 holds x >= 1 + 5e-10 within 1e-9 (1 + |side|): no proof.
      {"GapWithinTheRowTolerance", Model({unit}, {{1 + 5e-10, kInf, {{0, 1}}}}),
       {1.0}, false},
      {"GapBeyondTheRowTolerance", Model({unit}, {{1 + 1e-8, kInf, {{0, 1}}}}),
       {1.0}, true},
      {"BigCoefficientAgainstTheBound",
       Model({{5.988, kInf}}, {{-kInf, 5987999.0, {{0, 1e6}}}}), {1.0}, true},
      // A multiplier on a row without the side its sign calls for is
      // dropped, and nothing is left to prove.
      {"MultiplierOnTheMissingSide",
       Model({unit}, {{-kInf, 5, {{0, 1}}}, {0.5, kInf, {{0, 1}}}}),
       {1.0, 0.0}, false},
      {"FreeColumnLeftOver", Model({free, unit}, {{3, kInf, {{0, 1}, {1, 1}}}}),
       {1.0}, false},
      // x + y >= 1 beside x + y <= 0 over free columns, with multipliers
      // that leave 2.8e-14 on each: whole units of the largest cancel.
      {"ContradictingRowsOverFreeColumns",
       Model({free, free},
             {{1, kInf, {{0, 1}, {1, 1}}}, {-kInf, 0, {{0, 1}, {1, 1}}}}),
       {1.0, -kAlmostOne}, true},
      // 3x >= 1 beside x + z = 0, z in [0, 1]: the multipliers leave
      // 8.5e-14 on the free x, which the second row bounds to [-1, 0].
      {"FreeColumnBoundedByARow",
       Model({free, unit},
             {{1, kInf, {{0, 3}}}, {0, 0, {{0, 1}, {1, 1}}}}),
       {1.0, -3.0 * kAlmostOne}, true},
      // 3x + 3y >= 1 beside x + y + z = 0, z in [0, 1]: the residues on
      // the free x and y are neither bounded by a row nor gone in whole
      // units of the largest multiplier; a correction cancels them.
      {"EqualityOverTwoFreeColumns",
       Model({free, free, unit}, {{1, kInf, {{0, 3}, {1, 3}}},
                                  {0, 0, {{0, 1}, {1, 1}, {2, 1}}}}),
       {1.0, -3.0 * kAlmostOne}, true},
      // x - w >= 2 beside -x + (1 + 2^-50) w >= -1: points have w >= 2^50,
      // and the multipliers (1, 1) leave 2^-50 on w, which at values of
      // 1e15 would weigh less than the contradiction.  Cancelling it takes
      // the multipliers themselves: no proof.
      {"ResidueThatOnlyFarPointsUse",
       Model({free, free}, {{2, kInf, {{0, 1}, {1, -1}}},
                            {-1, kInf, {{0, -1}, {1, 1 + 0x1p-50}}}}),
       {1.0, 1.0}, false},
      // 18 x + 24 y = -26 beside -12 x - 16 y - z <= 13, z in [0, 1]: y is
      // 4/3 of x over every row (no double ratio), so the residues that the
      // multipliers leave on both cancel together, by a whole combination.
      {"FreeColumnsInThirdsOfEachOther",
       Model({free, free, unit}, {{-26, -26, {{0, 18}, {1, 24}}},
                                  {-kInf, 13, {{0, -12}, {1, -16}, {2, -1}}}}),
       {-1.0, -1.5 * kAlmostOne}, true},
      {"NotANumber", Model({unit}, {{3, kInf, {{0, 1}}}}), {std::nan("")},
       false},
      {"ZeroMultipliers", Model({unit}, {{3, kInf, {{0, 1}}}}), {0.0}, false},
  };
}

class InfeasibilityProofTest : public testing::TestWithParam<Case> {};

TEST_P(InfeasibilityProofTest, HoldsExactlyWhenTheModelHasNoPoint) {
  const Case& c = GetParam();
  EXPECT_EQ(IsInfeasibilityProven(c.model, c.multipliers.data()), c.proven);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfeasibilityProofTest, testing::ValuesIn(Cases()),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Improving rays.

struct RayCase {
  std::string name;
  CoinLinearModel model;  // maximises
  std::vector<double> ray;
  bool proven;
};

CoinLinearModel Maximising(CoinLinearModel model,
                           std::vector<double> objective) {
  model.objective = std::move(objective);
  model.maximize = true;
  return model;
}

std::vector<RayCase> RayCases() {
  const std::pair<double, double> free{-kInf, kInf};
  const std::pair<double, double> at_least_zero{0.0, kInf};
  // 35670 x - 2e-9 y = 0: a ray of (1, 1.78e13), whose x is below 1e-12 of
  // its largest component and still half of the row.
  const CoinLinearModel spanning = Maximising(
      Model({free, free}, {{0, 0, {{0, 35670}, {1, -2e-9}}}}), {1.0, 0.0});
  return {
      {"AlongAColumnWithoutUpperBound",
       Maximising(Model({at_least_zero}, {}), {1.0}), {1.0}, true},
      {"AgainstARowsUpperSide",
       Maximising(Model({at_least_zero}, {{-kInf, 5, {{0, 1}}}}), {1.0}),
       {1.0}, false},
      {"WithoutGain",
       Maximising(Model({free, free}, {}), {1.0, 0.0}), {0.0, 1.0}, false},
      // A column bounded below moves by no less than 0: the step back on
      // it is dropped, and the other column's gain remains.
      {"MovedIntoTheCone",
       Maximising(Model({at_least_zero, free}, {}), {1.0, 1.0}), {-3.0, 1.0},
       true},
      {"ComponentsSpanningThirteenOrders", spanning, {1.0, 35670 / 2e-9},
       true},
      {"EqualityMissedBeyondRounding", spanning, {1.0, 35670 / 2e-9 * 1.001},
       false},
      {"NotANumber", Maximising(Model({at_least_zero}, {}), {1.0}),
       {std::nan("")}, false},
  };
}

class ImprovingRayTest : public testing::TestWithParam<RayCase> {};

TEST_P(ImprovingRayTest, HoldsOnTheModelBeyondRounding) {
  const RayCase& c = GetParam();
  EXPECT_EQ(IsImprovingRay(c.model, c.ray), c.proven);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImprovingRayTest, testing::ValuesIn(RayCases()),
    [](const testing::TestParamInfo<RayCase>& info) { return info.param.name; });

TEST(ImprovingRayTest, TheCleanedRayLosesAComponentThatCounts) {
  // Why a ray is tried both as found and cleaned: the first case's small
  // component is noise by CleanedRay's measure.
  const RayCase c = RayCases()[4];
  ASSERT_TRUE(IsImprovingRay(c.model, c.ray));
  EXPECT_FALSE(IsImprovingRay(c.model, CleanedRay(c.ray)));
}

TEST(RayModelTest, AsksForAGainOfOneOverTheCone) {
  const CoinLinearModel model = Maximising(
      Model({{0.0, kInf}, {-kInf, 2.0}}, {{1.0, 4.0, {{0, 1}, {1, 1}}}}),
      {3.0, 0.0});
  const CoinLinearModel ray = RayModel(model);
  EXPECT_EQ(ray.column_lower, (std::vector<double>{0.0, -kInf}));
  EXPECT_EQ(ray.column_upper, (std::vector<double>{kInf, 0.0}));
  EXPECT_EQ(ray.objective, (std::vector<double>{0.0, 0.0}));
  ASSERT_EQ(ray.num_rows, 2);
  EXPECT_EQ(ray.row_lower, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(ray.row_upper, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(ray.row_columns.back(), 0);
  EXPECT_EQ(ray.row_values.back(), 3.0);
}

}  // namespace
}  // namespace velmora::tesk
