"""What primal_dual_hybrid_gradient claims must prove: no infeasibility or
unboundedness claim on a feasible or bounded program, certificates that
prove their claim at any scale (checked exactly, in rational arithmetic, by
tools/check_ravlin_solver.py), OPTIMAL vectors that meet the tolerances when
summed exactly, and data too large to iterate on refused with its limit."""

import math
import pathlib

import numpy as np
import pytest
import scipy.sparse as sp

import ravlin
from kelvane.ravlin import solve_log_pb2, solvers_pb2

INF = math.inf
R = solve_log_pb2
DATA = pathlib.Path(__file__).resolve().parent / "data"


def params(**kw):
    return solvers_pb2.PrimalDualHybridGradientParams(**kw)


def solve(checker, data, prm, q=None, initial=None):
    c, a, lc, uc, lv, uv = data
    qp = checker.program(c, a, lc, uc, lv, uv, q)
    if initial is None:
        return ravlin.primal_dual_hybrid_gradient(qp, prm)
    return ravlin.primal_dual_hybrid_gradient(qp, prm, initial)


def assert_claim_holds(checker, result, data, prm, q=None):
    """Any claim the result makes holds, checked exactly from the program."""
    failures = []
    checker.judge(result, *data, q, prm, failures, "the program")
    assert not failures, failures


# Bounded: x1 <= 1.4243 (row 3), x2 <= 1 (row 0), x3 fixed, x0 of cost 0 and
# free above, its column in a row without an upper bound: e_0 is a direction
# of zero gain, and e_0 + 1.1e-16 e_1 (c'd = -2.2e-16) once passed for a ray.
ZERO_GAIN_DIRECTION = (
    np.array([0.0, -1.982, -6055.278366900987, -0.000166760988778444]),
    sp.csc_matrix(np.array([[0.0, 0.0, 5.0, 0.0],
                            [203.8586582561778, 0.0, 3.35, 11.036],
                            [0.0, -6.617, 0.0, 0.0], [0.0, 2.0, 0.0, 0.0]])),
    np.array([-0.5, -3.028, -INF, -0.00038839083858779335]),
    np.array([5.0, INF, 10.401, 2.8486116091614124]),
    np.array([0.0, -INF, -5.0, -6.69]), np.array([INF, INF, INF, -6.69]))
ZERO_GAIN_OPTIMUM = -6058.100225374651  # scipy.optimize.linprog (HiGHS)


@pytest.mark.parametrize("scale", [1.0, 1e-12, 1e12])
def test_a_zero_gain_direction_with_rounding_dust_is_no_ray(checker, scale):
    # The same program with its objective scaled: a ray's gain must stand
    # out of the rounding of c'd at every scale, not against 1.
    c, *rest = ZERO_GAIN_DIRECTION
    data = (c * scale, *rest)
    # Relative tolerances alone, which do not depend on the scale either.
    prm = params(eps_optimal_absolute=0.0)
    result = solve(checker, data, prm)
    log = result.solve_log
    assert log.termination_reason == R.TERMINATION_REASON_OPTIMAL, log
    assert log.primal_objective == pytest.approx(ZERO_GAIN_OPTIMUM * scale,
                                                 rel=1e-6)
    assert_claim_holds(checker, result, data, prm)


def test_a_bounded_qp_is_not_called_unbounded(checker):
    # 79 columns, 36 rows; once DUAL_INFEASIBLE with c'd = -8e-20.
    qp = ravlin.read_quadratic_program_or_die(
        str(DATA / "bounded_qp_claimed_unbounded.pb"))
    q = np.diag(qp.objective_matrix).copy()
    data = (np.asarray(qp.objective_vector),
            sp.csc_matrix(qp.constraint_matrix),
            np.asarray(qp.constraint_lower_bounds),
            np.asarray(qp.constraint_upper_bounds),
            np.asarray(qp.variable_lower_bounds),
            np.asarray(qp.variable_upper_bounds))
    prm = params()
    result = ravlin.primal_dual_hybrid_gradient(qp, prm)
    assert result.solve_log.termination_reason == R.TERMINATION_REASON_OPTIMAL
    failures = []
    checker.judge(result, *data, q, prm, failures, "the QP",
                  offset=qp.objective_offset,
                  scale=qp.objective_scaling_factor)
    assert not failures, failures


@pytest.mark.parametrize("n, gap", [
    (200, 1e-4), (200, 1e-5), (200, 1e-7), (1000, 1e-3), (1000, 1e-5),
    (1000, 1e-7), (100, 0.0),
])
def test_feasible_chains_are_never_called_infeasible(checker, n, gap):
    # x_i = i is feasible exactly; the unbalanced parts of a near ray, each
    # below 1e-8 but over n free columns, once outweighed its value.
    data = checker.chain(n, gap)
    prm = params(iteration_limit=60_000)
    result = solve(checker, data, prm)
    assert result.solve_log.termination_reason in (
        R.TERMINATION_REASON_OPTIMAL, R.TERMINATION_REASON_ITERATION_LIMIT)
    assert_claim_holds(checker, result, data, prm)


@pytest.mark.parametrize("n, gap", [
    (200, -1e-3), (500, -1e-2), (1000, -1.0), (1000, -1e-4), (100, -1e-2),
])
def test_infeasible_chains_get_the_exact_ray(checker, n, gap):
    # y of all ones proves it with no unbalanced part at all; the polished
    # ray, rounded to a grid of its largest entry, is exactly that.
    data = checker.chain(n, gap)
    prm = params()
    result = solve(checker, data, prm)
    log = result.solve_log
    assert log.termination_reason == R.TERMINATION_REASON_PRIMAL_INFEASIBLE
    np.testing.assert_array_equal(result.dual_solution, np.ones(n))
    expected = np.zeros(n + 1)
    expected[0], expected[n] = 1.0, -1.0
    np.testing.assert_array_equal(result.reduced_costs, expected)
    assert_claim_holds(checker, result, data, prm)


@pytest.mark.parametrize("row_scale", [1e-9, 1.0, 1e9])
def test_infeasible_chain_is_certified_at_any_scale(checker, row_scale):
    c, a, lc, uc, lv, uv = checker.chain(200, -1e-3)
    data = (c, sp.csc_matrix(a * row_scale), lc * row_scale, uc * row_scale,
            lv, uv)
    prm = params()
    result = solve(checker, data, prm)
    assert (result.solve_log.termination_reason
            == R.TERMINATION_REASON_PRIMAL_INFEASIBLE)
    assert_claim_holds(checker, result, data, prm)


def test_certificate_rule_counts_the_sum_of_unbalanced_parts(checker):
    # A hand-made ray on a feasible chain (n = 1000, gap 1e-4), read as the
    # checker reads an answer: y_i = 1 - 1e-9 i has value 4e-4 > 0 and
    # unbalanced parts of 1e-9 on each of the 999 free columns, each within
    # 1e-8 of it but 1e-6 together: no certificate.
    n, gap = 1000, 1e-4
    c, a, lc, uc, lv, uv = checker.chain(n, gap)

    class Answer:
        pass

    answer = Answer()
    answer.solve_log = R.SolveLog(
        termination_reason=R.TERMINATION_REASON_PRIMAL_INFEASIBLE,
        solution_type="dual_ray")
    answer.primal_solution = np.zeros(n + 1)
    answer.dual_solution = 1.0 - 1e-9 * np.arange(n)
    answer.reduced_costs = -(a.T @ answer.dual_solution)
    value, unbalanced = checker.certificate_measures(
        answer, c, a, lc, uc, lv, uv, None)
    assert value > 0
    assert float(unbalanced) == pytest.approx(999e-9, rel=1e-3)
    ok, why = checker.certifies(answer, c, a, lc, uc, lv, uv, None, 1e-8)
    assert not ok and "unbalanced" in why, why
    # y of all ones on the chain made infeasible: exact, nothing unbalanced.
    c, a, lc, uc, lv, uv = checker.chain(n, -1e-9)
    answer.dual_solution = np.ones(n)
    answer.reduced_costs = -(a.T @ answer.dual_solution)
    assert checker.certifies(answer, c, a, lc, uc, lv, uv, None, 0.0)[0]


def large_duals(checker, seed):
    """A random LP with a row stated twice (as <= and as >=), started with
    duals of +-1e11 on the pair: the duals' drift along that pair leaves
    reduced costs of 1e8, whose rounding once hid a gap of 2x the
    tolerance."""
    rng = np.random.default_rng(seed)
    while True:
        m, n = int(rng.integers(2, 30)), int(rng.integers(2, 30))
        a, lc, uc, lv, uv, c = checker.random_lp(rng, m, n)
        i = int(rng.integers(0, a.shape[0]))
        if math.isfinite(lc[i]) and math.isfinite(uc[i]):
            break
    a = sp.csc_matrix(sp.vstack([a, a[i], a[i]]))
    lc = np.append(lc, [lc[i], -INF])
    uc = np.append(uc, [INF, uc[i]])
    start = ravlin.PrimalAndDualSolution()
    start.primal_solution = np.zeros(n)
    y0 = np.zeros(a.shape[0])
    y0[-2:] = [1e11, -1e11]
    start.dual_solution = y0
    return (c, a, lc, uc, lv, uv), start


def test_optimal_vectors_meet_the_tolerances_summed_exactly(checker):
    prm = params(eps_optimal_relative=1e-8, eps_optimal_absolute=1e-9,
                 iteration_limit=200_000)
    optimal = 0
    for seed in range(40):
        data, start = large_duals(checker, seed)
        result = solve(checker, data, prm, initial=start)
        assert_claim_holds(checker, result, data, prm)
        if result.solve_log.termination_reason == R.TERMINATION_REASON_OPTIMAL:
            optimal += 1
            # The reported gap is the one the vectors have.
            measures = checker.optimality_measures(result, *data, None)
            gap = float(abs(measures["primal"] - measures["dual"]))
            assert result.solve_log.absolute_gap == pytest.approx(
                gap, rel=1e-9, abs=1e-300)
    assert optimal >= 10


def one_variable(bound_row=None, bound_var=None, cost=1.0):
    # min cost * x with -bound_row <= x (a row) and -bound_var <= x.
    return (np.array([cost]), sp.csc_matrix(np.ones((1, 1))),
            np.array([-bound_row if bound_row is not None else -INF]),
            np.array([INF]),
            np.array([-bound_var if bound_var is not None else -INF]),
            np.array([INF]))


@pytest.mark.parametrize("data, field", [
    (one_variable(bound_row=1.4e154, bound_var=0.0), "constraint_lower_bounds"),
    (one_variable(bound_row=1e200, bound_var=0.0), "constraint_lower_bounds"),
    (one_variable(bound_var=1.7e308), "variable_lower_bounds"),
    (one_variable(bound_var=1.0, cost=-1e151), "objective_vector"),
])
def test_data_beyond_the_limit_is_refused_with_it(checker, data, field):
    result = solve(checker, data, params())
    log = result.solve_log
    assert log.termination_reason == R.TERMINATION_REASON_INVALID_PROBLEM
    assert field in log.termination_string
    assert "1e150" in log.termination_string
    assert log.iteration_count == 0


@pytest.mark.parametrize("data, x", [
    # Active: the optimum sits on the bound.
    (one_variable(bound_row=1e150), -1e150),
    (one_variable(bound_var=1e150), -1e150),
    # Inactive beside a bound of 1.
    (one_variable(bound_row=1e150, bound_var=1.0), -1.0),
    (one_variable(bound_var=1.0, cost=1e150), -1.0),
])
def test_data_up_to_the_limit_is_solved(checker, data, x):
    prm = params()
    result = solve(checker, data, prm)
    assert result.solve_log.termination_reason == R.TERMINATION_REASON_OPTIMAL
    assert result.primal_solution[0] == pytest.approx(x, rel=1e-6)
    assert_claim_holds(checker, result, data, prm)
