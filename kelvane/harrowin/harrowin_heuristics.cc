/*
 * Set-cover heuristics that select and deselect subsets through a HarrowinInvariant over a
 * HarrowinModel. The common base checks focus lists and masks against the model and converts
 * between them; the list- and mask-based bases let each generator accept either form, and their
 * argument-free NextSolution runs on every subset. Constructive generators add subsets until the
 * focus is covered, steepest search drops redundant ones, and the guided searches repeatedly move
 * one subset out and repair around it. Every focused NextSolution resets iterations_, and each
 * except the trivial one raises the invariant to the generator's level when it is lower. Each then
 * reports whether all focus elements are covered.
 */
#include "kelvane/harrowin/harrowin_heuristics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <queue>
#include <random>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"

namespace velmora {

namespace {

using CL = HarrowinInvariant::ConsistencyLevel;

// Cost per newly covered element; a subset covering nothing new is never
// worth selecting.
double Ratio(double cost, double covered) { return cost / covered; }

// Positions of the focus subsets in a mask sized after the model.
std::vector<bool> InFocus(const HarrowinInvariant& inv,
                          absl::Span<const SubsetIndex> focus) {
  // Indexes are not range-checked here; each caller checks the focus before building the mask.
  // Duplicates set the same flag again.
  std::vector<bool> in_focus(inv.num_subsets(), false);
  for (SubsetIndex s : focus) in_focus[s.value()] = true;
  return in_focus;
}

// How many rounds the guided searches go on without finding a better cover.
int64_t StallLimit(size_t focus_size) {
  // A focus of 250 subsets gets 1000 rounds and one of 5000 gets 5000, so large focuses are not
  // cut short.
  return std::max<int64_t>(1000, static_cast<int64_t>(focus_size));
}

}  // namespace

// ---------------------------------------------------------------------------
// The common base.

HarrowinSolutionGenerator::HarrowinSolutionGenerator(HarrowinInvariant* inv,
                                                     ConsistencyLevel level,
                                                     std::string class_name,
                                                     std::string name)
    : consistency_level_(level),
      inv_(inv),
      class_name_(std::move(class_name)),
      name_(std::move(name)) {
  if (inv_ == nullptr) {
    throw std::invalid_argument("a heuristic needs an invariant");
  }
}

// Infinity and the int64 maximum lift both limits; returning *this lets the call be chained.
HarrowinSolutionGenerator& HarrowinSolutionGenerator::ResetLimits() {
  time_limit_in_seconds_ = std::numeric_limits<double>::infinity();
  max_iterations_ = std::numeric_limits<int64_t>::max();
  return *this;
}

void HarrowinSolutionGenerator::CheckFocus(
    absl::Span<const SubsetIndex> focus) const {
  inv_->CheckInStepWithModel();
  for (SubsetIndex s : focus) inv_->CheckSubset(s.value());
}

void HarrowinSolutionGenerator::CheckMask(const SubsetBoolVector& mask) const {
  inv_->CheckInStepWithModel();
  // The mask must match the model's subset count exactly; a shorter or longer one is refused
  // before any flag is read.
  if (mask.size() != static_cast<size_t>(inv_->num_subsets())) {
    throw std::invalid_argument(absl::StrCat("a focus mask of ", mask.size(),
                                             " flags for a model of ",
                                             inv_->num_subsets(), " subsets"));
  }
}

// Flags may be shorter than the model, and each true flag's index is checked as a subset. For
// example, {false, true, true} gives the focus {1, 2}.
std::vector<SubsetIndex> HarrowinSolutionGenerator::FocusFromFlags(
    const std::vector<bool>& flags) const {
  inv_->CheckInStepWithModel();
  std::vector<SubsetIndex> focus;
  for (size_t i = 0; i < flags.size(); ++i) {
    if (!flags[i]) continue;
    inv_->CheckSubset(static_cast<int64_t>(i));
    focus.push_back(SubsetIndex(static_cast<int32_t>(i)));
  }
  return focus;
}

// Goes through a focus list so that the flags get the same subset checks as a list would.
SubsetBoolVector HarrowinSolutionGenerator::MaskFromFlags(
    const std::vector<bool>& flags) const {
  return MaskFromFocus(FocusFromFlags(flags));
}

std::vector<SubsetIndex> HarrowinSolutionGenerator::FocusFromMask(
    const SubsetBoolVector& mask) const {
  CheckMask(mask);
  std::vector<SubsetIndex> focus;
  for (int32_t s = 0; s < inv_->num_subsets(); ++s) {
    if (mask[SubsetIndex(s)]) focus.push_back(SubsetIndex(s));
  }
  return focus;
}

SubsetBoolVector HarrowinSolutionGenerator::MaskFromFocus(
    absl::Span<const SubsetIndex> focus) const {
  CheckFocus(focus);
  SubsetBoolVector mask(inv_->num_subsets(), false);
  for (SubsetIndex s : focus) mask[s] = true;
  return mask;
}

// Looks at every element of every focus subset, selected or not, and fails at the first one with
// zero coverage. An empty focus counts as covered.
bool HarrowinSolutionGenerator::FocusIsCovered(
    absl::Span<const SubsetIndex> focus) const {
  const auto& coverage = inv_->coverage();
  for (SubsetIndex s : focus) {
    for (ElementIndex e : model().columns()[s.value()]) {
      if (coverage[e] == 0) return false;
    }
  }
  return true;
}

// Ignores what the focused call returns and reports instead whether the whole model is covered.
bool ListBasedGenerator::NextSolution() {
  inv_->CheckInStepWithModel();
  const std::vector<SubsetIndex> all = model().all_subsets();
  NextSolution(absl::MakeConstSpan(all));
  return inv_->num_uncovered_elements() == 0;
}

bool ListBasedGenerator::NextSolution(const SubsetBoolVector& focus) {
  const std::vector<SubsetIndex> list = FocusFromMask(focus);
  return NextSolution(absl::MakeConstSpan(list));
}

bool MaskBasedGenerator::NextSolution() {
  inv_->CheckInStepWithModel();
  // An all-true mask puts every subset in focus.
  NextSolution(SubsetBoolVector(inv_->num_subsets(), true));
  return inv_->num_uncovered_elements() == 0;
}

bool MaskBasedGenerator::NextSolution(absl::Span<const SubsetIndex> focus) {
  return NextSolution(MaskFromFocus(focus));
}

// ---------------------------------------------------------------------------
// Generators.

TrivialSolutionGenerator::TrivialSolutionGenerator(HarrowinInvariant* inv)
    : ListBasedGenerator(inv, CL::kFreeAndUncovered, "TrivialGenerator",
                         "TrivialGenerator") {}

// Selects each unselected focus subset in focus order without checking whether it still covers
// anything new; each selection counts as one iteration.
bool TrivialSolutionGenerator::NextSolution(
    absl::Span<const SubsetIndex> focus) {
  CheckFocus(focus);
  iterations_ = 0;
  for (SubsetIndex s : focus) {
    if (IterationLimitReached()) break;
    if (inv_->is_selected()[s]) continue;
    inv_->Select(s, consistency_level_);
    ++iterations_;
  }
  return FocusIsCovered(focus);
}

RandomSolutionGenerator::RandomSolutionGenerator(HarrowinInvariant* inv)
    : ListBasedGenerator(inv, CL::kFreeAndUncovered, "RandomGenerator",
                         "RandomGenerator"),
      random_(0) {}

bool RandomSolutionGenerator::NextSolution(
    absl::Span<const SubsetIndex> focus) {
  CheckFocus(focus);
  iterations_ = 0;
  // Shuffles a copy, so the caller's focus keeps its order. random_ starts from seed 0, so fresh
  // generators produce the same sequence of orders.
  std::vector<SubsetIndex> order(focus.begin(), focus.end());
  std::shuffle(order.begin(), order.end(), random_);
  // Selecting works on the level the generator keeps, so that free counts
  // are current when read.
  if (inv_->consistency_level() < consistency_level_) {
    inv_->Recompute(consistency_level_);
  }
  for (SubsetIndex s : order) {
    if (IterationLimitReached()) break;
    // Free counts are read after each earlier selection, so a subset whose elements were all
    // covered by earlier picks is skipped and not counted.
    if (inv_->is_selected()[s] || inv_->num_free_elements()[s.value()] == 0) {
      continue;
    }
    inv_->Select(s, consistency_level_);
    ++iterations_;
  }
  return FocusIsCovered(focus);
}

GreedySolutionGenerator::GreedySolutionGenerator(HarrowinInvariant* inv)
    : ListBasedGenerator(inv, CL::kFreeAndUncovered, "GreedyGenerator",
                         "GreedyGenerator") {}

// Greedy by least cost per newly covered element, with a lazy queue. For example, a subset of cost
// 6 with 3 free elements enters as (2, -3, s). If its free count has fallen to 2 by the time it is
// popped, it goes back in as (3, -2, s). As long as selections only lower free counts, a stale
// ratio is never above the true one, so an entry that pops still current is a true minimum.
bool GreedySolutionGenerator::NextSolution(
    absl::Span<const SubsetIndex> focus) {
  CheckFocus(focus);
  iterations_ = 0;
  if (inv_->consistency_level() < consistency_level_) {
    inv_->Recompute(consistency_level_);
  }
  const auto& costs = model().subset_costs();
  const auto& num_free = inv_->num_free_elements();
  // (ratio, -free count, subset): least ratio first, then the subset
  // covering more, then the lower index.  An entry is stale when the free
  // count has dropped since it was pushed; it is then pushed again.
  using Entry = std::tuple<double, int32_t, int32_t>;
  std::vector<Entry> entries;
  entries.reserve(focus.size());
  // Only unselected focus subsets that cover something new enter the queue. A duplicate in the
  // focus adds a second entry, which is skipped once the subset is selected.
  for (SubsetIndex s : focus) {
    const int32_t free = num_free[s.value()];
    if (free > 0 && !inv_->is_selected()[s]) {
      entries.emplace_back(Ratio(costs[s.value()], free), -free, s.value());
    }
  }
  // std::greater makes the queue a min-heap over the tuple, so the least ratio comes out first.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue(
      std::greater<Entry>(), std::move(entries));
  while (!queue.empty() && !IterationLimitReached()) {
    const auto [ratio, minus_free, s] = queue.top();
    queue.pop();
    const SubsetIndex subset(s);
    if (inv_->is_selected()[subset]) continue;
    const int32_t free = num_free[s];
    // A subset with nothing left to cover is dropped for good and is not pushed again.
    if (free == 0) continue;
    if (free != -minus_free) {
      queue.emplace(Ratio(costs[s], free), -free, s);
      continue;
    }
    inv_->Select(subset, consistency_level_);
    ++iterations_;
  }
  return FocusIsCovered(focus);
}

namespace {

// The elements from the least to the most often coverable (then by index).
std::vector<ElementIndex> ElementsByDegree(const HarrowinModel& model) {
  // Degree is the number of subsets that can cover an element. Because the sort is stable, equal
  // degrees keep index order: degrees {3, 1, 1} give the order 1, 2, 0.
  std::vector<ElementIndex> order(model.num_elements());
  std::iota(order.begin(), order.end(), 0);
  const auto& rows = model.rows();
  std::stable_sort(order.begin(), order.end(),
                   [&rows](ElementIndex a, ElementIndex b) {
                     return rows[a].size() < rows[b].size();
                   });
  return order;
}

// Runs the element-degree rule; `free_count(s)` gives the number of
// uncovered elements of subset s.
template <typename FreeCount>
void CoverByElementDegree(HarrowinInvariant* inv, const SubsetBoolVector& mask,
                          CL level, int64_t max_iterations,
                          int64_t* iterations, FreeCount free_count) {
  // For each still uncovered element, rarest first, selects the masked subset that contains it at
  // the least cost per free element; ties keep the first such subset in the element's row. Any
  // such subset contains the uncovered element, so its current free count is at least 1.
  const HarrowinModel& model = *inv->model();
  const auto& costs = model.subset_costs();
  for (ElementIndex e : ElementsByDegree(model)) {
    // The iteration limit is checked once per element, and only elements that lead to a selection
    // count toward it.
    if (*iterations >= max_iterations) break;
    if (inv->coverage()[e] > 0) continue;
    int32_t best = -1;
    double best_ratio = 0.0;
    for (SubsetIndex s : model.rows()[e]) {
      if (!mask[s]) continue;
      const double ratio = Ratio(costs[s.value()], free_count(s));
      if (best < 0 || ratio < best_ratio) {
        best = s.value();
        best_ratio = ratio;
      }
    }
    // When no masked subset contains the element it stays uncovered, and the final FocusIsCovered
    // can then return false.
    if (best < 0) continue;
    inv->Select(SubsetIndex(best), level);
    ++*iterations;
  }
}

// Lists the set flags in increasing index order.
std::vector<SubsetIndex> MaskToList(const SubsetBoolVector& mask) {
  std::vector<SubsetIndex> list;
  for (size_t s = 0; s < mask.size(); ++s) {
    if (mask.get()[s]) list.push_back(SubsetIndex(static_cast<int32_t>(s)));
  }
  return list;
}

}  // namespace

ElementDegreeSolutionGenerator::ElementDegreeSolutionGenerator(
    HarrowinInvariant* inv)
    : MaskBasedGenerator(inv, CL::kFreeAndUncovered, "ElementDegreeGenerator",
                         "ElementDegreeGenerator") {}

bool ElementDegreeSolutionGenerator::NextSolution(
    const SubsetBoolVector& focus) {
  CheckMask(focus);
  iterations_ = 0;
  if (inv_->consistency_level() < consistency_level_) {
    inv_->Recompute(consistency_level_);
  }
  const auto& num_free = inv_->num_free_elements();
  CoverByElementDegree(inv_, focus, consistency_level_, max_iterations_,
                       &iterations_,
                       [&num_free](SubsetIndex s) {
                         return num_free[s.value()];
                       });
  return FocusIsCovered(MaskToList(focus));
}

// Runs at the lower level kCostAndCoverage and, rather than using kept free counts, counts each
// candidate's uncovered elements from coverage.
LazyElementDegreeSolutionGenerator::LazyElementDegreeSolutionGenerator(
    HarrowinInvariant* inv)
    : MaskBasedGenerator(inv, CL::kCostAndCoverage,
                         "LazyElementDegreeGenerator",
                         "LazyElementDegreeGenerator") {}

bool LazyElementDegreeSolutionGenerator::NextSolution(
    const SubsetBoolVector& focus) {
  CheckMask(focus);
  iterations_ = 0;
  if (inv_->consistency_level() < consistency_level_) {
    inv_->Recompute(consistency_level_);
  }
  const HarrowinModel& m = model();
  const auto& coverage = inv_->coverage();
  CoverByElementDegree(inv_, focus, consistency_level_, max_iterations_,
                       &iterations_, [&m, &coverage](SubsetIndex s) {
                         // For a column {2, 5, 7} with coverages {0, 1, 0}, the count is 2.
                         int32_t free = 0;
                         for (ElementIndex e : m.columns()[s.value()]) {
                           free += coverage[e] == 0;
                         }
                         return free;
                       });
  return FocusIsCovered(MaskToList(focus));
}

// ---------------------------------------------------------------------------
// Local searches.

SteepestSearch::SteepestSearch(HarrowinInvariant* inv)
    : MaskBasedGenerator(inv, CL::kFreeAndUncovered, "SteepestSearch",
                         "SteepestSearch") {}

bool SteepestSearch::NextSolution(const SubsetBoolVector& focus) {
  CheckMask(focus);
  iterations_ = 0;
  const auto& costs = model().subset_costs();
  // Removing a subset only lowers the coverage, so a subset that is not
  // redundant at its turn never becomes so later: one pass, costliest first,
  // is a local optimum.  Subsets of cost 0 or less are kept: removing them
  // would not lower the cost.
  std::vector<SubsetIndex> candidates;
  // Only selected focus subsets of positive cost are tried.
  for (SubsetIndex s : MaskToList(focus)) {
    if (inv_->is_selected()[s] && costs[s.value()] > 0) candidates.push_back(s);
  }
  // Costliest first; the stable sort keeps index order among equal costs.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&costs](SubsetIndex a, SubsetIndex b) {
                     return costs[a.value()] > costs[b.value()];
                   });
  if (inv_->consistency_level() < consistency_level_) {
    inv_->Recompute(consistency_level_);
  }
  for (SubsetIndex s : candidates) {
    if (IterationLimitReached()) break;
    // Redundancy is asked at each turn, so removals made earlier in the pass are taken into
    // account; each removal counts as one iteration.
    if (!inv_->ComputeIsRedundant(s)) continue;
    inv_->Deselect(s, consistency_level_);
    ++iterations_;
  }
  return FocusIsCovered(MaskToList(focus));
}

namespace {

// Covers each listed element that is still uncovered with the focus subset
// of least score(s) / (number of uncovered elements of s); subsets refused
// by `allowed` are taken only when nothing else covers the element.
// Returns the subsets selected.
template <typename Score, typename Allowed>
std::vector<SubsetIndex> Repair(HarrowinInvariant* inv,
                                const std::vector<ElementIndex>& elements,
                                const std::vector<bool>& in_focus, CL level,
                                Score score, Allowed allowed) {
  // For each element, an allowed subset always beats a refused best one, and within the same
  // allowedness the lower score wins. For example, a refused subset scoring 1 loses to an allowed
  // one scoring 5. Ties keep the first subset in the element's row.
  const HarrowinModel& model = *inv->model();
  std::vector<SubsetIndex> selected;
  for (ElementIndex e : elements) {
    // An element covered by a pick made earlier in this loop needs nothing more.
    if (inv->coverage()[e] > 0) continue;
    int32_t best = -1;
    bool best_allowed = false;
    double best_ratio = 0.0;
    for (SubsetIndex s : model.rows()[e]) {
      if (!in_focus[s.value()]) continue;
      const bool ok = allowed(s);
      const double ratio = score(s);
      if (best < 0 || (ok && !best_allowed) ||
          (ok == best_allowed && ratio < best_ratio)) {
        best = s.value();
        best_allowed = ok;
        best_ratio = ratio;
      }
    }
    // An element that no focus subset contains is left uncovered.
    if (best < 0) continue;
    inv->Select(SubsetIndex(best), level);
    selected.push_back(SubsetIndex(best));
  }
  return selected;
}

// The uncovered elements that some focus subset covers.
std::vector<ElementIndex> CoverableUncovered(
    const HarrowinInvariant& inv, absl::Span<const SubsetIndex> focus) {
  // Each element is listed once, in the order it is first met across the focus columns.
  std::vector<ElementIndex> elements;
  std::vector<bool> listed(inv.num_elements(), false);
  for (SubsetIndex s : focus) {
    for (ElementIndex e : inv.model()->columns()[s.value()]) {
      if (inv.coverage()[e] == 0 && !listed[e]) {
        listed[e] = true;
        elements.push_back(e);
      }
    }
  }
  return elements;
}

// Deselects the redundant subsets among `candidates` (focus subsets of
// positive cost), in decreasing order of key(s).
template <typename Key>
void RemoveRedundant(HarrowinInvariant* inv,
                     std::vector<SubsetIndex>* candidates,
                     const std::vector<bool>& in_focus, CL level, Key key) {
  // Each candidate's redundancy is asked after the removals before it, so of two subsets that
  // cover each other only the one with the higher key goes.
  const auto& costs = inv->model()->subset_costs();
  candidates->erase(
      std::remove_if(candidates->begin(), candidates->end(),
                     [&](SubsetIndex s) {
                       return !in_focus[s.value()] || costs[s.value()] <= 0;
                     }),
      candidates->end());
  // Sorts by descending key, with index as the tie-break. Equal keys therefore come out in a fixed
  // order, and the copies of one subset end up next to each other, so unique removes them.
  std::sort(candidates->begin(), candidates->end(),
            [&key](SubsetIndex a, SubsetIndex b) {
              const double ka = key(a), kb = key(b);
              return ka > kb || (ka == kb && a < b);
            });
  candidates->erase(std::unique(candidates->begin(), candidates->end()),
                    candidates->end());
  for (SubsetIndex s : *candidates) {
    if (inv->ComputeIsRedundant(s)) inv->Deselect(s, level);
  }
}

// The selected focus subsets that share an element with one of `subsets`.
std::vector<SubsetIndex> SelectedNeighbours(
    const HarrowinInvariant& inv, const std::vector<SubsetIndex>& subsets,
    const std::vector<bool>& in_focus, std::vector<int32_t>* stamp,
    int32_t round) {
  // A subset is listed once per round: stamp records the round in which it was last listed, so the
  // array is reused across rounds without clearing. The added subsets share elements with
  // themselves and are selected, so they appear among their own neighbours.
  const HarrowinModel& model = *inv.model();
  std::vector<SubsetIndex> neighbours;
  for (SubsetIndex t : subsets) {
    for (ElementIndex e : model.columns()[t.value()]) {
      for (SubsetIndex u : model.rows()[e]) {
        if (!in_focus[u.value()] || !inv.is_selected()[u] ||
            (*stamp)[u.value()] == round) {
          continue;
        }
        (*stamp)[u.value()] = round;
        neighbours.push_back(u);
      }
    }
  }
  return neighbours;
}

}  // namespace

GuidedLocalSearch::GuidedLocalSearch(HarrowinInvariant* inv)
    : ListBasedGenerator(inv, CL::kRedundancy, "GuidedLocalSearch",
                         "GuidedLocalSearch") {
  Initialize();
}

void GuidedLocalSearch::Initialize() {
  // Penalties start at zero for every subset, and lambda at zero until the first start cover sets
  // it.
  penalties_.assign(inv_->num_subsets(), 0);
  lambda_ = 0.0;
}

// For example, cost 4 with lambda 0.5 and penalty 2 gives 5.
double GuidedLocalSearch::AugmentedCost(SubsetIndex s) const {
  return model().subset_costs()[s.value()] + lambda_ * penalties_[s.value()];
}

bool GuidedLocalSearch::NextSolution(absl::Span<const SubsetIndex> focus) {
  CheckFocus(focus);
  iterations_ = 0;
  // Penalties carry over between calls unless the model's subset count has changed.
  if (penalties_.size() != static_cast<size_t>(inv_->num_subsets())) {
    Initialize();
  }
  const CL level = consistency_level_;
  if (inv_->consistency_level() < level) inv_->Recompute(level);
  const std::vector<bool> in_focus = InFocus(*inv_, focus);
  const auto& costs = model().subset_costs();
  auto true_cost = [&costs](SubsetIndex s) { return costs[s.value()]; };
  auto augmented = [this](SubsetIndex s) { return AugmentedCost(s); };
  const auto& num_free = inv_->num_free_elements();
  auto augmented_ratio = [&](SubsetIndex s) {
    return Ratio(AugmentedCost(s), num_free[s.value()]);
  };
  auto any = [](SubsetIndex) { return true; };

  // Start from a cover of the focus that no removal improves.
  Repair(inv_, CoverableUncovered(*inv_, focus), in_focus, level,
         [&](SubsetIndex s) {
           // The start uses true cost per free element, since no penalty applies yet.
           return Ratio(costs[s.value()], num_free[s.value()]);
         },
         any);
  // Every selected focus subset is a candidate, and removal goes from the dearest first.
  candidates_.clear();
  for (SubsetIndex s : focus) {
    if (inv_->is_selected()[s]) candidates_.push_back(s);
  }
  RemoveRedundant(inv_, &candidates_, in_focus, level, true_cost);

  SubsetBoolVector best = inv_->is_selected();
  double best_cost = inv_->cost();
  int32_t num_selected = 0;
  for (SubsetIndex s : focus) num_selected += inv_->is_selected()[s];
  // With alpha_ at 0.1, a start costing 200 with 10 selected focus subsets gives lambda 2. A
  // negative cost counts as 0, and no selection divides by 1.
  lambda_ = alpha_ * std::max(best_cost, 0.0) / std::max(1, num_selected);
  // A cost sum that overflowed would make every augmented cost NaN.
  if (!std::isfinite(lambda_)) lambda_ = 0.0;

  int64_t stall = 0;
  const int64_t stall_limit = StallLimit(focus.size());
  // stall counts the rounds since the last improvement; the search ends at the stall limit or at
  // the iteration limit.
  while (!IterationLimitReached() && stall < stall_limit) {
    ++iterations_;
    ++stall;
    // Penalise the selected subset of highest utility and move it out.
    int32_t worst = -1;
    double worst_utility = 0.0;
    for (SubsetIndex s : focus) {
      if (!inv_->is_selected()[s]) continue;
      // For example, cost 6 with penalty 2 gives utility 2. A later subset replaces the current
      // worst only when it exceeds it by more than epsilon_, so near-ties keep the earlier focus
      // subset.
      const double utility = costs[s.value()] / (1.0 + penalties_[s.value()]);
      if (worst < 0 || utility > worst_utility + epsilon_) {
        worst = s.value();
        worst_utility = utility;
      }
    }
    // Nothing in the focus is selected, so there is nothing to move out.
    if (worst < 0) break;
    // The penalty rises before the move, so the repair already sees this subset's higher augmented
    // cost.
    ++penalties_[worst];
    inv_->ClearRemovabilityInformation();
    inv_->Deselect(SubsetIndex(worst), level);
    uncovered_.clear();
    for (ElementIndex e : model().columns()[worst]) {
      if (inv_->coverage()[e] == 0) uncovered_.push_back(e);
    }
    // Repairs only the elements this move uncovered. The moved-out subset stays allowed and may be
    // taken back if it is still the best per augmented cost.
    Repair(inv_, uncovered_, in_focus, level, augmented_ratio, any);
    // Only the subsets the invariant reports as newly removable are tried, in decreasing augmented
    // cost.
    candidates_ = inv_->newly_removable_subsets();
    RemoveRedundant(inv_, &candidates_, in_focus, level, augmented);
    // The start covered every coverable focus element, and a round covers
    // again whatever its move uncovered (the moved-out subset itself is a
    // candidate): every cover found covers as much as the start.
    if (inv_->cost() < best_cost - epsilon_) {
      best = inv_->is_selected();
      best_cost = inv_->cost();
      stall = 0;
    }
  }
  // Puts back the best selection found, which may be the start cover itself, and rebuilds the
  // invariant at the search's level.
  inv_->LoadSolution(best);
  inv_->Recompute(level);
  inv_->ClearRemovabilityInformation();
  return FocusIsCovered(focus);
}

GuidedTabuSearch::GuidedTabuSearch(HarrowinInvariant* inv)
    : ListBasedGenerator(inv, CL::kFreeAndUncovered, "GuidedTabuSearch",
                         "GuidedTabuSearch") {
  Initialize();
}

void GuidedTabuSearch::Initialize() {
  // Every element weight starts at lagrangian_factor_ / 100, and the tabu list is emptied while
  // keeping its size.
  weights_.assign(inv_->num_elements(), lagrangian_factor_ / 100.0);
  tabu_list_.Init(tabu_list_.size());
}

bool GuidedTabuSearch::NextSolution(absl::Span<const SubsetIndex> focus) {
  CheckFocus(focus);
  iterations_ = 0;
  // Weights carry over between calls unless the model's element count has changed.
  if (weights_.size() != static_cast<size_t>(inv_->num_elements())) {
    Initialize();
  }
  const CL level = consistency_level_;
  if (inv_->consistency_level() < level) inv_->Recompute(level);
  const HarrowinModel& m = model();
  const std::vector<bool> in_focus = InFocus(*inv_, focus);
  const auto& costs = m.subset_costs();
  const auto& coverage = inv_->coverage();
  auto true_cost = [&costs](SubsetIndex s) { return costs[s.value()]; };
  auto not_tabu = [this](SubsetIndex s) { return !tabu_list_.Contains(s); };
  auto any = [](SubsetIndex) { return true; };
  // Cost per weight of the uncovered elements a subset would cover.
  auto weighted_ratio = [&](SubsetIndex s) {
    double weight = 0.0;
    for (ElementIndex e : m.columns()[s.value()]) {
      if (coverage[e] == 0) weight += weights_[e];
    }
    // epsilon_ keeps a subset whose uncovered elements weigh nothing from dividing by zero. For
    // example, cost 3 over weights 0.5 and 1.0 gives about 2.
    return costs[s.value()] / (epsilon_ + weight);
  };

  Repair(inv_, CoverableUncovered(*inv_, focus), in_focus, level,
         weighted_ratio, any);
  candidates_.clear();
  for (SubsetIndex s : focus) {
    if (inv_->is_selected()[s]) candidates_.push_back(s);
  }
  RemoveRedundant(inv_, &candidates_, in_focus, level, true_cost);

  SubsetBoolVector best = inv_->is_selected();
  double best_cost = inv_->cost();
  std::vector<int32_t> stamp(inv_->num_subsets(), -1);
  int64_t stall = 0;
  const int64_t stall_limit = StallLimit(focus.size());
  while (!IterationLimitReached() && stall < stall_limit) {
    // Masking to 30 bits keeps round non-negative, so it never matches stamp's initial -1.
    const int32_t round = static_cast<int32_t>(iterations_ & 0x3fffffff);
    ++iterations_;
    ++stall;
    // Move out the selected subset that is not tabu and whose cost is
    // highest per weight of the elements only it covers.
    int32_t worst = -1;
    double worst_score = 0.0;
    for (SubsetIndex s : focus) {
      // Tabu subsets cannot be moved out this round.
      if (!inv_->is_selected()[s] || tabu_list_.Contains(s)) continue;
      double weight = 0.0;
      for (ElementIndex e : m.columns()[s.value()]) {
        // Only elements with coverage exactly 1 count, i.e. those that this selected subset alone
        // covers. A high score therefore marks a costly subset that holds little on its own.
        if (coverage[e] == 1) weight += weights_[e];
      }
      const double score = costs[s.value()] / (epsilon_ + weight);
      if (worst < 0 || score > worst_score) {
        worst = s.value();
        worst_score = score;
      }
    }
    if (worst < 0) break;
    // The moved-out subset becomes tabu, so the repair takes it back only when nothing else in
    // focus contains an element.
    inv_->Deselect(SubsetIndex(worst), level);
    tabu_list_.Add(SubsetIndex(worst));
    uncovered_.clear();
    for (ElementIndex e : m.columns()[worst]) {
      if (coverage[e] == 0) {
        uncovered_.push_back(e);
        // Each element left uncovered gains penalty_factor_, which raises the weighted appeal of
        // subsets covering it in this and later repairs.
        weights_[e] += penalty_factor_;
      }
    }
    std::vector<SubsetIndex> added = Repair(inv_, uncovered_, in_focus, level,
                                            weighted_ratio, not_tabu);
    // Subsets just added become tabu, so the next rounds do not move them straight out.
    for (SubsetIndex s : added) tabu_list_.Add(s);
    // Only selected subsets that overlap this round's additions are tried for removal.
    candidates_ = SelectedNeighbours(*inv_, added, in_focus, &stamp, round);
    RemoveRedundant(inv_, &candidates_, in_focus, level, true_cost);
    // The start covered every coverable focus element, and a round covers
    // again whatever its move uncovered (the moved-out subset itself is a
    // candidate): every cover found covers as much as the start.
    if (inv_->cost() < best_cost - epsilon_) {
      best = inv_->is_selected();
      best_cost = inv_->cost();
      stall = 0;
    }
  }
  inv_->LoadSolution(best);
  inv_->Recompute(level);
  return FocusIsCovered(focus);
}

// ---------------------------------------------------------------------------
// Clearing parts of a solution.

namespace {

// One generator shared by all clearing calls and seeded 0, so the sequence of choices repeats on
// each run of the program.
std::mt19937& ClearingRandom() {
  static std::mt19937 random(0);
  return random;
}

void CheckClearing(absl::Span<const SubsetIndex> focus, int count,
                   HarrowinInvariant* inv) {
  // The count, the invariant's state and every focus index are checked before anything is
  // deselected.
  if (inv == nullptr) throw std::invalid_argument("no invariant given");
  if (count < 0) {
    throw std::invalid_argument(absl::StrCat("negative count ", count));
  }
  inv->CheckInStepWithModel();
  for (SubsetIndex s : focus) inv->CheckSubset(s.value());
}

const std::vector<SubsetIndex>& AllSubsets(HarrowinInvariant* inv) {
  if (inv == nullptr) throw std::invalid_argument("no invariant given");
  return inv->model()->all_subsets();
}

}  // namespace

std::vector<SubsetIndex> ClearRandomSubsets(int num_subsets,
                                            HarrowinInvariant* inv) {
  // The model's list is copied into a local vector before use.
  const std::vector<SubsetIndex> all = AllSubsets(inv);
  return ClearRandomSubsets(all, num_subsets, inv);
}

std::vector<SubsetIndex> ClearRandomSubsets(
    absl::Span<const SubsetIndex> focus, int num_subsets,
    HarrowinInvariant* inv) {
  CheckClearing(focus, num_subsets, inv);
  std::vector<SubsetIndex> selected;
  // listed drops duplicates from the focus, so no subset is deselected twice.
  std::vector<bool> listed(inv->num_subsets(), false);
  for (SubsetIndex s : focus) {
    if (inv->is_selected()[s] && !listed[s.value()]) {
      listed[s.value()] = true;
      selected.push_back(s);
    }
  }
  std::shuffle(selected.begin(), selected.end(), ClearingRandom());
  // With 5 selected and a count of 2, the first 2 of the shuffled list are cleared; a count at or
  // above the number selected clears all, and 0 clears none.
  if (static_cast<size_t>(num_subsets) < selected.size()) {
    selected.resize(num_subsets);
  }
  // Deselects at the invariant's current level rather than raising it.
  const CL level = inv->consistency_level();
  for (SubsetIndex s : selected) inv->Deselect(s, level);
  return selected;
}

std::vector<SubsetIndex> ClearMostCoveredElements(int num_elements,
                                                  HarrowinInvariant* inv) {
  const std::vector<SubsetIndex> all = AllSubsets(inv);
  return ClearMostCoveredElements(all, num_elements, inv);
}

std::vector<SubsetIndex> ClearMostCoveredElements(
    absl::Span<const SubsetIndex> focus, int num_elements,
    HarrowinInvariant* inv) {
  CheckClearing(focus, num_elements, inv);
  const HarrowinModel& model = *inv->model();
  std::vector<ElementIndex> elements(inv->num_elements());
  std::iota(elements.begin(), elements.end(), 0);
  const auto& coverage = inv->coverage();
  // A count above the number of elements is capped at that number.
  const size_t k = std::min<size_t>(num_elements, elements.size());
  // Orders the k most covered elements first, with lower index winning ties. Coverages {2, 3, 3,
  // 1} with k = 2 pick elements 1 and 2.
  std::partial_sort(elements.begin(), elements.begin() + k, elements.end(),
                    [&coverage](ElementIndex a, ElementIndex b) {
                      return coverage[a] > coverage[b] ||
                             (coverage[a] == coverage[b] && a < b);
                    });
  std::vector<bool> in_focus = InFocus(*inv, focus);
  std::vector<SubsetIndex> cleared;
  const CL level = inv->consistency_level();
  // The k elements are fixed before clearing starts; deselecting for one element may lower the
  // coverage of later ones without changing which ones are taken.
  for (size_t i = 0; i < k; ++i) {
    for (SubsetIndex s : model.rows()[elements[i]]) {
      if (in_focus[s.value()] && inv->is_selected()[s]) {
        inv->Deselect(s, level);
        cleared.push_back(s);
      }
    }
  }
  return cleared;
}

}  // namespace velmora
