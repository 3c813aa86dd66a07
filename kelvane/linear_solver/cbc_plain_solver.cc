#include "kelvane/linear_solver/cbc_plain_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "ClpSimplex.hpp"
#include "CoinPackedMatrix.hpp"
#include "kelvane/linear_solver/coin_cancellation.h"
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

// The vertex of the basis that `solved` ended with, computed again on
// `node` in long double with one step of iterative refinement: the
// nonbasic columns and rows at the bound nearest to their values, the
// basic ones solved for.  Nothing for a basis of more than kMostRows rows
// (the elimination is dense) or a singular one.  The simplex computes the
// vertex in its scaled space, and beside coefficients of 1e-3 to 1e6 its
// point met a row only to 1e-9 of its side where the vertex meets every
// row to the rounding of its terms.
std::optional<std::vector<double>> RefinedVertex(const CoinLinearModel& node,
                                                 ClpSimplex& solved) {
  constexpr int kMostRows = 100;
  const int m = node.num_rows;
  const int n = node.num_columns;
  if (m == 0 || m > kMostRows || solved.numberRows() != m ||
      solved.numberColumns() != n) {
    return std::nullopt;
  }
  std::vector<double> x(solved.primalColumnSolution(),
                        solved.primalColumnSolution() + n);
  auto nearest = [](double value, double lower, double upper) {
    if (!std::isfinite(lower)) return upper;
    if (!std::isfinite(upper)) return lower;
    return std::abs(value - lower) <= std::abs(value - upper) ? lower : upper;
  };
  // The unknowns, in order: a basic column j as j, a basic row i as n + i.
  std::vector<int> basic;
  for (int j = 0; j < n; ++j) {
    const ClpSimplex::Status status = solved.getColumnStatus(j);
    if (status == ClpSimplex::basic) {
      basic.push_back(j);
    } else if (status != ClpSimplex::isFree &&
               status != ClpSimplex::superBasic) {
      const double lower = node.column_lower[j];
      const double upper = node.column_upper[j];
      if (std::isfinite(lower) || std::isfinite(upper)) {
        x[j] = nearest(x[j], lower, upper);
      }
    }
  }
  std::vector<long double> rhs(m, 0.0L);
  const double* activity = solved.primalRowSolution();
  for (int i = 0; i < m; ++i) {
    if (solved.getRowStatus(i) == ClpSimplex::basic) {
      basic.push_back(n + i);
    } else {
      const double lower = node.row_lower[i];
      const double upper = node.row_upper[i];
      if (!std::isfinite(lower) && !std::isfinite(upper)) return std::nullopt;
      rhs[i] = nearest(activity[i], lower, upper);
    }
  }
  if (static_cast<int>(basic.size()) != m) return std::nullopt;
  std::vector<int> place(n, -1);
  for (int k = 0; k < m; ++k) {
    if (basic[k] < n) place[basic[k]] = k;
  }
  // M u = rhs - (the nonbasic columns' terms), M holding a basic column's
  // coefficients and -1 for a basic row's activity.
  std::vector<std::vector<long double>> matrix(
      m, std::vector<long double>(m, 0.0L));
  for (int i = 0; i < m; ++i) {
    for (int k = node.row_starts[i]; k < node.row_starts[i + 1]; ++k) {
      const int j = node.row_columns[k];
      if (place[j] >= 0) {
        matrix[i][place[j]] += node.row_values[k];
      } else {
        rhs[i] -= static_cast<long double>(node.row_values[k]) * x[j];
      }
    }
  }
  for (int k = 0; k < m; ++k) {
    if (basic[k] >= n) matrix[basic[k] - n][k] = -1.0L;
  }
  // M's inverse, then u = M^-1 rhs and one step of refinement with it.
  std::vector<std::vector<long double>> inverse(
      m, std::vector<long double>(m, 0.0L));
  for (int k = 0; k < m; ++k) inverse[k][k] = 1.0L;
  std::vector<std::vector<long double>> eliminated = matrix;
  if (!Eliminate(&eliminated, &inverse)) return std::nullopt;
  auto times_inverse = [&](const std::vector<long double>& b) {
    std::vector<long double> out(m, 0.0L);
    for (int r = 0; r < m; ++r) {
      for (int k = 0; k < m; ++k) out[r] += inverse[r][k] * b[k];
    }
    return out;
  };
  std::vector<long double> u = times_inverse(rhs);
  std::vector<long double> residue = rhs;
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k < m; ++k) residue[i] -= matrix[i][k] * u[k];
  }
  const std::vector<long double> step = times_inverse(residue);
  for (int k = 0; k < m; ++k) {
    u[k] += step[k];
    if (basic[k] < n) x[basic[k]] = static_cast<double>(u[k]);
  }
  for (const double v : x) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return x;
}

}  // namespace

OsiSolverInterface* UntightenedClpSolver::clone(bool copy_data) const {
  auto* copy =
      copy_data ? new UntightenedClpSolver(*this) : new UntightenedClpSolver();
  copy->missed_ = missed_;
  return copy;
}

int UntightenedClpSolver::tightenBounds(int /*lightweight*/) { return 0; }

// The root's LP (and the LP that CBC solves from the start) is settled the
// same way as a node's: a search for a point better than 39.767 called its
// root infeasible without a ray that proves it, while points of 41 hold
// (free columns at 1e10).
void UntightenedClpSolver::initialSolve() {
  if (missed_ != nullptr) {
    modelPtr_->setSpecialOptions(modelPtr_->specialOptions() | 32);
  }
  OsiClpSolverInterface::initialSolve();
  SettleInfeasibleNode();
}

void UntightenedClpSolver::resolve() {
  // Inside a branch and cut CLP keeps no ray unless asked to.
  if (missed_ != nullptr) {
    modelPtr_->setSpecialOptions(modelPtr_->specialOptions() | 32);
  }
  OsiClpSolverInterface::resolve();
  SettleInfeasibleNode();
}

void UntightenedClpSolver::SettleInfeasibleNode() {
  if (missed_ == nullptr || !isProvenPrimalInfeasible()) return;
  if (RayProvesNode() || SolvedAgain()) return;
  ClpSimplex apart;
  NodeVerdict verdict = SolvedApart(&apart);
  if (verdict == NodeVerdict::kHoldsPoint && GoesOnFrom(apart)) return;
  // Where the node's optimum leans, a point of the node that holds says it
  // is not empty: a node whose optimum, solved and refined every way, left
  // its bounds by 0.88 once computed exactly held points to 1e-16, and
  // better solutions than the claim's were among them.  It cannot go on
  // from such a point (its value bounds nothing), so it counts as missed.
  if (verdict == NodeVerdict::kLeans) {
    ClpSimplex any;
    const NodeVerdict points = SolvedApart(&any, /*any_point=*/true);
    if (points == NodeVerdict::kHoldsPoint ||
        points == NodeVerdict::kHoldsFarPoint) {
      verdict = points;
    }
  }
  if (verdict == NodeVerdict::kLeans) {
    ++missed_->leaning;
  } else if (verdict != NodeVerdict::kNone) {
    ++missed_->count;
  } else {
    ++missed_->unproven;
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
    ClpSimplex* apart, bool any_point) {
  const CoinLinearModel node = HeldModel(*this);
  // CLP's ways of solving the node once more, tried in turn until one ends
  // optimal at a point of the node: geometric scaling and the dual simplex
  // first; then without scaling; then the primal simplex under CLP's own
  // choice of scaling; then both again on the rows widened by
  // kWidenedRowTolerance (1 + |side|), whose points are checked on the
  // node's own rows.  Where one calls the node infeasible or ends at a
  // point the check refuses, another may not: beside coefficients of 1e-3
  // to 1e6 the scaled dual simplex called nodes infeasible where the
  // unscaled one found points that hold every row to the rounding of their
  // terms, and on a node whose only points lie at 3.4e15 the dual simplex
  // called it infeasible, scaled or not, where the primal one reached them.
  // A node is taken to lean only where no way found a point that holds to
  // that rounding.
  struct Way {
    int scaling;
    bool primal;
    bool widened;
  };
  static constexpr Way kWays[] = {{1, false, false},
                                  {0, false, false},
                                  {3, true, false},
                                  {0, false, true},
                                  {3, true, true}};
  const int m = getNumRows();
  std::vector<double> widened_lower(getRowLower(), getRowLower() + m);
  std::vector<double> widened_upper(getRowUpper(), getRowUpper() + m);
  for (int i = 0; i < m; ++i) {
    if (std::isfinite(node.row_lower[i])) {
      widened_lower[i] -=
          kWidenedRowTolerance * (1.0 + std::abs(node.row_lower[i]));
    }
    if (std::isfinite(node.row_upper[i])) {
      widened_upper[i] +=
          kWidenedRowTolerance * (1.0 + std::abs(node.row_upper[i]));
    }
  }
  const std::vector<double> no_objective(any_point ? getNumCols() : 0, 0.0);
  const double* objective =
      any_point ? no_objective.data() : getObjCoefficients();
  bool leans = false;
  for (const Way& way : kWays) {
    ClpSimplex& again = *apart;
    again = ClpSimplex();
    again.setLogLevel(0);
    again.loadProblem(*getMatrixByCol(), getColLower(), getColUpper(),
                      objective,
                      way.widened ? widened_lower.data() : getRowLower(),
                      way.widened ? widened_upper.data() : getRowUpper());
    again.setOptimizationDirection(getObjSense());
    again.scaling(way.scaling);
    again.setDualTolerance(1e-10);
    again.setPrimalTolerance(1e-9);
    again.setMaximumIterations(100 * (node.num_rows + node.num_columns) +
                               1000);
    if (way.primal) {
      again.primal();
    } else {
      again.dual();
    }
    if (again.status() != 0) continue;
    const double* x = again.getColSolution();
    std::optional<std::vector<double>> point =
        CheckedPoint(node, x, /*integrality=*/false, kRefutingRowTolerance);
    if (!point.has_value() || !HoldsToRounding(node, *point, kNodeRounding)) {
      // The same vertex computed again on the node's own rows (see
      // RefinedVertex) takes the place of the simplex's point where it
      // holds them to the rounding of their terms.
      if (const std::optional<std::vector<double>> vertex =
              RefinedVertex(node, again)) {
        std::optional<std::vector<double>> refined = CheckedPoint(
            node, vertex->data(), /*integrality=*/false, kRefutingRowTolerance);
        if (refined.has_value() &&
            HoldsToRounding(node, *refined, kNodeRounding)) {
          std::copy(refined->begin(), refined->end(),
                    again.primalColumnSolution());
          for (int i = 0; i < node.num_rows; ++i) {
            again.primalRowSolution()[i] =
                RowActivity(node, i, refined->data());
          }
          point = std::move(refined);
          x = again.getColSolution();
        }
      }
    }
    // An optimum of the node's own rows whose point the check refuses for
    // values of 1e15 and more (along a free column with a coefficient of
    // 5.6e-17) still says that the node is not infeasible.
    if (!point.has_value()) {
      if (!way.widened && HasHugeValue(x, node.num_columns)) {
        return NodeVerdict::kHoldsFarPoint;
      }
      continue;
    }
    if (std::any_of(x, x + node.num_columns, [](double v) {
          return std::abs(v) > kBoxedSearchValue;
        })) {
      return NodeVerdict::kHoldsFarPoint;
    }
    // A point that leans on the rows' tolerance beyond the rounding of their
    // terms leaves the node dropped, since such a point refutes no optimum
    // (see WithOptimumCheckedOnWidenedRows), but recorded (see
    // MissedNodes::leaning).  The vertex of a simplex under a primal
    // tolerance of 1e-9 meets its rows to a little more than the rounding of
    // exact arithmetic: 1.5e-12 (1 + |side| + sum |a_ij x_j|) where the
    // node's points meet them exactly but for 4.8e-10 on a side of 479,
    // while a point that leaned on a 1e-10 (1 + |side|) miss of two rows
    // missed them by 6.8e-11 of that.
    if (HoldsToRounding(node, *point, kNodeRounding)) {
      return NodeVerdict::kHoldsPoint;
    }
    leans = true;
  }
  return leans ? NodeVerdict::kLeans : NodeVerdict::kNone;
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
