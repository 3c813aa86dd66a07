#ifndef KELVANE_LINEAR_SOLVER_CBC_CUT_GENERATORS_H_
#define KELVANE_LINEAR_SOLVER_CBC_CUT_GENERATORS_H_

// Cut generators of CBC's branch and cut that need a guard against rounding
// before they may run on the models fennix and jostra hand to CBC.

#include "CglCutGenerator.hpp"
#include "CglKnapsackCover.hpp"
#include "CglProbing.hpp"
#include "kelvane/linear_solver/coin_model.h"

namespace velmora::tesk {

// Knapsack covers read from the LP with every row side moved outwards by a
// margin far above the rounding of the row's sums.  The plain generator
// takes a set of items whose weights sum to exactly the side, plus a
// rounding error, for a cover; its cut then excludes an integer point that
// lies on the row.  Gomory's cuts pass through integer points by design, so
// beside them (the generator reads the cuts in the LP as rows too) this cut
// off the optimum of a two-row 0-1 knapsack: items weighing 1.8259211000648259
// and 0.70801022247411616 on a Gomory row with side 2.5339313225389417 were
// taken as a cover, and the optimum 68 became 63.  A relaxed row is implied
// by the row itself, so every cover of it is a valid cut; on a row with
// integral data a margin below 1 loses no cover.
class GuardedKnapsackCover : public CglCutGenerator {
 public:
  GuardedKnapsackCover() = default;
  GuardedKnapsackCover(const GuardedKnapsackCover&) = default;
  GuardedKnapsackCover& operator=(const GuardedKnapsackCover&) = default;

  void generateCuts(const OsiSolverInterface& si, OsiCuts& cs,
                    const CglTreeInfo info = CglTreeInfo()) override;
  CglCutGenerator* clone() const override {
    return new GuardedKnapsackCover(*this);
  }

 private:
  CglKnapsackCover covers_;
};

// Probing (fixing a binary either way and reading the bounds that follow),
// thorough at the root and light in the tree, without the objective among
// the rows it probes.  With the objective it reads the incumbent's cutoff
// as a row, and once a heuristic had a first point it cut off the optimum
// of a seven-item 0-1 knapsack (CBC closed the root at 41 where 44 is
// reached); without it, its cuts follow from the rows alone.  It pays off
// on 0-1 models (p0548: 0.9 s without it, 0.1 s with it).
CglProbing ProbingWithoutObjective();

// Whether probing may run on `model`: its bound arithmetic asserts on badly
// scaled rows (the caller tells), and beside Gomory's and MIR's cuts its
// bounds on a free column cut off an optimum (min -x - 0.5z - w + ... with
// x + 4z = 8 over a free x ended at -0.5, the optimum being -3), as they
// did beside an integer column with no lower bound (-100010.93 where
// -100014.075 holds, with that column at -6).
bool SuitsProbing(const CoinLinearModel& model, bool well_scaled);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_CBC_CUT_GENERATORS_H_
