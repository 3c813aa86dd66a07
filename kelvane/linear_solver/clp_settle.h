#ifndef KELVANE_LINEAR_SOLVER_CLP_SETTLE_H_
#define KELVANE_LINEAR_SOLVER_CLP_SETTLE_H_

// Linear programs, with a verdict that holds.
//
// The dual simplex (with presolve) answers most models at once.  When it
// does not end on an optimum whose point satisfies the model, its verdict is
// not taken as it stands: "infeasible" from the dual simplex may mean that
// the dual is infeasible, "unbounded" may come from a model without any
// feasible point, and a scaled model may accept a point that violates a row
// with a huge coefficient.  So the verdict is settled:
//   1. feasibility: the same rows and bounds with a zero objective, solved
//      by the primal simplex without presolve (scaled, then unscaled when the
//      scaled point does not hold); no feasible point means INFEASIBLE;
//   2. from that feasible basis the primal simplex on the real objective
//      either reaches an optimum (checked again) or finds a ray from a
//      feasible point: UNBOUNDED.
// ABNORMAL is left for a solver that fails along this road; FEASIBLE for a
// point that CLP calls optimal under the tightest tolerances while its duals
// prove nothing (coefficients of 1e12 beside 1).
//
// LpSettler walks that road for one model; CLP's own solve, the relaxation
// of a branch and cut, and the LPs that polish an integer point or check a
// claim all go through it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClpSimplex.hpp"
#include "CoinMessageHandler.hpp"
#include "CoinPackedMatrix.hpp"
#include "kelvane/linear_solver/coin_handlers.h"
#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/coin_model_form.h"
#include "kelvane/linear_solver/coin_solvers.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora::tesk {

struct LpOutcome {
  MPSolverResponseStatus status = MPSOLVER_ABNORMAL;
  std::string text;
  // The solver that holds the optimum, and the optimum's checked point, for
  // OPTIMAL.
  std::unique_ptr<ClpSimplex> solver;
  std::vector<double> point;
};

class LpSettler {
 public:
  LpSettler(const CoinLinearModel& model, const CoinSolveOptions& options,
            CoinSolveContext* context, CoinMessageHandler* handler, int level)
      : model_(model),
        options_(options),
        context_(context),
        handler_(handler),
        level_(level),
        matrix_(RowMatrix(model)),
        col_lower_(CoinBounds(model.column_lower)),
        col_upper_(CoinBounds(model.column_upper)),
        row_lower_(CoinBounds(model.row_lower)),
        row_upper_(CoinBounds(model.row_upper)),
        stop_(context) {}

  // The best point of the model that the road met, checked (empty when it
  // met none): what a road cut short by the time limit has to show.
  const std::vector<double>& point_found() const { return point_found_; }

  // The primal simplex's optimum of the model as CLP leaves it, unchecked
  // (empty where CLP does not call it optimal): a candidate for a check
  // made elsewhere.
  std::vector<double> UncheckedOptimum();

  LpOutcome Solve();

 private:
  enum class Feasibility { kPoint, kNoPoint, kOpen };

  // The feasibility question (zero objective) put to `trial`: the primal
  // simplex, whose first phase is the question itself (the dual simplex's
  // bounds on free columns can end it on a false "infeasible"); where it
  // gives up (status 4 on some badly scaled rows), or calls the model
  // infeasible without a ray that proves it, the dual simplex from there;
  // and where that proves nothing either, the dual simplex from the start
  // on a fresh copy (`fresh`, when given), whose ray has proven what the
  // one from the primal simplex's end did not.  kPoint: `trial` ends on a
  // point of the model; kNoPoint: a ray proves there is none.
  Feasibility AskFeasibility(
      std::unique_ptr<ClpSimplex>& trial,
      const std::function<std::unique_ptr<ClpSimplex>()>& fresh) const;

  // True when `clp`, which ended infeasible, holds a ray that proves the
  // model to have no point, checked on the model itself.
  bool HasProvingRay(const ClpSimplex& clp) const;

  std::unique_ptr<ClpSimplex> Make(bool zero_objective, bool scaled);

  // True unless the model is proven to have no point whose objective beats
  // `value` by more than 1e-6 (relative): the model with that objective
  // bound as a row, asked for any feasible point.
  bool HasBetterPoint(double value);

  // `outcome` (FEASIBLE, a point without proof) with the best point known:
  // its own, or one that a HasBetterPoint found.
  LpOutcome WithBestPointKnown(LpOutcome outcome) const;

  // True when a direction r keeps every row and bound satisfied from any
  // feasible point and improves the objective (see IsImprovingRay): the
  // feasible model is then unbounded.  Sought by LPs of their own.
  bool HasImprovingRay();

  bool Holds(const ClpSimplex& clp) const;

  // An optimum that holds: a feasible point and duals that prove it; where
  // the proof forgives residues that far-away points could exploit, also
  // no better point.
  bool IsProvenOptimum(const ClpSimplex& clp);

  // Where the better point holds only within a point's tolerance, it may
  // still be the first step along a ray that the forgiven duals hid: a dual
  // of -5e-15 on a row whose terms reach 1e4 passed for noise, while the
  // model falls without end along a direction of 1e10 units per unit of
  // objective.  A ray that holds on the model itself is proof enough that
  // the optimum is none; then the solve answers UNBOUNDED.
  bool IsRefutedByRay();

  // Keeps `point` (checked) when it is the best met so far.
  void Remember(const std::vector<double>& point);

  // A stop request or a limit ends the road wherever it is.
  std::optional<LpOutcome> CutShort(const ClpSimplex& clp) const;

  // True when the solve of `clp` was cut short: a stop request, a limit.
  bool StopsHere(const ClpSimplex& clp) const;

  static LpOutcome Outcome(MPSolverResponseStatus status, std::string text);

  static LpOutcome Unbounded();

  LpOutcome Optimal(std::unique_ptr<ClpSimplex> clp) const;

  const CoinLinearModel& model_;
  const CoinSolveOptions& options_;
  CoinSolveContext* context_;
  CoinMessageHandler* handler_;
  int level_;
  const CoinPackedMatrix matrix_;
  const std::vector<double> col_lower_;
  const std::vector<double> col_upper_;
  const std::vector<double> row_lower_;
  const std::vector<double> row_upper_;
  ClpStopHandler stop_;
  // The last point that HasBetterPoint found.
  std::vector<double> better_point_;
  // Set when an optimum's confirmation found a ray that refutes it.
  bool improving_ray_ = false;
  // Set when an optimum's proof needed a confirmation that no search gave.
  bool unconfirmed_ = false;
  // Set when no simplex found a point of the model's rows as they stand,
  // and one did over the rows widened (see Solve): the LPs made from then
  // on hold the widened rows.
  bool widened_ = false;
  // See point_found().
  std::vector<double> point_found_;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CLP_SETTLE_H_
