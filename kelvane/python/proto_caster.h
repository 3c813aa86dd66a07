#ifndef KELVANE_PYTHON_PROTO_CASTER_H_
#define KELVANE_PYTHON_PROTO_CASTER_H_

// Conversion between native protobuf messages and Python protobuf messages.
//
// The two sides never share memory: a Python message is serialised and
// parsed into a fresh native message, and a native message becomes a new
// Python message through its wire form.  That keeps the modules independent
// of which Python protobuf implementation is loaded.
//
// Include this header in every module that passes messages, and call
// InitProtoCaster() first thing in the module's registration.

#include <Python.h>

#include <climits>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"
#include "pybind11/pybind11.h"

namespace velmora::python {

namespace py = ::pybind11;

// Imports the Python protobuf runtime.  A failed import does not stop
// start-up: the module still serves everything but message conversions,
// which fail later with their own error.  The hint and the import's error go
// to standard error, so that the cause is not lost.
inline void InitProtoCaster() {
  PyObject* m = PyImport_ImportModule("google.protobuf");
  if (m != nullptr) {
    Py_DECREF(m);
    return;
  }
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text =
      "The Python protobuf runtime (google.protobuf) could not be imported; "
      "protobuf messages cannot be converted until it is installed "
      "(pip install protobuf).\n";
  if (value != nullptr) {
    PyObject* name = PyObject_GetAttrString(
        reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__");
    PyObject* message = PyObject_Str(value);
    const char* name_text = name ? PyUnicode_AsUTF8(name) : nullptr;
    const char* message_text = message ? PyUnicode_AsUTF8(message) : nullptr;
    PyErr_Clear();
    text += std::string(name_text ? name_text : "ImportError") + ": " +
            (message_text ? message_text : "") + "\n";
    Py_XDECREF(name);
    Py_XDECREF(message);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  // sys.stderr (which Python code may have replaced), written as it stands.
  if (PyObject* err = PySys_GetObject("stderr"); err != nullptr && err != Py_None) {
    if (PyFile_WriteString(text.c_str(), err) != 0) PyErr_Clear();
  }
}

// Name of the generated Python module of a .proto file:
// "a/b-c.proto" -> "a.b_c_pb2".
inline std::string PythonModuleNameForProtoFile(std::string file) {
  for (const char* suffix : {".protodevel", ".proto"}) {
    const std::string s(suffix);
    if (file.size() >= s.size() &&
        file.compare(file.size() - s.size(), s.size(), s) == 0) {
      file.resize(file.size() - s.size());
      break;
    }
  }
  for (char& c : file) {
    if (c == '-') c = '_';
    if (c == '/') c = '.';
  }
  return file + "_pb2";
}

// The Python class of a message type, found through the default descriptor
// pool after its generated module was imported.  Looked up once per type and
// kept for the life of the process (the interpreter lock guards the table).
inline py::handle PythonMessageClass(const google::protobuf::Descriptor* d) {
  static auto* classes =
      new std::unordered_map<const google::protobuf::Descriptor*, PyObject*>();
  if (auto it = classes->find(d); it != classes->end()) return it->second;
  py::module_::import(PythonModuleNameForProtoFile(d->file()->name()).c_str());
  py::object pool =
      py::module_::import("google.protobuf.descriptor_pool").attr("Default")();
  py::object py_descriptor = pool.attr("FindMessageTypeByName")(d->full_name());
  py::module_ factory = py::module_::import("google.protobuf.message_factory");
  py::object cls =
      py::hasattr(factory, "GetMessageClass")
          ? factory.attr("GetMessageClass")(py_descriptor)
          : py::module_::import("google.protobuf.symbol_database")
                .attr("Default")()
                .attr("GetSymbol")(d->full_name());
  // Never released: the class outlives every conversion.
  return classes->emplace(d, cls.release().ptr()).first->second;
}

// True when `obj` is a Python message whose type is `d`.
inline bool IsPythonMessageOfType(py::handle obj,
                                  const google::protobuf::Descriptor* d) {
  if (!py::hasattr(obj, "DESCRIPTOR")) return false;
  py::object descriptor = obj.attr("DESCRIPTOR");
  if (!py::hasattr(descriptor, "full_name")) return false;
  py::object name = descriptor.attr("full_name");
  if (!py::isinstance<py::str>(name)) return false;
  return name.cast<std::string>() == d->full_name();
}

// A new Python message holding a copy of `message`.
inline py::object ToPythonMessage(const google::protobuf::Message& message) {
  py::handle cls = PythonMessageClass(message.GetDescriptor());
  py::object result = cls();
  std::string wire;
  message.SerializePartialToString(&wire);
  result.attr("MergeFromString")(py::bytes(wire));
  return result;
}

}  // namespace velmora::python

namespace pybind11::detail {

template <typename Message>
struct type_caster<
    Message,
    std::enable_if_t<std::is_base_of_v<google::protobuf::Message, Message> &&
                     !std::is_same_v<google::protobuf::Message, Message>>> {
 public:
  static constexpr auto name = const_name<Message>();

  static constexpr Py_ssize_t kParseUnlockedSize = Py_ssize_t{1} << 20;

  bool load(handle src, bool convert) {
    if (src.is_none()) {
      // None reaches a reference parameter as a missing object, which the
      // binding layer reports as an empty RuntimeError.
      if (!convert) return false;
      value_.reset();
      return true;
    }
    const google::protobuf::Descriptor* d = Message::descriptor();
    if (!velmora::python::IsPythonMessageOfType(src, d)) return false;
    object wire = src.attr("SerializePartialToString")();
    if (!PyBytes_Check(wire.ptr())) return false;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(wire.ptr(), &data, &size) != 0) {
      throw error_already_set();
    }
    if (size > static_cast<Py_ssize_t>(INT_MAX)) {
      throw value_error("The " + d->full_name() + " message is too large.");
    }
    auto message = std::make_unique<Message>();
    bool parsed = false;
    if (size < kParseUnlockedSize) {
      parsed = message->ParsePartialFromArray(data, static_cast<int>(size));
    } else {
      // `wire` keeps the bytes alive and unchanged meanwhile; other threads
      // (other solves converting their models) need not wait for a large
      // message.  A small one is parsed sooner than the lock changes hands.
      gil_scoped_release release;
      parsed = message->ParsePartialFromArray(data, static_cast<int>(size));
    }
    if (!parsed) {
      throw value_error("Failed to parse the " + d->full_name() + " message.");
    }
    value_ = std::move(message);
    return true;
  }

  static handle cast(const Message& src, return_value_policy, handle) {
    return velmora::python::ToPythonMessage(src).release();
  }
  static handle cast(const Message* src, return_value_policy policy,
                     handle parent) {
    if (src == nullptr) return none().release();
    return cast(*src, policy, parent);
  }
  static handle cast(const std::unique_ptr<Message>& src,
                     return_value_policy policy, handle parent) {
    return cast(src.get(), policy, parent);
  }

  template <typename T>
  using cast_op_type = movable_cast_op_type<T>;

  operator Message*() { return value_.get(); }
  // None reached a reference parameter.  The dispatcher would turn
  // reference_cast_error into "no overload matches"; a plain cast_error
  // reaches Python as an empty RuntimeError instead.
  operator Message&() {
    if (!value_) throw cast_error("");
    return *value_;
  }
  operator Message&&() && {
    if (!value_) throw cast_error("");
    return std::move(*value_);
  }

 private:
  std::unique_ptr<Message> value_;
};

}  // namespace pybind11::detail

#endif  // KELVANE_PYTHON_PROTO_CASTER_H_
