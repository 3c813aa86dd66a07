#ifndef KELVANE_LINEAR_SOLVER_COIN_MODEL_H_
#define KELVANE_LINEAR_SOLVER_COIN_MODEL_H_

// The column and row form that COIN-OR's CLP and CBC load, built from an
// MPModelProto after checking it.  Everything a solver could trip over (an
// index outside the model, a NaN, crossed bounds) is refused here, so the
// solvers only ever see well-formed data.

#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora::tesk {

struct CoinLinearModel {
  int num_columns = 0;
  int num_rows = 0;
  // Column data; infinite bounds are kept as +-infinity (the solvers'
  // loaders treat them as free).
  std::vector<double> column_lower;
  std::vector<double> column_upper;
  std::vector<double> objective;
  std::vector<bool> is_integer;
  // Rows in compressed row form, duplicate entries of a row merged.  The
  // first rows are the model's constraints in order; the big-M rows of
  // enforced constraints follow.
  std::vector<int> row_starts;  // size num_rows + 1
  std::vector<int> row_columns;
  std::vector<double> row_values;
  std::vector<double> row_lower;
  std::vector<double> row_upper;
  bool maximize = false;
  double objective_offset = 0.0;
  bool has_integers = false;
  // The first integer column without an integer value between its bounds,
  // or -1.  The solvers are not asked about such a model: it is infeasible.
  int empty_integer_column = -1;
  // The first row without terms (after merging, so also one whose terms
  // cancel) whose bounds exclude 0, or -1.  Such a model is infeasible
  // whatever its columns; the solvers are not asked about it.
  int infeasible_empty_row = -1;
  // The first row whose integer terms take only multiples of
  // `integer_row_step` while its bounds, less the range of its other terms,
  // hold no multiple of it; or -1.
  int infeasible_integer_row = -1;
  // The first row over a single column whose bounds, divided by its
  // coefficient, miss the column's bounds; or -1.
  int infeasible_singleton_row = -1;
  double integer_row_step = 0.0;
  // The solution hint as (column, value) pairs, in the model's order.
  std::vector<std::pair<int, double>> hint;
};

// Checks `model` and builds its solver form.  Enforced (indicator)
// constraints become big-M rows over the activity bounds of their terms; an
// enforced side whose activity bound is infinite (or too large for the
// solvers) cannot be written that way and is refused.  Errors are
// InvalidArgument with a short reason.
absl::StatusOr<CoinLinearModel> BuildCoinLinearModel(const MPModelProto& model);

// The least integer >= v and the greatest integer <= v, guarded against
// the last bit of a quotient l / a: 3.0000000000000004 gives 3 both ways,
// while 1e-9 still gives 1 as a lower bound, and so does 1e-12 (the guard
// is relative to v: -1e12 x = -1 asks for x = 1e-12, which no integer
// meets, and a guard of 1e-12 absolute took x = 0 for it).
double IntegerCeil(double v);
double IntegerFloor(double v);

// True when row `row` of `model` has terms, each an integer coefficient (of
// at most 2^53 in magnitude) on an integer column: at an integer point its
// activity is an integer, so it holds its sides exactly, rounded inward to
// integers, or misses them by a whole unit.
bool IsIntegerRow(const CoinLinearModel& model, int row);

// sum(coefficient * value) of each of the model's constraints, in order.
// `values` must hold one value per variable of a model that passed
// BuildCoinLinearModel.
std::vector<double> ConstraintActivities(const MPModelProto& model,
                                         const std::vector<double>& values);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_MODEL_H_
