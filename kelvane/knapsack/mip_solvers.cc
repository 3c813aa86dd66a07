// The knapsack handed to the toolkit's general solvers: CBC's branch and cut
// through the COIN-OR back end of the linear solver, and the constraint
// solver (Gecode engine) behind glimbar.  The constraint solver gets the
// incumbent as the constraint "better than it"; CBC's answer is kept only
// when it beats the incumbent.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "kelvane/knapsack/knapsack_problem.h"
#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/linear_solver/model_solver_helper.h"
#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/sat/sat_parameters.pb.h"
#include "kelvane/sat/solve_wrapper.h"

namespace velmora::knapsack {
namespace {

using int128 = __int128;

// The incumbent, proven optimal or not.
Result Keep(const Result& incumbent, bool optimal) {
  Result result = incumbent;
  result.optimal = optimal;
  return result;
}

// `items` packed, when they fit; the profit is summed exactly.
bool Price(const Problem& problem, const std::vector<int>& items,
           int64_t* profit) {
  *profit = 0;
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    int128 weight = 0;
    for (int j : items) weight += problem.weights[d][j];
    if (weight > problem.capacities[d]) return false;
  }
  for (int j : items) *profit += problem.profits[j];
  return true;
}

}  // namespace

Result SolveWithCbc(const Problem& problem, const Result& incumbent,
                    const TimeLimit& time_limit) {
  const int n = problem.num_items();
  if (n == 0) return Keep(incumbent, true);
  const double time_left = time_limit.GetTimeLeft();
  if (time_left <= 0.0) return Keep(incumbent, false);
  MPModelProto model;
  model.set_maximize(true);
  for (int j = 0; j < n; ++j) {
    MPVariableProto* v = model.add_variable();
    v->set_lower_bound(0.0);
    v->set_upper_bound(1.0);
    v->set_is_integer(true);
    v->set_objective_coefficient(static_cast<double>(problem.profits[j]));
  }
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    int128 total = 0;
    for (int64_t w : problem.weights[d]) total += w;
    if (total <= problem.capacities[d]) continue;  // never binds
    MPConstraintProto* c = model.add_constraint();
    c->set_upper_bound(static_cast<double>(problem.capacities[d]));
    for (int j = 0; j < n; ++j) {
      if (problem.weights[d][j] == 0) continue;
      c->add_var_index(j);
      c->add_coefficient(static_cast<double>(problem.weights[d][j]));
    }
  }
  tesk::ModelSolverHelper cbc("cbc");
  // No cut generators and no first solution: the back end has reported
  // proven optima below the true ones on small knapsacks with its cuts
  // (profits {1, 21, 3, 28, 16, 5, 20}, weights {15, 10, 24, 22, 3, 18, 15},
  // capacity 26: 41 instead of 44; with heuristics off too, profits =
  // weights = {319, 42, 326, 621, 371, 223}, capacity 685: 645 instead of
  // 663) and with a first solution (profits = weights = {16479, 34696,
  // 65819, 23239}, capacity 73566, start {0, 1}: 57935 instead of 65819).
  // Without cuts it aborts in CLP's hot start on a model whose first row is
  // a singleton; such rows never bind (every item fits alone) and are not
  // written.
  cbc.SetSolverSpecificParameters("cuts=off");
  if (std::isfinite(time_left)) cbc.SetTimeLimitInSeconds(time_left);
  cbc.SolveModel(model);
  const MPSolutionResponse& response = cbc.response();
  switch (response.status()) {
    case MPSOLVER_OPTIMAL:
    case MPSOLVER_FEASIBLE:
      break;
    case MPSOLVER_MODEL_INVALID:
      throw std::invalid_argument(absl::StrCat(
          "KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER cannot take this problem: ",
          response.status_str()));
    default:  // stopped without a solution
      return Keep(incumbent, false);
  }
  std::vector<int> items;
  for (int j = 0; j < n && j < response.variable_value_size(); ++j) {
    if (std::round(response.variable_value(j)) >= 1.0) items.push_back(j);
  }
  int64_t profit = 0;
  // CBC works in doubles: a solution that misses a capacity after rounding
  // (only possible for weights beyond 2^53) is not taken.
  if (!Price(problem, items, &profit)) return Keep(incumbent, false);
  const bool optimal = response.status() == MPSOLVER_OPTIMAL;
  if (profit <= incumbent.profit) return Keep(incumbent, optimal);
  return Result{profit, std::move(items), optimal};
}

Result SolveWithConstraintSolver(const Problem& problem,
                                 const Result& incumbent,
                                 const TimeLimit& time_limit) {
  const int n = problem.num_items();
  int128 total_profit = 0;
  for (int64_t p : problem.profits) total_profit += p;
  // Nothing better than the incumbent can exist.
  if (total_profit <= incumbent.profit) return Keep(incumbent, true);
  const double time_left = time_limit.GetTimeLeft();
  if (time_left <= 0.0) return Keep(incumbent, false);

  // Variable k is 1 when item order[k] stays out: the engine branches on the
  // variables in order, smallest value first, so its first dive packs the
  // items by decreasing profit per weight, as the greedy does.
  const std::vector<int> order = ByDecreasingRatio(problem);
  sat::CpModelProto model;
  model.set_name("knapsack");
  for (int k = 0; k < n; ++k) {
    sat::IntegerVariableProto* v = model.add_variables();
    v->add_domain(0);
    v->add_domain(1);
  }
  // sum w x <= c  <=>  sum w y >= sum w - c.
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    int128 total = 0;
    for (int64_t w : problem.weights[d]) total += w;
    if (total <= problem.capacities[d]) continue;  // never binds
    if (total > std::numeric_limits<int64_t>::max()) {
      throw std::invalid_argument(absl::StrCat(
          "KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER cannot take this problem: "
          "the weights of dimension ",
          d, " sum beyond the int64 range."));
    }
    sat::LinearConstraintProto* linear =
        model.add_constraints()->mutable_linear();
    for (int k = 0; k < n; ++k) {
      const int64_t w = problem.weights[d][order[k]];
      if (w == 0) continue;
      linear->add_vars(k);
      linear->add_coeffs(w);
    }
    linear->add_domain(static_cast<int64_t>(total - problem.capacities[d]));
    linear->add_domain(static_cast<int64_t>(total));
  }
  // Better than the incumbent: sum p y <= sum p - (incumbent + 1).
  sat::LinearConstraintProto* better =
      model.add_constraints()->mutable_linear();
  sat::CpObjectiveProto* objective = model.mutable_objective();
  for (int k = 0; k < n; ++k) {
    better->add_vars(k);
    better->add_coeffs(problem.profits[order[k]]);
    objective->add_vars(k);
    objective->add_coeffs(problem.profits[order[k]]);
  }
  better->add_domain(0);
  better->add_domain(static_cast<int64_t>(total_profit - incumbent.profit - 1));

  sat::SatParameters parameters;
  parameters.set_num_workers(1);
  if (std::isfinite(time_left)) parameters.set_max_time_in_seconds(time_left);
  sat::SolveWrapper solver;
  solver.SetParameters(parameters);
  const sat::CpSolverResponse response = solver.Solve(model);
  switch (response.status()) {
    case sat::OPTIMAL:
    case sat::FEASIBLE:
      break;
    case sat::INFEASIBLE:  // the incumbent cannot be bettered
      return Keep(incumbent, true);
    case sat::MODEL_INVALID:
      throw std::invalid_argument(absl::StrCat(
          "KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER cannot take this problem: ",
          response.solution_info()));
    default:
      return Keep(incumbent, false);
  }
  std::vector<int> items;
  for (int k = 0; k < n && k < response.solution_size(); ++k) {
    if (response.solution(k) == 0) items.push_back(order[k]);
  }
  std::sort(items.begin(), items.end());
  int64_t profit = 0;
  if (!Price(problem, items, &profit)) return Keep(incumbent, false);
  const bool optimal = response.status() == sat::OPTIMAL;
  if (profit <= incumbent.profit) return Keep(incumbent, optimal);
  return Result{profit, std::move(items), optimal};
}

}  // namespace velmora::knapsack
