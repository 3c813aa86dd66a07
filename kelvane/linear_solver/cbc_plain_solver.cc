#include "kelvane/linear_solver/cbc_plain_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "ClpSimplex.hpp"
#include "CoinPackedMatrix.hpp"
#include "kelvane/linear_solver/coin_claims.h"

namespace velmora::tesk {
namespace {

constexpr double kNodeRounding = 1e-11;

// The LP that `solver` holds (its current bounds: a node's), as a model.
CoinLinearModel HeldModel(const OsiSolverInterface& solver) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  CoinLinearModel m;
  m.num_columns = solver.getNumCols();
  m.num_rows = solver.getNumRows();
  const double infinity = solver.getInfinity();
  auto bound = [&](double v) {
    return v >= infinity ? kInf : v <= -infinity ? -kInf : v;
  };
  for (int j = 0; j < m.num_columns; ++j) {
    m.column_lower.push_back(bound(solver.getColLower()[j]));
    m.column_upper.push_back(bound(solver.getColUpper()[j]));
  }
  m.objective.assign(solver.getObjCoefficients(),
                     solver.getObjCoefficients() + m.num_columns);
  m.is_integer.assign(m.num_columns, false);
  m.maximize = solver.getObjSense() < 0.0;
  const CoinPackedMatrix* rows = solver.getMatrixByRow();
  m.row_starts.push_back(0);
  for (int i = 0; i < m.num_rows; ++i) {
    const CoinShallowPackedVector row = rows->getVector(i);
    for (int k = 0; k < row.getNumElements(); ++k) {
      m.row_columns.push_back(row.getIndices()[k]);
      m.row_values.push_back(row.getElements()[k]);
    }
    m.row_starts.push_back(static_cast<int>(m.row_columns.size()));
    m.row_lower.push_back(bound(solver.getRowLower()[i]));
    m.row_upper.push_back(bound(solver.getRowUpper()[i]));
  }
  return m;
}

}  // namespace

OsiSolverInterface* UntightenedClpSolver::clone(bool copy_data) const {
  auto* copy =
      copy_data ? new UntightenedClpSolver(*this) : new UntightenedClpSolver();
  copy->missed_ = missed_;
  return copy;
}

int UntightenedClpSolver::tightenBounds(int /*lightweight*/) { return 0; }

void UntightenedClpSolver::resolve() {
  // Inside a branch and cut CLP keeps no ray unless asked to.
  if (missed_ != nullptr) {
    modelPtr_->setSpecialOptions(modelPtr_->specialOptions() | 32);
  }
  OsiClpSolverInterface::resolve();
  if (missed_ == nullptr || !isProvenPrimalInfeasible()) return;
  if (RayProvesNode() || SolvedAgain()) return;
  ClpSimplex apart;
  const NodeVerdict verdict = SolvedApart(&apart);
  if (verdict == NodeVerdict::kHoldsPoint && GoesOnFrom(apart)) return;
  if (verdict == NodeVerdict::kLeans) {
    ++missed_->leaning;
  } else if (verdict != NodeVerdict::kNone) {
    ++missed_->count;
  }
}

bool UntightenedClpSolver::RayProvesNode() {
  std::vector<double*> rays = getDualRays(1, /*fullRay=*/false);
  std::unique_ptr<double[]> ray(rays.empty() ? nullptr : rays.front());
  for (std::size_t k = 1; k < rays.size(); ++k) delete[] rays[k];
  return ray != nullptr && IsInfeasibilityProven(HeldModel(*this), ray.get());
}

bool UntightenedClpSolver::SolvedAgain() {
  OsiClpSolverInterface::initialSolve();
  return isProvenOptimal();
}

UntightenedClpSolver::NodeVerdict UntightenedClpSolver::SolvedApart(
    ClpSimplex* apart) {
  const CoinLinearModel node = HeldModel(*this);
  ClpSimplex& again = *apart;
  again.setLogLevel(0);
  again.loadProblem(*getMatrixByCol(), getColLower(), getColUpper(),
                    getObjCoefficients(), getRowLower(), getRowUpper());
  again.setOptimizationDirection(getObjSense());
  again.scaling(1);
  again.setDualTolerance(1e-10);
  again.setPrimalTolerance(1e-9);
  again.setMaximumIterations(100 * (node.num_rows + node.num_columns) + 1000);
  again.dual();
  if (again.status() != 0) return NodeVerdict::kNone;
  const double* x = again.getColSolution();
  const std::optional<std::vector<double>> point =
      CheckedPoint(node, x, /*integrality=*/false, kRefutingRowTolerance);
  // An optimum whose point the check refuses for values of 1e15 and more
  // (along a free column with a coefficient of 5.6e-17) still says that the
  // node is not infeasible.
  if (!point.has_value()) {
    return HasHugeValue(x, node.num_columns) ? NodeVerdict::kHoldsFarPoint
                                             : NodeVerdict::kNone;
  }
  if (std::any_of(x, x + node.num_columns,
                  [](double v) { return std::abs(v) > kBoxedSearchValue; })) {
    return NodeVerdict::kHoldsFarPoint;
  }
  // A point that leans on the rows' tolerance beyond the rounding of their
  // terms leaves the node dropped, since such a point refutes no optimum
  // (see WithOptimumCheckedOnWidenedRows), but recorded (see
  // MissedNodes::leaning).  The vertex of a simplex under a primal tolerance
  // of 1e-9 meets its rows to a little more than the rounding of exact
  // arithmetic: 1.5e-12 (1 + |side| + sum |a_ij x_j|) where the node's
  // points meet them exactly but for 4.8e-10 on a side of 479, while a point
  // that leaned on a 1e-10 (1 + |side|) miss of two rows missed them by
  // 6.8e-11 of that.
  return HoldsToRounding(node, *point, kNodeRounding) ? NodeVerdict::kHoldsPoint
                                                      : NodeVerdict::kLeans;
}

bool UntightenedClpSolver::GoesOnFrom(const ClpSimplex& apart) {
  ClpSimplex& clp = *modelPtr_;
  const int n = clp.numberColumns();
  const int m = clp.numberRows();
  if (apart.numberColumns() != n || apart.numberRows() != m) return false;
  // CLP's state becomes that of the solve apart, an optimal basis of the
  // node LP under tighter tolerances: the node's children start from it.
  for (int j = 0; j < n; ++j) {
    clp.setColumnStatus(j, apart.getColumnStatus(j));
  }
  for (int i = 0; i < m; ++i) clp.setRowStatus(i, apart.getRowStatus(i));
  std::copy_n(apart.primalColumnSolution(), n, clp.primalColumnSolution());
  std::copy_n(apart.dualColumnSolution(), n, clp.dualColumnSolution());
  std::copy_n(apart.primalRowSolution(), m, clp.primalRowSolution());
  std::copy_n(apart.dualRowSolution(), m, clp.dualRowSolution());
  double value = 0.0;
  for (int j = 0; j < n; ++j) {
    value += getObjCoefficients()[j] * apart.primalColumnSolution()[j];
  }
  clp.setObjectiveValue(value);
  clp.setProblemStatus(0);
  clp.setSecondaryStatus(0);
  return isProvenOptimal();
}

}  // namespace velmora::tesk
