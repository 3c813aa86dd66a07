// The attribute methods of Zeltrap: eleven method names (nine for key size
// 0), each overloaded once per attribute enumeration.  The overloads are
// generated from the enumerations' descriptors, in the store's enumeration
// order; the attr argument selects the overload.

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "kelvane/trellum/elemental/attributes.h"
#include "kelvane/trellum/elemental/elemental.h"
#include "kelvane/trellum/elemental/error_text.h"
#include "kelvane/trellum/elemental/python/arg_casters.h"
#include "kelvane/trellum/elemental/python/enum_casters.h"
#include "kelvane/trellum/elemental/python/numpy_util.h"
#include "kelvane/trellum/elemental/python/registration.h"
#include "kelvane/trellum/elemental/python/status.h"
#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"

namespace velmora::trellum::python {

namespace py = pybind11;

namespace {

using KeyArray = py::array_t<int64_t, py::array::forcecast>;

// How many rows ahead bulk loops prefetch the hash-table slot of a key: the
// tables outgrow the caches, and a lookup is a memory round trip.
constexpr py::ssize_t kPrefetchAhead = 16;

// How the values of an enumeration cross to Python.
template <typename D>
struct ValueTraits {
  using V = typename D::ValueType;
  using PyValue = V;
  using PyArray = py::array_t<V, py::array::forcecast>;
  // For most enumerations the Python value is the C++ value itself, so both conversions are
  // identities and bulk values are numpy arrays of that type.
  static V ToNative(PyValue v) { return v; }
  static PyValue ToPython(V v) { return v; }
  static const py::array& Array(const PyArray& a) { return a; }
  static PyArray NewArray(py::ssize_t n) { return PyArray(n); }
  static V* Data(PyArray& a) { return a.mutable_data(); }
};

// Variable-valued single-key attributes use ElementIdArg and ElementIdArray instead, so their
// values are read through __index__ and appear as ElementId in signatures.
template <>
struct ValueTraits<VariableAttr1TypeDescriptor> {
  using V = int64_t;
  using PyValue = ElementIdArg;
  using PyArray = ElementIdArray;
  static V ToNative(PyValue v) { return v.value; }
  static PyValue ToPython(V v) { return ElementIdArg{v}; }
  static const py::array& Array(const PyArray& a) { return a.array; }
  static PyArray NewArray(py::ssize_t n) {
    return ElementIdArray{py::array_t<int64_t, py::array::forcecast>(n)};
  }
  static V* Data(PyArray& a) { return a.array.mutable_data(); }
};

template <typename D>
using Attr = typename D::AttrType;
template <typename D>
using Key = AttrKey<D::kNumKeyElements>;
template <typename D>
using PyValue = typename ValueTraits<D>::PyValue;
template <typename D>
using PyArray = typename ValueTraits<D>::PyArray;

// Row i of a key array, canonical.
template <typename D>
Key<D> RowKey(const KeyRows<D::kNumKeyElements>& rows, py::ssize_t i) {
  // Copies columns 0..k-1 of row i. Canonical then reorders them by the descriptor's symmetry, so
  // both orders of a symmetric pair map to one stored key.
  Key<D> key;
  for (int p = 0; p < D::kNumKeyElements; ++p) key[p] = rows.at(i, p);
  return D::Symmetry::Canonical(key);
}

// Variable ids are never negative; -1 is the "no variable" default.
void CheckVariableValue(int64_t value) {
  // Any value below kNoVariable is refused; pybind11 turns std::invalid_argument into ValueError.
  if (value < kNoVariable) {
    throw std::invalid_argument(
        "a variable id must be non-negative, or -1 for no variable; got " +
        std::to_string(value));
  }
}

// The existence tests of a key's positions, prepared once for a bulk loop.
template <typename D>
struct KeyExistence {
  // Looks up each position's element type and existence view once, so that the per-row checks in
  // bulk loops skip that lookup.
  KeyExistence(const Elemental& e, Attr<D> a) {
    for (int p = 0; p < D::kNumKeyElements; ++p) {
      types[p] = KeyElementType(a, p);
      exists[p] = e.elements(types[p]).existence_view();
    }
  }
  // The first position whose element is missing, or -1.
  int FirstMissing(const Key<D>& key) const {
    for (int p = 0; p < D::kNumKeyElements; ++p) {
      // Positions are tested in order, so when two elements are missing the lower position is
      // reported.
      if (!exists[p](key[p])) return p;
    }
    return -1;
  }
  std::array<ElementType, D::kNumKeyElements> types;
  std::array<ElementStorage::ExistenceView, D::kNumKeyElements> exists;
};

// ---- Single keys.

template <typename D>
void ClearAttr(Elemental& e, Attr<D> a) {
  e.AttrClear(a);
}

template <typename D>
PyValue<D> GetAttr(const Elemental& e, Attr<D> a, Key<D> key) {
  // The key is made canonical before both the element check and the lookup, so the two agree on
  // which key is meant.
  key = D::Symmetry::Canonical(key);
  StatusToException(e.KeyElementsStatus(a, key));
  return ValueTraits<D>::ToPython(e.GetAttr(a, key));
}

template <typename D>
void SetAttr(Elemental& e, Attr<D> a, Key<D> key, PyValue<D> value) {
  key = D::Symmetry::Canonical(key);
  StatusToException(e.KeyElementsStatus(a, key));
  const auto v = ValueTraits<D>::ToNative(value);
  // Only the variable-valued enumeration range-checks its values; if constexpr keeps the check out
  // of every other instantiation.
  if constexpr (std::is_same_v<D, VariableAttr1TypeDescriptor>) {
    CheckVariableValue(v);
  }
  e.SetAttr(a, key, v);
}

template <typename D>
bool IsAttrNonDefault(const Elemental& e, Attr<D> a, Key<D> key) {
  key = D::Symmetry::Canonical(key);
  StatusToException(e.KeyElementsStatus(a, key));
  return e.IsAttrNonDefault(a, key);
}

template <typename D>
int64_t GetAttrNumNonDefaults(const Elemental& e, Attr<D> a) {
  return e.AttrNumNonDefaults(a);
}

// ---- Key arrays.

// Reads every row of `keys` with fn(key) after its element check; the first
// missing element raises the read-element ValueError.
template <typename D, typename Fn>
void ForEachReadRow(const Elemental& e, Attr<D> a,
                    const KeyRows<D::kNumKeyElements>& rows, Fn&& fn) {
  const KeyExistence<D> existence(e, a);
  const auto& storage = e.attr_storage(a);
  const py::ssize_t n = rows.size();
  for (py::ssize_t i = 0; i < n; ++i) {
    // Prefetches the slot of the row kPrefetchAhead rows ahead, for example row 16 while row 0 is
    // handled, and stops once that would run past the end.
    if (i + kPrefetchAhead < n) {
      storage.Prefetch(RowKey<D>(rows, i + kPrefetchAhead));
    }
    const Key<D> key = RowKey<D>(rows, i);
    // Rows are checked one at a time, so the rows before the first missing element have already
    // reached fn when the exception stops the loop.
    if (const int p = existence.FirstMissing(key); p >= 0) {
      StatusToException(ElementExistenceStatus(e, existence.types[p], key[p]));
    }
    fn(i, key);
  }
}

template <typename D>
PyArray<D> GetAttrs(const Elemental& e, Attr<D> a, const KeyArray& keys) {
  const auto rows = KeyRows<D::kNumKeyElements>::Of(keys);
  // The output is allocated before the loop; on an error it is simply dropped.
  PyArray<D> result = ValueTraits<D>::NewArray(rows.size());
  auto* out = ValueTraits<D>::Data(result);
  const auto& storage = e.attr_storage(a);
  ForEachReadRow<D>(e, a, rows, [&](py::ssize_t i, const Key<D>& key) {
    // Reads go straight to attr_storage, because ForEachReadRow has already checked this key's
    // elements.
    out[i] = storage.Get(key);
  });
  return result;
}

template <typename D>
py::array_t<bool> BulkIsAttrNonDefault(const Elemental& e, Attr<D> a,
                                       const KeyArray& keys) {
  const auto rows = KeyRows<D::kNumKeyElements>::Of(keys);
  py::array_t<bool> result(rows.size());
  bool* out = result.mutable_data();
  const auto& storage = e.attr_storage(a);
  ForEachReadRow<D>(e, a, rows, [&](py::ssize_t i, const Key<D>& key) {
    out[i] = storage.IsNonDefault(key);
  });
  return result;
}

// OK, or INVALID_ARGUMENT "array has duplicates: AttrKey(...)" for the first
// row whose canonical key repeats an earlier one.
template <typename D>
absl::Status CheckNoDuplicateKeys(const KeyRows<D::kNumKeyElements>& rows) {
  const py::ssize_t n = rows.size();
  auto duplicate = [](const Key<D>& key) -> absl::Status {
    return ErrorTextBuilder() << "array has duplicates: " << key;
  };
  // Rows in strictly ascending order (as built from a sorted or CSR
  // source) cannot repeat: one pass, no set.
  if (n > 0) {
    // An ascending check comes first. For example, rows [1],[3],[7] return OK after one pass,
    // while [1],[3],[2] stop at the third row and fall through to the searches below.
    bool ascending = true;
    Key<D> previous = RowKey<D>(rows, 0);
    for (py::ssize_t i = 1; i < n && ascending; ++i) {
      const Key<D> key = RowKey<D>(rows, i);
      ascending = previous < key;
      previous = key;
    }
    if (ascending) return absl::OkStatus();
  }
  if constexpr (D::kNumKeyElements == 1) {
    // Ids of one element type are usually dense: a bitmap over their range
    // finds the same first duplicate as a hash set, several times faster.
    if (n > 0) {
      int64_t lo = rows.at(0, 0), hi = lo;
      for (py::ssize_t i = 1; i < n; ++i) {
        lo = std::min(lo, rows.at(i, 0));
        hi = std::max(hi, rows.at(i, 0));
      }
      // The bitmap is used only when every id is non-negative and the largest is below 8n+1024,
      // for example at most 1103 for n = 10. Otherwise the hash set below handles the rows.
      if (lo >= 0 && hi < 8 * static_cast<int64_t>(n) + 1024) {
        std::vector<bool> seen(static_cast<size_t>(hi) + 1);
        for (py::ssize_t i = 0; i < n; ++i) {
          const int64_t id = rows.at(i, 0);
          // Rows are scanned in their own order, so the reported key is the first repeat in the
          // array.
          if (seen[static_cast<size_t>(id)]) return duplicate(Key<D>(id));
          seen[static_cast<size_t>(id)] = true;
        }
        return absl::OkStatus();
      }
    }
  }
  if constexpr (D::kNumKeyElements == 2) {
    // Pairs over bounded id ranges (a matrix): rows bucketed by their first
    // id (stable), then one stamp per second id marks the bucket that saw it
    // last.  A repeat is found at each later occurrence; the smallest such
    // row is the first duplicate in row order, as a hash set would find.
    if (n > 0) {
      std::array<int64_t, 2> lo{}, hi{};
      for (int p = 0; p < 2; ++p) lo[p] = hi[p] = RowKey<D>(rows, 0)[p];
      for (py::ssize_t i = 1; i < n; ++i) {
        const Key<D> key = RowKey<D>(rows, i);
        for (int p = 0; p < 2; ++p) {
          lo[p] = std::min(lo[p], key[p]);
          hi[p] = std::max(hi[p], key[p]);
        }
      }
      // Both id ranges must lie within [0, 4n+1024), for example below 1032 for n = 2, which keeps
      // the bucket and stamp vectors linear in n.
      const int64_t bound = 4 * static_cast<int64_t>(n) + 1024;
      if (lo[0] >= 0 && lo[1] >= 0 && hi[0] < bound && hi[1] < bound) {
        // This is a counting sort on the first id: start[b+1] first counts the rows whose first id
        // is b. The prefix sum then turns start[b] into the offset of bucket b. For example, first
        // ids 1,0,1 give counts [0,1,2] and starts [0,1,3].
        std::vector<int64_t> start(static_cast<size_t>(hi[0]) + 2, 0);
        for (py::ssize_t i = 0; i < n; ++i) ++start[RowKey<D>(rows, i)[0] + 1];
        for (int64_t b = 0; b <= hi[0]; ++b) start[b + 1] += start[b];
        std::vector<int64_t> order(static_cast<size_t>(n));
        {
          // next starts as a copy of the bucket starts and advances as rows are placed, so each
          // bucket keeps its rows in row order.
          std::vector<int64_t> next(start.begin(), start.end() - 1);
          for (py::ssize_t i = 0; i < n; ++i) {
            order[next[RowKey<D>(rows, i)[0]]++] = i;
          }
        }
        // stamp[s] holds the last bucket in which second id s appeared, or -1 before any; a match
        // against the current bucket means the pair repeats.
        std::vector<int64_t> stamp(static_cast<size_t>(hi[1]) + 1, -1);
        py::ssize_t first = n;
        for (int64_t b = 0; b <= hi[0]; ++b) {
          for (int64_t j = start[b]; j < start[b + 1]; ++j) {
            const int64_t second = RowKey<D>(rows, order[j])[1];
            if (stamp[second] == b) {
              // Buckets are visited by first id rather than by row order, so the smallest
              // repeating row index is kept instead of returning at the first hit.
              first = std::min<py::ssize_t>(first, order[j]);
            } else {
              stamp[second] = b;
            }
          }
        }
        if (first < n) return duplicate(RowKey<D>(rows, first));
        return absl::OkStatus();
      }
    }
  }
  // The general case is a hash set filled in row order, with prefetching; insert reports the first
  // key that is already present.
  absl::flat_hash_set<Key<D>> seen;
  seen.reserve(static_cast<size_t>(n));
  for (py::ssize_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) {
      seen.prefetch(RowKey<D>(rows, i + kPrefetchAhead));
    }
    const Key<D> key = RowKey<D>(rows, i);
    if (!seen.insert(key).second) return duplicate(key);
  }
  return absl::OkStatus();
}

template <typename D>
void SetAttrs(Elemental& e, Attr<D> a, const KeyArray& keys,
              const PyArray<D>& values) {
  using V = typename D::ValueType;
  const auto rows = KeyRows<D::kNumKeyElements>::Of(keys);
  const py::ssize_t n = rows.size();
  // Every check runs before the first write: duplicates, element existence, value count and the
  // variable range. A failing call therefore leaves the attribute unchanged.
  StatusToException(CheckNoDuplicateKeys<D>(rows));
  {
    const KeyExistence<D> existence(e, a);
    for (py::ssize_t i = 0; i < n; ++i) {
      const Key<D> key = RowKey<D>(rows, i);
      if (const int p = existence.FirstMissing(key); p >= 0) {
        StatusToException(ErrorTextBuilder()
                          << existence.types[p] << " id " << key[p]
                          << " does not exist");
      }
    }
  }
  const auto column = Column<V>::Of(ValueTraits<D>::Array(values));
  // Values beyond the first n are ignored; fewer than n raise ValueError.
  if (column.size() < n) {
    throw std::invalid_argument(
        "value array has " + std::to_string(column.size()) +
        " items but the key array has " + std::to_string(n) + " rows");
  }
  if constexpr (std::is_same_v<D, VariableAttr1TypeDescriptor>) {
    for (py::ssize_t i = 0; i < n; ++i) CheckVariableValue(column[i]);
  }
  e.ReserveAttr(a, n);
  const auto& storage = e.attr_storage(a);
  for (py::ssize_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) {
      storage.PrefetchForWrite(RowKey<D>(rows, i + kPrefetchAhead));
    }
    // Writes go through e.SetAttr rather than the storage, and RowKey makes each key canonical
    // again.
    e.SetAttr(a, RowKey<D>(rows, i), column[i]);
  }
}

// One row per key; shape (m, k).
template <int k>
py::array_t<int64_t> KeysToArray(const std::vector<AttrKey<k>>& keys) {
  // The shape is (m, k) even when m or k is 0; for example, three keys of size 2 give a 3x2 array.
  py::array_t<int64_t> result(std::vector<py::ssize_t>{
      static_cast<py::ssize_t>(keys.size()), static_cast<py::ssize_t>(k)});
  // With k = 0 the array has no items, so there is nothing to fill.
  if constexpr (k > 0) {
    int64_t* out = result.mutable_data();
    for (size_t i = 0; i < keys.size(); ++i) {
      for (int p = 0; p < k; ++p) out[i * k + p] = keys[i][p];
    }
  }
  return result;
}

template <typename D>
py::array_t<int64_t> GetAttrNonDefaults(const Elemental& e, Attr<D> a) {
  return KeysToArray<D::kNumKeyElements>(e.attr_storage(a).NonDefaults());
}

// ---- Slices.

template <typename D>
absl::Status KeyIndexStatus(Attr<D> a, int key_index) {
  // The unsigned cast wraps negative indices to large values, so one comparison rejects both -1
  // and any index at or past kNumKeyElements.
  if (static_cast<unsigned>(key_index) <
      static_cast<unsigned>(D::kNumKeyElements)) {
    return absl::OkStatus();
  }
  return ErrorTextBuilder() << "key_index must be in [0, "
                            << D::kNumKeyElements
                            << ") for attribute: " << AttrName(a)
                            << " but key_index was: " << key_index;
}

template <typename D>
void CheckSliceArguments(const Elemental& e, Attr<D> a, int key_index,
                         int64_t id) {
  StatusToException(KeyIndexStatus<D>(a, key_index));
  // The id must name an existing element of the type held at that key position.
  StatusToException(
      ElementExistenceStatus(e, KeyElementType(a, key_index), id));
}

// Calls fn(key) for every stored key holding `id` at `key_index`; for a
// symmetric pair, at either position of the pair (first position first).
template <typename D, typename Fn>
void ForEachSliceKey(const Elemental& e, Attr<D> a, int key_index, int64_t id,
                     Fn&& fn) {
  constexpr int n = D::kNumKeyElements;
  const auto& storage = e.attr_storage(a);
  if constexpr (n == 1) {
    // For a single-element key, the slice is that key alone, and only if it holds a non-default
    // value.
    if (storage.IsNonDefault(Key<D>(id))) fn(Key<D>(id));
  } else {
    auto read = [&](int position) {
      // GetSlice gives the n-1 other elements of each stored key that holds id at position;
      // InsertElement puts id back at position to rebuild the full key.
      storage.GetSlice(position, id).ForEach([&](const AttrKey<n - 1>& entry) {
        fn(InsertElement(entry, position, id));
      });
    };
    using S = typename D::Symmetry;
    if constexpr (S::kSymmetric) {
      // Canonical keys of a symmetric pair can hold id at either of the pair's positions, so
      // asking for either one reads both slices; any other position reads one slice.
      if (key_index == S::kFirst || key_index == S::kSecond) {
        read(S::kFirst);
        read(S::kSecond);
        return;
      }
    }
    read(key_index);
  }
}

template <typename D>
int64_t SliceSize(const Elemental& e, Attr<D> a, int key_index, int64_t id) {
  constexpr int n = D::kNumKeyElements;
  const auto& storage = e.attr_storage(a);
  if constexpr (n == 1) {
    return storage.IsNonDefault(Key<D>(id)) ? 1 : 0;
  } else {
    using S = typename D::Symmetry;
    if constexpr (S::kSymmetric) {
      if (key_index == S::kFirst || key_index == S::kSecond) {
        // Follows the same choice of slices as ForEachSliceKey.
        return storage.GetSlice(S::kFirst, id).size() +
               storage.GetSlice(S::kSecond, id).size();
      }
    }
    return storage.GetSlice(key_index, id).size();
  }
}

template <typename D>
py::array_t<int64_t> SliceAttr(const Elemental& e, Attr<D> a, int key_index,
                               int element_id) {
  const int64_t id = element_id;
  // The arguments are checked before the size lookup and the walk, so a bad key_index or a missing
  // element raises first.
  CheckSliceArguments<D>(e, a, key_index, id);
  std::vector<Key<D>> keys;
  keys.reserve(static_cast<size_t>(SliceSize<D>(e, a, key_index, id)));
  ForEachSliceKey<D>(e, a, key_index, id,
                     [&](const Key<D>& key) { keys.push_back(key); });
  return KeysToArray<D::kNumKeyElements>(keys);
}

template <typename D>
int64_t SliceAttrSize(const Elemental& e, Attr<D> a, int key_index,
                      int element_id) {
  const int64_t id = element_id;
  CheckSliceArguments<D>(e, a, key_index, id);
  return SliceSize<D>(e, a, key_index, id);
}

template <typename D>
void RegisterAttrMethodsOf(ZeltrapClass& c) {
  // Each name is registered once per descriptor, so it collects one overload per enumeration,
  // added in the order ForEachAttrTypeDescriptor visits them.
  c.def("clear_attr", &ClearAttr<D>, py::arg("attr"));
  c.def("get_attr", &GetAttr<D>, py::arg("attr"), py::arg("key"));
  c.def("get_attrs", &GetAttrs<D>, py::arg("attr"), py::arg("keys"));
  c.def("set_attr", &SetAttr<D>, py::arg("attr"), py::arg("key"),
        py::arg("value"));
  c.def("set_attrs", &SetAttrs<D>, py::arg("attr"), py::arg("key"),
        py::arg("value"));
  c.def("is_attr_non_default", &IsAttrNonDefault<D>, py::arg("attr"),
        py::arg("key"));
  c.def("bulk_is_attr_non_default", &BulkIsAttrNonDefault<D>, py::arg("attr"),
        py::arg("key"));
  // Slicing needs a key position, so descriptors with key size 0 get no slice methods.
  if constexpr (D::kNumKeyElements > 0) {
    // Positional only.
    c.def("slice_attr", &SliceAttr<D>);
    c.def("get_attr_slice_size", &SliceAttrSize<D>);
  }
  c.def("get_attr_num_non_defaults", &GetAttrNumNonDefaults<D>,
        py::arg("attr"));
  c.def("get_attr_non_defaults", &GetAttrNonDefaults<D>, py::arg("attr"));
}

}  // namespace

void RegisterAttrMethods(ZeltrapClass& c) {
  // The generic lambda receives one descriptor value per enumeration, and decltype recovers its
  // type to instantiate the templates.
  ForEachAttrTypeDescriptor([&c](auto descriptor) {
    RegisterAttrMethodsOf<decltype(descriptor)>(c);
  });
}

}  // namespace velmora::trellum::python
