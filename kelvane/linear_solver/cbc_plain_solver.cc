#include "kelvane/linear_solver/cbc_plain_solver.h"

namespace velmora::tesk {

OsiSolverInterface* UntightenedClpSolver::clone(bool copy_data) const {
  if (!copy_data) return new UntightenedClpSolver();
  return new UntightenedClpSolver(*this);
}

int UntightenedClpSolver::tightenBounds(int /*lightweight*/) { return 0; }

}  // namespace velmora::tesk
