#include "kelvane/linear_solver/cbc_cut_generators.h"

#include <vector>

#include "CglTreeInfo.hpp"
#include "CoinPackedMatrix.hpp"
#include "OsiClpSolverInterface.hpp"
#include "OsiCuts.hpp"
#include "gtest/gtest.h"

namespace velmora::tesk {
namespace {

// The LP of a two-row 0-1 knapsack (profits = first row's weights, sides 68
// and 77) after a few rounds of cuts, as CBC held it when a false cover cut
// off the optimum x3 = x5 = 1.  Row 4 is a Gomory cut that the optimum meets
// exactly; its weights of x3 and x5 sum to its side plus 5e-16.
TEST(GuardedKnapsackCoverTest, NoCutExcludesAPointOnACutRow) {
  const int n = 6;
  const std::vector<std::vector<double>> rows = {
      {28, 35, 12, 49, 54, 19},
      {15, 14, 52, 17, 58, 19},
      {0, 1, 0, 1, 1, 0},
      {1, 1, 1, 1, 1, 0},
      {1.0433834857513291, 1.3042293571891612, 0.4969587170963693,
       1.8259211000648259, 2.0122395796632775, 0.70801022247411616},
      {1, 0, 0, 1, 1, 0},
  };
  const std::vector<double> upper = {68, 77, 1, 2, 2.5339313225389417, 1};
  CoinPackedMatrix matrix(/*colordered=*/false, 0, 0);
  matrix.setDimensions(0, n);
  for (const std::vector<double>& row : rows) {
    std::vector<int> index;
    std::vector<double> value;
    for (int j = 0; j < n; ++j) {
      if (row[j] != 0.0) {
        index.push_back(j);
        value.push_back(row[j]);
      }
    }
    matrix.appendRow(static_cast<int>(index.size()), index.data(),
                     value.data());
  }
  const std::vector<double> col_lower(n, 0.0), col_upper(n, 1.0);
  const std::vector<double> objective = rows[0];
  const std::vector<double> row_lower(rows.size(), -COIN_DBL_MAX);
  OsiClpSolverInterface solver;
  solver.loadProblem(matrix, col_lower.data(), col_upper.data(),
                     objective.data(), row_lower.data(), upper.data());
  for (int j = 0; j < n; ++j) solver.setInteger(j);
  const std::vector<double> lp_point = {1, 1, 0, 0, 0, 5.0 / 19.0};
  solver.setColSolution(lp_point.data());

  GuardedKnapsackCover generator;
  OsiCuts cuts;
  generator.generateCuts(solver, cuts, CglTreeInfo());
  const std::vector<double> optimum = {0, 0, 0, 1, 0, 1};
  for (int c = 0; c < cuts.sizeRowCuts(); ++c) {
    const OsiRowCut& cut = cuts.rowCut(c);
    const CoinPackedVector& row = cut.row();
    double activity = 0.0;
    for (int k = 0; k < row.getNumElements(); ++k) {
      activity += row.getElements()[k] * optimum[row.getIndices()[k]];
    }
    EXPECT_LE(activity, cut.ub() + 1e-9) << "cut " << c;
    EXPECT_GE(activity, cut.lb() - 1e-9) << "cut " << c;
  }
}

}  // namespace
}  // namespace velmora::tesk
