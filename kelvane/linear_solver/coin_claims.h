#ifndef KELVANE_LINEAR_SOLVER_COIN_CLAIMS_H_
#define KELVANE_LINEAR_SOLVER_COIN_CLAIMS_H_

// Checks of what CLP and CBC claim, made on the model itself and not in the
// solvers' scaled space: a point is held to the tolerance that fennix
// promises, and a verdict of the branch and cut is confirmed where it rests
// on machinery that has been seen to misjudge badly scaled models.  The
// proofs that these checks rest on are in coin_proofs.h.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/coin_proofs.h"

namespace velmora::tesk {

// How much better than a claimed optimum (relative, 1 + |objective|) the
// check of the claim asks a point to be.  An optimum is held to 1e-6 of the
// true one, so the check asks for half that: asking for 2e-6 let an optimum
// of -1912257.755 stand where -1912259.718 holds every row within 1e-9 (a
// gap of 1.03e-6).  A point that beats the claim only within the looser
// row tolerance does not refute it (see kRefutingRowTolerance).
inline constexpr double kOptimumMargin = 5e-7;

// True when a row's nonzero coefficients span a factor of 1e4 or more (a
// big-M row, x <= 1e6 z).  CBC's strong branching has fixed integer columns
// of such models wrongly while their overall scaling looked sound (a
// minimum of 6608.6 ended at 6628.5 after two nodes), so their optimum is
// checked as well.
bool HasWideRow(const CoinLinearModel& model);

// True when a row over integer columns only has a coefficient that is not
// an integer (0.1 x + 0.7 y = 3.649).  Its sides are seldom met exactly by
// an integer point, only within the rounding of its terms, while Gomory's
// cuts are derived from the row as it stands: on such a model CBC cut off
// the optimum (x = 2489) and proved a point of x = 37089 optimal, so its
// optimum is checked as well.
bool HasInexactIntegerRow(const CoinLinearModel& model);

// True when a row has a finite side of 1e6 or more in magnitude.  CBC checks
// each integer point it finds by solving the LP again with the integers
// fixed and holding the rows to its absolute primal tolerance (1e-9), which
// is below a few roundings of an activity of that size: with a copy of a row
// scaled by 1e6 (sides of 2.9e8) it discarded the optimum (79.4576) at the
// root, dropped the node as infeasible and proved a heuristic's point
// (74.4419) optimal, so the optimum of such a model is checked as well.
// Integer rows whose terms stay below 2^53 at every point that holds them
// do not count: their activity at an integer point has no rounding, and the
// search that checked general-integer knapsacks (capacities of 3e7) was
// cut by the time limit long after CBC's proof.
bool HasLargeSideRow(const CoinLinearModel& model);

// `model` with one more row, which asks for an objective better than
// `value` (in the model's sense, offset included) by at least `margin`.
CoinLinearModel WithObjectiveCut(const CoinLinearModel& model, double value,
                                 double margin);

// What one branch and cut ended with.
struct CbcResult {
  bool stopped = false;
  bool proven_optimal = false;
  bool proven_infeasible = false;
  bool hit_limit = false;
  int status = 0;
  // Why a search that ended on its own proves nothing, where it is neither a
  // limit nor a stop (a node LP given up, an optimum that could not be
  // confirmed): the text of the status.
  std::string unproven;
  std::vector<double> best;  // empty: no (checked) integer point
  double best_bound = 0.0;   // in the model's sense, offset included
  // The optimum of the LP at the root of the search (in the model's sense,
  // offset included), where its simplex ended optimal; nothing where it
  // ended otherwise (infeasible, or stopped).
  std::optional<double> root_value;
  // The search dropped a node whose LP has points that lean on the rows'
  // tolerance (see MissedNodes::leaning; see WithInfeasibilityChecked).
  bool dropped_leaning_node = false;
  // It dropped a node whose LP no ray proves empty (see
  // MissedNodes::unproven).
  bool dropped_unproven_node = false;
  // CBC ended a node whose LP point is integral with a solution worse than
  // that LP's value (see MissedNodes::unsearched_leaf): its proof has a gap
  // there, and its claim is checked.
  bool unsearched_leaf = false;
  int nodes = 0;  // the nodes the search went through
};

// True when the LP at the root of `found`, a search on `model` with an
// objective cut asking for a value better than `target` (an infinite one
// in the sense of optimisation: no cut), ended short of
// `relaxation_optimum`, the optimum of `model`'s relaxation as proven on
// the model itself: worse by more than 1e-6 (1 + |optimum|), or
// not optimal at all while that optimum beats `target` by as much.  Such a
// search's bounds are not the model's, and its "no better point" proves
// nothing: CLP stopped at the root, scaled and unscaled, at 273966.6 where
// the relaxation's optimum is 274810.9 (a free column with coefficients
// from 1.7e-3 to 2.2e5 reaching -9.4e7, where each unit of it gains
// 1e-5), and the tree called an optimum of 273969.6 proven while a point
// of 274752.1 holds every row to the rounding of its terms.
bool RootFallsShort(const CoinLinearModel& model, const CbcResult& found,
                    double relaxation_optimum, double target);

// The magnitude beyond which an optimum's point counts as far enough out
// that the search that confirms it may have lost the points near the
// origin: it is asked again within a box of this size (see WithinBox).
inline constexpr double kBoxedSearchValue = 1e6;

// `model` with each column's bounds clamped to [-box, box], where that
// leaves the column any room (a column whose range lies wholly outside
// keeps it).  Every point of it is a point of `model`: a point found there
// that holds refutes a claim, while its "none" proves nothing.
CoinLinearModel WithinBox(const CoinLinearModel& model, double box);

// What stands when the check of an optimum (or its better point) with a
// value beyond kFarValue found a better point `found` that holds every row
// within kPointRowTolerance (1 + |side|), as fennix promises of its points,
// but not within kRefutingRowTolerance, and the same search under tight LP
// tolerances found no better point at all: the two searches contradict each
// other, and a branch and cut cannot rule points out at that magnitude, so
// neither confirms the claim.  `found` is returned without proof
// (FEASIBLE), its bound the relaxation's optimum where that is known.  A
// strict search's "no better point" was false: an optimum of 5.479e9 with a
// column at 6.7e9 was so confirmed while a point of 189313.42 (all values
// within 12) holds every row within 1e-9; the plain search had found
// 5.477e9, and the strict one called the cut infeasible although its root
// LP reached -300463.  Among points of modest size the strict search's
// "none" stands: a point that beats an optimum of 383609.6 by 1.6% only
// through rows of 1e6 held within 1e-6 refutes nothing.
CbcResult BetterPointUnrefuted(CbcResult found,
                               std::optional<double> relaxation_optimum,
                               bool maximize);

// The plain search that a claim check runs: a branch and cut on the model
// given, without cuts and strong branching, that checks each point it finds
// on the model and nowhere else.
using CbcPlainSearch = std::function<CbcResult(const CoinLinearModel& model)>;

// Checks what the branch and cut on `model` claimed in `result`, and returns
// what holds:
// - INFEASIBLE (no point, proven) stands only when the plain search proves
//   it too; otherwise its answer replaces it.  Without `bounded` (the
//   relaxation was not proven bounded) it searches with a zero objective,
//   a point it finds comes without proof of optimality.  A result with
//   neither a point nor a verdict is asked about too, with a zero
//   objective (a search that proves there is no point makes it
//   INFEASIBLE);
// - with `check_optimum`, OPTIMAL stands only when the plain search finds no
//   point better by kOptimumMargin (1 + |objective|) that holds its
//   rows within kRefutingRowTolerance (1 + |side|); otherwise the plain
//   search's best point among the better ones replaces it, and is checked
//   in turn.  Where the plain search's better point holds only within
//   kPointRowTolerance, `strict_search` (when given: the plain search
//   under tight LP tolerances) is asked the same question, and refutes the
//   claim with a point that holds within kRefutingRowTolerance; where it
//   finds no point and the values lie beyond kFarValue, the better point
//   stands without proof (see BetterPointUnrefuted).  Where the plain
//   search finds no better point and the claim's point has a value beyond
//   kBoxedSearchValue, `boxed_search` (when given: CBC's usual branch and
//   cut) is asked again WithinBox(kBoxedSearchValue): a point found there
//   that holds within kRefutingRowTolerance and beats the claim refutes it
//   (its "none" changes nothing).  CLP's
//   usual tolerances let the plain search lean on the rows (max -111236670
//   stood where its 11489778 held only within 1e-6, while under tight
//   tolerances 8732355 holds every row within 1e-9).  Where the relaxation
//   was not proven bounded OPTIMAL is checked so too; a search that then
//   ends without a verdict (its root LP unbounded) is followed by one for
//   any point better by the optimum's own magnitude, which must prove there
//   is none for the optimum to stand; an optimum with a value beyond
//   kFarValue there is left without proof (better points lie farther).
// A plain search cut short by a limit, or one that gave up a node LP,
// confirms nothing: the claim loses its proof.  Nor does one whose root LP
// fell short of `relaxation_optimum` (when given; see RootFallsShort): the
// strict search is asked then, and its "no better point" confirms the claim
// only where its own root did not fall short.  After four refutations the
// result keeps the best point found and proves nothing.  CBC's node LPs,
// bound tightening and cuts have each been seen to misjudge badly scaled
// models, while a point is checked on the model itself: a plain search that
// finds one settles the question.
CbcResult CheckCbcClaim(const CoinLinearModel& model, CbcResult result,
                        bool check_optimum, bool bounded,
                        const CbcPlainSearch& search,
                        const CbcPlainSearch& strict_search = nullptr,
                        std::optional<double> relaxation_optimum =
                            std::nullopt,
                        const CbcPlainSearch& boxed_search = nullptr);

// How far, relative to 1 + |side|, WithRowsWidened moves each side: a tenth
// of kRefutingRowTolerance, so that the point of a search over the widened
// rows, with the LP's own tolerance on top, still holds every row of the
// model within that.
inline constexpr double kWidenedRowTolerance = 1e-10;

// `model` with each finite row side moved outward by
// kWidenedRowTolerance (1 + |side|).
CoinLinearModel WithRowsWidened(const CoinLinearModel& model);

// A point with the integer values of `x` and its other columns chosen again
// on the model (nothing where none is found).
using PointPolisher = std::function<std::optional<std::vector<double>>(
    const std::vector<double>& x)>;

// Checks an INFEASIBLE that CheckCbcClaim let stand (`result`: no point,
// proven infeasible) by one more plain search, over WithRowsWidened(model)
// (with the objective where `bounded`, without it otherwise).  CLP holds a
// row to an absolute tolerance in its scaled space, while a point of
// fennix holds it relative to its side: where integer columns meet an
// equality row with fractional coefficients and a side of 178.35 only to
// the rounding of a continuous column that a row with a side of 3.3e6 pins,
// every node LP along the way was called infeasible, and every search
// called the model so, while a point holds each row within 1e-9 of its
// side.  A point of that search that holds every row of the model within
// kRefutingRowTolerance (1 + |side|) refutes the claim: it is returned
// without proof (FEASIBLE), since the searches' "no better point" is no
// more reliable than their "no point".  So does one that `polish` (when
// given) turns into such a point: the widened search's point may lean on
// the widening through its continuous columns while its integers are those
// of a true point.  (The search given should count only points that hold
// the model so: with rows of 5e5 beside 0.02 pinned by equalities of 4.5e6,
// every search called the model infeasible, and the widened one's best,
// -39717.61, missed a row by 9.5e-9 (1 + |side|) with other integers than
// the point -39717.05 that holds every row exactly.)  Where that search, or
// the one of CheckCbcClaim (`result.dropped_leaning_node`), dropped a node
// whose LP has points that lean on the rows' tolerance, and found none,
// `second_search` (when given: CBC's usual branch and cut) searches the
// widened rows too, and its point refutes the claim the same way (a model
// called infeasible, whose plain search over the widened rows dropped such
// a node, has a point that CBC's usual search finds there: it misses a row
// with a side of 252351 by 1e-10 of it, and holds the others).  Where no
// search finds a point then, the claim is left without proof (a model was
// called infeasible whose point, HiGHS's optimum, meets an equality row of
// 33931 to 1.5e-12 of it, with its column there pinned by two other rows to
// 1e-11).  Otherwise the claim stands.  A search that ended with neither a
// point nor a verdict, without a limit cutting it (a node it dropped holds
// points), is asked the same way, and a point so found comes back as
// above: a model whose search dropped a node with points of its own had a
// point over the widened rows that holds every row within 1e-9.
CbcResult WithInfeasibilityChecked(const CoinLinearModel& model,
                                   CbcResult result, bool bounded,
                                   const CbcPlainSearch& search,
                                   const PointPolisher& polish = nullptr,
                                   const CbcPlainSearch& second_search =
                                       nullptr);

// True when `x` meets every row to the rounding of its terms: within
// `rounding` (1 + |side| + sum |a_ij x_j|).
bool HoldsToRounding(const CoinLinearModel& model,
                     const std::vector<double>& x, double rounding = 1e-12);

// Checks an OPTIMAL that CheckCbcClaim let stand (`result`: proven optimal,
// with a point) on a model with an integer row of fractional coefficients
// (see HasInexactIntegerRow), or one whose point holds its rows within
// kRefutingRowTolerance (1 + |side|) but not to the rounding of their terms
// (as it stands and as `polish`, when given, leaves it), by one more plain
// search, for a point better by
// kOptimumMargin (1 + |objective|) over WithRowsWidened(model).  The
// integers meet such a row's side only to the rounding of its terms
// (288700 x + 0.02558 y = 4330499.71862 misses by 4.1e-10 at x = 15,
// y = -11), so where integrality is held to 1e-11 y is never integral
// there: the searches branch on it and lose every point with those
// integers, and an optimum of -1307289.24 was confirmed while
// -1803602.07 holds every row within 1e-9.  A point of that search that
// beats the claim and holds every row of the model to the rounding of its
// terms (1e-12 of them, and of the side), as it stands or as `polish` (when
// given) leaves it, refutes it: it is returned without
// proof (FEASIBLE), since the searches' "no better point" is what it
// refutes.  Otherwise the claim stands: a point that leans on the widening
// refutes nothing (one that missed an equality row of side 2.8e6 by 2.8e-4,
// within 1e-9 (1 + |side|), beat a true optimum by 148 through a
// coefficient of 7e5).  Where the optimum's own point leans so, a better
// point that holds every row within kRefutingRowTolerance (1 + |side|)
// refutes it: the node LPs hold such points only by their tolerances, and
// drop the nodes beside the optimum's that hold them as well (equality rows
// that pin the continuous columns, and a row they leave 1e-10 (1 + |side|)
// short: OPTIMAL 465.52 stood while 456.52 meets every row as closely as
// the optimum's own point, where only its integers differ, on rows with
// room to spare).
CbcResult WithOptimumCheckedOnWidenedRows(const CoinLinearModel& model,
                                          CbcResult result,
                                          const CbcPlainSearch& search,
                                          const PointPolisher& polish = nullptr);

// The magnitude beyond which a branch and cut cannot rule points out: its
// node LPs, with coefficients of 1e-3 beside 1e6, call a node infeasible
// whose points all lie at values of 1e10 (a model whose every point has a
// column at 2.1e10 and a free integer at -4.4e10 was called infeasible, and
// the same search with that column capped at 1e11 found the optimum).
inline constexpr double kFarValue = 1e9;

// The optimum of a linear program (the relaxation of a model, with another
// objective), proven; 0 where it has no point at all (nothing is far
// then); nothing where it is unbounded or unsettled (the best value of a
// point found without proof bounds nothing).
using LpOptimum =
    std::function<std::optional<double>(const CoinLinearModel& model)>;

// True when every point of `model`'s relaxation keeps each column within
// kFarValue: a column whose bounds do so is not asked about; for each other
// one, its least and its largest value over the relaxation are asked of
// `optimum`.  Only then does a search that found no integer point prove
// that there is none.
bool RelaxationStaysNear(const CoinLinearModel& model,
                         const LpOptimum& optimum);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_COIN_CLAIMS_H_
