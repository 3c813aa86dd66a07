// Python module wendrel: the project-scheduling file parser.

#include <string>

#include "kelvane/python/proto_caster.h"
#include "kelvane/python/refuse_none_self.h"
#include "kelvane/scheduling/wendrel_parser.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::scheduling::wendrel {
namespace {

// `self` by reference: an instance that was never initialised (made with
// WendrelParser.__new__) then fails to convert, a TypeError, instead of
// reaching the parser as a null pointer.
WendrelProblem Problem(const WendrelParser& self) { return self.problem(); }

bool ParseFile(WendrelParser& self, const std::string& file_name) {
  return self.ParseFile(file_name);
}

void RegisterWendrelParser(py::module_& m) {
  py::class_<WendrelParser>(m, "WendrelParser")
      .def(py::init<>())
      .def("problem", &Problem)
      .def("parse_file", &ParseFile, py::arg("file_name"));
}

}  // namespace
}  // namespace velmora::scheduling::wendrel

PYBIND11_MODULE(wendrel, m) {
  velmora::python::InitProtoCaster();
  velmora::scheduling::wendrel::RegisterWendrelParser(m);
  velmora::python::RefuseNoneSelf(m);
}
