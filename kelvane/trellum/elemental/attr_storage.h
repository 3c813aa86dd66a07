#ifndef KELVANE_TRELLUM_ELEMENTAL_ATTR_STORAGE_H_
#define KELVANE_TRELLUM_ELEMENTAL_ATTR_STORAGE_H_

// The values of one attribute.
//
// A storage holds the attribute's default and exactly the keys whose value
// differs from it (doubles compare by IEEE equality: NaN is always stored,
// -0.0 is the default 0.0).  Attributes with keys of two or three ids also
// keep, for each key position, a slice index: element id -> the keys that hold
// that id at that position, so that the keys of one element are found
// without a scan.  For a symmetric pair of positions a key with equal ids
// (a diagonal key) is indexed at the first position of the pair only.
//
// Storages never test element existence: the store does, before it calls
// them.  Keys reaching a storage are canonical (symmetric pairs ascending).

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/container/inlined_vector.h"
#include "kelvane/trellum/elemental/attributes.h"

namespace velmora::trellum {

// The keys of one slice, each without the id of the slice's element.  A
// slice keeps insertion order as a plain array while keys are only added; the
// first removal from a slice of two or more entries turns it into a hash set.
template <int n>
class AttrSlice {
 public:
  using Entry = AttrKey<n>;
  // Most slices are short (a row of a sparse matrix): the first entries live
  // inline, which spares a bulk load one allocation per slice and growth.
  using Array = absl::InlinedVector<Entry, 64 / sizeof(Entry)>;

  int64_t size() const {
    return std::visit(
        [](const auto& e) { return static_cast<int64_t>(e.size()); },
        entries_);
  }
  bool empty() const { return size() == 0; }
  bool is_array_form() const {
    return std::holds_alternative<Array>(entries_);
  }

  // Calls fn(entry) for every entry: insertion order in array form.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    std::visit(
        [&](const auto& entries) {
          for (const Entry& e : entries) fn(e);
        },
        entries_);
  }

  void Add(const Entry& e) {
    if (auto* array = std::get_if<Array>(&entries_)) {
      array->push_back(e);
    } else {
      std::get<absl::flat_hash_set<Entry>>(entries_).insert(e);
    }
  }

  // Removes `e`, which the slice holds, from a slice of two or more entries.
  void Remove(const Entry& e) {
    if (auto* array = std::get_if<Array>(&entries_)) {
      absl::flat_hash_set<Entry> set;
      set.reserve(array->size());
      set.insert(array->begin(), array->end());
      entries_ = std::move(set);
    }
    std::get<absl::flat_hash_set<Entry>>(entries_).erase(e);
  }

 private:
  std::variant<Array, absl::flat_hash_set<Entry>> entries_;
};

namespace internal {

// Allocates blocks of 2 MiB and more on huge-page boundaries and asks the
// kernel to back them with huge pages.  A large hash table is written and
// read at random: with 4 KiB pages nearly every access also misses the TLB,
// which costs more than the cache miss itself.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t{1} << 21;

  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT: rebinding.

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kHugePage) return std::allocator<T>().allocate(count);
    if (count > std::numeric_limits<size_t>::max() / sizeof(T) - kHugePage) {
      throw std::bad_alloc();
    }
    void* p = std::aligned_alloc(kHugePage, RoundUp(bytes));
    if (p == nullptr) throw std::bad_alloc();
    madvise(p, RoundUp(bytes), MADV_HUGEPAGE);  // A hint: failure is fine.
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t count) {
    if (count * sizeof(T) < kHugePage) {
      std::allocator<T>().deallocate(p, count);
    } else {
      std::free(p);
    }
  }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const HugePageAllocator<U>&) const { return false; }

 private:
  static size_t RoundUp(size_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
  }
};

// The reverse index of a variable-valued attribute: variable -> the keys
// whose value names it.  Keys at the default ("no variable") are not listed,
// so the index holds exactly the stored keys and never a deleted one.
struct VariableReverseIndex {
  absl::flat_hash_map<int64_t, absl::flat_hash_set<AttrKey<1>>> by_value;

  void Update(const AttrKey<1>& key, int64_t old_value, int64_t new_value) {
    if (auto it = by_value.find(old_value); it != by_value.end()) {
      it->second.erase(key);
      if (it->second.empty()) by_value.erase(it);
    }
    if (new_value != kNoVariable) by_value[new_value].insert(key);
  }
};

struct NoReverseIndex {};

}  // namespace internal

template <typename Descriptor>
class AttrStorage {
 public:
  using V = typename Descriptor::ValueType;
  static constexpr int n = Descriptor::kNumKeyElements;
  using Key = AttrKey<n>;
  using Symmetry = typename Descriptor::Symmetry;
  static constexpr bool kHasSlices = n >= 2;
  static constexpr bool kHasReverseIndex =
      std::is_same_v<Descriptor, VariableAttr1TypeDescriptor>;
  using Slice = AttrSlice<(n >= 2 ? n - 1 : 1)>;

  AttrStorage() = default;
  explicit AttrStorage(V default_value) : default_value_(default_value) {}

  V default_value() const { return default_value_; }

  V Get(const Key& key) const {
    if constexpr (n == 0) {
      return non_default_ ? current_value_ : default_value_;
    } else {
      auto it = values_.find(key);
      return it == values_.end() ? default_value_ : it->second;
    }
  }

  bool IsNonDefault(const Key& key) const {
    if constexpr (n == 0) {
      return non_default_;
    } else {
      return values_.contains(key);
    }
  }

  // Writes `value` by the default rule.  Returns the previous value (the
  // stored one, or the default) when the stored state changed, nothing
  // otherwise.
  std::optional<V> Set(const Key& key, V value) {
    if constexpr (n == 0) {
      if (value == default_value_) {
        if (!non_default_) return std::nullopt;
        non_default_ = false;
        return current_value_;
      }
      if (non_default_ && current_value_ == value) return std::nullopt;
      const V previous = non_default_ ? current_value_ : default_value_;
      current_value_ = value;
      non_default_ = true;
      return previous;
    } else {
      if (value == default_value_) {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        const V previous = it->second;
        values_.erase(it);
        if constexpr (kHasSlices) Unlink(key);
        return previous;
      }
      auto [it, inserted] = values_.try_emplace(key, value);
      if (inserted) {
        if constexpr (kHasSlices) Link(key);
        return default_value_;
      }
      if (it->second == value) return std::nullopt;
      const V previous = it->second;
      it->second = value;
      return previous;
    }
  }

  int64_t NumNonDefaults() const {
    if constexpr (n == 0) {
      return non_default_ ? 1 : 0;
    } else {
      return static_cast<int64_t>(values_.size());
    }
  }

  // The stored keys, in the map's iteration order.
  std::vector<Key> NonDefaults() const {
    std::vector<Key> keys;
    if constexpr (n == 0) {
      if (non_default_) keys.emplace_back();
    } else {
      keys.reserve(values_.size());
      for (const auto& [key, value] : values_) keys.push_back(key);
    }
    return keys;
  }

  // Calls fn(key, value) for every stored key.
  template <typename Fn>
  void ForEachNonDefault(Fn&& fn) const {
    if constexpr (n == 0) {
      if (non_default_) fn(Key(), current_value_);
    } else {
      for (const auto& [key, value] : values_) fn(key, value);
    }
  }

  void Clear() {
    if constexpr (n == 0) {
      non_default_ = false;
    } else {
      values_.clear();
      if constexpr (kHasSlices) {
        for (auto& slice_map : slices_) slice_map.clear();
      }
      if constexpr (kHasReverseIndex) reverse_index_.by_value.clear();
    }
  }

  // The slice of `id` at key position `position` (0 <= position < n); the
  // shared empty slice when it has none.
  const Slice& GetSlice(int position, int64_t id) const {
    static_assert(kHasSlices);
    auto it = slices_[position].find(id);
    return it == slices_[position].end() ? EmptySlice() : it->second;
  }

  // Room for at least `count` stored keys (a hint for bulk writes).
  void Reserve(int64_t count) {
    if constexpr (n > 0) values_.reserve(static_cast<size_t>(count));
  }
  void Prefetch(const Key& key) const {
    if constexpr (n > 0) values_.prefetch(key);
  }
  // Also the slice-index slots that a new key links into.
  void PrefetchForWrite(const Key& key) const {
    Prefetch(key);
    if constexpr (kHasSlices) {
      for (int p = 0; p < n; ++p) slices_[p].prefetch(key[p]);
    }
  }

  // Variable-valued attributes: the reverse index, kept by the store's
  // writers around Set.
  void UpdateReverseIndex(const Key& key, V old_value, V new_value) {
    static_assert(kHasReverseIndex);
    reverse_index_.Update(key, old_value, new_value);
  }
  // The stored keys whose value is `value`.
  std::vector<Key> KeysWithValue(V value) const {
    static_assert(kHasReverseIndex);
    std::vector<Key> keys;
    if (auto it = reverse_index_.by_value.find(value);
        it != reverse_index_.by_value.end()) {
      keys.assign(it->second.begin(), it->second.end());
    }
    return keys;
  }

 private:
  static const Slice& EmptySlice() {
    static const Slice* const kEmpty = new Slice();
    return *kEmpty;
  }

  // Positions at which `key` is indexed: all but the second position of a
  // symmetric pair holding equal ids.
  static bool Indexed(const Key& key, int position) {
    if constexpr (Symmetry::kSymmetric) {
      if (position == Symmetry::kSecond &&
          key[Symmetry::kFirst] == key[Symmetry::kSecond]) {
        return false;
      }
    }
    return true;
  }

  void Link(const Key& key) {
    for (int p = 0; p < n; ++p) {
      if (!Indexed(key, p)) continue;
      slices_[p][key[p]].Add(key.RemoveElement(p));
    }
  }

  void Unlink(const Key& key) {
    for (int p = 0; p < n; ++p) {
      if (!Indexed(key, p)) continue;
      auto it = slices_[p].find(key[p]);
      if (it == slices_[p].end()) continue;  // Unreachable: linked on insert.
      if (it->second.size() <= 1) {
        slices_[p].erase(it);
      } else {
        it->second.Remove(key.RemoveElement(p));
      }
    }
  }

  using ValueMap = absl::flat_hash_map<
      Key, V, absl::Hash<Key>, std::equal_to<Key>,
      internal::HugePageAllocator<std::pair<const Key, V>>>;
  using Values = std::conditional_t<(n > 0), ValueMap, std::monostate>;
  using Slices =
      std::conditional_t<kHasSlices,
                         std::array<absl::flat_hash_map<int64_t, Slice>, n>,
                         std::monostate>;
  using ReverseIndex =
      std::conditional_t<kHasReverseIndex, internal::VariableReverseIndex,
                         internal::NoReverseIndex>;

  V default_value_{};
  // Key size 0.
  bool non_default_ = false;
  V current_value_{};
  // Key sizes 1 to 3.
  Values values_;
  Slices slices_;
  ReverseIndex reverse_index_;
};

}  // namespace velmora::trellum

#endif  // KELVANE_TRELLUM_ELEMENTAL_ATTR_STORAGE_H_
