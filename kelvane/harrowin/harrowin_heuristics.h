#ifndef KELVANE_HARROWIN_HARROWIN_HEURISTICS_H_
#define KELVANE_HARROWIN_HARROWIN_HEURISTICS_H_

// Solution generators and local searches over a HarrowinInvariant, the tabu
// list, and the functions that clear part of a solution for a restart.
//
// Every heuristic works on a focus (the subsets it may change), given as a
// list of subset indices or as a mask with one flag per subset; it checks
// the focus against the model and the invariant before changing anything,
// stops by its own rule or at the iteration limit (one iteration per
// selection change, or per round for the guided searches), and leaves the
// invariant consistent at the heuristic's own level.  NextSolution returns
// true when every element of the focus subsets is covered at the end.

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/types/span.h"
#include "kelvane/harrowin/harrowin_invariant.h"
#include "kelvane/harrowin/harrowin_model.h"
#include "kelvane/harrowin/strong_vector.h"

namespace velmora {

// A fixed-capacity ring buffer of the most recently added values.
template <typename T>
class TabuList {
 public:
  explicit TabuList(int size) : TabuList() { Init(size); }

  int size() const { return static_cast<int>(array_.size()); }

  // Resizes (new entries hold -1, kept ones their value) and empties the
  // list.  A negative or huge size throws std::length_error and changes
  // nothing.
  void Init(int size) {
    if (size < 0) throw std::length_error("vector");
    if (size > HarrowinModel::kMaxDimension) {
      throw std::length_error(
          absl::StrCat("tabu list size exceeds the limit of ",
                       HarrowinModel::kMaxDimension));
    }
    array_.resize(size, T(-1));
    count_ = 0;
    start_ = 0;
  }

  // Overwrites the oldest value once the list is full; nothing to do on a
  // list of size 0.
  void Add(T t) {
    const int n = size();
    if (n == 0) return;
    array_[start_] = t;
    start_ = start_ + 1 < n ? start_ + 1 : 0;
    if (count_ < n) ++count_;
  }

  bool Contains(T t) const {
    for (int i = 0; i < count_; ++i) {
      if (array_[i] == t) return true;
    }
    return false;
  }

 private:
  TabuList() = default;

  std::vector<T> array_;
  int count_ = 0;
  int start_ = 0;
};

class HarrowinSolutionGenerator {
 public:
  using ConsistencyLevel = HarrowinInvariant::ConsistencyLevel;

  // Throws std::invalid_argument for a null invariant.
  HarrowinSolutionGenerator(HarrowinInvariant* inv, ConsistencyLevel level,
                            std::string class_name, std::string name);
  virtual ~HarrowinSolutionGenerator() = default;

  virtual HarrowinSolutionGenerator& ResetLimits();
  // Works on every subset of the model; true when every element of the
  // model is covered at the end.
  virtual bool NextSolution() = 0;
  virtual bool NextSolution(absl::Span<const SubsetIndex> focus) = 0;
  virtual bool NextSolution(const SubsetBoolVector& focus) = 0;

  HarrowinSolutionGenerator& SetMaxIterations(int64_t max_iterations) {
    max_iterations_ = max_iterations;
    return *this;
  }
  int64_t max_iterations() const { return max_iterations_; }
  const std::string& class_name() const { return class_name_; }
  const std::string& name() const { return name_; }
  HarrowinInvariant* inv() const { return inv_; }
  ConsistencyLevel consistency_level() const { return consistency_level_; }

  // The subsets whose flag is set, in increasing order.  Throws
  // std::out_of_range when a set flag lies outside the model or the
  // invariant (unset flags past the end are ignored).
  std::vector<SubsetIndex> FocusFromFlags(const std::vector<bool>& flags) const;
  // A mask with one flag per subset of the model; same checks.
  SubsetBoolVector MaskFromFlags(const std::vector<bool>& flags) const;

 protected:
  // Throws unless the invariant matches its model and every focus subset
  // lies in both.
  void CheckFocus(absl::Span<const SubsetIndex> focus) const;
  void CheckMask(const SubsetBoolVector& mask) const;
  std::vector<SubsetIndex> FocusFromMask(const SubsetBoolVector& mask) const;
  SubsetBoolVector MaskFromFocus(absl::Span<const SubsetIndex> focus) const;
  bool FocusIsCovered(absl::Span<const SubsetIndex> focus) const;
  bool IterationLimitReached() const { return iterations_ >= max_iterations_; }

  const HarrowinModel& model() const { return *inv_->model(); }

  int64_t iterations_ = 0;
  ConsistencyLevel consistency_level_;
  HarrowinInvariant* inv_;
  std::string class_name_;
  std::string name_;
  double time_limit_in_seconds_ = std::numeric_limits<double>::infinity();
  int64_t max_iterations_ = std::numeric_limits<int64_t>::max();
};

// Heuristics whose work is done on a list of focus subsets.
class ListBasedGenerator : public HarrowinSolutionGenerator {
 public:
  using HarrowinSolutionGenerator::HarrowinSolutionGenerator;
  using HarrowinSolutionGenerator::NextSolution;
  bool NextSolution() override;
  bool NextSolution(const SubsetBoolVector& focus) override;
};

// Heuristics whose work is done on a mask of focus subsets.
class MaskBasedGenerator : public HarrowinSolutionGenerator {
 public:
  using HarrowinSolutionGenerator::HarrowinSolutionGenerator;
  using HarrowinSolutionGenerator::NextSolution;
  bool NextSolution() override;
  bool NextSolution(absl::Span<const SubsetIndex> focus) override;
};

// Selects every focus subset.
class TrivialSolutionGenerator : public ListBasedGenerator {
 public:
  explicit TrivialSolutionGenerator(HarrowinInvariant* inv);
  using ListBasedGenerator::NextSolution;
  bool NextSolution(absl::Span<const SubsetIndex> focus) override;
};

// Goes through the focus in random order and selects each subset that covers
// an element not covered yet.
class RandomSolutionGenerator : public ListBasedGenerator {
 public:
  explicit RandomSolutionGenerator(HarrowinInvariant* inv);
  using ListBasedGenerator::NextSolution;
  bool NextSolution(absl::Span<const SubsetIndex> focus) override;

 private:
  std::mt19937 random_;
};

// Repeatedly selects the focus subset of least cost per newly covered
// element (a lazily updated priority queue).
class GreedySolutionGenerator : public ListBasedGenerator {
 public:
  explicit GreedySolutionGenerator(HarrowinInvariant* inv);
  using ListBasedGenerator::NextSolution;
  bool NextSolution(absl::Span<const SubsetIndex> focus) override;
};

// Takes the uncovered elements from the least to the most often coverable
// and covers each with its focus subset of least cost per newly covered
// element.
class ElementDegreeSolutionGenerator : public MaskBasedGenerator {
 public:
  explicit ElementDegreeSolutionGenerator(HarrowinInvariant* inv);
  using MaskBasedGenerator::NextSolution;
  bool NextSolution(const SubsetBoolVector& focus) override;
};

// The same choices, with the free-element counts computed on demand from the
// coverage, so that the invariant only keeps cost and coverage.
class LazyElementDegreeSolutionGenerator : public MaskBasedGenerator {
 public:
  explicit LazyElementDegreeSolutionGenerator(HarrowinInvariant* inv);
  using MaskBasedGenerator::NextSolution;
  bool NextSolution(const SubsetBoolVector& focus) override;
};

// Deselects redundant focus subsets, costliest first, while any is left.
class SteepestSearch : public MaskBasedGenerator {
 public:
  explicit SteepestSearch(HarrowinInvariant* inv);
  using MaskBasedGenerator::NextSolution;
  bool NextSolution(const SubsetBoolVector& focus) override;
};

// Penalty-guided local search.  Each round penalises the selected subset of
// highest utility cost / (1 + penalty), deselects it, covers what became
// uncovered with the subsets of least augmented cost (cost + lambda *
// penalty) per newly covered element and removes what became redundant.  It
// stops after a number of rounds without a better cover, and leaves the best
// cover found in the invariant.
class GuidedLocalSearch : public ListBasedGenerator {
 public:
  explicit GuidedLocalSearch(HarrowinInvariant* inv);
  void Initialize();
  using ListBasedGenerator::NextSolution;
  bool NextSolution(absl::Span<const SubsetIndex> focus) override;

 private:
  double AugmentedCost(SubsetIndex s) const;

  double epsilon_ = 1e-8;
  double alpha_ = 0.5;
  double lambda_ = 0.0;
  std::vector<int32_t> penalties_;  // One per subset.
  std::vector<SubsetIndex> candidates_;
  std::vector<ElementIndex> uncovered_;
};

// Tabu search guided by element weights.  Each round deselects the selected
// subset, not recently moved, of highest cost per weight of the elements only
// it covers, raises the weight of the elements that became uncovered, covers
// them again with the non-tabu subsets of least cost per weight of newly
// covered elements and removes what became redundant.  It stops after a
// number of rounds without a better cover, and leaves the best cover found
// in the invariant.  Weights start at lagrangian_factor / 100; each element a
// move uncovers gains penalty_factor; epsilon is added to every weight sum
// that divides a cost.
class GuidedTabuSearch : public ListBasedGenerator {
 public:
  explicit GuidedTabuSearch(HarrowinInvariant* inv);
  void Initialize();
  using ListBasedGenerator::NextSolution;
  bool NextSolution(absl::Span<const SubsetIndex> focus) override;

  double GetLagrangianFactor() const { return lagrangian_factor_; }
  void SetLagrangianFactor(double factor) { lagrangian_factor_ = factor; }
  double GetEpsilon() const { return epsilon_; }
  void SetEpsilon(double r) { epsilon_ = r; }
  double GetPenaltyFactor() const { return penalty_factor_; }
  void SetPenaltyFactor(double factor) { penalty_factor_ = factor; }
  void SetTabuListSize(int size) { tabu_list_.Init(size); }
  int GetTabuListSize() const { return tabu_list_.size(); }

 private:
  double lagrangian_factor_ = 100.0;
  double penalty_factor_ = 0.3;
  double epsilon_ = 1e-6;
  std::vector<double> weights_;  // One per element.
  std::vector<SubsetIndex> candidates_;
  std::vector<ElementIndex> uncovered_;
  TabuList<SubsetIndex> tabu_list_{17};
};

// Deselects up to `num_subsets` randomly chosen selected subsets (of the
// focus); returns them.  A negative count throws std::invalid_argument.
std::vector<SubsetIndex> ClearRandomSubsets(int num_subsets,
                                            HarrowinInvariant* inv);
std::vector<SubsetIndex> ClearRandomSubsets(
    absl::Span<const SubsetIndex> focus, int num_subsets,
    HarrowinInvariant* inv);

// Takes the `num_elements` most covered elements and deselects every
// selected subset (of the focus) that contains one of them; returns the
// subsets deselected.
std::vector<SubsetIndex> ClearMostCoveredElements(int num_elements,
                                                  HarrowinInvariant* inv);
std::vector<SubsetIndex> ClearMostCoveredElements(
    absl::Span<const SubsetIndex> focus, int num_elements,
    HarrowinInvariant* inv);

}  // namespace velmora

#endif  // KELVANE_HARROWIN_HARROWIN_HEURISTICS_H_
