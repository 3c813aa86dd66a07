#ifndef KELVANE_HARROWIN_HARROWIN_MODEL_H_
#define KELVANE_HARROWIN_HARROWIN_MODEL_H_

// A weighted set-covering model: elements 0 .. num_elements-1 and a list of
// subsets, each with a cost and the elements it covers (the column view).
// The row view (for each element, the subsets that cover it) is built on
// demand by CreateSparseRowView().
//
// Every mutator checks its arguments before changing anything, so the model
// always satisfies: columns, costs and all_subsets have num_subsets entries,
// every element index lies in [0, num_elements), num_nonzeros is the total
// column length, and num_elements is the highest element index + 1, or the
// count that DeclareNumElements gave when that is larger.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "kelvane/harrowin/harrowin.pb.h"
#include "kelvane/harrowin/strong_vector.h"

namespace velmora {

class HarrowinModel {
 public:
  // Subsets and elements of a model are limited to this many, so that a
  // count from a file, a message or an argument never asks for more memory
  // than a set-covering heuristic can use.
  static constexpr int32_t kMaxDimension = 1 << 24;

  // Summary statistics of a sample of numbers.
  struct Stats {
    double min = 0.0;
    double max = 0.0;
    double median = 0.0;
    double mean = 0.0;
    double stddev = 0.0;
    double iqr = 0.0;  // Interquartile range.

    // "min<sep>max<sep>median<sep>mean<sep>stddev", shortest round-trip form.
    std::string ToString(absl::string_view separator) const;
    // "min = 1<sep>max = 4<sep>..." with the same numbers.
    std::string ToVerboseString(absl::string_view separator) const;
  };

  HarrowinModel() = default;
  HarrowinModel(const HarrowinModel&) = default;
  HarrowinModel(HarrowinModel&&) = default;
  HarrowinModel& operator=(const HarrowinModel&) = default;
  HarrowinModel& operator=(HarrowinModel&&) = default;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int32_t num_elements() const { return num_elements_; }
  int32_t num_subsets() const { return num_subsets_; }
  int64_t num_nonzeros() const { return num_nonzeros_; }
  bool row_view_is_valid() const { return row_view_is_valid_; }
  bool elements_in_subsets_are_sorted() const {
    return elements_in_subsets_are_sorted_;
  }
  // nonzeros / (subsets * elements); NaN for an empty model.
  double FillRate() const;

  const std::vector<double>& subset_costs() const { return subset_costs_; }
  const std::vector<std::vector<ElementIndex>>& columns() const {
    return columns_;
  }
  const std::vector<std::vector<SubsetIndex>>& rows() const { return rows_; }
  const std::vector<SubsetIndex>& all_subsets() const { return all_subsets_; }

  // Appends a subset without elements.  Throws std::invalid_argument for a
  // cost that is not finite, std::length_error past kMaxDimension subsets.
  void AddEmptySubset(double cost);
  // Throws std::out_of_range when the model has no subset.
  void AddElementToLastSubset(int element);
  void SetSubsetCost(int subset, double cost);
  void AddElementToSubset(int element, int subset);
  // Grows (new subsets cost 0 and are empty) or shrinks the subset list.
  void ResizeNumSubsets(int num_subsets);
  // A capacity hint for one subset's element list.
  void ReserveNumElementsInSubset(int num_elements, int subset);
  // The model has at least `num_elements` elements from now on, covered by
  // a subset or not: a file's declared row count, so that an element no
  // subset covers keeps the model infeasible.  Throws std::invalid_argument
  // when negative, std::length_error past kMaxDimension.
  void DeclareNumElements(int64_t num_elements);

  void CreateSparseRowView();
  // Sorts the element list of every subset and drops repeated elements.
  void SortElementsInSubsets();
  // True when every element is covered by some subset.
  bool ComputeFeasibility() const;

  HarrowinProto ExportModelAsProto() const;
  // Replaces the model by the message's; throws std::invalid_argument (and
  // leaves the model as it was) for a malformed message.
  void ImportModelFromProto(const HarrowinProto& message);

  Stats ComputeCostStats() const;
  // Per element: how many subsets cover it.
  Stats ComputeRowStats() const;
  // Per subset: how many elements it covers.
  Stats ComputeColumnStats() const;
  // The 10%, 20%, ..., 90% quantiles of the same samples (empty for an
  // empty sample).
  std::vector<int64_t> ComputeRowDeciles() const;
  std::vector<int64_t> ComputeColumnDeciles() const;

  // Throws std::out_of_range unless 0 <= subset < num_subsets.
  void CheckSubset(int64_t subset) const;

 private:
  void CheckElement(int64_t element) const;
  void AddElement(ElementIndex element, size_t subset);
  std::vector<int64_t> RowSizes() const;
  std::vector<int64_t> ColumnSizes() const;
  void RecomputeSizes();

  std::string name_ = "HarrowinModel";
  int32_t num_elements_ = 0;
  // The least num_elements_ whatever the columns hold (DeclareNumElements).
  int32_t declared_num_elements_ = 0;
  int32_t num_subsets_ = 0;
  int64_t num_nonzeros_ = 0;
  bool row_view_is_valid_ = false;
  bool elements_in_subsets_are_sorted_ = false;
  std::vector<double> subset_costs_;
  std::vector<std::vector<ElementIndex>> columns_;
  std::vector<std::vector<SubsetIndex>> rows_;
  std::vector<SubsetIndex> all_subsets_;
};

// The shortest text that reads back as the same double.
std::string RoundTripDouble(double value);

}  // namespace velmora

#endif  // KELVANE_HARROWIN_HARROWIN_MODEL_H_
