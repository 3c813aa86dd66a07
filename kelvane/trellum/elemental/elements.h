#ifndef KELVANE_TRELLUM_ELEMENTAL_ELEMENTS_H_
#define KELVANE_TRELLUM_ELEMENTAL_ELEMENTS_H_

// The ids and names of the elements of one type.
//
// Ids are given out in increasing order and never twice.  While the ids are
// exactly 0 .. n-1 the storage is dense (a vector of names, the id being the
// position); the first gap (a deletion, or a skipped id) turns it into a hash
// map from id to name for good.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace velmora::trellum {

namespace detail {

class DenseElementStorage {
 public:
  int64_t Add(absl::string_view name) {
    elements_.emplace_back(name);
    return static_cast<int64_t>(elements_.size()) - 1;
  }
  bool Exists(int64_t id) const {
    return id >= 0 && id < static_cast<int64_t>(elements_.size());
  }
  int64_t size() const { return static_cast<int64_t>(elements_.size()); }
  int64_t next_id() const { return size(); }
  void Reserve(int64_t n) { elements_.reserve(static_cast<size_t>(n)); }
  const std::vector<std::string>& names() const { return elements_; }
  std::vector<std::string>& names() { return elements_; }

 private:
  std::vector<std::string> elements_;
};

class SparseElementStorage {
 public:
  SparseElementStorage() = default;
  // Keeps every id and name; the next id is the dense storage's size.
  explicit SparseElementStorage(DenseElementStorage&& dense);

  int64_t Add(absl::string_view name) {
    const int64_t id = next_id_++;
    elements_.try_emplace(id, name);
    return id;
  }
  bool Exists(int64_t id) const { return elements_.contains(id); }
  bool Erase(int64_t id) { return elements_.erase(id) > 0; }
  int64_t size() const { return static_cast<int64_t>(elements_.size()); }
  int64_t next_id() const { return next_id_; }
  void EnsureNextIdAtLeast(int64_t id) {
    if (id > next_id_) next_id_ = id;
  }
  void Reserve(int64_t n) {
    elements_.reserve(elements_.size() + static_cast<size_t>(n));
  }
  const absl::flat_hash_map<int64_t, std::string>& elements() const {
    return elements_;
  }

 private:
  absl::flat_hash_map<int64_t, std::string> elements_;
  int64_t next_id_ = 0;
};

}  // namespace detail

class ElementStorage {
 public:
  // Adds an element; throws std::overflow_error when the ids are exhausted
  // (the next id is INT64_MAX).
  int64_t Add(absl::string_view name);
  // Makes room for n more elements; throws std::overflow_error, changing
  // nothing, when n more ids do not exist.
  void Reserve(int64_t n);
  bool Exists(int64_t id) const {
    if (const auto* dense = std::get_if<detail::DenseElementStorage>(&impl_)) {
      return dense->Exists(id);
    }
    return std::get<detail::SparseElementStorage>(impl_).Exists(id);
  }
  // The name, or INVALID_ARGUMENT "no element with id <id>".
  absl::StatusOr<absl::string_view> GetName(int64_t id) const;
  // Removes the element; false when there is none.
  bool Erase(int64_t id);
  int64_t size() const;
  int64_t next_id() const;
  void EnsureNextIdAtLeast(int64_t id);
  // The ids of all elements, ascending.
  std::vector<int64_t> AllIds() const;
  bool is_dense() const {
    return std::holds_alternative<detail::DenseElementStorage>(impl_);
  }

  // A cheap existence test for bulk loops, valid until the storage changes.
  class ExistenceView {
   public:
    bool operator()(int64_t id) const {
      return sparse_ == nullptr ? (id >= 0 && id < dense_size_)
                                : sparse_->contains(id);
    }

   private:
    friend class ElementStorage;
    int64_t dense_size_ = 0;
    const absl::flat_hash_map<int64_t, std::string>* sparse_ = nullptr;
  };
  ExistenceView existence_view() const;

 private:
  detail::SparseElementStorage& MakeSparse();

  std::variant<detail::DenseElementStorage, detail::SparseElementStorage>
      impl_;
};

}  // namespace velmora::trellum

#endif  // KELVANE_TRELLUM_ELEMENTAL_ELEMENTS_H_
