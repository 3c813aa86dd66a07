#ifndef KELVANE_SAT_PYTHON_LINEAR_EXPR_SUMS_H_
#define KELVANE_SAT_PYTHON_LINEAR_EXPR_SUMS_H_

#include <memory>

#include "kelvane/sat/linear_expr.h"
#include "pybind11/pybind11.h"

namespace velmora::sat::python {

// LinearExpr.sum: the arguments, or the items of a single sequence argument,
// summed into the smallest expression that holds them.
std::shared_ptr<LinearExpr> SumArguments(const pybind11::args& args);

// LinearExpr.weighted_sum.
std::shared_ptr<LinearExpr> WeightedSum(const pybind11::sequence& expressions,
                                        const pybind11::sequence& coefficients);

}  // namespace velmora::sat::python

#endif  // KELVANE_SAT_PYTHON_LINEAR_EXPR_SUMS_H_
