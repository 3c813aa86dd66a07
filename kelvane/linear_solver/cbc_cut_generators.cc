/*
 * Builds the cut generators CBC gets for these models and decides when probing may run.
 * GuardedKnapsackCover::generateCuts clones the node's LP, widens each bounded row side by a
 * margin scaled to that row's largest possible sum, and lets a plain CglKnapsackCover read covers
 * from the copy. The node LP itself is never modified, so CBC continues on its own rows.
 * ProbingWithoutObjective returns a configured CglProbing by value. SuitsProbing screens a model's
 * column bounds before that generator is allowed to run.
 */
#include "kelvane/linear_solver/cbc_cut_generators.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "CoinPackedMatrix.hpp"
#include "CoinPackedVector.hpp"
#include "OsiCuts.hpp"
#include "OsiSolverInterface.hpp"

namespace velmora::tesk {

namespace {

// How far a row side moves, relative to the largest magnitude the row's sum
// can reach.  Doubles sum a few hundred terms to within about 1e-13 of that.
constexpr double kRelativeMargin = 1e-9;

}  // namespace

void GuardedKnapsackCover::generateCuts(const OsiSolverInterface& si,
                                        OsiCuts& cs, const CglTreeInfo info) {
  // The margins go onto a full copy so that the LP CBC keeps solving stays untouched. The
  // unique_ptr frees the copy when the call returns.
  std::unique_ptr<OsiSolverInterface> relaxed(si.clone(/*copyData=*/true));
  const CoinPackedMatrix* rows = si.getMatrixByRow();
  const double* col_lower = si.getColLower();
  const double* col_upper = si.getColUpper();
  const double* row_lower = si.getRowLower();
  const double* row_upper = si.getRowUpper();
  const double infinity = si.getInfinity();
  // Free rows are skipped. Each other row gets scale = 1 + Σ|a_j|·max(reach_j, 1). For 2x + 3y ≤ 4
  // with x in [0, 1] and y in [0, 5], scale = 1 + 2·1 + 3·5 = 18, and the upper side becomes 4 +
  // 1.8e-8.
  for (int i = 0; i < si.getNumRows(); ++i) {
    const bool has_lower = row_lower[i] > -infinity;
    const bool has_upper = row_upper[i] < infinity;
    if (!has_lower && !has_upper) continue;
    const CoinShallowPackedVector row = rows->getVector(i);
    double scale = 1.0;
    for (int k = 0; k < row.getNumElements(); ++k) {
      const int j = row.getIndices()[k];
      // A column bounded inside [-1, 1] still counts with reach 1, so each coefficient adds at
      // least its own magnitude. Starting scale at 1 gives even an empty row a margin of 1e-9.
      double reach = std::max(std::abs(col_lower[j]), std::abs(col_upper[j]));
      // An unbounded column leaves the row out of the generator anyway.
      if (!(reach < infinity)) reach = 1.0;
      scale += std::abs(row.getElements()[k]) * std::max(reach, 1.0);
    }
    // A side larger than every sum the row can reach sets the scale itself, so the margin stays
    // above the rounding of that side.
    if (has_lower) scale = std::max(scale, std::abs(row_lower[i]));
    if (has_upper) scale = std::max(scale, std::abs(row_upper[i]));
    if (has_lower) {
      relaxed->setRowLower(i, row_lower[i] - kRelativeMargin * scale);
    }
    if (has_upper) {
      relaxed->setRowUpper(i, row_upper[i] + kRelativeMargin * scale);
    }
  }
  // Covers are read from the widened copy, and the cuts land in `cs` for CBC to apply to the
  // original LP.
  covers_.generateCuts(*relaxed, cs, info);
}

// Root limits (passes 5, probes 1000, look 500) are well above the per-node ones (1, 10, 50), so
// probing is thorough once and light at every tree node.
CglProbing ProbingWithoutObjective() {
  CglProbing probing;
  probing.setUsingObjective(false);
  probing.setMaxPass(1);
  probing.setMaxPassRoot(5);
  probing.setMaxProbe(10);
  probing.setMaxProbeRoot(1000);
  probing.setMaxLook(50);
  probing.setMaxLookRoot(500);
  probing.setMaxElements(200);
  probing.setRowCuts(3);
  return probing;
}

// A model passes only if it is marked well scaled, no column is free on both sides, and every
// integer column has both bounds finite. A continuous column in [0, inf) passes, while an integer
// column in (-inf, 3] fails the whole model.
bool SuitsProbing(const CoinLinearModel& model, bool well_scaled) {
  if (!well_scaled) return false;
  for (int j = 0; j < model.num_columns; ++j) {
    const bool lower = std::isfinite(model.column_lower[j]);
    const bool upper = std::isfinite(model.column_upper[j]);
    if ((!lower && !upper) || (model.is_integer[j] && !(lower && upper))) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora::tesk
