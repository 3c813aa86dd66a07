"""Models whose size comes from wide numbers rather than many variables:
tables of many distinct values, objectives over a range of 2^31 values,
and products whose factors may each reach 2^31 - 2.  Each must be solved
at once and right, with memory that follows the table."""

import os
import random

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL
INFEASIBLE = cp_model_pb2.INFEASIBLE
TOP = 2**31 - 2  # the engine's largest integer


def new_model(*domains):
    m = cp_model_pb2.CpModelProto()
    for d in domains:
        m.variables.add(domain=list(d))
    return m


def expr(var, coeff=1, offset=0):
    return cp_model_pb2.LinearExpressionProto(vars=[var], coeffs=[coeff], offset=offset)


def add_linear(m, vars_, coeffs, domain, enforce=None):
    ct = m.constraints.add()
    if enforce is not None:
        ct.enforcement_literal.append(enforce)
    ct.linear.vars.extend(vars_)
    ct.linear.coeffs.extend(coeffs)
    ct.linear.domain.extend(domain)


def maximise(m, vars_, coeffs):
    m.objective.vars.extend(vars_)
    m.objective.coeffs.extend(-c for c in coeffs)
    m.objective.scaling_factor = -1


def solve(m, **parameters):
    parameters.setdefault("max_time_in_seconds", 20)
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(**parameters))
    return w.solve(m)


class Collector(glimbar.SolutionCallback):
    def __init__(self, n):
        super().__init__()
        self.n = n
        self.found = []

    def OnSolutionCallback(self):
        self.found.append(tuple(self.SolutionIntegerValue(i) for i in range(self.n)))


def all_solutions(m, workers=1):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=workers, enumerate_all_solutions=True))
    cb = Collector(len(m.variables))
    w.add_solution_callback(cb)
    response = w.solve(m)
    assert response.status == OPTIMAL, response.solution_info
    return sorted(cb.found)


# --- tables --------------------------------------------------------------------

# 40,000 rows of distinct values are past what the engine's table
# propagators hold in little memory (a bit per row and value: 400 MB; the
# row propagator takes tables past 32 MB): these go to the row propagator.
WIDE_ROWS = 40_000


def wide_rows(seed, n=WIDE_ROWS, hi=TOP):
    rng = random.Random(seed)
    return [(rng.randrange(hi), rng.randrange(hi)) for _ in range(n)]


def table_model(rows, enforce=False):
    m = new_model([0, TOP], [0, TOP])
    ct = m.constraints.add()
    if enforce:
        m.variables.add(domain=[0, 1])
        ct.enforcement_literal.append(2)
    ct.table.exprs.extend([expr(0), expr(1)])
    for row in rows:
        ct.table.values.extend(row)
    return m


@pytest.mark.parametrize("workers", [1, 3])
def test_a_wide_table_allows_exactly_its_rows(workers):
    # A band of x picks out a few rows; every one of them, and nothing else.
    rows = wide_rows(1)
    lo, hi = sorted(x for x, _ in rows)[100], sorted(x for x, _ in rows)[110]
    m = table_model(rows)
    add_linear(m, [0], [1], [lo, hi])
    expected = sorted({r for r in rows if lo <= r[0] <= hi})
    assert all_solutions(m, workers) == expected


def test_a_wide_table_with_repeated_rows_lists_each_once():
    rows = wide_rows(2, n=20_000) * 2
    m = table_model(rows)
    add_linear(m, [0, 1], [1, 1], [0, TOP // 4])
    expected = sorted({r for r in rows if r[0] + r[1] <= TOP // 4})
    assert all_solutions(m) == expected


def test_a_wide_table_under_enforcement():
    rows = wide_rows(3)
    m = table_model(rows, enforce=True)
    # x names no row's first value: the table cannot hold, so the literal
    # is false, and x, y are free.
    firsts = {x for x, _ in rows}
    missing = next(v for v in range(TOP) if v not in firsts)
    add_linear(m, [0], [1], [missing, missing])
    maximise(m, [1, 2], [1, 1])
    r = solve(m)
    assert r.status == OPTIMAL
    assert tuple(r.solution) == (missing, TOP, 0)
    # Enforced, the best row wins.
    m = table_model(rows, enforce=True)
    add_linear(m, [2], [1], [1, 1])
    maximise(m, [0, 1], [1, 1])
    r = solve(m)
    assert r.status == OPTIMAL
    assert tuple(r.solution) == (*max(rows, key=sum), 1)


def test_a_wide_negated_table_forbids_its_rows():
    rows = wide_rows(4)
    m = table_model(rows)
    m.constraints[0].table.negated = True
    # Of x in one row's band, only the other rows' values of y are left.
    x0, y0 = rows[0]
    add_linear(m, [0], [1], [x0, x0])
    forbidden = {y for x, y in rows if x == x0}
    add_linear(m, [1], [1], [min(forbidden), min(forbidden)])
    assert solve(m).status == INFEASIBLE
    m.constraints[-1].linear.domain[:] = [y0 - 1, y0 + 1]
    assert sorted(s[1] for s in all_solutions(m)) == sorted({y0 - 1, y0, y0 + 1} - forbidden)


_BIG_TABLE_CHILD = """
import random, resource
import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2
TOP = 2**31 - 2
r = random.Random(8000001)
m = cp_model_pb2.CpModelProto()
m.variables.add(domain=[0, TOP]); m.variables.add(domain=[0, TOP])
t = m.constraints.add().table
t.exprs.add(vars=[0], coeffs=[1]); t.exprs.add(vars=[1], coeffs=[1])
values = [r.randrange({hi}) for _ in range(2 * {rows})]
t.values.extend(values)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
w = glimbar.SolveWrapper()
w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=1, max_time_in_seconds=60))
res = w.solve(m)
assert res.status == cp_model_pb2.OPTIMAL, (res.status, res.solution_info)
rows = set(zip(values[::2], values[1::2]))
assert tuple(res.solution) in rows
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer keeps freed memory in quarantine",
)
@pytest.mark.parametrize(
    "rows, hi",
    [
        (100_000, TOP),  # took 2.4 GB as bits per row and value
        (300_000, TOP),  # was refused as beyond the engine's integers
        (300_000, 100),  # many rows over few values
    ],
)
def test_a_big_table_needs_memory_linear_in_its_rows(rows, hi, run_python):
    result = run_python(_BIG_TABLE_CHILD.format(rows=rows, hi=hi))
    assert result.returncode == 0, result.stderr
    # Growth of the peak resident size while solving, in kB: a few hundred
    # bytes a row at the most.
    assert int(result.stdout) < rows * 400 // 1024 + 64 * 1024


def infeasible_table(rows, hi, seed=5):
    """A table of `rows` random rows in [0, hi) whose sum no row keeps under
    a bound, so that only reading every row proves it infeasible."""
    rng = random.Random(seed)
    m = new_model([0, TOP], [0, TOP])
    ct = m.constraints.add().table
    ct.exprs.extend([expr(0), expr(1)])
    for _ in range(rows):
        ct.values.extend((hi + rng.randrange(hi), hi + rng.randrange(hi)))
    add_linear(m, [0, 1], [1, 1], [0, 2 * hi - 1])
    return m


@pytest.mark.parametrize(
    "rows, hi",
    [
        (300_000, 2**29),  # the row propagator, reading many distinct values
        (150_000, 100),  # the row propagator by its number of rows
        (99_000, 100),  # the engine's table, its rows given one by one
    ],
)
def test_a_limit_due_while_a_table_is_read_ends_the_solve_without_a_claim(rows, hi):
    m = infeasible_table(rows, hi)
    assert solve(m, num_workers=1).status == INFEASIBLE
    # The reading looks at the limit: cut short, it proves nothing.
    assert solve(m, num_workers=1, max_time_in_seconds=1e-9).status == cp_model_pb2.UNKNOWN


# --- wide objectives ---------------------------------------------------------


def maximise_one():
    m = new_model([0, TOP])
    maximise(m, [0], [1])
    return m, (TOP,)


def minimise_from_above():
    m = new_model([-TOP, TOP])
    m.objective.vars.append(0)
    m.objective.coeffs.append(1)
    add_linear(m, [0], [1], [-1234567, TOP])
    return m, (-1234567,)


def profit():
    # 3x + 2y under x + y <= 2^31 - 2: all on x.
    m = new_model([0, TOP], [0, TOP])
    add_linear(m, [0, 1], [1, 1], [0, TOP])
    maximise(m, [0, 1], [3, 2])
    return m, (TOP, 0)


def profit_with_odd_capacity():
    # 5x + 3y under 4x + 3y <= 2^31 - 2: x as far as it goes, y the rest.
    m = new_model([0, TOP], [0, TOP])
    add_linear(m, [0, 1], [4, 3], [0, TOP])
    maximise(m, [0, 1], [5, 3])
    best = max(
        ((x, (TOP - 4 * x) // 3) for x in range(TOP // 4 - 3, TOP // 4 + 1)),
        key=lambda p: 5 * p[0] + 3 * p[1],
    )
    return m, best


def set_through_a_variable_outside_it():
    # Minimise z where x + z == 2^31 - 2: x, outside the objective, comes
    # first and would move z down one unit per solution.
    m = new_model([0, TOP], [0, TOP])
    add_linear(m, [0, 1], [1, 1], [TOP, TOP])
    m.objective.vars.append(1)
    m.objective.coeffs.append(1)
    return m, (TOP, 0)


def unbounded_knapsack():
    # Profits 17, 33, 32, 26 and weights 25, 49, 27, 3 under a capacity of
    # 2^31 - 2: the last item's ratio is best by far, and it fills all but
    # 0 of the capacity (2^31 - 2 = 3 * 715827882).
    m = new_model(*([[0, TOP]] * 4))
    add_linear(m, [0, 1, 2, 3], [25, 49, 27, 3], [0, TOP])
    maximise(m, [0, 1, 2, 3], [17, 33, 32, 26])
    return m, 26 * (TOP // 3)


def makespan():
    # Three tasks on one machine after a release date of 2^30: the makespan
    # is the release date plus the sizes, whatever the order.
    release, sizes = 2**30, (700_001, 5, 123_456)
    m = new_model(*([[release, TOP - 10**6]] * 3), [0, TOP])
    for i, size in enumerate(sizes):
        iv = m.constraints.add().interval
        iv.start.CopyFrom(expr(i))
        iv.size.offset = size
        iv.end.CopyFrom(expr(i, offset=size))
        add_linear(m, [3, i], [1, -1], [size, TOP])  # makespan >= end
    m.constraints.add().no_overlap.intervals.extend([0, 2, 4])
    m.objective.vars.append(3)
    m.objective.coeffs.append(1)
    return m, release + sum(sizes)


@pytest.mark.parametrize(
    "model",
    [
        maximise_one,
        minimise_from_above,
        profit,
        profit_with_odd_capacity,
        set_through_a_variable_outside_it,
        unbounded_knapsack,
        makespan,
    ],
)
@pytest.mark.parametrize("workers", [1, 4])
def test_a_wide_objective_reaches_its_optimum_at_once(model, workers):
    # Improving by one unit a solution, none of these would end.
    m, expected = model()
    r = solve(m, num_workers=workers, max_time_in_seconds=20)
    assert r.status == OPTIMAL, r.solution_info
    if isinstance(expected, tuple):
        assert tuple(r.solution[: len(expected)]) == expected
    else:
        assert r.objective_value == expected
    assert r.best_objective_bound == r.objective_value


# --- wide products -----------------------------------------------------------


def product_model(target_domain, factors=2, enforce=False):
    m = new_model(*([[-TOP, TOP]] * factors), target_domain)
    ct = m.constraints.add()
    if enforce:
        m.variables.add(domain=[1, 1])
        ct.enforcement_literal.append(factors + 1)
    ct.int_prod.target.CopyFrom(expr(factors))
    ct.int_prod.exprs.extend(expr(i) for i in range(factors))
    return m


def divisor_pairs(t):
    return sorted((x, t // x, t) for x in range(-abs(t), abs(t) + 1) if x != 0 and t % x == 0)


@pytest.mark.parametrize("t", [5, -12, 1])
@pytest.mark.parametrize("enforce", [False, True])
def test_a_product_of_wide_factors_lists_the_targets_divisors(t, enforce):
    m = product_model([t, t], enforce=enforce)
    found = [s[:3] for s in all_solutions(m)]
    assert found == divisor_pairs(t)


@pytest.mark.parametrize(
    "factors, target, objective, expected",
    [
        # t in [0, 10]: one factor 0 frees the other; the least sum.
        (2, [0, 10], ([0, 1], [1, 1]), TOP),
        (2, [1, 10], ([0, 1], [-1, -1]), 10 + 1),
        # Three factors, the target far from 0.
        (3, [-30, -30], ([0], [1]), 30),
        # A square of the factors' reach, in range as a product.
        (2, [TOP, TOP], ([0], [1]), TOP),
    ],
)
def test_a_product_of_wide_factors_is_optimised_at_once(factors, target, objective, expected):
    m = product_model(target, factors)
    maximise(m, *objective)
    r = solve(m, max_time_in_seconds=20)
    assert r.status == OPTIMAL, r.solution_info
    assert r.objective_value == expected
    prod = 1
    for v in r.solution[:factors]:
        prod *= v
    assert prod == r.solution[factors]


def test_a_product_of_wide_factors_with_the_target_out_of_reach_is_infeasible():
    # x * y * z == 2^31 - 3 with x, y in [2, 46340] and z == 1:
    # 2^31 - 3 = 5 * 19 * 22605091 has no two factors in that range.
    m = new_model([2, 46340], [2, 46340], [TOP - 1, TOP - 1], [-TOP, TOP])
    ct = m.constraints.add()
    ct.int_prod.target.CopyFrom(expr(2))
    ct.int_prod.exprs.extend([expr(0), expr(1), expr(3)])
    add_linear(m, [3], [1], [1, 1])
    assert solve(m).status == INFEASIBLE
