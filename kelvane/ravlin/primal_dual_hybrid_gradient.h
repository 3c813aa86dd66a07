#ifndef KELVANE_RAVLIN_PRIMAL_DUAL_HYBRID_GRADIENT_H_
#define KELVANE_RAVLIN_PRIMAL_DUAL_HYBRID_GRADIENT_H_

// Restarted, preconditioned primal-dual hybrid gradient method for linear
// programs and convex quadratic programs with a diagonal objective matrix.
//
// The program is rescaled (Ruiz equilibration, then optionally l2 and
// Pock-Chambolle passes), then the iteration
//   x' = proj_X((x - tau (c - A'y)) / (1 + tau Q))
//   y' = y - sigma A(2x' - x), projected per constraint on its bounds' duals
// runs with adaptive step sizes (tau = eta / w, sigma = eta w), restarts to
// the better of the current and the step-weighted average iterate when its
// KKT error has fallen enough, and a primal weight w rebalanced at each
// restart.  Optimality (residuals and gap) and infeasibility certificates
// (rays from the iterate's movement since the last restart) are checked in
// the original units every few iterations.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Eigen/Core"
#include "kelvane/ravlin/quadratic_program.h"
#include "kelvane/ravlin/solve_log.pb.h"
#include "kelvane/ravlin/solvers.pb.h"

namespace velmora::ravlin {

struct PrimalAndDualSolution {
  Eigen::VectorXd primal_solution;
  Eigen::VectorXd dual_solution;
};

struct SolverResult {
  Eigen::VectorXd primal_solution;
  Eigen::VectorXd dual_solution;
  // c + Qx - A'y, per variable.
  Eigen::VectorXd reduced_costs;
  SolveLog solve_log;
};

// Handed to the iteration callback at every termination check.
struct IterationCallbackInfo {
  int64_t iteration = 0;
  double elapsed_sec = 0.0;
  ConvergenceInformation convergence_information;
};

// Solves qp.  Duals and reduced costs belong to the objective as the caller
// wrote it (objective_scaling_factor applied): each is the objective's rate
// of change with its row's (column's) active bound, so for a minimisation a
// dual is >= 0 at an active lower bound and <= 0 at an active upper bound,
// and the other way round for a maximisation.  Never throws on bad data:
// a program whose lengths do not fit, or with NaN or infinite data, gives
// TERMINATION_REASON_INVALID_PROBLEM; bad parameters
// TERMINATION_REASON_INVALID_PARAMETER.  The solve ends at the iteration or
// time limit at the latest.  interrupt_solve (may be null) stops it early.
SolverResult PrimalDualHybridGradient(
    QuadraticProgram qp, const PrimalDualHybridGradientParams& params,
    std::optional<PrimalAndDualSolution> initial_solution = std::nullopt,
    const std::atomic<bool>* interrupt_solve = nullptr,
    std::function<void(const std::string&)> message_callback = nullptr,
    std::function<void(const IterationCallbackInfo&)> iteration_callback =
        nullptr);

}  // namespace velmora::ravlin

#endif  // KELVANE_RAVLIN_PRIMAL_DUAL_HYBRID_GRADIENT_H_
