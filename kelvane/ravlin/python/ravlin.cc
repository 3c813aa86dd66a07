// Python module ravlin: quadratic programs and the first-order solver.

#include <Python.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Eigen/Core"
#include "Eigen/SparseCore"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/python/errors.h"
#include "kelvane/python/proto_caster.h"
#include "kelvane/python/refuse_none_self.h"
#include "kelvane/python/stl.h"
#include "kelvane/ravlin/primal_dual_hybrid_gradient.h"
#include "kelvane/ravlin/quadratic_program.h"
#include "kelvane/ravlin/solve_log.pb.h"
#include "kelvane/ravlin/solvers.pb.h"
#include "pybind11/eigen.h"
#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"

// An instance made with cls.__new__(cls) and never initialised has no
// native object; pybind11 would hand uninitialised memory to the method.
// The module's classes refuse such an instance as an argument of the wrong
// type (TypeError), everywhere they are taken: self, functions, optionals.
namespace pybind11::detail {

template <typename T>
struct InitialisedOnlyCaster : type_caster_base<T> {
  bool load(handle src, bool convert) {
    if (src && !src.is_none()) {
      const type_info* info = get_type_info(typeid(T));
      if (info != nullptr && PyType_IsSubtype(Py_TYPE(src.ptr()), info->type)) {
        value_and_holder vh = reinterpret_cast<instance*>(src.ptr())
                                  ->get_value_and_holder(info, false);
        if (!vh || !vh.holder_constructed()) return false;
      }
    }
    return type_caster_base<T>::load(src, convert);
  }

  template <typename U>
  using cast_op_type = detail::cast_op_type<U>;
  operator T*() { return static_cast<T*>(this->value); }
  // None reached a reference parameter: an empty RuntimeError, as the
  // message parameters give.
  operator T&() {
    if (this->value == nullptr) throw cast_error("");
    return *static_cast<T*>(this->value);
  }
};

template <>
class type_caster<velmora::ravlin::QuadraticProgram>
    : public InitialisedOnlyCaster<velmora::ravlin::QuadraticProgram> {};
template <>
class type_caster<velmora::ravlin::PrimalAndDualSolution>
    : public InitialisedOnlyCaster<velmora::ravlin::PrimalAndDualSolution> {};
template <>
class type_caster<velmora::ravlin::SolverResult>
    : public InitialisedOnlyCaster<velmora::ravlin::SolverResult> {};

}  // namespace pybind11::detail

namespace velmora::ravlin::python {
namespace {

namespace py = ::pybind11;
using ::velmora::python::RaisePythonError;

// ---------------------------------------------------------------------------
// Dense vector fields are handed out as read-only numpy views of the field's
// own storage.  Eigen frees that storage when the field gets another length,
// so a view handed out earlier would read freed memory.  The registry counts
// the live views of each buffer (a weak reference on every view tells it
// when one goes); a buffer that still has views when its field must
// reallocate is moved aside (retired) and freed with its last view, or with
// its object.  A same-length assignment copies in place, so views see the
// new values and nothing is retired.  All of it runs with the interpreter
// lock held.
class ViewRegistry {
 public:
  static ViewRegistry& Get() {
    static ViewRegistry* registry = new ViewRegistry();
    return *registry;
  }

  // Records the new `view` of `data`, a field buffer of `owner`.
  void Expose(const void* owner, const double* data, py::handle view) {
    py::cpp_function on_death([owner, data](py::handle weakref) {
      Get().ViewDied(owner, data);
      weakref.dec_ref();
    });
    PyObject* weakref = PyWeakref_NewRef(view.ptr(), on_death.ptr());
    if (weakref == nullptr) throw py::error_already_set();
    // The weak reference lives until its callback runs (it drops it).
    ++entries_[owner][data].live_views;
  }

  // Call before `field` may reallocate.
  void RetireIfViewed(const void* owner, Eigen::VectorXd& field) {
    auto it = entries_.find(owner);
    if (it == entries_.end()) return;
    auto buffer = it->second.find(field.data());
    if (buffer == it->second.end() || buffer->second.retired.has_value()) {
      return;
    }
    buffer->second.retired.emplace(std::move(field));
    field = Eigen::VectorXd();
  }

  void Forget(const void* owner) { entries_.erase(owner); }

 private:
  struct Buffer {
    int64_t live_views = 0;
    std::optional<Eigen::VectorXd> retired;
  };

  void ViewDied(const void* owner, const double* data) {
    auto it = entries_.find(owner);
    if (it == entries_.end()) return;
    auto buffer = it->second.find(data);
    if (buffer == it->second.end()) return;
    if (--buffer->second.live_views > 0) return;
    it->second.erase(buffer);  // Frees a retired buffer.
    if (it->second.empty()) entries_.erase(it);
  }

  absl::flat_hash_map<const void*, absl::flat_hash_map<const double*, Buffer>>
      entries_;
};

// The holder's deleter: drops the object's retired storage with it.
template <typename T>
struct ForgetViewsDelete {
  void operator()(T* p) const noexcept {
    ViewRegistry::Get().Forget(p);
    delete p;
  }
};
template <typename T>
using Holder = std::unique_ptr<T, ForgetViewsDelete<T>>;

// The native object of `self`; TypeError for another type or an instance
// whose __init__ never ran.
template <typename T>
T& Native(py::handle self) {
  py::detail::make_caster<T> caster;
  if (!caster.load(self, /*convert=*/false) || caster.value == nullptr) {
    RaisePythonError(PyExc_TypeError,
                     std::string("expected an initialised ") +
                         py::type_id<T>() + " object");
  }
  return *static_cast<T*>(caster.value);
}

py::array VectorView(py::handle owner, const void* owner_ptr,
                     const Eigen::VectorXd& v) {
  // An empty vector has no storage; the view still needs a pointer so that
  // numpy records the owner as its base.
  static double empty_storage = 0.0;
  const double* data = v.size() > 0 ? v.data() : &empty_storage;
  py::array view(py::dtype::of<double>(),
                 std::vector<py::ssize_t>{static_cast<py::ssize_t>(v.size())},
                 std::vector<py::ssize_t>{sizeof(double)}, data, owner);
  py::detail::array_proxy(view.ptr())->flags &=
      ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  if (v.size() > 0) ViewRegistry::Get().Expose(owner_ptr, data, view);
  return view;
}

void AssignVector(const void* owner_ptr, Eigen::VectorXd& field,
                  const Eigen::VectorXd& value) {
  if (field.size() != value.size()) {
    ViewRegistry::Get().RetireIfViewed(owner_ptr, field);
  }
  field = value;  // Same length: copied into the existing storage.
}

// A read-write property following the dense vector field rule.
template <typename T, typename Class>
void DefVectorField(Class& cls, const char* name, Eigen::VectorXd T::*field) {
  cls.def_property(
      name,
      [field](py::object self) {
        T& object = Native<T>(self);
        return VectorView(self, &object, object.*field);
      },
      [field](T& object, const Eigen::VectorXd& value) {
        AssignVector(&object, object.*field, value);
      });
}

// The status rule: ValueError with the message alone.
template <typename V>
V ValueOrThrow(absl::StatusOr<V> result) {
  if (!result.ok()) {
    throw std::invalid_argument(std::string(result.status().message()));
  }
  return *std::move(result);
}

// ---------------------------------------------------------------------------
// QuadraticProgram members with a body of their own.

void ResizeAndInitialize(QuadraticProgram& qp, int64_t n, int64_t m) {
  // Refused counts change nothing.
  CheckResizeArguments(n, m);
  // Vectors whose length changes reallocate; views of them stay readable.
  ViewRegistry& registry = ViewRegistry::Get();
  for (auto [field, length] :
       {std::pair<Eigen::VectorXd*, int64_t>{&qp.objective_vector, n},
        {&qp.constraint_lower_bounds, m},
        {&qp.constraint_upper_bounds, m},
        {&qp.variable_lower_bounds, n},
        {&qp.variable_upper_bounds, n}}) {
    if (field->size() != length) {
      registry.RetireIfViewed(&qp, *field);
    }
  }
  qp.ResizeAndInitialize(n, m);
}

py::object ConstraintMatrixToScipy(QuadraticProgram& qp) {
  ConstraintMatrix& a = qp.constraint_matrix;
  a.makeCompressed();
  py::object csc = py::module_::import("scipy.sparse").attr("csc_matrix");
  const int64_t nnz = a.nonZeros();
  const int64_t cols = a.cols();
  py::array_t<double> data(nnz);
  py::array_t<int64_t> indices(nnz);
  py::array_t<int64_t> indptr(cols + 1);
  if (nnz > 0) {
    std::copy(a.valuePtr(), a.valuePtr() + nnz, data.mutable_data());
    std::copy(a.innerIndexPtr(), a.innerIndexPtr() + nnz,
              indices.mutable_data());
  }
  std::copy(a.outerIndexPtr(), a.outerIndexPtr() + cols + 1,
            indptr.mutable_data());
  py::object result = csc(py::make_tuple(data, indices, indptr),
                          py::make_tuple(a.rows(), cols));
  // scipy narrows the index arrays when their values fit in 32 bits; the
  // program's indices are 64-bit and so are the ones handed out.
  result.attr("indices") = indices;
  result.attr("indptr") = indptr;
  return result;
}

[[noreturn]] void MatrixError(const std::string& text) {
  throw std::invalid_argument("constraint_matrix: " + text);
}

// Checks every part of a csc_matrix before anything is stored, so a
// malformed matrix is a ValueError and leaves the field as it was.
ConstraintMatrix ScipyToConstraintMatrix(py::handle value) {
  py::module_ sparse = py::module_::import("scipy.sparse");
  py::object csc_type = sparse.attr("csc_matrix");
  py::object v = py::reinterpret_borrow<py::object>(value);
  if (!v.get_type().is(csc_type)) {
    try {
      v = csc_type(v);
    } catch (py::error_already_set& e) {
      py::raise_from(e, PyExc_TypeError,
                     "constraint_matrix: the value cannot be converted to "
                     "scipy.sparse.csc_matrix");
      throw py::error_already_set();
    }
  }
  using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
  using Indices =
      py::array_t<int64_t, py::array::c_style | py::array::forcecast>;
  Doubles data = Doubles::ensure(v.attr("data"));
  Indices indices = Indices::ensure(v.attr("indices"));
  Indices indptr = Indices::ensure(v.attr("indptr"));
  if (!data || !indices || !indptr) throw py::error_already_set();
  py::tuple shape = v.attr("shape");
  if (shape.size() != 2) MatrixError("the shape must have two entries");
  const int64_t rows = shape[0].cast<int64_t>();
  const int64_t cols = shape[1].cast<int64_t>();
  const int64_t nnz = v.attr("nnz").cast<int64_t>();
  constexpr int64_t kMaxDimension = std::numeric_limits<int32_t>::max();
  if (rows < 0 || cols < 0 || rows > kMaxDimension || cols > kMaxDimension) {
    MatrixError("each dimension must be in [0, 2^31 - 1]");
  }
  if (data.ndim() != 1 || indices.ndim() != 1 || indptr.ndim() != 1) {
    MatrixError("data, indices and indptr must be one-dimensional");
  }
  if (indptr.shape(0) != cols + 1) {
    MatrixError("indptr must have one entry per column plus one");
  }
  if (data.shape(0) != nnz || indices.shape(0) != nnz) {
    MatrixError("data and indices must have nnz entries");
  }
  const int64_t* ptr = indptr.data();
  const int64_t* idx = indices.data();
  if (ptr[0] != 0 || ptr[cols] != nnz) {
    MatrixError("indptr must start at 0 and end at nnz");
  }
  bool canonical = true;
  for (int64_t j = 0; j < cols; ++j) {
    if (ptr[j + 1] < ptr[j]) MatrixError("indptr must not decrease");
    for (int64_t k = ptr[j]; k < ptr[j + 1]; ++k) {
      if (idx[k] < 0 || idx[k] >= rows) {
        MatrixError("a row index is out of range");
      }
      if (k > ptr[j] && idx[k] <= idx[k - 1]) canonical = false;
    }
  }
  ConstraintMatrix result(rows, cols);
  if (canonical) {
    result = Eigen::Map<const ConstraintMatrix>(
        rows, cols, nnz, ptr, idx, data.data());
  } else {
    // Unsorted or repeated rows within a column: sorted, repeats summed.
    std::vector<Eigen::Triplet<double, int64_t>> triplets;
    triplets.reserve(nnz);
    for (int64_t j = 0; j < cols; ++j) {
      for (int64_t k = ptr[j]; k < ptr[j + 1]; ++k) {
        triplets.emplace_back(idx[k], j, data.data()[k]);
      }
    }
    result.setFromTriplets(triplets.begin(), triplets.end());
  }
  result.makeCompressed();
  return result;
}

py::array ObjectiveMatrixToNumpy(const DiagonalMatrix& d) {
  const py::ssize_t k = d.rows();
  CheckAllocationFits(sizeof(double) * static_cast<double>(k) *
                      static_cast<double>(k));
  py::array_t<double> out({k, k});
  double* p = out.mutable_data();
  std::fill(p, p + k * k, 0.0);
  for (py::ssize_t i = 0; i < k; ++i) p[i * k + i] = d.diagonal()[i];
  return out;
}

void RegisterQuadraticProgram(py::module_& m) {
  py::class_<QuadraticProgram, Holder<QuadraticProgram>> cls(
      m, "QuadraticProgram");
  cls.def(py::init<>())
      .def("resize_and_initialize", &ResizeAndInitialize)
      .def("apply_objective_scaling_and_offset",
           &QuadraticProgram::ApplyObjectiveScalingAndOffset);
  DefVectorField(cls, "objective_vector", &QuadraticProgram::objective_vector);
  cls.def_property(
      "constraint_matrix",
      [](py::object self) {
        return ConstraintMatrixToScipy(Native<QuadraticProgram>(self));
      },
      [](QuadraticProgram& qp, py::object value) {
        qp.constraint_matrix = ScipyToConstraintMatrix(value);
      });
  DefVectorField(cls, "constraint_lower_bounds",
                 &QuadraticProgram::constraint_lower_bounds);
  DefVectorField(cls, "constraint_upper_bounds",
                 &QuadraticProgram::constraint_upper_bounds);
  DefVectorField(cls, "variable_lower_bounds",
                 &QuadraticProgram::variable_lower_bounds);
  DefVectorField(cls, "variable_upper_bounds",
                 &QuadraticProgram::variable_upper_bounds);
  cls.def_readwrite("problem_name", &QuadraticProgram::problem_name)
      .def_readwrite("variable_names", &QuadraticProgram::variable_names)
      .def_readwrite("constraint_names", &QuadraticProgram::constraint_names)
      .def_readwrite("objective_offset", &QuadraticProgram::objective_offset)
      .def_readwrite("objective_scaling_factor",
                     &QuadraticProgram::objective_scaling_factor)
      .def_property_readonly(
          "objective_matrix",
          [](const QuadraticProgram& qp) -> py::object {
            if (!qp.objective_matrix.has_value()) return py::none();
            return ObjectiveMatrixToNumpy(*qp.objective_matrix);
          })
      .def("set_objective_matrix_diagonal",
           [](QuadraticProgram& qp, const Eigen::VectorXd& diagonal) {
             qp.objective_matrix.emplace(diagonal);
           })
      .def("clear_objective_matrix",
           [](QuadraticProgram& qp) { qp.objective_matrix.reset(); });
}

void RegisterFunctions(py::module_& m) {
  m.def("validate_quadratic_program_dimensions",
        [](const QuadraticProgram& qp) {
          absl::Status s = ValidateQuadraticProgramDimensions(qp);
          if (!s.ok()) throw std::invalid_argument(std::string(s.message()));
        });
  m.def("is_linear_program", [](const QuadraticProgram& qp) {
    return !qp.objective_matrix.has_value();
  });
  m.def(
      "qp_from_mpmodel_proto",
      [](const MPModelProto& proto, bool relax_integer_variables,
         bool include_names) {
        return ValueOrThrow(
            QpFromMpModelProto(proto, relax_integer_variables, include_names));
      },
      py::arg("proto_str"), py::arg("relax_integer_variables"),
      py::arg("include_names") = false);
  m.def("qp_to_mpmodel_proto", [](const QuadraticProgram& qp) {
    return ValueOrThrow(QpToMpModelProto(qp));
  });
  m.def("read_quadratic_program_or_die", &ReadQuadraticProgramOrDie,
        py::arg("filename"), py::arg("include_names") = false);
}

void RegisterSolutions(py::module_& m) {
  py::class_<PrimalAndDualSolution, Holder<PrimalAndDualSolution>> solution(
      m, "PrimalAndDualSolution");
  solution.def(py::init<>());
  DefVectorField(solution, "primal_solution",
                 &PrimalAndDualSolution::primal_solution);
  DefVectorField(solution, "dual_solution",
                 &PrimalAndDualSolution::dual_solution);

  py::class_<SolverResult, Holder<SolverResult>> result(m, "SolverResult");
  result.def(py::init<>());
  DefVectorField(result, "primal_solution", &SolverResult::primal_solution);
  DefVectorField(result, "dual_solution", &SolverResult::dual_solution);
  DefVectorField(result, "reduced_costs", &SolverResult::reduced_costs);
  result.def_property(
      "solve_log",
      [](const SolverResult& r) -> const SolveLog& { return r.solve_log; },
      [](SolverResult& r, const SolveLog& log) { r.solve_log = log; });

  m.def(
      "primal_dual_hybrid_gradient",
      [](const QuadraticProgram& qp,
         const PrimalDualHybridGradientParams& params,
         std::optional<PrimalAndDualSolution> initial_solution) {
        // The interpreter lock stays held: the solve calls no Python code,
        // and callers may rely on no other Python thread running meanwhile.
        return PrimalDualHybridGradient(qp, params,
                                         std::move(initial_solution),
                                         /*interrupt_solve=*/nullptr,
                                         /*message_callback=*/nullptr,
                                         /*iteration_callback=*/nullptr);
      },
      py::arg("qp"), py::arg("params"),
      py::arg("initial_solution") = py::none());
}

}  // namespace
}  // namespace velmora::ravlin::python

PYBIND11_MODULE(ravlin, m) {
  velmora::python::InitProtoCaster();
  velmora::ravlin::python::RegisterQuadraticProgram(m);
  velmora::ravlin::python::RegisterFunctions(m);
  velmora::ravlin::python::RegisterSolutions(m);
  velmora::python::RefuseNoneSelf(m);
}
