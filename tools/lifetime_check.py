"""Objects that refer to other objects, used after Python dropped those.

Usage (meant for the sanitizer build, where any read of freed memory stops
the run):
  ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$(gcc -print-file-name=libasan.so) \
    $(gcc -print-file-name=libubsan.so)" PYTHONPATH=build/asan/python \
    .venv/bin/python tools/lifetime_check.py

Each case builds an object that points into another one (a variable into its
builder, a heuristic into its invariant, a numpy view into its program...),
drops every Python reference to the pointed-to object, collects garbage,
allocates look-alike objects to take the freed memory, and then uses the
first object.  A case passes when it reads the right values.
"""

import gc
import sys

import numpy as np


def churn(make, n=200):
    gc.collect()
    junk = [make() for _ in range(n)]
    gc.collect()
    return junk


def fennix_cases():
    import fennix

    def fresh(name="x"):
        b = fennix.Fennix()
        return fennix.Variable(b, 0, 1, False, name)

    exprs = {
        "x + 1": fennix.Variable(fennix.Fennix(), 0, 1, False, "x") + 1,
        "2 * x - 1": 2 * fresh() - 1,
        "x + 3": fennix.LinearExpr.sum([fresh(), 3]),
        "x + y": fresh() + fresh("y"),
        "x <= 4": fresh() <= 4,
        "0 <= x <= 4": fennix.BoundedLinearExpression(fresh(), 0.0, 4.0),
    }
    flat = fennix.FlatExpr(fresh() * 2 + 1)
    var = fresh()

    def other():
        b = fennix.Fennix()
        b.add_var()
        b.set_var_name(0, "overwritten" * 8)
        return b

    junk = churn(other)
    for text, e in exprs.items():
        assert str(e) == text, (str(e), text)
        repr(e)
    v = flat.vars[0]
    assert (v.name, v.lower_bound, v.upper_bound) == ("x", 0.0, 1.0)
    assert v.helper.num_variables() == 1
    var.name = "renamed"
    var.helper.add_var()
    assert var.name == "renamed" and var.helper.num_variables() == 2
    assert hash(var) == hash(fennix.Variable(var.helper, 0))
    # Solve the model of a builder whose Python object is long gone.
    solver = fennix.ModelSolverHelper("clp")
    if solver.solver_is_supported():
        builder = flat.vars[0].helper
        builder.set_var_objective_coefficient(0, -1.0)
        solver.solve(builder)
        assert solver.objective_value() == -1.0
    del junk
    return len(exprs) + 4


def glimbar_cases():
    import glimbar

    x = glimbar.BaseIntVar(0, True)
    not_x = ~x
    e = glimbar.BaseIntVar(1) * 2 + x
    del x
    churn(lambda: glimbar.BaseIntVar(5, True))
    # A negation refers to its variable weakly: once the variable is gone
    # it raises ReferenceError; the expression keeps its own variables.
    try:
        str(not_x)
    except ReferenceError:
        pass
    assert str(e) in ("2 * x1 + x0", "x0 + 2 * x1", "(2 * x1 + x0)"), str(e)
    flat = glimbar.FlatIntExpr(e)
    assert [v.index for v in flat.vars] == [1, 0]

    class Counter(glimbar.SolutionCallback):
        def __init__(self):
            super().__init__()
            self.count = 0

        def OnSolutionCallback(self):
            self.count += 1

    from kelvane.sat import cp_model_pb2

    model = cp_model_pb2.CpModelProto()
    model.variables.add(domain=[0, 3])
    w = glimbar.SolveWrapper()
    w.add_solution_callback(Counter())  # only the wrapper holds it
    churn(Counter)
    assert w.solve(model).status == cp_model_pb2.OPTIMAL
    return 4


def harrowin_cases():
    import harrowin

    def model():
        m = harrowin.HarrowinModel()
        for cost, elements in ((1.0, [0, 1]), (2.0, [1, 2]), (1.0, [2])):
            m.add_empty_subset(cost)
            for element in elements:
                m.add_element_to_last_subset(element)
        return m

    inv = harrowin.HarrowinInvariant(model())
    gen = harrowin.GreedySolutionGenerator(harrowin.HarrowinInvariant(model()))
    churn(harrowin.HarrowinModel)
    assert inv.model.num_subsets == 3
    assert gen.next_solution() is True
    m = inv.model
    del inv
    churn(harrowin.HarrowinModel)
    assert m.num_subsets == 3
    return 3


def ravlin_cases():
    import ravlin

    qp = ravlin.QuadraticProgram()
    qp.resize_and_initialize(4, 2)
    qp.objective_vector = np.arange(4.0)
    view = qp.objective_vector
    qp.resize_and_initialize(100, 50)  # reallocates the field
    qp.objective_vector = np.ones(7)
    del qp
    churn(lambda: np.full(4, 9.0))
    np.testing.assert_array_equal(view, np.arange(4.0))
    sol = ravlin.PrimalAndDualSolution()
    sol.primal_solution = np.arange(3.0)
    p = sol.primal_solution
    del sol
    churn(lambda: np.full(3, 9.0))
    np.testing.assert_array_equal(p, np.arange(3.0))
    return 2


def main():
    total = 0
    for name, case in (("fennix", fennix_cases), ("glimbar", glimbar_cases),
                       ("harrowin", harrowin_cases),
                       ("ravlin", ravlin_cases)):
        n = case()
        total += n
        print(f"{name}: {n} uses after the referred object was dropped: ok")
    print(f"all {total} ok")


if __name__ == "__main__":
    sys.exit(main())
