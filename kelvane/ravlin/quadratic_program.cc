/*
 * Builds, checks and converts the QuadraticProgram container. ResizeAndInitialize sizes a program
 * only after CheckResizeArguments has refused negative counts and sizes beyond physical memory.
 * ValidateQuadraticProgramDimensions compares every length with the objective vector and the lower
 * constraint bounds, and ValidateQuadraticProgramData then checks the values themselves.
 * QpFromMpModelProto and QpToMpModelProto translate to and from the linear-model message: a
 * maximisation becomes a minimisation with scaling factor -1, and each squared-term coefficient
 * becomes twice its value on the diagonal. ReadQuadraticProgramOrDie reads a file, lets ReadModel
 * choose the MPS, binary or text parser, converts the result and turns each failing status into an
 * exception.
 */
#include "kelvane/ravlin/quadratic_program.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "google/protobuf/io/tokenizer.h"
#include "google/protobuf/text_format.h"
#include "kelvane/linear_solver/mps_reader.h"
#include "kelvane/util/file_util.h"
#include "kelvane/util/utf8.h"

namespace velmora::ravlin {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

absl::Status Invalid(std::string text) {
  return absl::InvalidArgumentError(std::move(text));
}

// Returns OK when size equals expected; otherwise it names both, e.g. ("variable_names", 3, 4,
// "the number of variables") gives "variable_names has length 3 but the number of variables is 4".
absl::Status CheckLength(const char* what, int64_t size, int64_t expected,
                         const char* against) {
  if (size == expected) return absl::OkStatus();
  return Invalid(absl::StrCat(what, " has length ", size, " but ", against,
                              " is ", expected));
}

bool AnyNan(const Eigen::VectorXd& v) { return v.array().isNaN().any(); }

}  // namespace

void CheckAllocationFits(double bytes) {
  // Computed once, on the first call, from the page count and page size; when either query fails
  // the limit is infinity, so nothing is refused.
  static const double physical = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page_size > 0
               ? static_cast<double>(pages) * static_cast<double>(page_size)
               : std::numeric_limits<double>::infinity();
  }();
  // Written as a negated <= so that a NaN byte count, which compares false, is refused as well as
  // one above the limit.
  if (!(bytes <= physical)) throw std::bad_alloc();
}

void CheckResizeArguments(int64_t num_variables, int64_t num_constraints) {
  // Worked estimate: n = 1000, m = 500 gives 8 * (4000 + 1000) = 40000 bytes; a fresh program has
  // no matrix entries, so none are counted.
  if (num_variables < 0 || num_constraints < 0) {
    throw std::invalid_argument(
        "the numbers of variables and constraints must not be negative");
  }
  // Five vectors and the matrix's column starts.
  CheckAllocationFits(sizeof(double) *
                      (4.0 * static_cast<double>(num_variables) +
                       2.0 * static_cast<double>(num_constraints)));
}

void QuadraticProgram::ResizeAndInitialize(int64_t num_variables,
                                           int64_t num_constraints) {
  // Runs before any member is touched, so a throw leaves the program exactly as it was.
  CheckResizeArguments(num_variables, num_constraints);
  objective_vector = Eigen::VectorXd::Zero(num_variables);
  objective_matrix.reset();
  // Replaced by an empty matrix before taking the new shape, so no entry of the previous program
  // survives.
  constraint_matrix = ConstraintMatrix();
  constraint_matrix.resize(num_constraints, num_variables);
  // Rows and variables start free, between -inf and +inf, so they constrain nothing until their
  // bounds are set.
  constraint_lower_bounds = Eigen::VectorXd::Constant(num_constraints, -kInfinity);
  constraint_upper_bounds = Eigen::VectorXd::Constant(num_constraints, kInfinity);
  variable_lower_bounds = Eigen::VectorXd::Constant(num_variables, -kInfinity);
  variable_upper_bounds = Eigen::VectorXd::Constant(num_variables, kInfinity);
  problem_name.reset();
  variable_names.reset();
  constraint_names.reset();
  objective_offset = 0.0;
  objective_scaling_factor = 1.0;
}

// n and m come from objective_vector and constraint_lower_bounds; the other lengths are compared
// in a fixed order and only the first mismatch is returned.
absl::Status ValidateQuadraticProgramDimensions(const QuadraticProgram& qp) {
  const int64_t n = qp.objective_vector.size();
  const int64_t m = qp.constraint_lower_bounds.size();
  if (absl::Status s = CheckLength("constraint_upper_bounds",
                                   qp.constraint_upper_bounds.size(), m,
                                   "the length of constraint_lower_bounds");
      !s.ok()) {
    return s;
  }
  if (absl::Status s =
          CheckLength("variable_lower_bounds", qp.variable_lower_bounds.size(),
                      n, "the number of variables (objective_vector length)");
      !s.ok()) {
    return s;
  }
  if (absl::Status s =
          CheckLength("variable_upper_bounds", qp.variable_upper_bounds.size(),
                      n, "the number of variables (objective_vector length)");
      !s.ok()) {
    return s;
  }
  if (qp.constraint_matrix.rows() != m || qp.constraint_matrix.cols() != n) {
    return Invalid(absl::StrCat(
        "constraint_matrix has shape (", qp.constraint_matrix.rows(), ", ",
        qp.constraint_matrix.cols(), ") but the program has ", m,
        " constraints and ", n, " variables"));
  }
  // The objective matrix is a diagonal, so only its size is compared with n.
  if (qp.objective_matrix.has_value()) {
    if (absl::Status s = CheckLength(
            "the objective_matrix diagonal", qp.objective_matrix->rows(), n,
            "the number of variables (objective_vector length)");
        !s.ok()) {
      return s;
    }
  }
  // Names are optional, but a list that is present needs exactly one entry per variable or
  // constraint.
  if (qp.variable_names.has_value()) {
    if (absl::Status s =
            CheckLength("variable_names",
                        static_cast<int64_t>(qp.variable_names->size()), n,
                        "the number of variables (objective_vector length)");
        !s.ok()) {
      return s;
    }
  }
  if (qp.constraint_names.has_value()) {
    if (absl::Status s =
            CheckLength("constraint_names",
                        static_cast<int64_t>(qp.constraint_names->size()), m,
                        "the number of constraints");
        !s.ok()) {
      return s;
    }
  }
  return absl::OkStatus();
}

// Assumes the lengths already agree: the bound loop below indexes each upper vector by its lower
// vector's length.
absl::Status ValidateQuadraticProgramData(const QuadraticProgram& qp) {
  if (!qp.objective_vector.allFinite()) {
    return Invalid("objective_vector holds a NaN or infinite entry");
  }
  if (qp.objective_matrix.has_value()) {
    const Eigen::VectorXd& d = qp.objective_matrix->diagonal();
    if (!d.allFinite()) {
      return Invalid("the objective_matrix diagonal holds a NaN or infinite entry");
    }
    // Zero is allowed: a zero diagonal entry leaves that variable linear in the objective.
    if ((d.array() < 0.0).any()) {
      return Invalid(
          "the objective_matrix diagonal has a negative entry (the objective "
          "is not convex)");
    }
  }
  const ConstraintMatrix& a = qp.constraint_matrix;
  // A compressed matrix keeps exactly its nonzeros contiguously, so one vector test covers them;
  // an uncompressed one can hold unused slots, so its entries are walked column by column in the
  // loop below instead.
  if (a.nonZeros() > 0) {
    Eigen::Map<const Eigen::VectorXd> values(a.valuePtr(), a.nonZeros());
    if (a.isCompressed() && !values.allFinite()) {
      return Invalid("constraint_matrix holds a NaN or infinite entry");
    }
    for (int64_t j = 0; !a.isCompressed() && j < a.outerSize(); ++j) {
      for (ConstraintMatrix::InnerIterator it(a, j); it; ++it) {
        if (!std::isfinite(it.value())) {
          return Invalid("constraint_matrix holds a NaN or infinite entry");
        }
      }
    }
  }
  struct Pair {
    const char* name;
    const Eigen::VectorXd* lower;
    const Eigen::VectorXd* upper;
  };
  for (const Pair& p :
       {Pair{"constraint", &qp.constraint_lower_bounds,
             &qp.constraint_upper_bounds},
        Pair{"variable", &qp.variable_lower_bounds,
             &qp.variable_upper_bounds}}) {
    if (AnyNan(*p.lower) || AnyNan(*p.upper)) {
      return Invalid(absl::StrCat("a ", p.name, " bound is NaN"));
    }
    for (int64_t i = 0; i < p.lower->size(); ++i) {
      const double lo = (*p.lower)[i];
      const double up = (*p.upper)[i];
      // Equal bounds pass and fix the value: lower 2, upper 2 is accepted, lower 3, upper 2 fails
      // the next test, and lower +inf is refused here even when upper is +inf too.
      if (lo == kInfinity || up == -kInfinity) {
        return Invalid(absl::StrCat(p.name, " ", i,
                                    " has an infinite bound on the wrong side"));
      }
      if (lo > up) {
        return Invalid(absl::StrCat(p.name, " ", i, " has lower bound ", lo,
                                    " above its upper bound ", up));
      }
    }
  }
  if (!std::isfinite(qp.objective_offset)) {
    return Invalid("objective_offset is not finite");
  }
  if (!std::isfinite(qp.objective_scaling_factor) ||
      qp.objective_scaling_factor == 0.0) {
    return Invalid("objective_scaling_factor must be finite and non-zero");
  }
  // Each factor can be finite while their product is not: an offset of 1e308 times a factor of 10
  // overflows to infinity.
  if (!std::isfinite(qp.objective_offset * qp.objective_scaling_factor)) {
    return Invalid("objective_offset * objective_scaling_factor overflows");
  }
  return absl::OkStatus();
}

absl::StatusOr<QuadraticProgram> QpFromMpModelProto(
    const MPModelProto& proto, bool relax_integer_variables,
    bool include_names) {
  if (proto.general_constraint_size() > 0) {
    return Invalid(
        "the model has general (enforced) constraints, which a quadratic "
        "program cannot hold");
  }
  const int64_t n = proto.variable_size();
  const int64_t m = proto.constraint_size();
  QuadraticProgram qp(n, m);
  // For maximize 2x + 5 the sign is -1, so c = -2 and the offset is -5;
  // ApplyObjectiveScalingAndOffset then returns -1 * (-2x - 5) = 2x + 5.
  const double sign = proto.maximize() ? -1.0 : 1.0;
  qp.objective_scaling_factor = sign;
  qp.objective_offset = sign * proto.objective_offset();
  for (int64_t j = 0; j < n; ++j) {
    const MPVariableProto& var = proto.variable(static_cast<int>(j));
    // With relaxation on, an integer variable keeps its bounds and is treated as continuous; the
    // program records nothing of its integrality.
    if (var.is_integer() && !relax_integer_variables) {
      return Invalid(absl::StrCat(
          "variable ", j, " is integer; pass relax_integer_variables=True to "
          "solve the continuous relaxation"));
    }
    qp.objective_vector[j] = sign * var.objective_coefficient();
    qp.variable_lower_bounds[j] = var.lower_bound();
    qp.variable_upper_bounds[j] = var.upper_bound();
  }
  // Entries are gathered as (row, column, value) triplets while the rows are read, and the
  // column-major matrix is built from them in one step afterwards.
  std::vector<Eigen::Triplet<double, int64_t>> triplets;
  for (int64_t i = 0; i < m; ++i) {
    const MPConstraintProto& ct = proto.constraint(static_cast<int>(i));
    if (ct.var_index_size() != ct.coefficient_size()) {
      return Invalid(absl::StrCat("constraint ", i, " has ",
                                  ct.var_index_size(), " variable indices and ",
                                  ct.coefficient_size(), " coefficients"));
    }
    for (int k = 0; k < ct.var_index_size(); ++k) {
      const int v = ct.var_index(k);
      // Checked against n because the matrix has n columns; an index outside that range has no
      // column to go in.
      if (v < 0 || v >= n) {
        return Invalid(absl::StrCat("constraint ", i, " refers to variable ",
                                    v, " of ", n));
      }
      triplets.emplace_back(i, v, ct.coefficient(k));
    }
    qp.constraint_lower_bounds[i] = ct.lower_bound();
    qp.constraint_upper_bounds[i] = ct.upper_bound();
  }
  // Repeated terms of a row add up, as in the linear model.
  qp.constraint_matrix.setFromTriplets(triplets.begin(), triplets.end());
  // Compressed so the matrix holds no free slots, the form that ValidateQuadraticProgramData
  // checks in a single pass.
  qp.constraint_matrix.makeCompressed();

  if (proto.has_quadratic_objective()) {
    const MPQuadraticObjective& q = proto.quadratic_objective();
    if (q.qvar1_index_size() != q.coefficient_size() ||
        q.qvar2_index_size() != q.coefficient_size()) {
      return Invalid(
          "the quadratic objective has index and coefficient lists of "
          "different lengths");
    }
    // Diagonal entries accumulate: coefficients 1 and 2 on x_0 * x_0 give Q_00 = 2 * (1 + 2) = 6
    // in a minimisation.
    Eigen::VectorXd diagonal = Eigen::VectorXd::Zero(n);
    for (int k = 0; k < q.coefficient_size(); ++k) {
      const int a = q.qvar1_index(k);
      const int b = q.qvar2_index(k);
      if (a < 0 || a >= n || b < 0 || b >= n) {
        return Invalid(absl::StrCat(
            "the quadratic objective refers to variable ", a < 0 || a >= n ? a : b,
            " of ", n));
      }
      // An off-diagonal term with coefficient exactly zero is skipped; any other value refuses the
      // whole model.
      if (a != b) {
        if (q.coefficient(k) == 0.0) continue;
        // Named as the model (and the file it came from) names them; an
        // unnamed variable by its 0-based index.
        auto label = [&proto](int v) {
          const std::string& name = proto.variable(v).name();
          return name.empty() ? absl::StrCat("variable ", v) : name;
        };
        return Invalid(absl::StrCat(
            "the quadratic objective has the off-diagonal term ",
            q.coefficient(k), " * ", label(a), " * ", label(b),
            "; only a diagonal objective matrix is supported"));
      }
      // coefficient * x_a^2 is 1/2 * Q_aa * x_a^2.
      diagonal[a] += 2.0 * sign * q.coefficient(k);
    }
    // Set only when the message has a quadratic objective, so a purely linear model keeps
    // objective_matrix empty.
    qp.objective_matrix.emplace(diagonal);
  }

  // Names are copied only on request, in message order, so the lists hold exactly n and m entries.
  if (include_names) {
    qp.problem_name = proto.name();
    qp.variable_names.emplace();
    qp.variable_names->reserve(n);
    for (const MPVariableProto& var : proto.variable()) {
      qp.variable_names->push_back(var.name());
    }
    qp.constraint_names.emplace();
    qp.constraint_names->reserve(m);
    for (const MPConstraintProto& ct : proto.constraint()) {
      qp.constraint_names->push_back(ct.name());
    }
  }
  return qp;
}

// Dimensions are checked first because the loops below index every vector by n and m; the values
// themselves are not checked here.
absl::StatusOr<MPModelProto> QpToMpModelProto(const QuadraticProgram& qp) {
  if (absl::Status s = ValidateQuadraticProgramDimensions(qp); !s.ok()) {
    return s;
  }
  const double scale = qp.objective_scaling_factor;
  // A message can carry the sign only, as its maximize flag; any other factor would change
  // objective values, so it is refused.
  if (scale != 1.0 && scale != -1.0) {
    return Invalid(absl::StrCat(
        "objective_scaling_factor ", scale,
        " cannot be expressed in a model message (only 1 and -1 can)"));
  }
  const int64_t n = qp.objective_vector.size();
  const int64_t m = qp.constraint_lower_bounds.size();
  // Message indices are 32-bit ints, so counts above their maximum cannot be written.
  constexpr int64_t kMaxIndex = std::numeric_limits<int32_t>::max();
  if (n > kMaxIndex || m > kMaxIndex) {
    return Invalid("the program is too large for a model message");
  }
  MPModelProto proto;
  if (qp.problem_name.has_value()) proto.set_name(*qp.problem_name);
  // Scale is 1 or -1 and so its own inverse: multiplying the offset, the linear and the quadratic
  // coefficients by it undoes the negation that QpFromMpModelProto applied.
  proto.set_maximize(scale == -1.0);
  proto.set_objective_offset(scale * qp.objective_offset);
  for (int64_t j = 0; j < n; ++j) {
    MPVariableProto* var = proto.add_variable();
    var->set_lower_bound(qp.variable_lower_bounds[j]);
    var->set_upper_bound(qp.variable_upper_bounds[j]);
    var->set_objective_coefficient(scale * qp.objective_vector[j]);
    // The program keeps no integrality, so every variable is written as continuous.
    var->set_is_integer(false);
    if (qp.variable_names.has_value()) var->set_name((*qp.variable_names)[j]);
  }
  for (int64_t i = 0; i < m; ++i) {
    MPConstraintProto* ct = proto.add_constraint();
    ct->set_lower_bound(qp.constraint_lower_bounds[i]);
    ct->set_upper_bound(qp.constraint_upper_bounds[i]);
    if (qp.constraint_names.has_value()) {
      ct->set_name((*qp.constraint_names)[i]);
    }
  }
  // Rows out of a column-major matrix: one pass to place every entry.
  const ConstraintMatrix& a = qp.constraint_matrix;
  // Columns are walked in order, so each row's variable indices are appended in ascending order.
  for (int64_t j = 0; j < a.outerSize(); ++j) {
    for (ConstraintMatrix::InnerIterator it(a, j); it; ++it) {
      MPConstraintProto* ct = proto.mutable_constraint(static_cast<int>(it.row()));
      ct->add_var_index(static_cast<int>(j));
      ct->add_coefficient(it.value());
    }
  }
  if (qp.objective_matrix.has_value()) {
    MPQuadraticObjective* q = proto.mutable_quadratic_objective();
    const Eigen::VectorXd& d = qp.objective_matrix->diagonal();
    for (int64_t j = 0; j < n; ++j) {
      // Zero entries are left out; each kept one becomes x_j * x_j with half of Q_jj, e.g. Q_jj =
      // 6 gives 3, or -3 when the program was a maximisation.
      if (d[j] == 0.0) continue;
      q->add_qvar1_index(static_cast<int>(j));
      q->add_qvar2_index(static_cast<int>(j));
      q->add_coefficient(scale * 0.5 * d[j]);
    }
  }
  return proto;
}

namespace {

// Matching ignores case, so "MODEL.MPS" counts as an MPS file.
bool HasSuffix(const std::string& s, const char* suffix) {
  return absl::EndsWithIgnoreCase(s, suffix);
}

// The filename alone decides on MPS; a failed MPS parse is returned as it is, without trying the
// proto forms.
absl::StatusOr<MPModelProto> ReadModel(const std::string& filename,
                                       const std::string& contents) {
  if (HasSuffix(filename, ".mps")) return MpsDataToMPModelProto(contents);
  MPModelProto proto;
  const bool text = HasSuffix(filename, ".txt") ||
                    HasSuffix(filename, ".textproto") ||
                    HasSuffix(filename, ".pbtxt");
  // A name without a text suffix is tried as binary first; if that fails, the same contents are
  // tried as text.
  if (!text && proto.ParseFromString(contents)) return proto;
  // A failed binary parse can leave fields set, so the message is cleared before the text parser
  // fills it.
  proto.Clear();
  // Parse errors are reported by the status below, not on stderr.
  class Silent : public google::protobuf::io::ErrorCollector {
   public:
    void AddError(int, google::protobuf::io::ColumnNumber,
                  const std::string&) override {}
  } silent;
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&silent);
  if (parser.ParseFromString(contents, &proto)) return proto;
  // This generic message is all that is returned; the text parser's own errors went to the silent
  // collector.
  return Invalid(absl::StrCat("\"", filename,
                              "\" is neither an MPS file (by its name) nor an "
                              "MPModelProto in binary or text form"));
}

}  // namespace

// Integer variables are always relaxed here, so a mixed-integer model loads as its continuous
// relaxation.
QuadraticProgram ReadQuadraticProgramOrDie(const std::string& filename,
                                           bool include_names) {
  // Messages name the file, whose name need not be UTF-8 (bytes from
  // Python); the exception's text must be.
  auto text = [](const absl::Status& status) {
    const absl::string_view message = status.message();
    return ToValidUtf8(std::string_view(message.data(), message.size()));
  };
  // A read failure throws std::runtime_error while refused content throws std::invalid_argument,
  // so a caller can tell the two apart.
  absl::StatusOr<std::string> contents = ReadFileToString(filename);
  if (!contents.ok()) throw std::runtime_error(text(contents.status()));
  absl::StatusOr<MPModelProto> proto = ReadModel(filename, *contents);
  if (!proto.ok()) throw std::invalid_argument(text(proto.status()));
  absl::StatusOr<QuadraticProgram> qp = QpFromMpModelProto(
      *proto, /*relax_integer_variables=*/true, include_names);
  if (!qp.ok()) throw std::invalid_argument(text(qp.status()));
  return *std::move(qp);
}

}  // namespace velmora::ravlin
