/*
 * Defines the vocabulary that the element store is typed by: ElementType, the fixed-size id tuple
 * AttrKey with its compare, hash and slice helpers, the symmetry policies that put a key into
 * canonical order, and ten descriptor structs whose enumerator values index their catalogue rows.
 * The tuple AllAttrTypeDescriptors fixes the order of the descriptors, and
 * ForEachAttrTypeDescriptor and ForEachAttr walk it. The compile-time lookups DescriptorOf and
 * IndexOf map an AttrType enumeration back to its descriptor and to its place in the tuple. The
 * accessor templates at the end go through that lookup from one AttrType value to its catalogue
 * row or its symmetry.
 */
#ifndef KELVANE_TRELLUM_ELEMENTAL_ATTRIBUTES_H_
#define KELVANE_TRELLUM_ELEMENTAL_ATTRIBUTES_H_

// Element types, attribute keys and the attribute catalogue of the element
// store.
//
// An attribute is a typed value attached to a key of k element ids (k = 0 to
// 3).  Attributes come in ten enumerations, one per (value type, key size,
// symmetry); each enumeration is described by a `...TypeDescriptor` whose
// nested `AttrType` numbers its attributes and whose `kAttrDescriptors` holds
// one catalogue row per attribute: name, default, element type of each key
// position.

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "absl/strings/string_view.h"

namespace velmora::trellum {

// Enumerator values run from 0 to 4 in the order of kElementTypes; adding one means updating
// kNumElementTypes, kElementTypes and the switch in ElementTypeName together.
enum class ElementType : int32_t {
  kVariable = 0,
  kLinearConstraint = 1,
  kAuxiliaryObjective = 2,
  kQuadraticConstraint = 3,
  kIndicatorConstraint = 4,
};
inline constexpr int kNumElementTypes = 5;
// Lets code loop over every element type; with fewer initialisers than kNumElementTypes the
// remaining slots would be zero, which is kVariable, rather than a compile error.
inline constexpr std::array<ElementType, kNumElementTypes> kElementTypes = {
    ElementType::kVariable, ElementType::kLinearConstraint,
    ElementType::kAuxiliaryObjective, ElementType::kQuadraticConstraint,
    ElementType::kIndicatorConstraint};

// "variable", "linear_constraint", ...
absl::string_view ElementTypeName(ElementType type);
std::ostream& operator<<(std::ostream& os, ElementType type);

// The key of an attribute value: n element ids, compared id by id and hashed
// as a whole.
template <int n>
class AttrKey {
 public:
  static constexpr int kSize = n;

  constexpr AttrKey() = default;
  constexpr explicit AttrKey(const std::array<int64_t, n>& ids) : ids_(ids) {}
  // Takes exactly n ids of any integer type and casts each to int64_t, so AttrKey<2>(3, 7) holds
  // {3, 7}; it is disabled for n == 0, where AttrKey<0>() uses the default constructor.
  template <typename... Ids,
            typename = std::enable_if_t<sizeof...(Ids) == n && (n > 0)>>
  constexpr explicit AttrKey(Ids... ids) : ids_{static_cast<int64_t>(ids)...} {}

  static constexpr int size() { return n; }
  // No bounds check: i must lie in [0, n).
  constexpr int64_t operator[](int i) const { return ids_[i]; }
  constexpr int64_t& operator[](int i) { return ids_[i]; }
  const std::array<int64_t, n>& ids() const { return ids_; }

  // The key without its id at `position`.
  template <int m = n, typename = std::enable_if_t<(m > 0)>>
  AttrKey<n - 1> RemoveElement(int position) const {
    // The result is filled in order, skipping `position`: AttrKey<3>(5, 8, 9).RemoveElement(1)
    // gives AttrKey(5, 9). `position` must lie in [0, n).
    AttrKey<n - 1> result;
    for (int i = 0, j = 0; i < n; ++i) {
      if (i != position) result[j++] = ids_[i];
    }
    return result;
  }

  // Element-wise loops: they compile to plain integer compares (the
  // std::array operators may go through memcmp or a generic lexicographic
  // compare, which shows in hash lookups and sorts of millions of keys).
  friend bool operator==(const AttrKey& a, const AttrKey& b) {
    for (int i = 0; i < n; ++i) {
      if (a.ids_[i] != b.ids_[i]) return false;
    }
    return true;
  }
  friend bool operator!=(const AttrKey& a, const AttrKey& b) {
    return !(a == b);
  }
  // Lexicographic by position: (1, 5) < (2, 0) is true because the first ids differ, and (1, 5) <
  // (1, 3) is false at the second id. Equal keys are not less, which gives a strict weak order for
  // sorting.
  friend bool operator<(const AttrKey& a, const AttrKey& b) {
    for (int i = 0; i < n; ++i) {
      if (a.ids_[i] != b.ids_[i]) return a.ids_[i] < b.ids_[i];
    }
    return false;
  }
  template <typename H>
  friend H AbslHashValue(H h, const AttrKey& key) {
    // Every empty key hashes to the same constant, which matches operator==, under which all
    // AttrKey<0> keys are equal.
    if constexpr (n == 0) {
      return H::combine(std::move(h), 0);
    } else if constexpr (n == 1) {
      return H::combine(std::move(h), key.ids_[0]);
    } else if constexpr (n == 2) {
      return H::combine(std::move(h), key.ids_[0], key.ids_[1]);
    } else {
      // This branch names ids 0 to 2, so it covers n == 3, the largest key size that any
      // descriptor uses.
      return H::combine(std::move(h), key.ids_[0], key.ids_[1], key.ids_[2]);
    }
  }
  // "AttrKey(1, 2)"; the empty key is "AttrKey()".
  friend std::ostream& operator<<(std::ostream& os, const AttrKey& key) {
    os << "AttrKey(";
    for (int i = 0; i < n; ++i) {
      if (i > 0) os << ", ";
      os << key.ids_[i];
    }
    return os << ")";
  }

 private:
  // Value-initialised, so a default-constructed key holds n zeros.
  std::array<int64_t, n> ids_{};
};

// The key of the slice entry `entry` of element `id` at `position`: `entry`
// with `id` put back at `position`.
template <int n>
AttrKey<n + 1> InsertElement(const AttrKey<n>& entry, int position,
                             int64_t id) {
  // The inverse of RemoveElement: InsertElement(AttrKey(5, 9), 1, 8) gives AttrKey(5, 8, 9).
  // `position` may range over [0, n]; n appends `id` at the end.
  AttrKey<n + 1> key;
  for (int i = 0, j = 0; i < n + 1; ++i) {
    key[i] = i == position ? id : entry[j++];
  }
  return key;
}

// Key symmetries: the canonical form of a key, in which it is stored.
template <int n>
struct NoSymmetry {
  static constexpr bool kSymmetric = false;
  // Keys of attributes without symmetry are already canonical.
  static constexpr AttrKey<n> Canonical(AttrKey<n> key) { return key; }
};

// Positions i < j are interchangeable: the canonical key has
// key[i] <= key[j].
template <int n, int i, int j>
struct PairSymmetry {
  static_assert(0 <= i && i < j && j < n);
  static constexpr bool kSymmetric = true;
  static constexpr int kFirst = i;
  static constexpr int kSecond = j;
  static constexpr AttrKey<n> Canonical(AttrKey<n> key) {
    // Swaps only positions i and j: PairSymmetry<3, 1, 2> turns (4, 9, 2) into (4, 2, 9), and a
    // key with equal ids at i and j is left as it is.
    if (key[j] < key[i]) std::swap(key[i], key[j]);
    return key;
  }
};

// One catalogue row.
template <typename V, int n>
struct AttrDescriptor {
  absl::string_view name;
  V default_value;
  // key_types[p] is the element type whose id is expected at key position p; the array is empty
  // for key size 0.
  std::array<ElementType, n> key_types;
};

// The default of the double bound attributes: lower bounds start at -kInf and upper bounds at
// kInf.
inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct BoolAttr0TypeDescriptor {
  static constexpr absl::string_view kName = "BoolAttr0";
  using ValueType = bool;
  static constexpr int kNumKeyElements = 0;
  using Symmetry = NoSymmetry<0>;
  // Enumerator values double as row indices. CatalogueRow reads kAttrDescriptors at
  // static_cast<int>(a), and ForEachAttr casts 0 to kNumAttrs - 1 back to AttrType, so the values
  // must run densely from 0 in row order.
  enum class AttrType : uint32_t { kObjectiveMaximize = 0 };
  // Must equal the number of enumerators and of catalogue rows in every descriptor.
  static constexpr int kNumAttrs = 1;
  // Double braces: the outer pair initialises the std::array and the inner pair its single row,
  // whose empty {} is the zero-length key_types.
  static constexpr std::array<AttrDescriptor<bool, 0>, kNumAttrs>
      kAttrDescriptors = {{{"objective_maximize", false, {}}}};
};

struct BoolAttr1TypeDescriptor {
  static constexpr absl::string_view kName = "BoolAttr1";
  using ValueType = bool;
  static constexpr int kNumKeyElements = 1;
  using Symmetry = NoSymmetry<1>;
  enum class AttrType : uint32_t {
    kVariableInteger = 0,
    kAuxiliaryObjectiveMaximize = 1,
    kIndicatorConstraintActivateOnZero = 2,
  };
  static constexpr int kNumAttrs = 3;
  // Rows follow AttrType order, so row 2 belongs to kIndicatorConstraintActivateOnZero.
  static constexpr std::array<AttrDescriptor<bool, 1>, kNumAttrs>
      kAttrDescriptors = {{
          {"variable_integer", false, {ElementType::kVariable}},
          {"auxiliary_objective_maximize",
           false,
           {ElementType::kAuxiliaryObjective}},
          {"indicator_constraint_activate_on_zero",
           false,
           {ElementType::kIndicatorConstraint}},
      }};
};

struct IntAttr0TypeDescriptor {
  static constexpr absl::string_view kName = "IntAttr0";
  using ValueType = int64_t;
  static constexpr int kNumKeyElements = 0;
  using Symmetry = NoSymmetry<0>;
  enum class AttrType : uint32_t { kObjectivePriority = 0 };
  static constexpr int kNumAttrs = 1;
  static constexpr std::array<AttrDescriptor<int64_t, 0>, kNumAttrs>
      kAttrDescriptors = {{{"objective_priority", 0, {}}}};
};

struct IntAttr1TypeDescriptor {
  static constexpr absl::string_view kName = "IntAttr1";
  using ValueType = int64_t;
  static constexpr int kNumKeyElements = 1;
  using Symmetry = NoSymmetry<1>;
  enum class AttrType : uint32_t { kAuxiliaryObjectivePriority = 0 };
  static constexpr int kNumAttrs = 1;
  static constexpr std::array<AttrDescriptor<int64_t, 1>, kNumAttrs>
      kAttrDescriptors = {{{"auxiliary_objective_priority",
                            0,
                            {ElementType::kAuxiliaryObjective}}}};
};

struct DoubleAttr0TypeDescriptor {
  static constexpr absl::string_view kName = "DoubleAttr0";
  using ValueType = double;
  static constexpr int kNumKeyElements = 0;
  using Symmetry = NoSymmetry<0>;
  enum class AttrType : uint32_t { kObjectiveOffset = 0 };
  static constexpr int kNumAttrs = 1;
  static constexpr std::array<AttrDescriptor<double, 0>, kNumAttrs>
      kAttrDescriptors = {{{"objective_offset", 0.0, {}}}};
};

struct DoubleAttr1TypeDescriptor {
  static constexpr absl::string_view kName = "DoubleAttr1";
  using ValueType = double;
  static constexpr int kNumKeyElements = 1;
  using Symmetry = NoSymmetry<1>;
  // Ten attributes over five element types, with rows listed in the same order as these values.
  // Bound rows default to -kInf or kInf, and the other two to 0.0.
  enum class AttrType : uint32_t {
    kVariableLowerBound = 0,
    kVariableUpperBound = 1,
    kObjectiveLinearCoefficient = 2,
    kLinearConstraintLowerBound = 3,
    kLinearConstraintUpperBound = 4,
    kAuxiliaryObjectiveOffset = 5,
    kQuadraticConstraintLowerBound = 6,
    kQuadraticConstraintUpperBound = 7,
    kIndicatorConstraintLowerBound = 8,
    kIndicatorConstraintUpperBound = 9,
  };
  static constexpr int kNumAttrs = 10;
  static constexpr std::array<AttrDescriptor<double, 1>, kNumAttrs>
      kAttrDescriptors = {{
          {"variable_lower_bound", -kInf, {ElementType::kVariable}},
          {"variable_upper_bound", kInf, {ElementType::kVariable}},
          {"objective_linear_coefficient", 0.0, {ElementType::kVariable}},
          {"linear_constraint_lower_bound",
           -kInf,
           {ElementType::kLinearConstraint}},
          {"linear_constraint_upper_bound",
           kInf,
           {ElementType::kLinearConstraint}},
          {"auxiliary_objective_offset",
           0.0,
           {ElementType::kAuxiliaryObjective}},
          {"quadratic_constraint_lower_bound",
           -kInf,
           {ElementType::kQuadraticConstraint}},
          {"quadratic_constraint_upper_bound",
           kInf,
           {ElementType::kQuadraticConstraint}},
          {"indicator_constraint_lower_bound",
           -kInf,
           {ElementType::kIndicatorConstraint}},
          {"indicator_constraint_upper_bound",
           kInf,
           {ElementType::kIndicatorConstraint}},
      }};
};

// Position 0 holds the constraint or objective and position 1 the variable. NoSymmetry applies
// because the two positions hold different element types.
struct DoubleAttr2TypeDescriptor {
  static constexpr absl::string_view kName = "DoubleAttr2";
  using ValueType = double;
  static constexpr int kNumKeyElements = 2;
  using Symmetry = NoSymmetry<2>;
  enum class AttrType : uint32_t {
    kLinearConstraintCoefficient = 0,
    kAuxiliaryObjectiveLinearCoefficient = 1,
    kQuadraticConstraintLinearCoefficient = 2,
    kIndicatorConstraintLinearCoefficient = 3,
  };
  static constexpr int kNumAttrs = 4;
  static constexpr std::array<AttrDescriptor<double, 2>, kNumAttrs>
      kAttrDescriptors = {{
          {"linear_constraint_coefficient",
           0.0,
           {ElementType::kLinearConstraint, ElementType::kVariable}},
          {"auxiliary_objective_linear_coefficient",
           0.0,
           {ElementType::kAuxiliaryObjective, ElementType::kVariable}},
          {"quadratic_constraint_linear_coefficient",
           0.0,
           {ElementType::kQuadraticConstraint, ElementType::kVariable}},
          {"indicator_constraint_linear_coefficient",
           0.0,
           {ElementType::kIndicatorConstraint, ElementType::kVariable}},
      }};
};

struct SymmetricDoubleAttr2TypeDescriptor {
  static constexpr absl::string_view kName = "SymmetricDoubleAttr2";
  using ValueType = double;
  static constexpr int kNumKeyElements = 2;
  using Symmetry = PairSymmetry<2, 0, 1>;
  enum class AttrType : uint32_t { kObjectiveQuadraticCoefficient = 0 };
  static constexpr int kNumAttrs = 1;
  static constexpr std::array<AttrDescriptor<double, 2>, kNumAttrs>
      kAttrDescriptors = {{{"objective_quadratic_coefficient",
                            0.0,
                            {ElementType::kVariable, ElementType::kVariable}}}};
};

struct SymmetricDoubleAttr3TypeDescriptor {
  static constexpr absl::string_view kName = "SymmetricDoubleAttr3";
  using ValueType = double;
  static constexpr int kNumKeyElements = 3;
  using Symmetry = PairSymmetry<3, 1, 2>;
  enum class AttrType : uint32_t {
    kQuadraticConstraintQuadraticCoefficient = 0
  };
  static constexpr int kNumAttrs = 1;
  static constexpr std::array<AttrDescriptor<double, 3>, kNumAttrs>
      kAttrDescriptors = {{{"quadratic_constraint_quadratic_coefficient",
                            0.0,
                            {ElementType::kQuadraticConstraint,
                             ElementType::kVariable, ElementType::kVariable}}}};
};

// The value of an indicator attribute is a variable id; -1 means "no
// variable".
inline constexpr int64_t kNoVariable = -1;

// The only descriptor for which AttrStorage keeps a reverse index; its default, kNoVariable, is
// the value that the index leaves out.
struct VariableAttr1TypeDescriptor {
  static constexpr absl::string_view kName = "VariableAttr1";
  using ValueType = int64_t;
  static constexpr int kNumKeyElements = 1;
  using Symmetry = NoSymmetry<1>;
  enum class AttrType : uint32_t { kIndicatorConstraintIndicator = 0 };
  static constexpr int kNumAttrs = 1;
  static constexpr std::array<AttrDescriptor<int64_t, 1>, kNumAttrs>
      kAttrDescriptors = {{{"indicator_constraint_indicator",
                            kNoVariable,
                            {ElementType::kIndicatorConstraint}}}};
};

// The ten enumerations, in the store's order.
using AllAttrTypeDescriptors =
    std::tuple<BoolAttr0TypeDescriptor, BoolAttr1TypeDescriptor,
               IntAttr0TypeDescriptor, IntAttr1TypeDescriptor,
               DoubleAttr0TypeDescriptor, DoubleAttr1TypeDescriptor,
               DoubleAttr2TypeDescriptor, SymmetricDoubleAttr2TypeDescriptor,
               SymmetricDoubleAttr3TypeDescriptor, VariableAttr1TypeDescriptor>;
// Ten, one per descriptor in the tuple; kAttrTypeDescriptorIndex values run from 0 to
// kNumAttrTypeDescriptors - 1.
inline constexpr int kNumAttrTypeDescriptors =
    std::tuple_size_v<AllAttrTypeDescriptors>;

// Calls fn(Descriptor{}) for each enumeration, in order.
template <typename Fn>
constexpr void ForEachAttrTypeDescriptor(Fn&& fn) {
  // std::apply unpacks a default-constructed tuple of the empty descriptor structs. The comma fold
  // then calls fn once per descriptor, left to right in tuple order, and fn recovers the type
  // through decltype of its argument.
  std::apply([&](auto... descriptors) { (fn(descriptors), ...); },
             AllAttrTypeDescriptors{});
}

// Calls fn(AttrType) for every attribute of every enumeration, in order.
template <typename Fn>
constexpr void ForEachAttr(Fn&& fn) {
  ForEachAttrTypeDescriptor([&](auto descriptor) {
    using Descriptor = decltype(descriptor);
    // i runs from 0 to kNumAttrs - 1, so each cast yields one of the dense enumerator values.
    for (int i = 0; i < Descriptor::kNumAttrs; ++i) {
      fn(static_cast<typename Descriptor::AttrType>(i));
    }
  });
}

namespace internal {
template <typename AttrType, typename Tuple>
struct DescriptorOf;
template <typename AttrType, typename... Ds>
struct DescriptorOf<AttrType, std::tuple<Ds...>> {
  // Counts the descriptors whose AttrType is the given one; the static_assert rejects both an
  // unknown enumeration and one shared by two descriptors.
  static constexpr int kMatches =
      (0 + ... + std::is_same_v<typename Ds::AttrType, AttrType>);
  static_assert(kMatches == 1, "not an attribute enumeration");
  // Recurses through the pack until the descriptor matches and returns it by value. It appears
  // only inside decltype, so `type` is the matching descriptor, and the assert above ensures a
  // match before the pack runs out.
  template <typename D, typename... Rest>
  static auto Find() {
    if constexpr (std::is_same_v<typename D::AttrType, AttrType>) {
      return D{};
    } else {
      return Find<Rest...>();
    }
  }
  using type = decltype(Find<Ds...>());
};
template <typename D, typename Tuple>
struct IndexOf;
// Base case: when D heads the tuple, its index is 0.
template <typename D, typename... Ds>
struct IndexOf<D, std::tuple<D, Ds...>> {
  static constexpr int value = 0;
};
// Otherwise the index is one more than D's index in the tail, so IndexOf<IntAttr0TypeDescriptor,
// AllAttrTypeDescriptors> is 1 + 1 + 0 = 2. A D absent from the tuple reaches the empty tuple,
// which no specialisation matches, so it fails to compile.
template <typename D, typename E, typename... Ds>
struct IndexOf<D, std::tuple<E, Ds...>> {
  static constexpr int value = 1 + IndexOf<D, std::tuple<Ds...>>::value;
};
}  // namespace internal

// The descriptor of an attribute enumeration `AttrType`.
template <typename AttrType>
using AttrTypeDescriptorT =
    typename internal::DescriptorOf<AttrType, AllAttrTypeDescriptors>::type;

// Position of a descriptor in AllAttrTypeDescriptors.
template <typename Descriptor>
inline constexpr int kAttrTypeDescriptorIndex =
    internal::IndexOf<Descriptor, AllAttrTypeDescriptors>::value;

// The key size of an attribute's enumeration, from 0 to 3; for example, 2 for
// DoubleAttr2TypeDescriptor::AttrType.
template <typename AttrType>
inline constexpr int kKeySize = AttrTypeDescriptorT<AttrType>::kNumKeyElements;

template <typename AttrType>
using ValueTypeFor = typename AttrTypeDescriptorT<AttrType>::ValueType;

template <typename AttrType>
using KeyFor = AttrKey<kKeySize<AttrType>>;

template <typename AttrType>
constexpr const auto& CatalogueRow(AttrType a) {
  // Indexes the descriptor's rows by the enumerator's value with no bounds check, so the value
  // must lie below kNumAttrs.
  return AttrTypeDescriptorT<AttrType>::kAttrDescriptors[static_cast<int>(a)];
}

template <typename AttrType>
constexpr absl::string_view AttrName(AttrType a) {
  return CatalogueRow(a).name;
}

template <typename AttrType>
constexpr ValueTypeFor<AttrType> AttrDefault(AttrType a) {
  return CatalogueRow(a).default_value;
}

template <typename AttrType>
constexpr ElementType KeyElementType(AttrType a, int position) {
  // `position` must lie in [0, kKeySize<AttrType>).
  return CatalogueRow(a).key_types[position];
}

// The key in the order in which the store keeps it.
template <typename AttrType>
constexpr KeyFor<AttrType> CanonicalKey(KeyFor<AttrType> key) {
  // For kObjectiveQuadraticCoefficient the key (5, 2) comes back as (2, 5); enumerations with
  // NoSymmetry get the key back unchanged.
  return AttrTypeDescriptorT<AttrType>::Symmetry::Canonical(key);
}

}  // namespace velmora::trellum

#endif  // KELVANE_TRELLUM_ELEMENTAL_ATTRIBUTES_H_
