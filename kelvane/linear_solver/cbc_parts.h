#ifndef KELVANE_LINEAR_SOLVER_CBC_PARTS_H_
#define KELVANE_LINEAR_SOLVER_CBC_PARTS_H_

// A MIP whose rows fall into groups that share no column (columns fixed by
// their bounds aside: they are constants) is as many MIPs side by side.  A
// branch and cut over the whole has to close the gap of every group in
// every branch of every other, so its tree grows as the product of theirs
// (fifty stores of three general integers each ran a minute without proof);
// solved group by group, each search stays small.

#include <functional>
#include <vector>

#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/coin_solvers.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora::tesk {

// One group of rows with its columns, as a model of its own.
struct ModelPart {
  CoinLinearModel model;
  // The whole model's column of each of the part's columns.
  std::vector<int> columns;
};

// The parts of `model`, each with at least one integer column that is not
// fixed; empty when there are fewer than two such parts.  Rows and columns
// keep their order.  Rows and columns that hold no integer column (rows
// over fixed columns only, columns in no row, groups of continuous columns)
// join the first part.  A fixed column goes into every part whose rows it
// appears in; its objective term counts in the first of them only, as the
// objective's offset does.
std::vector<ModelPart> IndependentParts(const CoinLinearModel& model);

using PartSolve = std::function<MPSolutionResponse(
    const CoinLinearModel& model, const CoinSolveOptions& options)>;

// Solves `model` with `solve`, part by part where it has independent parts
// (each part gets an even share of what is left of the time limit).  A part without an
// integer point makes the model INFEASIBLE; all parts OPTIMAL make it
// OPTIMAL, provided their objectives do not cancel (then each part's
// tolerance of 1e-6 (1 + |its objective|) adds up to no more than
// 1e-6 (parts + 1 + |objective|)); points for all parts otherwise make it
// FEASIBLE, with the sum of the parts' bounds.  Every other outcome, and
// objectives that cancel, leave the question to `solve` over the whole
// model, with what is left of the time and the parts' points as its hint;
// where the time limit has run out, a part without a point makes the
// answer NOT_SOLVED.
// The split is not made where a gap, node or solution limit is set: those
// are the whole search's.
MPSolutionResponse SolveByIndependentParts(const CoinLinearModel& model,
                                           const CoinSolveOptions& options,
                                           const PartSolve& solve);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_PARTS_H_
