// Python module kelvane.util.python.status: absl::Status for Python, and the
// translation of the native StatusNotOk into the Python exception of that
// name.
//
// Importing the module puts its translator at the front of the process-wide
// list that every module shares, so from then on a StatusNotOk thrown by
// any module (plonquet) reaches Python as status.StatusNotOk, with the
// failed status in its `status`, `code` and `message` attributes.  Before
// the import it reaches Python as RuntimeError("CODE: message").

#include <Python.h>

#include <exception>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "kelvane/python/refuse_none_self.h"
#include "kelvane/util/status_not_ok.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

// A Status made by `Status.__new__(Status)` and never initialised holds no
// status: it converts to none (TypeError, no overload matches) instead of
// handing unconstructed memory to abseil.
namespace pybind11::detail {
template <>
class type_caster<absl::Status> : public type_caster_base<absl::Status> {
 public:
  bool load(handle src, bool convert) {
    if (src && isinstance<absl::Status>(src) &&
        !reinterpret_cast<instance*>(src.ptr())
             ->get_value_and_holder()
             .holder_constructed()) {
      return false;
    }
    return type_caster_base<absl::Status>::load(src, convert);
  }
};
}  // namespace pybind11::detail

namespace velmora::python {
namespace {

// Status texts come from native code and need not be UTF-8; a bad byte
// must not turn the report of one failure into another.
py::str Text(std::string_view text) {
  PyObject* s = PyUnicode_DecodeUTF8(
      text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::string_view View(absl::string_view s) { return {s.data(), s.size()}; }

py::str StatusText(const absl::Status& status) {
  return Text(status.ToString());
}

std::string StatusRepr(const absl::Status& status) {
  py::str code = py::repr(py::cast(status.code()));
  py::str message = py::repr(Text(View(status.message())));
  return "Status(" + code.cast<std::string>() + ", " +
         message.cast<std::string>() + ")";
}

void RegisterStatusCode(py::module_& m) {
  py::enum_<absl::StatusCode>(m, "StatusCode", py::arithmetic(),
                              "abseil's status codes, with its numbering.")
      .value("OK", absl::StatusCode::kOk)
      .value("CANCELLED", absl::StatusCode::kCancelled)
      .value("UNKNOWN", absl::StatusCode::kUnknown)
      .value("INVALID_ARGUMENT", absl::StatusCode::kInvalidArgument)
      .value("DEADLINE_EXCEEDED", absl::StatusCode::kDeadlineExceeded)
      .value("NOT_FOUND", absl::StatusCode::kNotFound)
      .value("ALREADY_EXISTS", absl::StatusCode::kAlreadyExists)
      .value("PERMISSION_DENIED", absl::StatusCode::kPermissionDenied)
      .value("RESOURCE_EXHAUSTED", absl::StatusCode::kResourceExhausted)
      .value("FAILED_PRECONDITION", absl::StatusCode::kFailedPrecondition)
      .value("ABORTED", absl::StatusCode::kAborted)
      .value("OUT_OF_RANGE", absl::StatusCode::kOutOfRange)
      .value("UNIMPLEMENTED", absl::StatusCode::kUnimplemented)
      .value("INTERNAL", absl::StatusCode::kInternal)
      .value("UNAVAILABLE", absl::StatusCode::kUnavailable)
      .value("DATA_LOSS", absl::StatusCode::kDataLoss)
      .value("UNAUTHENTICATED", absl::StatusCode::kUnauthenticated);
}

// Members take `self` by reference, so that it goes through the caster
// above.
bool Ok(const absl::Status& s) { return s.ok(); }
absl::StatusCode Code(const absl::Status& s) { return s.code(); }
int RawCode(const absl::Status& s) { return s.raw_code(); }
py::str Message(const absl::Status& s) { return Text(View(s.message())); }
bool Equal(const absl::Status& a, const absl::Status& b) { return a == b; }
bool EqualOther(const absl::Status&, py::handle) { return false; }

void RegisterStatus(py::module_& m) {
  py::class_<absl::Status>(m, "Status", "The outcome of a toolkit call.")
      .def(py::init<absl::StatusCode, std::string>(), py::arg("code"),
           py::arg("message") = "")
      .def("ok", &Ok)
      .def("code", &Code)
      .def("raw_code", &RawCode, "The code as an int, abseil's numbering.")
      .def("message", &Message)
      .def("to_string", &StatusText, "\"CODE: message\"; \"OK\" when ok.")
      .def("__str__", &StatusText)
      .def("__repr__", &StatusRepr)
      .def("__eq__", &Equal)
      .def("__eq__", &EqualOther)
      .attr("__hash__") = py::none();
}

// The Python exception class; created once, kept for the process's life.
PyObject* status_not_ok_type = nullptr;

void RaiseStatusNotOk(const StatusNotOk& e) {
  py::str text = Text(e.what());
  py::object error = py::reinterpret_steal<py::object>(
      PyObject_CallOneArg(status_not_ok_type, text.ptr()));
  if (!error) throw py::error_already_set();
  const absl::Status& status = e.status();
  error.attr("status") = py::cast(status);
  error.attr("code") = py::int_(status.raw_code());
  error.attr("message") = Text(View(status.message()));
  PyErr_SetObject(status_not_ok_type, error.ptr());
}

void RegisterStatusNotOk(py::module_& m) {
  status_not_ok_type = PyErr_NewExceptionWithDoc(
      "kelvane.util.python.status.StatusNotOk",
      "A toolkit call failed; `status` holds its Status, `code` the status "
      "code as an int and `message` the status message.",
      PyExc_Exception, nullptr);
  if (status_not_ok_type == nullptr) throw py::error_already_set();
  m.add_object("StatusNotOk", py::handle(status_not_ok_type));
  // Translators registered later run first: this one precedes pybind11's
  // generic std::exception -> RuntimeError rule in every module.
  py::register_exception_translator([](std::exception_ptr p) {
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (const StatusNotOk& e) {
      RaiseStatusNotOk(e);
    }
  });
}

}  // namespace
}  // namespace velmora::python

PYBIND11_MODULE(status, m) {
  velmora::python::RegisterStatusCode(m);
  velmora::python::RegisterStatus(m);
  velmora::python::RegisterStatusNotOk(m);
  velmora::python::RefuseNoneSelf(m);
}
