#ifndef KELVANE_LINEAR_SOLVER_CBC_SYMMETRY_H_
#define KELVANE_LINEAR_SOLVER_CBC_SYMMETRY_H_

// A MIP whose blocks of columns can be interchanged (the tables of a
// seating plan, the machines of a schedule, the bins of a packing) holds
// every solution once per ordering of its blocks, and a branch and cut
// closes each of those copies separately: its bound stays at the LP's
// while the tree revisits the same points under other names.  Here such
// blocks are found, each candidate permutation verified exactly against the
// model, and rows added that keep one ordering of every solution
// (orbitopal rows over set-packing rows that the blocks share), so the
// search sees each solution once.
//
// Written here rather than taken from CBC: the COIN-OR build at hand comes
// without its symmetry library, and orbital fixing is then off.

#include <vector>

#include "kelvane/linear_solver/coin_model.h"

namespace velmora::tesk {

// Blocks of columns that the model's symmetry interchanges: blocks[t][r] is
// the column at position r of block t.  Swapping any two blocks, position
// by position (and the rows they touch with them), maps the model onto
// itself, so every permutation of the blocks does.
struct ColumnBlocks {
  std::vector<std::vector<int>> blocks;
};

// True when the column permutation `image` (column j goes to image[j])
// maps `model` onto itself exactly: every column keeps its bounds,
// objective and integrality under it, and the rows, with their columns
// renamed, are the model's rows again (as a multiset, sides included).
// Coefficients are compared exactly, not within a tolerance.
bool IsModelSymmetry(const CoinLinearModel& model,
                     const std::vector<int>& image);

// Groups of interchangeable column blocks in `model`, pairwise disjoint.
// Only groups whose blocks meet in a set-packing row (binary columns with
// one coefficient, of which at most one can be 1; see BreakSymmetry) are
// looked for: those are the ones whose symmetry can be broken.  The search
// (colour refinement over the rows and columns, once more with each column
// of such a row singled out in turn, the swaps of blocks guessed from the
// colours; see cbc_symmetry.cc) gives candidates; each is kept only when
// every swap of two neighbouring blocks passes IsModelSymmetry.  Its work
// is bounded by a small multiple of the model's size (about 40 refinement
// rounds); past that the groups found so far are returned, so a model with
// many blocks (forty bins of three hundred items) may keep its symmetry.
std::vector<ColumnBlocks> FindColumnBlocks(const CoinLinearModel& model);

// A model with rows that keep one ordering of every solution, and how to
// bring a point into that ordering.
struct BrokenSymmetry {
  // The model searched: the caller's rows first, then the added ones;
  // columns whose bound is fixed at 0 by the ordering have it so.  Every
  // point of it is a point of the caller's model.
  CoinLinearModel model;
  // The groups the rows were added for (empty: nothing was found, and
  // `model` is the caller's).
  std::vector<ColumnBlocks> groups;
  // The set-packing rows of each group, as block positions, in the order
  // the ordering uses (one per row of the orbitope).
  std::vector<std::vector<int>> positions;
};

// `model` with the symmetry of FindColumnBlocks broken.  For a group of k
// blocks and set-packing rows p_0, ..., p_{m-1} (row p_i holds position
// r_i of every block, and at most one of them is 1), let X[i][t] be the
// column at position r_i of block t.  Every solution has an image under
// the group in which the blocks holding a 1 in those rows come first,
// ordered by the first row where they hold it: there block t > 0 holds
// its first 1 below block t-1's, which the rows
//   X[i][t] <= sum over l < i of X[l][t-1]   (t >= 1, i >= t)
// and the bounds X[i][t] = 0 (t > i) say.  The image has the point's
// objective and meets every row of the model, so the added rows cut only
// points whose images they keep.  Long orbitopes keep their first rows
// only (the first m rows of an orbitope are one too), within a budget of
// terms tied to the model's size.
BrokenSymmetry BreakSymmetry(const CoinLinearModel& model);

// The image of `point` (a point of the caller's model, integral on the
// packing rows' columns) under the group that meets the rows BreakSymmetry
// added: a point of `broken.model` with the same objective.  A point that
// is not integral there comes back as it is.
std::vector<double> OrderedImage(const BrokenSymmetry& broken,
                                 const std::vector<double>& point);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_SYMMETRY_H_
