/*
 * Validates a 0-1 knapsack problem in Init. Solve then strips out the items whose fate is plain,
 * takes the greedy packing as a starting incumbent and, if reduction is on, fixes items by LP
 * bounds. It passes what is left to the algorithm that the solver type selects. Dispatch maps each
 * type to one solver function, and Restrict builds the smaller problem left after fixing. Solve
 * maps the returned item indices back through each layer into best_solution_, which
 * BestSolutionContains reads. Init must come before Solve, and each Solve restarts the time limit
 * and clears the previous answer.
 */
#include "kelvane/knapsack/jostra.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "kelvane/knapsack/knapsack_problem.h"

namespace velmora {
namespace {

using knapsack::Problem;
using knapsack::Result;

// True for the types that take exactly one capacity; Init refuses them any other number of
// dimensions.
bool IsSingleDimensionType(Jostra::SolverType type) {
  return type == Jostra::KNAPSACK_BRUTE_FORCE_SOLVER ||
         type == Jostra::KNAPSACK_64ITEMS_SOLVER ||
         type == Jostra::KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER ||
         type == Jostra::KNAPSACK_DIVIDE_AND_CONQUER_SOLVER;
}

// Each enumerator returns its name; any other value falls through to nullptr, which the
// constructor uses to reject it.
const char* TypeName(Jostra::SolverType type) {
  switch (type) {
    case Jostra::KNAPSACK_BRUTE_FORCE_SOLVER:
      return "KNAPSACK_BRUTE_FORCE_SOLVER";
    case Jostra::KNAPSACK_64ITEMS_SOLVER:
      return "KNAPSACK_64ITEMS_SOLVER";
    case Jostra::KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER:
      return "KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER";
    case Jostra::KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER:
      return "KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER";
    case Jostra::KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER:
      return "KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER";
    case Jostra::KNAPSACK_DIVIDE_AND_CONQUER_SOLVER:
      return "KNAPSACK_DIVIDE_AND_CONQUER_SOLVER";
    case Jostra::KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER:
      return "KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER";
  }
  return nullptr;
}

// The problem that is left once `fixed` items are settled: the free items,
// the capacities less the weights of the items fixed in, and the map back to
// the items of `problem`.  False when the items fixed in do not fit.
bool Restrict(const Problem& problem, const std::vector<int>& fixed,
              Problem* restricted, std::vector<int>* free_items,
              int64_t* fixed_profit) {
  const int num_dims = problem.num_dimensions();
  restricted->capacities = problem.capacities;
  restricted->multipliers = problem.multipliers;
  restricted->weights.assign(num_dims, {});
  *fixed_profit = 0;
  // First pass: charges each item fixed in (fixed[j] == 1) against the capacities and stops at the
  // first dimension it overflows. The outputs are then partly filled, but Solve does not use them
  // after a false return.
  for (int j = 0; j < problem.num_items(); ++j) {
    if (fixed[j] == 1) {
      *fixed_profit += problem.profits[j];
      for (int d = 0; d < num_dims; ++d) {
        if (problem.weights[d][j] > restricted->capacities[d]) return false;
        restricted->capacities[d] -= problem.weights[d][j];
      }
    }
  }
  // Second pass keeps only the free items (-1) and drops those fixed out (0). The restricted
  // problem numbers its items 0, 1, … in increasing original order, and free_items maps each one
  // back.
  for (int j = 0; j < problem.num_items(); ++j) {
    if (fixed[j] != -1) continue;
    bool fits = true;
    for (int d = 0; d < num_dims; ++d) {
      fits = fits && problem.weights[d][j] <= restricted->capacities[d];
    }
    if (!fits) continue;  // the fixed items leave no room for it
    free_items->push_back(j);
    restricted->profits.push_back(problem.profits[j]);
    for (int d = 0; d < num_dims; ++d) {
      restricted->weights[d].push_back(problem.weights[d][j]);
    }
  }
  return true;
}

// Every solver gets the incumbent as a result to beat and the shared time limit; the dynamic
// programming and divide and conquer types also get the memory cap from the header.
Result Dispatch(Jostra::SolverType type, const Problem& problem,
                const Result& incumbent, const TimeLimit& time_limit) {
  switch (type) {
    case Jostra::KNAPSACK_BRUTE_FORCE_SOLVER:
      return knapsack::SolveByBruteForce(problem, incumbent, time_limit);
    case Jostra::KNAPSACK_64ITEMS_SOLVER:
      return knapsack::SolveWith64ItemsBranchAndBound(problem, incumbent,
                                                      time_limit);
    case Jostra::KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER:
      return knapsack::SolveByDynamicProgramming(
          problem, incumbent, time_limit, Jostra::kMaxDynamicProgrammingBytes);
    case Jostra::KNAPSACK_DIVIDE_AND_CONQUER_SOLVER:
      return knapsack::SolveByDivideAndConquer(
          problem, incumbent, time_limit, Jostra::kMaxDynamicProgrammingBytes);
    case Jostra::KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER:
      return knapsack::SolveByBranchAndBound(problem, incumbent, time_limit);
    case Jostra::KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER:
      return knapsack::SolveWithCbc(problem, incumbent, time_limit);
    case Jostra::KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER:
      return knapsack::SolveWithConstraintSolver(problem, incumbent,
                                                 time_limit);
  }
  // Only a value outside the enum gets here, since every enumerator returns above and the
  // constructor refuses anything else.
  throw std::logic_error("unknown knapsack solver type");
}

}  // namespace

Jostra::Jostra(SolverType solver_type, const std::string& name)
    : solver_type_(solver_type), name_(name) {
  // Rejecting here lets Init and Solve assume that TypeName and Dispatch both handle the type.
  if (TypeName(solver_type) == nullptr) {
    throw std::invalid_argument(
        absl::StrCat("Unknown knapsack solver type ", solver_type, "."));
  }
}

Jostra::~Jostra() = default;

void Jostra::Init(const std::vector<int64_t>& profits,
                  const std::vector<std::vector<int64_t>>& weights,
                  const std::vector<int64_t>& capacities) {
  const size_t num_items = profits.size();
  // Every check runs before any member is assigned, so a throw leaves the previous problem and
  // solution as they were.
  if (capacities.empty()) {
    throw std::invalid_argument(
        "Init needs at least one capacity (one dimension).");
  }
  if (weights.size() != capacities.size()) {
    throw std::invalid_argument(absl::StrCat(
        "Init needs one weight vector per capacity: got ", weights.size(),
        " weight vectors and ", capacities.size(), " capacities."));
  }
  for (size_t d = 0; d < weights.size(); ++d) {
    if (weights[d].size() != num_items) {
      throw std::invalid_argument(absl::StrCat(
          "Weight vector ", d, " has ", weights[d].size(),
          " weights; it needs one per item (", num_items, ")."));
    }
  }
  // num_items() and the solvers index items with int, so the count must fit in an int.
  if (num_items > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("Too many items.");
  }
  if (IsSingleDimensionType(solver_type_) && capacities.size() != 1) {
    throw std::invalid_argument(
        absl::StrCat(TypeName(solver_type_),
                     " solves problems of one dimension only; got ",
                     capacities.size(), "."));
  }
  if (solver_type_ == KNAPSACK_BRUTE_FORCE_SOLVER &&
      num_items > kMaxBruteForceItems) {
    throw std::invalid_argument(
        absl::StrCat("KNAPSACK_BRUTE_FORCE_SOLVER takes at most ",
                     kMaxBruteForceItems, " items; got ", num_items, "."));
  }
  if (solver_type_ == KNAPSACK_64ITEMS_SOLVER && num_items > kMax64Items) {
    throw std::invalid_argument(
        absl::StrCat("KNAPSACK_64ITEMS_SOLVER takes at most ", kMax64Items,
                     " items; got ", num_items, "."));
  }
  // Profits are nonnegative, so a total that fits in int64 also bounds the profit of every subset,
  // and the sums in Solve cannot overflow. For example, profits {INT64_MAX, 1} are refused here.
  int64_t total_profit = 0;
  for (size_t j = 0; j < num_items; ++j) {
    if (profits[j] < 0) {
      throw std::invalid_argument(absl::StrCat(
          "Profits must be nonnegative; profit ", j, " is ", profits[j], "."));
    }
    if (__builtin_add_overflow(total_profit, profits[j], &total_profit)) {
      throw std::overflow_error(
          "The profits sum beyond the int64 range (9223372036854775807).");
    }
  }
  for (size_t d = 0; d < weights.size(); ++d) {
    if (capacities[d] < 0) {
      throw std::invalid_argument(
          absl::StrCat("Capacities must be nonnegative; capacity ", d, " is ",
                       capacities[d], "."));
    }
    for (size_t j = 0; j < num_items; ++j) {
      if (weights[d][j] < 0) {
        throw std::invalid_argument(
            absl::StrCat("Weights must be nonnegative; weight ", j,
                         " of dimension ", d, " is ", weights[d][j], "."));
      }
    }
  }
  profits_ = profits;
  weights_ = weights;
  capacities_ = capacities;
  // Sized to the new item count, so BestSolutionContains returns false for every item until a
  // solve.
  best_solution_.assign(num_items, false);
  is_solution_optimal_ = false;
  initialized_ = true;
}

int64_t Jostra::Solve() {
  if (!initialized_) {
    throw std::invalid_argument(
        "Jostra.solve: no problem; call init before solve.");
  }
  // The limit counts from the start of this solve, as set_time_limit gave it.
  time_limit_ = std::make_unique<TimeLimit>(time_limit_seconds_);
  const TimeLimit& time_limit = *time_limit_;
  // The int casts hold because Init refused more than INT_MAX items.
  const int num_items = static_cast<int>(profits_.size());
  const int num_dims = static_cast<int>(capacities_.size());
  // Cleared at the start, so no answer from an earlier call survives into this one.
  best_solution_.assign(num_items, false);
  is_solution_optimal_ = false;

  // Items without profit stay out and items without weight go in, whatever
  // the algorithm; so does every item too heavy on its own.  The rest is
  // the problem that the algorithms see.
  Problem problem;
  problem.capacities = capacities_;
  problem.weights.resize(num_dims);
  std::vector<int> original;  // problem item -> Init's item
  int64_t base_profit = 0;
  for (int j = 0; j < num_items; ++j) {
    // A zero-profit item cannot raise the objective, so it stays out of the solution.
    if (profits_[j] == 0) continue;
    bool fits = true;
    bool weightless = true;
    for (int d = 0; d < num_dims; ++d) {
      fits = fits && weights_[d][j] <= capacities_[d];
      weightless = weightless && weights_[d][j] == 0;
    }
    // An item heavier than some capacity on its own fits in no solution.
    if (!fits) continue;
    // A profitable weightless item fits in every solution, so it is packed now, and its profit is
    // added back at the end through base_profit.
    if (weightless) {
      best_solution_[j] = true;
      base_profit += profits_[j];
      continue;
    }
    original.push_back(j);
    problem.profits.push_back(profits_[j]);
    for (int d = 0; d < num_dims; ++d) {
      problem.weights[d].push_back(weights_[d][j]);
    }
  }
  // With one dimension the surrogate constraint is the constraint itself; with more,
  // SurrogateMultipliers weights the dimensions.
  problem.multipliers =
      num_dims == 1 ? std::vector<double>{1.0}
                    : knapsack::SurrogateMultipliers(problem, time_limit);

  // Greedy gives a feasible packing that serves both as the incumbent and as the lower bound for
  // reduction.
  const Result greedy = knapsack::Greedy(problem);
  Result best;
  if (use_reduction_) {
    std::vector<int> fixed;
    // False means the LP bound cannot reach the greedy profit plus 1, so no packing beats greedy.
    if (!knapsack::ReduceByBounds(problem, greedy.profit, &fixed)) {
      best = greedy;
      best.optimal = true;
    } else {
      Problem restricted;
      std::vector<int> free_items;
      int64_t fixed_profit = 0;
      if (!Restrict(problem, fixed, &restricted, &free_items, &fixed_profit)) {
        // Every solution better than the greedy one packs the items fixed
        // in, and they do not fit together: the greedy one is optimal.
        best = greedy;
        best.optimal = true;
      } else {
        // The restricted problem gets its own greedy incumbent, because the outer greedy's item
        // indices do not match the restricted numbering.
        const Result sub = Dispatch(solver_type_, restricted,
                                    knapsack::Greedy(restricted), time_limit);
        best.optimal = sub.optimal;
        // Keeps greedy unless the reduced search plus the fixed profit is strictly better. Only
        // then is the answer translated: items fixed in keep their problem index, and free ones go
        // through free_items.
        if (fixed_profit + sub.profit > greedy.profit) {
          best.profit = fixed_profit + sub.profit;
          for (int j = 0; j < problem.num_items(); ++j) {
            if (fixed[j] == 1) best.items.push_back(j);
          }
          for (int i : sub.items) best.items.push_back(free_items[i]);
        } else {
          best.profit = greedy.profit;
          best.items = greedy.items;
        }
      }
    }
  } else {
    best = Dispatch(solver_type_, problem, greedy, time_limit);
  }
  // best.items index the stripped problem, and original maps them to Init's items; the weightless
  // items were already set above.
  for (int i : best.items) best_solution_[original[i]] = true;
  is_solution_optimal_ = best.optimal;
  // Example: profits {60,100,120}, weights {10,20,30}, capacity 50. Nothing is stripped,
  // base_profit is 0, and the result is 220 from items 1 and 2.
  return base_profit + best.profit;
}

bool Jostra::BestSolutionContains(int item_id) const {
  // The bound is the item count of the last Init; before any Init that count is 0, so every index
  // throws.
  if (item_id < 0 || item_id >= num_items()) {
    throw std::out_of_range(absl::StrCat("Item index ", item_id,
                                         " is outside the items [0, ",
                                         num_items(), ")."));
  }
  return best_solution_[item_id];
}

}  // namespace velmora
