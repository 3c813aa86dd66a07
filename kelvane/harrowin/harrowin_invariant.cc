/*
 * Keeps the incremental state of a set-covering solution in step with its model. Initialize and
 * Clear reset every count from the model's columns. Select and Deselect route through Flip, which
 * walks the flipped subset's elements and each element's row to update cost, coverage and, at
 * higher levels, free counts and redundancy. Recompute and CheckConsistency share RecomputeInto,
 * which rebuilds everything from the selection alone, so the incremental path can be checked
 * against it. Flip relies on the row view and on sizes unchanged since Initialize; the checked
 * entry points throw std::logic_error when these no longer hold.
 */
#include "kelvane/harrowin/harrowin_invariant.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "absl/strings/str_cat.h"

namespace velmora {

using CL = HarrowinInvariant::ConsistencyLevel;

namespace {

// Rejects any value outside kCostAndCoverage..kRedundancy, such as one cast from a plain int,
// before it can drive the level comparisons.
void CheckLevel(CL level) {
  if (level < CL::kCostAndCoverage || level > CL::kRedundancy) {
    throw std::invalid_argument(absl::StrCat(
        "unknown consistency level ", static_cast<int32_t>(level)));
  }
}

}  // namespace

HarrowinInvariant::HarrowinInvariant(HarrowinModel* model) : model_(model) {
  if (model_ == nullptr) {
    throw std::invalid_argument("an invariant needs a model");
  }
  Initialize();
}

void HarrowinInvariant::Initialize() {
  const HarrowinModel& m = *model_;
  // A subset listing an element twice would count it twice in the coverage,
  // and a subset would then look removable while it is not.
  std::vector<int32_t> seen_in(m.num_elements(), -1);
  for (int32_t s = 0; s < m.num_subsets(); ++s) {
    for (ElementIndex e : m.columns()[s]) {
      if (seen_in[e] == s) {
        throw std::invalid_argument(absl::StrCat(
            "subset ", s, " lists element ", e,
            " twice; sort_elements_in_subsets() removes repeated elements"));
      }
      seen_in[e] = s;
    }
  }
  // Flip walks rows[e] for each element and CheckInStepWithModel demands a valid row view, so it
  // is built before any state is sized.
  if (!m.row_view_is_valid()) model_->CreateSparseRowView();
  const size_t num_subsets = m.num_subsets();
  is_selected_.assign(num_subsets, false);
  is_redundant_.assign(num_subsets, false);
  coverage_.assign(m.num_elements(), 0);
  // With nothing selected every element has coverage 0, so each subset's free count and its count
  // of elements covered at most once both equal its column size.
  num_free_elements_.resize(num_subsets);
  for (size_t s = 0; s < num_subsets; ++s) {
    num_free_elements_[s] = static_cast<int32_t>(m.columns()[s].size());
  }
  num_coverage_le_1_elements_ = num_free_elements_;
  trace_.clear();
  ClearRemovabilityInformation();
  cost_ = 0.0;
  num_uncovered_elements_ = m.num_elements();
  // The state just set is consistent at the top level: no subset is selected, so none is
  // redundant.
  consistency_level_ = CL::kRedundancy;
}

void HarrowinInvariant::Clear() {
  // Clear reuses the sizes from the last Initialize; this check throws if the model changed since,
  // rather than resetting to stale sizes.
  CheckInStepWithModel();
  is_selected_.assign(is_selected_.size(), false);
  is_redundant_.assign(is_redundant_.size(), false);
  coverage_.assign(coverage_.size(), 0);
  for (size_t s = 0; s < is_selected_.size(); ++s) {
    num_free_elements_[s] = static_cast<int32_t>(model_->columns()[s].size());
  }
  num_coverage_le_1_elements_ = num_free_elements_;
  trace_.clear();
  ClearRemovabilityInformation();
  cost_ = 0.0;
  num_uncovered_elements_ = num_elements();
  consistency_level_ = CL::kRedundancy;
}

// rows().size() is compared with coverage_ as well, because Flip indexes the rows by element.
void HarrowinInvariant::CheckInStepWithModel() const {
  if (model_->num_subsets() != num_subsets() ||
      model_->num_elements() != num_elements() ||
      !model_->row_view_is_valid() ||
      model_->rows().size() != coverage_.size()) {
    throw std::logic_error(
        "the model changed since the invariant was initialised; call "
        "initialize()");
  }
}

// Both bounds are tested because callers may check the subset before the invariant is known to
// match the model.
void HarrowinInvariant::CheckSubset(int64_t subset) const {
  if (subset < 0 || subset >= num_subsets() ||
      subset >= model_->num_subsets()) {
    throw std::out_of_range(absl::StrCat("subset index ", subset,
                                         " out of range [0, ", num_subsets(),
                                         ")"));
  }
}

// The first pass records each subset's last position in the trace; the second keeps, in trace
// order, only that entry and only if the subset is selected now. Example: trace +3, +5, -3, +3
// with 3 and 5 selected gives +5, +3.
void HarrowinInvariant::CompressTrace() {
  std::vector<int64_t> last(num_subsets(), -1);
  for (size_t i = 0; i < trace_.size(); ++i) {
    const int32_t s = trace_[i].subset().value();
    if (s >= 0 && s < num_subsets()) last[s] = static_cast<int64_t>(i);
  }
  std::vector<HarrowinDecision> compressed;
  for (size_t i = 0; i < trace_.size(); ++i) {
    const int32_t s = trace_[i].subset().value();
    if (s >= 0 && s < num_subsets() && last[s] == static_cast<int64_t>(i) &&
        is_selected_[SubsetIndex(s)]) {
      compressed.push_back(HarrowinDecision(SubsetIndex(s), true));
    }
  }
  trace_ = std::move(compressed);
}

std::vector<int32_t> HarrowinInvariant::ComputeCoverageInFocus(
    absl::Span<const SubsetIndex> focus) const {
  CheckInStepWithModel();
  for (SubsetIndex s : focus) CheckSubset(s.value());
  std::vector<int32_t> coverage(num_elements(), 0);
  for (SubsetIndex s : focus) {
    if (!is_selected_[s]) continue;
    for (ElementIndex e : model_->columns()[s.value()]) ++coverage[e];
  }
  return coverage;
}

// Throws before any change on a size mismatch. The trace is rebuilt as one selection per selected
// subset in index order. Only cost and coverage are recomputed, so the level drops to
// kCostAndCoverage and the next higher-level Select or Deselect recomputes first.
void HarrowinInvariant::LoadSolution(const SubsetBoolVector& solution) {
  CheckInStepWithModel();
  if (solution.size() != is_selected_.size()) {
    throw std::invalid_argument(
        absl::StrCat("a solution of ", solution.size(),
                     " flags for a model of ", num_subsets(), " subsets"));
  }
  is_selected_ = solution;
  trace_.clear();
  for (int32_t s = 0; s < num_subsets(); ++s) {
    if (is_selected_[SubsetIndex(s)]) {
      trace_.push_back(HarrowinDecision(SubsetIndex(s), true));
    }
  }
  Recompute(CL::kCostAndCoverage);
}

// Derives state from is_selected_ alone into the given outputs: Recompute passes the members,
// CheckConsistency passes locals. Outputs above `level` are left untouched.
void HarrowinInvariant::RecomputeInto(CL level, double* cost,
                                      int32_t* num_uncovered,
                                      std::vector<int32_t>* coverage,
                                      std::vector<int32_t>* num_free,
                                      std::vector<int32_t>* num_le_1,
                                      SubsetBoolVector* is_redundant) const {
  const HarrowinModel& m = *model_;
  const auto& columns = m.columns();
  *cost = 0.0;
  coverage->assign(num_elements(), 0);
  for (int32_t s = 0; s < num_subsets(); ++s) {
    if (!is_selected_[SubsetIndex(s)]) continue;
    *cost += m.subset_costs()[s];
    for (ElementIndex e : columns[s]) ++(*coverage)[e];
  }
  *num_uncovered = 0;
  for (int32_t c : *coverage) *num_uncovered += c == 0;
  if (level >= CL::kFreeAndUncovered) {
    num_free->assign(num_subsets(), 0);
    for (int32_t s = 0; s < num_subsets(); ++s) {
      for (ElementIndex e : columns[s]) (*num_free)[s] += (*coverage)[e] == 0;
    }
  }
  if (level >= CL::kRedundancy) {
    num_le_1->assign(num_subsets(), 0);
    is_redundant->assign(num_subsets(), false);
    for (int32_t s = 0; s < num_subsets(); ++s) {
      // A selected subset is redundant when none of its elements has coverage 0 or 1; for
      // instance, an element covered by two selected subsets adds nothing to the num_le_1 count of
      // any subset listing it.
      for (ElementIndex e : columns[s]) (*num_le_1)[s] += (*coverage)[e] <= 1;
      (*is_redundant)[SubsetIndex(s)] =
          is_selected_[SubsetIndex(s)] && (*num_le_1)[s] == 0;
    }
  }
}

void HarrowinInvariant::Recompute(CL level) {
  CheckLevel(level);
  CheckInStepWithModel();
  RecomputeInto(level, &cost_, &num_uncovered_elements_, &coverage_,
                &num_free_elements_, &num_coverage_le_1_elements_,
                &is_redundant_);
  consistency_level_ = level;
}

// Size mismatches return false instead of throwing, so a stale invariant can be detected without
// an exception.
bool HarrowinInvariant::CheckConsistency(CL level) const {
  CheckLevel(level);
  if (model_->num_subsets() != num_subsets() ||
      model_->num_elements() != num_elements() ||
      num_free_elements_.size() != is_selected_.size() ||
      num_coverage_le_1_elements_.size() != is_selected_.size() ||
      is_redundant_.size() != is_selected_.size()) {
    return false;
  }
  double cost;
  int32_t num_uncovered;
  std::vector<int32_t> coverage, num_free, num_le_1;
  SubsetBoolVector is_redundant;
  RecomputeInto(level, &cost, &num_uncovered, &coverage, &num_free, &num_le_1,
                &is_redundant);
  // The cost held is a running sum: allow for rounding.
  if (std::abs(cost - cost_) > 1e-9 * std::max(1.0, std::abs(cost))) {
    return false;
  }
  if (num_uncovered != num_uncovered_elements_ || coverage != coverage_) {
    return false;
  }
  if (level >= CL::kFreeAndUncovered && num_free != num_free_elements_) {
    return false;
  }
  if (level >= CL::kRedundancy && (num_le_1 != num_coverage_le_1_elements_ ||
                                   is_redundant != is_redundant_)) {
    return false;
  }
  return true;
}

bool HarrowinInvariant::ComputeIsRedundant(SubsetIndex subset) const {
  CheckInStepWithModel();
  CheckSubset(subset.value());
  if (!is_selected_[subset]) return false;
  for (ElementIndex e : model_->columns()[subset.value()]) {
    if (coverage_[e] <= 1) return false;
  }
  return true;
}

void HarrowinInvariant::Select(SubsetIndex subset, CL level) {
  CheckLevel(level);
  CheckSubset(subset.value());
  CheckInStepWithModel();
  // Even when nothing changes, the state is brought up to `level`.
  if (consistency_level_ < level) Recompute(level);
  if (is_selected_[subset]) return;
  Flip(subset, true, level);
}

void HarrowinInvariant::Deselect(SubsetIndex subset, CL level) {
  CheckLevel(level);
  CheckSubset(subset.value());
  CheckInStepWithModel();
  // Even when nothing changes, the state is brought up to `level`.
  if (consistency_level_ < level) Recompute(level);
  if (!is_selected_[subset]) return;
  Flip(subset, false, level);
}

// Reports each change once, by comparing with the held flag; a subset pushed onto touched_ twice
// finds no change the second time. The newly (non-)removable lists grow until
// ClearRemovabilityInformation.
void HarrowinInvariant::UpdateRedundancy(SubsetIndex subset) {
  const bool redundant =
      is_selected_[subset] && num_coverage_le_1_elements_[subset.value()] == 0;
  if (redundant == is_redundant_[subset]) return;
  is_redundant_[subset] = redundant;
  (redundant ? newly_removable_subsets_ : newly_non_removable_subsets_)
      .push_back(subset);
}

// Only threshold crossings matter: coverage 0 to 1 (or back) changes whether the element is
// uncovered and so every listing subset's free count; 1 to 2 (or back) changes whether it counts
// as covered at most once. Example: selecting s lifts element e from 1 to 2, decrementing num_le_1
// of every subset in rows[e], s included; any reaching 0 goes onto touched_.
void HarrowinInvariant::Flip(SubsetIndex subset, bool value, CL level) {
  if (consistency_level_ < level) Recompute(level);
  const HarrowinModel& m = *model_;
  const auto& rows = m.rows();
  const int32_t s = subset.value();
  is_selected_[subset] = value;
  trace_.push_back(HarrowinDecision(subset, value));
  // Below these levels the counts go stale, and consistency_level_ is set to `level` at the end,
  // so a later higher-level call recomputes them.
  const bool free_counts = level >= CL::kFreeAndUncovered;
  const bool redundancy = level >= CL::kRedundancy;
  if (value) {
    cost_ += m.subset_costs()[s];
    for (ElementIndex e : m.columns()[s]) {
      const int32_t c = ++coverage_[e];
      if (c == 1) {
        --num_uncovered_elements_;
        if (free_counts) {
          for (SubsetIndex t : rows[e]) --num_free_elements_[t.value()];
        }
      } else if (c == 2 && redundancy) {
        for (SubsetIndex t : rows[e]) {
          if (--num_coverage_le_1_elements_[t.value()] == 0) {
            touched_.push_back(t);
          }
        }
      }
    }
  } else {
    cost_ -= m.subset_costs()[s];
    for (ElementIndex e : m.columns()[s]) {
      const int32_t c = --coverage_[e];
      if (c == 0) {
        ++num_uncovered_elements_;
        if (free_counts) {
          for (SubsetIndex t : rows[e]) ++num_free_elements_[t.value()];
        }
      } else if (c == 1 && redundancy) {
        for (SubsetIndex t : rows[e]) {
          if (++num_coverage_le_1_elements_[t.value()] == 1) {
            touched_.push_back(t);
          }
        }
      }
    }
  }
  // The flipped subset is updated even when not in touched_, because its own selection changes its
  // flag: a deselected subset is never redundant.
  if (redundancy) {
    UpdateRedundancy(subset);
    for (SubsetIndex t : touched_) UpdateRedundancy(t);
  }
  touched_.clear();
  consistency_level_ = level;
}

// Status is FEASIBLE only with no uncovered element; subsets are listed in increasing index order.
HarrowinSolutionResponse HarrowinInvariant::ExportSolutionAsProto() const {
  HarrowinSolutionResponse message;
  message.set_status(num_uncovered_elements_ == 0
                         ? HarrowinSolutionResponse::FEASIBLE
                         : HarrowinSolutionResponse::INFEASIBLE);
  message.set_num_subsets(num_subsets());
  for (int32_t s = 0; s < num_subsets(); ++s) {
    if (is_selected_[SubsetIndex(s)]) message.add_subset(s);
  }
  message.set_cost(cost_);
  return message;
}

// Indices are validated into a fresh vector before LoadSolution, so a bad one throws with the
// state unchanged; a message without num_subsets skips the size check, and a repeated index just
// sets its flag again.
void HarrowinInvariant::ImportSolutionFromProto(
    const HarrowinSolutionResponse& message) {
  CheckInStepWithModel();
  if (message.has_num_subsets() && message.num_subsets() != num_subsets()) {
    throw std::invalid_argument(absl::StrCat(
        "a solution for ", message.num_subsets(),
        " subsets given to a model of ", num_subsets(), " subsets"));
  }
  SubsetBoolVector solution(num_subsets(), false);
  for (int32_t s : message.subset()) {
    if (s < 0 || s >= num_subsets()) {
      throw std::invalid_argument(
          absl::StrCat("the solution selects subset ", s,
                       ", which the model does not have"));
    }
    solution[SubsetIndex(s)] = true;
  }
  LoadSolution(solution);
}

}  // namespace velmora
