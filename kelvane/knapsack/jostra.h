#ifndef KELVANE_KNAPSACK_JOSTRA_H_
#define KELVANE_KNAPSACK_JOSTRA_H_

// The knapsack solver: 0-1 knapsack problems with one or more dimensions,
//   maximise   sum_j profits[j] * x[j]
//   subject to sum_j weights[d][j] * x[j] <= capacities[d]  for every d,
//              x[j] in {0, 1},
// solved exactly (a proven optimum unless the time limit cuts the search
// short) by the algorithm that the solver type names.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kelvane/util/time_limit.h"

namespace velmora {

class Jostra {
 public:
  enum SolverType {
    KNAPSACK_BRUTE_FORCE_SOLVER = 0,
    KNAPSACK_64ITEMS_SOLVER = 1,
    KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER = 2,
    KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER = 3,
    KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER = 5,
    KNAPSACK_DIVIDE_AND_CONQUER_SOLVER = 9,
    KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER = 10,
  };

  // Limits of the types that enumerate: more items give
  // std::invalid_argument from Init.
  static constexpr int kMaxBruteForceItems = 30;
  static constexpr int kMax64Items = 64;
  // The largest table (values and decision bits) that the dynamic
  // programming type allocates, and the largest value rows of divide and
  // conquer; a larger need is refused by Solve with std::invalid_argument
  // naming the size.
  static constexpr int64_t kMaxDynamicProgrammingBytes = int64_t{1} << 31;

  // Throws std::invalid_argument for a value that is not a SolverType.
  Jostra(SolverType solver_type, const std::string& name);
  Jostra(const Jostra&) = delete;
  Jostra& operator=(const Jostra&) = delete;
  virtual ~Jostra();

  // Takes the problem: one profit per item, one weight vector per dimension
  // (each one weight per item) and one capacity per dimension.  Throws
  // std::invalid_argument for mismatched shapes, negative numbers, no
  // dimension, or more items or dimensions than the type handles, and
  // std::overflow_error when the profits sum beyond int64; the solver is
  // unchanged then.  Forgets the last solution.
  void Init(const std::vector<int64_t>& profits,
            const std::vector<std::vector<int64_t>>& weights,
            const std::vector<int64_t>& capacities);

  // Solves the problem given to Init and returns the profit of the best
  // solution found; sets the optimality flag.  The time limit counts from
  // the start of each solve.  Throws std::invalid_argument before Init.
  int64_t Solve();

  // Whether item `item_id` is packed in the last solution (false before a
  // solve).  Throws std::out_of_range for an index outside the items.
  bool BestSolutionContains(int item_id) const;

  SolverType solver_type() const { return solver_type_; }
  const std::string& GetName() const { return name_; }
  int num_items() const { return static_cast<int>(profits_.size()); }

  bool IsSolutionOptimal() const { return is_solution_optimal_; }
  bool use_reduction() const { return use_reduction_; }
  void set_use_reduction(bool use_reduction) { use_reduction_ = use_reduction; }
  double time_limit_seconds() const { return time_limit_seconds_; }
  void set_time_limit_seconds(double seconds) { time_limit_seconds_ = seconds; }
  const TimeLimit* time_limit() const { return time_limit_.get(); }
  void set_time_limit(std::unique_ptr<TimeLimit> time_limit) {
    time_limit_ = std::move(time_limit);
  }

 private:
  const SolverType solver_type_;
  const std::string name_;
  bool initialized_ = false;
  std::vector<int64_t> profits_;
  std::vector<std::vector<int64_t>> weights_;
  std::vector<int64_t> capacities_;
  std::vector<bool> best_solution_;
  bool is_solution_optimal_ = false;
  bool use_reduction_ = true;
  double time_limit_seconds_ = std::numeric_limits<double>::infinity();
  std::unique_ptr<TimeLimit> time_limit_;
};

}  // namespace velmora

#endif  // KELVANE_KNAPSACK_JOSTRA_H_
