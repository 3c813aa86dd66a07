// fennix's model builder: to_mpmodel_proto, MPModelExportOptions and Fennix
// with its bulk loaders.  RegisterModelBuilder registers the expression
// classes first (fennix_expr_bindings.cc), then these.

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Eigen/Core"
#include "absl/strings/str_cat.h"
#include "kelvane/linear_solver/linear_expr.h"
#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/linear_solver/model_builder.h"
#include "kelvane/linear_solver/model_exporter.h"
#include "kelvane/linear_solver/python/fennix_binding_helpers.h"
#include "kelvane/linear_solver/python/fennix_registration.h"
#include "kelvane/python/proto_caster.h"
#include "pybind11/eigen.h"
#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"
#include "kelvane/python/stl.h"

namespace velmora::tesk::python {

// A row-major sparse matrix read straight from a scipy.sparse.csr_matrix.
// Its arrays are checked on loading (monotone row pointers, column indices
// inside the matrix), so a hand-edited matrix can never make the loader read
// outside them.
struct CsrMatrix {
  // Stored values in row order; entry k sits in the column indices[k]. forcecast on loading turns,
  // for example, float32 data into doubles.
  pybind11::array_t<double, pybind11::array::c_style> data;
  // Column of each stored entry, narrowed to int32 on loading. Check keeps every entry that a row
  // points at inside [0, cols).
  pybind11::array_t<int32_t, pybind11::array::c_style> indices;
  // Row r owns the entries in [indptr[r], indptr[r+1]). After Check, the array has exactly rows +
  // 1 elements, starts at 0 and never decreases.
  pybind11::array_t<int32_t, pybind11::array::c_style> indptr;
  // Taken from the matrix's shape tuple. Check keeps both rows and cols between 0 and the largest
  // int, so they fit the model's int indices.
  int64_t rows = 0;
  int64_t cols = 0;
};

}  // namespace velmora::tesk::python

namespace pybind11::detail {

// Lets pybind11 accept a CsrMatrix parameter from Python: load fills `value`, and the name below
// is what signatures and error messages show.
template <>
struct type_caster<velmora::tesk::python::CsrMatrix> {
  // Declares the `value` member that load fills, and the Python type name used in docstrings.
  PYBIND11_TYPE_CASTER(velmora::tesk::python::CsrMatrix,
                       const_name("scipy.sparse.csr_matrix[numpy.float64]"));

  // Returns false for None or for anything scipy cannot turn into a csr_matrix, so pybind11
  // reports a TypeError. Once a CSR matrix is in hand, bad contents raise ValueError through Check
  // instead. The convert flag is ignored, so a dense array or another sparse format is converted
  // even on pybind11's first, no-convert pass.
  bool load(handle src, bool) {
    if (!src || src.is_none()) return false;
    // The scipy.sparse module is imported on every load.
    object csr_type = module_::import("scipy.sparse").attr("csr_matrix");
    object matrix = reinterpret_borrow<object>(src);
    if (!isinstance(matrix, csr_type)) {
      try {
        // Converts a dense array, a list of lists or another sparse format into CSR. A constructor
        // error is swallowed so the load just fails.
        matrix = csr_type(matrix);
      } catch (const error_already_set&) {
        return false;
      }
    }
    using Doubles = array_t<double, array::c_style | array::forcecast>;
    using Ints = array_t<int32_t, array::c_style | array::forcecast>;
    // forcecast converts the dtype (for example int64 indices to int32) and copies to C order when
    // needed. A failed conversion leaves an empty handle, which is tested below.
    value.data = Doubles::ensure(matrix.attr("data"));
    value.indices = Ints::ensure(matrix.attr("indices"));
    value.indptr = Ints::ensure(matrix.attr("indptr"));
    // Clears any Python error left from the conversions, so returning false does not leave an
    // exception pending.
    if (!value.data || !value.indices || !value.indptr) {
      PyErr_Clear();
      return false;
    }
    // Casting to tuple throws if shape is not a tuple, and the size test rejects anything but two
    // dimensions.
    tuple shape = matrix.attr("shape");
    if (shape.size() != 2) return false;
    value.rows = shape[0].cast<int64_t>();
    value.cols = shape[1].cast<int64_t>();
    // Check either returns or throws value_error, which pybind11 raises as ValueError. So load
    // never returns true with arrays the loader could overrun.
    Check(value);
    return true;
  }

 private:
  // Example: rows=2, cols=3, indptr [0,2,3], indices [0,2,1] passes. indptr [0,3,2] fails as
  // inconsistent, and an index of 3 fails as out of range. The order matters: the length test
  // comes before indptr[0] and indptr[rows] are read.
  static void Check(const velmora::tesk::python::CsrMatrix& m) {
    constexpr char kPrefix[] = "constraint_matrix is not a valid CSR matrix: ";
    if (m.rows < 0 || m.cols < 0 || m.rows > std::numeric_limits<int>::max() ||
        m.cols > std::numeric_limits<int>::max()) {
      throw value_error(std::string(kPrefix) + "bad shape");
    }
    // With rows = 0, indptr must still hold exactly one element, so reading indptr[0] below stays
    // in bounds.
    if (m.indptr.size() != m.rows + 1) {
      throw value_error(std::string(kPrefix) + "indptr has the wrong length");
    }
    const int32_t* indptr = m.indptr.data();
    const int32_t* indices = m.indices.data();
    // Using the smaller of the two lengths bounds the row pointers for both arrays at once, even
    // when data and indices differ in length.
    const int64_t stored = std::min<int64_t>(m.indices.size(), m.data.size());
    if (indptr[0] != 0) {
      throw value_error(std::string(kPrefix) + "indptr does not start at 0");
    }
    for (int64_t r = 0; r < m.rows; ++r) {
      // With indptr[0] == 0, each step non-decreasing and each pointer at most `stored`,
      // indptr[rows] is at most `stored`. That bounds the index scan below and the copy loop in
      // FillModelFromSparseData.
      if (indptr[r + 1] < indptr[r] || indptr[r + 1] > stored) {
        throw value_error(std::string(kPrefix) + "indptr is not consistent");
      }
    }
    // Only entries some row points at are checked; any entries stored past indptr[rows] are never
    // read.
    for (int64_t k = 0; k < indptr[m.rows]; ++k) {
      if (indices[k] < 0 || indices[k] >= m.cols) {
        throw value_error(std::string(kPrefix) + "column index out of range");
      }
    }
  }
};

}  // namespace pybind11::detail

namespace velmora::tesk::python {
namespace {

namespace py = ::pybind11;

// Messages passed to NotNone when a None reaches a pointer parameter.
constexpr char kNoneBuilder[] = "a Fennix model builder is required, not None";
constexpr char kNoneVar[] = "a Variable is required, not None";

// ---------------------------------------------------------------------------
// Forwarders whose int parameters refuse non-integral numbers.

template <typename T>
struct Strict {
  using type = T;
};
// Only int is swapped for Int32. double, bool and string parameters keep their types, so a float
// index is refused while a coefficient still accepts a Python int.
template <>
struct Strict<int> {
  using type = Int32;
};

// Wraps a Fennix member function in a lambda taking self plus the same parameters, with each int
// parameter taken as Int32. std::decay_t drops const and references, so a const std::string&
// parameter is taken by value.
template <typename R, typename... Args>
auto Forward(R (Fennix::*member)(Args...)) {
  return [member](Fennix& self,
                  typename Strict<std::decay_t<Args>>::type... args) -> R {
    // Each Int32 argument is handed on where the member expects an int.
    return (self.*member)(args...);
  };
}
// Overload for const members such as the getters; the lambda then takes self as const Fennix&.
template <typename R, typename... Args>
auto Forward(R (Fennix::*member)(Args...) const) {
  return [member](const Fennix& self,
                  typename Strict<std::decay_t<Args>>::type... args) -> R {
    return (self.*member)(args...);
  };
}

// ---------------------------------------------------------------------------
// Members with a body of their own.

const MPModelProto& ToMpModelProto(const Fennix* helper) {
  // Taking the builder by pointer lets None reach NotNone, which raises with kNoneBuilder instead
  // of pybind11's generic argument error.
  return NotNone(helper, kNoneBuilder)->model();
}

// Same None handling for the model to copy from; the work is done by Fennix::OverwriteModel.
void OverwriteModel(Fennix& self, const Fennix* other) {
  self.OverwriteModel(*NotNone(other, kNoneBuilder));
}

// The options are taken by reference: None fails the call with an empty
// RuntimeError, as for any missing reference argument.
const MPModelExportOptions& Options(const MPModelExportOptions* options) {
  if (options == nullptr) throw py::cast_error("");
  return *options;
}

// The three export wrappers add only the None handling through Options; the exporting itself is
// done by the Fennix members.
std::string ExportToMpsString(const Fennix& self,
                              const MPModelExportOptions* options) {
  return self.ExportToMpsString(Options(options));
}
// Same as above, producing LP text.
std::string ExportToLpString(const Fennix& self,
                             const MPModelExportOptions* options) {
  return self.ExportToLpString(Options(options));
}
// Same options handling; the bool result comes straight from Fennix::WriteToMpsFile.
bool WriteToMpsFile(const Fennix& self, const std::string& filename,
                    const MPModelExportOptions* options) {
  return self.WriteToMpsFile(filename, Options(options));
}

[[noreturn]] void RaiseSize(const char* what, int64_t size, int64_t expected) {
  throw std::invalid_argument(absl::StrCat(what, size, expected));
}

// Appends nv variables and nc constraints to whatever the model already holds. Every size check
// runs before the first change, so a bad argument leaves the model untouched.
void FillModelFromSparseData(Fennix& self,
                             const Eigen::VectorXd& variable_lower_bound,
                             const Eigen::VectorXd& variable_upper_bound,
                             const Eigen::VectorXd& objective_coefficients,
                             const Eigen::VectorXd& constraint_lower_bounds,
                             const Eigen::VectorXd& constraint_upper_bounds,
                             const CsrMatrix& constraint_matrix) {
  // The lower-bound vectors fix nv and nc, and every other vector and the matrix shape are
  // compared against them. Example: bounds of size 3 with 2 objective coefficients raise "Invalid
  // size 2 for linear_objective_coefficients. Expected: 3".
  const int64_t nv = variable_lower_bound.size();
  const int64_t nc = constraint_lower_bounds.size();
  if (variable_upper_bound.size() != nv) {
    throw std::invalid_argument(
        absl::StrCat("Invalid size ", variable_upper_bound.size(),
                     " for variable_upper_bounds. Expected: ", nv));
  }
  if (objective_coefficients.size() != variable_upper_bound.size()) {
    throw std::invalid_argument(
        absl::StrCat("Invalid size ", objective_coefficients.size(),
                     " for linear_objective_coefficients. Expected: ", nv));
  }
  if (constraint_upper_bounds.size() != nc) {
    throw std::invalid_argument(
        absl::StrCat("Invalid size ", constraint_upper_bounds.size(),
                     " for constraint_upper_bounds. Expected: ", nc));
  }
  if (constraint_matrix.cols != variable_upper_bound.size()) {
    throw std::invalid_argument(
        absl::StrCat("Invalid number of columns ", constraint_matrix.cols,
                     " in constraint_matrix. Expected: ", nv));
  }
  if (constraint_matrix.rows != constraint_upper_bounds.size()) {
    throw std::invalid_argument(
        absl::StrCat("Invalid number of rows ", constraint_matrix.rows,
                     " in constraint_matrix. Expected: ", nc));
  }
  // Written as a subtraction so the test cannot overflow. Example: with 2147483600 variables
  // already present, nv = 100 exceeds the 47 left, so length_error is thrown before anything is
  // added.
  MPModelProto* model = self.mutable_model();
  if (nv > std::numeric_limits<int>::max() - model->variable_size() ||
      nc > std::numeric_limits<int>::max() - model->constraint_size()) {
    throw std::length_error("the model would hold too many elements");
  }
  // Reserves the final count once instead of growing repeatedly; the cast cannot truncate after
  // the check above.
  model->mutable_variable()->Reserve(model->variable_size() +
                                     static_cast<int>(nv));
  for (int64_t i = 0; i < nv; ++i) {
    MPVariableProto* var = model->add_variable();
    var->set_lower_bound(variable_lower_bound[i]);
    var->set_upper_bound(variable_upper_bound[i]);
    var->set_objective_coefficient(objective_coefficients[i]);
  }
  // Entries are copied as stored: explicit zeros and repeated columns stay,
  // and column c names the model's variable c.
  const int32_t* indptr = constraint_matrix.indptr.data();
  const int32_t* indices = constraint_matrix.indices.data();
  const double* values = constraint_matrix.data.data();
  model->mutable_constraint()->Reserve(model->constraint_size() +
                                       static_cast<int>(nc));
  for (int64_t j = 0; j < nc; ++j) {
    MPConstraintProto* ct = model->add_constraint();
    ct->set_lower_bound(constraint_lower_bounds[j]);
    ct->set_upper_bound(constraint_upper_bounds[j]);
    // Row pointers are int32 and, by Check, non-decreasing and within the stored arrays. So end -
    // begin is never negative and k stays in bounds.
    const int begin = indptr[j];
    const int end = indptr[j + 1];
    ct->mutable_var_index()->Reserve(end - begin);
    ct->mutable_coefficient()->Reserve(end - begin);
    for (int k = begin; k < end; ++k) {
      ct->add_var_index(indices[k]);
      ct->add_coefficient(values[k]);
    }
  }
}

// Checks that `count` more variables fit in the model.
void CheckRoomForVariables(const Fennix& self, int64_t count) {
  // Subtraction form again, so the test itself cannot overflow. Example: 2147483600 existing
  // variables plus a count of 100 is refused.
  if (count > std::numeric_limits<int>::max() - self.num_variables()) {
    throw std::invalid_argument(absl::StrCat(
        "Cannot add ", count, " variables to a model of ",
        self.num_variables(), " variables: more than 2147483647 in all"));
  }
}

// Adds variable j of a block and returns its index.
int AddBlockVariable(Fennix& self, int64_t j, double lb, double ub,
                     bool is_integral, const std::string& prefix) {
  // The index comes from AddVar. j is the position inside the block, not the model index, so
  // prefix "x" and j = 4 give the name "x4" whatever index the variable gets. An empty prefix
  // leaves the variable unnamed.
  const int index = self.AddVar();
  self.SetVarLowerBound(index, lb);
  self.SetVarUpperBound(index, ub);
  self.SetVarIntegrality(index, is_integral);
  if (!prefix.empty()) self.SetVarName(index, absl::StrCat(prefix, j));
  return index;
}

// Adds one variable per cell of `shape` and returns an int32 array of that shape holding their
// model indices in C order. No py::arg is given, so Python passes the arguments by position.
py::array_t<int32_t> AddVarArray(Fennix& self, const std::vector<size_t>& shape,
                                 double lb, double ub, bool is_integral,
                                 const std::string& prefix) {
  if (shape.empty()) {
    throw std::invalid_argument("add_var_array needs a shape of at least one "
                                "dimension");
  }
  // The size is formed in 64 bits, saturating just above the largest
  // count a model can hold, so no shape can wrap around to a small count.
  constexpr int64_t kTooMany =
      static_cast<int64_t>(std::numeric_limits<int>::max()) + 1;
  // A zero extent makes the block empty. The other extents are still checked below, since they
  // become the dimensions of the returned array.
  const bool empty = std::find(shape.begin(), shape.end(), 0) != shape.end();
  int64_t size = empty ? 0 : 1;
  std::vector<py::ssize_t> dims;
  dims.reserve(shape.size());
  for (size_t extent : shape) {
    // Example: shape (3, 4) gives size 12. Shape (70000, 70000) saturates at kTooMany and is
    // refused by CheckRoomForVariables. Shape (0, 3000000000) keeps size 0 and returns an empty
    // array of that shape on a 64-bit build.
    if (extent > static_cast<size_t>(std::numeric_limits<int>::max())) {
      if (!empty) size = kTooMany;
      if (extent >
          static_cast<size_t>(std::numeric_limits<py::ssize_t>::max())) {
        throw std::invalid_argument("add_var_array: a dimension is too large");
      }
    } else if (size != 0 && size < kTooMany) {
      // Here size is below 2^31 and extent at most the int maximum, so the product stays under
      // 2^62 and cannot overflow int64 before the clamp.
      size = std::min(size * static_cast<int64_t>(extent), kTooMany);
    }
    dims.push_back(static_cast<py::ssize_t>(extent));
  }
  // Checked before the result array is allocated and before any variable is added, so a too-large
  // block changes nothing.
  CheckRoomForVariables(self, size);
  // The array is written through a flat pointer, so out[j] is cell j in C order.
  py::array_t<int32_t> result(dims);
  int32_t* out = result.mutable_data();
  for (int64_t j = 0; j < size; ++j) {
    out[j] = AddBlockVariable(self, j, lb, ub, is_integral, prefix);
  }
  return result;
}

using CDoubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using CBools = py::array_t<bool, py::array::c_style | py::array::forcecast>;

// Equal sizes alone are not enough: shapes (2,3) and (6,) hold the same count but differ here.
bool SameShape(const py::array& a, const py::array& b) {
  if (a.ndim() != b.ndim()) return false;
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (a.shape(d) != b.shape(d)) return false;
  }
  return true;
}

// forcecast turns, for example, integer bounds into doubles. c_style makes flat index i the same
// cell in all three inputs and in the result, whose shape is copied from lbs.
py::array_t<int32_t> AddVarArrayWithBounds(Fennix& self, const CDoubles& lbs,
                                           const CDoubles& ubs,
                                           const CBools& is_integral,
                                           const std::string& prefix) {
  const int64_t size = lbs.size();
  // The size test runs first so a count mismatch gets its own message. The shape test then catches
  // equal counts laid out differently.
  if (ubs.size() != size || is_integral.size() != size) {
    throw std::runtime_error("Input sizes must match");
  }
  if (!SameShape(lbs, ubs) || !SameShape(lbs, is_integral)) {
    throw std::runtime_error("Input shapes must match");
  }
  CheckRoomForVariables(self, size);
  std::vector<py::ssize_t> dims(lbs.shape(), lbs.shape() + lbs.ndim());
  py::array_t<int32_t> result(dims);
  int32_t* out = result.mutable_data();
  const double* lb = lbs.data();
  const double* ub = ubs.data();
  const bool* integral = is_integral.data();
  for (int64_t i = 0; i < size; ++i) {
    out[i] = AddBlockVariable(self, i, lb[i], ub[i], integral[i], prefix);
  }
  return result;
}

// Total order for the objective sort that stays a strict weak order with
// NaN: a NaN sorts after every number and ties with other NaNs.
bool LessWithNan(double a, double b) {
  // Example: LessWithNan(1, NaN) is true, LessWithNan(NaN, 1) is false, and two NaNs compare false
  // both ways, so they tie.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Sums the coefficients given for the same index and sets each nonzero sum. An index whose terms
// cancel is left as it was, not set to 0. Example: indices [2,0,2] with [1.5, 3, -1.5] sets index
// 0 to 3 and leaves index 2 unchanged.
void SetObjectiveCoefficients(Fennix& self, const std::vector<Int32>& indices,
                              const std::vector<double>& coefficients) {
  if (indices.size() != coefficients.size()) {
    throw std::invalid_argument(absl::StrCat(
        "set_objective_coefficients needs one coefficient per index: ",
        indices.size(), " != ", coefficients.size()));
  }
  std::vector<std::pair<int, double>> terms;
  terms.reserve(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    terms.emplace_back(indices[i].value, coefficients[i]);
  }
  // Sorting by index groups repeats together. Ordering each group by magnitude, then by value,
  // fixes the summation order whatever order the caller used, so the floating-point sum is
  // reproducible.
  std::sort(terms.begin(), terms.end(),
            [](const std::pair<int, double>& a,
               const std::pair<int, double>& b) {
              if (a.first != b.first) return a.first < b.first;
              const double abs_a = std::fabs(a.second);
              const double abs_b = std::fabs(b.second);
              if (LessWithNan(abs_a, abs_b)) return true;
              if (LessWithNan(abs_b, abs_a)) return false;
              return LessWithNan(a.second, b.second);
            });
  std::vector<std::pair<int, double>> kept;
  for (size_t begin = 0; begin < terms.size();) {
    size_t end = begin;
    double sum = 0.0;
    for (; end < terms.size() && terms[end].first == terms[begin].first;
         ++end) {
      // Adds up one run of equal indices; `end` finishes at the first term of the next index.
      sum = (end == begin) ? terms[end].second : sum + terms[end].second;
    }
    // Exact zero sums are dropped; nonzero and NaN sums are kept.
    if (sum != 0.0 || std::isnan(sum)) {
      kept.emplace_back(terms[begin].first, sum);
    }
    begin = end;
  }
  // Every index is checked before the first change.
  for (const auto& [index, sum] : kept) self.CheckVarIndex(index);
  // Runs only after every kept index has passed CheckVarIndex, so a bad index raises before any
  // coefficient changes.
  for (const auto& [index, sum] : kept) {
    self.SetVarObjectiveCoefficient(index, sum);
  }
}

// The checks shared by the two list-taking term adders; nothing is changed
// unless every argument is good.
void CheckTerms(const Fennix& self, int ct_index, int num_cts,
                const std::vector<std::shared_ptr<Variable>>& vars,
                const std::vector<double>& coeffs) {
  // None variables are refused first, before any size or index check.
  for (const auto& var : vars) NotNone(var.get(), kNoneVar);
  // Extra coefficients beyond the number of variables are accepted and ignored.
  if (coeffs.size() < vars.size()) {
    throw std::invalid_argument(absl::StrCat(
        "Got ", vars.size(), " variables but only ", coeffs.size(),
        " coefficients"));
  }
  // num_cts comes from the caller, so the same test serves both linear and enforced constraints.
  if (ct_index < 0 || ct_index >= num_cts) {
    throw std::out_of_range(absl::StrCat("constraint index ", ct_index,
                                         " is out of range [0, ", num_cts,
                                         ")"));
  }
  // Every variable index is validated here, so the adding loops that follow cannot stop halfway.
  for (const auto& var : vars) self.CheckVarIndex(var->index);
}

// Bounds ct_index by num_constraints, then adds coeffs[i] for vars[i] one term at a time.
void AddTermsToConstraint(Fennix& self, Int32 ct_index,
                          const std::vector<std::shared_ptr<Variable>>& vars,
                          const std::vector<double>& coeffs) {
  CheckTerms(self, ct_index, self.num_constraints(), vars, coeffs);
  for (size_t i = 0; i < vars.size(); ++i) {
    self.AddConstraintTerm(ct_index, vars[i]->index, coeffs[i]);
  }
}

// The enforced variant bounds ct_index by the model's general_constraint_size instead.
void AddTermsToEnforcedConstraint(
    Fennix& self, Int32 ct_index,
    const std::vector<std::shared_ptr<Variable>>& vars,
    const std::vector<double>& coeffs) {
  // The count is read from the model proto, since enforced constraints are held as general
  // constraints.
  CheckTerms(self, ct_index, self.model().general_constraint_size(), vars,
             coeffs);
  for (size_t i = 0; i < vars.size(); ++i) {
    self.AddEnforcedConstraintTerm(ct_index, vars[i]->index, coeffs[i]);
  }
}

}  // namespace

// Members bound without py::arg, such as add_var_array, set_objective_coefficients,
// add_terms_to_constraint and is_enforced_linear_constraint, take their arguments by position
// only. Members wrapped in Forward refuse a float where an index is expected.
void RegisterModelBuilder(py::module_& m) {
  // Steps 2 to 7.
  RegisterLinearExpressions(m);

  // Step 8.
  m.def("to_mpmodel_proto", &ToMpModelProto, py::arg("helper"));

  // Step 9.
  py::class_<MPModelExportOptions>(m, "MPModelExportOptions")
      .def(py::init<>())
      .def_readwrite("obfuscate", &MPModelExportOptions::obfuscate)
      .def_readwrite("log_invalid_names",
                     &MPModelExportOptions::log_invalid_names)
      .def_readwrite("show_unused_variables",
                     &MPModelExportOptions::show_unused_variables)
      .def_readwrite("max_line_length",
                     &MPModelExportOptions::max_line_length);

  // Step 10.  Each `options` parameter gets its own default object.
  // Held by a shared pointer: every variable shares the builder's ownership.
  py::class_<Fennix, std::shared_ptr<Fennix>>(m, "Fennix")
      .def(py::init<>())
      .def("overwrite_model", &OverwriteModel, py::arg("other_helper"))
      .def("export_to_mps_string", &ExportToMpsString,
           py::arg("options") = MPModelExportOptions())
      .def("export_to_lp_string", &ExportToLpString,
           py::arg("options") = MPModelExportOptions())
      .def("write_to_mps_file", &WriteToMpsFile, py::arg("filename"),
           py::arg("options") = MPModelExportOptions())
      .def("read_model_from_proto_file", &Fennix::ReadModelFromProtoFile,
           py::arg("filename"))
      .def("write_model_to_proto_file", &Fennix::WriteModelToProtoFile,
           py::arg("filename"))
      .def("import_from_mps_string", &Fennix::ImportFromMpsString,
           py::arg("mps_string"))
      .def("import_from_mps_file", &Fennix::ImportFromMpsFile,
           py::arg("mps_file"))
      .def("import_from_lp_string", &Fennix::ImportFromLpString,
           py::arg("lp_string"))
      .def("import_from_lp_file", &Fennix::ImportFromLpFile,
           py::arg("lp_file"))
      .def("fill_model_from_sparse_data", &FillModelFromSparseData,
           py::arg("variable_lower_bound"), py::arg("variable_upper_bound"),
           py::arg("objective_coefficients"),
           py::arg("constraint_lower_bounds"),
           py::arg("constraint_upper_bounds"), py::arg("constraint_matrix"))
      .def("add_var", &Fennix::AddVar)
      .def("add_var_array", &AddVarArray)
      .def("add_var_array_with_bounds", &AddVarArrayWithBounds)
      .def("set_var_lower_bound", Forward(&Fennix::SetVarLowerBound),
           py::arg("var_index"), py::arg("lb"))
      .def("set_var_upper_bound", Forward(&Fennix::SetVarUpperBound),
           py::arg("var_index"), py::arg("ub"))
      .def("set_var_integrality", Forward(&Fennix::SetVarIntegrality),
           py::arg("var_index"), py::arg("is_integer"))
      .def("set_var_objective_coefficient",
           Forward(&Fennix::SetVarObjectiveCoefficient), py::arg("var_index"),
           py::arg("coeff"))
      .def("set_objective_coefficients", &SetObjectiveCoefficients)
      .def("set_var_name", Forward(&Fennix::SetVarName), py::arg("var_index"),
           py::arg("name"))
      .def("var_lower_bound", Forward(&Fennix::VarLowerBound),
           py::arg("var_index"))
      .def("var_upper_bound", Forward(&Fennix::VarUpperBound),
           py::arg("var_index"))
      .def("var_is_integral", Forward(&Fennix::VarIsIntegral),
           py::arg("var_index"))
      .def("var_objective_coefficient",
           Forward(&Fennix::VarObjectiveCoefficient), py::arg("var_index"))
      .def("var_name", Forward(&Fennix::VarName), py::arg("var_index"))
      .def("add_linear_constraint", &Fennix::AddLinearConstraint)
      .def("set_constraint_lower_bound",
           Forward(&Fennix::SetConstraintLowerBound), py::arg("ct_index"),
           py::arg("lb"))
      .def("set_constraint_upper_bound",
           Forward(&Fennix::SetConstraintUpperBound), py::arg("ct_index"),
           py::arg("ub"))
      .def("add_term_to_constraint", Forward(&Fennix::AddConstraintTerm),
           py::arg("ct_index"), py::arg("var_index"), py::arg("coeff"))
      .def("add_terms_to_constraint", &AddTermsToConstraint)
      .def("safe_add_term_to_constraint",
           Forward(&Fennix::SafeAddConstraintTerm), py::arg("ct_index"),
           py::arg("var_index"), py::arg("coeff"))
      .def("set_constraint_name", Forward(&Fennix::SetConstraintName),
           py::arg("ct_index"), py::arg("name"))
      .def("set_constraint_coefficient",
           Forward(&Fennix::SetConstraintCoefficient), py::arg("ct_index"),
           py::arg("var_index"), py::arg("coeff"))
      .def("constraint_lower_bound", Forward(&Fennix::ConstraintLowerBound),
           py::arg("ct_index"))
      .def("constraint_upper_bound", Forward(&Fennix::ConstraintUpperBound),
           py::arg("ct_index"))
      .def("constraint_name", Forward(&Fennix::ConstraintName),
           py::arg("ct_index"))
      .def("constraint_var_indices", Forward(&Fennix::ConstraintVarIndices),
           py::arg("ct_index"))
      .def("constraint_coefficients", Forward(&Fennix::ConstraintCoefficients),
           py::arg("ct_index"))
      .def("add_enforced_linear_constraint",
           &Fennix::AddEnforcedLinearConstraint)
      .def("is_enforced_linear_constraint",
           Forward(&Fennix::IsEnforcedConstraint))
      .def("set_enforced_constraint_lower_bound",
           Forward(&Fennix::SetEnforcedConstraintLowerBound),
           py::arg("ct_index"), py::arg("lb"))
      .def("set_enforced_constraint_upper_bound",
           Forward(&Fennix::SetEnforcedConstraintUpperBound),
           py::arg("ct_index"), py::arg("ub"))
      .def("add_term_to_enforced_constraint",
           Forward(&Fennix::AddEnforcedConstraintTerm), py::arg("ct_index"),
           py::arg("var_index"), py::arg("coeff"))
      .def("add_terms_to_enforced_constraint", &AddTermsToEnforcedConstraint)
      .def("safe_add_term_to_enforced_constraint",
           Forward(&Fennix::SafeAddEnforcedConstraintTerm),
           py::arg("ct_index"), py::arg("var_index"), py::arg("coeff"))
      .def("set_enforced_constraint_name",
           Forward(&Fennix::SetEnforcedConstraintName), py::arg("ct_index"),
           py::arg("name"))
      .def("set_enforced_constraint_coefficient",
           Forward(&Fennix::SetEnforcedConstraintCoefficient),
           py::arg("ct_index"), py::arg("var_index"), py::arg("coeff"))
      .def("enforced_constraint_lower_bound",
           Forward(&Fennix::EnforcedConstraintLowerBound), py::arg("ct_index"))
      .def("enforced_constraint_upper_bound",
           Forward(&Fennix::EnforcedConstraintUpperBound), py::arg("ct_index"))
      .def("enforced_constraint_name", Forward(&Fennix::EnforcedConstraintName),
           py::arg("ct_index"))
      .def("enforced_constraint_var_indices",
           Forward(&Fennix::EnforcedConstraintVarIndices), py::arg("ct_index"))
      .def("enforced_constraint_coefficients",
           Forward(&Fennix::EnforcedConstraintCoefficients),
           py::arg("ct_index"))
      .def("set_enforced_constraint_indicator_variable_index",
           Forward(&Fennix::SetEnforcedIndicatorVariableIndex),
           py::arg("ct_index"), py::arg("var_index"))
      .def("set_enforced_constraint_indicator_value",
           Forward(&Fennix::SetEnforcedIndicatorValue), py::arg("ct_index"),
           py::arg("positive"))
      .def("enforced_constraint_indicator_variable_index",
           Forward(&Fennix::EnforcedIndicatorVariableIndex),
           py::arg("ct_index"))
      .def("enforced_constraint_indicator_value",
           Forward(&Fennix::EnforcedIndicatorValue), py::arg("ct_index"))
      .def("num_variables", &Fennix::num_variables)
      .def("num_constraints", &Fennix::num_constraints)
      .def("name", &Fennix::name)
      .def("set_name", &Fennix::SetName, py::arg("name"))
      .def("clear_objective", &Fennix::ClearObjective)
      .def("maximize", &Fennix::maximize)
      .def("set_maximize", &Fennix::SetMaximize, py::arg("maximize"))
      .def("set_objective_offset", &Fennix::SetObjectiveOffset,
           py::arg("offset"))
      .def("objective_offset", &Fennix::ObjectiveOffset)
      .def("clear_hints", &Fennix::ClearHints)
      .def("add_hint", Forward(&Fennix::AddHint), py::arg("var_index"),
           py::arg("var_value"));
}

}  // namespace velmora::tesk::python
