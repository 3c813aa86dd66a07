"""jostra: the knapsack solver module, every solver type against brute force."""

import itertools
import math
import random
import time

import jostra
import numpy as np
import pytest
from jostra import Jostra, SolverType

T = SolverType
SINGLE = [
    T.KNAPSACK_BRUTE_FORCE_SOLVER,
    T.KNAPSACK_64ITEMS_SOLVER,
    T.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER,
    T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER,
]
MULTI = [
    T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER,
    T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER,
    T.KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER,
]
ALL = SINGLE + MULTI

BRANCH_AND_BOUND_DOC = (
    "Generic Solver.\n\nThis solver can deal with both large number of items and several\n"
    "dimensions. This solver is based on branch and bound."
)


def optimum(profits, weights, capacities):
    """The best profit over every subset (numpy enumeration, up to ~20 items)."""
    n = len(profits)
    if n == 0:
        return 0
    masks = np.array(list(itertools.product([0, 1], repeat=n)), dtype=object)
    fits = np.ones(len(masks), dtype=bool)
    for w, c in zip(weights, capacities):
        fits &= masks.dot(np.array(w, dtype=object)) <= c
    return int(max(masks[fits].dot(np.array(profits, dtype=object))))


def solve(solver_type, profits, weights, capacities, reduction=True, limit=None):
    s = Jostra(solver_type, "test")
    s.set_use_reduction(reduction)
    if limit is not None:
        s.set_time_limit(limit)
    s.init(profits, weights, capacities)
    value = s.solve()
    packed = [j for j in range(len(profits)) if s.best_solution_contains(j)]
    return s, value, packed


def check_consistent(value, packed, profits, weights, capacities):
    assert sum(profits[j] for j in packed) == value
    for w, c in zip(weights, capacities):
        assert sum(w[j] for j in packed) <= c


def random_instance(rng, n, dims, kind, high=30):
    weights = [[rng.randint(0, high) for _ in range(n)] for _ in range(dims)]
    if kind == "uncorrelated":
        profits = [rng.randint(0, high) for _ in range(n)]
    elif kind == "strongly correlated":
        profits = [weights[0][j] + high // 10 for j in range(n)]
    else:  # subset sum: every ratio equal
        profits = list(weights[0])
    capacities = [rng.randint(0, high * n // 2 + 1) for _ in range(dims)]
    return profits, weights, capacities


# Edge cases, then a seeded table.  (profits, weights, capacities)
EDGE_CASES = {
    "no items": ([], [[]], [10]),
    "one item fits": ([7], [[3]], [3]),
    "one item too heavy": ([7], [[4]], [3]),
    "no item fits": ([5, 6, 7], [[11, 12, 13]], [10]),
    "all fit": ([5, 6, 7], [[1, 2, 3]], [6]),
    "zero capacity": ([5, 6, 7], [[1, 2, 3]], [0]),
    "zero capacity, weightless item": ([5, 6, 7], [[0, 2, 3]], [0]),
    "equal ratios": ([2, 4, 6, 8, 10], [[1, 2, 3, 4, 5]], [7]),
    "equal items": ([3] * 9, [[2] * 9], [9]),
    "zero profits": ([0, 0, 4], [[1, 1, 5]], [4]),
    "greedy is wrong": ([60, 100, 120], [[10, 20, 30]], [50]),
    # Instances on which CBC once claimed a false optimum.
    "small correlated": ([1, 10, 21, 3, 28, 16, 5, 17, 20, 20], [[15, 28, 10, 24, 22, 3, 18, 0, 15, 28]], [26]),
    "subset sum": ([74937, 16479, 34696, 65819, 23239], [[74937, 16479, 34696, 65819, 23239]], [73566]),
    "subset sum 2": ([319, 42, 326, 621, 371, 886, 223], [[319, 42, 326, 621, 371, 886, 223]], [685]),
    "near int64": (
        [2**61, 2**61 + 1, 2**60, 3],
        [[2**62, 2**62 - 1, 2**61, 1]],
        [2**63 - 2],
    ),
    "weights sum beyond int64": ([9, 8, 7, 6], [[2**62] * 4], [2**63 - 1]),
}


def single_dimension_table():
    rng = random.Random(20260214)
    table = list(EDGE_CASES.items())
    for i in range(36):
        kind = ["uncorrelated", "strongly correlated", "subset sum"][i % 3]
        n = rng.randint(2, 14)
        table.append((f"seed {i} {kind} n={n}", random_instance(rng, n, 1, kind)))
    return table


SINGLE_TABLE = single_dimension_table()


@pytest.mark.parametrize("reduction", [True, False], ids=["reduction", "no reduction"])
@pytest.mark.parametrize("solver_type", ALL, ids=lambda t: t.name)
def test_single_dimension_types_equal_brute_force(solver_type, reduction):
    big = {"near int64", "weights sum beyond int64"}
    for name, (profits, weights, capacities) in SINGLE_TABLE:
        if solver_type in MULTI[1:] and name in big:
            continue  # beyond CBC's and the constraint solver's number range
        if solver_type in SINGLE[2:] and name in big:
            with pytest.raises(ValueError, match="MiB"):  # tables of 2^63 entries
                solve(solver_type, profits, weights, capacities, reduction)
            continue
        s, value, packed = solve(solver_type, profits, weights, capacities, reduction)
        assert value == optimum(profits, weights, capacities), name
        assert s.is_solution_optimal(), name
        check_consistent(value, packed, profits, weights, capacities)


def multi_dimension_table():
    rng = random.Random(7)
    table = [
        ("docstring", ([1, 2, 3, 4, 5, 6, 7, 8, 9], [list(range(1, 10)), [1] * 9], [34, 4])),
        ("one dimension binds", ([4, 5, 6], [[1, 1, 1], [5, 5, 5]], [3, 10])),
        ("a dimension of zeros", ([4, 5, 6], [[0, 0, 0], [2, 3, 4]], [0, 6])),
        ("zero capacity", ([4, 5, 6], [[1, 2, 3], [1, 2, 3]], [0, 10])),
        # A singleton first row once aborted CBC's hot start.
        ("singleton row", ([0, 23, 17, 2, 24, 13, 8, 9], [[28, 6, 0, 25, 7, 20, 0, 9], [13, 11, 16, 17, 6, 12, 9, 3]], [86, 41])),
    ]
    for i in range(30):
        dims = rng.randint(2, 4)
        n = rng.randint(1, 12)
        kind = ["uncorrelated", "strongly correlated"][i % 2]
        table.append((f"seed {i} {kind} d={dims} n={n}", random_instance(rng, n, dims, kind)))
    return table


@pytest.mark.parametrize("reduction", [True, False], ids=["reduction", "no reduction"])
@pytest.mark.parametrize("solver_type", MULTI, ids=lambda t: t.name)
def test_multi_dimension_types_equal_brute_force(solver_type, reduction):
    for name, (profits, weights, capacities) in multi_dimension_table():
        s, value, packed = solve(solver_type, profits, weights, capacities, reduction)
        assert value == optimum(profits, weights, capacities), name
        assert s.is_solution_optimal(), name
        check_consistent(value, packed, profits, weights, capacities)


def test_larger_instances_agree_across_types_and_with_highs():
    """Instances too large to enumerate: every type against scipy's HiGHS."""
    milp = pytest.importorskip("scipy.optimize").milp
    from scipy.optimize import Bounds, LinearConstraint

    rng = np.random.default_rng(3)
    for n, dims, correlated in [(60, 1, False), (60, 1, True), (200, 1, True), (40, 3, False), (40, 2, True)]:
        w = rng.integers(1, 1000, (dims, n))
        p = w[0] + 100 if correlated else rng.integers(1, 1000, n)
        c = w.sum(axis=1) // 2
        ref = milp(
            -p.astype(float),
            constraints=LinearConstraint(w.astype(float), -np.inf, c),
            integrality=np.ones(n),
            bounds=Bounds(0, 1),
            options={"mip_rel_gap": 0},
        )
        expected = round(-ref.fun)
        # Not brute force (too many items), nor the constraint solver, whose
        # search is practical up to some 30 items.
        types = [t for t in ALL[1:-1] if dims == 1 or t in MULTI]
        if n > 64:
            types.remove(T.KNAPSACK_64ITEMS_SOLVER)
            # CBC runs without its cut generators, which takes it long to
            # prove strongly correlated knapsacks of this size.
            types.remove(T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER)
        for t in types:
            for reduction in (True, False):
                s, value, packed = solve(t, p.tolist(), w.tolist(), c.tolist(), reduction)
                assert (value, s.is_solution_optimal()) == (expected, True), (t, n, dims, reduction)
                check_consistent(value, packed, p.tolist(), w.tolist(), c.tolist())


def spanner_instance(rng, n, kind, spanners=2, multiplier=10, high=1000):
    """Items that are multiples (1 to `multiplier` times) of a few spanner
    items, the capacity a random share of the total weight."""
    base = []
    for _ in range(spanners):
        w = rng.randint(1, high)
        p = {"uncorrelated": rng.randint(1, high), "weakly": max(1, w + rng.randint(-high // 10, high // 10)),
             "strongly": w + high // 10}[kind]
        base.append((math.ceil(2 * p / multiplier), math.ceil(2 * w / multiplier)))
    items = []
    for _ in range(n):
        p, w = rng.choice(base)
        a = rng.randint(1, multiplier)
        items.append((a * p, a * w))
    weights = [w for _, w in items]
    return [p for p, _ in items], [weights], [rng.randint(1, 100) * sum(weights) // 101]


def dp_optimum(profits, weights, capacity):
    """One dimension: the best profit by dynamic programming over capacities."""
    best = np.zeros(capacity + 1, dtype=np.int64)
    for p, w in zip(profits, weights):
        if w <= capacity:
            best[w:] = np.maximum(best[w:], best[: capacity + 1 - w] + p)
    return int(best[capacity])


# Items on one ray (multiples of one item) in every way their sums can fall:
# one run, gaps near 0 and near the total, equal items, several dimensions.
RAY_CASES = {
    "equal items": ([3] * 7 + [5], [[2] * 7 + [4]], [9]),
    "one run": ([2, 4, 6, 8, 7], [[1, 2, 3, 4, 5]], [6]),
    "gaps at the ends": ([2, 6, 8, 10, 10, 3], [[3, 9, 12, 15, 15, 4]], [17]),
    "only gaps": ([10, 30, 70, 1], [[10, 30, 70, 1]], [41]),
    "two dimensions": ([3, 6, 9, 12, 4, 8], [[1, 2, 3, 4, 2, 4], [2, 4, 6, 8, 1, 2]], [6, 9]),
    "a zero weight on the ray": ([5, 10, 15, 7], [[0, 0, 0, 3], [1, 2, 3, 2]], [1, 4]),
}


@pytest.mark.parametrize("name", list(RAY_CASES))
def test_cbc_on_items_that_are_multiples_of_one_item(name):
    profits, weights, capacities = RAY_CASES[name]
    for reduction in (True, False):
        s, value, packed = solve(T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER, profits, weights, capacities, reduction)
        assert (value, s.is_solution_optimal()) == (optimum(profits, weights, capacities), True)
        check_consistent(value, packed, profits, weights, capacities)


def test_cbc_proves_spanner_instances():
    """23-40 items made of two spanner items and their multiples, against
    dynamic programming."""
    rng = random.Random(22)
    for i in range(24):
        kind = ["uncorrelated", "weakly", "strongly"][i % 3]
        profits, weights, capacities = spanner_instance(rng, rng.randint(23, 40), kind)
        s, value, packed = solve(T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER, profits, weights, capacities)
        assert (value, s.is_solution_optimal()) == (dp_optimum(profits, weights[0], capacities[0]), True), i
        check_consistent(value, packed, profits, weights, capacities)


def ray_optimum(unit, multiples, capacities):
    """Items a_j * unit (profit, weights): the unit's profit times the best
    subset sum of the a_j within every capacity, by a bit set of sums."""
    limit = min(c // u for u, c in zip(unit[1:], capacities) if u > 0)
    reach = 1
    for a in multiples:
        reach = (reach | reach << a) & ((1 << (limit + 1)) - 1)
    return unit[0] * (reach.bit_length() - 1)


# Rays whose weights are large enough that a solver holding capacities to a
# relative tolerance finds points a few units over them.
LARGE_RAYS = {
    "36 multiples far apart, three dimensions": (
        (6, 7, 12, 8),
        [1, 4096, 200, 51, 1000, 999, 51, 50, 999, 100003, 200, 100003, 200, 51, 51, 65537, 51, 100003, 7, 50, 200,
         999, 100003, 4096, 100003, 7, 51, 65537, 100003, 4096, 200, 999, 1000, 65537, 100003, 100003],
        [5706573, 9782698, 6521798],
    ),
    "profit 3k, weight 5k, k = 1..2500": ((3, 5), list(range(1, 2501)), [5210417]),
    "profit 3k, weights 5k and 7k, k = 1..2500": ((3, 5, 7), list(range(1, 2501)), [5210417, 7291670]),
}


@pytest.mark.parametrize("solver_type", MULTI[:2], ids=lambda t: t.name)
@pytest.mark.parametrize("name", list(LARGE_RAYS))
def test_large_rays_are_proven_before_the_limit(name, solver_type):
    """A proof, not an answer kept from before the search; never below the
    greedy start (the answer at limit 0)."""
    unit, multiples, capacities = LARGE_RAYS[name]
    profits = [unit[0] * a for a in multiples]
    weights = [[u * a for a in multiples] for u in unit[1:]]
    expected = ray_optimum(unit, multiples, capacities)
    for reduction in (True, False):
        _, start, _ = solve(solver_type, profits, weights, capacities, reduction, limit=0)
        s, value, packed = solve(solver_type, profits, weights, capacities, reduction, limit=120)
        assert (value, s.is_solution_optimal()) == (expected, True)
        assert start <= value
        check_consistent(value, packed, profits, weights, capacities)


def copies(kinds, counts):
    """`counts[i]` copies of item kinds[i] = (profit, weight, ...), shuffled."""
    items = [kind for kind, k in zip(kinds, counts) for _ in range(k)]
    random.Random(len(items)).shuffle(items)
    return [it[0] for it in items], [[it[1 + d] for it in items] for d in range(len(kinds[0]) - 1)]


def copies_optimum(kinds, counts, capacities):
    """The best profit over every vector of counts."""
    best = 0
    for x in itertools.product(*[range(k + 1) for k in counts]):
        if all(sum(xi * kind[1 + d] for xi, kind in zip(x, kinds)) <= c for d, c in enumerate(capacities)):
            best = max(best, sum(xi * kind[0] for xi, kind in zip(x, kinds)))
    return best


# Identical items are one count to the searches: these have one branch per
# subset of copies without that.
COPIES = [
    (T.KNAPSACK_64ITEMS_SOLVER, [(1000003, 999983)], [36], [999983 * 18 + 999982]),
    (T.KNAPSACK_64ITEMS_SOLVER, [(1000003, 999983)], [64], [999983 * 32 + 999982]),
    (T.KNAPSACK_64ITEMS_SOLVER, [(7, 5), (9, 7), (4, 3)], [20, 20, 24], [200]),
    (T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, [(501, 31, 57, 70, 101)], [32], [526, 968, 1489, 1716]),
    (T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, [(501, 31, 57, 70, 101)], [200], [3130, 5700, 7300, 10200]),
    (T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, [(11, 3, 9), (13, 4, 8), (6, 2, 5)], [30, 30, 30], [97, 211]),
    (T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, [(1000003, 999983)], [400], [999983 * 200 + 999982]),
]


@pytest.mark.parametrize("solver_type, kinds, counts, capacities", COPIES)
def test_identical_items_are_proven(solver_type, kinds, counts, capacities):
    profits, weights = copies(kinds, counts)
    expected = copies_optimum(kinds, counts, capacities)
    for reduction in (True, False):
        s, value, packed = solve(solver_type, profits, weights, capacities, reduction, limit=60)
        assert (value, s.is_solution_optimal()) == (expected, True)
        check_consistent(value, packed, profits, weights, capacities)


def test_docstring_example():
    doc = Jostra.__doc__
    assert doc.startswith("This library solves knapsack problems.")
    for text in ['"Multi-dimensional solver"', "KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER", "jostra", "Jostra("]:
        assert text in doc
    profits = [1, 2, 3, 4, 5, 6, 7, 8, 9]
    weights = [[1, 2, 3, 4, 5, 6, 7, 8, 9], [1, 1, 1, 1, 1, 1, 1, 1, 1]]
    capacities = [34, 4]
    solver = Jostra(T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, "Multi-dimensional solver")
    solver.init(profits, weights, capacities)
    assert solver.solve() == 30
    assert [j for j in range(9) if solver.best_solution_contains(j)] == [5, 6, 7, 8]
    assert solver.is_solution_optimal()


def parity_instance(n, dims=1):
    """Even weights and an odd capacity: the LP bound never drops below the
    capacity, which no solution reaches, so bounds prune nothing."""
    rng = random.Random(11)
    w = [2 * rng.randint(10**8, 10**9) for _ in range(n)]
    weights = [w] + [[1] * n for _ in range(dims - 1)]
    return list(w), weights, [sum(w) // 2 + 1] + [n] * (dims - 1)


def hard_mkp():
    rng = np.random.default_rng(0)
    w = rng.integers(1, 1001, (5, 100))
    p = w.sum(axis=0) // 5 + rng.integers(1, 501, 100)
    return p.tolist(), w.tolist(), (w.sum(axis=1) // 2).tolist()


def correlated_dp(n=400, capacity=10**6):
    rng = random.Random(5)
    w = [rng.randint(1, 4 * capacity // n) for _ in range(n)]
    return [x + 1000 for x in w], [w], [capacity]


HARD = [
    (T.KNAPSACK_BRUTE_FORCE_SOLVER, parity_instance(30)),
    (T.KNAPSACK_64ITEMS_SOLVER, parity_instance(64)),
    (T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, parity_instance(200)),
    (T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, parity_instance(200, dims=2)),
    (T.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER, correlated_dp()),
    (T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER, correlated_dp()),
    (T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER, hard_mkp()),
    (T.KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER, hard_mkp()),
]


@pytest.mark.parametrize(
    "solver_type, instance", HARD, ids=[f"{t.name}-{len(i[2])}d" for t, i in HARD]
)
def test_time_limit_stops_with_a_feasible_solution(solver_type, instance):
    profits, weights, capacities = instance
    limit = 0.05
    start = time.perf_counter()
    s, value, packed = solve(solver_type, profits, weights, capacities, reduction=False, limit=limit)
    elapsed = time.perf_counter() - start
    assert elapsed < limit + 1.0
    assert not s.is_solution_optimal()
    check_consistent(value, packed, profits, weights, capacities)
    assert value > 0  # at least the greedy solution


@pytest.mark.parametrize("seconds", [0.0, -1.0, float("nan"), float("inf"), 10])
def test_time_limit_values_pass(seconds):
    # Zero or less: the search stops at once; NaN and infinity: no limit.
    profits, weights, capacities = parity_instance(16)
    s = Jostra(T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, "limit")
    s.set_time_limit(seconds)
    s.set_time_limit(seconds)
    s.init(profits, weights, capacities)
    value = s.solve()
    packed = [j for j in range(16) if s.best_solution_contains(j)]
    check_consistent(value, packed, profits, weights, capacities)
    if seconds is not None and seconds > 0 or math.isnan(seconds):
        assert s.is_solution_optimal() and value == optimum(profits, weights, capacities)


def test_time_limit_counts_from_each_solve():
    profits, weights, capacities = [60, 100, 120], [[10, 20, 30]], [50]
    s = Jostra(T.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER, "again")
    s.set_time_limit(0.2)
    s.init(profits, weights, capacities)
    time.sleep(0.3)
    assert s.solve() == 220 and s.is_solution_optimal()


def test_reduction_never_changes_the_optimum():
    rng = random.Random(99)
    for _ in range(40):
        n = rng.randint(20, 120)
        kind = rng.choice(["uncorrelated", "strongly correlated"])
        profits, weights, capacities = random_instance(rng, n, 1, kind, high=500)
        results = set()
        for t in [T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER]:
            for reduction in (True, False):
                s, value, packed = solve(t, profits, weights, capacities, reduction)
                check_consistent(value, packed, profits, weights, capacities)
                assert s.is_solution_optimal()
                results.add(value)
        assert len(results) == 1


def test_solve_twice_and_reinit():
    s = Jostra(T.KNAPSACK_64ITEMS_SOLVER, "twice")
    s.init([60, 100, 120], [[10, 20, 30]], [50])
    assert s.solve() == 220 == s.solve()
    s.init([5], [[1]], [1])
    assert s.solve() == 5 and s.best_solution_contains(0)
    with pytest.raises(IndexError):
        s.best_solution_contains(1)


# ---------------------------------------------------------------------------
# Module surface.


def test_solver_type_members():
    assert list(SolverType.__members__) == [
        "KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER",
        "KNAPSACK_BRUTE_FORCE_SOLVER",
        "KNAPSACK_64ITEMS_SOLVER",
        "KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER",
        "KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER",
        "KNAPSACK_DIVIDE_AND_CONQUER_SOLVER",
        "KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER",
    ]
    assert [int(m) for m in SolverType.__members__.values()] == [5, 0, 1, 2, 3, 9, 10]
    for name, member in SolverType.__members__.items():
        assert getattr(jostra, name) is member
        assert member.name == name
    assert int(jostra.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER) == 9
    assert SolverType.__doc__.startswith(
        "Enum controlling which underlying algorithm is used.\n\nThis enum is passed to the "
        "constructor of the Jostra object.\nIt selects which solving method will be used."
    )
    assert BRANCH_AND_BOUND_DOC in SolverType.__doc__
    with pytest.raises(TypeError):
        SolverType.KNAPSACK_BRUTE_FORCE_SOLVER < SolverType.KNAPSACK_64ITEMS_SOLVER  # noqa: B015


def test_method_docstrings():
    assert Jostra.init.__doc__.endswith("Initializes the solver and enters the problem to be solved.\n")
    assert Jostra.solve.__doc__.endswith("Solves the problem and returns the profit of the optimal solution.\n")
    assert Jostra.is_solution_optimal.__doc__.endswith("Returns true if the solution was proven optimal.\n")
    assert "When a finite time limit is set the solution obtained might not be\noptimal" in (
        Jostra.set_time_limit.__doc__
    )
    assert Jostra.set_use_reduction.__doc__.strip() == (
        "set_use_reduction(self: jostra.Jostra, use_reduction: bool) -> None"
    )


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((5, "x"), {}),
        ((None, "x"), {}),
        ((T.KNAPSACK_BRUTE_FORCE_SOLVER, None), {}),
        ((T.KNAPSACK_BRUTE_FORCE_SOLVER,), {}),
        ((), {"solver_type": T.KNAPSACK_BRUTE_FORCE_SOLVER, "name": "x"}),
    ],
)
def test_constructor_refuses(args, kwargs):
    with pytest.raises(TypeError):
        Jostra(*args, **kwargs)


def test_constructor_takes_text():
    for name in ["x", b"bytes", bytearray(b"array")]:
        Jostra(T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, name)


def test_sequences_of_any_kind_convert():
    s = Jostra(T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER, "seq")
    s.init((x for x in [60, 100, 120]), [np.array([10, 20, 30])], {50})
    assert s.solve() == 220


# ---------------------------------------------------------------------------
# Invalid input: refused with the solver left as it was.

INVALID_INIT = [
    ("two weight vectors, one capacity", ([1, 2], [[1, 2], [1, 2]], [5]), ValueError),
    ("weights shorter than profits", ([1, 2], [[1]], [5]), ValueError),
    ("no dimension", ([1], [], []), ValueError),
    ("negative profit", ([1, -2], [[1, 2]], [5]), ValueError),
    ("negative weight", ([1, 2], [[1, -2]], [5]), ValueError),
    ("negative capacity", ([1, 2], [[1, 2]], [-5]), ValueError),
    ("profits sum beyond int64", ([2**62, 2**62], [[1, 1]], [5]), OverflowError),
    ("value beyond int64", ([2**63], [[1]], [5]), TypeError),
    ("float profit", ([1.5], [[1]], [5]), TypeError),
    ("None", (None, [[1]], [5]), TypeError),
    ("string", ("12", [[1, 2]], [5]), TypeError),
]


@pytest.mark.parametrize("solver_type", ALL, ids=lambda t: t.name)
def test_invalid_init_leaves_the_solver_unchanged(solver_type):
    s = Jostra(solver_type, "invalid")
    s.init([60, 100, 120], [[10, 20, 30]], [50])
    for name, args, error in INVALID_INIT:
        with pytest.raises(error):
            s.init(*args)
    assert s.solve() == 220, name


@pytest.mark.parametrize(
    "solver_type, n, dims",
    [
        (T.KNAPSACK_BRUTE_FORCE_SOLVER, 31, 1),
        (T.KNAPSACK_64ITEMS_SOLVER, 65, 1),
        (T.KNAPSACK_BRUTE_FORCE_SOLVER, 3, 2),
        (T.KNAPSACK_64ITEMS_SOLVER, 3, 2),
        (T.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER, 3, 2),
        (T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER, 3, 2),
    ],
)
def test_types_refuse_what_they_cannot_solve(solver_type, n, dims):
    with pytest.raises(ValueError):
        Jostra(solver_type, "limits").init([1] * n, [[1] * n] * dims, [1] * dims)


def test_at_the_item_limits():
    for t, n in [(T.KNAPSACK_BRUTE_FORCE_SOLVER, 30), (T.KNAPSACK_64ITEMS_SOLVER, 64)]:
        s, value, packed = solve(t, list(range(1, n + 1)), [list(range(1, n + 1))], [n], reduction=False)
        assert value == n and s.is_solution_optimal()


def test_solve_before_init_and_bad_indices():
    s = Jostra(T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, "order")
    with pytest.raises(ValueError):
        s.solve()
    with pytest.raises(IndexError):
        s.best_solution_contains(0)
    s.init([1, 2], [[1, 1]], [1])
    assert not s.best_solution_contains(1)  # no solve yet
    s.solve()
    assert s.best_solution_contains(1)
    for index in [-1, 2]:
        with pytest.raises(IndexError):
            s.best_solution_contains(index)
    for index in [2**31, -(2**31) - 1, 1.0, None]:
        with pytest.raises(TypeError):
            s.best_solution_contains(index)


def test_dynamic_programming_memory_is_checked_before_allocation():
    profits = [3, 4, 5]
    weights = [[10**14, 10**14 + 1, 3 * 10**14]]
    capacities = [3 * 10**14 - 1]
    for t in [T.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER, T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER]:
        s = Jostra(t, "memory")
        s.set_use_reduction(False)
        s.init(profits, weights, capacities)
        with pytest.raises(ValueError, match="MiB"):
            s.solve()
    # The other exact types solve it.
    s, value, _ = solve(T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER, profits, weights, capacities, False)
    assert value == 7 and s.is_solution_optimal()


@pytest.mark.parametrize("solver_type, expected", [
    (T.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER, r"\(4 items by 9223372036854775808 capacities\)"),
    (T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER, r" MiB for 9223372036854775808 capacities,"),
])
def test_memory_refusal_names_the_table_at_the_largest_capacity(solver_type, expected):
    # Capacities 0 .. 2^63-1: one more than an int64 holds.
    s = Jostra(solver_type, "largest")
    s.set_use_reduction(False)
    s.init([9, 8, 7, 6], [[2**62] * 4], [2**63 - 1])
    with pytest.raises(ValueError, match=expected) as raised:
        s.solve()
    assert "-9223372036854775808" not in str(raised.value)


@pytest.mark.parametrize(
    "solver_type", [T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER, T.KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER]
)
def test_numbers_beyond_a_solvers_range_are_refused(solver_type):
    profits = [2**40, 2**40 + 3, 5]
    weights = [[2**41, 2**41, 2**41], [1, 1, 1]]
    s = Jostra(solver_type, "range")
    s.set_use_reduction(False)
    s.init(profits, weights, [2**42 - 1, 2])
    with pytest.raises(ValueError, match="cannot take this problem"):
        s.solve()


def test_uninitialised_instance_is_refused():
    s = Jostra.__new__(Jostra)
    for call in [
        lambda: s.solve(),
        lambda: s.init([1], [[1]], [1]),
        lambda: s.best_solution_contains(0),
        lambda: s.is_solution_optimal(),
        lambda: s.set_time_limit(1.0),
        lambda: s.set_use_reduction(True),
    ]:
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize(
    "method", ["init", "solve", "best_solution_contains", "is_solution_optimal", "set_time_limit", "set_use_reduction"]
)
@pytest.mark.parametrize("self", [None, 0, "x"])
def test_unbound_call_with_a_foreign_self_is_a_type_error(method, self):
    with pytest.raises(TypeError):
        getattr(Jostra, method)(self)
