#include "kelvane/linear_solver/clp_dual_refinement.h"

#include <cmath>
#include <optional>
#include <vector>

#include "kelvane/util/compensated_sum.h"

namespace velmora::tesk {
namespace {

// c_j - a_j.y for every column, summed exactly.
std::vector<double> ReducedCosts(const CoinLinearModel& model,
                                 const std::vector<double>& y) {
  std::vector<CompensatedSum> reduced(model.num_columns);
  for (int j = 0; j < model.num_columns; ++j) {
    reduced[j].Add(model.objective[j]);
  }
  for (int i = 0; i < model.num_rows; ++i) {
    if (y[i] == 0.0) continue;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      reduced[model.row_columns[k]].AddProduct(-model.row_values[k], y[i]);
    }
  }
  std::vector<double> out(model.num_columns);
  for (int j = 0; j < model.num_columns; ++j) out[j] = reduced[j].value();
  return out;
}

}  // namespace

std::optional<std::vector<double>> RefinedRowDuals(const CoinLinearModel& model,
                                                   const ClpSimplex& solved) {
  constexpr int kRounds = 2;
  constexpr int kMostIterations = 1000;
  constexpr double kMostWork = 5e7;
  if (solved.status() != 0 || solved.numberRows() != model.num_rows ||
      solved.numberColumns() != model.num_columns || model.num_rows == 0) {
    return std::nullopt;
  }
  // Only the columns with an infinite bound need it: a residue on another
  // one enters the bound with that bound's value.  Each costs a transposed
  // solve and a pass over the rows, so a model with very many of them is
  // left to the slower confirmation.
  std::vector<int> open;
  for (int j = 0; j < model.num_columns; ++j) {
    if (!std::isfinite(model.column_lower[j]) ||
        !std::isfinite(model.column_upper[j])) {
      open.push_back(j);
    }
  }
  if (open.empty() ||
      static_cast<double>(open.size()) * model.num_rows > kMostWork) {
    return std::nullopt;
  }
  // A copy, unscaled, whose factorization is kept: its basis is the
  // optimum's (or one a few dual steps away, where the scaled optimum is
  // not quite one unscaled).
  ClpSimplex copy(solved);
  copy.setLogLevel(0);
  copy.scaling(0);
  copy.setMaximumIterations(kMostIterations);
  copy.dual(0, /*startFinishOptions=*/1);
  // getBInvRow needs the work areas that startFinishOptions kept.
  if (copy.status() != 0 || copy.factorization() == nullptr ||
      copy.rowArray(0) == nullptr || copy.rowArray(1) == nullptr ||
      copy.pivotVariable() == nullptr) {
    return std::nullopt;
  }
  const int rows = model.num_rows;
  const int columns = model.num_columns;
  const int* pivot = copy.pivotVariable();
  std::vector<int> position(columns, -1);
  for (int k = 0; k < rows; ++k) {
    if (pivot[k] < 0 || pivot[k] >= columns + rows) return std::nullopt;
    if (pivot[k] < columns) position[pivot[k]] = k;
  }
  std::vector<double> y(copy.dualRowSolution(), copy.dualRowSolution() + rows);
  std::vector<double> z(rows);
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<double> reduced = ReducedCosts(model, y);
    // Row k of the basis inverse, times the residue of the column basic
    // there, takes that residue out and leaves every other basic column's
    // (and the duals of the rows whose slack is basic) as it was.
    bool any = false;
    for (const int j : open) {
      const int k = position[j];
      if (k < 0 || reduced[j] == 0.0) continue;
      copy.getBInvRow(k, z.data());
      for (int i = 0; i < rows; ++i) {
        if (z[i] != 0.0) y[i] += reduced[j] * z[i];
      }
      any = true;
    }
    if (!any) break;
  }
  for (const double v : y) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return y;
}

}  // namespace velmora::tesk
