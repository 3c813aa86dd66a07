/*
 * Compares every solver type against exhaustive enumeration on seeded random instances, with and
 * without reduction. It then checks Init's validation, the Init-before-Solve order and the
 * constructor's rejection of a value that is not an enumerator. It also checks how TimeLimit
 * treats zero, negative, infinite and NaN limits.
 */
#include "kelvane/knapsack/jostra.h"

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/util/time_limit.h"

namespace velmora {
namespace {

using Weights = std::vector<std::vector<int64_t>>;

// Reference optimum found by trying all 2^n subsets; the random test draws at most 12 items, which
// is 4096 masks.
int64_t Enumerate(const std::vector<int64_t>& p, const Weights& w,
                  const std::vector<int64_t>& c) {
  const int n = static_cast<int>(p.size());
  int64_t best = 0;
  for (uint32_t mask = 0; mask < (uint32_t{1} << n); ++mask) {
    bool fits = true;
    // Stops at the first dimension that overflows; the empty mask always fits because capacities
    // are nonnegative, so best starts from a feasible 0.
    for (size_t d = 0; d < c.size() && fits; ++d) {
      int64_t weight = 0;
      for (int j = 0; j < n; ++j) weight += (mask >> j & 1) ? w[d][j] : 0;
      fits = weight <= c[d];
    }
    if (!fits) continue;
    int64_t profit = 0;
    for (int j = 0; j < n; ++j) profit += (mask >> j & 1) ? p[j] : 0;
    best = std::max(best, profit);
  }
  return best;
}

// Lists every enumerator of SolverType, so each algorithm is compared.
constexpr Jostra::SolverType kAllTypes[] = {
    Jostra::KNAPSACK_BRUTE_FORCE_SOLVER,
    Jostra::KNAPSACK_64ITEMS_SOLVER,
    Jostra::KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER,
    Jostra::KNAPSACK_DIVIDE_AND_CONQUER_SOLVER,
    Jostra::KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER,
    Jostra::KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER,
    Jostra::KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER,
};

TEST(JostraTest, EveryTypeFindsTheOptimumOfRandomInstances) {
  std::mt19937 rng(42);
  // Seed 42 makes the rounds repeat exactly. n may be 0, which covers an empty problem, and every
  // third round has two dimensions.
  for (int round = 0; round < 60; ++round) {
    const int n = std::uniform_int_distribution<int>(0, 12)(rng);
    const int dims = round % 3 == 0 ? 2 : 1;
    std::uniform_int_distribution<int64_t> value(0, 40);
    std::vector<int64_t> p(n);
    Weights w(dims, std::vector<int64_t>(n));
    std::vector<int64_t> c(dims);
    for (auto& x : p) x = value(rng);
    for (auto& row : w) {
      for (auto& x : row) x = value(rng);
    }
    for (auto& x : c) x = std::uniform_int_distribution<int64_t>(0, 200)(rng);
    const int64_t expected = Enumerate(p, w, c);
    for (Jostra::SolverType type : kAllTypes) {
      for (bool reduction : {true, false}) {
        Jostra solver(type, "random");
        const bool single_dimension_type =
            type == Jostra::KNAPSACK_BRUTE_FORCE_SOLVER ||
            type == Jostra::KNAPSACK_64ITEMS_SOLVER ||
            type == Jostra::KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER ||
            type == Jostra::KNAPSACK_DIVIDE_AND_CONQUER_SOLVER;
        // Single-dimension types must refuse two-dimensional input in Init.
        if (dims > 1 && single_dimension_type) {
          EXPECT_THROW(solver.Init(p, w, c), std::invalid_argument);
          continue;
        }
        solver.set_use_reduction(reduction);
        solver.Init(p, w, c);
        const int64_t profit = solver.Solve();
        EXPECT_EQ(profit, expected) << "type " << type << " round " << round;
        // No time limit is set, so the default infinite limit lets every search prove optimality.
        EXPECT_TRUE(solver.IsSolutionOptimal());
        // The reported items must add up to the returned profit, which ties BestSolutionContains
        // to Solve.
        int64_t packed = 0;
        for (int j = 0; j < n; ++j) {
          if (solver.BestSolutionContains(j)) packed += p[j];
        }
        EXPECT_EQ(packed, profit);
      }
    }
  }
}

TEST(JostraTest, InitRefusesBeforeChangingTheProblem) {
  Jostra solver(Jostra::KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, "x");
  solver.Init({60, 100, 120}, {{10, 20, 30}}, {50});
  // Each refused Init must leave the first problem in place, as the later Solve shows by still
  // returning its optimum of 220.
  EXPECT_THROW(solver.Init({1, 2}, {{1}}, {5}), std::invalid_argument);
  EXPECT_THROW(solver.Init({1}, {{1}, {1}}, {5}), std::invalid_argument);
  EXPECT_THROW(solver.Init({-1}, {{1}}, {5}), std::invalid_argument);
  EXPECT_THROW(solver.Init({1}, {{1}}, {-5}), std::invalid_argument);
  const int64_t big = std::numeric_limits<int64_t>::max();
  EXPECT_THROW(solver.Init({big, 1}, {{1, 1}}, {5}), std::overflow_error);
  EXPECT_EQ(solver.Solve(), 220);
  // Three items were given, so index 3 is one past the end.
  EXPECT_THROW(solver.BestSolutionContains(3), std::out_of_range);
}

TEST(JostraTest, SolveBeforeInitThrows) {
  Jostra solver(Jostra::KNAPSACK_64ITEMS_SOLVER, "x");
  EXPECT_THROW(solver.Solve(), std::invalid_argument);
  // 4 lies between two enumerators without being one, so the constructor throws.
  EXPECT_THROW(Jostra(static_cast<Jostra::SolverType>(4), "x"),
               std::invalid_argument);
}

TEST(TimeLimitTest, LimitsAndNonLimits) {
  EXPECT_TRUE(TimeLimit(0.0).LimitReached());
  EXPECT_TRUE(TimeLimit(-1.0).LimitReached());
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(TimeLimit(kInfinity).LimitReached());
  // A NaN limit behaves as no limit at all.
  EXPECT_FALSE(TimeLimit(kNaN).LimitReached());
  EXPECT_FALSE(TimeLimit(100.0).LimitReached());
  EXPECT_GT(TimeLimit(100.0).GetTimeLeft(), 99.0);
  EXPECT_EQ(TimeLimit(-1.0).GetTimeLeft(), 0.0);
}

}  // namespace
}  // namespace velmora
