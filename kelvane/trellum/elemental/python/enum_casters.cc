#include "kelvane/trellum/elemental/python/enum_casters.h"

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"

namespace velmora::trellum::python {

namespace {

static_assert(BoolAttr1TypeDescriptor::kNumAttrs == 3);
static_assert(DoubleAttr1TypeDescriptor::kNumAttrs == 10);
static_assert(DoubleAttr2TypeDescriptor::kNumAttrs == 4);

struct Entry {
  std::string type_name;
  int64_t value = -1;
  // A weak reference whose callback drops the entry, or (for objects that
  // take no weak references) a strong reference to the object itself.
  PyObject* ref = nullptr;
};

struct EnumObjectCache {
  absl::flat_hash_map<PyObject*, Entry> entries;
  // Weak reference -> the address of its object.
  absl::flat_hash_map<PyObject*, PyObject*> objects_of_weakrefs;
  // Weak references whose object died: released at the next examination,
  // outside the callback that reported the death.
  std::vector<PyObject*> dead_weakrefs;
  PyObject* callback = nullptr;
};

PyObject* ObjectDied(PyObject* /*self*/, PyObject* weakref);

PyMethodDef kObjectDiedDef = {"_zeltrap_enum_object_died", ObjectDied, METH_O,
                              nullptr};

EnumObjectCache& Cache() {
  // Created once, never destroyed (entries may refer to objects that
  // outlive the interpreter's teardown order).
  static EnumObjectCache* const cache = [] {
    auto* c = new EnumObjectCache();
    c->callback = PyCFunction_New(&kObjectDiedDef, nullptr);
    return c;
  }();
  return *cache;
}

PyObject* ObjectDied(PyObject* /*self*/, PyObject* weakref) {
  EnumObjectCache& cache = Cache();
  auto it = cache.objects_of_weakrefs.find(weakref);
  if (it != cache.objects_of_weakrefs.end()) {
    cache.entries.erase(it->second);
    cache.objects_of_weakrefs.erase(it);
    cache.dead_weakrefs.push_back(weakref);
  }
  Py_RETURN_NONE;
}

void ReleaseDeadWeakrefs(EnumObjectCache& cache) {
  while (!cache.dead_weakrefs.empty()) {
    PyObject* ref = cache.dead_weakrefs.back();
    cache.dead_weakrefs.pop_back();
    Py_DECREF(ref);
  }
}

// The text of the name of obj's type (for a Python class its __name__).
std::optional<std::string> TypeName(PyObject* obj) {
  PyObject* name = PyType_GetName(Py_TYPE(obj));
  if (name == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  std::optional<std::string> result;
  if (text == nullptr) {
    PyErr_Clear();
  } else {
    result.emplace(text, static_cast<size_t>(size));
  }
  Py_DECREF(name);
  return result;
}

// Examines obj for the first time; null when it is no candidate (no
// int `value`), which is not remembered.
const Entry* Examine(EnumObjectCache& cache, PyObject* obj) {
  std::optional<std::string> type_name = TypeName(obj);
  if (!type_name.has_value()) return nullptr;
  PyObject* value = PyObject_GetAttrString(obj, "value");
  if (value == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  if (!PyLong_Check(value)) {
    Py_DECREF(value);
    return nullptr;
  }
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
  Py_DECREF(value);
  if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    v = -1;
  }
  // Reading `value` may have run Python code that examined obj already.
  if (auto it = cache.entries.find(obj); it != cache.entries.end()) {
    return &it->second;
  }
  Entry entry;
  entry.type_name = *std::move(type_name);
  entry.value = v;
  entry.ref = PyWeakref_NewRef(obj, cache.callback);
  if (entry.ref != nullptr) {
    cache.objects_of_weakrefs.emplace(entry.ref, obj);
  } else {
    PyErr_Clear();
    Py_INCREF(obj);
    entry.ref = obj;
  }
  return &cache.entries.emplace(obj, std::move(entry)).first->second;
}

}  // namespace

std::optional<uint32_t> EnumMemberValue(PyObject* obj,
                                        absl::string_view type_name,
                                        uint32_t max_value) {
  EnumObjectCache& cache = Cache();
  ReleaseDeadWeakrefs(cache);
  const Entry* entry = nullptr;
  if (auto it = cache.entries.find(obj); it != cache.entries.end()) {
    entry = &it->second;
  } else {
    entry = Examine(cache, obj);
    if (entry == nullptr) return std::nullopt;
  }
  if (entry->type_name != type_name) return std::nullopt;
  const uint64_t value = static_cast<uint64_t>(entry->value);
  if (value > max_value) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace velmora::trellum::python
