/*
 * Implements HarrowinModel. The mutators validate their arguments with CheckCost, CheckCount,
 * CheckSubset or CheckElement and throw before touching any state. Then AddElement or
 * RecomputeSizes keeps num_elements_, num_nonzeros_ and the two view flags in step with columns_.
 * The row view is rebuilt whole by CreateSparseRowView and marked stale by any change that can
 * alter it. The statistics helpers sort copies of the costs or of per-row and per-column counts to
 * read extremes, quantiles and deciles.
 */
#include "kelvane/harrowin/harrowin_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"

namespace velmora {

std::string RoundTripDouble(double value) {
  char buffer[64];
  // std::to_chars with no format or precision writes the shortest text that reads back to the same
  // double; 64 bytes exceed the longest such text.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, end);
}

namespace {

void CheckCost(double cost) {
  if (!std::isfinite(cost)) {
    throw std::invalid_argument("subset cost must be a finite number");
  }
}

// Example with kMaxDimension = 1 << 24: a count of 16777216 passes and 16777217 throws
// length_error, while a negative count throws invalid_argument.
void CheckCount(int64_t count, const char* what) {
  if (count < 0) {
    throw std::invalid_argument(absl::StrCat(what, " must be non-negative"));
  }
  if (count > HarrowinModel::kMaxDimension) {
    throw std::length_error(absl::StrCat(what, " exceeds the limit of ",
                                         HarrowinModel::kMaxDimension));
  }
}

// Linear interpolation between the two nearest ranks of a sorted sample.
double Quantile(const std::vector<double>& sorted, double q) {
  // The sample must not be empty, since size() - 1 would wrap; ComputeStats returns early in that
  // case. Example: {1, 2, 3, 4} with q = 0.5 gives position 1.5, lower 1, upper 2 and fraction
  // 0.5, so the result is 2.5. At q = 1, upper is clamped to the last index.
  const double position = q * static_cast<double>(sorted.size() - 1);
  const size_t lower = static_cast<size_t>(std::floor(position));
  const size_t upper = std::min(lower + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(lower);
  return sorted[lower] + fraction * (sorted[upper] - sorted[lower]);
}

// Takes the sample by value, so sorting leaves the caller's data alone, and an empty sample leaves
// every field at 0. The standard deviation divides by n. Example {1, 2, 3, 4}: mean 2.5, squares
// 5, stddev sqrt(1.25); the quartiles are 1.75 and 3.25, so iqr is 1.5.
HarrowinModel::Stats ComputeStats(std::vector<double> sample) {
  HarrowinModel::Stats stats;
  if (sample.empty()) return stats;
  std::sort(sample.begin(), sample.end());
  stats.min = sample.front();
  stats.max = sample.back();
  stats.median = Quantile(sample, 0.5);
  double sum = 0.0;
  for (double x : sample) sum += x;
  stats.mean = sum / static_cast<double>(sample.size());
  double squares = 0.0;
  for (double x : sample) squares += (x - stats.mean) * (x - stats.mean);
  stats.stddev = std::sqrt(squares / static_cast<double>(sample.size()));
  stats.iqr = Quantile(sample, 0.75) - Quantile(sample, 0.25);
  return stats;
}

std::vector<double> ToDoubles(const std::vector<int64_t>& v) {
  return std::vector<double>(v.begin(), v.end());
}

std::vector<int64_t> ComputeDeciles(std::vector<int64_t> sample) {
  std::vector<int64_t> deciles;
  if (sample.empty()) return deciles;
  std::sort(sample.begin(), sample.end());
  for (int i = 1; i <= 9; ++i) {
    // The nearest-rank decile: the smallest value with at least i/10 of the
    // sample at or below it.
    const size_t rank =
        (static_cast<size_t>(i) * sample.size() + 9) / 10;  // ceil(i*n/10)
    // Example with n = 5: i from 1 to 9 gives ranks 1, 1, 2, 2, 3, 3, 4, 4, 5.
    deciles.push_back(sample[std::max<size_t>(rank, 1) - 1]);
  }
  return deciles;
}

}  // namespace

// iqr appears in neither ToString nor ToVerboseString.
std::string HarrowinModel::Stats::ToString(absl::string_view separator) const {
  return absl::StrCat(RoundTripDouble(min), separator, RoundTripDouble(max),
                      separator, RoundTripDouble(median), separator,
                      RoundTripDouble(mean), separator,
                      RoundTripDouble(stddev));
}

std::string HarrowinModel::Stats::ToVerboseString(
    absl::string_view separator) const {
  return absl::StrCat("min = ", RoundTripDouble(min), separator,
                      "max = ", RoundTripDouble(max), separator,
                      "median = ", RoundTripDouble(median), separator,
                      "mean = ", RoundTripDouble(mean), separator,
                      "stddev = ", RoundTripDouble(stddev));
}

// When subsets or elements are zero, num_nonzeros_ is zero too, so the result is 0/0, NaN.
double HarrowinModel::FillRate() const {
  return static_cast<double>(num_nonzeros_) /
         (static_cast<double>(num_subsets_) *
          static_cast<double>(num_elements_));
}

void HarrowinModel::CheckSubset(int64_t subset) const {
  if (subset < 0 || subset >= num_subsets_) {
    throw std::out_of_range(absl::StrCat("subset index ", subset,
                                         " out of range [0, ", num_subsets_,
                                         ")"));
  }
}

void HarrowinModel::CheckElement(int64_t element) const {
  if (element < 0) {
    throw std::invalid_argument(
        absl::StrCat("element index ", element, " is negative"));
  }
  // Widened: element + 1 is the new element count.
  if (element + 1 > kMaxDimension) {
    throw std::length_error(absl::StrCat("element index ", element,
                                         " exceeds the limit of ",
                                         kMaxDimension, " elements"));
  }
}

// This does no checks, so callers must validate the subset and element first. Raising
// num_elements_ to element + 1 keeps every index below it. Any append may break the sort order and
// the row view, so both flags drop.
void HarrowinModel::AddElement(ElementIndex element, size_t subset) {
  columns_[subset].push_back(element);
  ++num_nonzeros_;
  num_elements_ = std::max<int32_t>(num_elements_, element + 1);
  row_view_is_valid_ = false;
  elements_in_subsets_are_sorted_ = false;
}

void HarrowinModel::AddEmptySubset(double cost) {
  CheckCost(cost);
  // The +1 is checked before anything is pushed, so at kMaxDimension subsets the call throws and
  // leaves all containers the same length. The sorted flag stays set, since an empty column is
  // sorted.
  CheckCount(static_cast<int64_t>(num_subsets_) + 1, "number of subsets");
  subset_costs_.push_back(cost);
  columns_.emplace_back();
  all_subsets_.push_back(SubsetIndex(num_subsets_));
  ++num_subsets_;
  row_view_is_valid_ = false;
}

void HarrowinModel::AddElementToLastSubset(int element) {
  // columns_.size() - 1 would wrap with no subsets, so this guard comes first.
  if (num_subsets_ == 0) {
    throw std::out_of_range("the model has no subset to add an element to");
  }
  CheckElement(element);
  AddElement(element, columns_.size() - 1);
}

void HarrowinModel::SetSubsetCost(int subset, double cost) {
  CheckSubset(subset);
  CheckCost(cost);
  subset_costs_[subset] = cost;
}

void HarrowinModel::AddElementToSubset(int element, int subset) {
  CheckSubset(subset);
  CheckElement(element);
  AddElement(element, subset);
}

void HarrowinModel::ResizeNumSubsets(int num_subsets) {
  CheckCount(num_subsets, "number of subsets");
  const int32_t old = num_subsets_;
  // New subsets get cost 0, empty columns and identity entries in all_subsets_, and add no
  // nonzeros. Shrinking discards columns whose elements and nonzeros must leave the counts, so
  // RecomputeSizes runs only then.
  subset_costs_.resize(num_subsets, 0.0);
  columns_.resize(num_subsets);
  all_subsets_.resize(num_subsets);
  for (int32_t s = old; s < num_subsets; ++s) all_subsets_[s] = SubsetIndex(s);
  num_subsets_ = num_subsets;
  row_view_is_valid_ = false;
  if (num_subsets < old) RecomputeSizes();
}

void HarrowinModel::ReserveNumElementsInSubset(int num_elements, int subset) {
  CheckSubset(subset);
  CheckCount(num_elements, "number of elements");
  columns_[subset].reserve(num_elements);
}

void HarrowinModel::DeclareNumElements(int64_t num_elements) {
  CheckCount(num_elements, "number of elements");
  declared_num_elements_ = static_cast<int32_t>(num_elements);
  // This can only raise num_elements_. The declared count is also stored, so later recomputations
  // keep at least this many elements. Example: declaring 10 when the highest listed element is 6
  // gives 10 elements.
  if (declared_num_elements_ > num_elements_) {
    num_elements_ = declared_num_elements_;
    row_view_is_valid_ = false;
  }
}

void HarrowinModel::RecomputeSizes() {
  num_nonzeros_ = 0;
  // With no elements listed, highest stays -1, so num_elements_ becomes the declared count, 0 by
  // default.
  int32_t highest = -1;
  for (const auto& column : columns_) {
    num_nonzeros_ += static_cast<int64_t>(column.size());
    for (ElementIndex e : column) highest = std::max(highest, e);
  }
  num_elements_ = std::max(highest + 1, declared_num_elements_);
}

void HarrowinModel::CreateSparseRowView() {
  // Works in two passes. Degree counts give each row its exact capacity, then filling in
  // increasing s leaves every row ascending, which SortElementsInSubsets relies on. Every column
  // element lies below num_elements_, so the indexing stays in range.
  std::vector<int32_t> degree(num_elements_, 0);
  for (const auto& column : columns_) {
    for (ElementIndex e : column) ++degree[e];
  }
  std::vector<std::vector<SubsetIndex>> rows(num_elements_);
  for (int32_t e = 0; e < num_elements_; ++e) rows[e].reserve(degree[e]);
  for (int32_t s = 0; s < num_subsets_; ++s) {
    for (ElementIndex e : columns_[s]) rows[e].push_back(SubsetIndex(s));
  }
  rows_ = std::move(rows);
  row_view_is_valid_ = true;
}

void HarrowinModel::SortElementsInSubsets() {
  for (auto& column : columns_) {
    std::sort(column.begin(), column.end());
    column.erase(std::unique(column.begin(), column.end()), column.end());
  }
  // Duplicates removed by unique also had entries in the row view, so a drop in num_nonzeros_
  // means those rows now list stale entries. Example: column {3, 1, 3} becomes {1, 3}, one fewer
  // nonzero.
  const int64_t before = num_nonzeros_;
  RecomputeSizes();
  if (num_nonzeros_ != before) row_view_is_valid_ = false;
  // A valid row view stays valid: rows list subsets in increasing order,
  // which sorting the columns does not change.
  elements_in_subsets_are_sorted_ = true;
}

bool HarrowinModel::ComputeFeasibility() const {
  // Counts distinct covered elements instead of scanning `covered` afterwards. A model with zero
  // elements is feasible.
  std::vector<bool> covered(num_elements_, false);
  int32_t num_covered = 0;
  for (const auto& column : columns_) {
    for (ElementIndex e : column) {
      if (!covered[e]) {
        covered[e] = true;
        ++num_covered;
      }
    }
  }
  return num_covered == num_elements_;
}

HarrowinProto HarrowinModel::ExportModelAsProto() const {
  HarrowinProto message;
  message.set_name(name_);
  for (int32_t s = 0; s < num_subsets_; ++s) {
    HarrowinProto::Subset* subset = message.add_subset();
    subset->set_cost(subset_costs_[s]);
    subset->mutable_element()->Add(columns_[s].begin(), columns_[s].end());
  }
  // Elements past the highest listed one exist only through this count.
  message.set_num_elements(num_elements_);
  return message;
}

void HarrowinModel::ImportModelFromProto(const HarrowinProto& message) {
  // Everything is checked before anything is allocated or changed.
  CheckCount(message.subset_size(), "number of subsets");
  if (message.has_num_elements()) {
    CheckCount(message.num_elements(), "number of elements");
  }
  for (int s = 0; s < message.subset_size(); ++s) {
    const HarrowinProto::Subset& subset = message.subset(s);
    CheckCost(subset.cost());
    for (int32_t e : subset.element()) {
      CheckElement(e);
      if (message.has_num_elements() && e >= message.num_elements()) {
        throw std::invalid_argument(absl::StrCat(
            "element index ", e, " out of range [0, ", message.num_elements(),
            ") of the message's num_elements"));
      }
    }
  }
  // A separate model keeps *this untouched until the final move, which runs only after every check
  // has passed.
  HarrowinModel model;
  model.name_ = message.name();
  if (message.has_num_elements()) {
    // Set before RecomputeSizes so num_elements_ ends at least at the message's count.
    model.declared_num_elements_ = message.num_elements();
  }
  model.ResizeNumSubsets(message.subset_size());
  for (int s = 0; s < message.subset_size(); ++s) {
    const HarrowinProto::Subset& subset = message.subset(s);
    // Costs and elements were checked above, so plain assignment replaces the per-call checks. The
    // new model keeps its defaults: row view invalid, not sorted.
    model.subset_costs_[s] = subset.cost();
    model.columns_[s].assign(subset.element().begin(), subset.element().end());
  }
  model.RecomputeSizes();
  *this = std::move(model);
}

HarrowinModel::Stats HarrowinModel::ComputeCostStats() const {
  return ComputeStats(subset_costs_);
}

std::vector<int64_t> HarrowinModel::RowSizes() const {
  // Sized by num_elements_, so an element that no subset covers counts 0. Each occurrence in a
  // column counts, so a repeated element adds twice until columns are deduplicated.
  std::vector<int64_t> sizes(num_elements_, 0);
  for (const auto& column : columns_) {
    for (ElementIndex e : column) ++sizes[e];
  }
  return sizes;
}

std::vector<int64_t> HarrowinModel::ColumnSizes() const {
  std::vector<int64_t> sizes;
  sizes.reserve(columns_.size());
  for (const auto& column : columns_) sizes.push_back(column.size());
  return sizes;
}

HarrowinModel::Stats HarrowinModel::ComputeRowStats() const {
  return ComputeStats(ToDoubles(RowSizes()));
}

HarrowinModel::Stats HarrowinModel::ComputeColumnStats() const {
  return ComputeStats(ToDoubles(ColumnSizes()));
}

std::vector<int64_t> HarrowinModel::ComputeRowDeciles() const {
  return ComputeDeciles(RowSizes());
}

std::vector<int64_t> HarrowinModel::ComputeColumnDeciles() const {
  return ComputeDeciles(ColumnSizes());
}

}  // namespace velmora
