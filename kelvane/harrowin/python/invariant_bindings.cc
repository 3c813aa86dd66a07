// HarrowinDecision, consistency_level and HarrowinInvariant.

#include <memory>
#include <vector>

#include "absl/types/span.h"
#include "kelvane/harrowin/harrowin_invariant.h"
#include "kelvane/harrowin/harrowin_model.h"
#include "kelvane/harrowin/python/harrowin_casters.h"
#include "kelvane/harrowin/python/harrowin_registration.h"
#include "kelvane/python/proto_caster.h"
#include "kelvane/python/stl.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::harrowin::python {

namespace {

using Invariant = HarrowinInvariant;
using Level = HarrowinInvariant::ConsistencyLevel;

// Converts the focus ints to SubsetIndex values and returns whatever ComputeCoverageInFocus
// computes for those subsets.
std::vector<int32_t> CoverageInFocus(const Invariant& inv,
                                     absl::Span<const int> focus) {
  const std::vector<SubsetIndex> subsets(focus.begin(), focus.end());
  return inv.ComputeCoverageInFocus(subsets);
}

// Position i of the Python list becomes subset i. For example, [True, False, True] selects subsets
// 0 and 2. The length is taken as given and passed on to the invariant's LoadSolution.
void LoadSolution(Invariant& inv, absl::Span<const bool> flags) {
  SubsetBoolVector solution(flags.size(), false);
  for (size_t i = 0; i < flags.size(); ++i) {
    solution[SubsetIndex(static_cast<int32_t>(i))] = flags[i];
  }
  inv.LoadSolution(solution);
}

// None where an object is taken by reference: an empty RuntimeError, as for
// the modules' other reference arguments.
template <typename T>
const T& Deref(const T* p) {
  // Same conversion of None as in the function bindings, but as a template so it also serves
  // consistency levels.
  if (p == nullptr) throw py::cast_error("");
  return *p;
}

// Gives the invariant's model the content of `other`; the model object
// stays the same.
void AssignModel(Invariant& inv, const HarrowinModel* other) {
  *inv.model() = Deref(other);
}

}  // namespace

// The decision and level types are registered before the invariant, so its methods can name them.
void RegisterInvariant(py::module_& m) {
  py::class_<HarrowinDecision>(m, "HarrowinDecision")
      .def(py::init<>())
      .def(py::init([](int32_t subset, bool value) {
             // Wraps the int in a SubsetIndex and pairs it with the chosen value.
             return HarrowinDecision(SubsetIndex(subset), value);
           }),
           py::arg("subset"), py::arg("value"))
      .def("subset",
           [](const HarrowinDecision& d) { return d.subset().value(); })
      .def("decision", &HarrowinDecision::decision);

  // Python names each ConsistencyLevel value in upper case; select, deselect, recompute and
  // check_consistency take these.
  py::enum_<Level>(m, "consistency_level")
      .value("COST_AND_COVERAGE", Level::kCostAndCoverage)
      .value("FREE_AND_UNCOVERED", Level::kFreeAndUncovered)
      .value("REDUNDANCY", Level::kRedundancy);

  py::class_<Invariant>(m, "HarrowinInvariant")
      // The invariant keeps its model alive; a model taken by reference
      // refuses None.
      .def(py::init([](HarrowinModel& model) {
             // The invariant stores a pointer to the model, and keep_alive<1, 2> keeps the Python
             // model alive for as long as the invariant exists.
             return std::make_unique<Invariant>(&model);
           }),
           py::keep_alive<1, 2>())
      .def("initialize", &Invariant::Initialize)
      .def("clear", &Invariant::Clear)
      .def_property("model", &Invariant::model, &AssignModel,
                    py::return_value_policy::reference_internal)
      .def("cost", &Invariant::cost)
      .def("num_uncovered_elements", &Invariant::num_uncovered_elements)
      .def("is_selected", &Invariant::is_selected,
           py::return_value_policy::copy)
      .def("num_free_elements", &Invariant::num_free_elements,
           py::return_value_policy::copy)
      .def("num_coverage_le_1_elements",
           &Invariant::num_coverage_le_1_elements,
           py::return_value_policy::copy)
      .def("coverage", &Invariant::coverage, py::return_value_policy::copy)
      .def("compute_coverage_in_focus", &CoverageInFocus, py::arg("focus"))
      .def("is_redundant", &Invariant::is_redundant,
           py::return_value_policy::copy)
      .def("trace", &Invariant::trace, py::return_value_policy::copy)
      .def("clear_trace", &Invariant::ClearTrace)
      .def("clear_removability_information",
           &Invariant::ClearRemovabilityInformation)
      .def("newly_removable_subsets", &Invariant::newly_removable_subsets,
           py::return_value_policy::copy)
      .def("newly_non_removable_subsets",
           &Invariant::newly_non_removable_subsets,
           py::return_value_policy::copy)
      .def("compress_trace", &Invariant::CompressTrace)
      .def("load_solution", &LoadSolution)
      .def("check_consistency",
           [](const Invariant& inv, const Level* level) {
             // The level is taken by pointer so that None raises the empty RuntimeError from Deref
             // instead of an overload mismatch.
             return inv.CheckConsistency(Deref(level));
           })
      .def(
          "compute_is_redundant",
          [](const Invariant& inv, int32_t subset) {
            // The int is wrapped in a SubsetIndex unchanged; any range handling is up to
            // ComputeIsRedundant.
            return inv.ComputeIsRedundant(SubsetIndex(subset));
          },
          py::arg("subset"))
      .def("recompute",
           [](Invariant& inv, const Level* level) {
             // Rebuilds the invariant's state up to the given level.
             inv.Recompute(Deref(level));
           })
      .def(
          "select",
          [](Invariant& inv, int32_t subset, const Level* consistency) {
            // The invariant itself rejects bad indices; the tests expect out_of_range for indices
            // outside the model and logic_error once the model has grown past the invariant.
            inv.Select(SubsetIndex(subset), Deref(consistency));
          },
          py::arg("subset"), py::arg("consistency"))
      .def(
          "deselect",
          [](Invariant& inv, int32_t subset, const Level* consistency) {
            // Mirrors select, with the same None handling and the same index rules.
            inv.Deselect(SubsetIndex(subset), Deref(consistency));
          },
          py::arg("subset"), py::arg("consistency"))
      .def("export_solution_as_proto", &Invariant::ExportSolutionAsProto)
      .def("import_solution_from_proto", &Invariant::ImportSolutionFromProto);
}

}  // namespace velmora::harrowin::python
