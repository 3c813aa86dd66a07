#ifndef KELVANE_TRELLUM_ELEMENTAL_DIFF_H_
#define KELVANE_TRELLUM_ELEMENTAL_DIFF_H_

// Change tracking of the element store.
//
// A diff records what changed since its checkpoint: for each element type the
// checkpoint (the type's next id when the diff started) and the deleted ids
// below it, and for each attribute the keys whose value changed (a flag for
// key size 0).  Only keys whose every element lies below the checkpoint of its
// type are recorded: values of newer elements are exported with the elements.
//
// The registry owns the diffs.  Diffs added or deleted since the last
// LiveDiffs call wait in pending lists under a mutex; LiveDiffs folds them in,
// so that the store's writers read the live list with one atomic load when
// nothing is pending.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_set.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "kelvane/trellum/elemental/attributes.h"

namespace velmora::trellum {

namespace internal {

template <int n>
using DiffKeys =
    std::conditional_t<n == 0, bool, absl::flat_hash_set<AttrKey<n>>>;

template <typename Descriptor>
using DiffKeysArray =
    std::array<DiffKeys<Descriptor::kNumKeyElements>, Descriptor::kNumAttrs>;

template <typename Tuple>
struct DiffKeysTuple;
template <typename... Ds>
struct DiffKeysTuple<std::tuple<Ds...>> {
  using type = std::tuple<DiffKeysArray<Ds>...>;
};

}  // namespace internal

class ElementalDiff {
 public:
  // Tracks the store from the given next ids (one per element type) on.
  explicit ElementalDiff(const std::array<int64_t, kNumElementTypes>& next_ids)
      : checkpoints_(next_ids) {}

  int64_t checkpoint(ElementType type) const {
    return checkpoints_[static_cast<int>(type)];
  }
  // Deleted elements of `type` below the checkpoint.
  const absl::flat_hash_set<int64_t>& deleted_elements(ElementType type) const {
    return deleted_[static_cast<int>(type)];
  }

  // Restarts tracking at the given next ids (one per element type).
  void Advance(const std::array<int64_t, kNumElementTypes>& next_ids) {
    checkpoints_ = next_ids;
    for (auto& d : deleted_) d.clear();
    std::apply([](auto&... arrays) { (ClearAll(arrays), ...); }, keys_);
  }

  void DeleteElement(ElementType type, int64_t id) {
    if (id < checkpoint(type)) deleted_[static_cast<int>(type)].insert(id);
  }

  // Whether the diff tracks every element of `key`.
  template <typename AttrType>
  bool Tracks(AttrType a, const KeyFor<AttrType>& key) const {
    for (int p = 0; p < kKeySize<AttrType>; ++p) {
      if (key[p] >= checkpoint(KeyElementType(a, p))) return false;
    }
    return true;
  }

  // Records a changed key when the diff tracks its elements.
  template <typename AttrType>
  void RecordChange(AttrType a, const KeyFor<AttrType>& key) {
    if constexpr (kKeySize<AttrType> == 0) {
      Keys(a) = true;
    } else if (Tracks(a, key)) {
      Keys(a).insert(key);
    }
  }

  // The changed keys of an attribute (a flag for key size 0).
  template <typename AttrType>
  const internal::DiffKeys<kKeySize<AttrType>>& Keys(AttrType a) const {
    using D = AttrTypeDescriptorT<AttrType>;
    return std::get<kAttrTypeDescriptorIndex<D>>(keys_)[static_cast<int>(a)];
  }

 private:
  template <typename AttrType>
  internal::DiffKeys<kKeySize<AttrType>>& Keys(AttrType a) {
    using D = AttrTypeDescriptorT<AttrType>;
    return std::get<kAttrTypeDescriptorIndex<D>>(keys_)[static_cast<int>(a)];
  }
  template <typename Array>
  static void ClearAll(Array& array) {
    for (auto& keys : array) {
      if constexpr (std::is_same_v<std::decay_t<decltype(keys)>, bool>) {
        keys = false;
      } else {
        keys.clear();
      }
    }
  }

  std::array<int64_t, kNumElementTypes> checkpoints_{};
  std::array<absl::flat_hash_set<int64_t>, kNumElementTypes> deleted_;
  typename internal::DiffKeysTuple<AllAttrTypeDescriptors>::type keys_;
};

class DiffRegistry {
 public:
  using Entry = std::pair<int64_t, std::unique_ptr<ElementalDiff>>;

  DiffRegistry() = default;
  DiffRegistry(const DiffRegistry&) = delete;
  DiffRegistry& operator=(const DiffRegistry&) = delete;

  // Adds a diff; it becomes live at the next LiveDiffs.  Returns its id.
  int64_t Add(std::unique_ptr<ElementalDiff> diff) ABSL_LOCKS_EXCLUDED(mutex_);

  // The diff with `id`, added and not deleted; null otherwise.
  ElementalDiff* Find(int64_t id) const ABSL_LOCKS_EXCLUDED(mutex_);

  // Withdraws the diff with `id`.  A diff still pending addition is dropped
  // from the pending additions at once, so a later fold never brings it
  // back.  False when no such diff is added and not deleted.
  bool Delete(int64_t id) ABSL_LOCKS_EXCLUDED(mutex_);

  // The live diffs, after folding in what is pending.  The view is valid
  // until the next Add, Delete or LiveDiffs.
  absl::Span<const Entry> LiveDiffs() ABSL_LOCKS_EXCLUDED(mutex_);

 private:
  void FoldPending() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable absl::Mutex mutex_;
  std::atomic<bool> dirty_{false};
  int64_t next_diff_id_ ABSL_GUARDED_BY(mutex_) = 0;
  std::vector<Entry> live_;
  std::vector<Entry> pending_additions_ ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_set<int64_t> pending_removals_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace velmora::trellum

#endif  // KELVANE_TRELLUM_ELEMENTAL_DIFF_H_
