// Python module wendrel: the project-scheduling file parser.

#include "kelvane/python/proto_caster.h"
#include "kelvane/python/refuse_none_self.h"
#include "kelvane/scheduling/wendrel_parser.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::scheduling::wendrel {
namespace {

void RegisterWendrelParser(py::module_& m) {
  py::class_<WendrelParser>(m, "WendrelParser")
      .def(py::init<>())
      .def("problem", &WendrelParser::problem)
      .def("parse_file", &WendrelParser::ParseFile, py::arg("file_name"));
}

}  // namespace
}  // namespace velmora::scheduling::wendrel

PYBIND11_MODULE(wendrel, m) {
  velmora::python::InitProtoCaster();
  velmora::scheduling::wendrel::RegisterWendrelParser(m);
  velmora::python::RefuseNoneSelf(m);
}
