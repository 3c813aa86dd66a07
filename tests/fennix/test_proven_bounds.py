"""A bound that meets the point proves it: the search ends there with
OPTIMAL, rather than branching on over a gap far below the tolerance an
optimum is held to."""

import importlib.util
import json
import math
import pathlib
from fractions import Fraction

import fennix
import pytest

INF = math.inf
HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data" / "proven_bound_models.json"
# The claim checks' model builder (columns and rows as in their data files).
_spec = importlib.util.spec_from_file_location("claim_checks", HERE / "test_claim_checks.py")
_claim_checks = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_claim_checks)
build, number = _claim_checks.build, _claim_checks.number


def solve(builder, parameters="", seconds=60):
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_time_limit_in_seconds(seconds)
    helper.set_solver_specific_parameters(parameters)
    helper.solve(builder)
    return helper


def assert_holds(columns, rows, x):
    """Bounds and integrality exactly; each row within 1e-6 (1 + |side|),
    and a row of integer coefficients over integer columns exactly."""
    for (lb, ub, _, integer), v in zip(columns, x):
        assert number(lb) <= v <= number(ub)
        assert not integer or v == round(v)
    for lb, ub, terms in rows:
        activity = sum(Fraction(a) * Fraction(x[j]) for j, a in terms)
        exact = all(columns[j][3] and float(a).is_integer() for j, a in terms)
        for side, sign in ((number(lb), 1), (number(ub), -1)):
            if math.isfinite(side):
                room = 0 if exact else Fraction(1e-6) * (1 + abs(Fraction(side)))
                assert sign * (activity - Fraction(side)) >= -room


MODELS = json.loads(DATA.read_text())


def assert_optimal(name, parameters):
    data = MODELS[name]
    helper = solve(build(data["columns"], data["rows"], data["maximize"]), parameters,
                   seconds=20)
    assert helper.status().name == "OPTIMAL", helper.status_string()
    assert helper.best_objective_bound() == helper.objective_value()
    assert helper.objective_value() == pytest.approx(data["optimum"], rel=1e-9)
    assert_holds(data["columns"], data["rows"], list(helper.variable_values()))


# General-integer knapsacks of 97 columns and 5 rows whose columns are
# near copies of six (weights +/- 2), with continuous columns among them:
# the LP relaxation's bound lies 0.079 above the maximum of 4251076180
# (0.115 below the minimum of 95468379984.12) and CBC found the optimum at
# the root, then branched over the symmetric copies for the whole time limit
# to close a gap of 2e-11 of the objective, and the answer came back
# FEASIBLE with a bound that printed as its objective.
@pytest.mark.parametrize("name", ["near_identical_max", "near_identical_min"])
@pytest.mark.parametrize("parameters", ["", "cuts=off", "presolve=off"])
def test_bound_meeting_the_point_is_optimal(name, parameters):
    assert_optimal(name, parameters)


# A knapsack of the same kind whose rows hold weights from 1 to 1e6 beside
# capacities of up to 2.8e7 (with three continuous columns): CBC proved the
# optimum 11434202.63 in 1.3 s, and the check of that optimum, a search
# without cuts for a point better by 5e-7 of it, took 13 s of a limit of
# 15 s and then its next search ran out of time: FEASIBLE, with the bound
# of a proof that had been there all along.  The check cuts as CBC did.
@pytest.mark.parametrize("parameters", ["", "presolve=off", "heuristics=off"])
def test_check_of_a_wide_row_knapsack_ends(parameters):
    assert_optimal("wide_rows_checked", parameters)


# A gap asked for by the caller is the caller's: the search keeps it.
@pytest.mark.parametrize("name", sorted(MODELS))
def test_caller_gap_is_kept(name):
    data = MODELS[name]
    helper = solve(build(data["columns"], data["rows"], data["maximize"]),
                   "relative_gap=0.01", seconds=20)
    assert helper.status().name == "OPTIMAL", helper.status_string()
    assert helper.objective_value() == pytest.approx(data["optimum"], rel=0.011)


# With an integral objective over integer columns every point's value lies
# on the grid of the coefficients' common divisor: the optimum is exact, not
# one within a relative gap (here 2 x over 40 binaries and 2 x <= 41: the
# relaxation's 41 against the optimum 40, which no search without cuts
# closes by branching).
@pytest.mark.parametrize("coefficient, optimum", [(2.0, 40.0), (2.5, 50.0), (6.0, 120.0)])
def test_integral_objective_is_proven_on_its_grid(coefficient, optimum):
    columns = [[0, 1, coefficient, True]] * 40
    rows = [["-inf", 41, [[j, 2.0] for j in range(40)]]]
    helper = solve(build(columns, rows, maximize=True), "cuts=off", seconds=20)
    assert helper.status().name == "OPTIMAL", helper.status_string()
    assert helper.objective_value() == optimum
    assert helper.best_objective_bound() == optimum


@pytest.fixture(scope="module")
def knapsack_check():
    pytest.importorskip("highspy")
    path = HERE.parents[1] / "tools" / "fennix_knapsack_check.py"
    spec = importlib.util.spec_from_file_location("fennix_knapsack_check", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# The general knapsacks of the knapsack check: each shape is generated as
# described, and a few quick ones agree with HiGHS (judged exactly).
def test_general_knapsacks_agree_with_highs(knapsack_check):
    shapes = set()
    for seed in range(200):
        model = knapsack_check.general_knapsack(seed)
        assert len(model["cols"]) == 97 and len(model["rows"]) == 5
        shapes.add(model["tag"].split("/")[0])
    assert shapes == set(knapsack_check.PROFITS)
    for seed in range(6):
        verdict, text = knapsack_check.judge_general(knapsack_check.general_knapsack(seed),
                                                     time_limit=20, quick=2.0)
        assert verdict == "agree", (seed, text)


# The judge's rule for a bound that proves its point: less than a step of
# an integral objective, else within the gap at which the search stops.
@pytest.mark.parametrize("objective, integral, expected", [
    ([6.0, 4.0], True, 2), ([7.0, 5.0], True, 1), ([2.0, 0.5], True, 0),
    ([2.0, 4.0], False, 0)])
def test_knapsack_check_objective_step(knapsack_check, objective, integral, expected):
    model = {"cols": [(0.0, 1.0, c, integral) for c in objective]}
    assert knapsack_check.objective_step(model) == expected
