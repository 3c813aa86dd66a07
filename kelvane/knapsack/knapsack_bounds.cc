// What every knapsack algorithm shares: the surrogate constraint, the greedy
// solution and the fixing of items by LP bounds.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "kelvane/knapsack/knapsack_problem.h"
#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/linear_solver/model_solver_helper.h"

namespace velmora::knapsack {
namespace {

using int128 = __int128;

// The LP relaxation of `problem` in the toolkit's model message.
MPModelProto LpRelaxation(const Problem& problem) {
  // Each item becomes a variable in [0, 1] with its profit as the objective, and each dimension
  // becomes one row bounded by its capacity; zero weights are left out of the rows.
  MPModelProto model;
  model.set_maximize(true);
  for (int j = 0; j < problem.num_items(); ++j) {
    MPVariableProto* v = model.add_variable();
    v->set_lower_bound(0.0);
    v->set_upper_bound(1.0);
    v->set_objective_coefficient(static_cast<double>(problem.profits[j]));
  }
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    MPConstraintProto* c = model.add_constraint();
    c->set_upper_bound(static_cast<double>(problem.capacities[d]));
    for (int j = 0; j < problem.num_items(); ++j) {
      if (problem.weights[d][j] == 0) continue;
      c->add_var_index(j);
      c->add_coefficient(static_cast<double>(problem.weights[d][j]));
    }
  }
  return model;
}

}  // namespace

std::vector<double> SurrogateMultipliers(const Problem& problem,
                                         const TimeLimit& time_limit) {
  const int num_dims = problem.num_dimensions();
  // The fallback weights each dimension by 1 / max(1, capacity), so capacities {50, 200} give
  // {0.02, 0.005}, and a zero capacity gives 1 without dividing by zero.
  std::vector<double> fallback(num_dims);
  for (int d = 0; d < num_dims; ++d) {
    fallback[d] = 1.0 / std::max<double>(1.0, problem.capacities[d]);
  }
  if (problem.num_items() == 0) return fallback;
  const double time_left = time_limit.GetTimeLeft();
  // An expired limit skips the LP entirely; an infinite one is not passed on to the LP solver.
  if (time_left <= 0.0) return fallback;
  tesk::ModelSolverHelper clp("clp");
  if (std::isfinite(time_left)) clp.SetTimeLimitInSeconds(time_left);
  clp.SolveModel(LpRelaxation(problem));
  const MPSolutionResponse& response = clp.response();
  // Unless the LP is optimal and reports exactly one dual per dimension, the fallback is used.
  if (response.status() != MPSOLVER_OPTIMAL ||
      response.dual_value_size() != num_dims) {
    return fallback;
  }
  std::vector<double> duals(num_dims);
  double scale = 0.0;
  for (int d = 0; d < num_dims; ++d) {
    const double u = std::abs(response.dual_value(d));
    if (!std::isfinite(u)) return fallback;
    duals[d] = u;
    // scale is the largest product of a dual and its capacity; dividing by it makes that product 1
    // and keeps every other product at most 1.
    scale = std::max(scale, u * std::max<double>(1.0, problem.capacities[d]));
  }
  if (!(scale > 0.0)) return fallback;  // no dimension binds in the LP
  for (double& u : duals) u /= scale;
  return duals;
}

std::vector<long double> SurrogateWeights(const Problem& problem) {
  std::vector<long double> s(problem.num_items(), 0.0L);
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    const long double u = problem.multipliers[d];
    // A zero multiplier drops that dimension from the surrogate weight.
    if (u == 0) continue;
    for (int j = 0; j < problem.num_items(); ++j) {
      s[j] += u * static_cast<long double>(problem.weights[d][j]);
    }
  }
  return s;
}

std::vector<int> ByDecreasingRatio(const Problem& problem) {
  std::vector<int> order(problem.num_items());
  std::iota(order.begin(), order.end(), 0);
  const std::vector<int64_t>& p = problem.profits;
  // With one dimension, p[a]/w[a] > p[b]/w[b] is tested as p[a]*w[b] > p[b]*w[a] in 128 bits. That
  // product cannot overflow and needs no division, so a weightless item with profit outranks any
  // weighted one. Ties go to the lower index, which keeps the order deterministic.
  if (problem.num_dimensions() == 1) {
    const std::vector<int64_t>& w = problem.weights[0];
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const int128 lhs = int128{p[a]} * w[b];
      const int128 rhs = int128{p[b]} * w[a];
      return lhs != rhs ? lhs > rhs : a < b;
    });
    return order;
  }
  const std::vector<long double> s = SurrogateWeights(problem);
  std::vector<long double> ratio(problem.num_items());
  for (int j = 0; j < problem.num_items(); ++j) {
    // A zero surrogate weight gets an infinite ratio, so the item is tried first.
    ratio[j] = s[j] > 0 ? p[j] / s[j] : HUGE_VALL;
  }
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return ratio[a] != ratio[b] ? ratio[a] > ratio[b] : a < b;
  });
  return order;
}

Result Greedy(const Problem& problem) {
  Result result;
  std::vector<int64_t> left = problem.capacities;
  // Tries every item in ratio order and skips one that does not fit rather than stopping, so
  // later, smaller items can still use the room left.
  for (int j : ByDecreasingRatio(problem)) {
    bool fits = true;
    for (int d = 0; d < problem.num_dimensions() && fits; ++d) {
      fits = problem.weights[d][j] <= left[d];
    }
    if (!fits) continue;
    for (int d = 0; d < problem.num_dimensions(); ++d) {
      left[d] -= problem.weights[d][j];
    }
    result.profit += problem.profits[j];
    result.items.push_back(j);
  }
  // Sorted so that the result lists items by increasing index.
  std::sort(result.items.begin(), result.items.end());
  return result;
}

// An item whose LP value is 1 (0) and whose reduced cost shows that
// setting it to 0 (1) drops the LP bound below lower_bound + 1 is 1 (0) in
// every solution better than lower_bound: those are fixed.  The bound of
// one dimension is computed exactly in 128-bit integers; that of several
// dimensions, on the surrogate constraint, in long double with a margin
// that only ever keeps an item free.
bool ReduceByBounds(const Problem& problem, int64_t lower_bound,
                    std::vector<int>* fixed) {
  const int n = problem.num_items();
  fixed->assign(n, -1);
  // An empty problem fixes nothing and reports that nothing beats lower_bound.
  if (n == 0) return false;
  const std::vector<int> order = ByDecreasingRatio(problem);
  // Profits are integers, so improving on lower_bound means reaching at least lower_bound + 1.
  const int128 target = int128{lower_bound} + 1;
  if (problem.num_dimensions() == 1) {
    const std::vector<int64_t>& w = problem.weights[0];
    const std::vector<int64_t>& p = problem.profits;
    const int64_t capacity = problem.capacities[0];
    int128 used = 0;
    int128 packed_profit = 0;
    int k = 0;
    // Packs whole items in ratio order until the next one, the break item b, does not fit. The LP
    // bound U is their profit plus the leftover capacity filled with a fraction of b.
    while (k < n && used + w[order[k]] <= capacity) {
      used += w[order[k]];
      packed_profit += p[order[k]];
      ++k;
    }
    // All items fit, so U is their total, and it beats lower_bound only if it reaches target.
    if (k == n) return packed_profit >= target;
    const int b = order[k];
    // U * w_b = packed_profit * w_b + (capacity - used) * p_b; both sides
    // of U < target lose packed_profit * w_b, which keeps them in range.
    const int128 lhs = static_cast<int128>(capacity - used) * p[b];
    const int128 rhs = (target - packed_profit) * w[b];
    // Example: profits {60,100,120}, weights {10,20,30}, capacity 50 and lower_bound 160 give k =
    // 2, lhs = 20 * 120 = 2400 and rhs = 1 * 30 = 30. So U = 240 is not below 161, and the search
    // for fixings goes on.
    if (lhs < rhs) return false;
    for (int i = 0; i < n; ++i) {
      const int j = order[i];
      if (i == k) continue;
      // reduced / w[b] is how far U falls when item j is flipped, scaled by w[b] like lhs and rhs.
      // In the example, item 0 gives 60*30 - 10*120 = 600, and 2400 - 600 is not below 30, so it
      // stays free.
      int128 reduced = int128{p[j]} * w[b] - int128{w[j]} * p[b];
      if (reduced < 0) reduced = -reduced;
      // Items packed before the break item are fixed in, and those after it are fixed out.
      if (lhs - reduced < rhs) (*fixed)[j] = i < k ? 1 : 0;
    }
    return true;
  }
  const std::vector<long double> s = SurrogateWeights(problem);
  long double capacity = 0;
  for (int d = 0; d < problem.num_dimensions(); ++d) {
    capacity += problem.multipliers[d] *
                static_cast<long double>(problem.capacities[d]);
  }
  long double used = 0;
  long double bound = 0;
  int k = 0;
  // Runs the same bound on the surrogate constraint. With nonnegative multipliers every feasible
  // packing also satisfies that constraint, so the bound holds for the original problem.
  while (k < n && used + s[order[k]] <= capacity) {
    used += s[order[k]];
    bound += problem.profits[order[k]];
    ++k;
  }
  if (k == n) return true;  // the surrogate settles nothing
  const int b = order[k];
  // s[b] is positive here: the packed weight never exceeds capacity, so an item of zero surrogate
  // weight would have fit.
  const long double rate = problem.profits[b] / s[b];
  bound += (capacity - used) * rate;
  const long double margin = 1e-9L * (std::abs(bound) + 1);
  const long double goal = static_cast<long double>(target);
  if (bound + margin < goal) return false;
  for (int i = 0; i < n; ++i) {
    if (i == k) continue;
    const int j = order[i];
    // Flipping item j moves the bound by |p_j - rate * s_j|, and the margin is added before the
    // comparison with target.
    const long double reduced = std::abs(problem.profits[j] - rate * s[j]);
    if (bound - reduced + margin < goal) (*fixed)[j] = i < k ? 1 : 0;
  }
  return true;
}

}  // namespace velmora::knapsack
