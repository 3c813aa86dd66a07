// The knapsack handed to the toolkit's general solvers: CBC's branch and cut
// through the COIN-OR back end of the linear solver, and the constraint
// solver (Gecode engine) behind glimbar.  The constraint solver gets the
// incumbent as the constraint "better than it"; CBC's answer is read
// exactly and kept only when it beats the incumbent (see SolveWithCbc).
// CBC gets items that are multiples of one item as one integer variable
// (see ItemGroups).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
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

ItemGroup SingleItem(const Problem& problem, int j) {
  ItemGroup group;
  group.profit = problem.profits[j];
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    group.weights.push_back(problem.weights[d][j]);
  }
  group.items = {j};
  group.multiples = {1};
  group.total = 1;
  return group;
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
    for (const auto& member : members) {
      groups.push_back(SingleItem(problem, member.first));
    }
  }
  return groups;
}

// The largest y of `group` that the capacities allow on their own: every
// integer point of the model keeps to it, and as a bound of the column it
// spares CBC the rows it settles.  CBC holds rows only to a tolerance that
// grows with their size: the bound is exact where the row is not.
int64_t UpperBound(const Problem& problem, const ItemGroup& group) {
  int64_t bound = group.total;
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    if (group.weights[d] > 0) {
      bound = std::min(bound, problem.capacities[d] / group.weights[d]);
    }
  }
  return bound;
}

// The double next to `value` on the side that loses no integer solution:
// above it for a capacity, below it for a least profit.
double AtLeast(int64_t value) {
  double x = static_cast<double>(value);
  if (static_cast<long double>(x) < value) {
    x = std::nextafter(x, std::numeric_limits<double>::infinity());
  }
  return x;
}
double AtMost(int64_t value) {
  double x = static_cast<double>(value);
  if (static_cast<long double>(x) > value) {
    x = std::nextafter(x, -std::numeric_limits<double>::infinity());
  }
  return x;
}

// What CBC is given: the groups, the capacity rows that can bind, the cover
// cuts found so far (each over single items: at most |cover| - 1 of them)
// and, once CBC has answered, the row "more profit than `at_least` - 1".
MPModelProto CbcModel(const Problem& problem,
                      const std::vector<ItemGroup>& groups,
                      const std::vector<std::vector<int>>& covers,
                      std::optional<int64_t> at_least) {
  MPModelProto model;
  model.set_maximize(true);
  std::vector<int64_t> bounds;
  std::vector<int> column(problem.num_items(), -1);  // of single items
  for (const ItemGroup& group : groups) {
    if (group.items.size() == 1 && group.total == 1) {
      column[group.items[0]] = model.variable_size();
    }
    bounds.push_back(UpperBound(problem, group));
    MPVariableProto* v = model.add_variable();
    v->set_lower_bound(0.0);
    v->set_upper_bound(static_cast<double>(bounds.back()));
    v->set_is_integer(true);
    v->set_objective_coefficient(static_cast<double>(group.profit));
  }
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    int128 most = 0;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
      most += int128{groups[g].weights[d]} * bounds[g];
    }
    if (most <= problem.capacities[d]) continue;  // never binds
    // The row divided by the gcd of its weights, its capacity rounded down:
    // the same integer points, with smaller numbers for CBC's tolerances.
    int64_t divisor = 0;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
      if (bounds[g] > 0) divisor = std::gcd(divisor, groups[g].weights[d]);
    }
    MPConstraintProto* c = model.add_constraint();
    c->set_upper_bound(AtLeast(problem.capacities[d] / divisor));
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
      if (groups[g].weights[d] == 0 || bounds[g] == 0) continue;
      c->add_var_index(g);
      c->add_coefficient(static_cast<double>(groups[g].weights[d] / divisor));
    }
  }
  for (const std::vector<int>& cover : covers) {
    MPConstraintProto* c = model.add_constraint();
    c->set_upper_bound(static_cast<double>(cover.size() - 1));
    for (int j : cover) {
      c->add_var_index(column[j]);
      c->add_coefficient(1.0);
    }
  }
  if (at_least.has_value()) {
    MPConstraintProto* c = model.add_constraint();
    c->set_lower_bound(AtMost(*at_least));
    c->set_upper_bound(std::numeric_limits<double>::infinity());
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
      c->add_var_index(g);
      c->add_coefficient(static_cast<double>(groups[g].profit));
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
  return model;
}

// The items of CBC's point: those whose multiples make each column's
// rounded value, or the largest sum of the group's multiples below it.
std::vector<int> ReadPoint(const std::vector<ItemGroup>& groups,
                           const MPSolutionResponse& response) {
  std::vector<int> items;
  for (int g = 0; g < static_cast<int>(groups.size()) &&
                  g < response.variable_value_size();
       ++g) {
    const ItemGroup& group = groups[g];
    const double value = response.variable_value(g);
    if (!std::isfinite(value)) continue;
    int64_t y = static_cast<int64_t>(std::clamp(
        std::round(value), 0.0, static_cast<double>(group.total)));
    while (y > 0 && group.Unpack(y).empty()) --y;
    const std::vector<int> packed = group.Unpack(y);
    items.insert(items.end(), packed.begin(), packed.end());
  }
  std::sort(items.begin(), items.end());
  return items;
}

// Whether CBC's proven optimum `objective` shows that no solution has more
// profit than `profit`.  CBC proves it over a set a little wider than the
// problem's (its rows and integers hold to tolerances), so it bounds every
// solution; profits are integers, and below 2^52 the double tells halves
// apart.  Beyond, CBC's proof cannot tell one unit from the next.
bool Bounds(double objective, int64_t profit) {
  constexpr double kExact = 4503599627370496.0;  // 2^52
  return std::isfinite(objective) && std::abs(objective) < kExact &&
         static_cast<long double>(profit) + 0.5L >= objective;
}


// The capacities that `items` exceed.
std::vector<int> Exceeded(const Problem& problem,
                          const std::vector<int>& items) {
  std::vector<int> over;
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    int128 weight = 0;
    for (int j : items) weight += problem.weights[d][j];
    if (weight > problem.capacities[d]) over.push_back(d);
  }
  return over;
}

// `items` made feasible: items go by increasing profit per surrogate weight
// until they fit, then the others are packed by decreasing ratio while they
// fit, as the greedy does.  Exact.
Result Repair(const Problem& problem, const std::vector<int>& items) {
  const int dims = problem.num_dimensions();
  const std::vector<int> order = ByDecreasingRatio(problem);
  std::vector<bool> packed(problem.num_items(), false);
  for (int j : items) packed[j] = true;
  std::vector<int128> load(dims, 0);
  for (int j : items) {
    for (int d = 0; d < dims; ++d) load[d] += problem.weights[d][j];
  }
  auto over = [&] {
    for (int d = 0; d < dims; ++d) {
      if (load[d] > problem.capacities[d]) return true;
    }
    return false;
  };
  for (auto it = order.rbegin(); it != order.rend() && over(); ++it) {
    if (!packed[*it]) continue;
    packed[*it] = false;
    for (int d = 0; d < dims; ++d) load[d] -= problem.weights[d][*it];
  }
  Result result;
  for (int j : order) {
    if (!packed[j]) {
      bool fits = true;
      for (int d = 0; d < dims && fits; ++d) {
        fits = load[d] + problem.weights[d][j] <= problem.capacities[d];
      }
      if (!fits) continue;
      packed[j] = true;
      for (int d = 0; d < dims; ++d) load[d] += problem.weights[d][j];
    }
    result.profit += problem.profits[j];
    result.items.push_back(j);
  }
  std::sort(result.items.begin(), result.items.end());
  return result;
}

// Items of `items` that exceed capacity d together while each proper subset
// fits: no solution packs them all.  The light ones go first, so that the
// cover stays short and its cut strong.
std::vector<int> MinimalCover(const Problem& problem,
                              const std::vector<int>& items, int d) {
  std::vector<int> cover;
  int128 weight = 0;
  for (int j : items) {
    if (problem.weights[d][j] == 0) continue;
    cover.push_back(j);
    weight += problem.weights[d][j];
  }
  std::sort(cover.begin(), cover.end(), [&](int a, int b) {
    return problem.weights[d][a] != problem.weights[d][b]
               ? problem.weights[d][a] < problem.weights[d][b]
               : a < b;
  });
  std::vector<int> kept;
  for (int j : cover) {
    if (weight - problem.weights[d][j] > problem.capacities[d]) {
      weight -= problem.weights[d][j];
    } else {
      kept.push_back(j);
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// Replaces each group that holds one of `items` by its single items, so that
// cuts can name them.
void SplitGroups(const Problem& problem, const std::vector<int>& items,
                 std::vector<ItemGroup>* groups) {
  std::vector<bool> named(problem.num_items(), false);
  for (int j : items) named[j] = true;
  std::vector<ItemGroup> split;
  for (ItemGroup& group : *groups) {
    const bool single = group.items.size() == 1 && group.total == 1;
    const bool touched =
        std::any_of(group.items.begin(), group.items.end(),
                    [&](int j) { return named[j]; });
    if (single || !touched) {
      split.push_back(std::move(group));
      continue;
    }
    for (int j : group.items) split.push_back(SingleItem(problem, j));
  }
  *groups = std::move(split);
}

}  // namespace

// CBC searches a set a little wider than the problem's: its rows hold to a
// tolerance, and a point it proves optimal may exceed a capacity by a few
// units where the weights are large.  Its answer is therefore read exactly:
// a point that does not fit is repaired (and may still beat the incumbent),
// and its optimum bounds every solution.  When that bound is not reached,
// CBC searches again with cover cuts that exclude the points that did not
// fit and with a row that asks for more than the best solution.  Where the
// points keep missing the capacities, or a round cannot change the model,
// the branch and bound of the multi-dimensional type (exact) gets the rest
// of the time.  So the answer is never worse than the incumbent, and
// unproven only when the time limit cuts the search short.
Result SolveWithCbc(const Problem& problem, const Result& incumbent,
                    const TimeLimit& time_limit) {
  const int n = problem.num_items();
  if (n == 0) return Keep(incumbent, true);
  if (time_limit.GetTimeLeft() <= 0.0) return Keep(incumbent, false);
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
  int64_t total_profit = 0;  // fits: Init checked the sum
  for (int64_t p : problem.profits) total_profit += p;
  std::vector<ItemGroup> groups = ItemGroups(problem);
  std::vector<std::vector<int>> covers;
  std::optional<int64_t> at_least;
  Result best = Keep(incumbent, false);
  int unfit_points = 0;
  while (true) {
    const double time_left = time_limit.GetTimeLeft();
    if (time_left <= 0.0) return best;
    tesk::ModelSolverHelper cbc("cbc");
    // No cut generators and no first solution: the back end has reported
    // proven optima below the true ones on small knapsacks with its cuts
    // (profits {1, 21, 3, 28, 16, 5, 20}, weights {15, 10, 24, 22, 3, 18,
    // 15}, capacity 26: 41 instead of 44; with heuristics off too, profits =
    // weights = {319, 42, 326, 621, 371, 223}, capacity 685: 645 instead of
    // 663) and with a first solution (profits = weights = {16479, 34696,
    // 65819, 23239}, capacity 73566, start {0, 1}: 57935 instead of 65819).
    // Without cuts it aborts in CLP's hot start on a model whose first row
    // is a singleton; such rows never bind (the column bounds settle them)
    // and are not written.
    cbc.SetSolverSpecificParameters("cuts=off");
    if (std::isfinite(time_left)) cbc.SetTimeLimitInSeconds(time_left);
    cbc.SolveModel(CbcModel(problem, groups, covers, at_least));
    const MPSolutionResponse& response = cbc.response();
    switch (response.status()) {
      case MPSOLVER_OPTIMAL:
      case MPSOLVER_FEASIBLE:
        break;
      case MPSOLVER_INFEASIBLE:
        // Nothing beats the best solution: the cuts hold for every solution.
        if (at_least.has_value()) {
          best.optimal = true;
          return best;
        }
        return SolveByBranchAndBound(problem, best, time_limit);
      case MPSOLVER_MODEL_INVALID:
        throw std::invalid_argument(absl::StrCat(
            "KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER cannot take this "
            "problem: ",
            response.status_str()));
      default:  // stopped without a solution
        if (time_limit.LimitReached()) return best;
        return SolveByBranchAndBound(problem, best, time_limit);
    }
    const std::vector<int> point = ReadPoint(groups, response);
    const std::vector<int> over = Exceeded(problem, point);
    bool changed = false;
    const Result found =
        over.empty() ? Result{0, point, false} : Repair(problem, point);
    int64_t profit = 0;
    if (Price(problem, found.items, &profit) && profit > best.profit) {
      best = Result{profit, found.items, false};
      changed = true;
    }
    if (best.profit == total_profit ||
        (response.status() == MPSOLVER_OPTIMAL &&
         Bounds(response.objective_value(), best.profit))) {
      best.optimal = true;
      return best;
    }
    if (time_limit.LimitReached()) return best;
    // A point that does not fit shows CBC's tolerances at work: the exact
    // search goes on instead, at once for one dimension (where it is
    // strong), after the cuts have had one more round for several.
    if (!over.empty() &&
        ++unfit_points == (problem.num_dimensions() == 1 ? 1 : 2)) {
      return SolveByBranchAndBound(problem, best, time_limit);
    }
    for (int d : over) {
      std::vector<int> cover = MinimalCover(problem, point, d);
      SplitGroups(problem, cover, &groups);
      covers.push_back(std::move(cover));
      changed = true;
    }
    if (!at_least.has_value() || *at_least != best.profit + 1) {
      at_least = best.profit + 1;
      changed = true;
    }
    if (!changed) return SolveByBranchAndBound(problem, best, time_limit);
  }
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
