"""Multi-worker glimbar solves checked against the one-worker answer.

Each model seed makes a small optimisation model whose search tree is
large enough for the workers to share work: n binaries, a few equality
rows sum(a * x) + s+ - s- == rhs with slack variables, and an objective
over the slacks (sometimes weighted, sometimes reported negated as a
maximisation, sometimes with an offset).  The reference optimum
comes from one worker and is checked against brute force over the
binaries (numpy, every point).  Then every model is solved many times
with several workers (counts and random seeds drawn per solve) while
--parallel solves run at once, and each answer is checked:

  - the returned point satisfies every row exactly and gives the reported
    objective;
  - OPTIMAL is claimed only with the reference optimum, and its bound is
    that optimum;
  - FEASIBLE never beats the optimum and its bound never passes it;
  - INFEASIBLE and UNKNOWN never appear (the models are feasible and the
    limit is generous).

Run by hand:

  PYTHONPATH=build/dev/python .venv/bin/python tools/cp_parallel_check.py \
      --models 40 --solves 500 [--workers 3,4,8] [--parallel 4] [--enumerate]

With --enumerate the models carry no objective, and each multi-worker
enumeration must list exactly the solutions brute force finds.
It prints every wrong answer, then a summary; the exit code is 1 when there
was one.
"""

import argparse
import concurrent.futures
import itertools
import random
import sys
import time

import numpy as np

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL
FEASIBLE = cp_model_pb2.FEASIBLE


def slack_model(seed, enumerate_all=False):
    """Binaries, equality rows with slacks, the slacks minimised."""
    rng = random.Random(seed)
    m = cp_model_pb2.CpModelProto()
    n = rng.randint(12, 17) if enumerate_all else rng.randint(14, 18)
    for _ in range(n):
        m.variables.add(domain=[0, 1])
    rows = rng.randint(2, 5)
    top = rng.choice((9, 99, 999))
    weights = []
    for _ in range(rows):
        a = [rng.randint(1, top) for _ in range(n)]
        rhs = sum(a) * rng.randint(30, 70) // 100
        ct = m.constraints.add().linear
        ct.vars.extend(range(n))
        ct.coeffs.extend(a)
        if enumerate_all:
            # A band around rhs: few enough solutions to list them all.
            width = rng.randint(0, top)
            ct.domain.extend([rhs - width, rhs + width])
            continue
        sp = len(m.variables)
        m.variables.add(domain=[0, 10 * top])
        m.variables.add(domain=[0, 10 * top])
        ct.vars.extend([sp, sp + 1])
        ct.coeffs.extend([1, -1])
        ct.domain.extend([rhs, rhs])
        w = rng.choice((1, 1, 2, 3))
        weights += [(sp, w), (sp + 1, w)]
    if not enumerate_all:
        for v, w in weights:
            m.objective.vars.append(v)
            m.objective.coeffs.append(w)
        if rng.random() < 0.3:
            m.objective.offset = rng.randint(-5, 5)
        if rng.random() < 0.2:
            # A maximisation of -slacks: the solver minimises the sum and
            # reports it negated.
            m.objective.scaling_factor = -1
    return m


def rows(m):
    out = []
    for ct in m.constraints:
        lin = ct.linear
        out.append((list(lin.vars), list(lin.coeffs), list(lin.domain)))
    return out


def brute_force(m, enumerate_all):
    """Optimum (internal, unscaled sum) or the set of solutions."""
    n = sum(1 for v in m.variables if list(v.domain) == [0, 1])
    pts = np.array(list(itertools.product((0, 1), repeat=n)), dtype=np.int64)
    if enumerate_all:
        ok = np.ones(len(pts), dtype=bool)
        for vars_, coeffs, dom in rows(m):
            s = pts[:, vars_] @ np.array(coeffs, dtype=np.int64)
            ok &= (dom[0] <= s) & (s <= dom[1])
        return {tuple(int(v) for v in p) for p in pts[ok]}
    # Each row's slacks take |rhs - a.x| on the cheaper side; both cost
    # the same weight, so the best slack pair is that difference.
    weight = dict(zip(m.objective.vars, m.objective.coeffs))
    total = np.zeros(len(pts), dtype=np.int64)
    for vars_, coeffs, dom in rows(m):
        s = pts[:, vars_[:-2]] @ np.array(coeffs[:-2], dtype=np.int64)
        d = dom[0] - s
        cap = m.variables[vars_[-2]].domain[1]
        feasible = np.abs(d) <= cap
        total = np.where(feasible, total, np.iinfo(np.int64).max // 4)
        w = weight[vars_[-2]]
        total += w * np.abs(d)
    return int(total.min())


def scaled(m, internal):
    scale = m.objective.scaling_factor or 1.0
    return scale * (internal + m.objective.offset)


class Recorder(glimbar.SolutionCallback):
    """Appends each solution it hears of to a list."""

    def __init__(self, found):
        super().__init__()
        self.found = found

    def OnSolutionCallback(self):
        self.found.append(tuple(self.Response().solution))


def solve(m, workers, seed, enumerate_all=False):
    """The response and the solutions the callback heard of."""
    w = glimbar.SolveWrapper()
    w.set_parameters(
        sat_parameters_pb2.SatParameters(
            num_workers=workers, random_seed=seed, max_time_in_seconds=120, enumerate_all_solutions=enumerate_all
        )
    )
    found = []
    cb = Recorder(found)
    w.add_solution_callback(cb)
    return w.solve(m), found


def check_answer(m, ref, r, found, enumerate_all):
    """What is wrong with one answer ("" when nothing)."""
    if enumerate_all:
        n = len(next(iter(ref))) if ref else 0
        got = [s[:n] for s in found]
        if r.status != (OPTIMAL if ref else cp_model_pb2.INFEASIBLE):
            return f"status {cp_model_pb2.CpSolverStatus.Name(r.status)} with {len(ref)} solutions"
        if len(got) != len(set(got)):
            return "a solution listed twice"
        if set(got) != ref:
            return f"{len(set(got))} solutions listed of {len(ref)}"
        return ""
    x = list(r.solution)
    if r.status not in (OPTIMAL, FEASIBLE):
        return f"status {cp_model_pb2.CpSolverStatus.Name(r.status)}"
    for vars_, coeffs, dom in rows(m):
        s = sum(c * x[v] for v, c in zip(vars_, coeffs))
        if not dom[0] <= s <= dom[1]:
            return "returned point breaks a row"
    internal = sum(c * x[v] for v, c in zip(m.objective.vars, m.objective.coeffs))
    if scaled(m, internal) != r.objective_value:
        return f"objective {r.objective_value} but the point gives {scaled(m, internal)}"
    best = scaled(m, ref)
    minimise = (m.objective.scaling_factor or 1.0) > 0
    better = (lambda a, b: a < b) if minimise else (lambda a, b: a > b)
    if r.status == OPTIMAL and r.objective_value != best:
        return f"OPTIMAL {r.objective_value}, optimum {best}"
    if r.status == OPTIMAL and r.best_objective_bound != best:
        return f"OPTIMAL with bound {r.best_objective_bound}, optimum {best}"
    if better(r.objective_value, best):
        return f"objective {r.objective_value} beats the optimum {best}"
    if better(best, r.best_objective_bound):
        return f"bound {r.best_objective_bound} passes the optimum {best}"
    return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", type=int, default=20)
    parser.add_argument("--start", type=int, default=0)
    parser.add_argument("--solves", type=int, default=200, help="multi-worker solves per model")
    parser.add_argument("--workers", default="3,4,8", help="comma-separated worker counts")
    parser.add_argument("--parallel", type=int, default=4, help="solves at once")
    parser.add_argument("--enumerate", action="store_true")
    args = parser.parse_args()
    counts = [int(w) for w in args.workers.split(",")]
    t0 = time.monotonic()
    total = wrong = 0
    by_status = {}
    for seed in range(args.start, args.start + args.models):
        m = slack_model(seed, args.enumerate)
        ref = brute_force(m, args.enumerate)
        one, found = solve(m, 1, 0, args.enumerate)
        problem = check_answer(m, ref, one, found, args.enumerate)
        if problem:
            print(f"model {seed}: one worker: {problem}", flush=True)
            wrong += 1
        rng = random.Random(seed)
        jobs = [(rng.choice(counts), rng.randint(0, 1000)) for _ in range(args.solves)]
        with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
            futures = {pool.submit(solve, m, w, s, args.enumerate): (w, s) for w, s in jobs}
            for f in concurrent.futures.as_completed(futures):
                w, s = futures[f]
                r, found = f.result()
                total += 1
                name = cp_model_pb2.CpSolverStatus.Name(r.status)
                by_status[name] = by_status.get(name, 0) + 1
                problem = check_answer(m, ref, r, found, args.enumerate)
                if problem:
                    wrong += 1
                    print(f"model {seed}: {w} workers, seed {s}: {problem}", flush=True)
    print(
        f"{total} multi-worker solves of {args.models} models (workers {args.workers}, "
        f"{args.parallel} at once): {wrong} wrong; statuses {by_status}; "
        f"{time.monotonic() - t0:.0f} s"
    )
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
