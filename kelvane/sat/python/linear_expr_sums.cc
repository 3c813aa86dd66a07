// LinearExpr.sum and LinearExpr.weighted_sum: reading Python arguments into
// expression sums.

#include "kelvane/sat/python/linear_expr_sums.h"

#include <Python.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "kelvane/python/errors.h"
#include "kelvane/sat/linear_expr.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::sat::python {

namespace {

using ExprPtr = std::shared_ptr<LinearExpr>;

template <typename Text>
[[noreturn]] void Raise(PyObject* type, const Text& text) {
  velmora::python::RaisePythonError(type, text);
}

constexpr char kNoneExpression[] = "Expected a linear expression, got None.";

// What one argument of sum() or weighted_sum() turned out to be.
struct Item {
  enum Kind { kExpr, kInt, kFloat, kOther } kind = kOther;
  ExprPtr expr;
  int64_t int_value = 0;
  double float_value = 0.0;
};

std::string EscapedTypeName(py::handle item) {
  return absl::CEscape(
      py::str(py::type::handle_of(item).attr("__name__")).cast<std::string>());
}

Item ClassifyNumber(py::handle item) {
  Item result;
  PyObject* raw = item.ptr();
  if (PyLong_Check(raw)) {
    result.kind = Item::kInt;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(raw, &overflow);
    // Out of range: the binding layer's conversion raises its cast error.
    result.int_value =
        overflow == 0 ? static_cast<int64_t>(value) : py::cast<int64_t>(item);
  } else if (PyFloat_Check(raw)) {
    result.kind = Item::kFloat;
    result.float_value = PyFloat_AsDouble(raw);
  } else if (py::hasattr(item, "dtype") && py::hasattr(item, "is_integer")) {
    // numpy scalars: integral values count as integers.
    if (py::cast<bool>(item.attr("is_integer")())) {
      result.kind = Item::kInt;
      result.int_value = py::cast<int64_t>(item);
    } else {
      result.kind = Item::kFloat;
      result.float_value = py::cast<double>(item);
    }
  }
  return result;
}

// Reads the native expressions of Python LinearExpr objects for the sums,
// which see one item per term: the type is looked up once per call, and
// the holder is read from the instance as the binding layer's own caster
// does for single inheritance, without its per-item type lookups.
class ExprReader {
 public:
  ExprReader()
      : type_(
            reinterpret_cast<PyTypeObject*>(py::type::of<LinearExpr>().ptr())) {
  }

  bool IsExpr(py::handle item) {
    PyTypeObject* type = Py_TYPE(item.ptr());
    // The terms of a sum are mostly of one class (a subclass: the walk of
    // its bases is what costs), so the last class that passed is kept.
    if (reinterpret_cast<PyObject*>(type) == last_type_.ptr()) return true;
    if (!PyType_IsSubtype(type, type_)) return false;
    // A strong reference: the class cannot be freed and another one take
    // its address while the sum is read.
    py::object previous = std::move(last_type_);
    last_type_ =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(type));
    // Releasing the last reference to a class would run Python code (its
    // deallocation) while the caller holds borrowed items: such a class is
    // released with the reader instead.
    if (previous && Py_REFCNT(previous.ptr()) == 1) {
      retired_types_.push_back(std::move(previous));
    }
    return true;
  }

  ExprPtr Read(py::handle item) const {
    const ExprPtr* holder = Holder(item);
    // Never constructed: the binding layer's cast raises its error.
    if (holder == nullptr) return py::cast<ExprPtr>(item);
    return *holder;
  }

  // Appends the expression of `item` and returns true when it is a fully
  // constructed LinearExpr with a native expression; otherwise appends
  // nothing, runs no Python code, and the caller takes the general path.
  bool TryAppend(PyObject* item, std::vector<ExprPtr>* exprs) {
    const ExprPtr* holder = ReadyHolder(item);
    if (holder == nullptr) return false;
    exprs->push_back(*holder);
    return true;
  }

  // Whether TryAppend would append `item`.
  bool IsReady(PyObject* item) { return ReadyHolder(item) != nullptr; }

 private:
  const ExprPtr* ReadyHolder(PyObject* item) {
    if (!IsExpr(item)) return nullptr;
    const ExprPtr* holder = Holder(item);
    return holder != nullptr && *holder != nullptr ? holder : nullptr;
  }

  static const ExprPtr* Holder(py::handle item) {
    auto* inst = reinterpret_cast<py::detail::instance*>(item.ptr());
    py::detail::value_and_holder vh =
        inst->get_value_and_holder(nullptr, false);
    if (vh.inst == nullptr || vh.value_ptr() == nullptr ||
        !vh.holder_constructed()) {
      return nullptr;
    }
    return &vh.holder<ExprPtr>();
  }

  PyTypeObject* type_;
  py::object last_type_;
  std::vector<py::object> retired_types_;
};

// Item i of an exact list or tuple as a borrowed reference, or null (other
// sequences, or past the end of a list that shrank): those go through
// PySequence_GetItem.  Only valid until Python code runs.
PyObject* BorrowedItem(PyObject* sequence, Py_ssize_t i) {
  if (PyList_CheckExact(sequence)) {
    return i < PyList_GET_SIZE(sequence) ? PyList_GET_ITEM(sequence, i)
                                         : nullptr;
  }
  if (PyTuple_CheckExact(sequence)) {
    return i < PyTuple_GET_SIZE(sequence) ? PyTuple_GET_ITEM(sequence, i)
                                          : nullptr;
  }
  return nullptr;
}

Item ClassifyItem(ExprReader& reader, py::handle item) {
  if (reader.IsExpr(item)) {
    Item result;
    result.kind = Item::kExpr;
    result.expr = reader.Read(item);
    if (result.expr == nullptr) Raise(PyExc_TypeError, kNoneExpression);
    return result;
  }
  Item result = ClassifyNumber(item);
  if (result.kind == Item::kOther) {
    Raise(PyExc_TypeError,
          absl::StrCat("LinearExpr::sum() only accept linear expressions and "
                       "constants as argument: '",
                       EscapedTypeName(item), "'"));
  }
  return result;
}

Item ClassifyCoefficient(py::handle coeff) {
  Item result = ClassifyNumber(coeff);
  if (result.kind == Item::kOther) {
    Raise(PyExc_TypeError,
          absl::StrCat("LinearExpr::weighted_sum() only accept constants as "
                       "coefficients: '",
                       EscapedTypeName(coeff), "'"));
  }
  return result;
}

py::object GetItem(py::handle sequence, Py_ssize_t i) {
  PyObject* item = PySequence_GetItem(sequence.ptr(), i);
  if (item == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(item);
}

Py_ssize_t Length(py::handle sequence) {
  const Py_ssize_t size = PySequence_Size(sequence.ptr());
  if (size < 0) throw py::error_already_set();
  return size;
}

// The coefficients of the expressions a weighted sum keeps: integers, and
// doubles once a floating-point coefficient is met, the integers kept before
// it then being copied over, so that `doubles` holds one entry per kept
// expression.  Most weighted sums are integral and never build the second
// list.
class WeightedCoeffs {
 public:
  explicit WeightedCoeffs(size_t size) : size_(size) { ints_.reserve(size); }

  void AddInt(int64_t coeff) {
    ints_.push_back(coeff);
    if (has_doubles_) doubles_.push_back(static_cast<double>(coeff));
  }
  void AddDouble(double coeff) {
    MakeDoubles();
    doubles_.push_back(coeff);
  }

  // Valid while no floating-point coefficient was added.
  std::vector<int64_t>& ints() { return ints_; }
  std::vector<double>& doubles() {
    MakeDoubles();
    return doubles_;
  }

 private:
  void MakeDoubles() {
    if (has_doubles_) return;
    doubles_.reserve(size_);
    for (const int64_t c : ints_) doubles_.push_back(static_cast<double>(c));
    has_doubles_ = true;
  }

  size_t size_;
  std::vector<int64_t> ints_;
  std::vector<double> doubles_;
  bool has_doubles_ = false;
};

}  // namespace

ExprPtr SumArguments(const py::args& args) {
  std::vector<ExprPtr> exprs;
  int64_t int_offset = 0;
  double double_offset = 0.0;
  bool is_float = false;
  ExprReader reader;
  auto handle_item = [&](py::handle arg) {
    Item item = ClassifyItem(reader, arg);
    switch (item.kind) {
      case Item::kExpr:
        exprs.push_back(std::move(item.expr));
        break;
      case Item::kInt:
        int_offset = CheckedAdd(int_offset, item.int_value);
        break;
      case Item::kFloat:
        if (item.float_value != 0.0 || std::isnan(item.float_value)) {
          double_offset += item.float_value;
          is_float = true;
        }
        break;
      case Item::kOther:
        break;
    }
  };
  py::object items;
  if (args.size() == 1) {
    items = PySequence_Check(args[0].ptr())
                ? py::reinterpret_borrow<py::object>(args[0])
                : velmora::python::ListOfIterable(args[0]);
  }
  if (items) {
    py::handle sequence = items;
    const Py_ssize_t size = Length(sequence);
    exprs.reserve(size);
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* borrowed = BorrowedItem(sequence.ptr(), i);
      if (borrowed != nullptr && reader.TryAppend(borrowed, &exprs)) continue;
      handle_item(GetItem(sequence, i));
    }
  } else {
    for (py::handle arg : args) handle_item(arg);
  }

  if (is_float) {
    double_offset = static_cast<double>(int_offset) + double_offset;
    if (exprs.empty()) return LinearExpr::ConstantFloat(double_offset);
    if (exprs.size() == 1) {
      if (double_offset == 0.0) return exprs[0];
      return std::make_shared<FloatAffine>(exprs[0], 1.0, double_offset);
    }
    return std::make_shared<SumArray>(std::move(exprs), 0, double_offset);
  }
  if (exprs.empty()) return std::make_shared<IntConstant>(int_offset);
  if (exprs.size() == 1) {
    if (int_offset == 0) return exprs[0];
    return std::make_shared<IntAffine>(exprs[0], 1, int_offset);
  }
  return std::make_shared<SumArray>(std::move(exprs), int_offset, 0.0);
}

ExprPtr WeightedSum(const velmora::python::SequenceArg& expressions_arg,
                    const velmora::python::SequenceArg& coefficients_arg) {
  const py::handle expressions = expressions_arg.value;
  const py::handle coefficients = coefficients_arg.value;
  const Py_ssize_t num_exprs = Length(expressions);
  const Py_ssize_t num_coeffs = Length(coefficients);
  if (num_exprs != num_coeffs) {
    Raise(PyExc_ValueError,
          absl::StrCat("LinearExpr::weighted_sum() requires the same number "
                       "of arguments and coefficients: ",
                       num_exprs, " != ", num_coeffs));
  }
  std::vector<ExprPtr> exprs;
  exprs.reserve(num_exprs);
  WeightedCoeffs coeffs(num_exprs);
  int64_t int_offset = 0;
  double double_offset = 0.0;
  bool is_float = false;

  ExprReader reader;
  for (Py_ssize_t i = 0; i < Length(expressions); ++i) {
    // Fast path: an expression from a list or tuple times a Python int that
    // fits in int64, with no Python code run.
    if (PyObject* borrowed = BorrowedItem(expressions.ptr(), i)) {
      PyObject* coeff = BorrowedItem(coefficients.ptr(), i);
      if (coeff != nullptr && PyLong_CheckExact(coeff)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(coeff, &overflow);
        if (overflow == 0) {
          if (value == 0) {
            // Skipped, but only once the item is known to be an expression.
            if (reader.IsReady(borrowed)) continue;
          } else if (reader.TryAppend(borrowed, &exprs)) {
            coeffs.AddInt(value);
            continue;
          }
        }
      }
    }
    Item item = ClassifyItem(reader, GetItem(expressions, i));
    switch (item.kind) {
      case Item::kExpr: {
        const Item c = ClassifyCoefficient(GetItem(coefficients, i));
        if (c.kind == Item::kInt) {
          if (c.int_value != 0) {
            exprs.push_back(std::move(item.expr));
            coeffs.AddInt(c.int_value);
          }
        } else if (c.float_value != 0.0 || std::isnan(c.float_value)) {
          exprs.push_back(std::move(item.expr));
          coeffs.AddDouble(c.float_value);
          is_float = true;
        }
        break;
      }
      case Item::kInt: {
        if (item.int_value == 0) break;
        const Item c = ClassifyCoefficient(GetItem(coefficients, i));
        if (c.kind == Item::kInt) {
          int_offset =
              CheckedAdd(int_offset, CheckedMul(c.int_value, item.int_value));
        } else {
          is_float = true;
          double_offset += static_cast<double>(item.int_value) * c.float_value;
        }
        break;
      }
      case Item::kFloat: {
        if (item.float_value == 0.0) break;
        is_float = true;
        const Item c = ClassifyCoefficient(GetItem(coefficients, i));
        if (c.kind == Item::kInt) {
          double_offset += static_cast<double>(c.int_value) * item.float_value;
        } else if (c.float_value != 0.0 || std::isnan(c.float_value)) {
          double_offset += c.float_value * item.float_value;
        }
        break;
      }
      case Item::kOther:
        break;
    }
  }

  if (is_float) {
    std::vector<double>& double_coeffs = coeffs.doubles();
    double_offset = static_cast<double>(int_offset) + double_offset;
    if (exprs.empty()) return LinearExpr::ConstantFloat(double_offset);
    if (exprs.size() == 1) {
      return std::make_shared<FloatAffine>(exprs[0], double_coeffs[0],
                                           double_offset);
    }
    return std::make_shared<FloatWeightedSum>(
        std::move(exprs), std::move(double_coeffs), double_offset);
  }
  std::vector<int64_t>& int_coeffs = coeffs.ints();
  if (exprs.empty()) return std::make_shared<IntConstant>(int_offset);
  if (exprs.size() == 1) {
    if (int_offset == 0 && int_coeffs[0] == 1) return exprs[0];
    return std::make_shared<IntAffine>(exprs[0], int_coeffs[0], int_offset);
  }
  return std::make_shared<IntWeightedSum>(std::move(exprs),
                                          std::move(int_coeffs), int_offset);
}

}  // namespace velmora::sat::python
