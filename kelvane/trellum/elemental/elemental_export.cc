// Export of the element store as a ModelProto, and of a diff's changes as a
// ModelUpdateProto.  Which attribute goes where:
//   variable_lower_bound / upper_bound / integer -> VariablesProto
//   objective_* (maximize, offset, priority, linear, quadratic) -> objective
//   auxiliary_objective_* -> auxiliary_objectives[id]
//   linear_constraint_lower_bound / upper_bound -> LinearConstraintsProto
//   linear_constraint_coefficient -> linear_constraint_matrix
//   quadratic_constraint_* -> quadratic_constraints[id]
//   indicator_constraint_* -> indicator_constraints[id]

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"
#include "kelvane/trellum/elemental/elemental.h"
#include "kelvane/trellum/model.pb.h"
#include "kelvane/trellum/model_update.pb.h"

namespace velmora::trellum {

namespace {

using B1 = BoolAttr1TypeDescriptor::AttrType;
using I1 = IntAttr1TypeDescriptor::AttrType;
using D1 = DoubleAttr1TypeDescriptor::AttrType;
using D2 = DoubleAttr2TypeDescriptor::AttrType;
using S2 = SymmetricDoubleAttr2TypeDescriptor::AttrType;
using S3 = SymmetricDoubleAttr3TypeDescriptor::AttrType;
using V1 = VariableAttr1TypeDescriptor::AttrType;
// Key size 0 attributes of the primary objective; they are read and written with AttrKey<0>().
constexpr auto kMaximize =
    BoolAttr0TypeDescriptor::AttrType::kObjectiveMaximize;
constexpr auto kPriority = IntAttr0TypeDescriptor::AttrType::kObjectivePriority;
constexpr auto kOffset = DoubleAttr0TypeDescriptor::AttrType::kObjectiveOffset;

template <typename AttrType>
using KeyValues =
    std::vector<std::pair<KeyFor<AttrType>, ValueTypeFor<AttrType>>>;

// The non-default values of `a`, sorted by key.  Keys of two or three ids
// are first bucketed by their first id (a counting sort over the owner's id
// range, as from coordinate to row-major form), so that only the short runs
// of one owner need comparison sorting.
template <typename AttrType>
KeyValues<AttrType> SortedNonDefaults(const Elemental& e, AttrType a) {
  // Values are collected in storage order first; the sort below makes the export order independent
  // of how the storage iterates.
  KeyValues<AttrType> result;
  const auto& storage = e.attr_storage(a);
  result.reserve(static_cast<size_t>(storage.NumNonDefaults()));
  storage.ForEachNonDefault(
      [&](const auto& key, auto value) { result.emplace_back(key, value); });
  auto by_key = [](const auto& x, const auto& y) { return x.first < y.first; };
  if constexpr (kKeySize<AttrType> >= 2) {
    // Every id of the owner's type lies below its next id, so this bounds the bucket array.
    const int64_t bound = e.NextElementId(KeyElementType(a, 0));
    const int64_t size = static_cast<int64_t>(result.size());
    // The counting sort is used only when the bucket array stays proportional to the entry count
    // and every first id fits it. With 10 entries a bound up to 1064 qualifies; a bound of 5000
    // falls back to std::sort below.
    const bool in_range =
        bound <= 4 * size + 1024 &&
        std::all_of(result.begin(), result.end(), [bound](const auto& kv) {
          return kv.first[0] >= 0 && kv.first[0] < bound;
        });
    if (in_range) {
      // Each owner's count goes into the slot after it, and the prefix sum turns start[i] into the
      // first slot of owner i. First ids 2, 0, 2 with bound 3 give counts [0,1,0,2], then starts
      // [0,1,1,3]: owner 0 takes slot 0, owner 2 slots 1 and 2.
      std::vector<int64_t> start(static_cast<size_t>(bound) + 1, 0);
      for (const auto& kv : result) ++start[kv.first[0] + 1];
      for (int64_t i = 0; i < bound; ++i) start[i + 1] += start[i];
      // A write cursor per owner, initialised to that owner's first slot.
      std::vector<int64_t> next(start.begin(), start.end() - 1);
      KeyValues<AttrType> bucketed(result.size());
      for (const auto& kv : result) bucketed[next[kv.first[0]]++] = kv;
      for (int64_t i = 0; i < bound; ++i) {
        // Entries in one bucket share their first id, so the full key comparison orders them by
        // the remaining ids; buckets of zero or one entry are already in order.
        if (start[i + 1] - start[i] > 1) {
          std::sort(bucketed.begin() + start[i],
                    bucketed.begin() + start[i + 1], by_key);
        }
      }
      return bucketed;
    }
  }
  std::sort(result.begin(), result.end(), by_key);
  return result;
}

template <typename AttrType>
KeyValues<AttrType> ValuesOf(const Elemental& e, AttrType a,
                             std::vector<KeyFor<AttrType>> keys) {
  // Callers may gather the same key more than once (from the recorded set and from slice walks),
  // so keys are sorted and deduplicated before reading. The current value is read, which is the
  // default when the key was reset.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  KeyValues<AttrType> result;
  result.reserve(keys.size());
  for (const auto& key : keys) result.emplace_back(key, e.GetAttr(a, key));
  return result;
}

template <typename Sparse, typename KV>
void AppendSparse(Sparse* out, const KV& kv, int position = 0) {
  for (const auto& [key, value] : kv) {
    out->add_ids(key[position]);
    out->add_values(value);
  }
}

void AppendEntry(SparseDoubleVectorProto* out, int64_t id, double value) {
  out->add_ids(id);
  out->add_values(value);
}

void AppendEntry(SparseDoubleMatrixProto* out, int64_t row, int64_t column,
                 double value) {
  out->add_row_ids(row);
  out->add_column_ids(column);
  out->add_coefficients(value);
}

bool AnyName(const Elemental& e, ElementType type,
             const std::vector<int64_t>& ids) {
  for (int64_t id : ids) {
    if (!e.elements(type).GetName(id)->empty()) return true;
  }
  return false;
}

std::string NameOf(const Elemental& e, ElementType type, int64_t id,
                   bool remove_names) {
  if (remove_names) return "";
  // Only called for ids that exist, so the name lookup is dereferenced without a check.
  return std::string(*e.elements(type).GetName(id));
}

void FillVariables(const Elemental& e, const std::vector<int64_t>& ids,
                   bool remove_names, VariablesProto* out) {
  const auto& lb = e.attr_storage(D1::kVariableLowerBound);
  const auto& ub = e.attr_storage(D1::kVariableUpperBound);
  const auto& integer = e.attr_storage(B1::kVariableInteger);
  const int size = static_cast<int>(ids.size());
  out->mutable_ids()->Reserve(size);
  out->mutable_lower_bounds()->Reserve(size);
  out->mutable_upper_bounds()->Reserve(size);
  out->mutable_integers()->Reserve(size);
  // The repeated fields are parallel: entry i of each belongs to ids[i], in the order the caller
  // passes.
  for (int64_t id : ids) {
    const AttrKey<1> key(id);
    out->add_ids(id);
    out->add_lower_bounds(lb.Get(key));
    out->add_upper_bounds(ub.Get(key));
    out->add_integers(integer.Get(key));
  }
  // When any name is set, every id gets an entry, empty or not, so names stays parallel to ids.
  if (!remove_names && AnyName(e, ElementType::kVariable, ids)) {
    for (int64_t id : ids) {
      out->add_names(NameOf(e, ElementType::kVariable, id, false));
    }
  }
}

void FillLinearConstraints(const Elemental& e, const std::vector<int64_t>& ids,
                           bool remove_names, LinearConstraintsProto* out) {
  const auto& lb = e.attr_storage(D1::kLinearConstraintLowerBound);
  const auto& ub = e.attr_storage(D1::kLinearConstraintUpperBound);
  for (int64_t id : ids) {
    const AttrKey<1> key(id);
    out->add_ids(id);
    out->add_lower_bounds(lb.Get(key));
    out->add_upper_bounds(ub.Get(key));
  }
  if (!remove_names && AnyName(e, ElementType::kLinearConstraint, ids)) {
    for (int64_t id : ids) {
      out->add_names(NameOf(e, ElementType::kLinearConstraint, id, false));
    }
  }
}

// The scalar fields of auxiliary objective `id`.
void FillAuxiliaryObjective(const Elemental& e, int64_t id, bool remove_names,
                            ObjectiveProto* out) {
  // Only the scalar fields are set here; callers append the objective's linear coefficients
  // separately.
  const AttrKey<1> key(id);
  out->set_maximize(e.GetAttr(B1::kAuxiliaryObjectiveMaximize, key));
  out->set_offset(e.GetAttr(D1::kAuxiliaryObjectiveOffset, key));
  out->set_priority(e.GetAttr(I1::kAuxiliaryObjectivePriority, key));
  out->set_name(NameOf(e, ElementType::kAuxiliaryObjective, id, remove_names));
}

void FillQuadraticConstraint(const Elemental& e, int64_t id, bool remove_names,
                             QuadraticConstraintProto* out) {
  const AttrKey<1> key(id);
  out->set_lower_bound(e.GetAttr(D1::kQuadraticConstraintLowerBound, key));
  out->set_upper_bound(e.GetAttr(D1::kQuadraticConstraintUpperBound, key));
  out->set_name(
      NameOf(e, ElementType::kQuadraticConstraint, id, remove_names));
}

void FillIndicatorConstraint(const Elemental& e, int64_t id, bool remove_names,
                             IndicatorConstraintProto* out) {
  const AttrKey<1> key(id);
  const int64_t indicator = e.GetAttr(V1::kIndicatorConstraintIndicator, key);
  // kNoVariable marks a constraint without an indicator; the field then stays unset.
  if (indicator != kNoVariable) out->set_indicator_id(indicator);
  out->set_activate_on_zero(
      e.GetAttr(B1::kIndicatorConstraintActivateOnZero, key));
  out->set_lower_bound(e.GetAttr(D1::kIndicatorConstraintLowerBound, key));
  out->set_upper_bound(e.GetAttr(D1::kIndicatorConstraintUpperBound, key));
  out->set_name(
      NameOf(e, ElementType::kIndicatorConstraint, id, remove_names));
}

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF): message string fields must be.
bool IsValidUtf8(absl::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    int length = 0;
    uint32_t code = 0;
    // One-byte characters need no further check. For longer ones the lead byte fixes the length
    // and its payload bits; C0, C1 and F5 to FF are rejected at once, since they could only start
    // overlong forms or code points above U+10FFFF.
    if (c < 0x80) {
      ++p;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (end - p < length) return false;
    for (int i = 1; i < length; ++i) {
      // Each continuation byte must have the form 10xxxxxx and adds six bits. For C3 A9 the code
      // is (0x03 << 6) | 0x29 = 0xE9.
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Two-byte overlong forms are already excluded by the C2 lower bound; this catches the three-
    // and four-byte ones, UTF-16 surrogates and values above U+10FFFF that F4 leads can still
    // produce.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
        (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    p += length;
  }
  return true;
}

// OK when the names of `ids` can go into a message.
absl::Status CheckNames(const Elemental& e, ElementType type,
                        const std::vector<int64_t>& ids) {
  // Reports the first bad name in the order of `ids` and stops there.
  for (int64_t id : ids) {
    if (!IsValidUtf8(*e.elements(type).GetName(id))) {
      return ErrorTextBuilder()
             << "the name of " << type << " " << id
             << " is not valid UTF-8 (export with remove_names=True)";
    }
  }
  return absl::OkStatus();
}

// Clears the singular sub-messages that hold nothing, innermost first, so
// that an update without changes serialises to nothing.
void ClearEmptySubMessages(google::protobuf::Message* message) {
  const google::protobuf::Reflection* reflection = message->GetReflection();
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  reflection->ListFields(*message, &fields);
  // ListFields returns only fields that are set. Repeated fields, which include maps, are skipped,
  // so only singular sub-messages are considered.
  for (const auto* field : fields) {
    if (field->cpp_type() !=
            google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE ||
        field->is_repeated()) {
      continue;
    }
    google::protobuf::Message* sub = reflection->MutableMessage(message, field);
    // Recursing before measuring lets a parent whose only content is empty sub-messages measure
    // zero bytes and be cleared in turn.
    ClearEmptySubMessages(sub);
    if (sub->ByteSizeLong() == 0) reflection->ClearField(message, field);
  }
}

}  // namespace

absl::StatusOr<ModelProto> Elemental::ExportModel(bool remove_names) const {
  // Names are checked before anything is built, so a bad name fails the export without a partial
  // model; with remove_names no name is written and none is checked.
  if (!remove_names) {
    for (const auto& [name, what] :
         {std::pair(&model_name_, "model name"),
          std::pair(&primary_objective_name_, "primary objective name")}) {
      if (!IsValidUtf8(*name)) {
        return ErrorTextBuilder()
               << "the " << what
               << " is not valid UTF-8 (export with remove_names=True)";
      }
    }
    for (ElementType t : kElementTypes) {
      absl::Status status = CheckNames(*this, t, elements(t).AllIds());
      if (!status.ok()) return status;
    }
  }
  ModelProto model;
  if (!remove_names) model.set_name(model_name_);

  FillVariables(*this, elements(ElementType::kVariable).AllIds(), remove_names,
                model.mutable_variables());

  ObjectiveProto& objective = *model.mutable_objective();
  objective.set_maximize(GetAttr(kMaximize, AttrKey<0>()));
  objective.set_offset(GetAttr(kOffset, AttrKey<0>()));
  objective.set_priority(GetAttr(kPriority, AttrKey<0>()));
  if (!remove_names) objective.set_name(primary_objective_name_);
  // Sorted by key, so the sparse ids come out ascending.
  AppendSparse(objective.mutable_linear_coefficients(),
               SortedNonDefaults(*this, D1::kObjectiveLinearCoefficient));
  for (const auto& [key, value] :
       SortedNonDefaults(*this, S2::kObjectiveQuadraticCoefficient)) {
    AppendEntry(objective.mutable_quadratic_coefficients(), key[0], key[1],
                value);
  }

  auto& aux = *model.mutable_auxiliary_objectives();
  for (int64_t id : elements(ElementType::kAuxiliaryObjective).AllIds()) {
    // The map entry for each auxiliary objective is created here, so the coefficient loop below
    // finds it in place. Deleting an element resets every key that holds it, so each key[0] names
    // an existing objective.
    FillAuxiliaryObjective(*this, id, remove_names, &aux[id]);
  }
  for (const auto& [key, value] :
       SortedNonDefaults(*this, D2::kAuxiliaryObjectiveLinearCoefficient)) {
    AppendEntry(aux[key[0]].mutable_linear_coefficients(), key[1], value);
  }

  FillLinearConstraints(*this,
                        elements(ElementType::kLinearConstraint).AllIds(),
                        remove_names, model.mutable_linear_constraints());
  {
    // Entries come out sorted by key[0], then key[1], which become row and column ids.
    const auto matrix =
        SortedNonDefaults(*this, D2::kLinearConstraintCoefficient);
    SparseDoubleMatrixProto& out = *model.mutable_linear_constraint_matrix();
    const int size = static_cast<int>(matrix.size());
    out.mutable_row_ids()->Reserve(size);
    out.mutable_column_ids()->Reserve(size);
    out.mutable_coefficients()->Reserve(size);
    for (const auto& [key, value] : matrix) {
      AppendEntry(&out, key[0], key[1], value);
    }
  }

  auto& quadratic = *model.mutable_quadratic_constraints();
  for (int64_t id : elements(ElementType::kQuadraticConstraint).AllIds()) {
    FillQuadraticConstraint(*this, id, remove_names, &quadratic[id]);
  }
  for (const auto& [key, value] :
       SortedNonDefaults(*this, D2::kQuadraticConstraintLinearCoefficient)) {
    AppendEntry(quadratic[key[0]].mutable_linear_terms(), key[1], value);
  }
  for (const auto& [key, value] :
       SortedNonDefaults(*this, S3::kQuadraticConstraintQuadraticCoefficient)) {
    AppendEntry(quadratic[key[0]].mutable_quadratic_terms(), key[1], key[2],
                value);
  }

  auto& indicator = *model.mutable_indicator_constraints();
  for (int64_t id : elements(ElementType::kIndicatorConstraint).AllIds()) {
    FillIndicatorConstraint(*this, id, remove_names, &indicator[id]);
  }
  for (const auto& [key, value] :
       SortedNonDefaults(*this, D2::kIndicatorConstraintLinearCoefficient)) {
    AppendEntry(indicator[key[0]].mutable_expression(), key[1], value);
  }
  // Sub-messages left empty, such as one with no entries, are removed before returning.
  ClearEmptySubMessages(&model);
  return model;
}

namespace {

// Reads the changes of one diff.
class UpdateReader {
 public:
  UpdateReader(const Elemental& e, const ElementalDiff& diff)
      : e_(e), diff_(diff) {
    // Computed once per reader. AllIds is taken as ascending here, which lower_bound requires; ids
    // {0, 2, 5, 7} with checkpoint 5 leave {5, 7}.
    for (ElementType t : kElementTypes) {
      std::vector<int64_t>& ids = new_ids_[static_cast<int>(t)];
      ids = e_.elements(t).AllIds();
      ids.erase(ids.begin(), std::lower_bound(ids.begin(), ids.end(),
                                              diff_.checkpoint(t)));
    }
  }

  bool IsNew(ElementType type, int64_t id) const {
    // Deleted new elements no longer exist, so they never show up among NewIds or in any export.
    return id >= diff_.checkpoint(type);
  }

  // Existing elements of `type` added after the checkpoint, ascending.
  const std::vector<int64_t>& NewIds(ElementType type) const {
    return new_ids_[static_cast<int>(type)];
  }

  std::vector<int64_t> DeletedIds(ElementType type) const {
    const auto& deleted = diff_.deleted_elements(type);
    std::vector<int64_t> ids(deleted.begin(), deleted.end());
    // The hash set has no fixed order; sorting makes the exported deletions deterministic.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The changed values of `a`, sorted by key: recorded keys whose elements
  // still exist and, when `with_new_elements`, every non-default key holding
  // a new element (found through the slice index, so the cost follows the
  // new elements, not the model); keys whose position-0 element is new are
  // left out when `skip_new_owner` (their owner is exported whole).
  template <typename AttrType>
  KeyValues<AttrType> Changes(AttrType a, bool with_new_elements,
                              bool skip_new_owner) const {
    constexpr int n = kKeySize<AttrType>;
    // Key size 0 attributes have no keys to list; their changes are read through Changed.
    static_assert(n > 0);
    std::vector<KeyFor<AttrType>> keys;
    for (const auto& key : diff_.Keys(a)) {
      // Recorded keys whose elements have since been deleted are dropped; the deletion itself is
      // exported instead.
      if (e_.KeyElementsStatus(a, key).ok()) keys.push_back(key);
    }
    // The diff records only keys whose elements all lie below the checkpoints, so a key holding a
    // new element is found through the slices of the new ids. A key holding new elements at two
    // positions is found twice and deduplicated in ValuesOf.
    if (with_new_elements) {
      for (int p = 0; p < n; ++p) {
        for (int64_t id : NewIds(KeyElementType(a, p))) {
          AppendKeysWith(a, p, id, &keys);
        }
      }
      // With auxiliary objective checkpoint 3, the key (4, 9) has a new owner and is left out
      // here; OfNewOwners exports it with objective 4.
      if (skip_new_owner) {
        const ElementType owner = KeyElementType(a, 0);
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [&](const auto& key) {
                                    return IsNew(owner, key[0]);
                                  }),
                   keys.end());
      }
    }
    return ValuesOf(e_, a, std::move(keys));
  }

  // The values of `a` whose position-0 element is new, sorted by key.
  template <typename AttrType>
  KeyValues<AttrType> OfNewOwners(AttrType a) const {
    std::vector<KeyFor<AttrType>> keys;
    for (int64_t id : NewIds(KeyElementType(a, 0))) {
      AppendKeysWith(a, 0, id, &keys);
    }
    return ValuesOf(e_, a, std::move(keys));
  }

  template <typename AttrType>
  bool Changed(AttrType a) const {
    // For key size 0 the diff keeps a flag rather than a key set.
    return diff_.Keys(a);
  }

 private:
  // Appends the non-default keys of `a` whose id at `position` is `id`.
  template <typename AttrType>
  void AppendKeysWith(AttrType a, int position, int64_t id,
                      std::vector<KeyFor<AttrType>>* keys) const {
    constexpr int n = kKeySize<AttrType>;
    const auto& storage = e_.attr_storage(a);
    if constexpr (n == 1) {
      // For a single id the key is the id itself, so no slice walk is needed.
      if (storage.IsNonDefault(KeyFor<AttrType>(id))) {
        keys->push_back(KeyFor<AttrType>(id));
      }
    } else {
      storage.GetSlice(position, id).ForEach([&](const AttrKey<n - 1>& entry) {
        keys->push_back(InsertElement(entry, position, id));
      });
    }
  }

  const Elemental& e_;
  const ElementalDiff& diff_;
  std::array<std::vector<int64_t>, kNumElementTypes> new_ids_;
};

}  // namespace

absl::StatusOr<std::optional<ModelUpdateProto>> Elemental::ExportModelUpdate(
    DiffHandle handle, bool remove_names) const {
  // Find returns null for an unknown or deleted id, and the export fails with an error.
  const ElementalDiff* diff = diffs_->Find(handle.id);
  if (diff == nullptr) {
    return ErrorTextBuilder() << "no diff with id: " << handle.id;
  }
  const UpdateReader r(*this, *diff);
  // Only new elements have their names exported, so only theirs are checked.
  if (!remove_names) {
    for (ElementType t : kElementTypes) {
      absl::Status status = CheckNames(*this, t, r.NewIds(t));
      if (!status.ok()) return status;
    }
  }
  ModelUpdateProto update;

  for (int64_t id : r.DeletedIds(ElementType::kVariable)) {
    update.add_deleted_variable_ids(id);
  }
  for (int64_t id : r.DeletedIds(ElementType::kLinearConstraint)) {
    update.add_deleted_linear_constraint_ids(id);
  }

  // Variables.
  VariableUpdatesProto& variable_updates = *update.mutable_variable_updates();
  // Key size 1 attributes skip new elements: a new variable is written whole by FillVariables
  // below, including its bounds and integrality.
  AppendSparse(variable_updates.mutable_lower_bounds(),
               r.Changes(D1::kVariableLowerBound, false, false));
  AppendSparse(variable_updates.mutable_upper_bounds(),
               r.Changes(D1::kVariableUpperBound, false, false));
  AppendSparse(variable_updates.mutable_integers(),
               r.Changes(B1::kVariableInteger, false, false));
  FillVariables(*this, r.NewIds(ElementType::kVariable), remove_names,
                update.mutable_new_variables());

  // Linear constraints.
  LinearConstraintUpdatesProto& linear_updates =
      *update.mutable_linear_constraint_updates();
  AppendSparse(linear_updates.mutable_lower_bounds(),
               r.Changes(D1::kLinearConstraintLowerBound, false, false));
  AppendSparse(linear_updates.mutable_upper_bounds(),
               r.Changes(D1::kLinearConstraintUpperBound, false, false));
  FillLinearConstraints(*this, r.NewIds(ElementType::kLinearConstraint),
                        remove_names, update.mutable_new_linear_constraints());
  // New linear constraints carry no coefficients, so every matrix entry that holds a new
  // constraint or new variable must come through here; no owner is skipped.
  for (const auto& [key, value] :
       r.Changes(D2::kLinearConstraintCoefficient, true, false)) {
    AppendEntry(update.mutable_linear_constraint_matrix_updates(), key[0],
                key[1], value);
  }

  // Primary objective.
  ObjectiveUpdatesProto& objective = *update.mutable_objective_updates();
  // Scalars are written only when their flag is set, even when the value ended where it started.
  if (r.Changed(kMaximize)) {
    objective.set_direction_update(GetAttr(kMaximize, AttrKey<0>()));
  }
  if (r.Changed(kOffset)) {
    objective.set_offset_update(GetAttr(kOffset, AttrKey<0>()));
  }
  if (r.Changed(kPriority)) {
    objective.set_priority_update(GetAttr(kPriority, AttrKey<0>()));
  }
  // A coefficient on a new variable is not in the recorded keys, so new elements are included.
  AppendSparse(objective.mutable_linear_coefficients(),
               r.Changes(D1::kObjectiveLinearCoefficient, true, false));
  for (const auto& [key, value] :
       r.Changes(S2::kObjectiveQuadraticCoefficient, true, false)) {
    AppendEntry(objective.mutable_quadratic_coefficients(), key[0], key[1],
                value);
  }

  // Auxiliary objectives.
  {
    AuxiliaryObjectivesUpdatesProto& out =
        *update.mutable_auxiliary_objectives_updates();
    const ElementType t = ElementType::kAuxiliaryObjective;
    for (int64_t id : r.DeletedIds(t)) out.add_deleted_objective_ids(id);
    auto& added = *out.mutable_new_objectives();
    // New objectives are written whole: scalars here and their coefficients through OfNewOwners.
    for (int64_t id : r.NewIds(t)) {
      FillAuxiliaryObjective(*this, id, remove_names, &added[id]);
    }
    for (const auto& [key, value] :
         r.OfNewOwners(D2::kAuxiliaryObjectiveLinearCoefficient)) {
      AppendEntry(added[key[0]].mutable_linear_coefficients(), key[1], value);
    }
    // Keys reaching these loops name existing objectives below the checkpoint, since Changes drops
    // deleted ones and skips new owners.
    auto& changed = *out.mutable_objective_updates();
    for (const auto& [key, value] :
         r.Changes(B1::kAuxiliaryObjectiveMaximize, false, false)) {
      changed[key[0]].set_direction_update(value);
    }
    for (const auto& [key, value] :
         r.Changes(D1::kAuxiliaryObjectiveOffset, false, false)) {
      changed[key[0]].set_offset_update(value);
    }
    for (const auto& [key, value] :
         r.Changes(I1::kAuxiliaryObjectivePriority, false, false)) {
      changed[key[0]].set_priority_update(value);
    }
    for (const auto& [key, value] :
         r.Changes(D2::kAuxiliaryObjectiveLinearCoefficient, true, true)) {
      AppendEntry(changed[key[0]].mutable_linear_coefficients(), key[1], value);
    }
  }

  // Quadratic constraints.
  {
    QuadraticConstraintUpdatesProto& out =
        *update.mutable_quadratic_constraint_updates();
    const ElementType t = ElementType::kQuadraticConstraint;
    for (int64_t id : r.DeletedIds(t)) out.add_deleted_constraint_ids(id);
    auto& added = *out.mutable_new_constraints();
    // New constraints are written whole, with their linear and quadratic terms taken from
    // OfNewOwners.
    for (int64_t id : r.NewIds(t)) {
      FillQuadraticConstraint(*this, id, remove_names, &added[id]);
    }
    for (const auto& [key, value] :
         r.OfNewOwners(D2::kQuadraticConstraintLinearCoefficient)) {
      AppendEntry(added[key[0]].mutable_linear_terms(), key[1], value);
    }
    for (const auto& [key, value] :
         r.OfNewOwners(S3::kQuadraticConstraintQuadraticCoefficient)) {
      AppendEntry(added[key[0]].mutable_quadratic_terms(), key[1], key[2],
                  value);
    }
    auto& changed = *out.mutable_constraint_updates();
    for (const auto& [key, value] :
         r.Changes(D1::kQuadraticConstraintLowerBound, false, false)) {
      changed[key[0]].set_lower_bound_update(value);
    }
    for (const auto& [key, value] :
         r.Changes(D1::kQuadraticConstraintUpperBound, false, false)) {
      changed[key[0]].set_upper_bound_update(value);
    }
    // Existing constraints get only changed terms; terms that involve new variables are found
    // through slices.
    for (const auto& [key, value] :
         r.Changes(D2::kQuadraticConstraintLinearCoefficient, true, true)) {
      AppendEntry(changed[key[0]].mutable_linear_terms(), key[1], value);
    }
    for (const auto& [key, value] :
         r.Changes(S3::kQuadraticConstraintQuadraticCoefficient, true, true)) {
      AppendEntry(changed[key[0]].mutable_quadratic_terms(), key[1], key[2],
                  value);
    }
  }

  // Indicator constraints.
  {
    IndicatorConstraintUpdatesProto& out =
        *update.mutable_indicator_constraint_updates();
    const ElementType t = ElementType::kIndicatorConstraint;
    for (int64_t id : r.DeletedIds(t)) out.add_deleted_constraint_ids(id);
    auto& added = *out.mutable_new_constraints();
    // As above, new indicator constraints carry their full expression.
    for (int64_t id : r.NewIds(t)) {
      FillIndicatorConstraint(*this, id, remove_names, &added[id]);
    }
    for (const auto& [key, value] :
         r.OfNewOwners(D2::kIndicatorConstraintLinearCoefficient)) {
      AppendEntry(added[key[0]].mutable_expression(), key[1], value);
    }
    auto& changed = *out.mutable_constraint_updates();
    for (const auto& [key, value] :
         r.Changes(V1::kIndicatorConstraintIndicator, false, false)) {
      changed[key[0]].set_indicator_id_update(value);
    }
    for (const auto& [key, value] :
         r.Changes(B1::kIndicatorConstraintActivateOnZero, false, false)) {
      changed[key[0]].set_activate_on_zero_update(value);
    }
    for (const auto& [key, value] :
         r.Changes(D1::kIndicatorConstraintLowerBound, false, false)) {
      changed[key[0]].set_lower_bound_update(value);
    }
    for (const auto& [key, value] :
         r.Changes(D1::kIndicatorConstraintUpperBound, false, false)) {
      changed[key[0]].set_upper_bound_update(value);
    }
    for (const auto& [key, value] :
         r.Changes(D2::kIndicatorConstraintLinearCoefficient, true, true)) {
      AppendEntry(changed[key[0]].mutable_expression(), key[1], value);
    }
  }

  ClearEmptySubMessages(&update);
  // With nothing changed, every sub-message was cleared and the update measures zero bytes, so no
  // update is returned.
  if (update.ByteSizeLong() == 0) return std::nullopt;
  return update;
}

}  // namespace velmora::trellum
