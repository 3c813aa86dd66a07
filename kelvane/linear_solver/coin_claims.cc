#include "kelvane/linear_solver/coin_claims.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace velmora::tesk {

double RowActivity(const CoinLinearModel& model, int row, const double* x) {
  // Neumaier's summation over the exact parts of each product.
  double sum = 0.0;
  double compensation = 0.0;
  auto add = [&](double value) {
    const double t = sum + value;
    compensation += std::abs(sum) >= std::abs(value) ? (sum - t) + value
                                                     : (value - t) + sum;
    sum = t;
  };
  for (int k = model.row_starts[row]; k < model.row_starts[row + 1]; ++k) {
    const double a = model.row_values[k];
    const double v = x[model.row_columns[k]];
    const double product = a * v;
    add(product);
    add(std::fma(a, v, -product));
  }
  return sum + compensation;
}

std::optional<std::vector<double>> CheckedPoint(const CoinLinearModel& model,
                                                const double* x,
                                                bool integrality) {
  constexpr double kTolerance = kPointRowTolerance;
  constexpr double kHugeValue = 1e15;
  auto slack = [](double bound) {
    return kTolerance * (1.0 + std::abs(bound));
  };
  std::vector<double> point(x, x + model.num_columns);
  for (int j = 0; j < model.num_columns; ++j) {
    double& v = point[j];
    const double lower = model.column_lower[j];
    const double upper = model.column_upper[j];
    if (!std::isfinite(v) || std::abs(v) >= kHugeValue ||
        v < lower - slack(lower) || v > upper + slack(upper)) {
      return std::nullopt;
    }
    if (integrality && model.is_integer[j]) {
      const double r = std::round(v);
      if (std::abs(v - r) > kTolerance) return std::nullopt;
      v = r;
    }
    v = std::clamp(v, lower, upper) + 0.0;  // + 0.0 turns -0.0 into 0.0
  }
  // Rows are checked at the moved point, so that a value that a solver left
  // just outside its bound cannot buy a row's feasibility; and against their
  // side alone, so that a point of huge values cannot hide a violation of
  // whole units behind the size of its terms.
  for (int i = 0; i < model.num_rows; ++i) {
    const double activity = RowActivity(model, i, point.data());
    if (activity < model.row_lower[i] - slack(model.row_lower[i]) ||
        activity > model.row_upper[i] + slack(model.row_upper[i])) {
      return std::nullopt;
    }
  }
  return point;
}

}  // namespace velmora::tesk
