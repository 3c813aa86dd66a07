"""Knapsack solve times of jostra's solver types beside scipy.optimize.milp
(HiGHS) on the same instances.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python bench/bench_jostra.py [time_limit]

Single-dimension instances (n = 10^3 and 10^4 items, capacity 10^5 and 10^6,
weights uniform in [1, 4 * capacity / n] so that about half the items fit;
profits uncorrelated, or strongly correlated: weight + max weight / 10) for
dynamic programming, divide and conquer and branch and bound; 5-dimension
instances with n = 100 (uncorrelated, and correlated: profit = mean weight +
uniform [1, 500]) and spanner instances of 23-40 items (multiples of two
items) for branch and bound, CBC and the constraint solver.  Then copies of
one item (36 in one dimension for the 64-item type and branch and bound, 32
in four dimensions) and large rays (36 multiples of one item, far apart, in
three dimensions; profit 3k and weight 5k for k = 1..2500), where CBC's
tolerances meet capacities of millions.
Every solve has the time limit (default 60 s).  HiGHS runs with mip_rel_gap
0 so that it proves the optimum, as our types do (its default, 1e-4, stops
short of it on several of these instances).  The table shows each time, the
best type's time, and HiGHS / best (the goal: 3 or more).  A type whose table
would exceed its memory limit is marked "refused"; "limit" marks a solve cut
short by the time limit (its profit is then not proven).
"""

import sys

import jostra
import numpy as np
from scipy.optimize import Bounds, LinearConstraint, milp
from timing import best_of

T = jostra.SolverType
SINGLE = [
    ("DP", T.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER),
    ("D&C", T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER),
    ("B&B", T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER),
]
MULTI = [
    ("B&B", T.KNAPSACK_MULTIDIMENSION_BRANCH_AND_BOUND_SOLVER),
    ("CBC", T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER),
    ("CP", T.KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER),
]


def single_instance(n, capacity, kind, seed=0):
    rng = np.random.default_rng(seed)
    top = max(10, 4 * capacity // n)
    w = rng.integers(1, top + 1, n)
    p = rng.integers(1, top + 1, n) if kind == "uncorrelated" else w + top // 10
    return p, w[None, :], np.array([capacity])


def multi_instance(kind, seed=0, n=100, dims=5):
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 1001, (dims, n))
    if kind == "uncorrelated":
        p = rng.integers(1, 1001, n)
    else:
        p = w.sum(axis=0) // dims + rng.integers(1, 501, n)
    return p, w, w.sum(axis=1) // 2


def spanner_instance(kind, seed, n):
    """n items, each 1-10 times one of two spanner items; capacity a random
    share of the total weight."""
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 1001, 2)
    p = {"uncorrelated": rng.integers(1, 1001, 2), "strongly": w + 100}[kind]
    w, p = np.ceil(w / 5).astype(int), np.ceil(p / 5).astype(int)
    pick, times = rng.integers(0, 2, n), rng.integers(1, 11, n)
    weights = w[pick] * times
    return p[pick] * times, weights[None, :], np.array([rng.integers(1, 101) * weights.sum() // 101])


def copies_instance(count, unit, spare):
    """`count` copies of item `unit` = (profit, weights...), capacities for
    count / 2 copies and `spare` - 1 more units."""
    p = np.full(count, unit[0])
    w = np.array([[x] * count for x in unit[1:]])
    return p, w, np.array([x * (count // 2) + x - 1 + s for x, s in zip(unit[1:], spare)])


def ray_instance(unit, multiples, capacities):
    m = np.array(multiples)
    return unit[0] * m, np.array([u * m for u in unit[1:]]), np.array(capacities)


FIXTURE_MULTIPLES = [1, 4096, 200, 51, 1000, 999, 51, 50, 999, 100003, 200, 100003, 200, 51, 51, 65537, 51, 100003, 7,
                     50, 200, 999, 100003, 4096, 100003, 7, 51, 65537, 100003, 4096, 200, 999, 1000, 65537, 100003, 100003]


def run_jostra(solver_type, p, w, c, limit):
    solver = jostra.Jostra(solver_type, "bench")
    solver.set_time_limit(limit)
    solver.init(p.tolist(), w.tolist(), c.tolist())
    try:
        return solver.solve(), solver.is_solution_optimal()
    except ValueError:
        return None, False


def run_highs(p, w, c, limit):
    result = milp(
        -p.astype(float),
        constraints=LinearConstraint(w.astype(float), -np.inf, c.astype(float)),
        integrality=np.ones(len(p)),
        bounds=Bounds(0, 1),
        options={"time_limit": limit, "mip_rel_gap": 0},
    )
    return round(-result.fun), result.status == 0


def row(name, p, w, c, types, limit):
    cells = []
    best = (float("inf"), "")
    profits = set()
    for label, solver_type in types:
        seconds, (profit, optimal) = best_of(3, lambda: run_jostra(solver_type, p, w, c, limit), 0.5)
        if profit is None:
            cells.append(f"{label} refused")
            continue
        cells.append(f"{label} {seconds:8.4f}s" + ("" if optimal else " limit"))
        if optimal:
            profits.add(profit)
            best = min(best, (seconds, label))
    h_seconds, (h_profit, h_optimal) = best_of(3, lambda: run_highs(p, w, c, limit), 0.5)
    ratio = h_seconds / best[0] if best[0] > 0 else float("inf")
    agree = "" if len(profits) <= 1 and (not h_optimal or h_profit in profits or not profits) else "  DISAGREE"
    print(
        f"{name:34s} " + "  ".join(f"{x:20s}" for x in cells)
        + f"  HiGHS {h_seconds:8.4f}s{'' if h_optimal else ' limit'}"
        + f"  best {best[1]:3s} x{ratio:7.1f}{agree}",
        flush=True,
    )


def main():
    limit = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    for n in (10**3, 10**4):
        for capacity in (10**5, 10**6):
            for kind in ("uncorrelated", "strongly correlated"):
                p, w, c = single_instance(n, capacity, kind)
                row(f"n={n} c={capacity} {kind}", p, w, c, SINGLE, limit)
    for kind in ("uncorrelated", "correlated"):
        for seed in (0, 1):
            p, w, c = multi_instance(kind, seed)
            row(f"5-dim n=100 {kind} seed {seed}", p, w, c, MULTI, limit)
    for kind in ("uncorrelated", "strongly"):
        for n in (23, 30, 40):
            for seed in (0, 1):
                p, w, c = spanner_instance(kind, seed, n)
                row(f"spanner n={n} {kind} seed {seed}", p, w, c, MULTI, limit)
    types_64 = [("64", T.KNAPSACK_64ITEMS_SOLVER)] + MULTI[:2]
    row("36 copies, 1 dim", *copies_instance(36, (1000003, 999983), [0]), types_64, limit)
    row("32 copies, 4 dims", *copies_instance(32, (501, 31, 57, 70, 101), [0, 0, 300, 0]), MULTI, limit)
    row("36 multiples far apart, 3 dims",
        *ray_instance((6, 7, 12, 8), FIXTURE_MULTIPLES, [5706573, 9782698, 6521798]), MULTI[:2], limit)
    row("profit 3k weight 5k, n=2500",
        *ray_instance((3, 5), range(1, 2501), [5210417]), MULTI[:2], limit)


if __name__ == "__main__":
    main()
