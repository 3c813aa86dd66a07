/*
 * Implements the element store's non-template members. Construction and both moves set every
 * attribute to its default and give the store its own DiffRegistry, so a moved-from object stays
 * usable. Deleting an element first resets every value that refers to it through SetAttr, so live
 * diffs record each reset, then erases the element and tells each live diff. New diffs and Advance
 * both checkpoint at NextIds; Clone copies elements and attributes but starts with no diffs.
 */
#include "kelvane/trellum/elemental/elemental.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace velmora::trellum {

absl::Status ElementExistenceStatus(const Elemental& e, ElementType type,
                                    int64_t id) {
  if (e.ElementExistsUntyped(type, id)) return absl::OkStatus();
  return ErrorTextBuilder() << "no element with id " << id
                            << " for element type " << type;
}

Elemental::Elemental(std::string model_name, std::string primary_objective_name)
    : model_name_(std::move(model_name)),
      primary_objective_name_(std::move(primary_objective_name)),
      diffs_(std::make_unique<DiffRegistry>()) {
  // Each storage is built with its attribute's default, so Get on a key never set returns
  // AttrDefault(a).
  ForEachAttr([this](auto a) {
    using D = AttrTypeDescriptorT<decltype(a)>;
    mutable_attr_storage(a) = AttrStorage<D>(AttrDefault(a));
  });
}

Elemental::Elemental(Elemental&& other) noexcept
    : model_name_(std::move(other.model_name_)),
      primary_objective_name_(std::move(other.primary_objective_name_)),
      elements_(std::move(other.elements_)),
      attrs_(std::move(other.attrs_)),
      diffs_(std::move(other.diffs_)) {
  // The source stays a usable empty store.
  other = Elemental();
}

Elemental& Elemental::operator=(Elemental&& other) noexcept {
  // Self-move must do nothing: the resets below would otherwise empty this store after moving
  // nothing into it.
  if (this == &other) return *this;
  diffs_ = std::move(other.diffs_);
  attrs_ = std::move(other.attrs_);
  elements_ = std::move(other.elements_);
  primary_objective_name_ = std::move(other.primary_objective_name_);
  model_name_ = std::move(other.model_name_);
  other.model_name_.clear();
  other.primary_objective_name_.clear();
  other.elements_ = {};
  ForEachAttr([&other](auto a) {
    using D = AttrTypeDescriptorT<decltype(a)>;
    other.mutable_attr_storage(a) = AttrStorage<D>(AttrDefault(a));
  });
  // The source gets a fresh registry rather than a null pointer, because SetAttr and
  // DeleteElementUntyped dereference diffs_ on every call.
  other.diffs_ = std::make_unique<DiffRegistry>();
  return *this;
}

// The diffs go first, then attributes and elements (reverse member order).
Elemental::~Elemental() { diffs_.reset(); }

// One entry per element type, indexed by the type's integer value; this is the checkpoint a new or
// advanced diff starts from.
std::array<int64_t, kNumElementTypes> Elemental::NextIds() const {
  std::array<int64_t, kNumElementTypes> next_ids;
  for (ElementType t : kElementTypes) {
    next_ids[static_cast<int>(t)] = NextElementId(t);
  }
  return next_ids;
}

template <typename AttrType>
void Elemental::ResetKeysWithElement(AttrType a, ElementType type,
                                     int64_t id) {
  constexpr int n = kKeySize<AttrType>;
  if constexpr (n == 1) {
    if (KeyElementType(a, 0) == type) {
      SetAttr(a, KeyFor<AttrType>(id), attr_storage(a).default_value());
    }
  } else if constexpr (n >= 2) {
    const auto& storage = attr_storage(a);
    // Keys are gathered first and reset afterwards, so SetAttr, which writes this same storage,
    // never runs while its slice is being walked. When two positions share `type`, a key holding
    // `id` at both is gathered twice; the second SetAttr sees no change and returns false.
    std::vector<KeyFor<AttrType>> keys;
    for (int p = 0; p < n; ++p) {
      if (KeyElementType(a, p) != type) continue;
      storage.GetSlice(p, id).ForEach([&](const AttrKey<n - 1>& entry) {
        keys.push_back(InsertElement(entry, p, id));
      });
    }
    for (const auto& key : keys) SetAttr(a, key, storage.default_value());
  }
}

bool Elemental::DeleteElementUntyped(ElementType type, int64_t id) {
  if (!ElementExistsUntyped(type, id)) return false;
  ForEachAttr([&](auto a) { ResetKeysWithElement(a, type, id); });
  // Indicator values hold variable ids rather than keys, so the loop above does not reach them;
  // the reverse index lists the constraints whose indicator is `id`.
  if (type == ElementType::kVariable) {
    const auto a = VariableAttr1TypeDescriptor::AttrType::
        kIndicatorConstraintIndicator;
    for (const auto& key : attr_storage(a).KeysWithValue(id)) {
      SetAttr(a, key, kNoVariable);
    }
  }
  mutable_elements(type).Erase(id);
  // Diffs are told last; each records the id only when it lies below its checkpoint, so an element
  // both added and deleted after a checkpoint leaves no trace in that diff.
  for (const auto& [diff_id, diff] : diffs_->LiveDiffs()) {
    diff->DeleteElement(type, id);
  }
  return true;
}

// Elements that exist now fall below the new diff's checkpoints and are tracked; anything added
// later counts as new.
int64_t Elemental::AddDiff() {
  return diffs_->Add(std::make_unique<ElementalDiff>(NextIds()));
}

std::optional<Elemental::DiffHandle> Elemental::GetDiffHandle(
    int64_t id) const {
  if (diffs_->Find(id) == nullptr) return std::nullopt;
  return DiffHandle{id};
}

bool Elemental::DeleteDiff(DiffHandle handle) {
  return diffs_->Delete(handle.id);
}

bool Elemental::Advance(DiffHandle handle) {
  ElementalDiff* diff = diffs_->Find(handle.id);
  if (diff == nullptr) return false;
  diff->Advance(NextIds());
  return true;
}

Elemental Elemental::Clone(
    std::optional<absl::string_view> new_model_name) const {
  // A freshly constructed store brings its own empty registry; the assignments below then replace
  // its default attributes and empty elements.
  Elemental result(new_model_name.has_value() ? std::string(*new_model_name)
                                              : model_name_,
                   primary_objective_name_);
  result.elements_ = elements_;
  result.attrs_ = attrs_;
  return result;
}

namespace {

// At most this many ids per element type and keys per attribute are printed; with 25 ids, 10 are
// listed and then "... 15 more".
constexpr size_t kMaxListed = 10;

template <typename V>
void PrintValue(std::ostream& os, V value) {
  if constexpr (std::is_same_v<V, bool>) {
    os << (value ? "true" : "false");
  } else {
    os << value;
  }
}

}  // namespace

std::string Elemental::DebugString(bool print_diffs) const {
  std::ostringstream os;
  os << "Model: \"" << model_name_ << "\"\n";
  os << "Primary objective: \"" << primary_objective_name_ << "\"\n";
  for (ElementType t : kElementTypes) {
    const ElementStorage& storage = elements(t);
    os << t << ": " << storage.size() << " element(s), next id "
       << storage.next_id() << "\n";
    const std::vector<int64_t> ids = storage.AllIds();
    for (size_t i = 0; i < ids.size() && i < kMaxListed; ++i) {
      os << "  " << ids[i] << ": \"" << *storage.GetName(ids[i]) << "\"\n";
    }
    if (ids.size() > kMaxListed) {
      os << "  ... " << ids.size() - kMaxListed << " more\n";
    }
  }
  ForEachAttr([&](auto a) {
    const auto& storage = attr_storage(a);
    const int64_t count = storage.NumNonDefaults();
    if (count == 0) return;
    os << AttrName(a) << ": " << count << " non-default value(s)\n";
    auto keys = storage.NonDefaults();
    const size_t listed = std::min(keys.size(), size_t{kMaxListed});
    // Only the first `listed` positions are put in order, which is all that gets printed.
    std::partial_sort(keys.begin(), keys.begin() + listed, keys.end());
    for (size_t i = 0; i < listed; ++i) {
      os << "  " << keys[i] << " = ";
      PrintValue(os, storage.Get(keys[i]));
      os << "\n";
    }
    if (keys.size() > kMaxListed) {
      os << "  ... " << keys.size() - kMaxListed << " more\n";
    }
  });
  if (print_diffs) {
    // LiveDiffs folds pending additions and removals first, so a diff added just before this call
    // is listed.
    const auto live = diffs_->LiveDiffs();
    os << "Diffs: " << live.size() << "\n";
    for (const auto& [id, diff] : live) {
      os << "  diff " << id << ": checkpoints";
      for (ElementType t : kElementTypes) {
        os << " " << t << "=" << diff->checkpoint(t);
      }
      os << "\n";
    }
  }
  return os.str();
}

}  // namespace velmora::trellum
