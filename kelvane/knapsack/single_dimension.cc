// The single-dimension algorithms that enumerate or tabulate: brute force,
// dynamic programming and its divide-and-conquer form.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "kelvane/knapsack/knapsack_problem.h"

namespace velmora::knapsack {
namespace {

using int128 = __int128;

// The time limit is read once per this many enumerated states.
constexpr uint32_t kStatesPerClockRead = 1 << 16;

// The capacity that matters: no solution weighs more than all items.
int64_t EffectiveCapacity(const std::vector<int64_t>& w, int64_t capacity) {
  int128 total = 0;
  for (int64_t x : w) total += x;
  return total < capacity ? static_cast<int64_t>(total) : capacity;
}

// The number of capacities 0 .. capacity, for messages: capacity + 1 does
// not fit an int64 when the capacity is its largest value.
uint64_t CapacityCount(int64_t capacity) {
  return static_cast<uint64_t>(capacity) + 1;
}

Result Better(Result found, const Result& incumbent) {
  if (found.profit > incumbent.profit) return found;
  Result kept = incumbent;
  kept.optimal = found.optimal;
  return kept;
}

// best[c] for c in [0, capacity]: the best profit of items[begin, end) with
// weight at most c.  Returns false when the time limit ran out.
bool ValueRow(const std::vector<int64_t>& p, const std::vector<int64_t>& w,
              int begin, int end, int64_t capacity, const TimeLimit& limit,
              std::vector<int64_t>* best) {
  best->assign(capacity + 1, 0);
  int64_t* v = best->data();
  for (int i = begin; i < end; ++i) {
    if (limit.LimitReached()) return false;
    const int64_t wi = w[i];
    const int64_t pi = p[i];
    // Downwards, so each entry reads the row before this item.
    for (int64_t c = capacity; c >= wi; --c) {
      v[c] = std::max(v[c], v[c - wi] + pi);
    }
  }
  return true;
}

// Dynamic programming over items[begin, end) that also keeps one decision
// bit per item and capacity, and packs the best set into `items`.  False on
// the time limit.
bool TableWithDecisions(const std::vector<int64_t>& p,
                        const std::vector<int64_t>& w, int begin, int end,
                        int64_t capacity, const TimeLimit& limit,
                        std::vector<int>* items, int64_t* profit) {
  const int64_t width = capacity + 1;
  const int64_t words = (width + 63) / 64;
  std::vector<int64_t> v(width, 0);
  std::vector<uint64_t> taken(static_cast<size_t>(words) * (end - begin), 0);
  for (int i = begin; i < end; ++i) {
    if (limit.LimitReached()) return false;
    const int64_t wi = w[i];
    const int64_t pi = p[i];
    uint64_t* bits = taken.data() + static_cast<size_t>(words) * (i - begin);
    for (int64_t c = capacity; c >= wi; --c) {
      const int64_t with = v[c - wi] + pi;
      if (with > v[c]) {
        v[c] = with;
        bits[c >> 6] |= uint64_t{1} << (c & 63);
      }
    }
  }
  *profit = v[capacity];
  int64_t c = capacity;
  for (int i = end - 1; i >= begin; --i) {
    const uint64_t* bits =
        taken.data() + static_cast<size_t>(words) * (i - begin);
    if (bits[c >> 6] >> (c & 63) & 1) {
      items->push_back(i);
      c -= w[i];
    }
  }
  return true;
}

// Sub-problems whose decision table stays under this many bits are solved
// with the table; larger ones are split.
constexpr int128 kDivideBelowBits = int128{1} << 23;

// Splits items[begin, end) in halves, finds how the capacity divides between
// them in the best solution, and recurses; O(capacity) memory per level,
// freed before the recursion.
bool DivideAndConquer(const std::vector<int64_t>& p,
                      const std::vector<int64_t>& w, int begin, int end,
                      int64_t capacity, const TimeLimit& limit,
                      std::vector<int>* items) {
  if (begin >= end) return true;
  int128 total = 0;
  for (int i = begin; i < end; ++i) total += w[i];
  if (total <= capacity) {
    for (int i = begin; i < end; ++i) items->push_back(i);
    return true;
  }
  if (end - begin == 1 || int128{end - begin} * (capacity + 1) <=
                              kDivideBelowBits) {
    int64_t profit = 0;
    return TableWithDecisions(p, w, begin, end, capacity, limit, items,
                              &profit);
  }
  const int mid = begin + (end - begin) / 2;
  int64_t split = 0;
  {
    std::vector<int64_t> left, right;
    if (!ValueRow(p, w, begin, mid, capacity, limit, &left)) return false;
    if (!ValueRow(p, w, mid, end, capacity, limit, &right)) return false;
    int64_t best = -1;
    for (int64_t c = 0; c <= capacity; ++c) {
      const int64_t value = left[c] + right[capacity - c];
      if (value > best) {
        best = value;
        split = c;
      }
    }
  }
  return DivideAndConquer(p, w, begin, mid, split, limit, items) &&
         DivideAndConquer(p, w, mid, end, capacity - split, limit, items);
}

}  // namespace

Result SolveByBruteForce(const Problem& problem, const Result& incumbent,
                         const TimeLimit& time_limit) {
  const int n = problem.num_items();
  const std::vector<int64_t>& p = problem.profits;
  const std::vector<int64_t>& w = problem.weights[0];
  const int128 capacity = problem.capacities[0];
  // Every subset in Gray-code order: one item changes per step.
  int128 weight = 0;
  int64_t profit = 0;
  uint32_t mask = 0;
  int64_t best = -1;
  uint32_t best_mask = 0;
  const uint64_t num_states = uint64_t{1} << n;
  bool complete = true;
  for (uint64_t step = 1; step < num_states; ++step) {
    if ((step & (kStatesPerClockRead - 1)) == 0 && time_limit.LimitReached()) {
      complete = false;
      break;
    }
    const int j = __builtin_ctzll(step);
    mask ^= uint32_t{1} << j;
    if (mask >> j & 1) {
      weight += w[j];
      profit += p[j];
    } else {
      weight -= w[j];
      profit -= p[j];
    }
    if (weight <= capacity && profit > best) {
      best = profit;
      best_mask = mask;
    }
  }
  Result found;
  found.optimal = complete;
  if (best > 0) {
    found.profit = best;
    for (int j = 0; j < n; ++j) {
      if (best_mask >> j & 1) found.items.push_back(j);
    }
  }
  return Better(found, incumbent);
}

Result SolveByDynamicProgramming(const Problem& problem,
                                 const Result& incumbent,
                                 const TimeLimit& time_limit,
                                 int64_t max_bytes) {
  const std::vector<int64_t>& w = problem.weights[0];
  const int64_t capacity = EffectiveCapacity(w, problem.capacities[0]);
  const int n = problem.num_items();
  // Values (8 bytes) and one decision bit per item, for each capacity.
  const int128 width = int128{capacity} + 1;
  const int128 bytes = width * 8 + ((width + 63) / 64) * 8 * n;
  if (bytes > max_bytes) {
    throw std::invalid_argument(absl::StrCat(
        "KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER needs a table of ",
        static_cast<double>(bytes) / (1 << 20), " MiB (", n,
        " items by ", CapacityCount(capacity),
        " capacities), more than its limit of ",
        max_bytes >> 20,
        " MiB; KNAPSACK_DIVIDE_AND_CONQUER_SOLVER solves it in O(capacity) "
        "memory."));
  }
  Result found;
  if (!TableWithDecisions(problem.profits, w, 0, n, capacity, time_limit,
                          &found.items, &found.profit)) {
    return incumbent;  // incumbent.optimal is false
  }
  std::sort(found.items.begin(), found.items.end());
  found.optimal = true;
  return Better(found, incumbent);
}

Result SolveByDivideAndConquer(const Problem& problem, const Result& incumbent,
                               const TimeLimit& time_limit, int64_t max_bytes) {
  const std::vector<int64_t>& w = problem.weights[0];
  const int64_t capacity = EffectiveCapacity(w, problem.capacities[0]);
  const int n = problem.num_items();
  // Two value rows of capacity + 1 entries are live at a time.
  const int128 bytes = (int128{capacity} + 1) * 16;
  if (bytes > max_bytes) {
    throw std::invalid_argument(absl::StrCat(
        "KNAPSACK_DIVIDE_AND_CONQUER_SOLVER needs ",
        static_cast<double>(bytes) / (1 << 20), " MiB for ",
        CapacityCount(capacity), " capacities, more than its limit of ",
        max_bytes >> 20,
        " MiB."));
  }
  Result found;
  if (!DivideAndConquer(problem.profits, w, 0, n, capacity, time_limit,
                        &found.items)) {
    return incumbent;
  }
  std::sort(found.items.begin(), found.items.end());
  for (int j : found.items) found.profit += problem.profits[j];
  found.optimal = true;
  return Better(found, incumbent);
}

}  // namespace velmora::knapsack
