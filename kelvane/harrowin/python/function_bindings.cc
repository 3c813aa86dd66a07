// Module functions: clearing parts of a solution, readers and writers.

#include <Python.h>

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "kelvane/harrowin/harrowin_heuristics.h"
#include "kelvane/harrowin/harrowin_io.h"
#include "kelvane/harrowin/python/harrowin_casters.h"
#include "kelvane/harrowin/python/harrowin_registration.h"
#include "kelvane/python/stl.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::harrowin::python {

// Returns quietly on OK. Otherwise it sets a Python exception and throws error_already_set, so
// pybind11 raises the exception that was set rather than converting a C++ one.
void RaiseIfError(const absl::Status& status) {
  if (status.ok()) return;
  PyObject* type = PyExc_OSError;
  if (absl::IsInvalidArgument(status)) {
    type = PyExc_ValueError;
  } else if (absl::IsNotFound(status)) {
    type = PyExc_FileNotFoundError;
  }
  // A file name need not be UTF-8: its bytes show as escapes.
  const absl::string_view message = status.message();
  PyObject* text = PyUnicode_DecodeUTF8(
      message.data(), static_cast<Py_ssize_t>(message.size()),
      "backslashreplace");
  // If decoding fails, the error that the decoder set is raised instead.
  if (text == nullptr) throw py::error_already_set();
  PyErr_SetObject(type, text);
  // PyErr_SetObject takes its own reference, so the local one is released.
  Py_DECREF(text);
  throw py::error_already_set();
}

namespace {

// None for a model: an empty RuntimeError, as for the modules' other
// reference arguments.
const HarrowinModel& Deref(const HarrowinModel* model) {
  if (model == nullptr) throw py::cast_error("");
  return *model;
}

template <typename T>
T ValueOrRaise(absl::StatusOr<T> result) {
  // RaiseIfError throws on any error, so the next line only runs when a value is present.
  RaiseIfError(result.status());
  return *std::move(result);
}

// Python gets plain ints in place of SubsetIndex values.
std::vector<int32_t> ToInts(const std::vector<SubsetIndex>& subsets) {
  std::vector<int32_t> ints;
  ints.reserve(subsets.size());
  for (SubsetIndex s : subsets) ints.push_back(s.value());
  return ints;
}

// Returns the subsets cleared from the invariant's solution, as ints.
std::vector<int32_t> ClearRandom(int32_t count, HarrowinInvariant& inv) {
  return ToInts(ClearRandomSubsets(count, &inv));
}

std::vector<int32_t> ClearRandomInFocus(absl::Span<const int> focus,
                                        int32_t count,
                                        HarrowinInvariant& inv) {
  // Each int becomes a SubsetIndex unchanged; no range check happens here.
  const std::vector<SubsetIndex> subsets(focus.begin(), focus.end());
  return ToInts(ClearRandomSubsets(subsets, count, &inv));
}

std::vector<int32_t> ClearMostCovered(int32_t count, HarrowinInvariant& inv) {
  return ToInts(ClearMostCoveredElements(count, &inv));
}

// Same as ClearMostCovered, but the subsets come from the focus list.
std::vector<int32_t> ClearMostCoveredInFocus(absl::Span<const int> focus,
                                             int32_t count,
                                             HarrowinInvariant& inv) {
  const std::vector<SubsetIndex> subsets(focus.begin(), focus.end());
  return ToInts(ClearMostCoveredElements(subsets, count, &inv));
}

// Readers return a new model that Python owns.
template <absl::StatusOr<HarrowinModel> (*Read)(absl::string_view)>
HarrowinModel ReadModel(const std::string& path) {
  // One instantiation per reader function; the model is returned by value, so Python owns the new
  // object.
  return ValueOrRaise(Read(path));
}

}  // namespace

// pybind11 tries overloads in the order they are defined. A call with only a count matches the
// first of each pair; a list followed by a count matches the focus version.
void RegisterFunctions(py::module_& m) {
  // Invariants are taken by reference, so None matches no overload.
  m.def("clear_random_subsets", &ClearRandom);
  m.def("clear_random_subsets", &ClearRandomInFocus);
  m.def("clear_most_covered_elements", &ClearMostCovered);
  m.def("clear_most_covered_elements", &ClearMostCoveredInFocus);
  m.def("read_orlib_scp", &ReadModel<&ReadOrlibScp>);
  m.def("read_orlib_rail", &ReadModel<&ReadOrlibRail>);
  m.def("read_fimi_dat", &ReadModel<&ReadFimiDat>);
  // The binary flag goes straight to the reader, which decides the encoding.
  m.def("read_harrowin_proto", [](const std::string& path, bool binary) {
    return ValueOrRaise(ReadHarrowinProto(path, binary));
  });
  m.def("write_orlib_scp",
        [](const HarrowinModel* model, const std::string& path) {
          RaiseIfError(WriteOrlibScp(Deref(model), path));
        });
  m.def("write_orlib_rail",
        [](const HarrowinModel* model, const std::string& path) {
          RaiseIfError(WriteOrlibRail(Deref(model), path));
        });
  m.def("write_harrowin_proto", [](const HarrowinModel* model,
                                   const std::string& path, bool binary) {
    RaiseIfError(WriteHarrowinProto(Deref(model), path, binary));
  });
  m.def("write_harrowin_solution_text",
        [](const HarrowinModel* model, const SubsetBoolVector& solution,
           const std::string& path) {
          // Same handling of None as the other writers; the solution arrives through the
          // list[bool] caster.
          RaiseIfError(WriteHarrowinSolutionText(Deref(model), solution, path));
        });
  m.def("write_harrowin_solution_proto",
        [](const HarrowinModel* model, const SubsetBoolVector& solution,
           const std::string& path, bool binary) {
          RaiseIfError(
              WriteHarrowinSolutionProto(Deref(model), solution, path, binary));
        });
  // Errors from the reader reach Python through RaiseIfError, with the same exception mapping as
  // the model readers.
  m.def("read_harrowin_solution_text", [](const std::string& path) {
    return ValueOrRaise(ReadHarrowinSolutionText(path));
  });
  m.def("read_harrowin_solution_proto", [](const std::string& path,
                                           bool binary) {
    return ValueOrRaise(ReadHarrowinSolutionProto(path, binary));
  });
}

}  // namespace velmora::harrowin::python
