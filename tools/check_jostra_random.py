"""Long random check of jostra: every solver type against an independent
answer (enumeration for small instances, scipy's HiGHS with mip_rel_gap 0
otherwise) on seeded random instances of several kinds.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python tools/check_jostra_random.py [count] [seed]

Prints one line per disagreement (a wrong profit, an inconsistent item set,
or a proven optimum that is not one) and a summary that also counts the
solves cut short by the time limit (not proven, yet feasible); exits 1 on
any disagreement.
"""

import itertools
import random
import sys

import jostra
import numpy as np
from scipy.optimize import Bounds, LinearConstraint, milp

T = jostra.SolverType
SINGLE_ONLY = {
    T.KNAPSACK_BRUTE_FORCE_SOLVER,
    T.KNAPSACK_64ITEMS_SOLVER,
    T.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER,
    T.KNAPSACK_DIVIDE_AND_CONQUER_SOLVER,
}


def enumerate_optimum(p, w, c):
    best = 0
    for mask in itertools.product([0, 1], repeat=len(p)):
        if all(sum(wd[j] for j in range(len(p)) if mask[j]) <= cd for wd, cd in zip(w, c)):
            best = max(best, sum(p[j] for j in range(len(p)) if mask[j]))
    return best


def highs_optimum(p, w, c):
    r = milp(
        -np.array(p, float),
        constraints=LinearConstraint(np.array(w, float), -np.inf, np.array(c, float)),
        integrality=np.ones(len(p)),
        bounds=Bounds(0, 1),
        options={"mip_rel_gap": 0, "time_limit": 60},
    )
    return round(-r.fun) if r.status == 0 else None


def instance(rng):
    n = rng.choice([rng.randint(0, 12), rng.randint(13, 64), rng.randint(65, 400)])
    dims = rng.choice([1, 1, 1, 2, 3, 5])
    high = rng.choice([10, 100, 1000, 10**5])
    kind = rng.choice(["uncorrelated", "weakly", "strongly", "subset", "zeros"])
    w = [[rng.randint(0, high) for _ in range(n)] for _ in range(dims)]
    if kind == "uncorrelated":
        p = [rng.randint(0, high) for _ in range(n)]
    elif kind == "weakly":
        p = [max(0, w[0][j] + rng.randint(-high // 10, high // 10)) for j in range(n)]
    elif kind == "strongly":
        p = [w[0][j] + high // 10 for j in range(n)]
    elif kind == "subset":
        p = list(w[0])
    else:
        p = [rng.choice([0, rng.randint(0, high)]) for _ in range(n)]
        w = [[rng.choice([0, x]) for x in wd] for wd in w]
    frac = rng.choice([0.0, 0.1, 0.5, 0.9, 1.1])
    c = [int(sum(wd) * frac) + rng.randint(0, high) for wd in w]
    return p, w, c


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    solves = bad = unproven = 0
    for i in range(count):
        p, w, c = instance(rng)
        n, dims = len(p), len(c)
        ref = enumerate_optimum(p, w, c) if n <= 12 else highs_optimum(p, w, c)
        if ref is None:
            continue
        for t in T.__members__.values():
            if dims > 1 and t in SINGLE_ONLY:
                continue
            if (t == T.KNAPSACK_BRUTE_FORCE_SOLVER and n > 20) or (t == T.KNAPSACK_64ITEMS_SOLVER and n > 64):
                continue
            if t == T.KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER and n > 25:
                continue
            if t == T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER and n > 150:
                continue
            for reduction in (True, False):
                s = jostra.Jostra(t, "check")
                s.set_use_reduction(reduction)
                s.set_time_limit(5)
                s.init(p, w, c)
                try:
                    v = s.solve()
                except ValueError:  # a table over its memory limit
                    continue
                solves += 1
                packed = [j for j in range(n) if s.best_solution_contains(j)]
                consistent = sum(p[j] for j in packed) == v and all(
                    sum(wd[j] for j in packed) <= cd for wd, cd in zip(w, c)
                )
                proven = s.is_solution_optimal()
                if consistent and not proven and v <= ref:
                    unproven += 1
                    continue
                if not (consistent and v == ref):
                    bad += 1
                    print(f"instance {i}: {t.name} reduction={reduction} got {v} "
                          f"(optimal={s.is_solution_optimal()}) expected {ref}; n={n} d={dims}", flush=True)
                    if n <= 12:
                        print("  ", p, w, c)
    print(f"{count} instances, {solves} solves, {bad} disagreements, {unproven} cut short by the time limit")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
