#ifndef KELVANE_LINEAR_SOLVER_CBC_PLAIN_SOLVER_H_
#define KELVANE_LINEAR_SOLVER_CBC_PLAIN_SOLVER_H_

// The LP solver of the plain search that checks CBC's claims (see
// coin_claims.h).

#include <memory>
#include <optional>

#include "ClpSimplex.hpp"
#include "OsiClpSolverInterface.hpp"

namespace velmora::tesk {

// What the node LPs of one plain search got wrong: node LPs that CLP called
// infeasible while they have points.
struct MissedNodes {
  int count = 0;
  // Node LPs called infeasible, without a ray that proves it, whose points
  // hold the rows within kRefutingRowTolerance (1 + |side|) only by leaning
  // on that tolerance: they refute no optimum, but a search that found no
  // point at all is asked once more (see WithInfeasibilityChecked).
  int leaning = 0;
  // Node LPs called infeasible, without a ray that proves it, that no way
  // of solving them again reached a point of: dropped, since most are empty
  // by less than the tolerance, but nothing proves them empty (a search for
  // a point better than -0.2132 dropped its root so while points of -1.25
  // hold at values of 1.7e10).
  int unproven = 0;
  // Integer points that CBC found and the check refused for values of 1e15
  // and more (see CheckedPoint): refused, they end their node, and the
  // points that lie there go unsearched.
  int far_points = 0;
  // The best LP value (as a minimum) of the nodes whose LP point was
  // integral while CBC's candidate there was refused or worse than that
  // value: CBC ends such a node, and the points it holds between the two
  // go unsearched.
  std::optional<double> unsearched_leaf;
};

// CLP through its usual interface, without the bound tightening that CBC
// asks of it at the root and at nodes.  That tightening rounds the bounds it
// derives on integer columns with no guard against the last bit of a
// quotient: x0 = -120.60000000000001 / 40.2 = -3.0000000000000004 became the
// bounds [-3, -4], and a model with the point x0 = -3 was called infeasible.
// The plain search does without it: a node's LP holds the rows within its
// tolerance, and branching alone settles the integer columns.
//
// With a record given (RecordMissedNodes), a node LP that CLP calls
// infeasible while its own ray does not prove it (checked on the node's LP
// itself, see IsInfeasibilityProven) is solved again from the start, and
// the node goes on where that ends optimal (an end that is neither optimal
// nor infeasible settles nothing):
// CLP's dual simplex, warm from the parent's basis in its scaled space,
// called the node LP infeasible whose integers are those of the optimum
// (their rows hold to 1e-13), and the search confirmed an optimum 157 worse.
// Where the node is still called infeasible, it is solved once more apart,
// scaled geometrically under tight tolerances.  Where that ends optimal at a
// point that holds every row within kRefutingRowTolerance (1 + |side|), and
// within little more than the rounding of their terms, the node goes on
// from that optimum (where the point needs more of the tolerance, the node
// is dropped and recorded, see MissedNodes::leaning): the node x0 >= 7 of a
// model whose optimum has x0 = 7 (a row met there only to 4.8e-10 of a side
// of 479) was called infeasible by the dual simplex and again from the
// start, where the second solve ended with neither verdict, and an optimum
// 150 worse was confirmed.
// Where that optimum has a value beyond kBoxedSearchValue, the node counts
// as missed instead, and the search's verdict proves nothing: there CLP's
// "infeasible" is no more than its dual tolerance (with a free column
// whose every unit gains 2.6e-8, the node LP of a search for a point better
// than 2095464.49 was called infeasible while points of 2095470.85 (that
// column at 2.4e8) hold every row, and the search called the claim
// confirmed).  So does a node whose optimum leans while a point of it, asked
// for without the objective, holds.  A node whose ray is missing (CLP keeps
// none on most of its infeasible nodes) proves nothing either way.
class UntightenedClpSolver : public OsiClpSolverInterface {
 public:
  UntightenedClpSolver() = default;
  UntightenedClpSolver(const UntightenedClpSolver&) = default;
  UntightenedClpSolver& operator=(const UntightenedClpSolver&) = default;

  // CBC works on copies of the solver it is given: they must tighten
  // nothing either, and report to the same record.
  OsiSolverInterface* clone(bool copy_data = true) const override;
  int tightenBounds(int lightweight = 0) override;
  void initialSolve() override;
  void resolve() override;

  void RecordMissedNodes(std::shared_ptr<MissedNodes> record) {
    missed_ = std::move(record);
  }

 private:
  // After a solve: a node LP called infeasible is settled as above.
  void SettleInfeasibleNode();
  // True when CLP's ray proves the current node LP infeasible.
  bool RayProvesNode();
  // True when the current node LP, called infeasible, ends optimal once
  // solved again from the start.
  bool SolvedAgain();
  enum class NodeVerdict { kNone, kHoldsPoint, kHoldsFarPoint, kLeans };
  // Whether the current node LP, called infeasible, has a point after all
  // once solved apart into `apart` (see above), and whether that point lies
  // beyond kBoxedSearchValue.  With `any_point`, without the objective: a
  // node whose optimum leans may still hold points elsewhere.
  NodeVerdict SolvedApart(ClpSimplex* apart, bool any_point = false);
  // Takes the optimum of `apart` as the node LP's; true when it stands.
  bool GoesOnFrom(const ClpSimplex& apart);

  std::shared_ptr<MissedNodes> missed_;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_PLAIN_SOLVER_H_
