/*
 * Turns a checked CoinLinearModel into what COIN-OR's OSI interface to CLP loads, and measures
 * traits of its data. LoadOsi builds a row-ordered matrix from the compressed rows and replaces
 * infinite bounds with COIN_DBL_MAX through CoinBounds. It loads either the model's objective or
 * zeros, then marks the integer columns and sets the sense. IsWellScaled and SuitsHotStarts share
 * MagnitudeRange's scan of the nonzero matrix and objective entries.
 */
#include "kelvane/linear_solver/coin_model_form.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "CoinFinite.hpp"
#include "OsiClpSolverInterface.hpp"

namespace velmora::tesk {
namespace {

// The smallest and the largest nonzero magnitude of the matrix and the
// objective ({inf, 0} when there is none).
std::pair<double, double> MagnitudeRange(const CoinLinearModel& model) {
  // Starting at {inf, 0} leaves that exact pair when no entry is nonzero, which callers detect
  // through largest == 0.
  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (const std::vector<double>* values :
       {&model.row_values, &model.objective}) {
    for (double a : *values) {
      if (a == 0.0) continue;
      smallest = std::min(smallest, std::abs(a));
      largest = std::max(largest, std::abs(a));
    }
  }
  return {smallest, largest};
}

}  // namespace

std::vector<double> CoinBounds(const std::vector<double>& bounds) {
  std::vector<double> out(bounds);
  for (double& b : out) {
    // Only exact infinities are replaced; finite values, however large, pass through unchanged.
    if (b == std::numeric_limits<double>::infinity()) b = COIN_DBL_MAX;
    if (b == -std::numeric_limits<double>::infinity()) b = -COIN_DBL_MAX;
  }
  return out;
}

CoinPackedMatrix RowMatrix(const CoinLinearModel& model) {
  // Lengths come from consecutive row starts, e.g. starts {0, 2, 5} give lengths {2, 3}, so
  // row_starts must hold num_rows + 1 entries.
  std::vector<int> lengths(model.num_rows);
  for (int i = 0; i < model.num_rows; ++i) {
    lengths[i] = model.row_starts[i + 1] - model.row_starts[i];
  }
  return CoinPackedMatrix(
      /*colordered=*/false, model.num_columns, model.num_rows,
      static_cast<CoinBigIndex>(model.row_values.size()),
      model.row_values.data(), model.row_columns.data(),
      model.row_starts.data(), lengths.data());
}

void LoadOsi(const CoinLinearModel& model, bool zero_objective,
             OsiClpSolverInterface* solver) {
  const CoinPackedMatrix matrix = RowMatrix(model);
  const std::vector<double> col_lower = CoinBounds(model.column_lower);
  const std::vector<double> col_upper = CoinBounds(model.column_upper);
  const std::vector<double> row_lower = CoinBounds(model.row_lower);
  const std::vector<double> row_upper = CoinBounds(model.row_upper);
  // The zero vector is declared before the call so that its data lives while loadProblem reads it.
  const std::vector<double> zeros(model.num_columns, 0.0);
  solver->loadProblem(matrix, col_lower.data(), col_upper.data(),
                      zero_objective ? zeros.data() : model.objective.data(),
                      row_lower.data(), row_upper.data());
  for (int j = 0; j < model.num_columns; ++j) {
    if (model.is_integer[j]) solver->setInteger(j);
  }
  // OSI takes -1 for maximising and 1 for minimising.
  solver->setObjSense(model.maximize ? -1.0 : 1.0);
}

bool IsWellScaled(const CoinLinearModel& model) {
  const auto [smallest, largest] = MagnitudeRange(model);
  if (largest == 0.0) return true;
  // E.g. magnitudes 1e-3 to 1e5 pass (span 1e8), while 1e-7 to 1 fails the 1e-6 floor.
  return smallest >= 1e-6 && largest <= 1e8 && largest <= 1e8 * smallest;
}

bool SuitsHotStarts(const CoinLinearModel& model) {
  const auto [smallest, largest] = MagnitudeRange(model);
  // E.g. a big-M coefficient of 1e6 beside a coefficient of 1 gives 1e6 > 1e5 * 1 and fails.
  return largest == 0.0 || largest <= 1e5 * smallest;
}

bool HasBoundedIntegers(const CoinLinearModel& model) {
  for (int j = 0; j < model.num_columns; ++j) {
    if (model.is_integer[j] && !(std::isfinite(model.column_lower[j]) &&
                                 std::isfinite(model.column_upper[j]))) {
      return false;
    }
  }
  return true;
}

double ObjectiveAt(const CoinLinearModel& model, const double* x) {
  double objective = model.objective_offset;
  for (int j = 0; j < model.num_columns; ++j) {
    objective += model.objective[j] * x[j];
  }
  return objective;
}

}  // namespace velmora::tesk
