"""primal_dual_hybrid_gradient: known optima, random LPs against HiGHS,
random diagonal QPs against their KKT conditions, COIN-OR samples against
CLP, infeasible and unbounded programs, invalid data and parameters, and
the result classes."""

import math

import numpy as np
import pytest
import scipy.optimize
import scipy.sparse as sp

import fennix
import ravlin
from kelvane.ravlin import solve_log_pb2, solvers_pb2

INF = math.inf
R = solve_log_pb2
OPTIMAL = R.TERMINATION_REASON_OPTIMAL
SAMPLES = "/usr/share/coin/Data/Sample"


def params(**kw):
    kw.setdefault("eps_optimal_relative", 1e-8)
    kw.setdefault("eps_optimal_absolute", 1e-9)
    return solvers_pb2.PrimalDualHybridGradientParams(**kw)


def program(c, a, lc, uc, lv, uv, q=None, offset=0.0, scale=1.0):
    qp = ravlin.QuadraticProgram()
    qp.objective_vector = np.asarray(c, dtype=float)
    qp.constraint_matrix = sp.csc_matrix(
        np.asarray(a, dtype=float).reshape(len(lc), len(c)))
    qp.constraint_lower_bounds = np.asarray(lc, dtype=float)
    qp.constraint_upper_bounds = np.asarray(uc, dtype=float)
    qp.variable_lower_bounds = np.asarray(lv, dtype=float)
    qp.variable_upper_bounds = np.asarray(uv, dtype=float)
    if q is not None:
        qp.set_objective_matrix_diagonal(np.asarray(q, dtype=float))
    qp.objective_offset = offset
    qp.objective_scaling_factor = scale
    return qp


# (program, optimal objective, optimal x or None)
KNOWN = {
    "two rows": (lambda: program([-1, -2], [[1, 1], [1, -1]], [-INF, -INF],
                                 [1.5, 0.5], [0, 0], [1, 1]), -2.5, [0.5, 1]),
    "equality": (lambda: program([1, 2], [[1, 1]], [1], [1], [0, 0],
                                 [INF, INF]), 1.0, [1, 0]),
    "ranged row, free column": (lambda: program([1, 0], [[1, -1]], [1], [2],
                                                [-INF, 0], [INF, 3]), 1.0,
                                [1, 0]),
    "bounds only": (lambda: program([1, -1], np.zeros((0, 2)), [], [],
                                    [-1, 0], [2, 5]), -6.0, [-1, 5]),
    "empty with offset": (lambda: program([], np.zeros((0, 0)), [], [], [], [],
                                          offset=3.0), 3.0, []),
    "maximise through the scaling factor": (
        lambda: program([-3, -5], [[1, 0], [0, 2], [3, 2]], [-INF] * 3,
                        [4, 12, 18], [0, 0], [INF, INF], scale=-1.0),
        36.0, [2, 6]),
    "offset and scaling": (lambda: program([1], [[1]], [2], [INF], [0], [INF],
                                           offset=1.0, scale=2.0), 6.0, [2]),
    "diagonal QP": (lambda: program([-1, -4], [[1, 1]], [-INF], [1], [-INF,
                                                                    -INF],
                                    [INF, INF], q=[1, 4]), -2.1, [0.2, 0.8]),
    "QP with a zero diagonal entry": (
        lambda: program([-1, 1], [[1, 1]], [-INF], [2], [0, 0], [INF, INF],
                        q=[2, 0]), -0.25, [0.5, 0]),
}


@pytest.mark.parametrize("name", list(KNOWN))
def test_known_optima(name):
    make, objective, x = KNOWN[name]
    result = ravlin.primal_dual_hybrid_gradient(make(), params())
    log = result.solve_log
    assert log.termination_reason == OPTIMAL, log.termination_string
    assert log.primal_objective == pytest.approx(objective, abs=1e-6)
    assert log.dual_objective == pytest.approx(objective, abs=1e-6)
    np.testing.assert_allclose(result.primal_solution, x, atol=1e-6)
    assert log.iteration_count > 0 or not x
    assert log.solution_type in ("current", "average")


def test_duals_follow_the_callers_objective_sense():
    # max 3x + 5y (the textbook example): the duals are the objective's
    # rates of change with the right-hand sides, 0, 1.5 and 1.
    make, _, _ = KNOWN["maximise through the scaling factor"]
    result = ravlin.primal_dual_hybrid_gradient(make(), params())
    np.testing.assert_allclose(result.dual_solution, [0, 1.5, 1],
                               atol=1e-6)
    np.testing.assert_allclose(result.reduced_costs, [0, 0], atol=1e-6)


def random_lp(rng, m, n, density=0.3):
    a = sp.random(m, n, density=density, random_state=rng,
                  data_rvs=lambda k: rng.uniform(-1, 1, k)).tocsc()
    lv = np.where(rng.random(n) < 0.2, -INF, rng.uniform(-2, 0, n))
    uv = np.where(rng.random(n) < 0.2, INF, rng.uniform(0, 3, n))
    # Keep it bounded: a free column gets a box.
    free = np.isinf(lv) & np.isinf(uv)
    uv[free] = 5.0
    x0 = np.clip(rng.normal(size=n), np.maximum(lv, -3), np.minimum(uv, 3))
    ax0 = a @ x0
    kind = rng.integers(0, 4, m)
    lc = np.where(kind == 1, -INF, ax0 - rng.uniform(0, 1, m))
    uc = np.where(kind == 2, INF, ax0 + rng.uniform(0, 1, m))
    lc[kind == 3] = uc[kind == 3] = ax0[kind == 3]
    c = rng.normal(size=n)
    # Columns unbounded on one side get a cost that cannot run off.
    c = np.where(np.isinf(lv), -np.abs(c), c)
    c = np.where(np.isinf(uv), np.abs(c), c)
    return a, lc, uc, lv, uv, c


def test_random_lps_match_highs():
    rng = np.random.default_rng(7)
    compared = 0
    for _ in range(40):
        m, n = rng.integers(1, 15), rng.integers(1, 15)
        a, lc, uc, lv, uv, c = random_lp(rng, m, n)
        a_ub = sp.vstack([a, -a]).tocsr()
        b_ub = np.concatenate([uc, -lc])
        keep = np.isfinite(b_ub)
        ref = scipy.optimize.linprog(
            c, A_ub=a_ub[keep], b_ub=b_ub[keep],
            bounds=list(zip(lv, uv)), method="highs")
        qp = program(c, a.toarray(), lc, uc, lv, uv)
        result = ravlin.primal_dual_hybrid_gradient(qp, params())
        log = result.solve_log
        if ref.status == 3:
            assert log.termination_reason == R.TERMINATION_REASON_DUAL_INFEASIBLE
            continue
        assert ref.status == 0
        assert log.termination_reason == OPTIMAL, log.termination_string
        assert log.primal_objective == pytest.approx(ref.fun, rel=1e-5,
                                                     abs=1e-5)
        compared += 1
    assert compared >= 30


def test_random_diagonal_qps_satisfy_kkt():
    rng = np.random.default_rng(11)
    for _ in range(25):
        m, n = rng.integers(1, 10), rng.integers(1, 12)
        a, lc, uc, lv, uv, c = random_lp(rng, m, n)
        q = rng.uniform(0.1, 3.0, n) * (rng.random(n) < 0.8)
        qp = program(c, a.toarray(), lc, uc, lv, uv, q=q)
        result = ravlin.primal_dual_hybrid_gradient(qp, params())
        assert result.solve_log.termination_reason == OPTIMAL
        x, y, r = (result.primal_solution, result.dual_solution,
                   result.reduced_costs)
        ax = a @ x
        assert (ax >= lc - 1e-6).all() and (ax <= uc + 1e-6).all()
        assert (x >= lv - 1e-9).all() and (x <= uv + 1e-9).all()
        np.testing.assert_allclose(r, c + q * x - a.T @ y, atol=1e-6)
        # Signs and complementary slackness of constraint and bound duals.
        for i in range(m):
            if y[i] > 1e-6:
                assert ax[i] == pytest.approx(lc[i], abs=1e-5)
            if y[i] < -1e-6:
                assert ax[i] == pytest.approx(uc[i], abs=1e-5)
        for j in range(n):
            if r[j] > 1e-6:
                assert x[j] == pytest.approx(lv[j], abs=1e-5)
            if r[j] < -1e-6:
                assert x[j] == pytest.approx(uv[j], abs=1e-5)


@pytest.mark.parametrize("name", ["afiro", "brandy", "e226", "finnis"])
def test_coin_samples_match_clp(name):
    path = f"{SAMPLES}/{name}.mps"
    builder = fennix.Fennix()
    assert builder.import_from_mps_file(path)
    helper = fennix.ModelSolverHelper("clp")
    helper.solve(builder)
    clp = helper.objective_value()
    qp = ravlin.read_quadratic_program_or_die(path)
    result = ravlin.primal_dual_hybrid_gradient(
        qp, params(eps_optimal_relative=1e-6, eps_optimal_absolute=0.0))
    log = result.solve_log
    assert log.termination_reason == OPTIMAL
    assert log.relative_gap <= 1e-6 * 1.01
    assert log.primal_objective == pytest.approx(clp, rel=2e-5)


@pytest.mark.parametrize("make, reason", [
    # x >= 1 and x <= 0 as rows.
    (lambda: program([1], [[1], [1]], [1, -INF], [INF, 0], [-INF], [INF]),
     R.TERMINATION_REASON_PRIMAL_INFEASIBLE),
    # x + y >= 3 with x, y in [0, 1].
    (lambda: program([1, 1], [[1, 1]], [3], [INF], [0, 0], [1, 1]),
     R.TERMINATION_REASON_PRIMAL_INFEASIBLE),
    # A row with no entries that must be 1.
    (lambda: program([1], [[0]], [1], [1], [0], [1]),
     R.TERMINATION_REASON_PRIMAL_INFEASIBLE),
    # min -x with x - y <= 1, x, y >= 0: x and y run off together.
    (lambda: program([-1, 0], [[1, -1]], [-INF], [1], [0, 0], [INF, INF]),
     R.TERMINATION_REASON_DUAL_INFEASIBLE),
    # min -x with no constraints.
    (lambda: program([-1], np.zeros((0, 1)), [], [], [0], [INF]),
     R.TERMINATION_REASON_DUAL_INFEASIBLE),
])
def test_infeasible_and_unbounded(checker, make, reason):
    qp = make()
    result = ravlin.primal_dual_hybrid_gradient(qp, params())
    log = result.solve_log
    assert log.termination_reason == reason, log.termination_string
    assert_certifies(checker, qp, result, params())


def arrays(qp):
    """The program's data as the exact checks take it."""
    q = qp.objective_matrix
    return (np.asarray(qp.objective_vector), sp.csc_matrix(qp.constraint_matrix),
            np.asarray(qp.constraint_lower_bounds),
            np.asarray(qp.constraint_upper_bounds),
            np.asarray(qp.variable_lower_bounds),
            np.asarray(qp.variable_upper_bounds),
            None if q is None else np.diag(q).copy())


def assert_certifies(checker, qp, result, prm):
    """The returned vectors prove the claim by the README's rule, checked
    exactly from the program alone (tools/check_ravlin_solver.py)."""
    log = result.solve_log
    eps = (prm.eps_primal_infeasible
           if log.termination_reason == R.TERMINATION_REASON_PRIMAL_INFEASIBLE
           else prm.eps_dual_infeasible)
    ok, why = checker.certifies(result, *arrays(qp), eps)
    assert ok, why
    if log.termination_reason == R.TERMINATION_REASON_PRIMAL_INFEASIBLE:
        assert not np.asarray(result.primal_solution).any()
    else:
        assert not np.asarray(result.dual_solution).any()
        assert not np.asarray(result.reduced_costs).any()


def unsolvable_lp(rng):
    """A random LP that is infeasible or unbounded, labelled by HiGHS."""
    while True:
        m, n = int(rng.integers(3, 30)), int(rng.integers(5, 40))
        a = sp.random(m, n, density=0.3, random_state=rng,
                      data_rvs=lambda k: rng.uniform(-1, 1, k)).tocsc()
        lv = np.where(rng.random(n) < 0.5, -INF, rng.uniform(-2, 0, n))
        uv = np.where(rng.random(n) < 0.5, INF, rng.uniform(0, 3, n))
        lc = np.where(rng.random(m) < 0.3, -INF, rng.normal(size=m))
        uc = np.where(rng.random(m) < 0.3, INF, lc + rng.uniform(0, 1, m))
        uc[np.isinf(lc) & np.isinf(uc)] = 0.0
        c = rng.normal(size=n)
        a_ub = sp.vstack([a, -a]).tocsr()
        b_ub = np.concatenate([uc, -lc])
        keep = np.isfinite(b_ub)
        ref = scipy.optimize.linprog(c, A_ub=a_ub[keep], b_ub=b_ub[keep],
                                     bounds=list(zip(lv, uv)), method="highs")
        if ref.status in (2, 3):
            return program(c, a.toarray(), lc, uc, lv, uv), ref.status


def test_random_unsolvable_lps_are_certified_early(checker):
    # Iterates approach a ray only like 1/k; without the polish these ran to
    # the iteration limit (half of them at 10^5) or ended with the iterate
    # in place of a certificate.
    rng = np.random.default_rng(5)
    prm = params(iteration_limit=20_000)
    iterations = []
    for _ in range(30):
        qp, status = unsolvable_lp(rng)
        result = ravlin.primal_dual_hybrid_gradient(qp, prm)
        reason = result.solve_log.termination_reason
        if status == 3:
            assert reason == R.TERMINATION_REASON_DUAL_INFEASIBLE
        else:
            # An infeasible program may have a primal ray as well.
            assert reason in (R.TERMINATION_REASON_PRIMAL_INFEASIBLE,
                              R.TERMINATION_REASON_DUAL_INFEASIBLE)
        assert_certifies(checker, qp, result, prm)
        iterations.append(result.solve_log.iteration_count)
    assert np.median(iterations) <= 5000, iterations


def test_certificate_ignores_the_objective_sense(checker):
    # x + y >= 3 with x, y in [0, 1], minimised and maximised: the same
    # ray, in the minimisation's signs.
    rays = []
    for scale in (1.0, -1.0):
        qp = program([1, 1], [[1, 1]], [3], [INF], [0, 0], [1, 1],
                     scale=scale)
        result = ravlin.primal_dual_hybrid_gradient(qp, params())
        assert_certifies(checker, qp, result, params())
        rays.append(np.asarray(result.dual_solution))
    np.testing.assert_array_equal(rays[0], [1.0])
    np.testing.assert_array_equal(rays[1], [1.0])


def _base():
    return KNOWN["two rows"][0]()


@pytest.mark.parametrize("mutate", [
    lambda qp: setattr(qp, "objective_vector", [1.0]),
    lambda qp: setattr(qp, "constraint_upper_bounds", [1.0, 2.0, 3.0]),
    lambda qp: setattr(qp, "constraint_matrix", np.ones((3, 2))),
    lambda qp: qp.set_objective_matrix_diagonal([1.0]),
    lambda qp: setattr(qp, "variable_names", ["x"]),
    lambda qp: setattr(qp, "objective_vector", [math.nan, 1.0]),
    lambda qp: setattr(qp, "objective_vector", [INF, 1.0]),
    lambda qp: setattr(qp, "constraint_matrix", np.array([[1, INF], [1, 1]])),
    lambda qp: setattr(qp, "constraint_matrix",
                       np.array([[1, math.nan], [1, 1]])),
    lambda qp: setattr(qp, "variable_lower_bounds", [math.nan, 0]),
    lambda qp: setattr(qp, "variable_lower_bounds", [INF, 0]),
    lambda qp: setattr(qp, "constraint_upper_bounds", [-INF, 1]),
    lambda qp: setattr(qp, "variable_lower_bounds", [2, 0]),
    lambda qp: qp.set_objective_matrix_diagonal([-1.0, 1.0]),
    lambda qp: qp.set_objective_matrix_diagonal([math.nan, 1.0]),
    lambda qp: setattr(qp, "objective_offset", math.nan),
    lambda qp: setattr(qp, "objective_scaling_factor", 0.0),
    lambda qp: (setattr(qp, "objective_scaling_factor", 1e300),
                setattr(qp, "objective_offset", 1e300)),
])
def test_invalid_programs_never_reach_the_iteration(mutate):
    qp = _base()
    mutate(qp)
    log = ravlin.primal_dual_hybrid_gradient(qp, params()).solve_log
    assert log.termination_reason == R.TERMINATION_REASON_INVALID_PROBLEM
    assert log.termination_string
    assert log.iteration_count == 0


@pytest.mark.parametrize("kw", [
    {"eps_optimal_relative": -1.0},
    {"eps_optimal_absolute": math.nan},
    {"iteration_limit": -1},
    {"time_sec_limit": math.nan},
    {"num_threads": -2},
    {"termination_check_frequency": 0},
    {"l_inf_ruiz_iterations": -1},
    {"sufficient_reduction_for_restart": 1.5},
    {"primal_weight_update_smoothing": 2.0},
    {"initial_step_size": math.inf},
])
def test_invalid_parameters(kw):
    log = ravlin.primal_dual_hybrid_gradient(_base(), params(**kw)).solve_log
    assert log.termination_reason == R.TERMINATION_REASON_INVALID_PARAMETER


@pytest.mark.parametrize("kw, reason", [
    ({"iteration_limit": 0}, R.TERMINATION_REASON_ITERATION_LIMIT),
    ({"iteration_limit": 3, "termination_check_frequency": 1},
     R.TERMINATION_REASON_ITERATION_LIMIT),
    ({"time_sec_limit": 0.0}, R.TERMINATION_REASON_TIME_LIMIT),
])
def test_limits(kw, reason):
    result = ravlin.primal_dual_hybrid_gradient(_base(), params(**kw))
    assert result.solve_log.termination_reason == reason
    assert result.solve_log.iteration_count == kw.get("iteration_limit", 0)
    assert result.primal_solution.shape == (2,)


def test_solver_settings_all_reach_the_optimum():
    for kw in ({"restart_strategy": solvers_pb2.PrimalDualHybridGradientParams.NO_RESTARTS},
               {"l_inf_ruiz_iterations": 0, "pock_chambolle_alpha": -1.0},
               {"l2_norm_rescaling": True},
               {"num_threads": 3},
               {"initial_primal_weight": 100.0, "initial_step_size": 10.0},
               {"primal_weight_update_smoothing": 0.0}):
        make, objective, _ = KNOWN["maximise through the scaling factor"]
        log = ravlin.primal_dual_hybrid_gradient(make(), params(**kw)).solve_log
        assert log.termination_reason == OPTIMAL, kw
        assert log.primal_objective == pytest.approx(objective, abs=1e-6)


def _expected_initial_weight(c, a, bound, quadratic):
    """The initial primal weight computed from the data alone (scaling
    off): the ratio of the root-mean-square entries of c and of the bounds,
    for an LP at most twice the ratio of the cheapest costly column's cost
    per unit of each row to the row's bound over its largest entry."""
    rms = lambda v: np.sqrt(np.mean(v * v))
    weight = rms(c) / rms(bound)
    if quadratic:
        return weight
    dual, primal = [], []
    for i in range(a.shape[0]):
        costly = (a[i] != 0) & (c != 0)
        if bound[i] > 0 and costly.any():
            dual.append(np.min(np.abs(c[costly]) / np.abs(a[i, costly])))
            primal.append(bound[i] / np.max(np.abs(a[i])))
    if dual:
        weight = min(weight, 2 * np.linalg.norm(dual) / np.linalg.norm(primal))
    return weight


@pytest.mark.parametrize("rows, cols, kind", [
    (3, 300, "lp"), (300, 3, "lp"), (20, 20, "lp"),
    # Half the columns cost nothing (slacks): they say nothing of a dual's
    # size and are left out of the cheapest column.
    (3, 300, "free columns"),
    # Costs alike: the root-mean-square ratio is the smaller.
    (20, 20, "even costs"),
    # A quadratic objective: c alone does not price a column.
    (3, 300, "qp"),
])
def test_initial_primal_weight(rows, cols, kind):
    # Of the root-mean-square entries of c and of the bounds, not of their
    # norms, and for an LP no more than twice what the cheapest column of
    # each row suggests: a transportation LP of some 300 times more columns
    # than rows whose rows can each be met by many columns of costs over
    # four decades started with a weight some 1,000 times the one it ended
    # with, and spent most of its run bringing it back.  Scaling off, so
    # that the program's own data count.
    rng = np.random.default_rng(rows * cols)
    c = rng.uniform(1, 100, cols)
    if kind == "free columns":
        c[rng.random(cols) < 0.5] = 0.0
    if kind == "even costs":
        c = rng.uniform(50, 51, cols)
    a = rng.uniform(0.5, 1.5, (rows, cols))
    lc = np.where(rng.random(rows) < 0.5, -INF, rng.uniform(-5, 0, rows))
    uc = rng.uniform(1, 10, rows)
    q = np.ones(cols) if kind == "qp" else None
    qp = program(c, a, lc, uc, np.zeros(cols), np.full(cols, INF), q=q)
    log = ravlin.primal_dual_hybrid_gradient(qp, params(
        iteration_limit=0, l_inf_ruiz_iterations=0,
        pock_chambolle_alpha=-1.0)).solve_log
    bound = np.maximum(np.where(np.isfinite(lc), np.abs(lc), 0), np.abs(uc))
    expected = _expected_initial_weight(c, a, bound, kind == "qp")
    assert log.final_primal_weight == pytest.approx(expected, rel=1e-12)


def test_call_forms_and_the_program_is_unchanged():
    qp = _base()
    before = ravlin.qp_to_mpmodel_proto(qp)
    a = ravlin.primal_dual_hybrid_gradient(qp, params())
    b = ravlin.primal_dual_hybrid_gradient(qp=qp, params=params(),
                                           initial_solution=None)
    assert ravlin.qp_to_mpmodel_proto(qp) == before
    np.testing.assert_array_equal(a.primal_solution, b.primal_solution)
    assert a.solve_log.iteration_count == b.solve_log.iteration_count


def test_warm_start():
    make, _, _ = KNOWN["maximise through the scaling factor"]
    qp = make()
    cold = ravlin.primal_dual_hybrid_gradient(qp, params())
    start = ravlin.PrimalAndDualSolution()
    start.primal_solution = cold.primal_solution
    start.dual_solution = cold.dual_solution
    warm = ravlin.primal_dual_hybrid_gradient(qp, params(), start)
    assert warm.solve_log.termination_reason == OPTIMAL
    assert warm.solve_log.iteration_count <= cold.solve_log.iteration_count
    assert warm.solve_log.iteration_count <= 64
    # Sizes that do not fit are ignored.
    start.primal_solution = [1.0]
    other = ravlin.primal_dual_hybrid_gradient(qp, params(), start)
    assert other.solve_log.termination_reason == OPTIMAL
    with pytest.raises(TypeError):
        ravlin.primal_dual_hybrid_gradient(qp, params(), cold)


def test_result_classes():
    r = ravlin.SolverResult()
    for f in ("primal_solution", "dual_solution", "reduced_costs"):
        assert getattr(r, f).shape == (0,)
        assert getattr(r, f).base is r
    assert r.solve_log == solve_log_pb2.SolveLog()
    s = ravlin.PrimalAndDualSolution()
    assert s.primal_solution.shape == (0,) and s.dual_solution.shape == (0,)
    source = np.array([1.0, 2.0])
    r.primal_solution = source
    source[0] = 5.0
    np.testing.assert_array_equal(r.primal_solution, [1, 2])
    log = r.solve_log
    log.iteration_count = 7
    assert r.solve_log.iteration_count == 0
    r.solve_log = log
    assert r.solve_log.iteration_count == 7
    with pytest.raises(RuntimeError):
        r.solve_log = None
    with pytest.raises(TypeError):
        r.solve_log = solvers_pb2.PrimalDualHybridGradientParams()


@pytest.mark.parametrize("call", [
    lambda: ravlin.primal_dual_hybrid_gradient(None, params()),
    lambda: ravlin.primal_dual_hybrid_gradient(_base(), None),
])
def test_none_arguments(call):
    with pytest.raises(RuntimeError):
        call()


def test_wrong_argument_types():
    with pytest.raises(TypeError):
        ravlin.primal_dual_hybrid_gradient(_base(), solve_log_pb2.SolveLog())
    with pytest.raises(TypeError):
        ravlin.primal_dual_hybrid_gradient(_base())


def test_threaded_products_give_the_same_solve():
    # Large enough (1.8 x 10^5 entries) that the products are split.
    rng = np.random.default_rng(3)
    n, m = 60_000, 30_000
    a = sp.csc_matrix((rng.uniform(-1, 1, 3 * n),
                       (rng.integers(0, m, 3 * n), np.repeat(np.arange(n), 3))),
                      shape=(m, n))
    upper = rng.uniform(1, 10, n)
    b = a @ (rng.uniform(0, 1, n) * upper) + rng.uniform(0, 1, m)
    qp = program(rng.normal(size=n), np.zeros((0, n)), [], [], np.zeros(n),
                 upper)
    qp.constraint_matrix = a
    qp.constraint_lower_bounds = np.full(m, -INF)
    qp.constraint_upper_bounds = b
    results = [ravlin.primal_dual_hybrid_gradient(
        qp, params(eps_optimal_relative=1e-3, num_threads=threads))
        for threads in (1, 2, 4)]
    logs = [r.solve_log for r in results]
    assert logs[0].num_threads == 1 and logs[2].num_threads >= 2
    # The work is cut and summed by the program alone: the thread count
    # changes nothing, to the last bit.
    for log in logs:
        assert log.termination_reason == OPTIMAL
        assert log.iteration_count == logs[0].iteration_count
        assert log.primal_objective == logs[0].primal_objective
        assert log.dual_objective == logs[0].dual_objective
    for r in results[1:]:
        for f in ("primal_solution", "dual_solution", "reduced_costs"):
            np.testing.assert_array_equal(getattr(r, f),
                                          getattr(results[0], f))


def test_transportation_with_shared_and_own_bounds():
    # Long rows (a source's row has 300 entries) and long runs of columns
    # with the same bounds (x >= 0), then columns with bounds of their own:
    # the same solve at any thread count, and HiGHS's optimum.
    rng = np.random.default_rng(7)
    sources, sinks = 320, 300  # 192,000 entries: split over 3 threads
    n = sources * sinks
    cols = np.arange(n)
    a = sp.vstack([
        sp.csr_matrix((np.ones(n), (cols % sinks, cols)), shape=(sinks, n)),
        sp.csr_matrix((np.ones(n), (cols // sinks, cols)),
                      shape=(sources, n))]).tocsc()
    demand = rng.uniform(1, 10, sinks)
    supply = np.full(sources, 1.2 * demand.sum() / sources)
    cost = rng.uniform(1, 100, n)
    upper = np.full(n, INF)
    upper[n // 2:] = rng.uniform(0.5, 5.0, n - n // 2)
    qp = program(cost, np.zeros((0, n)), [], [], np.zeros(n), upper)
    qp.constraint_matrix = a
    qp.constraint_lower_bounds = np.concatenate([demand,
                                                 np.full(sources, -INF)])
    qp.constraint_upper_bounds = np.concatenate([demand, supply])
    results = [ravlin.primal_dual_hybrid_gradient(
        qp, params(eps_optimal_relative=1e-5, num_threads=threads))
        for threads in (1, 3)]
    assert results[1].solve_log.num_threads == 3
    for r in results:
        assert r.solve_log.termination_reason == OPTIMAL
        np.testing.assert_array_equal(r.primal_solution,
                                      results[0].primal_solution)
        np.testing.assert_array_equal(r.dual_solution,
                                      results[0].dual_solution)
    highs = scipy.optimize.linprog(
        cost, A_ub=a[sinks:], b_ub=supply, A_eq=a[:sinks], b_eq=demand,
        bounds=np.column_stack([np.zeros(n), upper]), method="highs")
    assert highs.status == 0
    objective = results[0].solve_log.primal_objective
    assert abs(objective - highs.fun) <= 1e-4 * abs(highs.fun)


@pytest.mark.parametrize("name", ["galenet", "galenetbnds", "exmip1.5"])
def test_coin_infeasible_samples(name):
    # CLP finds these (relaxations) infeasible too.
    qp = ravlin.read_quadratic_program_or_die(f"{SAMPLES}/{name}.mps")
    log = ravlin.primal_dual_hybrid_gradient(qp, params()).solve_log
    assert log.termination_reason == R.TERMINATION_REASON_PRIMAL_INFEASIBLE


def test_settled_iterates_certify_nothing():
    # A QP whose only feasible points sit on a bound: once the iterates
    # settle, their last step is rounding noise, which once passed for a
    # dual ray and called the program infeasible.
    a = [[-0.3706507609102998, -0.9872057430814707],
         [0.0, -0.5093651029219781], [-0.6528360173850078, 0.0],
         [0.0, -0.46425623899249224], [0.0, 0.0], [0.0, 0.0],
         [0.8505706856444275, -0.5143012859556924],
         [-0.14017191723812283, 0.0], [0.0, 0.28318919089180583],
         [-0.1886967343366499, 0.0], [0.0, -0.5331583790369663],
         [-0.3105074714027065, 0.1769747323210269]]
    lc = [-0.5553103668162856, 0.0038934340916323973, -1.0945566596027936,
          -INF, 0.0, -0.7782360314557567, -0.14917850770436558,
          -0.033979622362371155, -0.29525575230003454, -INF,
          0.13931208892728195, -0.12151409863972668]
    uc = [1.0164724460192969, 0.3178259138900326, -0.06076280721755417,
          0.4953264590013642, 0.0, INF, 0.5292077062008194,
          -0.033979622362371155, 0.5590853766543663, 0.18205415250667578,
          0.13931208892728195, -0.12151409863972668]
    qp = program([0.16741000376910523, -0.4667346811779125], a, lc, uc,
                 [-1.9358617714104271, -0.2612958820583833],
                 [0.2424139088049061, INF],
                 q=[0.576856738835803, 0.14474607766958128])
    result = ravlin.primal_dual_hybrid_gradient(qp, params())
    assert result.solve_log.termination_reason == OPTIMAL
    np.testing.assert_allclose(result.primal_solution,
                               [0.2424139088049061, -0.2612958820583833],
                               atol=1e-6)
