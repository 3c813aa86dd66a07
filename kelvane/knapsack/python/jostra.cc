// Python module jostra: the knapsack solver.  Every call, solve included,
// runs with the interpreter lock held.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kelvane/knapsack/jostra.h"
#include "kelvane/python/refuse_none_self.h"
#include "kelvane/python/stl.h"
#include "kelvane/util/time_limit.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora {
namespace {

// Docstring that pybind11 attaches to the Python class Jostra. In its example, item ids count from
// zero: items 5 to 8 have profits 6 + 7 + 8 + 9 = 30 and weigh 30 ≤ 34 in the first dimension.
// They also fill the second capacity of 4 exactly, which is what caps the count at four items.
constexpr char kJostraDoc[] = R"doc(This library solves knapsack problems.

Problems the library solves include:
 - 0-1 knapsack problems,
 - Multi-dimensional knapsack problems,

Given n items, each with a profit and a weight, given a knapsack of
capacity c, the goal is to find a subset of items which fits inside c
and maximizes the total profit.
The knapsack problem can easily be extended from 1 to d dimensions.
As an example, this can be useful to constrain the maximum number of
items inside the knapsack.
Without loss of generality, profits and weights are assumed to be positive.

From a mathematical point of view, the multi-dimensional knapsack problem
can be modeled by d linear constraints:

    ForEach dimension d:
        Sum(i = 0..n-1) weights[d][i] * x[i] <= capacities[d]
    with x[i] in {0, 1}.

And the objective is:

    Maximize: Sum(i = 0..n-1) profits[i] * x[i]

Note that the dynamic programming approach is efficient when weights,
profits and dimensions are small, while adding conflict constraints
between items makes the problem strongly NP-hard; most of the solvers
of this library use branch and bound.

Usage with a 2-dimensional problem of 9 items (profits 1 to 9; weights
1 to 9 in the first dimension and 1 for each item in the second;
capacities 34 and 4):

Python:

.. code-block:: python

    from jostra import Jostra, KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER

    profits = [1, 2, 3, 4, 5, 6, 7, 8, 9]
    weights = [[1, 2, 3, 4, 5, 6, 7, 8, 9], [1, 1, 1, 1, 1, 1, 1, 1, 1]]
    capacities = [34, 4]

    solver = Jostra(
        KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER,
        "Multi-dimensional solver",
    )
    solver.init(profits, weights, capacities)
    profit = solver.solve()  # 30: items 5, 6, 7 and 8

C++:

.. code-block:: c++

    const std::vector<int64_t> profits = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<std::vector<int64_t>> weights = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1, 1, 1, 1, 1, 1, 1, 1}};
    const std::vector<int64_t> capacities = {34, 4};

    velmora::Jostra solver(
        velmora::Jostra::KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER,
        "Multi-dimensional solver");
    solver.Init(profits, weights, capacities);
    const int64_t profit = solver.Solve();

Java:

.. code-block:: java

    final long[] profits = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    final long[][] weights = {{1, 2, 3, 4, 5, 6, 7, 8, 9},
                              {1, 1, 1, 1, 1, 1, 1, 1, 1}};
    final long[] capacities = {34, 4};

    Jostra solver = new Jostra(
        Jostra.SolverType.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER,
        "Multi-dimensional solver");
    solver.init(profits, weights, capacities);
    final long profit = solver.solve();
)doc";

// Shared by two enum values below, the multidimensional branch and bound value and the 64-items
// value, so both show the same help text.
constexpr char kBranchAndBoundDoc[] =
    "Generic Solver.\n\nThis solver can deal with both large number of items "
    "and several\ndimensions. This solver is based on branch and bound.";

// A free function taking the solver by reference, so pybind11 binds it as a method with the Python
// object as `self`. The argument conversion into these vectors happens before the body runs, so
// the solver only ever sees C++ vectors.
void Init(Jostra& solver, const std::vector<int64_t>& profits,
          const std::vector<std::vector<int64_t>>& weights,
          const std::vector<int64_t>& capacities) {
  solver.Init(profits, weights, capacities);
}

// The returned profit is the solver's result for the problem last given to init. Because the
// interpreter lock stays held here, other Python threads wait for the whole solve.
int64_t Solve(Jostra& solver) { return solver.Solve(); }

// `item_id` is an index into the profits passed to init. The answer refers to the best solution
// the latest solve found.
bool BestSolutionContains(const Jostra& solver, int item_id) {
  return solver.BestSolutionContains(item_id);
}

// After a solve that hit a finite time limit this may be false even though solve returned a
// profit.
bool IsSolutionOptimal(const Jostra& solver) {
  return solver.IsSolutionOptimal();
}

// Sets both the stored number of seconds and a fresh TimeLimit object, so the two agree. The
// unique_ptr hands ownership of the new object to the solver, replacing any earlier one.
void SetTimeLimit(Jostra& solver, double time_limit_seconds) {
  solver.set_time_limit_seconds(time_limit_seconds);
  solver.set_time_limit(std::make_unique<TimeLimit>(
      time_limit_seconds, std::numeric_limits<double>::infinity()));
}

// Bound below without a docstring, so Python help shows only its signature.
void SetUseReduction(Jostra& solver, bool use_reduction) {
  solver.set_use_reduction(use_reduction);
}

// Registers the class with snake_case method names. The constructor takes a SolverType value and a
// name string, as in the docstring's example.
void RegisterJostra(py::module_& m) {
  py::class_<Jostra>(m, "Jostra", kJostraDoc)
      .def(py::init<Jostra::SolverType, const std::string&>())
      .def("init", &Init, py::arg("profits"), py::arg("weights"),
           py::arg("capacities"),
           "Initializes the solver and enters the problem to be solved.")
      .def("solve", &Solve,
           "Solves the problem and returns the profit of the optimal "
           "solution.")
      .def("best_solution_contains", &BestSolutionContains,
           py::arg("item_id"),
           "Returns true if the item 'item_id' is packed in the optimal "
           "knapsack.")
      .def("is_solution_optimal", &IsSolutionOptimal,
           "Returns true if the solution was proven optimal.")
      .def("set_time_limit", &SetTimeLimit, py::arg("time_limit_seconds"),
           "Time limit in seconds.\n\nWhen a finite time limit is set the "
           "solution obtained might not be\noptimal if the limit is reached.")
      .def("set_use_reduction", &SetUseReduction, py::arg("use_reduction"));
}

// export_values also places each enum value directly on the module, which is what lets the
// docstring's `from jostra import KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER` work.
void RegisterSolverType(py::module_& m) {
  py::enum_<Jostra::SolverType>(
      m, "SolverType",
      "Enum controlling which underlying algorithm is used.\n\nThis enum is "
      "passed to the constructor of the Jostra object.\nIt selects which "
      "solving method will be used.")
      .value("KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER",
             Jostra::KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER,
             kBranchAndBoundDoc)
      .value("KNAPSACK_BRUTE_FORCE_SOLVER", Jostra::KNAPSACK_BRUTE_FORCE_SOLVER,
             "Brute force method.\n\nLimited to 30 items and one dimension, "
             "this solver uses a brute force\nalgorithm, ie. explores all "
             "possible states. Experiments show\ncompetitive performance for "
             "instances with less than 15 items.")
      .value("KNAPSACK_64ITEMS_SOLVER", Jostra::KNAPSACK_64ITEMS_SOLVER,
             kBranchAndBoundDoc)
      .value("KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER",
             Jostra::KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER,
             "Dynamic Programming approach for single dimension problems\n\n"
             "Limited to one dimension, this solver is based on a dynamic\n"
             "programming algorithm. The time and space complexity is "
             "O(capacity *\nnumber_of_items).")
      .value("KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER",
             Jostra::KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER,
             "CBC Based Solver\n\nThis solver can deal with both large number "
             "of items and several\ndimensions. This solver is based on "
             "Integer Programming solver CBC.")
      .value("KNAPSACK_DIVIDE_AND_CONQUER_SOLVER",
             Jostra::KNAPSACK_DIVIDE_AND_CONQUER_SOLVER,
             "Divide and Conquer approach for single dimension problems\n\n"
             "Limited to one dimension, this solver is based on a divide and "
             "conquer\ntechnique and is suitable for larger problems than "
             "Dynamic Programming\nSolver. The time complexity is O(capacity "
             "* number_of_items) and the\nspace complexity is O(capacity + "
             "number_of_items).")
      .value("KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER",
             Jostra::KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER,
             "DROVAK based solver\n\nThis solver can deal with both large "
             "number of items and several\ndimensions. This solver is based "
             "on the Drovak solver.")
      .export_values();
}

}  // namespace
}  // namespace velmora

// The name given here must match the built extension's module name for `import jostra` to find its
// init function.
PYBIND11_MODULE(jostra, m) {
  velmora::RegisterJostra(m);
  velmora::RegisterSolverType(m);
  // Runs last, after the class and the enum have both been added to the module.
  velmora::python::RefuseNoneSelf(m);
}
