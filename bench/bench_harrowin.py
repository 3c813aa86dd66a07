"""Set covering with harrowin beside scipy.optimize.milp (HiGHS).

Instances are generated the way OR-Library's set-cover classes were: rows
200-1000, columns 2000-10000, density 2-5%, integer costs 1-100, every
column covering at least one row and every row covered by at least two
columns.  Each instance is written as an OR-Library file and read back with
harrowin.read_orlib_scp.  harrowin runs greedy, then steepest search, then
guided local search on the same invariant; HiGHS solves the integer program
min c x, A x >= 1, x binary, with a time limit (60 s by default).

The table shows each stage's cost, its gap to the HiGHS optimum (or, when
HiGHS stops at the limit, to its best cover, with the proven lower bound
beside it) and the cumulative time.  Run:
  PYTHONPATH=build/<you>/python .venv/bin/python bench/bench_harrowin.py [--limit 60]
"""

import argparse
import os
import tempfile
import time

import numpy as np
import scipy.optimize
import scipy.sparse

import harrowin

INSTANCES = [
    # (name, rows, columns, density)
    ("a-like", 300, 3000, 0.02),
    ("b-like", 300, 3000, 0.05),
    ("c-like", 400, 4000, 0.02),
    ("d-like", 400, 4000, 0.05),
    ("5-like", 200, 2000, 0.02),
    ("nrg-like", 1000, 10000, 0.02),
    ("nrh-like", 1000, 10000, 0.05),
]


def generate(rows, columns, density, seed):
    rng = np.random.default_rng(seed)
    covers = [set() for _ in range(rows)]
    per_column = max(1, round(density * rows))
    for c in range(columns):
        size = max(1, rng.binomial(rows, density)) if per_column > 1 else 1
        for r in rng.choice(rows, size=size, replace=False):
            covers[r].add(c)
    for r in range(rows):
        while len(covers[r]) < 2:
            covers[r].add(int(rng.integers(columns)))
    costs = rng.integers(1, 101, size=columns)
    return costs, [sorted(c) for c in covers]


def write_orlib(path, costs, covers):
    with open(path, "w") as f:
        f.write(f"{len(covers)} {len(costs)}\n")
        f.write(" ".join(map(str, costs)) + "\n")
        for row in covers:
            f.write(f"{len(row)}\n" + " ".join(str(c + 1) for c in row) + "\n")


def solve_highs(costs, covers, limit):
    rows = np.repeat(np.arange(len(covers)), [len(r) for r in covers])
    cols = np.concatenate([np.asarray(r) for r in covers])
    a = scipy.sparse.csr_matrix((np.ones(len(cols)), (rows, cols)), shape=(len(covers), len(costs)))
    start = time.perf_counter()
    res = scipy.optimize.milp(
        costs.astype(float),
        constraints=scipy.optimize.LinearConstraint(a, lb=1, ub=np.inf),
        integrality=np.ones(len(costs)),
        bounds=scipy.optimize.Bounds(0, 1),
        options={"time_limit": limit, "disp": False},
    )
    elapsed = time.perf_counter() - start
    bound = getattr(res, "mip_dual_bound", None)
    return res.fun, bound, res.status == 0, elapsed


def run_harrowin(path):
    """(stage, cost, seconds since the start) for each stage."""
    start = time.perf_counter()
    model = harrowin.read_orlib_scp(path)
    inv = harrowin.HarrowinInvariant(model)
    stages = []
    assert harrowin.GreedySolutionGenerator(inv).next_solution()
    stages.append(("greedy", inv.cost(), time.perf_counter() - start))
    assert harrowin.SteepestSearch(inv).next_solution()
    stages.append(("steepest", inv.cost(), time.perf_counter() - start))
    assert harrowin.GuidedLocalSearch(inv).next_solution()
    stages.append(("guided local", inv.cost(), time.perf_counter() - start))
    assert inv.check_consistency(harrowin.consistency_level.REDUNDANCY)
    return stages


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--limit", type=float, default=60.0, help="HiGHS time limit, seconds")
    parser.add_argument("--only", help="run only the instances whose name contains this")
    args = parser.parse_args()
    print(f"{'instance':10} {'size':>16} {'HiGHS':>8} {'bound':>8} {'time':>7} "
          f"{'greedy':>14} {'steepest':>14} {'guided local':>14} {'time':>6} {'ratio':>6}")
    with tempfile.TemporaryDirectory() as folder:
        for seed, (name, rows, columns, density) in enumerate(INSTANCES):
            if args.only and args.only not in name:
                continue
            costs, covers = generate(rows, columns, density, seed)
            path = os.path.join(folder, f"{name}.txt")
            write_orlib(path, costs, covers)
            stages = run_harrowin(path)
            best, bound, optimal, highs_time = solve_highs(costs, covers, args.limit)
            reference = best if best is not None else float("nan")
            cells = [f"{cost:6.0f} {100 * (cost - reference) / reference:+5.1f}%" for _, cost, _ in stages]
            ours = stages[-1][2]
            print(f"{name:10} {f'{rows}x{columns} {density:.0%}':>16} {reference:8.0f}{'' if optimal else '*'}"
                  f"{bound if bound is not None else float('nan'):8.1f} {highs_time:7.2f} "
                  f"{' '.join(f'{c:>14}' for c in cells)} {ours:6.2f} {ours / highs_time:6.3f}", flush=True)
    print("* HiGHS stopped at the time limit: the gap is to its best cover, the bound is proven.")


if __name__ == "__main__":
    main()
