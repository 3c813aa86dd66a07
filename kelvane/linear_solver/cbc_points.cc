/*
 * Builds full integer points on the model by fixing integer columns at rounded values and letting
 * an LP choose the other columns. CompleteHint fixes only the hinted integer columns in a fresh,
 * silent CLP interface. PolishedPoint fixes every integer column of a given point and solves
 * through LpSettler with presolve off. Both accept an LP result only after CheckedPoint confirms
 * it against the model with integrality. PolishedIncumbent uses PolishedPoint and keeps the result
 * only when its objective is strictly better.
 */
#include "kelvane/linear_solver/cbc_points.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "CoinMessageHandler.hpp"
#include "OsiClpSolverInterface.hpp"
#include "kelvane/linear_solver/clp_settle.h"
#include "kelvane/linear_solver/coin_claims.h"
#include "kelvane/linear_solver/coin_model_form.h"

namespace velmora::tesk {

std::vector<double> CompleteHint(const CoinLinearModel& model,
                                 bool zero_objective) {
  CoinMessageHandler quiet;  // outlives the solver that uses it
  quiet.setLogLevel(0);
  OsiClpSolverInterface trial;
  trial.passInMessageHandler(&quiet);
  LoadOsi(model, zero_objective, &trial);
  for (const auto& [column, value] : model.hint) {
    // Continuous hinted values are not fixed; the LP chooses them.
    if (!model.is_integer[column]) continue;
    const double v = std::round(value);
    // A rounded value outside its bounds rules out the hint: for example, 2.6 on [0, 2] rounds to
    // 3, and an empty vector is returned.
    if (v < model.column_lower[column] || v > model.column_upper[column]) {
      return {};
    }
    trial.setColBounds(column, v, v);
  }
  trial.initialSolve();
  // An infeasible, unbounded or unfinished trial gives no point.
  if (!trial.isProvenOptimal()) return {};
  // An LP point that fails the model's check becomes an empty vector, the same as no point.
  return CheckedPoint(model, trial.getColSolution(), /*integrality=*/true)
      .value_or(std::vector<double>());
}

std::optional<std::vector<double>> PolishedPoint(
    const CoinLinearModel& model, const double* x,
    const CoinSolveOptions& options, CoinSolveContext* context) {
  CoinLinearModel fixed = model;
  fixed.hint.clear();
  for (int j = 0; j < model.num_columns; ++j) {
    if (!model.is_integer[j]) continue;
    const double v = std::round(x[j]);
    // Also refuses NaN or infinite entries of `x`, which would otherwise become fixed bounds.
    if (!std::isfinite(v) || v < model.column_lower[j] ||
        v > model.column_upper[j]) {
      return std::nullopt;
    }
    fixed.column_lower[j] = fixed.column_upper[j] = v;
  }
  CoinMessageHandler quiet;
  quiet.setLogLevel(0);
  CoinSolveOptions lp_options = options;
  lp_options.parameters.primal_simplex = false;
  // Without presolve: with the integers fixed and free columns left, its
  // substitution of implied free columns asserted on a row side it had made
  // huge (aborting the process), on a model that counts as well scaled.
  lp_options.parameters.presolve = false;
  const LpOutcome outcome =
      LpSettler(fixed, lp_options, context, &quiet, 0).Solve();
  if (outcome.status != MPSOLVER_OPTIMAL &&
      outcome.status != MPSOLVER_FEASIBLE) {
    return std::nullopt;
  }
  // The check is against the caller's model, not the fixed copy, so the original bounds are the
  // ones tested.
  return CheckedPoint(model, outcome.point.data(), /*integrality=*/true);
}

std::vector<double> PolishedIncumbent(const CoinLinearModel& model,
                                      std::vector<double> best,
                                      const CoinSolveOptions& options,
                                      CoinSolveContext* context) {
  std::optional<std::vector<double>> polished =
      PolishedPoint(model, best.data(), options, context);
  // When polishing gives nothing, the incumbent is returned unchanged.
  if (!polished.has_value()) return best;
  const double sense = model.maximize ? -1.0 : 1.0;
  const double now = ObjectiveAt(model, best.data());
  const double then = ObjectiveAt(model, polished->data());
  // Sense turns improvement into a positive difference. For example, when minimising with now =
  // 100 and then = 99.9, 0.1 > 1e-9 * 101, so the polished point wins.
  if (sense * (now - then) > 1e-9 * (1.0 + std::abs(now))) {
    return *std::move(polished);
  }
  return best;
}

}  // namespace velmora::tesk
