/*
 * Tests ClpLpLimit as the branch and cut uses it: a LimitHandler passed into a ClpSimplex asks the
 * limit at each end of an iteration or factorization. The tests solve a small chain LP with it and
 * check whether the simplex was stopped and which reason the limit kept.
 */
#include "kelvane/linear_solver/clp_looping.h"

#include <limits>
#include <vector>

#include "ClpEventHandler.hpp"
#include "ClpSimplex.hpp"
#include "CoinPackedMatrix.hpp"
#include "gtest/gtest.h"

namespace velmora::tesk {
namespace {

// Stops the simplex once `limit` is reached, as the branch and cut's
// handler does.
class LimitHandler : public ClpEventHandler {
 public:
  explicit LimitHandler(ClpLpLimit* limit) : limit_(limit) {}
  // Only these two events consult the limit; -1 lets CLP go on, and 0 once the limit is reached
  // ends the solve, which the first test sees as status 5.
  int event(Event which) override {
    if (which != endOfIteration && which != endOfFactorization) return -1;
    return model_ != nullptr && limit_->Reached(*model_) ? 0 : -1;
  }
  ClpEventHandler* clone() const override { return new LimitHandler(*this); }

 private:
  ClpLpLimit* limit_;
};

// max sum x_j over 0 <= x_j <= 1 with x_j + x_{j+1} <= 1: some pivots
// from the slack basis.
void LoadChain(ClpSimplex* clp, int n) {
  std::vector<int> rows, cols;
  std::vector<double> values;
  // Row i holds x_i + x_{i+1} <= 1; with n = 40 the best point takes every other column, for the
  // objective of 20 checked below.
  for (int i = 0; i + 1 < n; ++i) {
    for (int j : {i, i + 1}) {
      rows.push_back(i);
      cols.push_back(j);
      values.push_back(1.0);
    }
  }
  CoinPackedMatrix matrix(/*colordered=*/true, rows.data(), cols.data(),
                          values.data(), static_cast<int>(values.size()));
  const std::vector<double> lower(n, 0.0), upper(n, 1.0), objective(n, 1.0);
  const std::vector<double> row_lower(n - 1, -COIN_DBL_MAX);
  const std::vector<double> row_upper(n - 1, 1.0);
  clp->loadProblem(matrix, lower.data(), upper.data(), objective.data(),
                   row_lower.data(), row_upper.data());
  clp->setOptimizationDirection(-1.0);
  clp->setLogLevel(0);
}

TEST(ClpLpLimitTest, SpentTimeStopsTheSimplexAndIsRecorded) {
  // A limit of 1e-12 seconds is already spent at the first look, so the stop is recorded for time
  // and not for iterations.
  ClpLpLimit limit(1e-12);
  LimitHandler handler(&limit);
  ClpSimplex clp;
  LoadChain(&clp, 40);
  clp.passInEventHandler(&handler);
  clp.primal();
  EXPECT_EQ(clp.status(), 5);  // stopped by the event handler
  EXPECT_TRUE(limit.out_of_time());
  EXPECT_FALSE(limit.out_of_iterations());
}

TEST(ClpLpLimitTest, SoundSolveWithinTheLimitsIsLeftAlone) {
  for (const double seconds : {0.0, 600.0}) {  // none, and a long one
    ClpLpLimit limit(seconds);
    LimitHandler handler(&limit);
    ClpSimplex clp;
    LoadChain(&clp, 40);
    clp.passInEventHandler(&handler);
    clp.primal();
    EXPECT_EQ(clp.status(), 0) << seconds;
    EXPECT_NEAR(clp.objectiveValue(), 20.0, 1e-7) << seconds;
    EXPECT_FALSE(limit.reached()) << seconds;
  }
}

TEST(ClpLpLimitTest, IterationBoundGrowsWithTheLpAndStaysAnInt) {
  // 100000 + 100 * (22 + 37) = 105900; the second call's 100000 + 100 * 4e9 exceeds an int and is
  // clamped to its maximum.
  EXPECT_EQ(ClpLpLimit::IterationBound(22, 37), 105900);
  EXPECT_EQ(ClpLpLimit::IterationBound(2000000000, 2000000000),
            std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace velmora::tesk
