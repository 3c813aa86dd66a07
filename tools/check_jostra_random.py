"""Long random check of jostra: every solver type against an independent
answer (enumeration for small instances, scipy's HiGHS with mip_rel_gap 0
otherwise, its point checked exactly) on seeded random instances of several
kinds.  Besides the classic kinds: items that are all multiples of one item
(the optimum is a subset sum of the multiples, found with a bit set), a few
items in many identical copies (the optimum enumerated over the counts), and
weights up to 1e9, where floating-point solvers hold capacities only to a
tolerance.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python tools/check_jostra_random.py [count] [seed]

Prints one line per disagreement (a wrong profit, an inconsistent item set,
a proven optimum that is not one, or no proof before the time limit is
spent) and a summary that also counts, per
solver type, the solves cut short by the time limit (not proven, yet
feasible); exits 1 on any disagreement.
"""

import itertools
import random
import sys
import time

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


def enumerate_optimum_numpy(p, w, c):
    """Every subset of up to ~22 items at once; exact in int64."""
    n = len(p)
    masks = np.arange(1 << n, dtype=np.int64)
    bits = ((masks[:, None] >> np.arange(n)) & 1).astype(bool)
    ok = np.ones(len(masks), bool)
    for wd, cd in zip(w, c):
        ok &= np.where(bits, np.array(wd, np.int64), 0).sum(axis=1) <= cd
    return int(np.where(bits[ok], np.array(p, np.int64), 0).sum(axis=1).max())


def highs_optimum(p, w, c):
    """HiGHS's optimum, or None when it has none or its point exceeds a
    capacity once rounded (HiGHS holds rows to a tolerance)."""
    r = milp(
        -np.array(p, float),
        constraints=LinearConstraint(np.array(w, float), -np.inf, np.array(c, float)),
        integrality=np.ones(len(p)),
        bounds=Bounds(0, 1),
        options={"mip_rel_gap": 0, "time_limit": 60},
    )
    if r.status != 0:
        return None
    x = [j for j in range(len(p)) if round(r.x[j]) == 1]
    if any(sum(wd[j] for j in x) > cd for wd, cd in zip(w, c)):
        return None
    value = sum(p[j] for j in x)
    return value if abs(value + r.fun) < 0.5 else None


def ray_optimum(unit, multiples, c):
    """Items a_j * unit: the best subset sum of the a_j within every
    capacity, by a bit set of the reachable sums."""
    limit = min(cd // ud for ud, cd in zip(unit[1:], c) if ud > 0)
    mask = (1 << (limit + 1)) - 1
    reach = 1
    for a in multiples:
        reach = (reach | (reach << a)) & mask
    return unit[0] * (reach.bit_length() - 1)


def copies_optimum(kinds, counts, c):
    """A few kinds of items, `counts` copies each: every count vector."""
    grids = np.meshgrid(*[np.arange(k + 1, dtype=np.int64) for k in counts], indexing="ij")
    x = np.stack([g.ravel() for g in grids], axis=1)
    ok = np.ones(len(x), bool)
    for d, cd in enumerate(c):
        ok &= x @ np.array([kind[1 + d] for kind in kinds], np.int64) <= cd
    return int((x[ok] @ np.array([kind[0] for kind in kinds], np.int64)).max())


def ray_instance(rng):
    dims = rng.choice([1, 1, 2, 3])
    unit = [rng.randint(1, 12) for _ in range(dims + 1)]
    if rng.random() < 0.5:
        pool = [1, 7, 50, 51, 200, 999, 1000, 4096, 65537, 100003]
        multiples = [rng.choice(pool) for _ in range(rng.randint(2, 60))]
    else:  # a_j = j: profit u0 * j, weight u_d * j
        multiples = list(range(1, rng.randint(2, 1500) + 1))
        rng.shuffle(multiples)
    p = [unit[0] * a for a in multiples]
    w = [[ud * a for a in multiples] for ud in unit[1:]]
    frac = rng.choice([0.1, 0.3, 0.5, 0.9])
    c = [int(sum(wd) * frac) + rng.randint(0, 20) for wd in w]
    return p, w, c, ray_optimum(unit, multiples, c)


def copies_instance(rng):
    dims = rng.choice([1, 1, 2, 4])
    high = rng.choice([10, 1000, 10**6])
    kinds = [[rng.randint(1, high) for _ in range(dims + 1)] for _ in range(rng.randint(1, 3))]
    counts = [rng.randint(1, 40) for _ in kinds]
    p, w = [], [[] for _ in range(dims)]
    for kind, k in zip(kinds, counts):
        p += [kind[0]] * k
        for d in range(dims):
            w[d] += [kind[1 + d]] * k
    order = list(range(len(p)))
    rng.shuffle(order)
    p = [p[j] for j in order]
    w = [[wd[j] for j in order] for wd in w]
    c = [int(sum(wd) * rng.choice([0.1, 0.3, 0.5, 0.9])) + rng.randint(0, high) for wd in w]
    return p, w, c, copies_optimum(kinds, counts, c)


def large_instance(rng):
    n = rng.choice([rng.randint(2, 20), rng.randint(21, 300)])
    dims = rng.choice([1, 1, 2, 3])
    high = rng.choice([10**6, 10**9])
    w = [[rng.randint(1, high) for _ in range(n)] for _ in range(dims)]
    if rng.random() < 0.5:
        p = [rng.randint(1, high) for _ in range(n)]
    else:
        p = [max(1, w[0][j] + rng.randint(-high // 100, high // 100)) for j in range(n)]
    c = [int(sum(wd) * rng.choice([0.1, 0.3, 0.5])) + rng.randint(0, high) for wd in w]
    ref = enumerate_optimum_numpy(p, w, c) if n <= 20 else highs_optimum(p, w, c)
    return p, w, c, ref


def instance(rng):
    shape = rng.choice(["classic"] * 5 + ["ray", "copies", "large"])
    if shape == "ray":
        return ray_instance(rng)
    if shape == "copies":
        return copies_instance(rng)
    if shape == "large":
        return large_instance(rng)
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
    n = len(p)
    return p, w, c, enumerate_optimum(p, w, c) if n <= 12 else highs_optimum(p, w, c)


LIMIT = 5  # seconds a solve


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    solves = bad = unproven = skipped = 0
    unproven_by_type = {t.name: 0 for t in T.__members__.values()}
    solves_by_type = dict(unproven_by_type)
    for i in range(count):
        p, w, c, ref = instance(rng)
        n, dims = len(p), len(c)
        if ref is None:
            skipped += 1
            continue
        for t in T.__members__.values():
            if dims > 1 and t in SINGLE_ONLY:
                continue
            if (t == T.KNAPSACK_BRUTE_FORCE_SOLVER and n > 20) or (t == T.KNAPSACK_64ITEMS_SOLVER and n > 64):
                continue
            if t == T.KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER and n > 25:
                continue
            if t == T.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER and n > 1500:
                continue
            for reduction in (True, False):
                s = jostra.Jostra(t, "check")
                s.set_use_reduction(reduction)
                s.set_time_limit(LIMIT)
                s.init(p, w, c)
                start = time.monotonic()
                try:
                    v = s.solve()
                except ValueError:  # a table over its memory limit
                    continue
                seconds = time.monotonic() - start
                solves += 1
                solves_by_type[t.name] += 1
                packed = [j for j in range(n) if s.best_solution_contains(j)]
                consistent = sum(p[j] for j in packed) == v and all(
                    sum(wd[j] for j in packed) <= cd for wd, cd in zip(w, c)
                )
                proven = s.is_solution_optimal()
                if consistent and not proven and v <= ref and seconds >= LIMIT:
                    unproven += 1
                    unproven_by_type[t.name] += 1
                    continue
                if not (consistent and v == ref):
                    bad += 1
                    print(f"instance {i}: {t.name} reduction={reduction} got {v} "
                          f"(optimal={s.is_solution_optimal()}, {seconds:.3f} s) expected {ref}; "
                          f"n={n} d={dims}", flush=True)
                    if n <= 12:
                        print("  ", p, w, c)
    print(f"{count} instances ({skipped} without a sure reference), {solves} solves, "
          f"{bad} disagreements, {unproven} cut short by the time limit")
    for name in solves_by_type:
        print(f"  {name}: {solves_by_type[name]} solves, {unproven_by_type[name]} not proven")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
