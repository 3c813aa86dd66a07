#ifndef KELVANE_KNAPSACK_KNAPSACK_PROBLEM_H_
#define KELVANE_KNAPSACK_KNAPSACK_PROBLEM_H_

// The form in which the knapsack algorithms receive a problem, and what they
// return.  Jostra hands them only items that are worth packing: each has a
// positive profit, fits alone in every dimension and weighs something in
// at least one dimension.  Every profit sum fits in int64 (Init checks the
// total); weight sums need not, so the algorithms add weights only while
// they fit or in 128-bit arithmetic.

#include <cstdint>
#include <vector>

#include "kelvane/util/time_limit.h"

namespace velmora::knapsack {

struct Problem {
  std::vector<int64_t> profits;
  std::vector<std::vector<int64_t>> weights;  // [dimension][item]
  std::vector<int64_t> capacities;
  // Nonnegative multipliers of the dimensions whose combination, the
  // surrogate constraint sum_d u_d * weights[d] <= sum_d u_d *
  // capacities[d], gives the bounds of the multi-dimensional search and
  // of reduction.  {1} for one dimension.
  std::vector<double> multipliers;

  int num_items() const { return static_cast<int>(profits.size()); }
  int num_dimensions() const { return static_cast<int>(capacities.size()); }
};

struct Result {
  int64_t profit = 0;
  std::vector<int> items;  // the packed items, indices into the Problem
  bool optimal = false;    // proven
};

// Searches that stop on the time limit return their best solution with
// `optimal` false.  Each starts from `incumbent` (a feasible solution) and
// returns a solution at least as good.
Result SolveByBruteForce(const Problem& problem, const Result& incumbent,
                         const TimeLimit& time_limit);
Result SolveWith64ItemsBranchAndBound(const Problem& problem,
                                      const Result& incumbent,
                                      const TimeLimit& time_limit);
// Both throw std::invalid_argument, before allocating, when their tables
// would need more than `max_bytes`.
Result SolveByDynamicProgramming(const Problem& problem,
                                 const Result& incumbent,
                                 const TimeLimit& time_limit,
                                 int64_t max_bytes);
Result SolveByDivideAndConquer(const Problem& problem, const Result& incumbent,
                               const TimeLimit& time_limit, int64_t max_bytes);
Result SolveByBranchAndBound(const Problem& problem, const Result& incumbent,
                             const TimeLimit& time_limit);
// Throw std::invalid_argument when the problem's numbers leave the range
// that the solver takes.
Result SolveWithCbc(const Problem& problem, const Result& incumbent,
                    const TimeLimit& time_limit);
Result SolveWithConstraintSolver(const Problem& problem,
                                 const Result& incumbent,
                                 const TimeLimit& time_limit);

// Multipliers for the surrogate constraint of `problem`: the duals of its
// LP relaxation (solved with CLP within the time limit), or 1/capacity when
// the LP gives none.
std::vector<double> SurrogateMultipliers(const Problem& problem,
                                         const TimeLimit& time_limit);

// sum_d multipliers[d] * weights[d][j] of each item j.
std::vector<long double> SurrogateWeights(const Problem& problem);
// The items by decreasing profit per surrogate weight (exact for one
// dimension), ties by index.
std::vector<int> ByDecreasingRatio(const Problem& problem);

// Packs items by decreasing profit per surrogate weight while they fit.
Result Greedy(const Problem& problem);

// Items whose value in every solution better than `lower_bound` the LP
// bound of the surrogate problem settles: `fixed` gets -1 (free), 0 (out)
// or 1 (in) per item.  Returns false when no solution better than
// `lower_bound` exists at all.
bool ReduceByBounds(const Problem& problem, int64_t lower_bound,
                    std::vector<int>* fixed);

}  // namespace velmora::knapsack

#endif  // KELVANE_KNAPSACK_KNAPSACK_PROBLEM_H_
