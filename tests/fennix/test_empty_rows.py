"""A row without terms (or whose terms cancel) has the activity 0 at every
point; like any row it holds within 1e-6 (1 + |side|) of its sides.  Beyond
that its bounds exclude 0 and the model is INFEASIBLE, before any solver
runs; within it every point meets the row (sides in (0, 1e-7] once gave
ABNORMAL, CLP's own tolerance leaving the row undecided)."""

import math

import fennix
import pytest

INF = math.inf


def model(lower, upper, integer, cancelling):
    b = fennix.Fennix()
    x = b.add_var()
    b.set_var_lower_bound(x, 0.0)
    b.set_var_upper_bound(x, 3.0)
    b.set_var_integrality(x, integer)
    b.set_var_objective_coefficient(x, 2.0)
    b.set_maximize(True)
    i = b.add_linear_constraint()
    b.set_constraint_lower_bound(i, lower)
    b.set_constraint_upper_bound(i, upper)
    if cancelling:
        b.add_term_to_constraint(i, x, 4.0)
        b.add_term_to_constraint(i, x, -4.0)
    return b


@pytest.mark.parametrize("lower, upper, status", [
    (1e-12, INF, "OPTIMAL"),
    (5e-8, INF, "OPTIMAL"),
    (1e-7, 1e-7, "OPTIMAL"),
    (5e-7, 2.0, "OPTIMAL"),
    (1e-6, INF, "OPTIMAL"),
    (-INF, -1e-8, "OPTIMAL"),
    (-3e-7, -1e-7, "OPTIMAL"),
    (0.0, 0.0, "OPTIMAL"),
    (2e-6, INF, "INFEASIBLE"),
    (-INF, -2e-6, "INFEASIBLE"),
    (1.0, 1.0, "INFEASIBLE"),
    (1e6, INF, "INFEASIBLE"),
])
@pytest.mark.parametrize("solver", ["clp", "cbc"])
@pytest.mark.parametrize("cancelling", [False, True])
def test_empty_row_holds_within_the_row_tolerance(lower, upper, status, solver,
                                                  cancelling):
    helper = fennix.ModelSolverHelper(solver)
    helper.solve(model(lower, upper, solver == "cbc", cancelling))
    assert helper.status().name == status, helper.status_string()
    if status == "OPTIMAL":
        assert helper.objective_value() == pytest.approx(6.0)
        assert list(helper.variable_values()) == pytest.approx([3.0])
        # The row's activity is 0, within the tolerance of its sides.
        assert helper.activity(0) == 0.0
    else:
        assert "no terms" in helper.status_string()
