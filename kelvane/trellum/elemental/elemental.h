#ifndef KELVANE_TRELLUM_ELEMENTAL_ELEMENTAL_H_
#define KELVANE_TRELLUM_ELEMENTAL_ELEMENTAL_H_

// The element store: a model held as elements (variables, linear constraints,
// auxiliary objectives, quadratic and indicator constraints) with typed
// attributes, change-tracking diffs and export to ModelProto /
// ModelUpdateProto.
//
// Attribute members take canonical keys (CanonicalKey) and do not test that
// the key's elements exist: callers test them first (KeyElementsStatus).
// Deleting an element resets every attribute value whose key holds it, and
// every indicator that names a deleted variable, so no value ever refers to a
// deleted element.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "kelvane/trellum/elemental/attr_storage.h"
#include "kelvane/trellum/elemental/attributes.h"
#include "kelvane/trellum/elemental/diff.h"
#include "kelvane/trellum/elemental/elements.h"
#include "kelvane/trellum/elemental/error_text.h"
#include "kelvane/trellum/model.pb.h"
#include "kelvane/trellum/model_update.pb.h"

namespace velmora::trellum {

namespace internal {
template <typename Descriptor>
using AttrStorageArray =
    std::array<AttrStorage<Descriptor>, Descriptor::kNumAttrs>;
template <typename Tuple>
struct AttrStorageTuple;
template <typename... Ds>
struct AttrStorageTuple<std::tuple<Ds...>> {
  using type = std::tuple<AttrStorageArray<Ds>...>;
};
}  // namespace internal

class Elemental {
 public:
  // A live diff, as found by GetDiffHandle.
  struct DiffHandle {
    int64_t id = -1;
  };

  explicit Elemental(std::string model_name = "",
                     std::string primary_objective_name = "");
  Elemental(Elemental&& other) noexcept;
  Elemental& operator=(Elemental&& other) noexcept;
  Elemental(const Elemental&) = delete;
  Elemental& operator=(const Elemental&) = delete;
  ~Elemental();

  const std::string& model_name() const { return model_name_; }
  const std::string& primary_objective_name() const {
    return primary_objective_name_;
  }

  // ---- Elements.
  int64_t NumElements(ElementType type) const {
    return elements(type).size();
  }
  int64_t NextElementId(ElementType type) const {
    return elements(type).next_id();
  }
  void EnsureNextElementIdAtLeastUntyped(ElementType type, int64_t id) {
    mutable_elements(type).EnsureNextIdAtLeast(id);
  }
  // Throws std::overflow_error when the type's ids are exhausted.
  int64_t AddElementUntyped(ElementType type, absl::string_view name) {
    return mutable_elements(type).Add(name);
  }
  // Removes the element and every attribute value that refers to it.  False
  // when there is no such element.
  bool DeleteElementUntyped(ElementType type, int64_t id);
  bool ElementExistsUntyped(ElementType type, int64_t id) const {
    return elements(type).Exists(id);
  }
  const ElementStorage& elements(ElementType type) const {
    return elements_[static_cast<int>(type)];
  }
  // For bulk additions (names and ids only: adding never touches attributes
  // or diffs).
  ElementStorage& mutable_elements(ElementType type) {
    return elements_[static_cast<int>(type)];
  }

  // ---- Attributes.
  template <typename AttrType>
  const AttrStorage<AttrTypeDescriptorT<AttrType>>& attr_storage(
      AttrType a) const {
    using D = AttrTypeDescriptorT<AttrType>;
    return std::get<kAttrTypeDescriptorIndex<D>>(attrs_)[static_cast<int>(a)];
  }

  // OK when every element of `key` exists, else INVALID_ARGUMENT "no element
  // with id <id> for element type <type>" for the first missing one.
  template <typename AttrType>
  absl::Status KeyElementsStatus(AttrType a,
                                 const KeyFor<AttrType>& key) const;

  template <typename AttrType>
  ValueTypeFor<AttrType> GetAttr(AttrType a,
                                 const KeyFor<AttrType>& key) const {
    return attr_storage(a).Get(key);
  }
  template <typename AttrType>
  bool IsAttrNonDefault(AttrType a, const KeyFor<AttrType>& key) const {
    return attr_storage(a).IsNonDefault(key);
  }
  // Writes by the default rule and records a change in the live diffs.
  // Returns whether the stored state changed.
  template <typename AttrType>
  bool SetAttr(AttrType a, const KeyFor<AttrType>& key,
               ValueTypeFor<AttrType> value);
  // Resets every value of the attribute, recording each in the live diffs.
  template <typename AttrType>
  void AttrClear(AttrType a);
  template <typename AttrType>
  int64_t AttrNumNonDefaults(AttrType a) const {
    return attr_storage(a).NumNonDefaults();
  }
  // Room for at least `count` stored values (a hint for bulk writes).
  template <typename AttrType>
  void ReserveAttr(AttrType a, int64_t count) {
    mutable_attr_storage(a).Reserve(count);
  }

  // ---- Diffs.
  int64_t AddDiff();
  std::optional<DiffHandle> GetDiffHandle(int64_t id) const;
  bool DeleteDiff(DiffHandle handle);
  bool Advance(DiffHandle handle);

  // ---- Whole-model operations.
  absl::StatusOr<ModelProto> ExportModel(bool remove_names = false) const;
  // The changes since the diff's checkpoint; no value when there is none.
  absl::StatusOr<std::optional<ModelUpdateProto>> ExportModelUpdate(
      DiffHandle handle, bool remove_names = false) const;
  // A deep copy with no diffs, named `new_model_name` when given.
  Elemental Clone(
      std::optional<absl::string_view> new_model_name = std::nullopt) const;
  std::string DebugString(bool print_diffs = true) const;

 private:
  template <typename AttrType>
  AttrStorage<AttrTypeDescriptorT<AttrType>>& mutable_attr_storage(
      AttrType a) {
    using D = AttrTypeDescriptorT<AttrType>;
    return std::get<kAttrTypeDescriptorIndex<D>>(attrs_)[static_cast<int>(a)];
  }
  template <typename AttrType>
  void RecordAttrChange(AttrType a, const KeyFor<AttrType>& key);
  // Resets the values of every key of `a` that holds `id` at a position of
  // type `type`.
  template <typename AttrType>
  void ResetKeysWithElement(AttrType a, ElementType type, int64_t id);
  std::array<int64_t, kNumElementTypes> NextIds() const;

  std::string model_name_;
  std::string primary_objective_name_;
  std::array<ElementStorage, kNumElementTypes> elements_;
  typename internal::AttrStorageTuple<AllAttrTypeDescriptors>::type attrs_;
  std::unique_ptr<DiffRegistry> diffs_;
};

// OK when the element exists, else INVALID_ARGUMENT "no element with id <id>
// for element type <type>".
absl::Status ElementExistenceStatus(const Elemental& e, ElementType type,
                                    int64_t id);

// ---------------------------------------------------------------------------
// Template members.

template <typename AttrType>
absl::Status Elemental::KeyElementsStatus(AttrType a,
                                          const KeyFor<AttrType>& key) const {
  for (int p = 0; p < kKeySize<AttrType>; ++p) {
    absl::Status status = ElementExistenceStatus(*this, KeyElementType(a, p),
                                                 key[p]);
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

template <typename AttrType>
void Elemental::RecordAttrChange(AttrType a, const KeyFor<AttrType>& key) {
  for (const auto& [id, diff] : diffs_->LiveDiffs()) {
    diff->RecordChange(a, key);
  }
}

template <typename AttrType>
bool Elemental::SetAttr(AttrType a, const KeyFor<AttrType>& key,
                        ValueTypeFor<AttrType> value) {
  auto& storage = mutable_attr_storage(a);
  const auto previous = storage.Set(key, value);
  if (!previous.has_value()) return false;
  if constexpr (std::decay_t<decltype(storage)>::kHasReverseIndex) {
    storage.UpdateReverseIndex(key, *previous, value);
  }
  RecordAttrChange(a, key);
  return true;
}

template <typename AttrType>
void Elemental::AttrClear(AttrType a) {
  auto& storage = mutable_attr_storage(a);
  if (storage.NumNonDefaults() > 0 && !diffs_->LiveDiffs().empty()) {
    for (const auto& key : storage.NonDefaults()) RecordAttrChange(a, key);
  }
  storage.Clear();
}

}  // namespace velmora::trellum

#endif  // KELVANE_TRELLUM_ELEMENTAL_ELEMENTAL_H_
