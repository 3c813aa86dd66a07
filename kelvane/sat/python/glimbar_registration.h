#ifndef KELVANE_SAT_PYTHON_GLIMBAR_REGISTRATION_H_
#define KELVANE_SAT_PYTHON_GLIMBAR_REGISTRATION_H_

#include "pybind11/pybind11.h"

namespace velmora::sat::python {

// Each function registers one group of glimbar's classes, with all their
// members.  The module's entry calls them in the order the classes must
// appear.

// SolutionCallback, ResponseWrapper, SolveWrapper.
void RegisterSolveClasses(pybind11::module_& m);
// DrovakHelper.
void RegisterDrovakHelper(pybind11::module_& m);
// LinearExpr, FlatFloatExpr, FlatIntExpr, SumArray, FloatAffine, IntAffine,
// Literal, BaseIntVar, NotBooleanVariable, BoundedLinearExpression.
void RegisterLinearExpressions(pybind11::module_& m);

}  // namespace velmora::sat::python

#endif  // KELVANE_SAT_PYTHON_GLIMBAR_REGISTRATION_H_
