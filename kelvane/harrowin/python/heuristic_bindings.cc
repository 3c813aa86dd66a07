// The generators, the local searches and TabuList.

#include <memory>
#include <string>
#include <vector>

#include "absl/types/span.h"
#include "kelvane/harrowin/harrowin_heuristics.h"
#include "kelvane/harrowin/python/harrowin_casters.h"
#include "kelvane/harrowin/python/harrowin_registration.h"
#include "kelvane/python/stl.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::harrowin::python {

namespace {

std::vector<SubsetIndex> ToSubsets(absl::Span<const int> focus) {
  return std::vector<SubsetIndex>(focus.begin(), focus.end());
}

// Mask-based heuristics get a mask sized after the model; list-based ones
// the positions of the set flags.  Either way every set flag is checked
// against the model and the invariant first.
template <typename H>
bool NextSolutionWithMask(H& h, const std::vector<bool>& flags) {
  if constexpr (std::is_base_of_v<MaskBasedGenerator, H>) {
    return h.NextSolution(h.MaskFromFlags(flags));
  } else {
    const std::vector<SubsetIndex> focus = h.FocusFromFlags(flags);
    return h.NextSolution(absl::MakeConstSpan(focus));
  }
}

template <typename H>
bool NextSolutionWithFocus(H& h, absl::Span<const int> focus) {
  const std::vector<SubsetIndex> subsets = ToSubsets(focus);
  return h.NextSolution(absl::MakeConstSpan(subsets));
}

// __init__ (the heuristic keeps its invariant alive; None is refused), then
// initialize for the guided searches, set_max_iterations and the first two
// next_solution overloads.  The caller adds the mask overload after any
// further focus overload.
template <typename H>
py::class_<H> RegisterHeuristic(py::module_& m, const char* name) {
  py::class_<H> c(m, name);
  c.def(py::init([](HarrowinInvariant& inv) {
          return std::make_unique<H>(&inv);
        }),
        py::keep_alive<1, 2>());
  if constexpr (std::is_same_v<H, GuidedLocalSearch> ||
                std::is_same_v<H, GuidedTabuSearch>) {
    c.def("initialize", &H::Initialize);
  }
  c.def(
      "set_max_iterations",
      [](H& h, int64_t max_iterations) -> H& {
        h.SetMaxIterations(max_iterations);
        return h;
      },
      py::arg("max_iterations"), py::return_value_policy::reference);
  c.def("next_solution", [](H& h) { return h.NextSolution(); });
  if constexpr (std::is_same_v<H, GuidedLocalSearch>) {
    // The count is not used.
    c.def("next_solution", [](H& h, absl::Span<const int> focus, int32_t) {
      return NextSolutionWithFocus(h, focus);
    });
  } else {
    c.def("next_solution", &NextSolutionWithFocus<H>);
  }
  c.def("next_solution", &NextSolutionWithMask<H>);
  return c;
}

void RegisterTabuList(py::module_& m) {
  using Tabu = TabuList<SubsetIndex>;
  py::class_<Tabu>(m, "TabuList")
      .def(py::init<int>(), py::arg("size"))
      .def("size", &Tabu::size)
      .def("init", &Tabu::Init, py::arg("size"))
      .def(
          "add", [](Tabu& t, int32_t v) { t.Add(SubsetIndex(v)); },
          py::arg("t"))
      .def(
          "contains",
          [](const Tabu& t, int32_t v) { return t.Contains(SubsetIndex(v)); },
          py::arg("t"));
}

}  // namespace

void RegisterHeuristics(py::module_& m) {
  RegisterHeuristic<TrivialSolutionGenerator>(m, "TrivialSolutionGenerator")
      .def("name", &TrivialSolutionGenerator::name);
  RegisterHeuristic<RandomSolutionGenerator>(m, "RandomSolutionGenerator");
  RegisterHeuristic<GreedySolutionGenerator>(m, "GreedySolutionGenerator");
  RegisterHeuristic<ElementDegreeSolutionGenerator>(
      m, "ElementDegreeSolutionGenerator");
  RegisterHeuristic<LazyElementDegreeSolutionGenerator>(
      m, "LazyElementDegreeSolutionGenerator");
  RegisterHeuristic<SteepestSearch>(m, "SteepestSearch");
  RegisterHeuristic<GuidedLocalSearch>(m, "GuidedLocalSearch");
  RegisterTabuList(m);
  RegisterHeuristic<GuidedTabuSearch>(m, "GuidedTabuSearch")
      .def("get_lagrangian_factor", &GuidedTabuSearch::GetLagrangianFactor)
      .def("set_lagrangian_factor", &GuidedTabuSearch::SetLagrangianFactor,
           py::arg("factor"))
      .def("set_epsilon", &GuidedTabuSearch::SetEpsilon, py::arg("r"))
      .def("get_epsilon", &GuidedTabuSearch::GetEpsilon)
      .def("set_penalty_factor", &GuidedTabuSearch::SetPenaltyFactor,
           py::arg("factor"))
      .def("get_penalty_factor", &GuidedTabuSearch::GetPenaltyFactor)
      .def("set_tabu_list_size", &GuidedTabuSearch::SetTabuListSize,
           py::arg("size"))
      .def("get_tabu_list_size", &GuidedTabuSearch::GetTabuListSize);
}

}  // namespace velmora::harrowin::python
