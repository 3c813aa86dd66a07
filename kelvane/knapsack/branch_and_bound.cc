// Depth-first branch and bound over the items by decreasing profit per
// weight, with Dantzig's bound (the LP relaxation of the knapsack) at every
// node: exact in 128-bit integers for one dimension, over the surrogate
// constraint of the LP duals for several.  Each search starts from the
// incumbent it is given, dives packing first and reads the time limit once
// per 1024 nodes.
//
// Two facts of the integers make the searches exact where the bound alone
// is not.  Every solution's profit is a multiple of the gcd of the profits,
// so a node is pruned unless its bound reaches the best profit plus that
// gcd.  And identical items (the same profit and weights) are packed in
// order: a copy goes in only after the copy before it, so k copies of an
// item are one branch per count instead of one per subset of copies.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <vector>

#include "kelvane/knapsack/knapsack_problem.h"

namespace velmora::knapsack {
namespace {

using int128 = __int128;

constexpr uint64_t kNodesPerClockRead = 1024;
// Memory for the states and the nodes of the breadth-first search of one
// dimension.
constexpr int64_t kMaxCoreBytes = int64_t{1} << 30;

// The gcd of the profits (all positive): every solution's profit is a
// multiple of it.  1 for no item.
int64_t ProfitGcd(const Problem& problem) {
  int64_t g = 0;
  for (int64_t p : problem.profits) g = std::gcd(g, p);
  return g > 0 ? g : 1;
}

// For each position of `order`, the position of the previous item identical
// to its item (the same profit and weights), or -1.
std::vector<int> PreviousCopies(const Problem& problem,
                                const std::vector<int>& order) {
  std::map<std::vector<int64_t>, int> last;
  std::vector<int> previous(order.size(), -1);
  for (int k = 0; k < static_cast<int>(order.size()); ++k) {
    std::vector<int64_t> key = {problem.profits[order[k]]};
    for (int d = 0; d < problem.num_dimensions(); ++d) {
      key.push_back(problem.weights[d][order[k]]);
    }
    auto [it, inserted] = last.emplace(std::move(key), k);
    if (!inserted) {
      previous[k] = it->second;
      it->second = k;
    }
  }
  return previous;
}

// One dimension, items sorted by decreasing ratio, with the prefix sums
// that give Dantzig's bound in O(log n).
class SortedItems {
 public:
  explicit SortedItems(const Problem& problem)
      : order_(ByDecreasingRatio(problem)),
        n_(problem.num_items()),
        p_(n_),
        w_(n_),
        weight_sum_(n_ + 1, 0),
        profit_sum_(n_ + 1, 0),
        min_weight_(n_ + 1, std::numeric_limits<int64_t>::max()),
        previous_copy_(PreviousCopies(problem, order_)),
        profit_gcd_(ProfitGcd(problem)) {
    for (int k = 0; k < n_; ++k) {
      p_[k] = problem.profits[order_[k]];
      w_[k] = problem.weights[0][order_[k]];
      weight_sum_[k + 1] = weight_sum_[k] + w_[k];
      profit_sum_[k + 1] = profit_sum_[k] + p_[k];
    }
    for (int k = n_ - 1; k >= 0; --k) {
      min_weight_[k] = std::min(min_weight_[k + 1], w_[k]);
    }
  }

  int size() const { return n_; }
  int64_t profit(int k) const { return p_[k]; }
  int64_t weight(int k) const { return w_[k]; }
  int item(int k) const { return order_[k]; }
  // The position of the previous copy of item k, or -1.
  int previous_copy(int k) const { return previous_copy_[k]; }
  // The profit that a solution must beat `best` by.
  int128 Goal(int64_t best) const { return int128{best} + profit_gcd_; }
  // Nothing from position k on fits in `room`.
  bool NothingFits(int k, int64_t room) const { return room < min_weight_[k]; }
  // The most that items k.. can add within `room`, rounded down.
  int64_t Bound(int k, int64_t room) const {
    const int128 reach = weight_sum_[k] + room;
    const int m = static_cast<int>(std::upper_bound(weight_sum_.begin() + k,
                                                    weight_sum_.end(), reach) -
                                   weight_sum_.begin()) -
                  1;
    int128 bound = profit_sum_[m] - profit_sum_[k];
    if (m < n_) bound += (reach - weight_sum_[m]) * p_[m] / w_[m];
    return static_cast<int64_t>(bound);  // at most the total profit
  }

 private:
  std::vector<int> order_;
  int n_;
  std::vector<int64_t> p_;
  std::vector<int64_t> w_;
  std::vector<int128> weight_sum_;
  std::vector<int128> profit_sum_;
  std::vector<int64_t> min_weight_;
  std::vector<int> previous_copy_;
  int64_t profit_gcd_;
};

Result Finish(const Result& incumbent, int64_t best, bool improved,
              std::vector<int> items, bool complete) {
  Result result;
  result.optimal = complete;
  if (!improved) {
    result.profit = incumbent.profit;
    result.items = incumbent.items;
    return result;
  }
  result.profit = best;
  result.items = std::move(items);
  std::sort(result.items.begin(), result.items.end());
  return result;
}


// One dimension, breadth first: dynamic programming over an expanding core
// of items around the break item (the first that the greedy cannot pack),
// with bounds.  A state is one way of changing the break solution inside the
// core [s, t): its weight, its profit and a node that records which items it
// changed.  Each step widens the core by one item on the right (states may
// pack it) and one on the left (states may unpack it); dominated states
// (heavier, yet no more profitable) and states whose Dantzig bound cannot
// beat the best solution go.  The search ends when no state is left, with
// the best solution proven optimal.  Strongly correlated instances, where
// the depth-first search drowns in equal bounds, are solved in a narrow
// band of weights around the capacity this way.
class CoreStates {
 public:
  CoreStates(const Problem& problem, const Result& incumbent,
             const TimeLimit& limit, int64_t max_bytes)
      : items_(problem),
        limit_(limit),
        capacity_(problem.capacities[0]),
        // Vectors grow by doubling: nodes may hold twice their size, and
        // the two state buffers twice the largest list each.
        max_nodes_(max_bytes / static_cast<int64_t>(2 * sizeof(Node) +
                                                     4 * sizeof(State))),
        best_(incumbent.profit) {}

  // False when the states outgrow the memory budget; `result` then holds
  // the best solution found, not proven.
  bool Run(const Result& incumbent, Result* result) {
    const int n = items_.size();
    int b = 0;
    int128 weight = 0;
    int64_t profit = 0;
    while (b < n && weight + items_.weight(b) <= capacity_) {
      weight += items_.weight(b);
      profit += items_.profit(b);
      ++b;
    }
    break_ = b;
    Offer(weight, profit, kRoot);
    states_.push_back({weight, profit, kRoot});
    int s = b;
    int t = b;
    bool complete = true;
    bool fits = true;
    while (!states_.empty() && (s > 0 || t < n)) {
      if (limit_.LimitReached()) {
        complete = false;
        break;
      }
      if (t < n) {
        Move(t, +1);
        ++t;
        Prune(s, t);
      }
      if (s > 0 && !states_.empty()) {
        Move(s - 1, -1);
        --s;
        Prune(s, t);
      }
      if (static_cast<int64_t>(nodes_.size() + states_.size()) > max_nodes_) {
        fits = false;
        complete = false;
        break;
      }
    }
    result->optimal = complete;
    if (best_node_ == kIncumbent) {
      result->profit = incumbent.profit;
      result->items = incumbent.items;
      return fits;
    }
    std::vector<bool> packed(n, false);
    for (int k = 0; k < break_; ++k) packed[k] = true;
    for (int64_t v = best_node_; v != kRoot; v = nodes_[v].parent) {
      packed[nodes_[v].position] = !packed[nodes_[v].position];
    }
    result->profit = best_;
    result->items.clear();
    for (int k = 0; k < n; ++k) {
      if (packed[k]) result->items.push_back(items_.item(k));
    }
    std::sort(result->items.begin(), result->items.end());
    return fits;
  }

 private:
  static constexpr int64_t kRoot = -1;
  static constexpr int64_t kIncumbent = -2;
  struct State {
    int128 weight;
    int64_t profit;
    int64_t node;
  };
  struct Node {
    int64_t parent;
    int position;
  };

  void Offer(int128 weight, int64_t profit, int64_t node) {
    if (weight <= capacity_ && profit > best_) {
      best_ = profit;
      best_node_ = node;
    }
  }

  // Every state, and every state with item `k` packed (sign +1) or unpacked
  // (-1), merged by weight with the dominated ones dropped.
  void Move(int k, int sign) {
    const int128 dw = sign * int128{items_.weight(k)};
    const int64_t dp = sign * items_.profit(k);
    next_.clear();
    next_.reserve(states_.size() * 2);
    size_t i = 0;  // states as they are
    size_t j = 0;  // states moved
    auto push = [&](const State& candidate, bool moved) {
      if (!next_.empty() && next_.back().profit >= candidate.profit) return;
      // Equal weights: the earlier entry has less profit, so it goes.
      while (!next_.empty() && next_.back().weight >= candidate.weight) {
        next_.pop_back();
      }
      State state = candidate;
      if (moved) {
        state.node = static_cast<int64_t>(nodes_.size());
        nodes_.push_back({candidate.node, k});
        Offer(state.weight, state.profit, state.node);
      }
      next_.push_back(state);
    };
    while (i < states_.size() || j < states_.size()) {
      const bool take_moved =
          i == states_.size() ||
          (j < states_.size() && states_[j].weight + dw < states_[i].weight);
      if (take_moved) {
        const State& from = states_[j++];
        push({from.weight + dw, from.profit + dp, from.node}, true);
      } else {
        push(states_[i++], false);
      }
    }
    states_.swap(next_);
  }

  // Keeps the states whose bound reaches the goal above the best.  Items [0, s) are packed
  // in every state and items [t, n) are not: a state within the capacity
  // can only add items of ratio at most that of item t, and one beyond it
  // must unpack items of ratio at least that of item s - 1.
  void Prune(int s, int t) {
    const int n = items_.size();
    const int128 goal = items_.Goal(best_);
    size_t kept = 0;
    for (const State& state : states_) {
      bool keep;
      if (state.weight <= capacity_) {
        if (t >= n) {
          keep = false;
        } else {
          const int128 lhs = (capacity_ - state.weight) * items_.profit(t);
          const int128 rhs = (goal - state.profit) * items_.weight(t);
          keep = lhs >= rhs;
        }
      } else if (s == 0) {
        keep = false;
      } else {
        const int128 excess = state.weight - capacity_;
        const int64_t pr = items_.profit(s - 1);
        const int64_t wr = items_.weight(s - 1);
        const int128 rhs = (int128{state.profit} - goal) * wr;
        if (excess < (int128{1} << 63)) {
          keep = excess * pr <= rhs;
        } else {
          keep = static_cast<long double>(excess) * pr <=
                 static_cast<long double>(rhs) * (1 + 1e-12L) + 1;
        }
      }
      if (keep) states_[kept++] = state;
    }
    states_.resize(kept);
  }

  const SortedItems items_;
  const TimeLimit& limit_;
  const int64_t capacity_;
  const int64_t max_nodes_;
  int break_ = 0;
  int64_t best_;
  int64_t best_node_ = kIncumbent;
  std::vector<State> states_;
  std::vector<State> next_;
  std::vector<Node> nodes_;
};

// Iterative, so the depth (the number of items) never meets the stack's
// size: the packed positions form the path, and backtracking unpacks the
// last of them and goes on without it.
Result DepthFirstOneDimension(const Problem& problem, const Result& incumbent,
                    const TimeLimit& limit) {
  const SortedItems items(problem);
  const int n = items.size();
  int64_t best = incumbent.profit;
  bool improved = false;
  std::vector<int> best_path;
  std::vector<int> path;
  std::vector<char> packed(n, 0);  // by position
  int k = 0;
  int64_t room = problem.capacities[0];
  int64_t profit = 0;
  uint64_t nodes = 0;
  bool complete = true;
  while (true) {
    bool leaf = k >= n || items.NothingFits(k, room);
    if (!leaf) {
      if (++nodes % kNodesPerClockRead == 0 && limit.LimitReached()) {
        complete = false;
        break;
      }
      const int previous = items.previous_copy(k);
      if (profit + int128{items.Bound(k, room)} < items.Goal(best)) {
        leaf = true;
      } else if (items.weight(k) <= room &&
                 (previous < 0 || packed[previous])) {
        path.push_back(k);
        packed[k] = 1;
        room -= items.weight(k);
        profit += items.profit(k);
        ++k;
        continue;
      } else {
        ++k;
        continue;
      }
    }
    // Only here can the path beat the best: every node on the way down
    // had less profit than the one below it.
    if (profit > best) {
      best = profit;
      best_path = path;
      improved = true;
    }
    if (path.empty()) break;
    const int j = path.back();
    path.pop_back();
    packed[j] = 0;
    room += items.weight(j);
    profit -= items.profit(j);
    k = j + 1;
  }
  for (int& position : best_path) position = items.item(position);
  return Finish(incumbent, best, improved, std::move(best_path), complete);
}

// Several dimensions: the same walk, packing an item only when it fits in
// every dimension, bounded by Dantzig's bound of the surrogate constraint.
Result MultiDimension(const Problem& problem, const Result& incumbent,
                      const TimeLimit& limit) {
  const int n = problem.num_items();
  const int num_dims = problem.num_dimensions();
  const std::vector<int> order = ByDecreasingRatio(problem);
  const std::vector<long double> surrogate = SurrogateWeights(problem);
  std::vector<int64_t> p(n);
  std::vector<int64_t> w(static_cast<size_t>(n) * num_dims);
  std::vector<long double> s(n);
  std::vector<long double> s_sum(n + 1, 0);
  std::vector<int64_t> p_sum(n + 1, 0);
  for (int k = 0; k < n; ++k) {
    const int j = order[k];
    p[k] = problem.profits[j];
    s[k] = surrogate[j];
    for (int d = 0; d < num_dims; ++d) {
      w[static_cast<size_t>(k) * num_dims + d] = problem.weights[d][j];
    }
    s_sum[k + 1] = s_sum[k] + s[k];
    p_sum[k + 1] = p_sum[k] + p[k];
  }
  const std::vector<int> previous_copy = PreviousCopies(problem, order);
  const long double profit_gcd = static_cast<long double>(ProfitGcd(problem));
  std::vector<long double> u(problem.multipliers.begin(),
                             problem.multipliers.end());
  auto bound = [&](int k, const std::vector<int64_t>& room) {
    long double capacity = 0;
    for (int d = 0; d < num_dims; ++d) capacity += u[d] * room[d];
    const long double reach = s_sum[k] + capacity;
    const int m = static_cast<int>(std::upper_bound(s_sum.begin() + k,
                                                    s_sum.end(), reach) -
                                   s_sum.begin()) -
                  1;
    long double b = static_cast<long double>(p_sum[m] - p_sum[k]);
    if (m < n) b += (reach - s_sum[m]) * p[m] / s[m];
    return b;
  };
  auto fits = [&](int k, const std::vector<int64_t>& room) {
    const int64_t* wk = &w[static_cast<size_t>(k) * num_dims];
    for (int d = 0; d < num_dims; ++d) {
      if (wk[d] > room[d]) return false;
    }
    return true;
  };

  int64_t best = incumbent.profit;
  bool improved = false;
  std::vector<int> best_path;
  std::vector<int> path;
  std::vector<char> packed(n, 0);  // by position
  std::vector<int64_t> room = problem.capacities;
  int k = 0;
  int64_t profit = 0;
  uint64_t nodes = 0;
  bool complete = true;
  while (true) {
    bool leaf = k >= n;
    if (!leaf) {
      if (++nodes % kNodesPerClockRead == 0 && limit.LimitReached()) {
        complete = false;
        break;
      }
      const long double b = profit + bound(k, room);
      // Pruned only when the bound, with a margin for rounding, cannot
      // reach best + the profits' gcd.
      const int previous = previous_copy[k];
      if (b + 1e-9L * (std::abs(b) + 1) <
          static_cast<long double>(best) + profit_gcd) {
        leaf = true;
      } else if (fits(k, room) && (previous < 0 || packed[previous])) {
        path.push_back(k);
        packed[k] = 1;
        const int64_t* wk = &w[static_cast<size_t>(k) * num_dims];
        for (int d = 0; d < num_dims; ++d) room[d] -= wk[d];
        profit += p[k];
        ++k;
        continue;
      } else {
        ++k;
        continue;
      }
    }
    if (profit > best) {
      best = profit;
      best_path = path;
      improved = true;
    }
    if (path.empty()) break;
    const int j = path.back();
    path.pop_back();
    packed[j] = 0;
    const int64_t* wj = &w[static_cast<size_t>(j) * num_dims];
    for (int d = 0; d < num_dims; ++d) room[d] += wj[d];
    profit -= p[j];
    k = j + 1;
  }
  for (int& position : best_path) position = order[position];
  return Finish(incumbent, best, improved, std::move(best_path), complete);
}

// Up to 64 items: the path is a bit set, so recording a better solution
// costs one word.
class Search64 {
 public:
  Search64(const Problem& problem, const Result& incumbent,
           const TimeLimit& limit)
      : items_(problem), limit_(limit), best_(incumbent.profit) {}

  Result Run(const Problem& problem, const Result& incumbent) {
    Dfs(0, problem.capacities[0], 0, 0);
    std::vector<int> packed;
    for (int k = 0; k < items_.size(); ++k) {
      if (best_set_ >> k & 1) packed.push_back(items_.item(k));
    }
    return Finish(incumbent, best_, improved_, std::move(packed), !stopped_);
  }

 private:
  void Dfs(int k, int64_t room, int64_t profit, uint64_t set) {
    if (k >= items_.size() || items_.NothingFits(k, room)) {
      if (profit > best_) {
        best_ = profit;
        best_set_ = set;
        improved_ = true;
      }
      return;
    }
    if (++nodes_ % kNodesPerClockRead == 0 && limit_.LimitReached()) {
      stopped_ = true;
    }
    if (stopped_ ||
        profit + int128{items_.Bound(k, room)} < items_.Goal(best_)) {
      return;
    }
    const int previous = items_.previous_copy(k);
    if (items_.weight(k) <= room &&
        (previous < 0 || (set >> previous & 1))) {
      Dfs(k + 1, room - items_.weight(k), profit + items_.profit(k),
          set | uint64_t{1} << k);
    }
    Dfs(k + 1, room, profit, set);
  }

  const SortedItems items_;
  const TimeLimit& limit_;
  int64_t best_;
  uint64_t best_set_ = 0;
  bool improved_ = false;
  bool stopped_ = false;
  uint64_t nodes_ = 0;
};

}  // namespace

Result SolveWith64ItemsBranchAndBound(const Problem& problem,
                                      const Result& incumbent,
                                      const TimeLimit& time_limit) {
  return Search64(problem, incumbent, time_limit).Run(problem, incumbent);
}

Result SolveByBranchAndBound(const Problem& problem, const Result& incumbent,
                             const TimeLimit& time_limit) {
  if (problem.num_dimensions() > 1) {
    return MultiDimension(problem, incumbent, time_limit);
  }
  Result result;
  if (CoreStates(problem, incumbent, time_limit, kMaxCoreBytes)
          .Run(incumbent, &result)) {
    return result;
  }
  // The states outgrew their budget: the depth-first search, which needs
  // O(n) memory, goes on from the best solution found.
  return DepthFirstOneDimension(problem, result, time_limit);
}

}  // namespace velmora::knapsack
