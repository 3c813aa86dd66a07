// Python module kelvane.util.python.quillet: the Domain type.
//
// Domain is entered in the process-wide registry, so other modules (glimbar)
// accept and return the same Python type.

#include <cstdint>
#include <string>
#include <vector>

#include "kelvane/python/refuse_none_self.h"
#include "kelvane/util/domain.h"
#include "pybind11/operators.h"
#include "pybind11/pybind11.h"
#include "kelvane/python/stl.h"

namespace py = pybind11;

namespace velmora {
namespace {

// Wraps the ToString text, so repr and str differ only by the "Domain(...)" around it.
std::string DomainRepr(const Domain& d) {
  return "Domain(" + d.ToString() + ")";
}

// Every method except __repr__ and __hash__ is bound straight to a Domain member or static
// function, so its Python behaviour is that member's; == comes from Domain's own operator==.
void RegisterDomain(py::module_& m) {
  py::class_<Domain>(m, "Domain",
                     "A sorted list of disjoint closed int64 intervals.")
      .def(py::init<int64_t, int64_t>(), py::arg("min"), py::arg("max"),
           "The interval [min, max]; empty when min > max.")
      .def_static("all_values", &Domain::AllValues,
                  "The domain of all int64 values.")
      .def_static("from_values", &Domain::FromValues, py::arg("values"),
                  "The domain holding exactly the given values.")
      .def_static("from_intervals", &Domain::FromVectorIntervals,
                  py::arg("intervals"),
                  "The union of a list of [start, end] intervals.")
      .def_static("from_flat_intervals", &Domain::FromFlatIntervals,
                  py::arg("flat_intervals"),
                  "The union of intervals given as [start0, end0, start1, "
                  "end1, ...].")
      .def("flattened_intervals", &Domain::FlattenedIntervals,
           "The intervals as [start0, end0, start1, end1, ...].")
      .def("min", &Domain::Min, "The smallest value (IndexError if empty).")
      .def("max", &Domain::Max, "The largest value (IndexError if empty).")
      .def("size", &Domain::Size, "The number of values (saturated).")
      .def("is_empty", &Domain::IsEmpty)
      .def("contains", &Domain::Contains, py::arg("value"))
      .def("complement", &Domain::Complement)
      .def("negation", &Domain::Negation)
      .def("intersection_with", &Domain::IntersectionWith, py::arg("domain"))
      .def("union_with", &Domain::UnionWith, py::arg("domain"))
      .def("addition_with", &Domain::AdditionWith, py::arg("domain"))
      .def("__str__", &Domain::ToString)
      .def("__repr__", &DomainRepr)
      .def(py::self == py::self)
      .def("__hash__", [](const Domain& d) {
        // A type that defines __eq__ needs its own __hash__ to stay hashable; the flattened
        // intervals go through a tuple because a list cannot be hashed, and domains with the same
        // intervals hash alike.
        return py::hash(py::tuple(py::cast(d.FlattenedIntervals())));
      });
}

}  // namespace
}  // namespace velmora

PYBIND11_MODULE(quillet, m) {
  // Domain is added first, so the RefuseNoneSelf call below is handed a module that already holds
  // it.
  velmora::RegisterDomain(m);
  velmora::python::RefuseNoneSelf(m);
}
