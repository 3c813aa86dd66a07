// glimbar's expression classes: LinearExpr and its subclasses, literals and
// variables, and BoundedLinearExpression.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "kelvane/python/errors.h"
#include "kelvane/python/integral_arg.h"
#include "kelvane/sat/linear_expr.h"
#include "kelvane/sat/python/glimbar_registration.h"
#include "kelvane/sat/python/linear_expr_sums.h"
#include "kelvane/util/domain.h"
#include "pybind11/pybind11.h"
#include "kelvane/python/stl.h"

namespace py = pybind11;

namespace velmora::sat::python {

// An int64 argument of an integer overload (see IntegralArg).
using IntArg = velmora::python::IntegralArg<int64_t>;

// The result of a SumArray operator: the left operand itself when it grew
// in place (handed back as the Python object it already is, which spares
// the binding layer a search of its table of live instances), or a new
// expression.  Its signature text is the one of an expression result.
struct SumResult {
  // Binds glimbar's linear-expression classes to Python. Small free functions check arguments,
  // turn failures into Python exceptions and forward to LinearExpr and its subclasses, and one
  // registration function per class wires them in as operators, properties and constructors. Two
  // custom casters shape the results: VarList builds a Python list that reuses the live wrapper
  // objects of the variables, and SumResult lets SumArray operators hand back their own left
  // operand after growing it in place. That growth depends on both the Python reference count and
  // the shared-pointer use count, so a sum changes only when nothing else holds it.
  py::object self;
  // Set only when self is empty (see Built); the caster turns it into a Python object with the
  // generic shared-pointer cast.
  std::shared_ptr<LinearExpr> expr;
};

// The variables of a flattened or bounded expression, read into a new list.
struct VarList {
  // Borrowed pointer into the expression that owns the vector; it is read during the property call
  // that creates it, so it must not outlive that expression.
  const std::vector<std::shared_ptr<BaseIntVar>>* vars;
};

}  // namespace velmora::sat::python

namespace pybind11::detail {

// Variables mostly come from Python and still have their Python object:
// each is found by one look-up of its address in the binding layer's table
// of live instances (the generic cast of a polymorphic shared pointer makes
// three, plus a type walk).  Any other variable takes the generic road,
// which wraps it in a new object of its most-derived registered class.
template <>
struct type_caster<velmora::sat::python::VarList> {
  using Var = velmora::sat::python::BaseIntVar;
  // Signature text for docstrings: "list[" followed by the registered name of a shared BaseIntVar
  // pointer, then "]".
  static constexpr auto name = const_name("list[") +
                               make_caster<std::shared_ptr<Var>>::name +
                               const_name("]");

  // Creates a list with exactly vars.size() slots and fills each slot with either the variable's
  // existing Python object or a fresh wrapper. If a generic cast fails, it returns an empty
  // handle, and the destructor of result releases the partly filled list together with the
  // references already stored in it.
  static handle cast(const velmora::sat::python::VarList& src,
                     return_value_policy policy, handle parent) {
    const auto& vars = *src.vars;
    list result(vars.size());
    // pybind11's table of live instances, a multimap from the address of the held object to its
    // wrapper; several wrappers can share one address, so the whole range is scanned.
    auto& instances = get_internals().registered_instances;
    // Python type of the bound BaseIntVar class; an entry is accepted only if its type is this
    // class or derives from it.
    auto* var_type = reinterpret_cast<PyTypeObject*>(type::of<Var>().ptr());
    // Type of the previous match, used as a cache: in a list of variables that share one class,
    // PyType_IsSubtype runs only for the first variable.
    PyTypeObject* last_type = nullptr;
    for (size_t i = 0; i < vars.size(); ++i) {
      PyObject* found = nullptr;
      // The instance table is keyed by the address of the held object;
      // with single inheritance a variable of any class starts there.
      auto range = instances.equal_range(static_cast<void*>(vars[i].get()));
      // An entry of another type can share the address, so each entry's type is checked and the
      // first acceptable one is taken.
      for (auto it = range.first; it != range.second; ++it) {
        PyTypeObject* type = Py_TYPE(it->second);
        if (type == last_type || PyType_IsSubtype(type, var_type)) {
          last_type = type;
          found = reinterpret_cast<PyObject*>(it->second);
          break;
        }
      }
      if (found != nullptr) {
        // The list slot steals a reference and the table entry is only borrowed, so a reference is
        // added first.
        Py_INCREF(found);
      } else {
        // No live wrapper was found, so the generic cast creates a new one, and the list slot
        // takes over its new reference.
        found = make_caster<std::shared_ptr<Var>>::cast(vars[i], policy,
                                                        parent)
                    .ptr();
        if (found == nullptr) return handle();
      }
      // PyList_SET_ITEM steals the reference and does no bounds check; the slot exists because the
      // list was created at full size.
      PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(i), found);
    }
    // Ownership of the list passes to the caller.
    return result.release();
  }
};

// Output-only caster: the signature shows LinearExpr, and load rejects every value, so SumResult
// can only be a return type.
template <>
struct type_caster<velmora::sat::python::SumResult> {
  PYBIND11_TYPE_CASTER(velmora::sat::python::SumResult,
                       const_name<velmora::sat::python::LinearExpr>());

  bool load(handle, bool) { return false; }

  static handle cast(velmora::sat::python::SumResult src,
                     return_value_policy policy, handle parent) {
    // A grown sum comes back as its own Python object: release hands over the reference held in
    // self. For example, (a + b) + c returns the very object that a + b created.
    if (src.self) return src.self.release();
    // Otherwise the new expression takes the generic polymorphic cast, which picks the Python
    // class from its dynamic type.
    return make_caster<std::shared_ptr<velmora::sat::python::LinearExpr>>::cast(
        std::move(src.expr), policy, parent);
  }
};

}  // namespace pybind11::detail

namespace velmora::sat::python {

namespace {

using ExprPtr = std::shared_ptr<LinearExpr>;
using BoundedPtr = std::shared_ptr<BoundedLinearExpression>;

// The int64 extremes; the constant comparisons below refuse them on the sides named in each
// function.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Raises a Python error of the module's own, its text set as it stands.
template <typename Text>
[[noreturn]] void Raise(PyObject* type, const Text& text) {
  // Declared [[noreturn]], so a function such as BoundedToBool may end with a call to Raise and no
  // return statement.
  velmora::python::RaisePythonError(type, text);
}

// Text of the TypeError raised when a constructor receives None where it needs an expression.
constexpr char kNoneExpression[] = "Expected a linear expression, got None.";

// Lets a Python subclass of BaseIntVar supply the text forms.
class PyBaseIntVar : public BaseIntVar {
 public:
  using BaseIntVar::BaseIntVar;

  // Forwards to the Python subclass's __str__. Because the override is pure, a Python subclass
  // without __str__ raises an error instead of falling back to BaseIntVar's text.
  std::string ToString() const override {
    PYBIND11_OVERRIDE_PURE_NAME(std::string, BaseIntVar, "__str__", ToString);
  }
  // Same as ToString, but mapped to the subclass's __repr__.
  std::string DebugString() const override {
    PYBIND11_OVERRIDE_PURE_NAME(std::string, BaseIntVar, "__repr__",
                                DebugString);
  }
};

// ---------------------------------------------------------------------------
// Comparisons.

using CompareExprFn = BoundedPtr (LinearExpr::*)(ExprPtr);
using CompareCstFn = BoundedPtr (LinearExpr::*)(int64_t);

// Prefix of the TypeError raised when a comparison yields a bounded expression that is not ok; the
// debug text of the operands follows it.
constexpr char kNotIntegral[] =
    "Linear constraints only accept integer values and coefficients: ";

// Shared body of the expression-versus-expression comparisons. None is refused before the member
// call; after the call, a result that is not ok is released and reported with the debug text of
// both operands.
BoundedPtr CompareWithExpr(LinearExpr& self, const ExprPtr& rhs,
                           CompareExprFn fn) {
  if (rhs == nullptr) {
    Raise(PyExc_TypeError,
          "Linear constraints do not accept None as argument.");
  }
  // Member-pointer call; fn is Eq, Ne, Le, Lt, Ge or Gt, fixed per binding through CompareExpr's
  // template argument.
  BoundedPtr result = (self.*fn)(rhs);
  if (!result->ok()) {
    result.reset();
    Raise(PyExc_TypeError, absl::StrCat(kNotIntegral, self.DebugString(),
                                        " and ", rhs->DebugString()));
  }
  return result;
}

// Same as CompareWithExpr for an int64 right side; the error text names only self, since the
// constant is integral already.
BoundedPtr CompareWithConstant(LinearExpr& self, int64_t rhs, CompareCstFn fn) {
  BoundedPtr result = (self.*fn)(rhs);
  if (!result->ok()) {
    result.reset();
    Raise(PyExc_TypeError, absl::StrCat(kNotIntegral, self.DebugString()));
  }
  return result;
}

// Turns a member comparison into a free function of the (self, rhs) shape that def needs, one
// instantiation per operator.
template <CompareExprFn kFn>
BoundedPtr CompareExpr(LinearExpr& self, ExprPtr rhs) {
  return CompareWithExpr(self, rhs, kFn);
}

// Refuses both int64 extremes with ValueError, while the one-sided comparisons use
// ArithmeticError. Each operator registers this constant overload after the expression overload,
// so pybind11 tries the expression form first.
BoundedPtr EqConstant(LinearExpr& self, IntArg rhs) {
  if (rhs.value == kInt64Min || rhs.value == kInt64Max) {
    Raise(PyExc_ValueError, "== INT_MIN or INT_MAX is not supported");
  }
  return CompareWithConstant(self, rhs.value, &LinearExpr::EqCst);
}
// The only constant comparison that accepts every int64 value, including both extremes.
BoundedPtr NeConstant(LinearExpr& self, IntArg rhs) {
  return CompareWithConstant(self, rhs.value, &LinearExpr::NeCst);
}
// Only the low extreme is refused: x <= INT64_MIN raises, while x <= INT64_MAX reaches LeCst.
BoundedPtr LeConstant(LinearExpr& self, IntArg rhs) {
  if (rhs.value == kInt64Min) {
    Raise(PyExc_ArithmeticError, "<= INT_MIN is not supported");
  }
  return CompareWithConstant(self, rhs.value, &LinearExpr::LeCst);
}
// Strict form of the rule in LeConstant: INT64_MIN raises, and every other value reaches LtCst.
BoundedPtr LtConstant(LinearExpr& self, IntArg rhs) {
  if (rhs.value == kInt64Min) {
    Raise(PyExc_ArithmeticError, "< INT_MIN is not supported");
  }
  return CompareWithConstant(self, rhs.value, &LinearExpr::LtCst);
}
// Mirror of LeConstant: only INT64_MAX is refused, and x >= INT64_MIN reaches GeCst.
BoundedPtr GeConstant(LinearExpr& self, IntArg rhs) {
  if (rhs.value == kInt64Max) {
    Raise(PyExc_ArithmeticError, ">= INT_MAX is not supported");
  }
  return CompareWithConstant(self, rhs.value, &LinearExpr::GeCst);
}
// Mirror of LtConstant: INT64_MAX raises, and every other value reaches GtCst.
BoundedPtr GtConstant(LinearExpr& self, IntArg rhs) {
  if (rhs.value == kInt64Max) {
    Raise(PyExc_ArithmeticError, "> INT_MAX is not supported");
  }
  return CompareWithConstant(self, rhs.value, &LinearExpr::GtCst);
}

// ---------------------------------------------------------------------------
// Refused operators.

template <const char* kText>
void RefuseBinary(const ExprPtr&, const py::object&) {
  // The other operand is a plain py::object, so any argument matches and the call raises
  // NotImplementedError with the message chosen at compile time. The exception propagates instead
  // of returning NotImplemented, so Python does not go on to the reflected operator.
  Raise(PyExc_NotImplementedError, kText);
}

// Self is typed as the class the method is registered on, so that the
// signature names that class.
template <const char* kText, typename Self = LinearExpr>
void RefuseUnary(const std::shared_ptr<Self>&) {
  // Unary form of RefuseBinary, used for abs() and truth tests.
  Raise(PyExc_NotImplementedError, kText);
}

// The messages serve as template arguments of RefuseBinary and RefuseUnary, which is why they are
// named constexpr arrays and not literals.
constexpr char kDivText[] =
    "calling / on a linear expression is not supported, please use "
    "CpModel.add_division_equality";
constexpr char kFloorDivText[] =
    "calling // on a linear expression is not supported, please use "
    "CpModel.add_division_equality";
constexpr char kModText[] =
    "calling %% on a linear expression is not supported, please use "
    "CpModel.add_modulo_equality";
constexpr char kPowText[] =
    "calling ** on a linear expression is not supported, please use "
    "CpModel.add_multiplication_equality";
constexpr char kLShiftText[] =
    "calling left shift on a linear expression is not supported";
constexpr char kRShiftText[] =
    "calling right shift on a linear expression is not supported";
constexpr char kAndText[] =
    "calling and on a linear expression is not supported";
constexpr char kOrText[] = "calling or on a linear expression is not supported";
constexpr char kXorText[] =
    "calling xor on a linear expression is not supported";
constexpr char kAbsText[] =
    "calling abs() on a linear expression is not supported, please use "
    "CpModel.add_abs_equality";
// Truth tests on a plain expression, as in `if expr:` or with and/or/not, raise instead of using
// object truthiness.
constexpr char kExprBoolText[] =
    "Evaluating a LinearExpr instance as a Boolean is not supported.";
constexpr char kLiteralBoolText[] =
    "Evaluating a Literal as a Boolean valueis not supported.";

// ---------------------------------------------------------------------------
// SumArray: growth in place of temporaries.

// The Python reference count of a sum that only the caller's expression
// holds, seen from inside an operator: the one outside reference, the bound
// method, the argument tuple and the binding's own reference.
constexpr int kTemporaryRefCount = 4;

// Recovers the owning shared_ptr from a reference. This adds one owner, which OnlyPythonOwnsSum
// allows for. The sum has to be held by a shared_ptr already, as the pybind11 holder of SumArray
// is.
std::shared_ptr<SumArray> SharedSum(SumArray& sum) {
  return std::static_pointer_cast<SumArray>(sum.shared_from_this());
}

// Whether the sum may grow in place: no native owner besides its Python
// object (an expression that contains the sum must never change behind the
// user's back).  `sum` is one extra owner made by SharedSum.
bool OnlyPythonOwnsSum(const std::shared_ptr<SumArray>& sum) {
  // A use count of 2 means the wrapper's holder plus the copy from SharedSum. Any third owner,
  // such as an expression containing this sum, raises the count to 3 or more and sends the caller
  // down the new-expression path.
  return sum.use_count() <= 2;
}

// The left operand of a SumArray operator, and whether it is a temporary
// that may grow in place.  Reads the reference count before anything else.
std::shared_ptr<SumArray> LeftSum(const py::object& self, bool* temporary) {
  // Example: in (a + b) + c the intermediate has exactly the four references counted in
  // kTemporaryRefCount and may grow. After s = a + b, the call s + c sees a fifth reference from
  // the name s, so s is left as it is.
  const bool python_temporary = self.ref_count() == kTemporaryRefCount;
  std::shared_ptr<SumArray> sum = SharedSum(self.cast<SumArray&>());
  *temporary = python_temporary && OnlyPythonOwnsSum(sum);
  return sum;
}

// Keeps a new reference to the left operand; the SumResult caster gives it back to Python
// unchanged.
SumResult Grown(const py::object& self) { return {self, nullptr}; }
// Leaves self empty, so the caster converts expr instead.
SumResult Built(ExprPtr expr) { return {py::object(), std::move(expr)}; }

// a + other with a SumArray on the left. A temporary sum gets other appended and returns itself;
// any other sum is left to Add, which builds a new expression.
SumResult SumAddExpr(const py::object& self, ExprPtr other) {
  bool temporary;
  std::shared_ptr<SumArray> sum = LeftSum(self, &temporary);
  if (!temporary) return Built(sum->Add(std::move(other)));
  sum->AddInPlace(std::move(other));
  return Grown(self);
}

// Also bound as __radd__; for 3 + s Python calls s.__radd__(3), so self is still the sum.
SumResult SumAddInt(const py::object& self, IntArg cst) {
  bool temporary;
  std::shared_ptr<SumArray> sum = LeftSum(self, &temporary);
  if (!temporary) return Built(sum->AddInt(cst.value));
  sum->AddIntInPlace(cst.value);
  return Grown(self);
}

// Float counterpart of SumAddInt, likewise reused for __radd__.
SumResult SumAddFloat(const py::object& self, double cst) {
  bool temporary;
  std::shared_ptr<SumArray> sum = LeftSum(self, &temporary);
  if (!temporary) return Built(sum->AddFloat(cst));
  sum->AddFloatInPlace(cst);
  return Grown(self);
}

// The in-place path appends the negation of other, which keeps the sum a plain list of added
// terms; the other path leaves the whole subtraction to Sub.
SumResult SumSubExpr(const py::object& self, ExprPtr other) {
  bool temporary;
  std::shared_ptr<SumArray> sum = LeftSum(self, &temporary);
  if (!temporary) return Built(sum->Sub(std::move(other)));
  sum->AddInPlace(other->Neg());
  return Grown(self);
}

// In-place subtraction of an int64 constant; see the note below on why it is not negated.
SumResult SumSubInt(const py::object& self, IntArg cst) {
  bool temporary;
  std::shared_ptr<SumArray> sum = LeftSum(self, &temporary);
  if (!temporary) return Built(sum->SubInt(cst.value));
  // Subtracts directly: the negation of INT64_MIN does not exist.
  sum->SubIntInPlace(cst.value);
  return Grown(self);
}

// Negating a double is exact, so unlike the integer case the float constant is added with its sign
// flipped.
SumResult SumSubFloat(const py::object& self, double cst) {
  bool temporary;
  std::shared_ptr<SumArray> sum = LeftSum(self, &temporary);
  if (!temporary) return Built(sum->SubFloat(cst));
  sum->AddFloatInPlace(-cst);
  return Grown(self);
}

// += and -= grow the sum that the Python name holds, unless an expression
// also holds it; then they build a new expression as + and - do.
ExprPtr SumIAddExpr(SumArray& self, ExprPtr other) {
  // No Python reference test here: Python rebinds the name to whatever is returned, so only native
  // owners matter. Other names bound to the same sum see the growth, as with += on a Python list.
  std::shared_ptr<SumArray> sum = SharedSum(self);
  if (OnlyPythonOwnsSum(sum)) return sum->AddInPlace(std::move(other));
  return sum->Add(std::move(other));
}

// Integer constant += on a sum: grows the sum when only Python owns it, otherwise builds a new
// expression with AddInt.
ExprPtr SumIAddInt(SumArray& self, IntArg cst) {
  std::shared_ptr<SumArray> sum = SharedSum(self);
  if (OnlyPythonOwnsSum(sum)) return sum->AddIntInPlace(cst.value);
  return sum->AddInt(cst.value);
}

// Float constant += on a sum, with the same ownership rule as SumIAddInt.
ExprPtr SumIAddFloat(SumArray& self, double cst) {
  std::shared_ptr<SumArray> sum = SharedSum(self);
  if (OnlyPythonOwnsSum(sum)) return sum->AddFloatInPlace(cst);
  return sum->AddFloat(cst);
}

// In place, -= appends the negation of other, as in SumSubExpr.
ExprPtr SumISubExpr(SumArray& self, ExprPtr other) {
  std::shared_ptr<SumArray> sum = SharedSum(self);
  if (OnlyPythonOwnsSum(sum)) return sum->AddInPlace(other->Neg());
  return sum->Sub(std::move(other));
}

// Uses SubIntInPlace for the same reason as SumSubInt: negating INT64_MIN would overflow.
ExprPtr SumISubInt(SumArray& self, IntArg cst) {
  std::shared_ptr<SumArray> sum = SharedSum(self);
  if (OnlyPythonOwnsSum(sum)) return sum->SubIntInPlace(cst.value);
  return sum->SubInt(cst.value);
}

// In place, the float constant is added with its sign flipped, which is exact for doubles.
ExprPtr SumISubFloat(SumArray& self, double cst) {
  std::shared_ptr<SumArray> sum = SharedSum(self);
  if (OnlyPythonOwnsSum(sum)) return sum->AddFloatInPlace(-cst);
  return sum->SubFloat(cst);
}

// Python constructor of SumArray. None elements arrive as null pointers, so every element is
// checked before the sum is built, and a single None fails the whole call with TypeError.
std::shared_ptr<SumArray> NewSumArray(std::vector<ExprPtr> exprs,
                                      IntArg int_offset, double double_offset) {
  for (const ExprPtr& e : exprs) {
    if (e == nullptr) Raise(PyExc_TypeError, kNoneExpression);
  }
  return std::make_shared<SumArray>(std::move(exprs), int_offset.value,
                                    double_offset);
}

// ---------------------------------------------------------------------------
// Flattened and affine expressions, bounded expressions.

void CheckExpr(const ExprPtr& expr) {
  // Shared None check for the constructors below; it raises TypeError with kNoneExpression.
  if (expr == nullptr) Raise(PyExc_TypeError, kNoneExpression);
}

// Builds the flattened float form; only None is refused.
std::shared_ptr<FlatFloatExpr> NewFlatFloatExpr(ExprPtr expr) {
  CheckExpr(expr);
  return std::make_shared<FlatFloatExpr>(std::move(expr));
}

std::shared_ptr<FlatIntExpr> NewFlatIntExpr(ExprPtr expr) {
  CheckExpr(expr);
  // Here expr is copied, not moved, because the error message below still needs its debug text
  // after construction.
  auto flat = std::make_shared<FlatIntExpr>(expr);
  // A flattened form that is not ok is released and reported with the source expression's text.
  if (!flat->ok()) {
    flat.reset();
    Raise(PyExc_TypeError,
          absl::StrCat("Tried to build a FlatIntExpr from a linear expression "
                       "with floating point coefficients or constants:  ",
                       expr->DebugString()));
  }
  return flat;
}

// Builds the float affine form from expr, coefficient and offset; only None is refused.
std::shared_ptr<FloatAffine> NewFloatAffine(ExprPtr expr, double coeff,
                                            double offset) {
  CheckExpr(expr);
  return std::make_shared<FloatAffine>(std::move(expr), coeff, offset);
}

// Integer affine form; coefficient and offset arrive through IntArg as int64.
std::shared_ptr<IntAffine> NewIntAffine(ExprPtr expr, IntArg coeff,
                                        IntArg offset) {
  CheckExpr(expr);
  return std::make_shared<IntAffine>(std::move(expr), coeff.value,
                                     offset.value);
}

// The domain arrives as a pointer so that None reaches the body: it fails
// as an empty reference (RuntimeError without text) instead of silently
// trying the next constructor.
const Domain& DomainRef(const Domain* domain) {
  if (domain == nullptr) throw std::runtime_error("");
  return *domain;
}

// The domain is checked before the expression, so a call with both set to None raises the
// RuntimeError and not the TypeError.
BoundedPtr NewBounded(ExprPtr expr, const Domain* domain) {
  Domain copy = DomainRef(domain);
  CheckExpr(expr);
  return std::make_shared<BoundedLinearExpression>(std::move(expr), copy);
}

// Constructor for two expressions (pos and neg) bounded by domain; it is registered after the
// (expr, domain) form.
BoundedPtr NewBoundedDifference(ExprPtr pos, ExprPtr neg,
                                const Domain* domain) {
  Domain copy = DomainRef(domain);
  CheckExpr(pos);
  CheckExpr(neg);
  return std::make_shared<BoundedLinearExpression>(std::move(pos),
                                                   std::move(neg), copy);
}

// Returns the value when CastToBool reports that it could decide one; otherwise raises
// NotImplementedError with the expression's text.
bool BoundedToBool(const BoundedLinearExpression& self) {
  bool value = false;
  if (self.CastToBool(&value)) return value;
  Raise(PyExc_NotImplementedError,
        absl::StrCat("Evaluating a BoundedLinearExpression '", self.ToString(),
                     "'instance as a Boolean is not supported."));
}

// ---------------------------------------------------------------------------
// Literals and variables.

std::shared_ptr<Literal> NegateBoolean(BaseIntVar& self) {
  // Only a Boolean variable can be negated; any other variable raises TypeError before negated()
  // is called.
  if (!self.is_boolean()) {
    Raise(PyExc_TypeError,
          "negated() is only supported for Boolean variables.");
  }
  return self.negated();
}

// Called first by every NotBooleanVariable-specific binding, so a negation whose base variable is
// gone raises ReferenceError instead of reading from it. Uses inside expressions go through the
// translator in RegisterLinearExpressions instead.
void CheckVariableAlive(const NotBooleanVariable& self) {
  if (!self.ok())
    Raise(PyExc_ReferenceError, "The base variable is not valid.");
}

// The four functions below share one pattern: a liveness check, then a plain forward to the method
// of the same role.
int32_t NegationIndex(NotBooleanVariable& self) {
  CheckVariableAlive(self);
  return self.index();
}
std::string NegationToString(NotBooleanVariable& self) {
  CheckVariableAlive(self);
  return self.ToString();
}
std::string NegationDebugString(NotBooleanVariable& self) {
  CheckVariableAlive(self);
  return self.DebugString();
}
std::shared_ptr<Literal> NegationNegated(NotBooleanVariable& self) {
  CheckVariableAlive(self);
  return self.negated();
}

// Docstring shared by Literal's negated and __invert__.
constexpr char kNegatedDoc[] =
    "Returns the negation of a literal (a Boolean variable or its\n"
    "negation).\n\nThis method implements the logical negation of a Boolean "
    "variable. It\nis only valid if the variable has a Boolean domain (0 or "
    "1).\n\nNote that this method is nilpotent: `x.negated().negated() == "
    "x`.\n\nReturns: The negation of the current literal.";
constexpr char kVarNegatedDoc[] =
    "Returns the negation of the current variable.";
constexpr char kNotNegatedDoc[] =
    "Returns the negation of the current literal, that is the original\n"
    "Boolean variable.";

constexpr char kLinearExprDoc[] =
    "A class to hold an integer or floating point linear expression.\n\n"
    "A linear expression is built from (integer or floating point)\n"
    "constants and variables. For example, `x + 2 * (y - z + 1)`.\n\n"
    "Linear expressions are used in Drovak models in constraints and in the\n"
    "objective.\n\n"
    "Note that constraints only accept linear expressions with integral\n"
    "coefficients and constants. On the other hand, The objective can be a\n"
    "linear expression with floating point coefficients and constants.\n\n"
    "You can define linear constraints as in:\n\n"
    "```\nmodel.add(x + 2 * y <= 5)\nmodel.add(sum(array_of_vars) == "
    "5)\n```\n\n"
    "- In Drovak, the objective is a linear expression:\n\n"
    "```\nmodel.minimize(x + 2 * y + z)\n```\n\n"
    "- For large arrays, using the LinearExpr class is faster that using\n"
    "the python `sum()` function. You can create constraints and the\n"
    "objective from lists of linear expressions or coefficients as follows:\n\n"
    "```\nmodel.minimize(tarvish.LinearExpr.sum(expressions))\n"
    "model.add(tarvish.LinearExpr.weighted_sum(expressions, coefficients) >= "
    "0)\n```";

constexpr char kLiteralDoc[] =
    "A class to hold a Boolean literal.\n\n"
    "A literal is a Boolean variable or its negation.\n\n"
    "Literals are used in Drovak models in constraints and in the\n"
    "objective.\n\n"
    "- You can define literal as in:\n\n"
    "```\nb1 = model.new_bool_var()\nb2 = model.new_bool_var()\n"
    "# Simple Boolean constraint.\nmodel.add_bool_or(b1, b2.negated())\n"
    "# We can use the ~ operator to negate a literal.\n"
    "model.add_bool_or(b1, ~b2)\n# Enforcement literals must be literals.\n"
    "x = model.new_int_var(0, 10, 'x')\n"
    "model.add(x == 5).only_enforced_if(~b1)\n```\n\n"
    "- Literals can be used directly in linear constraints or in the\n"
    "objective:\n\n```\nmodel.minimize(b1  + 2 * ~b2)\n```";

// ---------------------------------------------------------------------------
// Registration, one function per class.

void RegisterLinearExprClass(py::module_& m) {
  // The holder is shared_ptr, matching the ExprPtr that every expression method returns, so one
  // object can be shared by many expressions and by Python at the same time.
  py::class_<LinearExpr, ExprPtr> cls(m, "LinearExpr", kLinearExprDoc);
  // The term lambdas are named because each one is bound twice, as "term" and as "Term".
  auto term_int = [](ExprPtr expr, IntArg coeff) {
    return LinearExpr::TermInt(std::move(expr), coeff.value);
  };
  auto term_float = [](ExprPtr expr, double coeff) {
    return LinearExpr::TermFloat(std::move(expr), coeff);
  };
  // For term, affine and constant the integer overload is registered first and so is tried first.
  // Arguments marked none(false) reject None, and the call then fails with TypeError if no other
  // overload matches.
  cls.def_static("sum", &SumArguments, "Returns the sum(expressions).")
      .def_static("weighted_sum", &WeightedSum, py::arg("expressions"),
                  py::arg("coefficients"),
                  "Returns the sum of (expressions[i] * coefficients[i])")
      .def_static("term", term_int, py::arg("expr").none(false),
                  py::arg("coeff"), "Returns expr * coeff.")
      .def_static("term", term_float, py::arg("expr").none(false),
                  py::arg("coeff"), "Returns expr * coeff.")
      .def_static(
          "affine",
          [](ExprPtr expr, IntArg coeff, IntArg offset) {
            // Forwards the int64 values carried by IntArg to AffineInt.
            return LinearExpr::AffineInt(std::move(expr), coeff.value,
                                         offset.value);
          },
          py::arg("expr").none(false), py::arg("coeff"), py::arg("offset"),
          "Returns expr * coeff + offset.")
      .def_static("affine", &LinearExpr::AffineFloat,
                  py::arg("expr").none(false), py::arg("coeff"),
                  py::arg("offset"), "Returns expr * coeff + offset.")
      .def_static(
          "constant",
          [](IntArg value) { return LinearExpr::ConstantInt(value.value); },
          py::arg("value"),
          "Returns a new LinearExpr that is the given constant.")
      .def_static("constant", &LinearExpr::ConstantFloat, py::arg("value"),
                  "Returns a new LinearExpr that is the given constant.")
      .def_static("Sum", &SumArguments)
      .def_static("WeightedSum", &WeightedSum, py::arg("expressions"),
                  py::arg("coefficients"))
      .def_static("Term", term_int, py::arg("expr").none(false),
                  py::arg("coeff"), "Returns expr * coeff.")
      .def_static("Term", term_float, py::arg("expr").none(false),
                  py::arg("coeff"), "Returns expr * coeff.");

  // ToString and DebugString dispatch virtually, so each subclass, including Python subclasses of
  // BaseIntVar through PyBaseIntVar, prints in its own form.
  cls.def("__str__", &LinearExpr::ToString)
      .def("__repr__", &LinearExpr::DebugString)
      .def("is_integer", &LinearExpr::IsInteger, "");

  // Arithmetic.
  cls.def(
         "__add__",
         [](LinearExpr& self, ExprPtr other) { return self.Add(other); },
         py::arg("other").none(false), "Returns (this) + (other).")
      .def(
          "__add__",
          [](LinearExpr& self, IntArg cst) { return self.AddInt(cst.value); },
          py::arg("cst"), "Returns (this) + (cst).")
      .def(
          "__add__",
          [](LinearExpr& self, double cst) { return self.AddFloat(cst); },
          py::arg("cst"), "Returns (this) + (cst).")
      .def(
          "__radd__",
          [](LinearExpr& self, IntArg cst) { return self.AddInt(cst.value); },
          py::arg("cst"), "Returns (this) + (cst).")
      .def(
          "__radd__",
          [](LinearExpr& self, double cst) { return self.AddFloat(cst); },
          py::arg("cst"), "Returns (this) + (cst).")
      .def(
          "__sub__", [](LinearExpr& self, ExprPtr h) { return self.Sub(h); },
          py::arg("h").none(false), "Returns (this) - (other).")
      .def(
          "__sub__",
          [](LinearExpr& self, IntArg cst) { return self.SubInt(cst.value); },
          py::arg("cst"), "Returns (this) - (cst).")
      .def(
          "__sub__",
          [](LinearExpr& self, double cst) { return self.SubFloat(cst); },
          py::arg("cst"), "Returns (this) - (cst).")
      .def(
          "__rsub__",
          [](LinearExpr& self, ExprPtr other) { return self.RSub(other); },
          py::arg("other").none(false), "Returns (other) - (this).")
      .def(
          "__rsub__",
          [](LinearExpr& self, IntArg cst) { return self.RSubInt(cst.value); },
          py::arg("cst"), "Returns (cst) - (this).")
      .def(
          "__rsub__",
          [](LinearExpr& self, double cst) { return self.RSubFloat(cst); },
          py::arg("cst"), "Returns (cst) - (this).")
      .def(
          "__mul__",
          [](LinearExpr& self, IntArg cst) { return self.MulInt(cst.value); },
          py::arg("cst"), "Returns (this) * (cst).")
      .def(
          "__mul__",
          [](LinearExpr& self, double cst) { return self.MulFloat(cst); },
          py::arg("cst"), "Returns (this) * (cst).")
      .def(
          "__rmul__",
          [](LinearExpr& self, IntArg cst) { return self.MulInt(cst.value); },
          py::arg("cst"), "Returns (this) * (cst).")
      .def(
          "__rmul__",
          [](LinearExpr& self, double cst) { return self.MulFloat(cst); },
          py::arg("cst"), "Returns (this) * (cst).")
      .def(
          "__neg__", [](LinearExpr& self) { return self.Neg(); },
          "Returns -(this).");

  // Comparisons.
  cls.def("__eq__", &CompareExpr<&LinearExpr::Eq>, "Returns (this) == (rhs).")
      .def("__eq__", &EqConstant, "Returns (this) == (rhs).")
      .def("__ne__", &CompareExpr<&LinearExpr::Ne>, "Returns (this) != (rhs).")
      .def("__ne__", &NeConstant, "Returns (this) != (rhs).")
      .def("__le__", &CompareExpr<&LinearExpr::Le>, "Returns (this) <= (rhs).")
      .def("__le__", &LeConstant, "Returns (this) <= (rhs).")
      .def("__lt__", &CompareExpr<&LinearExpr::Lt>, "Returns (this) < (rhs).")
      .def("__lt__", &LtConstant, "Returns (this) < (rhs).")
      .def("__ge__", &CompareExpr<&LinearExpr::Ge>, "Returns (this) >= (rhs).")
      .def("__ge__", &GeConstant, "Returns (this) >= (rhs).")
      .def("__gt__", &CompareExpr<&LinearExpr::Gt>, "Returns (this) > (rhs).")
      .def("__gt__", &GtConstant, "Returns (this) > (rhs).");

  // Refused operators.
  cls.def("__div__", &RefuseBinary<kDivText>)
      .def("__truediv__", &RefuseBinary<kDivText>)
      .def("__floordiv__", &RefuseBinary<kFloorDivText>)
      .def("__mod__", &RefuseBinary<kModText>)
      .def("__pow__", &RefuseBinary<kPowText>)
      .def("__lshift__", &RefuseBinary<kLShiftText>)
      .def("__rshift__", &RefuseBinary<kRShiftText>)
      .def("__and__", &RefuseBinary<kAndText>)
      .def("__or__", &RefuseBinary<kOrText>)
      .def("__xor__", &RefuseBinary<kXorText>)
      .def("__abs__", &RefuseUnary<kAbsText>)
      .def("__bool__", &RefuseUnary<kExprBoolText>);
}

// Each flattened class exposes vars through the VarList caster, which reuses the Python objects of
// the variables. The constructors refuse None, and FlatIntExpr also refuses non-integral input.
void RegisterFlatExpressions(py::module_& m) {
  py::class_<FlatFloatExpr, LinearExpr, std::shared_ptr<FlatFloatExpr>>(
      m, "FlatFloatExpr",
      "A flattened and optimized floating point linear expression.\n\n"
      "It can be used to cache complex expressions as parsing them is only\n"
      "done once.")
      .def(py::init(&NewFlatFloatExpr))
      .def_property_readonly(
          "vars", [](const FlatFloatExpr& e) { return VarList{&e.vars()}; })
      .def_property_readonly("coeffs", &FlatFloatExpr::coeffs)
      .def_property_readonly("offset", &FlatFloatExpr::offset);

  // ok is still exposed, although NewFlatIntExpr raises before a non-ok instance reaches Python.
  py::class_<FlatIntExpr, LinearExpr, std::shared_ptr<FlatIntExpr>>(
      m, "FlatIntExpr",
      "A flattened and optimized integer linear expression.\n\n"
      "It can be used to cache complex expressions as parsing them is only\n"
      "done once.")
      .def(py::init(&NewFlatIntExpr))
      .def_property_readonly(
          "vars", [](const FlatIntExpr& e) { return VarList{&e.vars()}; })
      .def_property_readonly("coeffs", &FlatIntExpr::coeffs)
      .def_property_readonly("offset", &FlatIntExpr::offset)
      .def_property_readonly("ok", &FlatIntExpr::ok);
}

// Overrides LinearExpr's __add__, __radd__ and __sub__ with SumResult versions that may return the
// left operand itself. It adds __iadd__ and __isub__, which LinearExpr does not define, so += on
// any other expression falls back to __add__ and creates a new object.
void RegisterSumArray(py::module_& m) {
  py::class_<SumArray, LinearExpr, std::shared_ptr<SumArray>>(
      m, "SumArray",
      "A class to hold a sum of linear expressions, and optional integer and\n"
      "double offsets (at most one of them can be non-zero, this is\n"
      "DCHECKed).")
      .def(py::init(&NewSumArray))
      .def("__add__", &SumAddExpr, py::arg("other").none(false),
           "Returns (this) + (other).")
      .def("__add__", &SumAddInt, "Returns (this) + (cst).")
      .def("__add__", &SumAddFloat, py::arg("other").none(false),
           "Returns (this) + (cst).")
      .def("__radd__", &SumAddInt, py::arg("cst"), "Returns (this) + (cst).")
      .def("__radd__", &SumAddFloat, py::arg("cst"), "Returns (this) + (cst).")
      .def("__iadd__", &SumIAddExpr, py::arg("other").none(false),
           "Returns (this) + (other).")
      .def("__iadd__", &SumIAddInt, "Returns (this) + (cst).")
      .def("__iadd__", &SumIAddFloat, py::arg("other").none(false),
           "Returns (this) + (cst).")
      .def("__sub__", &SumSubExpr, py::arg("other").none(false),
           "Returns (this) - (other).")
      .def("__sub__", &SumSubInt, py::arg("cst"), "Returns (this) - (cst).")
      .def("__sub__", &SumSubFloat, py::arg("cst"), "Returns (this) - (cst).")
      .def("__isub__", &SumISubExpr, py::arg("other").none(false),
           "Returns (this) - (other).")
      .def("__isub__", &SumISubInt, "Returns (this) - (cst).")
      .def("__isub__", &SumISubFloat, py::arg("other").none(false),
           "Returns (this) - (cst).")
      .def_property_readonly("num_exprs", &SumArray::num_exprs)
      .def_property_readonly("int_offset", &SumArray::int_offset)
      .def_property_readonly("double_offset", &SumArray::double_offset);
}

// FloatAffine keeps double coefficient and offset; the properties return what the object stores.
void RegisterAffineExpressions(py::module_& m) {
  py::class_<FloatAffine, LinearExpr, std::shared_ptr<FloatAffine>>(
      m, "FloatAffine",
      "A class to hold linear_expr * a = b (a and b are floating point\n"
      "numbers).")
      .def(py::init(&NewFloatAffine))
      .def_property_readonly("expression", &FloatAffine::expression)
      .def_property_readonly("coefficient", &FloatAffine::coefficient)
      .def_property_readonly("offset", &FloatAffine::offset);

  // Integer counterpart; coefficient and offset are int64 and arrive through IntArg.
  py::class_<IntAffine, LinearExpr, std::shared_ptr<IntAffine>>(
      m, "IntAffine",
      "A class to hold linear_expr * a = b (a and b are integers).")
      .def(py::init(&NewIntAffine))
      .def_property_readonly("expression", &IntAffine::expression,
                             "Returns the linear expression.")
      .def_property_readonly("coefficient", &IntAffine::coefficient,
                             "Returns the coefficient.")
      .def_property_readonly("offset", &IntAffine::offset,
                             "Returns the offset.");
}

// Literal binds negated, __invert__ and Not directly to Literal::negated. BaseIntVar and
// NotBooleanVariable register their own versions, which first check the Boolean domain or that the
// base variable is still alive.
void RegisterLiterals(py::module_& m) {
  py::class_<Literal, LinearExpr, std::shared_ptr<Literal>>(m, "Literal",
                                                            kLiteralDoc)
      .def_property_readonly("index", &Literal::index,
                             "Returns the index of the current literal.")
      .def("negated", &Literal::negated, kNegatedDoc)
      .def("__invert__", &Literal::negated, kNegatedDoc)
      .def("__bool__", &RefuseUnary<kLiteralBoolText, Literal>)
      .def("__hash__", &Literal::Hash)
      .def("Not", &Literal::negated)
      .def("Index", &Literal::index);

  // PyBaseIntVar is the trampoline. With two factories per init, pybind11 uses the first when the
  // Python class is exactly BaseIntVar and the second for Python subclasses, so only subclasses
  // pay for override look-ups.
  py::class_<BaseIntVar, PyBaseIntVar, Literal, std::shared_ptr<BaseIntVar>>(
      m, "BaseIntVar",
      "A class to hold a variable index. It is the base class for Integer\n"
      "variables.")
      // One allocation for the variable and its reference counts: long
      // sums touch both for every term.
      .def(py::init(
          [](int32_t index) { return std::make_shared<BaseIntVar>(index); },
          [](int32_t index) { return std::make_shared<PyBaseIntVar>(index); }))
      .def(py::init(
          [](int32_t index, bool is_boolean) {
            return std::make_shared<BaseIntVar>(index, is_boolean);
          },
          [](int32_t index, bool is_boolean) {
            // Python subclasses must define __str__ and __repr__, since PyBaseIntVar forwards them
            // as pure overrides.
            return std::make_shared<PyBaseIntVar>(index, is_boolean);
          }))
      .def_property_readonly("index", &BaseIntVar::index, "")
      .def_property_readonly(
          "is_boolean", &BaseIntVar::is_boolean,
          "Returns true if the variable has a Boolean domain (0 or 1).")
      .def("__str__", &BaseIntVar::ToString)
      .def("__repr__", &BaseIntVar::DebugString)
      .def("negated", &NegateBoolean, kVarNegatedDoc)
      .def("__invert__", &NegateBoolean, kVarNegatedDoc)
      .def("Not", &NegateBoolean)
      .def("Index", &BaseIntVar::index);

  // index, text forms and negation all go through the liveness check; the methods inherited from
  // Literal and LinearExpr do not.
  py::class_<NotBooleanVariable, Literal, std::shared_ptr<NotBooleanVariable>>(
      m, "NotBooleanVariable", "A class to hold a negated variable index.")
      .def_property_readonly("index", &NegationIndex, "")
      .def("__str__", &NegationToString)
      .def("__repr__", &NegationDebugString)
      .def("negated", &NegationNegated, kNotNegatedDoc)
      .def("__invert__", &NegationNegated, kNotNegatedDoc)
      .def("Not", &NegationNegated, kNotNegatedDoc);
}

// Two constructors, (expr, domain) and (pos, neg, domain). A None domain raises RuntimeError
// inside the body (see DomainRef) and does not fall through to the other overload.
void RegisterBoundedLinearExpression(py::module_& m) {
  py::class_<BoundedLinearExpression, BoundedPtr>(
      m, "BoundedLinearExpression",
      "A class to hold a linear expression with bounds.")
      .def(py::init(&NewBounded))
      .def(py::init(&NewBoundedDifference))
      .def_property_readonly("bounds", &BoundedLinearExpression::bounds)
      .def_property_readonly("vars",
                             [](const BoundedLinearExpression& e) {
                               // Same VarList path as the flattened expressions; the list reuses
                               // the live variable objects.
                               return VarList{&e.vars()};
                             })
      .def_property_readonly("coeffs", &BoundedLinearExpression::coeffs)
      .def_property_readonly("offset", &BoundedLinearExpression::offset)
      .def_property_readonly("ok", &BoundedLinearExpression::ok)
      .def("__str__", &BoundedLinearExpression::ToString)
      .def("__repr__", &BoundedLinearExpression::DebugString)
      .def("__bool__", &BoundedToBool);
}

}  // namespace

// Registers the translator first, then the classes with each base before its subclasses, as
// pybind11 requires for the base classes named in py::class_.
void RegisterLinearExpressions(py::module_& m) {
  // A negation whose variable is gone, met inside an expression.
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      // With a null pointer nothing is rethrown, and the translator leaves the error state
      // unchanged.
      if (p) std::rethrow_exception(p);
    } catch (const ExpiredVariableError& e) {
      // ExpiredVariableError becomes a ReferenceError carrying its message. Because the translator
      // is module-local, other exceptions rethrown here leave the catch and go on to later
      // translators.
      PyErr_SetString(PyExc_ReferenceError, e.what());
    }
  });
  // LinearExpr comes first because every other class here, except BoundedLinearExpression, names
  // it as a base.
  RegisterLinearExprClass(m);
  RegisterFlatExpressions(m);
  RegisterSumArray(m);
  RegisterAffineExpressions(m);
  RegisterLiterals(m);
  RegisterBoundedLinearExpression(m);
}

}  // namespace velmora::sat::python
