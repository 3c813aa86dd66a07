#ifndef KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_REGISTRATION_H_
#define KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_REGISTRATION_H_

#include "pybind11/pybind11.h"

namespace velmora::tesk::python {

// Each function registers one group of fennix's classes, with all their
// members; the module's entry calls them in registration order.

// LinearExpr, FlatExpr, SumArray, AffineExpr, Variable,
// BoundedLinearExpression, to_mpmodel_proto, MPModelExportOptions, Fennix.
void RegisterModelBuilder(pybind11::module_& m);
// The expression classes, LinearExpr to BoundedLinearExpression (called by
// RegisterModelBuilder).
void RegisterLinearExpressions(pybind11::module_& m);
// SolveStatus (with its values exported to module scope).
void RegisterSolveStatus(pybind11::module_& m);
// ModelSolverHelper.
void RegisterModelSolverHelper(pybind11::module_& m);

}  // namespace velmora::tesk::python

#endif  // KELVANE_LINEAR_SOLVER_PYTHON_FENNIX_REGISTRATION_H_
