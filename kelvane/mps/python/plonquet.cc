// Python module plonquet: MPS text to and from velmora.trellum.ModelProto.
//
// Failures are thrown as the native StatusNotOk: Python sees
// kelvane.util.python.status.StatusNotOk once that module is imported, and
// RuntimeError("CODE: message") otherwise.
//
// The module does not import the Python protobuf runtime when it loads: the
// protobuf bridge imports it at the first message returned to Python.  A
// message coming from Python needs no import (it arrives with its runtime).

#include <string>
#include <string_view>

#include "kelvane/python/proto_caster.h"
#include "kelvane/trellum/model_proto_mps.h"
#include "kelvane/util/status_not_ok.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::trellum {
namespace {

std::string ModelProtoToMpsOrThrow(const ModelProto& model) {
  return ValueOrThrowStatusNotOk(ModelProtoToMps(model));
}

ModelProto MpsToModelProtoOrThrow(std::string_view mps) {
  return ValueOrThrowStatusNotOk(MpsToModelProto(mps));
}

void RegisterFunctions(py::module_& m) {
  m.def("model_proto_to_mps", &ModelProtoToMpsOrThrow);
  m.def("mps_to_model_proto", &MpsToModelProtoOrThrow);
}

}  // namespace
}  // namespace velmora::trellum

PYBIND11_MODULE(plonquet, m) { velmora::trellum::RegisterFunctions(m); }
