#ifndef KELVANE_HARROWIN_HARROWIN_INVARIANT_H_
#define KELVANE_HARROWIN_HARROWIN_INVARIANT_H_

// The incremental state of a solution over a set-covering model: which
// subsets are selected, what that costs, how often each element is covered,
// and (depending on the consistency level asked for) how many uncovered
// elements each subset would cover and which selected subsets could be
// removed without uncovering anything.

#include <cstdint>
#include <vector>

#include "absl/types/span.h"
#include "kelvane/harrowin/harrowin.pb.h"
#include "kelvane/harrowin/harrowin_model.h"
#include "kelvane/harrowin/strong_vector.h"

namespace velmora {

// A subset and whether it was selected, packed into one int: the subset
// itself when selected, its bitwise complement when deselected.
class HarrowinDecision {
 public:
  HarrowinDecision() : decision_(0) {}
  HarrowinDecision(SubsetIndex subset, bool value)
      : decision_(value ? subset.value() : ~subset.value()) {}

  SubsetIndex subset() const {
    return SubsetIndex(decision_ >= 0 ? decision_ : ~decision_);
  }
  bool decision() const { return decision_ >= 0; }

 private:
  int32_t decision_;
};

class HarrowinInvariant {
 public:
  // What an operation keeps up to date; each level includes the ones below.
  enum class ConsistencyLevel : int32_t {
    // cost, selection, coverage and the number of uncovered elements.
    kCostAndCoverage = 1,
    // also the number of uncovered ("free") elements of every subset.
    kFreeAndUncovered = 2,
    // also the number of elements covered at most once in every subset, the
    // redundancy flags and the lists of newly (non-)removable subsets.
    kRedundancy = 3,
  };

  // Does not own the model.  Throws std::invalid_argument for a null model.
  explicit HarrowinInvariant(HarrowinModel* model);

  // Starts over from an empty selection, sized after the model (building the
  // model's row view when needed).  Throws std::invalid_argument when a
  // subset lists an element twice.
  void Initialize();
  // Deselects everything (Initialize without re-reading the model's sizes).
  void Clear();

  HarrowinModel* model() const { return model_; }
  double cost() const { return cost_; }
  int32_t num_uncovered_elements() const { return num_uncovered_elements_; }
  ConsistencyLevel consistency_level() const { return consistency_level_; }
  const SubsetBoolVector& is_selected() const { return is_selected_; }
  const std::vector<HarrowinDecision>& trace() const { return trace_; }
  const std::vector<int32_t>& coverage() const { return coverage_; }
  const std::vector<int32_t>& num_free_elements() const {
    return num_free_elements_;
  }
  const std::vector<int32_t>& num_coverage_le_1_elements() const {
    return num_coverage_le_1_elements_;
  }
  const SubsetBoolVector& is_redundant() const { return is_redundant_; }
  const std::vector<SubsetIndex>& newly_removable_subsets() const {
    return newly_removable_subsets_;
  }
  const std::vector<SubsetIndex>& newly_non_removable_subsets() const {
    return newly_non_removable_subsets_;
  }

  void ClearTrace() { trace_.clear(); }
  void ClearRemovabilityInformation() {
    newly_removable_subsets_.clear();
    newly_non_removable_subsets_.clear();
  }
  // Keeps one decision per selected subset, in the order of their last
  // selection: the shortest trace that rebuilds the selection.
  void CompressTrace();

  // How often each element is covered by the selected subsets of `focus`.
  std::vector<int32_t> ComputeCoverageInFocus(
      absl::Span<const SubsetIndex> focus) const;

  // Takes the selection (one flag per subset) and recomputes cost and
  // coverage from it.
  void LoadSolution(const SubsetBoolVector& solution);

  // Recomputes everything up to `level` from the selection and compares it
  // with the state held; false on any difference (or when the invariant no
  // longer matches its model's sizes).
  bool CheckConsistency(ConsistencyLevel level) const;
  // Whether `subset` is selected and every element of it is covered twice or
  // more, so that deselecting it leaves every element covered.
  bool ComputeIsRedundant(SubsetIndex subset) const;
  void Recompute(ConsistencyLevel level);

  // Select an unselected subset or deselect a selected one, keeping
  // everything up to `level` up to date (recomputing first when the state
  // held is below that level).  A no-op when the subset already has that
  // state.  Throws std::out_of_range for a subset outside the model or the
  // invariant, std::logic_error when the model changed since Initialize().
  void Select(SubsetIndex subset, ConsistencyLevel level);
  void Deselect(SubsetIndex subset, ConsistencyLevel level);

  HarrowinSolutionResponse ExportSolutionAsProto() const;
  // Selects exactly the message's subsets and recomputes cost and coverage.
  // Throws std::invalid_argument (changing nothing) for a subset outside the
  // model or a message made for a model of another size.
  void ImportSolutionFromProto(const HarrowinSolutionResponse& message);

  // Throws std::logic_error unless the invariant's sizes still match its
  // model (and the model's row view is valid).
  void CheckInStepWithModel() const;
  // Throws std::out_of_range unless `subset` lies in the model and in the
  // invariant.
  void CheckSubset(int64_t subset) const;
  int32_t num_subsets() const {
    return static_cast<int32_t>(is_selected_.size());
  }
  int32_t num_elements() const {
    return static_cast<int32_t>(coverage_.size());
  }

 private:
  void Flip(SubsetIndex subset, bool value, ConsistencyLevel level);
  void UpdateRedundancy(SubsetIndex subset);
  void RecomputeInto(ConsistencyLevel level, double* cost,
                     int32_t* num_uncovered, std::vector<int32_t>* coverage,
                     std::vector<int32_t>* num_free,
                     std::vector<int32_t>* num_le_1,
                     SubsetBoolVector* is_redundant) const;

  HarrowinModel* model_;
  double cost_ = 0.0;
  int32_t num_uncovered_elements_ = 0;
  ConsistencyLevel consistency_level_ = ConsistencyLevel::kRedundancy;
  SubsetBoolVector is_selected_;
  std::vector<HarrowinDecision> trace_;
  std::vector<int32_t> coverage_;
  std::vector<int32_t> num_free_elements_;
  std::vector<int32_t> num_coverage_le_1_elements_;
  SubsetBoolVector is_redundant_;
  std::vector<SubsetIndex> newly_removable_subsets_;
  std::vector<SubsetIndex> newly_non_removable_subsets_;
  // Scratch list of subsets whose redundancy may have changed.
  std::vector<SubsetIndex> touched_;
};

}  // namespace velmora

#endif  // KELVANE_HARROWIN_HARROWIN_INVARIANT_H_
