"""Statuses that hold: each model below once got a wrong status, a wrong
optimum or an abort from "clp"/"cbc"; the differential run checks many more
against HiGHS."""

import importlib.util
import math
import pathlib
import subprocess
import sys
import textwrap
from fractions import Fraction

import fennix
import pytest

INF = math.inf
ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLES = pathlib.Path("/usr/share/coin/Data/Sample")


def model(cols, rows, maximize=True, hints=()):
    """cols: (lb, ub, objective, integer); rows: (lb, ub, [(col, coeff)...])."""
    b = fennix.Fennix()
    for lb, ub, obj, integer in cols:
        j = b.add_var()
        b.set_var_lower_bound(j, lb)
        b.set_var_upper_bound(j, ub)
        b.set_var_integrality(j, integer)
        b.set_var_objective_coefficient(j, obj)
    for lb, ub, terms in rows:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, lb)
        b.set_constraint_upper_bound(i, ub)
        for j, a in terms:
            b.add_term_to_constraint(i, j, a)
    b.set_maximize(maximize)
    for j, v in hints:
        b.add_hint(j, v)
    return b


def large_coefficient_row(a, rhs):
    # max -5x, 0 <= x <= 3, a x <= rhs: no x >= 0 satisfies the row.
    return model([(0, 3, -5, False)], [(-INF, rhs, [(0, a)])])


CASES = {
    # Unbounded LPs that the dual simplex called infeasible.
    "7x=0.5, max y": (model([(0, 1, 0, False), (0, INF, 1, False)],
                            [(0.5, 0.5, [(0, 7.0)])]), "UNBOUNDED", None),
    "2x=1, max y": (model([(0, 1, 0, False), (0, INF, 1, False)],
                          [(1, 1, [(0, 2.0)])]), "UNBOUNDED", None),
    "-1<=-3x<=0, max y": (model([(0, 5, 0, False), (10, INF, 1, False)],
                                [(-1, 0, [(0, -3.0)])]), "UNBOUNDED", None),
    # Unbounded MIPs that CBC called infeasible, or optimal at 3e20.
    "free row, binary": (model([(-5, INF, 1, False), (0, 1, 7, True)],
                               [(-INF, INF, [(0, -1.0), (1, 4.0)])]), "UNBOUNDED", None),
    "integer x>=0, row x>=0": (model([(0, INF, 1, True)], [(0, INF, [(0, 1.0)])]),
                               "UNBOUNDED", None),
    # A hint is no proof: the optimum is 7, not the hint's -14.
    "hint -2 of max 7x": (model([(-5, 1, 7, True)], [], hints=[(0, -2.0)]), "OPTIMAL", 7.0),
    # A poor hint of a maximising MIP became CBC's cutoff with the wrong
    # sign, and the tree was pruned down to the hint (-18.33).
    "poor hint of a max MIP": (model([(-INF, 0, 5, False), (-5, INF, -4, True),
                                      (-5, INF, -3, True)],
                                     [(-2.5, INF, [(0, -4.0), (1, 1.0), (2, -4.0)]),
                                      (-2, INF, [(2, -5.0)]), (-INF, 0, [(1, 2.0)]),
                                      (-10, INF, [(0, -0.5), (2, -4.0)]),
                                      (0, 0, [(0, -1.5), (2, 2.0)])],
                                     hints=[(0, 2.0), (2, -5.0), (1, 0.0)]),
                               "OPTIMAL", 49.0 / 3.0),
    # A row with a large coefficient that only a stray -2.5e-8 would satisfy.
    "1e6 x <= -2.5": (large_coefficient_row(1e6, -2.5), "INFEASIBLE", None),
    "1e8 x <= -2.5": (large_coefficient_row(1e8, -2.5), "INFEASIBLE", None),
    "1e9 x <= -50": (large_coefficient_row(1e9, -50.0), "INFEASIBLE", None),
    "1e12 x <= -50": (large_coefficient_row(1e12, -50.0), "INFEASIBLE", None),
    # Two rows over one variable that miss each other by 5e-6: infeasible,
    # not ABNORMAL (the solvers' tolerances cannot settle it).
    "-5x = 0 beside 1e6 x <= -5": (model([(-5, 0, -0.5, False), (-INF, INF, -0.5, False)],
                                         [(-2, INF, [(0, 2.0), (1, 2.0)]), (0, 0, [(0, -5.0)]),
                                          (-10, -5, [(0, 1e6)])]), "INFEASIBLE", None),
    # Contradicting rows over free columns: the simplex's ray leaves
    # residues of its rounding on the columns, yet the verdict is proven.
    "x + y >= 1 beside x + y <= 0, free": (
        model([(-INF, INF, 1, False), (-INF, INF, 2, False)],
              [(1, INF, [(0, 1.0), (1, 1.0)]), (-INF, 0, [(0, 1.0), (1, 1.0)])]),
        "INFEASIBLE", None),
    "0.1x + 0.3y >= 1 beside <= 0, free": (
        model([(-INF, INF, 1, False), (-INF, INF, 2, False)],
              [(1, INF, [(0, 0.1), (1, 0.3)]), (-INF, 0, [(0, 0.1), (1, 0.3)])]),
        "INFEASIBLE", None),
    # Rows without terms that exclude 0: infeasible, not ABNORMAL.
    "empty row 1<=()<=1": (model([(0, INF, 1, False)], [(1, 1, [])]), "INFEASIBLE", None),
    "4 <= -2x + 2x": (model([(-INF, INF, 7, False), (4, 10, 0, False)],
                            [(4, INF, [(1, -2.0), (1, 2.0)])]), "INFEASIBLE", None),
    # Integer rows whose coefficients' step misses the bounds: no integer
    # point, although the relaxation is unbounded (CBC's search never ended).
    "-5x + y = -2.5 over integers": (model([(-5, INF, 0, True), (-2.5, INF, -5, True),
                                            (-INF, INF, -1, True)],
                                           [(-2.5, -2.5, [(1, -5.0), (2, 1.0)])], False),
                                     "INFEASIBLE", None),
    # 1e9 x >= 1 over an integer x: x = 1e-9 passes the integrality tolerance
    # as 0 and then fails the row; x >= 1 it is.
    "1e9 x >= 1, x integer": (model([(-2, 2, -1, True)], [(1, INF, [(0, 1e9)])], False),
                              "OPTIMAL", -2.0),
}


@pytest.mark.parametrize("name", list(CASES))
@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_reproducers(name, solver):
    b, status, objective = CASES[name]
    integer = any(b.var_is_integral(j) for j in range(b.num_variables()))
    if solver == "clp" and integer:
        pytest.skip("a MIP")
    helper = fennix.ModelSolverHelper(solver)
    helper.solve(b)
    assert helper.status().name == status, helper.status_string()
    if objective is not None:
        assert helper.objective_value() == pytest.approx(objective)
        assert helper.best_objective_bound() == pytest.approx(objective)


def knapsack(values, rows):
    return model([(0, 1, v, True) for v in values],
                 [(-INF, capacity, list(enumerate(map(float, weights))))
                  for weights, capacity in rows])


# 0-1 knapsacks that CBC answered OPTIMAL below the optimum (41, 645 and 63)
# while probing or knapsack covers were among its cut generators.
@pytest.mark.parametrize("values, rows, parameters, optimum", [
    ([1, 21, 3, 28, 16, 5, 20], [([15, 10, 24, 22, 3, 18, 15], 26)], "", 44),
    ([319, 42, 326, 621, 371, 223], [([319, 42, 326, 621, 371, 223], 685)],
     "heuristics=off", 663),
    ([28, 35, 12, 49, 54, 19], [([28, 35, 12, 49, 54, 19], 68),
                                ([15, 14, 52, 17, 58, 19], 77)], "", 68),
])
def test_knapsacks_reach_their_optimum(values, rows, parameters, optimum):
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_solver_specific_parameters(parameters)
    helper.solve(knapsack(values, rows))
    assert helper.status().name == "OPTIMAL"
    assert helper.objective_value() == optimum


# Both aborted the process (SIGABRT from assertions inside CGL and CLP) when
# CBC's cut generators ran on their unbounded relaxations; in a child so that
# a regression fails this test rather than the run.
ABORTS = {
    "probing up>down": """
        b = model([(0, INF, 0, True), (-5, INF, 0, False), (0, INF, 1, True)],
                  [(-2, 4, [(1, -3.0)]), (2, INF, [(1, 4.0), (2, 0.5)])])
    """,
    "fastDual fake bounds": """
        b = model([(0, INF, 1, True), (4, INF, -5, False), (-2.5, INF, 0, True)],
                  [(-INF, INF, [(0, 3.0), (1, 0.5)]),
                   (5, 10, [(1, -1.0), (1, 4.0), (2, 4.0)])])
    """,
}


@pytest.mark.parametrize("name", list(ABORTS))
def test_former_aborts_answer_unbounded(name):
    source = textwrap.dedent(f"""
        import importlib.util
        spec = importlib.util.spec_from_file_location("verdicts", {str(__file__)!r})
        verdicts = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(verdicts)
        model, INF = verdicts.model, verdicts.INF
        import fennix
    """) + textwrap.dedent(ABORTS[name]) + textwrap.dedent("""
        h = fennix.ModelSolverHelper("cbc")
        h.solve(b)
        print(h.status().name)
    """)
    result = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip() == "UNBOUNDED"


def test_hint_that_is_the_optimum_is_kept():
    b = model([(-5, 1, 7, True)], [], hints=[(0, 1.0)])
    helper = fennix.ModelSolverHelper("cbc")
    helper.solve(b)
    assert helper.status() == fennix.OPTIMAL
    assert list(helper.variable_values()) == [1.0]


@pytest.fixture(scope="module")
def differential():
    pytest.importorskip("highspy")
    spec = importlib.util.spec_from_file_location(
        "fennix_differential", ROOT / "tools" / "fennix_differential.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_random_models_agree_with_highs(differential, capsys):
    # Seeds 0-299 (30 of each family) in worker processes: a clear wrong
    # answer, a solve without an answer, an abort or a hang is a failure.
    ok = differential.run(0, 300, 300)
    out = capsys.readouterr().out
    assert ok, out
    assert "300 models, 0 clear wrong, 0 without an answer, 0 aborts, 0 hangs" in out


# Seeds whose models CBC once answered wrongly or not at all: INFEASIBLE
# although they have points (bound tightening that rounded
# -3.0000000000000004 without a guard, integrality of 1e-6 beside a big-M of
# 1e6, a scaled root LP); a worse optimum (strong branching on a big-M row
# fixed columns wrongly); an optimum where the relaxation is unbounded (a
# true ray refused for a component of -5.6e-17); UNBOUNDED while its own
# search without objective found no point; no answer (a root LP taken for
# unbounded, a presolve that asserted while checking an integer point and
# aborted the process); CLP's optimum of an LP proven by duals that left
# 1.3e-15 on a row without an upper side, while points at 8e11 beat it by 24;
# aborts of the feasibility pump (crossed bounds in its sub-search beside
# unbounded integer columns, a point off an integer by 1e-5 where integrality
# is held to 1e-11); a branch on an integer column fixed at -1 whose LP value
# was -0.99999999988 (integrality held to 1e-11, bounds to 1e-9), which
# aborted the process; Gomory's cuts from an integer equality row with
# fractional coefficients, met by its integer points only within rounding,
# cut off the optimum; an optimum 1.03e-6 worse than a point that holds every
# row within 1e-9 (its check asked for a point better by 2e-6); an optimum
# 1.2e8 below the true one, confirmed because the check's better point leaned
# on CLP's row tolerance; INFEASIBLE where a node LP held a binary 3.7e-10
# beyond its bound beside a coefficient of 257500, its integral point was
# refused on the model and the node dropped with the only point of the
# model; an optimum of -6.2e12 beside a relaxation not proven bounded, where
# the search for a better point ended at once on its unbounded root LP and
# confirmed nothing; an LP that the unscaled primal simplex called
# infeasible, while a point held every row within 1e-9 (its "infeasible"
# now stands only on a ray that proves it on the model), and two infeasible
# MIPs whose relaxation's ray proves it only once corrected (residues of
# 1e-15 on free columns of equality rows) or taken from a fresh dual
# simplex; an LP's optimum confirmed although a better point was found, as
# that point held its rows only within a point's tolerance, while a ray of
# 1e10 units per unit of objective (hidden by a dual of -5e-15 taken for
# noise) made the model unbounded; a worse optimum where a copy of a row
# scaled by 1e6 (sides of 2.9e8) made CBC's absolute check of the integer
# point discard the true one; an LP whose UNBOUNDED was right (a ray holds
# exactly in rationals) while HiGHS gave up on the open ray cone and its
# optimum was taken for the truth; an optimum with a column at -2.9e9 beside
# a relaxation not proven bounded (a point at 1e11 beat it); an optimum
# where a row -0.0001607 x = -0.00078 held as a bound on x pinned an integer
# column of a second equality row at 7, while every value from 2 to 10 holds
# both rows within 2e-11; an optimum of 273969.6 confirmed by searches whose
# root LP ended short of the relaxation's proven optimum of 274810.9 (a free
# column reaching -9.4e7 gains 1e-5 a unit), while a point of 274752.1 holds
# every row to the rounding of its terms; an optimum of a model whose
# relaxation was called optimal while a ray of components from 4.4e-4 to
# 1.9e9 makes it unbounded (see test_relaxation_with_a_far_ray_is_unbounded);
# an optimum of 1.004e17 with a column at 5.3e11 beside a relaxation not
# proven bounded, confirmed because no point better by its own magnitude was
# found (it now comes back FEASIBLE: better points lie farther still); an
# optimum of 5.479e9 with a column at 6.7e9, confirmed because the search
# under tight LP tolerances found no point better than it, while the plain
# search had found 5.477e9 (holding every row within 1e-6) and a point of
# 189313.42 holds every row within 1e-9 (it now comes back FEASIBLE with the
# better point); INFEASIBLE confirmed by every search, as CLP holds rows to
# an absolute tolerance in its scaled space, while a point holds every row
# within 1e-9 of its side (an integer equality row with a side of 178.35
# met only to the rounding of a column pinned by a row with a side of 3.3e6;
# it now comes back FEASIBLE with that point); a maximum of -1940006 with a
# column at 8.4e8, found after CBC called the model infeasible and confirmed
# by a search that found no better point, even within a box of 1e4, while
# 941082.6 (every value within 2390) holds every row within 1e-10 (CBC's
# usual search within a box of 1e6 finds it; it comes back FEASIBLE); an
# abort in the check's search, where integrality is held to 1e-11 and the
# dive heuristic handed CBC a point whose integers were off by more than
# 1e-9; an LP optimum taken for wrong because HiGHS called the LP unbounded
# and a point better by 1.5e-5 held every row within 1e-9 (see
# test_exact_bound_caps_the_objective_where_highs_calls_the_lp_unbounded);
# an optimum confirmed beside an integer row with a fractional coefficient
# (see test_optimum_beside_a_decimal_integer_row_is_checked_on_widened_rows);
# an optimum 1.6e-6 above the optimum with its own integers, as the node LP
# left a column of cost -1.5 short of its bound beside a column at -9.4e7;
# a node LP whose primal simplex pivoted without end kept CBC from its time
# limit for over a minute (the worker gave up on it as a hang); a maximum of
# 2095464.49 confirmed by a search that dropped a node CLP called
# infeasible, while that node's LP has points (a free column at 2.4e8 whose
# every unit gains 2.6e-8, below CLP's dual tolerance) and a point of
# 2095470.85 holds every row (it comes back FEASIBLE); INFEASIBLE confirmed
# by every search, the one over widened rows included, whose best point
# (-39717.61) leaned on the widening with other integers than a point
# (-39717.05) that holds every row exactly (rows of 5e5 beside 0.02 pinned by
# equalities of 4.5e6): that search now counts only points that hold the
# model within 1e-9 of their sides, and the answer is FEASIBLE; a minimum of
# 157053.69 kept its proof while the search for a better point had found
# -104762.71 (holding its rows within 1e-6 only) and the same search under
# tight tolerances, stopped by the time limit, had found none, where
# -132984.91 holds every row (an integer column at 6.2e7): that better point
# now comes back FEASIBLE; an abort in the search for any integer point, where
# the feasibility pump's own small branch and cut ended in an assertion of
# CLP's in the clean-up LP of its preprocessing; a maximum of 3.2388e11
# confirmed by a search that found no point better by 161940, while its own
# point plus one integer step of x4 (which moves a free column by 2590 along
# an equality row) holds every row exactly at 5.6445e11, and the model is
# unbounded (see test_relaxation_with_a_far_ray_is_unbounded).  Each runs in
# a worker process.
@pytest.mark.parametrize("seed", [7883, 9573, 51493, 54634, 61652, 303212, 304172,
                                  16783, 54883, 3643, 53472, 54104,
                                  11622, 303222, 305237, 50352, 2007842,
                                  5022189, 5062103, 3504812, 20002354, 8025862,
                                  9025212, 9060282, 7001442, 20000152, 21001992,
                                  9086862, 11004324, 11004332, 14003512, 11004085,
                                  30068332, 30068752, 40020152, 9106252, 40097632,
                                  43003592, 43000082, 45065632, 45067652,
                                  45002042, 46065412, 47014612, 50501172,
                                  53504832, 45505172, 45501822, 55502132,
                                  70051122, 71004811, 71086952])
def test_models_once_answered_wrongly_agree_with_highs(differential, capsys, seed):
    ok = differential.run(seed, 1, 1)
    out = capsys.readouterr().out
    assert ok, out
    assert "1 models, 0 clear wrong, 0 without an answer, 0 aborts, 0 hangs" in out


# The relaxation of 40097632 was called optimal at 975627.28 (as HiGHS calls
# it too): its duals left 3.4e-15 on a row without an upper side, the search
# for a better point that such a proof needs ended without a verdict and
# passed for "none", and the ray LP (a gain of 1) asks for components from
# 4.4e-4 to 1.9e9 while rows whose terms of 6e10 cancel are held to a
# point's tolerance.  The judge's own ray, from HiGHS, holds on every row.
# The relaxation of 71086952 has a ray whose components span 1e10 (-4.8e-6
# on one column, 5.5e-16 on an integer one, for a gain of 1): the ray LP's
# tolerance left the small ones at zero, so the rows they balance failed by
# their whole terms, and the LP came back FEASIBLE, the MIP OPTIMAL.
@pytest.mark.parametrize("seed", [40097632, 71086952])
@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_relaxation_with_a_far_ray_is_unbounded(differential, solver, seed):
    model = differential.relaxation(differential.make_model(seed))
    assert differential.improving_ray(model)
    assert differential.solve_fennix(model, solver)[0] == "UNBOUNDED"


# The LP 45002042 was called optimal at 373580.299: its duals left 9.9e-17 on
# a row without a lower side whose terms reach 7e5, a residue that a point
# of modest size cannot use, so the proof asked for a search for a better
# point; that search lost its rows at the values of 3e10 where the exact
# optimum 373577.938 lies, and its silence passed for "none".  Unconfirmed,
# the point is returned as FEASIBLE, with a text that says why.
@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_optimum_left_unconfirmed_is_not_called_optimal(differential, solver):
    model = differential.make_model(45002042)
    helper = fennix.ModelSolverHelper(solver)
    helper.solve(differential.build_fennix(model))
    status = helper.status().name
    if status == "OPTIMAL":
        assert helper.objective_value() == pytest.approx(373577.9384045366, rel=1e-7)
    else:
        assert status == "FEASIBLE", helper.status_string()
        assert "could not be confirmed" in helper.status_string()
        point = list(helper.variable_values())
        assert differential.point_violation(model, point, tol=1e-6) is None


# A better point of HiGHS refutes an optimum only if the gain survives exact
# arithmetic: with its integer values kept, the Lagrangian bound of the exact
# duals of an optimal basis caps what a point meeting every row exactly can
# reach.  In the first model the row 5.5e-4 y + z = 2.39e6 with z = 2.39e6
# admits y = 0 only, yet y = 1.8e-3 misses the side by 9.9e-7, well within
# 1e-9 (1 + |side|); in the second y may truly reach 1.
@pytest.mark.parametrize("y_upper, beats", [(0.0, False), (1.0, True)])
def test_judge_counts_a_gain_only_when_it_holds_exactly(differential, y_upper, beats):
    model = {"cols": [[0.0, 10.0, -1.0, False], [2.39e6, 2.39e6, 0.0, True]],
             "rows": [[2.39e6, 2.39e6 + y_upper * 5.5e-4, {0: [5.5e-4], 1: [1.0]}]],
             "maximize": False, "offset": 0.0, "hint": None}
    point = [1.8e-3, 2.39e6]
    assert differential.point_violation(model, point, tol=1e-9) is None
    assert differential.beats_exactly(model, point, 0.0, 1e-6) is beats


# HiGHS's optimal basis, exactly, can leave its point outside a bound; its
# duals then bound the optimum only loosely, and the dual simplex in
# rationals goes on from it to the exact optimum.  min x0 over
# x0 + x1 >= 1 (or min -x0 over x0 + x1 <= 1, x0 <= 0.7): from x1 basic
# at 1 beyond its upper bound of 0.5 (or x0 basic at 1 beyond 0.7), one
# pivot; from the optimal basis, none.
@pytest.mark.parametrize("cost, x0_upper, row, statuses, bounds", [
    (1.0, 10.0, [1.0, math.inf], ("kLower", "kBasic", "kLower"), [0, 0.5]),
    (1.0, 10.0, [1.0, math.inf], ("kBasic", "kUpper", "kLower"), [0.5]),
    (-1.0, 0.7, [-math.inf, 1.0], ("kBasic", "kLower", "kUpper"), [-1, -0.7]),
])
def test_exact_bound_goes_on_from_a_basis_outside_a_bound(differential, cost, x0_upper,
                                                           row, statuses, bounds):
    import highspy

    cols = [[0.0, x0_upper, cost, False], [0.0, 0.5, 0.0, False]]
    rows = [[row[0], row[1], {0: [1.0], 1: [1.0]}]]
    status = [getattr(highspy.HighsBasisStatus, s) for s in statuses]
    columns = differential._by_columns(cols, rows)
    c = [Fraction(cost), Fraction(0)]
    got = [differential._lagrangian_bound(cols, rows, columns, c, y)
           for y in differential._exact_duals(cols, rows, columns, c, status[:2], status[2:])]
    assert got == [Fraction(b) for b in bounds]


# HiGHS's optimum is better than fennix's by 1.8e-3 (3.7e-5 relative) and
# 1.2e-3, from points that miss an equality row by 9.9e-7 and 2.1e-5.  In
# 40084072 (an LP) HiGHS's point has x7 = -5 - 3.9e-10 below its bound of
# -5; moved onto it, its row -93240 x7 + 0.01363 x10 - 0.002157 x11 >=
# 466200.0667 misses by 3.6e-5, which lets x10 (cost 171800) fall by 2.7e-3:
# 457 better than fennix's 852010.131, the exact optimum.
# 91071672 (an LP): fennix says UNBOUNDED and HiGHS gives an optimum; the
# exact duals of HiGHS's basis leave -1.1e-11 on a row without an upper
# side, and the ray that shows it moves a column by 1e12: the primal
# simplex in rationals finds it.
@pytest.mark.parametrize("seed", [40078952, 40050042, 40084072, 91071672])
def test_gain_within_the_row_tolerance_is_not_a_wrong_optimum(differential, seed):
    verdicts = [v for _, v, _ in differential.check(seed)[1]]
    assert "clear_wrong" not in verdicts, verdicts


# In 50501172 the integer row 288700 x3 + 0.02558 x9 = 4330499.71862 is met
# by x3 = 15, x9 = -11 only to 4.1e-10, the rounding of its terms: where
# integrality is held to 1e-11, x9 is never integral there, and the searches
# lost the points with those values; an optimum of -1307289.24 was
# confirmed while -1803602.07 holds every row within 1e-9 (and exactly, with
# x0, x2, x11, x12 continuous).  A search over rows widened by 1e-10 finds it;
# unconfirmed, it comes back FEASIBLE, with a text that says why (or because
# a search for a better point dropped a node whose LP optimum leans on the
# tolerance while points of it hold).
def test_optimum_beside_a_decimal_integer_row_is_checked_on_widened_rows(differential):
    model = differential.make_model(50501172)
    helper = fennix.ModelSolverHelper("cbc")
    helper.solve(differential.build_fennix(model))
    status = helper.status().name
    assert status in ("OPTIMAL", "FEASIBLE"), helper.status_string()
    assert helper.objective_value() == pytest.approx(-1803602.0743058925, rel=1e-7)
    if status == "FEASIBLE":
        # Either the search over widened rows beat the optimum, or the
        # search for a better point, repeated without scaling, ran out of
        # its node budget, or it dropped a node that holds points.
        assert ("rows were widened" in helper.status_string()
                or "without scaling" in helper.status_string()
                or "dropped a node" in helper.status_string())
    point = list(helper.variable_values())
    assert differential.point_violation(model, point, tol=1e-9) is None


# The LP 47014612 has its exact optimum at 3423377007695.079, as both solvers
# of fennix find, while HiGHS calls it unbounded: the row 6.745e-4 x5 <= 0
# with x5 >= 0 allows x5 = 0 only, its exact dual is 7.4e16, and x5 =
# 6.9e-7, which misses the row by 4.6e-10 (within 1e-9), gains 5.1e7.  With
# no optimal basis from HiGHS the exact bound holds the objective to a cap
# and counts only where it falls short of it: max x0 over x0 - x1 <= 0 with
# both columns nonnegative reaches any cap.
@pytest.mark.parametrize("case, room, bound", [
    ("seed", 1e-3, 3423377007695.079),
    ("seed", 1.0, 3423377007695.079),
    ("unbounded", 1e3, None),
])
def test_exact_bound_caps_the_objective_where_highs_calls_the_lp_unbounded(
        differential, case, room, bound):
    if case == "seed":
        lp = differential.make_model(47014612)
        value = 3423377007694.879
    else:
        lp = {"cols": [[0.0, INF, 1.0, False], [0.0, INF, 0.0, False]],
              "rows": [[-INF, 0.0, {0: [1.0], 1: [-1.0]}]],
              "maximize": True, "offset": 0.0, "hint": None}
        value = 0.0
    x = [0.0] * len(lp["cols"])
    got = differential.exact_objective_bound(lp, x, cap=value + room * (1 + abs(value)))
    assert got == (None if bound is None else pytest.approx(bound, rel=1e-13))
    if case == "seed":
        for solver in ("clp", "cbc"):
            status, objective, _ = differential.solve_fennix(lp, solver)
            assert (status, objective) == ("OPTIMAL", pytest.approx(bound, rel=1e-9))


# Against an INFEASIBLE, a point of HiGHS counts only if some point with its
# integer values meets the rows to the rounding of their terms: 0.1 + 0.2 is
# not the double 0.3, yet that row holds; -41 x0 - x1 = 246 + 1e-7 with x0 =
# -6 needs x1 = -1e-7 below its bound of 0, and x1 = 0 misses the row only
# by 1e-7, within 1e-9 (1 + |side|).
@pytest.mark.parametrize("row, x1_bounds, point, holds", [
    ([0.3, 0.3, {0: [0.1], 1: [0.2]}], (0.0, 5.0), [1.0, 1.0], True),
    ([246 + 1e-7, 246 + 1e-7, {0: [-41.0], 1: [-1.0]}], (0.0, 1.0), [-6.0, 0.0], False),
])
def test_judge_asks_for_a_point_that_holds_to_rounding(differential, row, x1_bounds,
                                                        point, holds):
    model = {"cols": [[-10.0, 10.0, 0.0, True], [*x1_bounds, 0.0, x1_bounds[1] == 5.0]],
             "rows": [row], "maximize": False, "offset": 0.0, "hint": None}
    assert differential.point_violation(model, point, tol=1e-9) is None
    assert differential.holds_exactly_somewhere(model, point) is holds


# min -1e-11 x0 over x0 >= 0, x1 >= 0.601 and x0 + 1e12 x1 >= 5e6 has a ray
# along x0 of gain 1e-11 a unit; with x0 - 1e12 x1 <= 0 and x1 <= 1 instead,
# x0 stops at 1e12.  A row over x0 only, with a lower side, is no block.
@pytest.mark.parametrize("row, x1_upper, unbounded", [
    ([5e6, math.inf, {0: [1.0], 1: [1e12]}], math.inf, True),
    ([-math.inf, 0.0, {0: [1.0], 1: [-1e12]}], 1.0, False),
    ([3.0, math.inf, {0: [1.0]}], math.inf, True),
])
def test_judge_settles_an_lp_relaxation_in_rationals(differential, row, x1_upper, unbounded):
    model = {"cols": [[0.0, math.inf, -1e-11, False], [0.601, x1_upper, 0.0, False]],
             "rows": [row], "maximize": False, "offset": 0.0, "hint": None}
    assert differential.relaxation_is_unbounded_exactly(model) is unbounded


# A search that finds no integer point proves there is none only where the
# relaxation keeps its points within 1e9: every point of 5082302 has a
# column at 2.1e10 and a free integer at -4.4e10, and CBC's node LPs called
# it infeasible (with that column capped at 1e11 it found the optimum);
# 20024472's relaxation is unbounded and its points reach 9.7e10.  These
# two must not come back INFEASIBLE (NOT_SOLVED, or a point that holds, as
# the search may find one).  The others are infeasible over a bounded
# relaxation and keep their verdict.
@pytest.mark.parametrize("seed, infeasible", [(5082302, False),
                                              (20024472, False),
                                              (12100702, True),
                                              (12100912, True),
                                              (12102112, True)])
def test_no_integer_point_is_a_verdict_only_over_a_near_relaxation(
        differential, seed, infeasible):
    model = differential.make_model(seed)
    got, _, point = differential.solve_fennix(model, "cbc")
    if infeasible:
        assert got == "INFEASIBLE"
    else:
        assert got in ("NOT_SOLVED", "OPTIMAL", "FEASIBLE", "UNBOUNDED")
        if point is not None:
            assert differential.point_violation(model, point) is None


def _solve_seed_in_child(seed, time_limit, timeout, then=""):
    """Solves the differential's model `seed` with "cbc" in a child process,
    which prints the status and then runs `then` (with the helper as `h`)."""
    source = textwrap.dedent(f"""
        import importlib.util, fennix
        spec = importlib.util.spec_from_file_location(
            "fd", {str(ROOT / "tools" / "fennix_differential.py")!r})
        fd = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(fd)
        h = fennix.ModelSolverHelper("cbc")
        h.set_time_limit_in_seconds({time_limit})
        h.solve(fd.build_fennix(fd.make_model({seed})))
        print(h.status().name)
    """) + textwrap.dedent(then)
    return subprocess.run([sys.executable, "-c", source], capture_output=True, text=True,
                          timeout=timeout)


def test_search_over_free_integers_outside_the_box_does_not_abort(differential):
    # Its relaxation is unbounded and the box around the bounds holds no
    # integer point; searched over the whole space, the feasibility pump's
    # own small branch and cut aborted the process.  In a child, so that a
    # regression fails this test rather than the run.
    result = _solve_seed_in_child(403302, 15, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    # Under a loaded machine the search may end on the time limit first.
    assert result.stdout.strip() in ("UNBOUNDED", "NOT_SOLVED")


# A node LP of this badly scaled MIP (coefficients from 1e-4 to 9e5) had its
# primal simplex pivot without end at one objective, refactorizing after each
# pivot, and CBC, which reads its clock only between nodes, ran on past a
# minute on a limit of 15 s.  The LP is now given up on the time limit (or on
# its bound on iterations), and the search ends without a verdict.  In a
# child, so that a regression fails this test rather than hanging the run.
@pytest.mark.parametrize("seed, time_limit", [(45505172, 5)])
def test_node_lp_without_end_keeps_the_time_limit(differential, seed, time_limit):
    result = _solve_seed_in_child(seed, time_limit, timeout=60, then="""
        x = list(h.variable_values()) if h.status().name == "FEASIBLE" else None
        print(repr(x))
    """)
    assert result.returncode == 0, result.stderr[-2000:]
    status, point = result.stdout.splitlines()
    assert status in ("NOT_SOLVED", "FEASIBLE")
    if status == "FEASIBLE":
        assert differential.point_violation(differential.make_model(seed), eval(point)) is None


# The COIN-OR samples that both readers take and that solve in seconds.
SAMPLE_MODELS = ["afiro.mps", "brandy.mps", "e226.mps", "finnis.mps", "exmip1.mps",
                 "exmip1.5.mps", "galenet.mps", "nw460.mps", "p0033.mps", "p0548.mps",
                 "pack1.mps", "scOneInt.mps", "tp3.mps", "tp4.mps", "tp5.mps"]


@pytest.mark.parametrize("name", SAMPLE_MODELS)
def test_coin_samples_agree_with_highs(name):
    highspy = pytest.importorskip("highspy")
    path = SAMPLES / name
    if not path.exists():
        pytest.skip("COIN-OR samples not installed")
    b = fennix.Fennix()
    assert b.import_from_mps_file(str(path))
    integer = any(b.var_is_integral(j) for j in range(b.num_variables()))
    helper = fennix.ModelSolverHelper("cbc" if integer else "clp")
    helper.solve(b)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("threads", 1)
    h.readModel(str(path))
    h.run()
    peer = h.modelStatusToString(h.getModelStatus())
    assert helper.status().name == {"Optimal": "OPTIMAL", "Infeasible": "INFEASIBLE"}[peer]
    if peer == "Optimal":
        expected = h.getInfo().objective_function_value
        assert helper.objective_value() == pytest.approx(expected, rel=1e-6, abs=1e-6)


def test_endless_search_over_unbounded_integers_ends_on_the_time_limit():
    # min -2x, -1.5x + 3y - 5z = -1 over integers y >= -5, z >= -1: the optimum
    # is x = 2/3, but CBC's tree over the unbounded y and z never closes.  The
    # time limit ends it, with the point found and a bound that holds.
    b = model([(0, 1, -2, False), (-5, INF, 0, True), (-1, INF, 0, True)],
              [(-INF, 3, [(0, -2.0), (2, -5.0)]), (-10, INF, [(1, 3.0), (2, -2.0)]),
               (-1, -1, [(0, -1.5), (1, 3.0), (2, -5.0)])], maximize=False)
    # A slow build (sanitizers) may have no point yet when the first limit
    # ends the search: then it is run again with twice the limit.  Every run
    # ends on its limit; the last one with the point.
    helper = fennix.ModelSolverHelper("cbc")
    for limit in (0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0):
        helper.set_time_limit_in_seconds(limit)
        helper.solve(b)
        if helper.status() != fennix.NOT_SOLVED:
            break
        assert helper.status_string() == "CBC stopped on a limit before finding a solution."
    assert helper.status() == fennix.FEASIBLE
    assert "limit" in helper.status_string()
    assert helper.objective_value() == pytest.approx(-4.0 / 3.0)
    assert helper.best_objective_bound() <= -4.0 / 3.0


@pytest.mark.parametrize("maximize, offset, optimum", [(True, 0.0, 35.0), (True, 10.5, 45.5),
                                                       (False, 0.0, -35.0)])
def test_cbc_log_shows_objective_in_the_model_sense(maximize, offset, optimum):
    # A seven-item knapsack (optimum 35: items 0, 2, 3, 5), maximised, or its
    # negation minimised; CBC itself minimises.
    values, weights = [15, 10, 9, 5, 7, 6, 8], [5, 4, 3, 2, 4, 3, 5]
    sign = 1 if maximize else -1
    b = model([(0, 1, sign * v, True) for v in values],
              [(-INF, 13, list(enumerate(map(float, weights))))], maximize=maximize)
    b.set_objective_offset(offset)
    helper = fennix.ModelSolverHelper("cbc")
    lines = []
    helper.set_log_callback(lines.append)
    helper.enable_output(True)
    helper.solve(b)
    assert helper.objective_value() == pytest.approx(optimum)
    completed = [line for line in lines if "Search completed - best objective" in line]
    assert completed, lines
    value = float(completed[-1].split("best objective ")[1].split(",")[0])
    assert value == pytest.approx(optimum)
