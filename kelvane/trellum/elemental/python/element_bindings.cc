// The element methods of Zeltrap: one element at a time and in numpy bulk.

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "kelvane/python/stl.h"
#include "kelvane/trellum/elemental/attributes.h"
#include "kelvane/trellum/elemental/elemental.h"
#include "kelvane/trellum/elemental/error_text.h"
#include "kelvane/trellum/elemental/python/enum_casters.h"
#include "kelvane/trellum/elemental/python/numpy_util.h"
#include "kelvane/trellum/elemental/python/registration.h"
#include "kelvane/trellum/elemental/python/status.h"
#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"

namespace velmora::trellum::python {

namespace py = pybind11;

namespace {

using IdArray = py::array_t<int64_t, py::array::forcecast>;

std::string GetElementName(const Elemental& e, ElementType type,
                           int64_t element_id) {
  // An error status from GetName, such as one for a missing id, becomes a Python exception before
  // the name is copied out.
  absl::StatusOr<absl::string_view> name = e.elements(type).GetName(element_id);
  StatusToException(name.status());
  return std::string(*name);
}

py::array_t<int64_t> AddElements(Elemental& e, ElementType type,
                                 int num_elements) {
  // Ids are stored in the order storage.Add returns them; num_elements of 0 gives an empty array.
  py::array_t<int64_t> ids(static_cast<py::ssize_t>(num_elements));
  ElementStorage& storage = e.mutable_elements(type);
  storage.Reserve(num_elements);
  int64_t* out = ids.mutable_data();
  // Every element added here gets an empty name.
  for (int i = 0; i < num_elements; ++i) out[i] = storage.Add("");
  return ids;
}

// Item i of a fixed-width unicode array as UTF-8, trailing NULs (numpy's
// padding) removed.
std::string UnicodeItem(const char* item, py::ssize_t item_size,
                        bool big_endian) {
  // numpy U items are 4-byte UTF-32 code units, so a 40-byte item holds up to 10 characters.
  py::ssize_t chars = item_size / 4;
  auto code_unit = [&](py::ssize_t c) {
    const auto* b = reinterpret_cast<const unsigned char*>(item + 4 * c);
    return big_endian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 |
                         uint32_t{b[2]} << 8 | b[3])
                      : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 |
                         uint32_t{b[1]} << 8 | b[0]);
  };
  while (chars > 0 && code_unit(chars - 1) == 0) --chars;
  // For PyUnicode_DecodeUTF32, 1 selects big-endian and -1 little-endian.
  int byte_order = big_endian ? 1 : -1;
  py::object text = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF32(item, 4 * chars, "strict", &byte_order));
  if (!text) throw py::error_already_set();
  Py_ssize_t size = 0;
  // The UTF-8 buffer belongs to text, so it is copied into the result before text is released.
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (utf8 == nullptr) throw py::error_already_set();
  return std::string(utf8, static_cast<size_t>(size));
}

py::array_t<int64_t> AddNamedElements(Elemental& e, ElementType type,
                                      const py::array& names) {
  const py::dtype dtype = names.dtype();
  // Only 1-d arrays of numpy's fixed-width unicode kind are accepted; a bytes array (kind S) or a
  // 2-d array raises.
  if (names.ndim() != 1 || dtype.char_() != 'U') {
    StatusToException(ErrorTextBuilder()
                      << "expected a 1d array of dtype U:, got "
                      << names.ndim() << "d array of dtype " << dtype.char_());
  }
  const py::ssize_t n = names.shape(0);
  py::array_t<int64_t> ids(n);
  int64_t* out = ids.mutable_data();
  const auto* base = static_cast<const char*>(names.data());
  // Items are addressed by byte stride, so non-contiguous views such as names[::2] work without a
  // copy.
  const py::ssize_t stride = names.strides(0);
  const py::ssize_t item_size = names.itemsize();
  const char byte_order = dtype.byteorder();
  constexpr bool kBigEndianHost = PY_BIG_ENDIAN;
  // '>' and '<' give the byte order explicitly; any other mark, such as '=' for native, falls back
  // to the host's order.
  const bool big_endian =
      byte_order == '>' || (byte_order != '<' && kBigEndianHost);
  ElementStorage& storage = e.mutable_elements(type);
  for (py::ssize_t i = 0; i < n; ++i) {
    // If decoding fails at item i, the elements for items before i have already been added.
    out[i] = storage.Add(UnicodeItem(base + i * stride, item_size, big_endian));
  }
  return ids;
}

py::array_t<bool> DeleteElements(Elemental& e, ElementType type,
                                  const IdArray& elements) {
  // Every id is checked for duplicates before anything is deleted, so a repeated id raises and
  // deletes nothing.
  const Int64Column ids = Int64Column::Of(elements);
  absl::flat_hash_set<int64_t> seen;
  seen.reserve(static_cast<size_t>(ids.size()));
  for (py::ssize_t i = 0; i < ids.size(); ++i) {
    if (!seen.insert(ids[i]).second) {
      StatusToException(ErrorTextBuilder() << "array has duplicates: "
                                           << ids[i]);
    }
  }
  py::array_t<bool> result(ids.size());
  bool* out = result.mutable_data();
  for (py::ssize_t i = 0; i < ids.size(); ++i) {
    // Each output entry records DeleteElementUntyped's result for that id.
    out[i] = e.DeleteElementUntyped(type, ids[i]);
  }
  return result;
}

py::array_t<bool> ElementsExist(const Elemental& e, ElementType type,
                                const IdArray& elements) {
  const Int64Column ids = Int64Column::Of(elements);
  py::array_t<bool> result(ids.size());
  bool* out = result.mutable_data();
  // The existence view is built once and then queried for each id.
  const auto exists = e.elements(type).existence_view();
  for (py::ssize_t i = 0; i < ids.size(); ++i) out[i] = exists(ids[i]);
  return result;
}

py::array GetElementNames(const Elemental& e, ElementType type,
                          const IdArray& elements) {
  elements.shape(0);  // IndexError "invalid axis: 0 (ndim = 0)" for 0-d.
  const Int64Column ids = Int64Column::Of(elements);
  const ElementStorage& storage = e.elements(type);
  std::vector<absl::string_view> names;
  names.reserve(static_cast<size_t>(ids.size()));
  // All names are fetched first, so a missing id raises before any Python string is created.
  for (py::ssize_t i = 0; i < ids.size(); ++i) {
    absl::StatusOr<absl::string_view> name = storage.GetName(ids[i]);
    StatusToException(name.status());
    names.push_back(*name);
  }
  py::list list(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // A null errors argument means strict UTF-8 decoding; PyList_SET_ITEM takes over each new
    // string.
    PyObject* text = PyUnicode_DecodeUTF8(
        names[i].data(), static_cast<Py_ssize_t>(names[i].size()), nullptr);
    if (text == nullptr) throw py::error_already_set();
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), text);
  }
  // numpy.array infers a U dtype sized to the longest name; an empty list gives numpy's default
  // float dtype.
  return py::module_::import("numpy").attr("array")(list);
}

py::array_t<int64_t> GetElements(const Elemental& e, ElementType type) {
  const std::vector<int64_t> ids = e.elements(type).AllIds();
  py::array_t<int64_t> result(static_cast<py::ssize_t>(ids.size()));
  // memcpy is skipped for an empty vector, whose data pointer may be null.
  if (!ids.empty()) {
    std::memcpy(result.mutable_data(), ids.data(),
                ids.size() * sizeof(int64_t));
  }
  return result;
}

}  // namespace

void RegisterElementMethods(ZeltrapClass& c) {
  // Reference parameters throughout: a never-initialised instance raises
  // TypeError.
  c.def(
      "get_num_elements",
      [](const Elemental& e, ElementType type) { return e.NumElements(type); },
      py::arg("element_type"));
  c.def(
      "get_next_element_id",
      [](const Elemental& e, ElementType type) {
        return e.NextElementId(type);
      },
      py::arg("element_type"));
  c.def(
      "ensure_next_element_id_at_least",
      [](Elemental& e, ElementType type, int64_t element_id) {
        e.EnsureNextElementIdAtLeastUntyped(type, element_id);
      },
      py::arg("element_type"), py::arg("element_id"));
  c.def(
      "add_element",
      [](Elemental& e, ElementType type, const std::string& name) {
        return e.AddElementUntyped(type, name);
      },
      py::arg("element_type"), py::arg("name"));
  c.def(
      "delete_element",
      [](Elemental& e, ElementType type, int64_t element_id) {
        return e.DeleteElementUntyped(type, element_id);
      },
      py::arg("element_type"), py::arg("element_id"));
  c.def(
      "element_exists",
      [](const Elemental& e, ElementType type, int64_t element_id) {
        return e.ElementExistsUntyped(type, element_id);
      },
      py::arg("element_type"), py::arg("element_id"));
  c.def("get_element_name", &GetElementName, py::arg("element_type"),
        py::arg("element_id"));
  c.def("add_elements", &AddElements, py::arg("element_type"),
        py::arg("num_elements"));
  c.def("add_named_elements", &AddNamedElements, py::arg("element_type"),
        py::arg("names"));
  c.def("delete_elements", &DeleteElements, py::arg("element_type"),
        py::arg("elements"));
  c.def("elements_exist", &ElementsExist, py::arg("element_type"),
        py::arg("elements"));
  c.def("get_element_names", &GetElementNames, py::arg("element_type"),
        py::arg("elements"));
  c.def("get_elements", &GetElements, py::arg("element_type"));
}

}  // namespace velmora::trellum::python
