"""glimbar on models made large by wide numbers rather than many variables.

Usage: PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_glimbar_wide.py [--rows 10000,100000,2000000]

Rows of the table:
- a positive table of N random rows over two variables in [0, 2^31 - 2]
  (values drawn from [0, 2^31 - 2], all distinct; and from [0, 1000)), one
  worker, a 1 s limit: status, the solve's wall time, and the growth of the
  peak resident size during the solve (the message copy included), each in
  a fresh process;
- wide objectives: maximise x in [0, 2^31 - 2]; 5x + 3y under
  4x + 3y <= 2^31 - 2; a makespan of three tasks after a release date of
  2^30; minimise z where x + z == 2^31 - 2; an unbounded knapsack of 4
  items; each with 1 and 8 workers, a 10 s limit;
- wide products: t == x * y with x, y in +/-(2^31 - 2), t = 5 (all 4
  solutions listed) and t in [0, 10] (one solution), and maximise x under
  x * y * z == -30.

Times are wall-clock seconds of SolveWrapper.solve, the best of a few runs
(one run for the tables).  Before these models were handled, the table of
100,000 rows took 2.4 GB and 2,000,000 rows ended the process; the
objectives improved by one unit per solution (FEASIBLE after the limit);
the products were UNKNOWN after the limit.
"""

import argparse
import subprocess
import sys
import textwrap

import glimbar
from timing import best_of
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

TOP = 2**31 - 2

_TABLE_CHILD = """
import random, resource, sys, time
import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2
n, hi = int(sys.argv[1]), int(sys.argv[2])
r = random.Random(8000001)
m = cp_model_pb2.CpModelProto()
m.variables.add(domain=[0, 2**31 - 2]); m.variables.add(domain=[0, 2**31 - 2])
t = m.constraints.add().table
t.exprs.add(vars=[0], coeffs=[1]); t.exprs.add(vars=[1], coeffs=[1])
t.values.extend(r.randrange(hi) for _ in range(2 * n))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
w = glimbar.SolveWrapper()
w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=1, max_time_in_seconds=1.0))
start = time.perf_counter()
res = w.solve(m)
seconds = time.perf_counter() - start
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(cp_model_pb2.CpSolverStatus.Name(res.status), seconds, grown // 1024)
"""


def table_row(n, hi):
    out = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(_TABLE_CHILD), str(n), str(hi)],
        capture_output=True,
        text=True,
    )
    if out.returncode != 0:
        return f"died ({out.returncode})", float("nan"), float("nan")
    status, seconds, mb = out.stdout.split()
    return status, float(seconds), int(mb)


def new_model(*domains):
    m = cp_model_pb2.CpModelProto()
    for d in domains:
        m.variables.add(domain=list(d))
    return m


def expr(var, offset=0):
    return cp_model_pb2.LinearExpressionProto(vars=[var], coeffs=[1], offset=offset)


def linear(m, vars_, coeffs, domain):
    ct = m.constraints.add().linear
    ct.vars.extend(vars_)
    ct.coeffs.extend(coeffs)
    ct.domain.extend(domain)


def maximise(m, vars_, coeffs):
    m.objective.vars.extend(vars_)
    m.objective.coeffs.extend(-c for c in coeffs)
    m.objective.scaling_factor = -1


def maximise_x():
    m = new_model([0, TOP])
    maximise(m, [0], [1])
    return m


def profit():
    m = new_model([0, TOP], [0, TOP])
    linear(m, [0, 1], [4, 3], [0, TOP])
    maximise(m, [0, 1], [5, 3])
    return m


def set_through_x():
    m = new_model([0, TOP], [0, TOP])
    linear(m, [0, 1], [1, 1], [TOP, TOP])
    m.objective.vars.append(1)
    m.objective.coeffs.append(1)
    return m


def knapsack():
    m = new_model(*([[0, TOP]] * 4))
    linear(m, [0, 1, 2, 3], [25, 49, 27, 3], [0, TOP])
    maximise(m, [0, 1, 2, 3], [17, 33, 32, 26])
    return m


def makespan():
    release, sizes = 2**30, (700_001, 5, 123_456)
    m = new_model(*([[release, TOP - 10**6]] * 3), [0, TOP])
    for i, size in enumerate(sizes):
        iv = m.constraints.add().interval
        iv.start.CopyFrom(expr(i))
        iv.size.offset = size
        iv.end.CopyFrom(expr(i, size))
        linear(m, [3, i], [1, -1], [size, TOP])
    m.constraints.add().no_overlap.intervals.extend([0, 2, 4])
    m.objective.vars.append(3)
    m.objective.coeffs.append(1)
    return m


def product(target, factors=2):
    m = new_model(*([[-TOP, TOP]] * factors), target)
    ct = m.constraints.add().int_prod
    ct.target.CopyFrom(expr(factors))
    ct.exprs.extend(expr(i) for i in range(factors))
    return m


def product_max():
    m = product([-30, -30], 3)
    maximise(m, [0], [1])
    return m


class Counter(glimbar.SolutionCallback):
    def __init__(self):
        super().__init__()
        self.count = 0

    def OnSolutionCallback(self):
        self.count += 1


def solve(m, workers, enumerate_all=False):
    w = glimbar.SolveWrapper()
    w.set_parameters(
        sat_parameters_pb2.SatParameters(
            num_workers=workers, max_time_in_seconds=10.0, enumerate_all_solutions=enumerate_all
        )
    )
    counter = Counter()
    w.add_solution_callback(counter)
    r = w.solve(m)
    return f"{cp_model_pb2.CpSolverStatus.Name(r.status)} ({counter.count} solutions)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", default="10000,100000,2000000")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    print(f"{'table':42} {'status':10} {'solve s':>8} {'peak grows MB':>14}")
    for n in (int(r) for r in args.rows.split(",")):
        for hi, what in ((TOP, "distinct values"), (1000, "values in [0, 1000)")):
            status, seconds, mb = table_row(n, hi)
            print(f"{f'{n:,} rows, {what}':42} {status:10} {seconds:8.3f} {mb:14}")

    print()
    print(f"{'model':42} {'workers':>7} {'s':>8}  result")
    cases = [
        ("maximise x in [0, 2^31-2]", maximise_x, (1, 8), False),
        ("5x + 3y under 4x + 3y <= 2^31-2", profit, (1, 8), False),
        ("makespan after 2^30", makespan, (1, 8), False),
        ("minimise z, x + z == 2^31-2", set_through_x, (1, 8), False),
        ("knapsack of 4 items, capacity 2^31-2", knapsack, (1, 8), False),
        ("x * y == 5, all solutions", lambda: product([5, 5]), (1,), True),
        ("x * y in [0, 10]", lambda: product([0, 10]), (1, 8), False),
        ("maximise x, x * y * z == -30", product_max, (1, 8), False),
    ]
    for name, build, workers, enumerate_all in cases:
        m = build()
        for n in workers:
            seconds, result = best_of(args.runs, lambda: solve(m, n, enumerate_all), stop_after=2.0)
            print(f"{name:42} {n:7} {seconds:8.4f}  {result}")


if __name__ == "__main__":
    main()
