"""Claims of "cbc" that a point once refuted, and rows over integers that
must hold exactly.

The mixed-integer models were built around a feasible point with nearly
tight rows, duplicated and cancelling terms and one-column integer rows; each
got OPTIMAL at a worse value, or INFEASIBLE, while a point (checked here in
rationals) holds every row.  A row whose coefficients are integers over
integer columns has an integer activity: its points hold it exactly, within
its sides rounded inward."""

import json
import math
import pathlib
import random
from fractions import Fraction

import fennix
import pytest

INF = math.inf
DATA = pathlib.Path(__file__).resolve().parent / "data" / "claim_models.json"


def number(v):
    return {"inf": INF, "-inf": -INF}.get(v, v) if isinstance(v, str) else float(v)


def build(columns, rows, maximize=False, offset=0.0):
    """columns: [lb, ub, objective, integer]; rows: [lb, ub, [[col, coeff]...]]."""
    b = fennix.Fennix()
    for lb, ub, c, integer in columns:
        j = b.add_var()
        b.set_var_lower_bound(j, number(lb))
        b.set_var_upper_bound(j, number(ub))
        b.set_var_integrality(j, integer)
        b.set_var_objective_coefficient(j, c)
    for lb, ub, terms in rows:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, number(lb))
        b.set_constraint_upper_bound(i, number(ub))
        for j, a in terms:
            b.add_term_to_constraint(i, j, a)
    b.set_maximize(maximize)
    b.set_objective_offset(offset)
    return b


def worst_row_miss(columns, rows, x):
    """The largest miss of a row relative to 1 + |side|, summed exactly;
    bounds and integrality must hold exactly."""
    for (lb, ub, _, integer), v in zip(columns, x):
        assert number(lb) <= v <= number(ub)
        assert not integer or v == round(v)
    worst = 0.0
    for lb, ub, terms in rows:
        act = sum(Fraction(a) * Fraction(x[j]) for j, a in terms)
        for side, sign in ((number(lb), -1), (number(ub), 1)):
            if math.isfinite(side):
                worst = max(worst, float(sign * (act - Fraction(side))) / (1 + abs(side)))
    return worst


def solve(builder, parameters=""):
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_time_limit_in_seconds(60)
    if parameters:
        helper.set_solver_specific_parameters(parameters)
    helper.solve(builder)
    return helper


# 4 columns, 3 rows: x4's terms as -4 x4 + 18 x4 or merged.  CBC's node LP
# left x5 at 0.99999995 under the branch x5 >= 1, which the integer objects
# took as integral, and the point (x4 = -7) missed a row with a side of 31124
# by 0.0016: CBC refused it and dropped the node, with the optimum -68 at
# (1, 2.227, -6, 1) (row 0 met to 1.3e-12, row 2 to 6e-13), and called -63
# optimal.
def w1_tiny(merged, x4_lower):
    columns = [[-INF, 1.0, 0.0, True], [-INF, INF, 0.0, False],
               [x4_lower, INF, 9.0, True], [-INF, INF, -14.0, True]]
    x4 = [[2, 14.0]] if merged else [[2, -4.0], [2, 18.0]]
    rows = [[207839.2687853406, 207839.2687853406,
             x4 + [[1, 93358.00125071424], [3, 9.0], [0, 6.0]]],
            [-INF, 12.146899595083152, [[0, -15.288], [1, 12.0]]],
            [-INF, 31124.129394008214, [[1, 11.0], [3, 31099.632394008215]]]]
    return columns, rows


@pytest.mark.parametrize("merged", [False, True])
@pytest.mark.parametrize("x4_lower", [-7.83, -7.0])
def test_nearly_tight_rows_keep_the_optimum(merged, x4_lower):
    columns, rows = w1_tiny(merged, x4_lower)
    helper = solve(build(columns, rows))
    assert helper.status().name == "OPTIMAL", helper.status_string()
    assert helper.objective_value() == pytest.approx(-68.0, abs=1e-9)
    assert worst_row_miss(columns, rows, list(helper.variable_values())) <= 1e-9
    # The better point, exactly.
    assert worst_row_miss(columns, rows, [1.0, 2.227, -6.0, 1.0]) < 1e-15


# Optimal values of HiGHS (gap 0), whose points hold every row within
# 1.4e-13 (1 + |side|).  5042521 and 5055326 got OPTIMAL 5.0 and 156.8
# worse: a node LP that CLP called infeasible (without a ray that proves
# it) held the optimum's integers, and CLP solving it again from the start
# finds its point.  5056116 got INFEASIBLE; its optimum here leans on the
# room of 2.5e-10 (1 + |side|) a row gets and beats HiGHS's.
@pytest.mark.parametrize("seed, optimum, exact", [
    ("5042521", 894855.439719537, True),
    ("5055326", -106912.37315804913, True),
    ("5056116", -21646790.333390787, False),
])
def test_points_beside_dropped_nodes_refute_the_claim(seed, optimum, exact):
    data = json.loads(DATA.read_text())[seed]
    columns, rows = data["columns"], data["rows"]
    helper = solve(build(columns, rows, data["maximize"], data["offset"]))
    assert helper.status().name == "OPTIMAL", helper.status_string()
    value = helper.objective_value()
    tolerance = 1e-6 * (1 + abs(optimum))
    if exact:
        assert value == pytest.approx(optimum, abs=tolerance)
    else:
        assert value <= optimum + tolerance
    assert worst_row_miss(columns, rows, list(helper.variable_values())) <= 1e-6


# Equality rows pin the continuous columns once x0, x1, x4, x5 and x6 are
# fixed, and leave row 9 short of its side by 1e-10 (1 + |side|): the
# optimum's point meets it only within that, and so does every point with
# those integers.  The node LPs dropped the nodes beside the optimum's that
# hold such points (CLP's "infeasible" without a ray that proves it), and
# OPTIMAL 465.52 (x3 = -10, x8 = 2) stood while 456.52 (x3 = -13, x8 = 1,
# on rows with room to spare) meets every row as closely.
def test_optimum_leaning_on_a_nearly_tight_row_is_refuted_by_one_as_close():
    data = json.loads(DATA.read_text())["1000079607"]
    columns, rows = data["columns"], data["rows"]
    better = data["better_point"]
    assert worst_row_miss(columns, rows, better) <= 1e-9
    best = 456.52276300383
    model_value = data["offset"] + sum(c[2] * v for c, v in zip(columns, better))
    assert model_value == pytest.approx(best, abs=1e-9)

    helper = solve(build(columns, rows, data["maximize"], data["offset"]))
    assert helper.status().name in ("OPTIMAL", "FEASIBLE"), helper.status_string()
    assert helper.objective_value() <= best + 1e-6 * (1 + best)
    assert worst_row_miss(columns, rows, list(helper.variable_values())) <= 1e-6


# Equality rows pin every column (x2 = 1, x1 = 2, x0 = 13) and leave
# another row about 1e-12 of its side short: no point meets the rows
# exactly, the relaxation's every simplex called it infeasible, and no ray
# proves that (it is not so within a point's tolerance): ABNORMAL.  Over
# rows widened by 1e-10 (1 + |side|) the point is found, and it holds every
# row of the model within 1e-9 (1 + |side|).
@pytest.mark.parametrize("relaxed", [True, False])
def test_rows_met_only_within_rounding_have_a_point(relaxed):
    data = json.loads(DATA.read_text())["1000003300"]
    columns, rows = data["columns"], data["rows"]
    if relaxed:
        # The relaxation as the branch and cut gets it: the one-column
        # integer rows fix x1 and x2 by their bounds.
        columns = [[lb, ub, c, False] for lb, ub, c, _ in columns]
        columns[1][:2] = [2.0, 2.0]
        columns[2][:2] = [1.0, 1.0]
    b = build(columns, rows, data["maximize"], data["offset"])
    helper = fennix.ModelSolverHelper("clp" if relaxed else "cbc")
    helper.set_time_limit_in_seconds(60)
    helper.solve(b)
    expected = ("OPTIMAL",) if relaxed else ("OPTIMAL", "FEASIBLE")
    assert helper.status().name in expected, helper.status_string()
    x = list(helper.variable_values())
    assert worst_row_miss(columns, rows, x) <= 1e-9
    assert x[:3] == pytest.approx([13.0, 2.0, 1.0], abs=1e-8)


# The LP with the optimum's integers fixed ends, under CLP's usual
# tolerance, at a point that misses a row of side -6.29 by 9.4e-7 (within a
# point's tolerance, not within 1e-9 (1 + |side|)), while points with those
# integers hold every row within 1e-9: the searches refused that leaf, and
# INFEASIBLE was claimed for a model whose optimum is -100955.4076 (HiGHS,
# gap 0).
def test_leaf_whose_lp_optimum_leans_keeps_its_point():
    data = json.loads(DATA.read_text())["1000142142"]
    columns, rows = data["columns"], data["rows"]
    helper = solve(build(columns, rows, data["maximize"], data["offset"]))
    assert helper.status().name in ("OPTIMAL", "FEASIBLE"), helper.status_string()
    optimum = -100955.40763478293
    assert helper.objective_value() == pytest.approx(optimum, abs=1e-6 * (1 + abs(optimum)))
    assert worst_row_miss(columns, rows, list(helper.variable_values())) <= 1e-6


# Node LPs that CLP called infeasible without a ray that proves it.
# 1000229405: the optimum -99824.60549 has x0 = 7, x1 = 4 and meets a row of
# side -479 only to 4.8e-10 (its equality rows pin the other columns); the
# node x0 >= 7 was called infeasible by CLP's dual simplex and, solved again
# from the start, ended with neither verdict, and was dropped: OPTIMAL
# -99975.105 stood.  1000173393: the root LP, solved again with the same
# bounds, was called infeasible, every search dropped it, and INFEASIBLE was
# claimed, while a point of 4575.8136 (HiGHS's optimum) holds every row
# within 1e-9 (1 + |side|): no INFEASIBLE without a proof.  1000400191:
# called infeasible (HiGHS agrees) while a point misses a row with a side of
# 252351 by 1e-10 of it and holds the others, which by fennix's tolerance
# refutes the claim; the plain search over the widened rows dropped a node
# that leans on the tolerance, and CBC's usual search finds the point.
@pytest.mark.parametrize("seed, optimum, statuses", [
    ("1000229405", -99824.60549341777, ("OPTIMAL",)),
    ("1000173393", 4575.813637696751, ("OPTIMAL", "FEASIBLE", "NOT_SOLVED")),
    ("1000400191", None, ("FEASIBLE", "NOT_SOLVED")),
])
def test_node_lp_called_infeasible_without_proof_is_not_dropped(seed, optimum, statuses):
    data = json.loads(DATA.read_text())[seed]
    columns, rows = data["columns"], data["rows"]
    helper = solve(build(columns, rows, data["maximize"], data["offset"]))
    assert helper.status().name in statuses, helper.status_string()
    if helper.status().name in ("OPTIMAL", "FEASIBLE") and optimum is None:
        assert worst_row_miss(columns, rows, list(helper.variable_values())) <= 1e-9
    elif helper.status().name in ("OPTIMAL", "FEASIBLE"):
        value = helper.objective_value()
        tolerance = 1e-6 * (1 + abs(optimum))
        if helper.status().name == "OPTIMAL":
            assert value == pytest.approx(optimum, abs=tolerance)
        sense = 1 if data["maximize"] else -1
        assert sense * (value - optimum) <= tolerance
        assert worst_row_miss(columns, rows, list(helper.variable_values())) <= 1e-9


# A row over one integer column bounds it, side / a rounded inward, and a
# quotient of 1e-12 is no rounding of 0: -1e12 x = -1 has no integer point
# (x = 0 misses it by 1), and 1e9 x >= 1e-4 asks for x >= 1.  A side within
# the row's tolerance of a multiple still counts as met.
@pytest.mark.parametrize("a, lower, upper, status, best", [
    (-1e12, -1.0, -1.0, "INFEASIBLE", None),
    (1e12, 1.0, INF, "OPTIMAL", 1.0),
    (1e9, 1e-4, INF, "OPTIMAL", 1.0),
    (34.4, 137.6000001, 137.6000001, "OPTIMAL", 4.0),
])
def test_one_column_integer_row_is_no_rounding_of_its_quotient(a, lower, upper, status, best):
    columns = [[-2.5, 10.0, 1.0, True]]
    rows = [[lower, upper, [[0, a]]]]
    helper = solve(build(columns, rows))
    assert helper.status().name == status, helper.status_string()
    if best is not None:
        assert list(helper.variable_values()) == [best]


# A knapsack row over general integers: 7 x + 14 y <= side takes multiples
# of 7, and its capacity held within 1e-6 (1 + |side|) let the point exceed
# it by up to 30 (a whole number of units, never a rounding).
@pytest.mark.parametrize("side, best", [
    (30000003.0, 29999998.0),
    (30000005.0, 30000005.0),
    (30000011.9, 30000005.0),
    (6.0, 0.0),
])
def test_integer_row_holds_exactly(side, best):
    columns = [[0, INF, 7.0, True], [0, INF, 14.0, True], [0, 3, 1.0, True]]
    rows = [[-INF, side, [[0, 7.0], [1, 14.0]]],
            [-INF, 2.0, [[2, 1.0]]]]
    helper = solve(build(columns, rows, maximize=True))
    assert helper.status().name == "OPTIMAL", helper.status_string()
    x = list(helper.variable_values())
    assert 7 * x[0] + 14 * x[1] == best
    assert helper.objective_value() == best + 2


# The knapsack of 36 items on one ray (weights 7, 12 and 8 times the same
# multipliers): CBC's optimum exceeded each capacity by 2 units, and jostra's
# CBC type, which prices the point exactly, then gave up on it and returned
# its greedy start.
MULTIPLIERS = [1, 4096, 200, 51, 1000, 999, 51, 50, 999, 100003, 200, 100003, 200, 51,
               51, 65537, 51, 100003, 7, 50, 200, 999, 100003, 4096, 100003, 7, 51,
               65537, 100003, 4096, 200, 999, 1000, 65537, 100003, 100003]
CAPACITIES = [5706573, 9782698, 6521798]


def ray_knapsack():
    profits = [6 * k for k in MULTIPLIERS]
    weights = [[7 * k for k in MULTIPLIERS], [12 * k for k in MULTIPLIERS],
               [8 * k for k in MULTIPLIERS]]
    return profits, weights


def test_knapsack_on_a_ray_holds_its_capacities():
    profits, weights = ray_knapsack()
    columns = [[0, 1, p, True] for p in profits]
    rows = [[-INF, c, list(enumerate(map(float, w)))] for w, c in zip(weights, CAPACITIES)]
    helper = solve(build(columns, rows, maximize=True), "cuts=off")
    assert helper.status().name == "OPTIMAL", helper.status_string()
    assert helper.objective_value() == 4891344
    x = [round(v) for v in helper.variable_values()]
    for w, c in zip(weights, CAPACITIES):
        assert sum(a * v for a, v in zip(w, x)) <= c


def test_jostra_cbc_type_proves_the_ray_knapsack():
    jostra = pytest.importorskip("jostra")
    profits, weights = ray_knapsack()
    solver = jostra.Jostra(jostra.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER, "ray")
    solver.set_time_limit(30)
    solver.init(profits, weights, CAPACITIES)
    assert solver.solve() == 4891344
    assert solver.is_solution_optimal()


# General-integer knapsacks (97 columns, 5 rows, capacities near 3e7): every
# point holds its rows exactly, and the optimum is that of a search by hand
# (HiGHS where installed).
@pytest.mark.parametrize("seed", [0, 2])
def test_general_integer_knapsack_is_exact(seed):
    rng = random.Random(seed)
    n, m = 97, 5
    profits = [rng.randint(1000, 100000) for _ in range(n)]
    weights = [[rng.randint(1000, 1000000) for _ in range(n)] for _ in range(m)]
    capacities = [rng.randint(2 * 10**7, 4 * 10**7) for _ in range(m)]
    uppers = [rng.choice([INF, 10, 50]) for _ in range(n)]
    columns = [[0, u, p, True] for p, u in zip(profits, uppers)]
    rows = [[-INF, c, list(enumerate(map(float, w)))] for w, c in zip(weights, capacities)]
    helper = solve(build(columns, rows, maximize=True))
    assert helper.status().name == "OPTIMAL", helper.status_string()
    assert helper.best_objective_bound() == helper.objective_value()
    x = [round(v) for v in helper.variable_values()]
    for w, c in zip(weights, capacities):
        assert sum(a * v for a, v in zip(w, x)) <= c
    highspy = pytest.importorskip("highspy")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    # One thread, as every other HiGHS of the process: its scheduler keeps
    # the count it was first started with.
    h.setOptionValue("threads", 1)
    h.setOptionValue("mip_rel_gap", 0.0)
    for j in range(n):
        h.addVar(0, uppers[j] if math.isfinite(uppers[j]) else highspy.kHighsInf)
        h.changeColCost(j, profits[j])
        h.changeColIntegrality(j, highspy.HighsVarType.kInteger)
    for w, c in zip(weights, capacities):
        h.addRow(-highspy.kHighsInf, c, n, list(range(n)), [float(a) for a in w])
    h.changeObjectiveSense(highspy.ObjSense.kMaximize)
    h.run()
    assert helper.objective_value() == pytest.approx(h.getInfo().objective_function_value,
                                                     abs=1e-6)


@pytest.fixture(scope="module")
def differential():
    pytest.importorskip("highspy")
    import importlib.util
    path = pathlib.Path(__file__).resolve().parents[2] / "tools" / "fennix_differential.py"
    spec = importlib.util.spec_from_file_location("fennix_differential", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# The differential's judge holds integer rows exactly too: a side of
# 5 + 1e-10 over 1 * x leaves x >= 6, and the point x = 5, which holds the row
# within 1e-9 (1 + |side|), refutes nothing; nor does x = 0 beside a side of
# 1e-12, which is no rounding of 0.
@pytest.mark.parametrize("lower, optimum", [(5 + 1e-10, 6.0), (5.0, 5.0), (4.5, 5.0),
                                            (1e-12, 1.0)])
def test_judge_holds_integer_rows_exactly(differential, lower, optimum):
    model = {"cols": [[0.0, 10.0, 1.0, True], [0.0, 10.0, 0.0, True]],
             "rows": [[lower, INF, {0: [1.0]}], [lower, INF, {0: [3.0, -2.0], 1: [0.0]}]],
             "maximize": False, "offset": 0.0, "hint": None}
    assert differential.judge(model, "cbc") == ("agree", "")
    helper = solve(differential.build_fennix(model))
    assert helper.objective_value() == optimum


# Seeds from 10^9 on cycle over all eleven families, "near_point" among them
# (models around a feasible point with nearly tight rows, duplicated and
# cancelling terms, one-column integer rows).
def test_near_point_models_agree_with_highs(differential, capsys):
    assert differential.family_of(10**9) == "near_point"
    assert differential.family_of(10) == "small"
    ok = differential.run(10**9, 110, 110)
    out = capsys.readouterr().out
    assert ok, out
    assert "110 models, 0 clear wrong, 0 without an answer, 0 aborts, 0 hangs" in out


# A point that leans on nearly tight rows refutes nothing: with x11 = 1 it
# gains 174 over the optimum and misses two rows by 1e-10 of their sides,
# within 1e-9 (1 + |side|), but no point with its integers meets those rows
# exactly (the least miss is 4.8e-11 (1 + |side|)), and HiGHS itself,
# without presolve under a primal tolerance of 1e-9, finds the same optimum.
# The optimum stands, and the differential's judge counts the point as a
# tolerance, not as a wrong claim.
def test_point_leaning_on_nearly_tight_rows_refutes_nothing(differential):
    data = json.loads(DATA.read_text())["1000004235"]
    columns, rows = data["columns"], data["rows"]
    helper = solve(build(columns, rows, data["maximize"], data["offset"]))
    assert helper.status().name == "OPTIMAL", helper.status_string()
    optimum = 84832951.47709319
    assert helper.objective_value() == pytest.approx(optimum, abs=1e-6 * (1 + optimum))
    assert worst_row_miss(columns, rows, list(helper.variable_values())) <= 1e-6

    point = data["leaning_point"]
    assert worst_row_miss(columns, rows, point) <= 1e-9
    model = {"cols": [[number(lb), number(ub), c, integer] for lb, ub, c, integer in columns],
             "rows": [], "maximize": data["maximize"], "offset": data["offset"], "hint": None}
    for lb, ub, terms in rows:
        by_column = {}
        for j, a in terms:
            by_column.setdefault(j, []).append(a)
        model["rows"].append([number(lb), number(ub), by_column])
    model = differential.with_integer_sides(model)
    assert differential.objective(model, point) > optimum + 170
    assert differential.holds_exactly_somewhere(model, point) is False
    assert differential.beats_exactly(model, point, optimum, 1e-6 * (1 + optimum)) is False
    assert differential.judge(model, "cbc")[0] in ("agree", "tolerance")


# An LP whose points all lie far out: the one stored holds every row within
# 3.2e-10 (1 + |side|) with x6 = -1.6e21 and x10 = -1.8e14.  CLP's ray leaves
# residues of the rounding's size on free columns; taken at values of 1e15
# they proved "infeasible".  Such residues must cancel exactly in a proof,
# by a correction shown to exist and to be small, or prove nothing.
@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_infeasibility_proof_holds_at_any_scale(solver):
    data = json.loads(DATA.read_text())["1000486621"]
    columns, rows = data["columns"], data["rows"]
    assert worst_row_miss(columns, rows, data["point"]) <= 1e-9
    helper = fennix.ModelSolverHelper(solver)
    helper.set_time_limit_in_seconds(60)
    helper.solve(build(columns, rows, data["maximize"], data["offset"]))
    assert helper.status().name != "INFEASIBLE", helper.status_string()
    if helper.status().name in ("OPTIMAL", "FEASIBLE"):
        assert worst_row_miss(columns, rows, list(helper.variable_values())) <= 1e-6


# Rows M x over free columns with M = U diag(1, eps) V (U, V integer and
# unimodular, eps = 2^-48, the coefficients as doubles) and sides U q: the
# only points solve V x = (q_1, q_2 / eps), far beyond 1e15, and a ray whose
# residues were taken at 1e15 "proved" them infeasible.  The same with eps = 0 and q_2 != 0 has no point,
# and the ray proves it once its residues cancel exactly (x1 = 4/3 x0 over
# every row: no double ratio, a whole one).
FREE = [-INF, INF, 0.0, False]
UNIT = [0.0, 1.0, 0.0, False]


def exact_point(columns, rows, fixed):
    """The point with the bounded columns at `fixed` and the rows met as
    equalities, in rationals (rows and free columns alike many)."""
    free = [j for j, c in enumerate(columns) if c[0] == -INF]
    a = [[Fraction(0)] * len(free) + [Fraction(0)] for _ in rows]
    for r, (lb, ub, terms) in enumerate(rows):
        side = Fraction(lb if lb != -INF else ub)
        a[r][-1] = side
        for j, v in terms:
            if j in free:
                a[r][free.index(j)] += Fraction(v)
            else:
                a[r][-1] -= Fraction(v) * Fraction(fixed[j])
    n = len(free)
    for c in range(n):
        p = next(r for r in range(c, n) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c] / a[c][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    x = dict(fixed)
    for c, j in enumerate(free):
        x[j] = a[c][-1] / a[c][c]
    return [x[j] for j in range(len(columns))]


def exact_miss(columns, rows, x):
    worst = Fraction(-1)
    for lb, ub, terms in rows:
        act = sum(Fraction(v) * x[j] for j, v in terms)
        for side, sign in ((lb, -1), (ub, 1)):
            if math.isfinite(side):
                worst = max(worst, sign * (act - Fraction(side)))
    return worst


@pytest.mark.parametrize("columns, rows, fixed", [
    ([FREE, FREE, UNIT],
     [[-54.0, INF, [[0, -7.999999999999851], [1, 3.9999999999999503]]],
      [-31.5, -31.5, [[1, 1.9999999999999716], [0, -3.9999999999999147], [2, 1.0]]]],
     {2: 0}),
    ([FREE, FREE, UNIT],
     [[-152.0, -152.0, [[0, -95.99999999999987], [1, -16.0], [2, 3.0]]],
      [-680.0, -680.0, [[0, -431.99999999999943], [1, -72.0], [2, 3.0]]]],
     {2: 0}),
])
@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_no_infeasible_claim_on_points_beyond_1e15(columns, rows, fixed, solver):
    x = exact_point(columns, rows, fixed)
    assert exact_miss(columns, rows, x) <= 0 and max(abs(v) for v in x) > 1e15
    helper = fennix.ModelSolverHelper(solver)
    helper.set_time_limit_in_seconds(60)
    helper.solve(build(columns, rows))
    assert helper.status().name != "INFEASIBLE", helper.status_string()


@pytest.mark.parametrize("columns, rows", [
    ([FREE, FREE, FREE],
     [[0.0, INF, [[0, -20.0], [1, 28.0], [2, 36.0]]],
      [32.0, 32.0, [[0, -44.0], [1, 64.0], [2, 84.0]]],
      [-0.625, INF, [[0, 1.75], [1, -2.5], [2, -3.25]]]]),
    ([FREE, FREE, UNIT],
     [[-26.0, -26.0, [[0, 18.0], [1, 24.0]]],
      [-INF, 13.0, [[0, -12.0], [1, -16.0], [2, -1.0]]]]),
])
@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_infeasibility_over_dependent_free_columns_is_proven(columns, rows, solver):
    helper = fennix.ModelSolverHelper(solver)
    helper.set_time_limit_in_seconds(60)
    helper.solve(build(columns, rows))
    assert helper.status().name == "INFEASIBLE", helper.status_string()


# A free column whose coefficient is 2^-52 or 2^-54 makes every other row
# term cheap to balance, at values of 1e16: those points are the model's,
# though no solver can return one (values of 1e15 and more are a ray's).
# 2^-55 x0 + 2^-55 x0 + 2 z = 0.5, z binary: x0 = 2^53, z = 0.  8 = 2^-52 x0
# - 2 z1 + 3 x2 + 2 x3 + 2 z4: the minimum -20.5 has x0 = -6.5 2^52, while
# CBC took a far incumbent, polished it to -11.83 and called that optimal
# (-15.67 holds at x0 = 0), and CLP's optimum of the relaxation -15.67 stood
# on a reduced cost of 3e-16 on x0 taken for rounding.
FAR_COLUMN_MODELS = {
    "tiny_coefficient_binary": (
        [FREE, [0.0, 1.0, -3.0, True]],
        [[0.5, 0.5, [[0, 2.0 ** -55], [0, 2.0 ** -55], [1, 2.0]]]],
        [Fraction(2) ** 53, Fraction(0)]),
    "tiny_coefficient_knapsack": (
        [FREE, [0.0, 1.0, 1.0, True], [0.0, 2.5, -4.0, False],
         [0.0, 2.5, -4.0, False], [0.0, 1.0, -0.5, True]],
        [[8.0, 8.0, [[0, 2.0 ** -52], [1, -2.0], [2, 3.0], [3, 2.0], [4, 2.0]]]],
        [Fraction(-13, 2) * 2 ** 52, Fraction(0), Fraction(5, 2), Fraction(5, 2),
         Fraction(1)]),
    # Two equality rows that nearly coincide over three free columns: only
    # points near 3e10 hold them with x3 = 0.  CLP's duals proved 0.25 (x3 =
    # 1) but for residues at the rounding of their terms, and the search for
    # a better point found one that leaned on the tolerance, which was taken
    # to refute nothing and so to confirm the optimum.
    "nearly_equal_rows": (
        [FREE, FREE, FREE, [0.0, 1.0, 0.25, True]],
        [[-4.5, -4.5, [[0, -3.5], [1, 26.0], [2, 3.5], [3, 2.0]]],
         [-10.0, -10.0, [[0, -12.0], [1, 88.00000000558794], [2, 12.000000001862645],
                         [3, 2.0]]],
         [1.0, INF, [[0, -0.5], [1, 3.75], [2, 0.5], [3, 2.0]]]],
        [Fraction(31138513101), Fraction(46), Fraction(31138512758), Fraction(0)]),
}


# Models of the differential where CBC's claim was refuted by a point that
# holds within 1e-9, most of them with points far out (free columns at 1e9
# to 1e16 beside binaries).  2000303675, 2000406359 and 2000211431: the root LP's
# point was integral while the solution CBC kept there was worse than its
# value (-7.40 beside -8.5), so the tree ended at once.  2000401475: the
# relaxation was not proven bounded and every LP stopped at 2.49, integral,
# while -12 holds (columns at 9e10).  2000313155: the searches for a better
# point each ended on one of 0 that leans on the tolerance at values of 1e9,
# while -4.4615 holds with every value within 41.  2000702363: INFEASIBLE,
# while points at 3.4e15 hold exactly; the node that held them was called
# infeasible by the dual simplex, scaled or not, without a ray that proves
# it.  2000503510 (near_point): the node that held -235587.22 (a row met to
# 4e-12 of its terms) was dropped for leaning, since the simplex's point met
# a row only to 1e-9 of its side; the same vertex computed again on the
# node's rows holds them to 1e-12.  2000600315: each search for a better
# point found one better by 1e-6, and after the last round the claim stood
# on that search's bound, while the relaxation's optimum of 2.5, proven, is
# integral.  2000605151: the relaxation's optimum could not be proven, and
# CLP's LPs stopped at 39.77 (a column at -1e8) while 41 holds with columns
# at 4.8e10.  2000609963 and 2000819027 (far_points): the relaxation's optimum
# was confirmed by a better point that leaned on the tolerance, and the
# search for a better solution dropped its root LP, which no ray proved
# empty, while solutions of 0 and -1.25 hold at 3e10.  2000302094 and
# 1000910547: a node whose LP optimum leaned (left its bounds by 0.88 once
# computed exactly) was dropped while points of it held to 1e-16, better
# solutions among them.  2000614358: UNBOUNDED, which HiGHS contradicts with
# an optimum of 5.6e10; the ray LP solved in rationals has an exact ray.
# 2001049511: INFEASIBLE, since the LP that asked how far a free column's
# points reach ended at 2.6 without proof, while the model's points lie at
# 1.7e15.  1001016398: probing, beside an integer column without a lower
# bound, cut off the optimum -100014.075 (CBC ended at -100010.93).
@pytest.mark.parametrize("seed", [2000211431, 2000303675, 2000313155, 2000401475,
                                  2000406359, 2000702363, 2000503510, 2000600315,
                                  2000605151, 2000609963, 2000819027, 2000302094,
                                  1000910547, 2000614358, 2001049511, 1001016398])
def test_differential_models_get_no_claim_a_point_refutes(differential, seed):
    verdict, why = differential.judge(differential.make_model(seed), "cbc")
    assert verdict != "clear_wrong", why


def test_a_search_without_a_verdict_is_asked_over_widened_rows(differential):
    # Every search for a point dropped a node whose LP optimum leans while
    # points of it hold, so none proves there is no point; over rows widened
    # by 1e-10 (1 + |side|) one is found that holds every row within 1e-9.
    model = differential.make_model(2000831122)
    helper = fennix.ModelSolverHelper("cbc")
    helper.solve(differential.build_fennix(model))
    assert helper.status().name == "FEASIBLE", helper.status_string()
    point = list(helper.variable_values())
    assert differential.point_violation(model, point, tol=1e-9) is None


@pytest.mark.parametrize("name", sorted(FAR_COLUMN_MODELS))
@pytest.mark.parametrize("relaxed", [False, True])
def test_no_claim_that_points_beyond_1e15_refute(name, relaxed):
    columns, rows, far = FAR_COLUMN_MODELS[name]
    if relaxed:
        columns = [[lb, ub, c, False] for lb, ub, c, _ in columns]
    assert exact_miss(columns, rows, far) <= 0
    far_value = sum(Fraction(c[2]) * v for c, v in zip(columns, far))
    helper = fennix.ModelSolverHelper("clp" if relaxed else "cbc")
    helper.set_time_limit_in_seconds(60)
    helper.solve(build(columns, rows))
    status = helper.status().name
    assert status != "INFEASIBLE", helper.status_string()
    if status == "OPTIMAL":
        assert helper.objective_value() <= far_value + 1e-6 * (1 + abs(far_value))
