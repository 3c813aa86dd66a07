/*
 * Element id and name storage that starts as a dense vector and switches for good to a hash map
 * once ids stop being exactly 0 to n-1. Each public method looks at which alternative the variant
 * holds and forwards to it; deletion and id skips go through MakeSparse, which performs the
 * one-way conversion. Add and Reserve check against INT64_MAX before any id is handed out.
 */
#include "kelvane/trellum/elemental/elements.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace velmora::trellum {

namespace detail {

// Ids are vector positions, and the next id is the dense size, so ids continue without reuse after
// the conversion.
SparseElementStorage::SparseElementStorage(DenseElementStorage&& dense)
    : next_id_(dense.size()) {
  std::vector<std::string>& names = dense.names();
  elements_.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    elements_.try_emplace(static_cast<int64_t>(i), std::move(names[i]));
  }
  // Drops the moved-from strings left in the dense vector.
  names.clear();
}

}  // namespace detail

namespace {

constexpr int64_t kMaxId = std::numeric_limits<int64_t>::max();

}  // namespace

int64_t ElementStorage::Add(absl::string_view name) {
  if (auto* dense = std::get_if<detail::DenseElementStorage>(&impl_)) {
    return dense->Add(name);
  }
  auto& sparse = std::get<detail::SparseElementStorage>(impl_);
  // EnsureNextIdAtLeast can push the sparse next id to INT64_MAX; adding there would need an id
  // beyond it, so this throws first.
  if (sparse.next_id() == kMaxId) {
    throw std::overflow_error("no element id left: the next id would exceed " +
                              std::to_string(kMaxId));
  }
  return sparse.Add(name);
}

void ElementStorage::Reserve(int64_t n) {
  if (n <= 0) return;
  // Written as a subtraction so the check cannot itself overflow: with next id INT64_MAX - 1, n =
  // 1 passes and n = 2 throws.
  if (n > kMaxId - next_id()) {
    throw std::overflow_error("no element id left: the next id would exceed " +
                              std::to_string(kMaxId));
  }
  std::visit([n](auto& s) { s.Reserve(n); }, impl_);
}

absl::StatusOr<absl::string_view> ElementStorage::GetName(int64_t id) const {
  if (const auto* dense = std::get_if<detail::DenseElementStorage>(&impl_)) {
    if (dense->Exists(id)) return dense->names()[static_cast<size_t>(id)];
  } else {
    const auto& elements =
        std::get<detail::SparseElementStorage>(impl_).elements();
    if (auto it = elements.find(id); it != elements.end()) return it->second;
  }
  return absl::InvalidArgumentError(absl::StrCat("no element with id ", id));
}

bool ElementStorage::Erase(int64_t id) {
  // Checking first keeps a miss from converting a dense storage to sparse.
  if (!Exists(id)) return false;
  // Any deletion, even of the last id, goes sparse, so a dense size of 2 after erasing id 1 still
  // gives next id 2.
  return MakeSparse().Erase(id);
}

int64_t ElementStorage::size() const {
  return std::visit([](const auto& s) { return s.size(); }, impl_);
}

int64_t ElementStorage::next_id() const {
  return std::visit([](const auto& s) { return s.next_id(); }, impl_);
}

void ElementStorage::EnsureNextIdAtLeast(int64_t id) {
  if (const auto* dense = std::get_if<detail::DenseElementStorage>(&impl_)) {
    // An id at most the dense size creates no gap, since the dense next id already equals the
    // size.
    if (id <= dense->size()) return;
  }
  MakeSparse().EnsureNextIdAtLeast(id);
}

std::vector<int64_t> ElementStorage::AllIds() const {
  std::vector<int64_t> ids;
  if (const auto* dense = std::get_if<detail::DenseElementStorage>(&impl_)) {
    ids.resize(static_cast<size_t>(dense->size()));
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int64_t>(i);
    return ids;
  }
  const auto& elements =
      std::get<detail::SparseElementStorage>(impl_).elements();
  ids.reserve(elements.size());
  for (const auto& [id, name] : elements) ids.push_back(id);
  // Hash map order is unspecified, so the ids are sorted to keep the ascending result.
  std::sort(ids.begin(), ids.end());
  return ids;
}

ElementStorage::ExistenceView ElementStorage::existence_view() const {
  ExistenceView view;
  if (const auto* dense = std::get_if<detail::DenseElementStorage>(&impl_)) {
    view.dense_size_ = dense->size();
  } else {
    // The view points into the map, so any change to the storage invalidates it.
    view.sparse_ = &std::get<detail::SparseElementStorage>(impl_).elements();
  }
  return view;
}

detail::SparseElementStorage& ElementStorage::MakeSparse() {
  if (auto* dense = std::get_if<detail::DenseElementStorage>(&impl_)) {
    // The sparse storage is built in a local first because assigning to impl_ destroys the dense
    // alternative being read from.
    detail::SparseElementStorage sparse(std::move(*dense));
    impl_ = std::move(sparse);
  }
  return std::get<detail::SparseElementStorage>(impl_);
}

}  // namespace velmora::trellum
