/*
 * Tests the solver end to end on one small linear program: an optimal solve with both callbacks
 * attached, an interrupt raised before the solve starts, and data that must be refused before any
 * iteration. It also checks that QuadraticProgram::ResizeAndInitialize refuses sizes it cannot
 * hold and leaves the program unchanged.
 */
#include "kelvane/ravlin/primal_dual_hybrid_gradient.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/ravlin/quadratic_program.h"

namespace velmora::ravlin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// min -x - 2y  s.t.  x + y <= 1.5,  x - y <= 0.5,  0 <= x, y <= 1.
QuadraticProgram SmallLp() {
  // Optimum traced: y reaches its bound 1, row 0 then caps x at 0.5, and row 1 (0.5 - 1 <= 0.5)
  // stays slack, giving -0.5 - 2 = -2.5.
  QuadraticProgram qp(2, 2);
  qp.objective_vector << -1, -2;
  std::vector<Eigen::Triplet<double, int64_t>> t = {
      {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}};
  qp.constraint_matrix.setFromTriplets(t.begin(), t.end());
  qp.constraint_upper_bounds << 1.5, 0.5;
  qp.variable_lower_bounds << 0, 0;
  qp.variable_upper_bounds << 1, 1;
  return qp;
}

TEST(PrimalDualHybridGradient, SolvesAndReportsThroughTheCallbacks) {
  PrimalDualHybridGradientParams params;
  // The test expects this level to send at least two messages through the message callback.
  params.set_verbosity_level(2);
  std::vector<std::string> messages;
  int calls = 0;
  SolverResult result = PrimalDualHybridGradient(
      SmallLp(), params, std::nullopt, nullptr,
      [&](const std::string& m) { messages.push_back(m); },
      [&](const IterationCallbackInfo& info) {
        ++calls;
        EXPECT_GE(info.iteration, 0);
      });
  EXPECT_EQ(result.solve_log.termination_reason(), TERMINATION_REASON_OPTIMAL);
  EXPECT_NEAR(result.solve_log.primal_objective(), -2.5, 1e-6);
  EXPECT_NEAR(result.primal_solution[0], 0.5, 1e-6);
  EXPECT_NEAR(result.primal_solution[1], 1.0, 1e-6);
  EXPECT_GT(calls, 0);
  EXPECT_GE(messages.size(), 2u);
}

TEST(PrimalDualHybridGradient, InterruptStopsTheSolve) {
  // The flag is already set when the solve starts.
  std::atomic<bool> interrupt(true);
  PrimalDualHybridGradientParams params;
  // Zero tolerances stop the solve from ending as optimal, so the interrupt decides the result.
  params.set_eps_optimal_absolute(0);
  params.set_eps_optimal_relative(0);
  SolverResult result = PrimalDualHybridGradient(
      SmallLp(), params, std::nullopt, &interrupt);
  EXPECT_EQ(result.solve_log.termination_reason(),
            TERMINATION_REASON_INTERRUPTED_BY_USER);
}

TEST(PrimalDualHybridGradient, InvalidDataNeverIterates) {
  QuadraticProgram qp = SmallLp();
  // NaN data must give INVALID_PROBLEM with no iterations run.
  qp.constraint_matrix.coeffRef(0, 0) = std::nan("");
  SolverResult result =
      PrimalDualHybridGradient(qp, PrimalDualHybridGradientParams());
  EXPECT_EQ(result.solve_log.termination_reason(),
            TERMINATION_REASON_INVALID_PROBLEM);
  EXPECT_EQ(result.solve_log.iteration_count(), 0);
  qp = SmallLp();
  // Three upper bounds for two variables is a length mismatch, also INVALID_PROBLEM.
  qp.variable_upper_bounds.resize(3);
  qp.variable_upper_bounds << 1, 1, kInf;
  result = PrimalDualHybridGradient(qp, PrimalDualHybridGradientParams());
  EXPECT_EQ(result.solve_log.termination_reason(),
            TERMINATION_REASON_INVALID_PROBLEM);
}

TEST(QuadraticProgram, ResizeRefusesWhatCannotFit) {
  QuadraticProgram qp(1, 1);
  EXPECT_THROW(qp.ResizeAndInitialize(-1, 0), std::invalid_argument);
  // 2^60 variables cannot be allocated.
  EXPECT_THROW(qp.ResizeAndInitialize(int64_t{1} << 60, 0), std::bad_alloc);
  // The refused resizes left the length at 1.
  EXPECT_EQ(qp.objective_vector.size(), 1);
}

}  // namespace
}  // namespace velmora::ravlin
