#ifndef KELVANE_SAT_GECODE_OBJECTIVE_BRANCH_H_
#define KELVANE_SAT_GECODE_OBJECTIVE_BRANCH_H_

#include <cstdint>
#include <vector>

#include "gecode/int.hh"

namespace velmora::sat {

// Objectives whose values (over the domains at the start) span no more
// than this are left to the branching on variables.
inline constexpr int64_t kMaxObjectiveWalk = int64_t{1} << 16;

// Marks a space (and its copies) as one whose search ends at its first
// solution: the space fails as soon as it must improve on one.
using MarkFirstSolutionOnly = void (*)(Gecode::Space& home);

// Posts a brancher for a minimised sum(a[i] * x[i]) whose values span more
// than kMaxObjectiveWalk.  Its first choice splits the search in two:
// first the branching on variables, up to its first solution (the space
// marked by `mark`); then the whole space again, now improving on that
// solution with the sum's range split in halves, the smaller half first,
// down to single values.
// Branching on variables alone may improve one unit per solution (a sum
// set by a variable outside it, as 2x + 2z == c while z is minimised);
// halving reaches the optimum in a few dozen steps, and the first part
// keeps the first solution as quick to find as without halving.  Post it
// before the branchers on variables.
void BranchOnObjectiveHalves(Gecode::Home home, const std::vector<int64_t>& a,
                             const Gecode::IntVarArgs& x,
                             MarkFirstSolutionOnly mark);

}  // namespace velmora::sat

#endif  // KELVANE_SAT_GECODE_OBJECTIVE_BRANCH_H_
