#ifndef KELVANE_RAVLIN_QUADRATIC_PROGRAM_H_
#define KELVANE_RAVLIN_QUADRATIC_PROGRAM_H_

// A convex quadratic program with a diagonal objective matrix:
//
//   minimize   objective_scaling_factor *
//                (x'Qx / 2 + c'x + objective_offset)
//   subject to constraint_lower_bounds <= A x <= constraint_upper_bounds
//              variable_lower_bounds   <=  x  <= variable_upper_bounds
//
// A maximisation is stored as the minimisation of the negated objective with
// objective_scaling_factor -1, so objective values read back unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Eigen/Core"
#include "Eigen/SparseCore"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora::ravlin {

using ConstraintMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int64_t>;
using DiagonalMatrix = Eigen::DiagonalMatrix<double, Eigen::Dynamic>;

struct QuadraticProgram {
  explicit QuadraticProgram(int64_t num_variables = 0,
                            int64_t num_constraints = 0) {
    ResizeAndInitialize(num_variables, num_constraints);
  }

  // n variables, m constraints, everything zero or unbounded, no names.
  // Throws std::invalid_argument for a negative count.
  void ResizeAndInitialize(int64_t num_variables, int64_t num_constraints);

  double ApplyObjectiveScalingAndOffset(double objective) const {
    return objective_scaling_factor * (objective + objective_offset);
  }

  Eigen::VectorXd objective_vector;
  std::optional<DiagonalMatrix> objective_matrix;
  ConstraintMatrix constraint_matrix;
  Eigen::VectorXd constraint_lower_bounds;
  Eigen::VectorXd constraint_upper_bounds;
  Eigen::VectorXd variable_lower_bounds;
  Eigen::VectorXd variable_upper_bounds;
  std::optional<std::string> problem_name;
  std::optional<std::vector<std::string>> variable_names;
  std::optional<std::vector<std::string>> constraint_names;
  double objective_offset = 0.0;
  double objective_scaling_factor = 1.0;
};

// Throws std::bad_alloc when `bytes` exceed the machine's physical memory.
// The system hands out more virtual memory than it has, and filling such an
// allocation ends the process instead of failing; a request that can never
// fit is refused up front instead (MemoryError in Python).
void CheckAllocationFits(double bytes);

// What ResizeAndInitialize(n, m) checks before it changes anything:
// std::invalid_argument for a negative count, std::bad_alloc for sizes that
// cannot fit in memory.
void CheckResizeArguments(int64_t num_variables, int64_t num_constraints);

// Every length against n = objective_vector.size() and m =
// constraint_lower_bounds.size(): the other bound vectors, the matrix shape,
// the names and the objective diagonal.  InvalidArgument names the first
// mismatch.
absl::Status ValidateQuadraticProgramDimensions(const QuadraticProgram& qp);

// The values themselves: no NaN anywhere, finite objective and matrix
// entries, lower bounds below +inf and upper bounds above -inf, lower <= upper,
// a non-negative objective diagonal, a finite non-zero scaling factor.
absl::Status ValidateQuadraticProgramData(const QuadraticProgram& qp);

// Converts a linear-model message.  Integer variables are refused unless
// relax_integer_variables; enforced (indicator) constraints are refused; a
// quadratic objective is accepted only when it is diagonal.  A maximisation
// becomes a minimisation with objective_scaling_factor -1.
absl::StatusOr<QuadraticProgram> QpFromMpModelProto(
    const MPModelProto& proto, bool relax_integer_variables,
    bool include_names = false);

// The reverse; a program whose lengths do not fit is refused, and so is an
// objective_scaling_factor other than 1 and -1 (a message cannot carry it).
absl::StatusOr<MPModelProto> QpToMpModelProto(const QuadraticProgram& qp);

// Reads an MPS file (".mps", also compressed names are not read) or an
// MPModelProto file (binary, or text for ".pb.txt", ".textproto", ".txt").
// Despite the historical name nothing here ends the process: a file that
// cannot be read throws std::runtime_error, content that is refused (a
// malformed file, a non-diagonal quadratic objective) std::invalid_argument.
QuadraticProgram ReadQuadraticProgramOrDie(const std::string& filename,
                                           bool include_names = false);

}  // namespace velmora::ravlin

#endif  // KELVANE_RAVLIN_QUADRATIC_PROGRAM_H_
