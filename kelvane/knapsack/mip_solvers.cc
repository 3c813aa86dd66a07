// The knapsack handed to the toolkit's general solvers: CBC's branch and cut
// through the COIN-OR back end of the linear solver, and the constraint
// solver (Gecode engine) behind glimbar.  The constraint solver gets the
// incumbent as the constraint "better than it"; CBC's answer is kept only
// when it beats the incumbent.  CBC gets items that are multiples of one
// item as one integer variable (see ItemGroups).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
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

// The largest number CBC is given; larger ones are refused by the linear
// solver's checks.
constexpr double kCbcMaxNumber = 1e12;
// A group's multiples are summed by a table of this many entries at most.
constexpr int64_t kMaxGroupTable = int64_t{1} << 22;
// A group whose sums of multiples fall into more runs than this is left as
// single items.
constexpr int kMaxRuns = 16;

// Items that are multiples of one item (profit and every weight) are one
// integer variable y of CBC: with k of them, each a multiple a_i of a unit
// item on that ray, CBC sees "y times the unit" where y is one of the sums
// of the a_i.  Those sums form a few runs of consecutive integers (gaps
// appear near 0 and near the total), and y in one of them is written with a
// binary per run.  The problem is the same, but the search no longer
// branches through the many interchangeable ways of packing the same total:
// instances built from a few items and their multiples ("spanner"
// instances) of 23-40 items took CBC more than 10 s as single items.
struct ItemGroup {
  int64_t profit = 0;            // of one unit
  std::vector<int64_t> weights;  // of one unit, [dimension]
  std::vector<int> items;
  std::vector<int64_t> multiples;  // a_i of each item
  int64_t total = 0;               // the sum of the a_i, y's upper bound
  // The sums of multiples as runs [first, last]; empty for a single item.
  std::vector<std::pair<int64_t, int64_t>> runs;
  // first_item[s]: the first item (index into `items`) with which the sum s
  // was reached, -1 for none (and for 0).
  std::vector<int> first_item;

  // Items whose multiples sum to `y`, or nothing when none do.
  std::vector<int> Unpack(int64_t y) const {
    if (y <= 0 || y > total) return {};
    if (items.size() == 1) return items;
    std::vector<int> packed;
    while (y > 0) {
      const int k = first_item[y];
      if (k < 0) return {};
      packed.push_back(items[k]);
      y -= multiples[k];
    }
    return packed;
  }
};

// Fills `group.first_item` and `group.runs`; false when the table would be
// too large or the sums too scattered.
bool FindRuns(ItemGroup& group) {
  if (static_cast<int64_t>(group.items.size()) >
      kMaxGroupTable / (group.total + 1)) {
    return false;
  }
  std::vector<int>& first = group.first_item;
  first.assign(group.total + 1, -1);
  int64_t reached = 0;  // the largest sum of the items so far
  for (int k = 0; k < static_cast<int>(group.items.size()); ++k) {
    const int64_t a = group.multiples[k];
    // Downwards, so that first[sum - a] still tells the earlier items.
    for (int64_t sum = reached + a; sum >= a; --sum) {
      if (first[sum] < 0 && (sum == a || first[sum - a] >= 0)) first[sum] = k;
    }
    reached += a;
  }
  group.runs.clear();
  for (int64_t sum = 0; sum <= group.total; ++sum) {
    if (sum > 0 && first[sum] < 0) continue;
    if (!group.runs.empty() && group.runs.back().second == sum - 1) {
      group.runs.back().second = sum;
    } else {
      if (static_cast<int>(group.runs.size()) == kMaxRuns) return false;
      group.runs.emplace_back(sum, sum);
    }
  }
  return true;
}

std::vector<ItemGroup> ItemGroups(const Problem& problem) {
  const int n = problem.num_items();
  const int dims = problem.num_dimensions();
  // Items by their primitive vector (profit, weights) / gcd.
  std::map<std::vector<int64_t>, std::vector<std::pair<int, int64_t>>> rays;
  for (int j = 0; j < n; ++j) {
    int64_t g = problem.profits[j];  // positive
    for (int d = 0; d < dims; ++d) g = std::gcd(g, problem.weights[d][j]);
    std::vector<int64_t> key = {problem.profits[j] / g};
    for (int d = 0; d < dims; ++d) key.push_back(problem.weights[d][j] / g);
    rays[std::move(key)].emplace_back(j, g);
  }
  std::vector<ItemGroup> groups;
  auto single = [&](int j) {
    ItemGroup group;
    group.profit = problem.profits[j];
    for (int d = 0; d < dims; ++d) {
      group.weights.push_back(problem.weights[d][j]);
    }
    group.items = {j};
    group.multiples = {1};
    group.total = 1;
    return group;
  };
  for (const auto& [key, members] : rays) {
    if (members.size() > 1) {
      // The unit is the ray's vector times the gcd of the multiples, so
      // that equal items make one run.
      int64_t unit = 0;
      for (const auto& member : members) unit = std::gcd(unit, member.second);
      ItemGroup group;
      group.profit = key[0] * unit;
      for (auto it = key.begin() + 1; it != key.end(); ++it) {
        group.weights.push_back(*it * unit);
      }
      int128 total = 0;
      for (const auto& [j, a] : members) {
        group.items.push_back(j);
        group.multiples.push_back(a / unit);
        total += a / unit;
      }
      if (total < kMaxGroupTable) {
        group.total = static_cast<int64_t>(total);
        if (FindRuns(group)) {
          groups.push_back(std::move(group));
          continue;
        }
      }
    }
    for (const auto& member : members) groups.push_back(single(member.first));
  }
  return groups;
}

}  // namespace

Result SolveWithCbc(const Problem& problem, const Result& incumbent,
                    const TimeLimit& time_limit) {
  const int n = problem.num_items();
  if (n == 0) return Keep(incumbent, true);
  const double time_left = time_limit.GetTimeLeft();
  if (time_left <= 0.0) return Keep(incumbent, false);
  // The range is the problem's own, whatever the groups make of it.
  for (int j = 0; j < n; ++j) {
    const int64_t* largest = &problem.profits[j];
    for (int d = 0; d < problem.num_dimensions(); ++d) {
      if (problem.weights[d][j] > *largest) largest = &problem.weights[d][j];
    }
    if (static_cast<double>(*largest) > kCbcMaxNumber) {
      throw std::invalid_argument(absl::StrCat(
          "KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER cannot take this problem: "
          "item ",
          j, " has a profit or weight of ", *largest, ", beyond ",
          kCbcMaxNumber, "."));
    }
  }
  const std::vector<ItemGroup> groups = ItemGroups(problem);
  MPModelProto model;
  model.set_maximize(true);
  for (const ItemGroup& group : groups) {
    MPVariableProto* v = model.add_variable();
    v->set_lower_bound(0.0);
    v->set_upper_bound(static_cast<double>(group.total));
    v->set_is_integer(true);
    v->set_objective_coefficient(static_cast<double>(group.profit));
  }
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    int128 total = 0;
    for (int64_t w : problem.weights[d]) total += w;
    if (total <= problem.capacities[d]) continue;  // never binds
    MPConstraintProto* c = model.add_constraint();
    c->set_upper_bound(static_cast<double>(problem.capacities[d]));
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
      if (groups[g].weights[d] == 0) continue;
      c->add_var_index(g);
      c->add_coefficient(static_cast<double>(groups[g].weights[d]));
    }
  }
  // y in one of its group's runs: one binary z_r per run, sum_r z_r = 1,
  // sum_r first_r z_r <= y <= sum_r last_r z_r.  After the capacity rows,
  // which stay the model's first rows.
  for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
    const auto& runs = groups[g].runs;
    if (runs.size() < 2) continue;
    MPConstraintProto* one = model.add_constraint();
    one->set_lower_bound(1.0);
    one->set_upper_bound(1.0);
    MPConstraintProto* above = model.add_constraint();  // y - sum first z
    above->set_lower_bound(0.0);
    above->set_upper_bound(std::numeric_limits<double>::infinity());
    MPConstraintProto* below = model.add_constraint();  // y - sum last z
    below->set_lower_bound(-std::numeric_limits<double>::infinity());
    below->set_upper_bound(0.0);
    for (MPConstraintProto* c : {above, below}) {
      c->add_var_index(g);
      c->add_coefficient(1.0);
    }
    for (const auto& [first, last] : runs) {
      const int z = model.variable_size();
      MPVariableProto* v = model.add_variable();
      v->set_lower_bound(0.0);
      v->set_upper_bound(1.0);
      v->set_is_integer(true);
      one->add_var_index(z);
      one->add_coefficient(1.0);
      if (first != 0) {
        above->add_var_index(z);
        above->add_coefficient(-static_cast<double>(first));
      }
      below->add_var_index(z);
      below->add_coefficient(-static_cast<double>(last));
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
  for (int g = 0; g < static_cast<int>(groups.size()) &&
                  g < response.variable_value_size();
       ++g) {
    const double y = std::clamp(std::round(response.variable_value(g)), 0.0,
                                static_cast<double>(groups[g].total));
    const std::vector<int> packed =
        groups[g].Unpack(static_cast<int64_t>(y));
    // The runs admit only sums that some items make.
    if (y > 0.0 && packed.empty()) return Keep(incumbent, false);
    items.insert(items.end(), packed.begin(), packed.end());
  }
  std::sort(items.begin(), items.end());
  int64_t profit = 0;
  // CBC works in doubles: a solution that misses a capacity after rounding
  // (only possible for weights beyond 2^53) is not taken.
  if (!Price(problem, items, &profit)) return Keep(incumbent, false);
  // Nor is an optimum that the unpacked items do not reach.
  const bool optimal =
      response.status() == MPSOLVER_OPTIMAL &&
      std::abs(static_cast<double>(profit) - response.objective_value()) <=
          1e-6 * std::max(1.0, std::abs(response.objective_value()));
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
