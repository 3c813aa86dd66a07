// fennix's expression family: LinearExpr, FlatExpr, SumArray, AffineExpr,
// Variable and BoundedLinearExpression.

#include <Python.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/hash/hash.h"
#include "kelvane/linear_solver/linear_expr.h"
#include "kelvane/linear_solver/model_builder.h"
#include "kelvane/linear_solver/python/fennix_binding_helpers.h"
#include "kelvane/linear_solver/python/fennix_registration.h"
#include "pybind11/pybind11.h"
#include "kelvane/python/stl.h"

namespace velmora::tesk::python {
namespace {

namespace py = ::pybind11;
using ExprPtr = std::shared_ptr<LinearExpr>;

// Docstring that Step 2 passes to py::class_ as the Python-side documentation of LinearExpr.
constexpr char kLinearExprDoc[] =
    "\nHolds an linear expression.\n\nA linear expression is built from "
    "constants and variables.\nFor example, `x + 2.0 * (y - z + 1.0)`.\n\n"
    "Linear expressions are used in Model models in constraints and in the "
    "objective:\n\n  * You can define linear constraints as in:\n\n```\n  "
    "model.add(x + 2 * y <= 5.0)\n  model.add(sum(array_of_vars) == 5.0)\n"
    "```\n\n  * In Model, the objective is a linear expression:\n\n```\n  "
    "model.minimize(x + 2.0 * y + z)\n```\n\n  * For large arrays, using the "
    "LinearExpr class is faster that using the python\n  `sum()` function. "
    "You can create constraints and the objective from lists of\n  linear "
    "expressions or coefficients as follows:\n\n```\n  "
    "model.minimize(brevolt.LinearExpr.sum(expressions))\n  "
    "model.add(brevolt.LinearExpr.weighted_sum(expressions, coeffs) >= 0)\n"
    "```\n";

// Docstring that Step 6 passes to py::class_ as the Python-side documentation of Variable.
constexpr char kVariableDoc[] =
    "A variable (continuous or integral).\n\n  A Variable is an object that "
    "can take on any integer value within defined\n  ranges. Variables appear "
    "in constraint like:\n\n      x + y >= 5\n\n  Solving a model is "
    "equivalent to finding, for each variable, a single value\n  from the set "
    "of initial values (called the initial domain), such that the\n  model is "
    "feasible, or optimal if you provided an objective function.\n";

// Texts for the TypeError that NotNone raises when None reaches an argument that needs an object.
// RequireExpr uses this one for expressions, RequireAll uses kNoneVar for variable lists, and
// Builder uses kNoneBuilder for a missing builder.
constexpr char kNoneExpr[] = "a linear expression is required, not None";
constexpr char kNoneVar[] = "a Variable is required, not None";
constexpr char kNoneBuilder[] = "a Fennix model builder is required, not None";

// The reference count with which an unnamed intermediate sum reaches a
// binary operator whose `self` is declared as a plain object: the evaluation
// stack, the argument tuple, the loaded argument and our own handle.
constexpr int kTemporaryRefCount = 4;

// Takes the pointer by value and moves it through NotNone, so a non-null argument comes back
// without an extra copy. A null pointer raises TypeError, and NotNone does not return in that
// case.
ExprPtr RequireExpr(ExprPtr expr) {
  return NotNone(std::move(expr), kNoneExpr);
}

// Checks every element and returns the same vector by reference, so the call can sit directly
// inside a constructor argument list. The first null element raises TypeError with the given text.
// An empty vector passes unchanged.
template <typename T>
const std::vector<std::shared_ptr<T>>& RequireAll(
    const std::vector<std::shared_ptr<T>>& items, const char* text) {
  // Only the raw pointer is tested here; the shared pointers are neither copied nor moved.
  for (const auto& item : items) NotNone(item.get(), text);
  return items;
}

// ---------------------------------------------------------------------------
// LinearExpr.sum and LinearExpr.weighted_sum.

// Sorts one item into the terms (an expression) or the constant (a number).
void AddItem(py::handle item, std::vector<ExprPtr>* terms, double* constant) {
  // Any LinearExpr instance, including subclasses such as Variable or SumArray, becomes a term.
  // Any other item must convert to double; otherwise the cast throws pybind11's cast error.
  if (py::isinstance<LinearExpr>(item)) {
    terms->push_back(RequireExpr(item.cast<ExprPtr>()));
  } else {
    *constant += item.cast<double>();
  }
}

// Backs LinearExpr.sum. It accepts either one sequence argument or several positional items, plus
// an optional keyword named constant. For example, sum(x, 2, y, constant=1) collects terms [x, y]
// with constant 2 + 1 = 3.
ExprPtr SumArguments(const py::args& args, const py::kwargs& kwargs) {
  std::vector<ExprPtr> terms;
  double constant = 0.0;
  // A non-null result is read as a sequence through the PySequence API. A null result makes the
  // positional arguments themselves the items.
  py::object items = velmora::python::ItemsOfSingleArgument(args);
  if (items) {
    py::handle seq = items;
    // PySequence_Size returns -1 with a Python error set when it fails. That error is rethrown as
    // error_already_set so it reaches the caller unchanged.
    const Py_ssize_t size = PySequence_Size(seq.ptr());
    if (size < 0) throw py::error_already_set();
    // The reserved size is only an upper bound, because numeric items fold into the constant
    // rather than into terms.
    terms.reserve(static_cast<size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      // PySequence_GetItem returns a new reference, which reinterpret_steal adopts so it is
      // released at the end of each pass. A null result means a Python error is already set.
      py::object item =
          py::reinterpret_steal<py::object>(PySequence_GetItem(seq.ptr(), i));
      if (!item) throw py::error_already_set();
      AddItem(item, &terms, &constant);
    }
  } else {
    terms.reserve(args.size());
    for (py::handle item : args) AddItem(item, &terms, &constant);
  }
  // Any keyword other than "constant" raises ValueError naming that keyword. The value of
  // "constant" is added on top of the numbers collected from the items.
  for (auto [key, value] : kwargs) {
    const std::string name = py::str(key);
    if (name != "constant") {
      RaisePythonError(PyExc_ValueError,
                       ("Unknown keyword argument: " + name).c_str());
    }
    constant += value.cast<double>();
  }
  // The result shape depends on the number of terms. No terms gives a FixedValue, which is 0.0 for
  // an empty call. One term with a zero constant returns that same expression object. One term
  // with a nonzero constant is wrapped in AffineExpr with coefficient 1.0. Two or more terms give
  // a SumArray. For example, sum([x], constant=2) yields AffineExpr(x, 1.0, 2.0).
  if (terms.empty()) return std::make_shared<FixedValue>(constant);
  if (terms.size() == 1) {
    if (constant == 0.0) return terms[0];
    return std::make_shared<AffineExpr>(terms[0], 1.0, constant);
  }
  return std::make_shared<SumArray>(std::move(terms), constant);
}

// Builds the ValueError text from both counts. Three expressions with two coefficients give "... 3
// != 2".
[[noreturn]] void RaiseWeightedSumSizes(Py_ssize_t n, size_t m) {
  const std::string text =
      "LinearExpr::weighted_sum() requires the same number of arguments and "
      "coefficients: " +
      std::to_string(n) + " != " + std::to_string(m);
  RaisePythonError(PyExc_ValueError, text.c_str());
}

// Backs LinearExpr.weighted_sum and pairs item i with coefficients[i]. Expressions keep their
// coefficient; numbers are multiplied by theirs and folded into the constant. For example,
// weighted_sum([x, 3, y], [2, 4, 0], constant=1) drops y, adds 3*4 = 12 for a constant of 13, and
// returns Affine(x, 2, 13).
ExprPtr WeightedSum(const velmora::python::SequenceArg& expressions_arg,
                    const std::vector<double>& coefficients, double constant) {
  const py::handle expressions = expressions_arg.value;
  // This first size check rejects mismatched lengths before any item is read.
  Py_ssize_t n = PySequence_Size(expressions.ptr());
  if (n < 0) throw py::error_already_set();
  if (static_cast<size_t>(n) != coefficients.size()) {
    RaiseWeightedSumSizes(n, coefficients.size());
  }
  std::vector<ExprPtr> terms;
  std::vector<double> coeffs;
  terms.reserve(static_cast<size_t>(n));
  coeffs.reserve(static_cast<size_t>(n));
  // The size is re-read on every pass because reading or converting an item can run Python code
  // that changes the sequence. A sequence that shrank simply ends the loop early.
  for (Py_ssize_t i = 0;; ++i) {
    n = PySequence_Size(expressions.ptr());
    if (n < 0) throw py::error_already_set();
    if (i >= n) break;
    // A sequence that grew while being read has no coefficient left.
    if (static_cast<size_t>(i) >= coefficients.size()) {
      // The error reports the sequence's current length, which at this point is larger than the
      // coefficient count.
      RaiseWeightedSumSizes(n, coefficients.size());
    }
    py::object item = py::reinterpret_steal<py::object>(
        PySequence_GetItem(expressions.ptr(), i));
    if (!item) throw py::error_already_set();
    // The index is in range here, because the check above guarantees i is less than
    // coefficients.size().
    const double coeff = coefficients[static_cast<size_t>(i)];
    if (py::isinstance<LinearExpr>(item)) {
      // A zero coefficient drops the expression entirely, so it never enters terms and coeffs. A
      // number paired with a zero coefficient still goes through the multiplication below.
      if (coeff == 0.0) continue;
      terms.push_back(RequireExpr(item.cast<ExprPtr>()));
      coeffs.push_back(coeff);
    } else {
      constant += item.cast<double>() * coeff;
    }
  }
  // The shapes match SumArguments. The one-term case delegates to LinearExpr::Affine, and two or
  // more terms become a WeightedSumArray. Its terms and coeffs vectors have equal length, because
  // they are appended together.
  if (terms.empty()) return std::make_shared<FixedValue>(constant);
  if (terms.size() == 1) {
    return LinearExpr::Affine(terms[0], coeffs[0], constant);
  }
  return std::make_shared<WeightedSumArray>(std::move(terms), std::move(coeffs),
                                            constant);
}

// Division is multiplication by the reciprocal, so x / 4 becomes MulFloat(0.25). A zero divisor
// raises ZeroDivisionError before the reciprocal is computed.
ExprPtr TrueDiv(const ExprPtr& self, double cst) {
  if (cst == 0.0) {
    RaisePythonError(PyExc_ZeroDivisionError,
                     "Division by zero is not supported.");
  }
  const double inverse = 1.0 / cst;
  return self->MulFloat(inverse);
}

// Refused operators.
template <const char* kText>
void RefuseBinary(const LinearExpr&, py::handle) {
  // The message is a non-type template parameter, so each refused operator gets its own
  // instantiation bound to its own text. The operand is ignored and NotImplementedError is always
  // raised.
  RaisePythonError(PyExc_NotImplementedError, kText);
}
template <const char* kText>
void RefuseUnary(const LinearExpr&) {
  RaisePythonError(PyExc_NotImplementedError, kText);
}

// These are named constexpr arrays with static storage duration, which lets them serve as template
// arguments to RefuseBinary and RefuseUnary.
constexpr char kFloorDivText[] =
    "calling // on a linear expression is not supported.";
constexpr char kModText[] =
    "calling %% on a linear expression is not supported.";
constexpr char kPowText[] =
    "calling ** on a linear expression is not supported.";
constexpr char kLshiftText[] =
    "calling left shift on a linear expression is not supported";
constexpr char kRshiftText[] =
    "calling right shift on a linear expression is not supported";
constexpr char kAndText[] =
    "calling and on a linear expression is not supported";
constexpr char kOrText[] = "calling or on a linear expression is not supported";
constexpr char kXorText[] =
    "calling xor on a linear expression is not supported";
constexpr char kAbsText[] =
    "calling abs() on a linear expression is not supported.";
// Used for __bool__, so a LinearExpr placed in an if, while, and, or or raises instead of being
// treated as true.
constexpr char kBoolText[] =
    "Evaluating a LinearExpr instance as a Boolean is not supported.";

// ---------------------------------------------------------------------------
// SumArray operators: a temporary sum is extended in place.

std::shared_ptr<SumArray> SelfSum(const py::object& self) {
  // self is bound as a plain py::object so its Python reference count can be read first; only
  // afterwards is it cast to the SumArray holder.
  return self.cast<std::shared_ptr<SumArray>>();
}

// A count equal to kTemporaryRefCount means only the interpreter's transient references and this
// function hold the sum. No Python name refers to it, so it may be extended in place. In a + b +
// c, where a + b produced a SumArray, c is appended to that intermediate. After s = x + y, the
// expression s + z has a higher count and builds a new sum, leaving s unchanged.
bool IsTemporary(const py::object& self) {
  return static_cast<int>(self.ref_count()) == kTemporaryRefCount;
}

// A temporary is extended and returned itself. Otherwise Add builds a new expression, so other
// Python references to self see no change.
ExprPtr SumAddExpr(py::object self, ExprPtr other) {
  const bool temporary = IsTemporary(self);
  std::shared_ptr<SumArray> sum = SelfSum(self);
  if (temporary) return sum->AddInPlace(std::move(other));
  return sum->Add(std::move(other));
}

// Same choice as SumAddExpr for a number: a temporary gets the constant added to its own offset,
// otherwise AddFloat returns a new expression.
ExprPtr SumAddFloat(py::object self, double cst) {
  const bool temporary = IsTemporary(self);
  std::shared_ptr<SumArray> sum = SelfSum(self);
  if (temporary) return sum->AddFloatInPlace(cst);
  return sum->AddFloat(cst);
}

// The in-place path appends the negation of other, which gives the same value that Sub would build
// as a new expression.
ExprPtr SumSubExpr(py::object self, ExprPtr other) {
  const bool temporary = IsTemporary(self);
  std::shared_ptr<SumArray> sum = SelfSum(self);
  if (temporary) return sum->AddInPlace(other->Neg());
  return sum->Sub(std::move(other));
}

// The in-place path adds -cst to the offset. For example, a temporary with offset 5 minus 2 keeps
// offset 3.
ExprPtr SumSubFloat(py::object self, double cst) {
  const bool temporary = IsTemporary(self);
  std::shared_ptr<SumArray> sum = SelfSum(self);
  if (temporary) return sum->AddFloatInPlace(-cst);
  return sum->SubFloat(cst);
}

// ---------------------------------------------------------------------------
// Variable and BoundedLinearExpression.

using BuilderPtr = std::shared_ptr<Fennix>;

// The builder argument of the Variable constructors, moved out of the
// caller's holder.
BuilderPtr Builder(BuilderPtr& helper) {
  // Moves the shared pointer out of the constructor lambda's parameter, which leaves that
  // parameter empty. None raises TypeError; a non-null builder is then shared by the new Variable.
  return NotNone(std::move(helper), kNoneBuilder);
}

size_t HashVariable(const Variable& var) {
  // The hash combines the builder pointer and the index. Two Variable objects naming the same
  // index of the same builder therefore hash alike.
  return absl::HashOf(var.helper.get(), var.index);
}

bool BoundedToBool(const BoundedLinearExpression& bounded) {
  // CastToBool returns true when the bounded expression has a definite truth value and writes that
  // value here. Otherwise NotImplementedError is raised with the expression's text.
  bool value = false;
  if (bounded.CastToBool(&value)) return value;
  const std::string text = "Evaluating a BoundedLinearExpression '" +
                           bounded.ToString() +
                           "'instance as a Boolean is not supported.";
  RaisePythonError(PyExc_NotImplementedError, text.c_str());
}

}  // namespace

// LinearExpr is registered first because FlatExpr, SumArray, AffineExpr and Variable name it as
// their base class, and pybind11 needs a base registered before its subclasses.
void RegisterLinearExpressions(py::module_& m) {
  // Step 2: LinearExpr.
  py::class_<LinearExpr, ExprPtr>(m, "LinearExpr", kLinearExprDoc)
      .def_static("sum", &SumArguments,
                  "Creates `sum(expressions) [+ constant]`.")
      .def_static("weighted_sum", &WeightedSum, py::arg("expressions"),
                  py::arg("coefficients"), py::kw_only(),
                  py::arg("constant") = 0.0,
                  "Creates `sum(expressions[i] * coefficients[i]) "
                  "[+ constant]`.")
      .def_static(
          "term",
          [](ExprPtr expr, double coeff) {
            // none(false) keeps a None argument out of this overload, so LinearExpr::Term never
            // receives a null expression.
            return LinearExpr::Term(expr, coeff);
          },
          py::arg("expr").none(false), py::arg("coeff"),
          "Returns expr * coeff.")
      .def_static(
          "term",
          [](ExprPtr expr, double coeff, double constant) {
            // The keyword-only constant separates the two expression forms: term(x, 2) goes to
            // Term, while term(x, 2, constant=1) goes to Affine.
            return LinearExpr::Affine(expr, coeff, constant);
          },
          py::arg("expr").none(false), py::arg("coeff"), py::kw_only(),
          py::arg("constant"), "Returns expr * coeff [+ constant].")
      .def_static(
          "term",
          [](double value, double coeff, double constant) {
            // The numeric form folds value * coeff + constant into a constant expression through
            // AffineCst; term(3, 2, constant=1) stands for 7.
            return LinearExpr::AffineCst(value, coeff, constant);
          },
          py::arg("value"), py::arg("coeff"), py::kw_only(),
          py::arg("constant"), "Returns value * coeff [+ constant].")
      .def_static(
          "affine",
          [](ExprPtr expr, double coeff, double constant) {
            // Unlike term, constant defaults to 0.0 here, so affine(x, 2) also goes through
            // Affine.
            return LinearExpr::Affine(expr, coeff, constant);
          },
          py::arg("expr").none(false), py::arg("coeff"),
          py::arg("constant") = 0.0, "Returns expr * coeff + constant.")
      .def_static(
          "affine",
          [](double value, double coeff, double constant) {
            return LinearExpr::AffineCst(value, coeff, constant);
          },
          py::arg("value"), py::arg("coeff"), py::arg("constant") = 0.0,
          "Returns value * coeff + constant.")
      .def_static("constant", &LinearExpr::Constant, py::arg("value"),
                  "Returns a constant linear expression.")
      .def("__str__", &LinearExpr::ToString)
      .def("__repr__", &LinearExpr::DebugString)
      .def("__add__", &LinearExpr::Add, py::arg("other").none(false))
      .def("__add__", &LinearExpr::AddFloat, py::arg("cst"))
      .def("__radd__", &LinearExpr::AddFloat, py::arg("cst"))
      .def("__sub__", &LinearExpr::Sub, py::arg("other").none(false))
      .def("__sub__", &LinearExpr::SubFloat, py::arg("cst"))
      .def("__rsub__", &LinearExpr::RSubFloat, py::arg("cst"))
      .def("__mul__", &LinearExpr::MulFloat, py::arg("cst"))
      .def("__rmul__", &LinearExpr::MulFloat, py::arg("cst"))
      .def("__truediv__", &TrueDiv)
      .def("__neg__", &LinearExpr::Neg)
      .def("__eq__", &LinearExpr::Eq, py::arg("other").none(false),
           "Creates the constraint `self == other`.")
      .def("__eq__", &LinearExpr::EqCst, py::arg("cst"),
           "Creates the constraint `self == cst`.")
      .def("__le__", &LinearExpr::Le, py::arg("other").none(false),
           "Creates the constraint `self <= other`.")
      .def("__le__", &LinearExpr::LeCst, py::arg("cst"),
           "Creates the constraint `self <= cst`.")
      .def("__ge__", &LinearExpr::Ge, py::arg("other").none(false),
           "Creates the constraint `self >= other`.")
      .def("__ge__", &LinearExpr::GeCst, py::arg("cst"),
           "Creates the constraint `self >= cst`.")
      .def("__floordiv__", &RefuseBinary<kFloorDivText>)
      .def("__mod__", &RefuseBinary<kModText>)
      .def("__pow__", &RefuseBinary<kPowText>)
      .def("__lshift__", &RefuseBinary<kLshiftText>)
      .def("__rshift__", &RefuseBinary<kRshiftText>)
      .def("__and__", &RefuseBinary<kAndText>)
      .def("__or__", &RefuseBinary<kOrText>)
      .def("__xor__", &RefuseBinary<kXorText>)
      .def("__abs__", &RefuseUnary<kAbsText>)
      .def("__bool__", &RefuseUnary<kBoolText>);

  // Step 3: FlatExpr.
  py::class_<FlatExpr, LinearExpr, std::shared_ptr<FlatExpr>>(m, "FlatExpr")
      .def(py::init([](ExprPtr expr) {
        // These init lambdas do not declare none(false), so the null check happens here through
        // RequireExpr.
        return std::make_shared<FlatExpr>(RequireExpr(std::move(expr)));
      }))
      .def(py::init([](ExprPtr expr, ExprPtr rhs) {
        // Both expressions are checked separately and raise the same message when either is None.
        return std::make_shared<FlatExpr>(RequireExpr(std::move(expr)),
                                          RequireExpr(std::move(rhs)));
      }))
      .def(py::init([](const std::vector<std::shared_ptr<Variable>>& vars,
                       const std::vector<double>& coeffs, double offset) {
        // Each variable in the list is checked for None. The coeffs and offset are passed to
        // FlatExpr as given, with no length comparison here.
        return std::make_shared<FlatExpr>(RequireAll(vars, kNoneVar), coeffs,
                                          offset);
      }))
      .def(py::init(
          [](double offset) { return std::make_shared<FlatExpr>(offset); }))
      .def_property_readonly("vars", [](const FlatExpr& e) { return e.vars; })
      .def("variable_indices", &FlatExpr::VarIndices)
      .def_property_readonly("coeffs",
                             [](const FlatExpr& e) { return e.coeffs; })
      .def_property_readonly("offset",
                             [](const FlatExpr& e) { return e.offset; });

  // Step 4: SumArray.
  py::class_<SumArray, LinearExpr, std::shared_ptr<SumArray>>(
      m, "SumArray", "Holds a sum of linear expressions, and constants.")
      .def(py::init([](const std::vector<ExprPtr>& exprs, double offset) {
        // An empty list is accepted and gives a sum holding only the offset. A None element raises
        // TypeError.
        return std::make_shared<SumArray>(RequireAll(exprs, kNoneExpr), offset);
      }))
      .def("__add__", &SumAddExpr, py::arg("other").none(false),
           "Returns the sum of `self` and `other`.")
      .def("__add__", &SumAddFloat, py::arg("cst"), "Returns `self` + `cst`.")
      .def("__radd__", &SumAddExpr, py::arg("cst").none(false),
           "Returns `self` + `cst`.")
      .def("__radd__", &SumAddFloat, py::arg("cst"), "Returns `self` + `cst`.")
      .def("__iadd__", &SumArray::AddInPlace, py::arg("other").none(false),
           "Returns the sum of `self` and `other`.")
      .def("__iadd__", &SumArray::AddFloatInPlace, py::arg("cst"),
           "Returns `self` + `cst`.")
      .def("__sub__", &SumSubExpr, py::arg("other").none(false),
           "Returns `self` - `other`.")
      .def("__sub__", &SumSubFloat, py::arg("cst"), "Returns `self` - `cst`.")
      .def(
          "__isub__",
          [](SumArray& self, ExprPtr other) {
            // Unlike __sub__, this modifies self whatever its reference count, because Python's -=
            // rebinds the name to the returned object.
            return self.AddInPlace(other->Neg());
          },
          py::arg("other").none(false), "Returns `self` - `other`.")
      .def(
          "__isub__",
          [](SumArray& self, double cst) { return self.AddFloatInPlace(-cst); },
          py::arg("cst"), "Returns `self` - `cst`.")
      .def_property_readonly("num_exprs", &SumArray::num_exprs,
                             "Returns the number of linear expressions in the "
                             "sum.")
      .def_property_readonly("offset", &SumArray::offset,
                             "Returns the offset of the sum.");

  // Step 5: AffineExpr.
  py::class_<AffineExpr, LinearExpr, std::shared_ptr<AffineExpr>>(m,
                                                                   "AffineExpr")
      .def(py::init([](ExprPtr expr, double coeff, double offset) {
        // The coefficient and offset are stored as given, so (x, 2, 1) stands for 2x + 1.
        return std::make_shared<AffineExpr>(RequireExpr(std::move(expr)), coeff,
                                            offset);
      }))
      .def_property_readonly("expression",
                             [](const AffineExpr& e) { return e.expression; })
      .def_property_readonly("coefficient",
                             [](const AffineExpr& e) { return e.coefficient; })
      .def_property_readonly("offset",
                             [](const AffineExpr& e) { return e.offset; });

  // Step 6: Variable.  A variable shares the ownership of its builder, so
  // every expression that holds the variable keeps the builder alive.
  py::class_<Variable, LinearExpr, std::shared_ptr<Variable>>(m, "Variable",
                                                              kVariableDoc)
      .def(py::init([](BuilderPtr helper, Int32 index) {
        // Int32 refuses a non-integral number, so an index of 1.5 raises instead of being
        // truncated to 1.
        return std::make_shared<Variable>(Builder(helper), index.value);
      }))
      .def(py::init([](BuilderPtr helper, double lb, double ub,
                       bool is_integral) {
        // This form passes the bounds as double. The name-taking form below differs only by the
        // extra name argument.
        return std::make_shared<Variable>(Builder(helper), lb, ub,
                                          is_integral);
      }))
      .def(py::init([](BuilderPtr helper, double lb, double ub,
                       bool is_integral, const std::string& name) {
        return std::make_shared<Variable>(Builder(helper), lb, ub, is_integral,
                                          name);
      }))
      .def(py::init([](BuilderPtr helper, Int64 lb, Int64 ub,
                       bool is_integral) {
        // The Int64 forms accept only integral bound values; the Int64 wrapper refuses anything
        // else rather than truncating it.
        return std::make_shared<Variable>(Builder(helper), lb.value, ub.value,
                                          is_integral);
      }))
      .def(py::init([](BuilderPtr helper, Int64 lb, Int64 ub, bool is_integral,
                       const std::string& name) {
        return std::make_shared<Variable>(Builder(helper), lb.value, ub.value,
                                          is_integral, name);
      }))
      .def_property_readonly(
          "index", [](const Variable& v) { return v.index; },
          "The index of the variable in the model.")
      .def_property_readonly(
          "helper", [](const Variable& v) { return v.helper; },
          "The Fennix instance.")
      .def_property("name", &Variable::name, &Variable::SetName,
                    "The name of the variable in the model.")
      .def_property("lower_bound", &Variable::lower_bounds,
                    &Variable::SetLowerBound)
      .def_property("upper_bound", &Variable::upper_bound,
                    &Variable::SetUpperBound)
      .def_property("is_integral", &Variable::is_integral,
                    &Variable::SetIsIntegral)
      .def_property("objective_coefficient", &Variable::objective_coefficient,
                    &Variable::SetObjectiveCoefficient)
      .def("__str__", &LinearExpr::ToString)
      .def("__repr__", &LinearExpr::DebugString)
      .def("__hash__", &HashVariable);

  // Step 7: BoundedLinearExpression.
  py::class_<BoundedLinearExpression,
             std::shared_ptr<BoundedLinearExpression>>(
      m, "BoundedLinearExpression")
      .def(py::init([](ExprPtr expr, double lb, double ub) {
        // The single-expression form bounds expr between lb and ub; a None expression raises
        // TypeError.
        return std::make_shared<BoundedLinearExpression>(
            RequireExpr(std::move(expr)), lb, ub);
      }))
      .def(py::init([](ExprPtr expr, ExprPtr rhs, double lb, double ub) {
        // This form takes both expr and rhs, and each is checked for None separately.
        return std::make_shared<BoundedLinearExpression>(
            RequireExpr(std::move(expr)), RequireExpr(std::move(rhs)), lb, ub);
      }))
      .def(py::init([](ExprPtr expr, Int64 lb, Int64 ub) {
        // The Int64 bound forms refuse non-integral numbers before any BoundedLinearExpression is
        // built.
        return std::make_shared<BoundedLinearExpression>(
            RequireExpr(std::move(expr)), lb.value, ub.value);
      }))
      .def(py::init([](ExprPtr expr, ExprPtr rhs, Int64 lb, Int64 ub) {
        return std::make_shared<BoundedLinearExpression>(
            RequireExpr(std::move(expr)), RequireExpr(std::move(rhs)), lb.value,
            ub.value);
      }))
      .def_property_readonly(
          "vars", [](const BoundedLinearExpression& b) { return b.vars(); })
      .def_property_readonly(
          "coeffs", [](const BoundedLinearExpression& b) { return b.coeffs(); })
      .def_property_readonly("lower_bound",
                             &BoundedLinearExpression::lower_bound)
      .def_property_readonly("upper_bound",
                             &BoundedLinearExpression::upper_bound)
      .def("__bool__", &BoundedToBool)
      .def("__str__", &BoundedLinearExpression::ToString)
      .def("__repr__", &BoundedLinearExpression::DebugString);
}

}  // namespace velmora::tesk::python
