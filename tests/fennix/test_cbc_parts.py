"""MIPs whose rows fall into parts that share no variable (fixed variables
aside) are solved by "cbc" part by part: the answers are those of the whole
model, checked against HiGHS and against the points themselves."""

import itertools
import math
import pathlib
import random

import fennix
import pytest

INF = math.inf
SAMPLES = pathlib.Path("/usr/share/coin/Data/Sample")


def build(cols, rows, maximize, offset=0.0):
    """cols: [lb, ub, objective, integer]; rows: [lb, ub, {col: coeff}]."""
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
        for j, a in terms.items():
            b.add_term_to_constraint(i, j, a)
    b.set_maximize(maximize)
    b.set_objective_offset(offset)
    return b


def solve(cols, rows, maximize, offset=0.0, parameters=""):
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_time_limit_in_seconds(60)
    helper.set_solver_specific_parameters(parameters)
    helper.solve(build(cols, rows, maximize, offset))
    return helper


def assert_point_holds(cols, rows, x):
    for (lb, ub, _, integer), v in zip(cols, x):
        assert lb <= v <= ub
        if integer:
            assert v == round(v)
    for lb, ub, terms in rows:
        activity = math.fsum(a * x[j] for j, a in terms.items())
        slack = 1e-9 * (1 + max(abs(s) for s in (lb, ub) if s not in (INF, -INF)))
        assert lb - slack <= activity <= ub + slack


def blocks_model(seed):
    """2-5 blocks of 2-6 columns each, integer data; some blocks are
    continuous; a few fixed columns (with objective terms) appear in rows of
    several blocks; rows are made at a random point, so most models have
    points."""
    rng = random.Random(seed)
    cols, rows, point = [], [], []
    fixed = []
    for _ in range(rng.randint(0, 3)):
        v = float(rng.randint(-3, 3))
        fixed.append(len(cols))
        cols.append([v, v, float(rng.randint(-4, 4)), rng.random() < 0.5])
        point.append(v)
    for block in range(rng.randint(2, 5)):
        integer_block = block == 0 or rng.random() < 0.8
        first = len(cols)
        for _ in range(rng.randint(2, 6)):
            lb = float(rng.choice([0, 0, -2, -5]))
            ub = lb + float(rng.choice([1, 3, 8, 20]))
            integer = integer_block and rng.random() < 0.8
            cols.append([lb, ub, float(rng.randint(-9, 9)), integer])
            value = rng.randint(int(lb), int(ub))
            point.append(float(value) if integer else value + rng.random() * 0.5
                         if value < ub else float(value))
        members = list(range(first, len(cols)))
        for _ in range(rng.randint(1, 4)):
            terms = {j: float(rng.choice([-5, -3, -2, -1, 1, 2, 3, 4, 7]))
                     for j in rng.sample(members, rng.randint(2, len(members)))}
            if fixed and rng.random() < 0.5:
                terms[rng.choice(fixed)] = float(rng.choice([-2, 1, 3]))
            activity = math.fsum(a * point[j] for j, a in terms.items())
            kind = rng.random()
            if kind < 0.3:
                rows.append([-INF, math.floor(activity) + rng.randint(0, 2), terms])
            elif kind < 0.6:
                rows.append([math.ceil(activity) - rng.randint(0, 2), INF, terms])
            else:
                rows.append([math.floor(activity) - 1, math.ceil(activity) + 1, terms])
    return cols, rows, rng.random() < 0.5, rng.choice([0.0, 2.5, -40.0])


def highs_answer(cols, rows, maximize, offset):
    highspy = pytest.importorskip("highspy")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    # One thread, as every HiGHS of the test run: the first run fixes the
    # size of HiGHS's thread pool for the process.
    h.setOptionValue("threads", 1)
    h.setOptionValue("mip_rel_gap", 0.0)
    h.setOptionValue("mip_abs_gap", 0.0)
    inf = highspy.kHighsInf
    clip = lambda v: inf if v == INF else -inf if v == -INF else v
    for lb, ub, obj, integer in cols:
        h.addVar(lb, ub)
        h.changeColCost(h.getNumCol() - 1, obj)
        if integer:
            h.changeColIntegrality(h.getNumCol() - 1, highspy.HighsVarType.kInteger)
    for lb, ub, terms in rows:
        h.addRow(clip(lb), clip(ub), len(terms), list(terms), list(terms.values()))
    h.changeObjectiveOffset(offset)
    h.changeObjectiveSense(highspy.ObjSense.kMaximize if maximize
                           else highspy.ObjSense.kMinimize)
    h.run()
    status = h.modelStatusToString(h.getModelStatus())
    return status, h.getInfo().objective_function_value


@pytest.mark.parametrize("seed", range(60))
def test_block_models_agree_with_highs(seed):
    cols, rows, maximize, offset = blocks_model(seed)
    helper = solve(cols, rows, maximize, offset)
    status, objective = highs_answer(cols, rows, maximize, offset)
    if status == "Infeasible":
        assert helper.status() == fennix.INFEASIBLE
        return
    assert status == "Optimal"
    assert helper.status() == fennix.OPTIMAL
    x = list(helper.variable_values())
    assert_point_holds(cols, rows, x)
    value = offset + math.fsum(c[2] * v for c, v in zip(cols, x))
    assert helper.objective_value() == pytest.approx(value, rel=1e-12, abs=1e-9)
    assert helper.objective_value() == pytest.approx(objective, rel=1e-9, abs=1e-9)
    assert helper.best_objective_bound() == helper.objective_value()


def knapsack_block(first, values, weights, capacity):
    cols = [[0.0, 1.0, float(v), True] for v in values]
    rows = [[-INF, float(capacity),
             {first + k: float(w) for k, w in enumerate(weights)}]]
    return cols, rows


def test_part_without_integer_point_makes_the_model_infeasible():
    cols, rows = knapsack_block(0, [5, 4, 3], [2, 3, 4], 5)
    # x + y = 1 and x - y = 0 over integers: the relaxation has (1/2, 1/2).
    cols += [[0.0, 1.0, 1.0, True], [0.0, 1.0, 1.0, True]]
    rows += [[1.0, 1.0, {3: 1.0, 4: 1.0}], [0.0, 0.0, {3: 1.0, 4: -1.0}]]
    helper = solve(cols, rows, maximize=True)
    assert helper.status() == fennix.INFEASIBLE


def test_unbounded_part_makes_the_model_unbounded():
    cols, rows = knapsack_block(0, [5, 4, 3], [2, 3, 4], 5)
    # An integer column that improves without end, in a row of its own.
    cols += [[0.0, INF, 1.0, True], [0.0, 3.0, 0.0, True]]
    rows += [[-INF, 2.0, {3: -1.0, 4: 1.0}]]
    helper = solve(cols, rows, maximize=True)
    assert helper.status() == fennix.UNBOUNDED


def best_by_brute_force(values, weights, capacity):
    return max(sum(v for v, t in zip(values, take) if t)
               for take in itertools.product([0, 1], repeat=len(values))
               if sum(w for w, t in zip(weights, take) if t) <= capacity)


# The split is not made under a gap or node limit (those are the whole
# search's); nor is its optimum kept where the parts' objectives cancel
# (their tolerances would add up beyond the whole's): the whole model is
# then solved.
@pytest.mark.parametrize("parameters", ["", "relative_gap=0", "max_nodes=1000000"])
def test_parts_whose_objectives_cancel_reach_the_optimum(parameters):
    # A knapsack worth about +800 and a covering one worth about -800.
    first = ([400, 350, 300, 120], [4, 3, 3, 1], 7)
    second = ([-410, -340, -310, -130], [-4, -3, -3, -1], -7)
    cols, rows = knapsack_block(0, *first)
    more, more_rows = knapsack_block(4, *second)
    helper = solve(cols + more, rows + more_rows, maximize=True,
                   parameters=parameters)
    assert helper.status() == fennix.OPTIMAL
    optimum = best_by_brute_force(*first) + best_by_brute_force(*second)
    assert helper.objective_value() == optimum == 770 - 720


@pytest.mark.skipif(not (SAMPLES / "retail3.mps").exists(),
                    reason="COIN-OR's sample models are not installed")
def test_sample_model_of_fifty_independent_stores_is_proven_optimal():
    # 50 stores of three general integers each, linked only by rows over
    # fixed columns; HiGHS's optimum is 508.29975636 (to its gap of 1e-4).
    b = fennix.Fennix()
    assert b.import_from_mps_file(str(SAMPLES / "retail3.mps"))
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_time_limit_in_seconds(120)
    helper.solve(b)
    assert helper.status() == fennix.OPTIMAL
    assert helper.objective_value() == pytest.approx(508.29975636, rel=1e-7)


@pytest.mark.skipif(not (SAMPLES / "wedding_16.mps").exists(),
                    reason="COIN-OR's sample models are not installed")
def test_parts_under_a_time_limit_share_it_and_keep_their_points():
    # Three copies of a model whose proof takes CBC minutes: cut by the
    # limit, each part still has its share of the time for a point, and the
    # answer is FEASIBLE with every part's point (where the first part
    # took all of the time, the others had none and nothing came back).
    highspy = pytest.importorskip("highspy")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(str(SAMPLES / "wedding_16.mps"))
    lp = h.getLp()
    a = lp.a_matrix_
    n = lp.num_col_
    one_cols = [[lp.col_lower_[j], lp.col_upper_[j], lp.col_cost_[j],
                 lp.integrality_[j] == highspy.HighsVarType.kInteger]
                for j in range(n)]
    one_rows = [[lp.row_lower_[i], lp.row_upper_[i], {}] for i in range(lp.num_row_)]
    for j in range(n):
        for k in range(a.start_[j], a.start_[j + 1]):
            one_rows[a.index_[k]][2][j] = a.value_[k]
    cols, rows = [], []
    for copy in range(3):
        cols += [list(c) for c in one_cols]
        rows += [[lb, ub, {copy * n + j: v for j, v in terms.items()}]
                 for lb, ub, terms in one_rows]
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_time_limit_in_seconds(1.5)
    helper.solve(build(cols, rows, maximize=False))
    assert helper.status() == fennix.FEASIBLE
    x = list(helper.variable_values())
    assert_point_holds(cols, rows, x)
    # Each copy's optimum is 11, its LP bound 0.
    assert helper.objective_value() >= 33
    assert 0 <= helper.best_objective_bound() <= helper.objective_value()
