#ifndef KELVANE_SAT_PYTHON_LINEAR_EXPR_SUMS_H_
#define KELVANE_SAT_PYTHON_LINEAR_EXPR_SUMS_H_

#include <memory>

#include "kelvane/python/stl.h"
#include "kelvane/sat/linear_expr.h"
#include "pybind11/pybind11.h"

namespace velmora::sat::python {

// LinearExpr.sum: the arguments, or the items of a single sequence argument
// (or of a single iterable that a vector parameter would take), summed into the smallest expression that holds them.
std::shared_ptr<LinearExpr> SumArguments(const pybind11::args& args);

// LinearExpr.weighted_sum.
// Each parameter takes any sequence, and in the conversion pass the one-shot
// and unordered iterables that the modules' vector parameters take.
std::shared_ptr<LinearExpr> WeightedSum(
    const velmora::python::SequenceArg& expressions_arg,
    const velmora::python::SequenceArg& coefficients_arg);

}  // namespace velmora::sat::python

#endif  // KELVANE_SAT_PYTHON_LINEAR_EXPR_SUMS_H_
