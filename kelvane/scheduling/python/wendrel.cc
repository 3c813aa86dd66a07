// Python module wendrel: the project-scheduling file parser.

#include <string>

#include "kelvane/python/proto_caster.h"
#include "kelvane/python/refuse_none_self.h"
#include "kelvane/scheduling/wendrel_parser.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

// A WendrelParser made by `WendrelParser.__new__(WendrelParser)` and never
// initialised holds no parser: it converts to none (TypeError, no overload
// matches) instead of handing unconstructed memory to a member.
namespace pybind11::detail {
template <>
class type_caster<velmora::scheduling::wendrel::WendrelParser>
    : public type_caster_base<velmora::scheduling::wendrel::WendrelParser> {
  using Base = type_caster_base<velmora::scheduling::wendrel::WendrelParser>;

 public:
  bool load(handle src, bool convert) {
    if (src &&
        isinstance<velmora::scheduling::wendrel::WendrelParser>(src) &&
        !reinterpret_cast<instance*>(src.ptr())
             ->get_value_and_holder()
             .holder_constructed()) {
      return false;
    }
    return Base::load(src, convert);
  }
};
}  // namespace pybind11::detail

namespace velmora::scheduling::wendrel {
namespace {

// `self` by reference, so that it goes through the caster above.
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
