"""glimbar on large positive tables: solve times, memory and held time limits.

Usage: PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_glimbar_tables.py
           [--rows 10000,100000,1000000,2000000] [--part solve,limit]

Part "solve": each model in a fresh process, one worker, a 60 s limit;
status, objective, wall seconds of SolveWrapper.solve and the growth of the
peak resident size during the solve (the message copy included).
- wide: a table (x, y, w) of N rows, x and y drawn from [0, 2^31 - 2]
  (nearly all distinct: the row propagator), w from [0, 1000);
  x + y <= 2^30; maximise 3x + 2y + 5w: the best row under the sum,
  found by branch and bound.
- small: the same with x and y drawn from [0, 256) (the engine's support
  table: its bits fit), x + y <= 128.

Part "limit": a join model of the largest N: two tables over (x, y) and
(y, z, w) of N / 2 rows each, x, z wide, y from a pool of N / 4 wide
values; x + z <= 2^30; maximise x + z + 1000 w (a search of minutes).
With a time limit of 0.2 and 1 s, alone and as 4 solves at once (threads
of one process), and with stop_search sent after 0.5 s: how far past the
limit (or the stop) each solve returned, from the call and as its own
wall_time reports (which counts from when the solve has the model:
converting a message of millions of values from Python comes before,
some 0.1 s per million rows).
"""

import argparse
import random
import subprocess
import sys
import textwrap
import threading
import time

TOP = 2**31 - 2

_MODELS = """
import random
from kelvane.sat import cp_model_pb2
TOP = 2**31 - 2


def table(m, vars_, rows):
    t = m.constraints.add().table
    for v in vars_:
        t.exprs.add(vars=[v], coeffs=[1])
    for row in rows:
        t.values.extend(row)


def linear(m, vars_, coeffs, lo, hi):
    ct = m.constraints.add().linear
    ct.vars.extend(vars_)
    ct.coeffs.extend(coeffs)
    ct.domain.extend([lo, hi])


def maximise(m, vars_, coeffs):
    m.objective.vars.extend(vars_)
    m.objective.coeffs.extend(-c for c in coeffs)
    m.objective.scaling_factor = -1


def build(kind, n, seed=1):
    r = random.Random(seed)
    m = cp_model_pb2.CpModelProto()
    if kind in ("wide", "small"):
        hi = TOP if kind == "wide" else 256
        for _ in range(2):
            m.variables.add(domain=[0, hi])
        m.variables.add(domain=[0, 999])
        table(m, [0, 1, 2], ((r.randrange(hi), r.randrange(hi), r.randrange(1000)) for _ in range(n)))
        linear(m, [0, 1], [1, 1], 0, 2**30 if kind == "wide" else 128)
        maximise(m, [0, 1, 2], [3, 2, 5])
        return m
    for _ in range(4):
        m.variables.add(domain=[0, TOP])
    pool = [r.randrange(TOP) for _ in range(max(1, n // 4))]
    table(m, [0, 1], ((r.randrange(TOP), r.choice(pool)) for _ in range(n // 2)))
    table(m, [1, 2, 3], ((r.choice(pool), r.randrange(TOP), r.randrange(1000)) for _ in range(n // 2)))
    m.variables[3].domain[:] = [0, 999]
    linear(m, [0, 2], [1, 1], 0, TOP // 2)
    maximise(m, [0, 2, 3], [1, 1, 1000])
    return m
"""

_SOLVE_CHILD = _MODELS + """
import resource, sys, time
import glimbar
from kelvane.sat import sat_parameters_pb2
kind, n = sys.argv[1], int(sys.argv[2])
m = build(kind, n)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
w = glimbar.SolveWrapper()
w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=1, max_time_in_seconds=60.0))
start = time.perf_counter()
res = w.solve(m)
seconds = time.perf_counter() - start
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(cp_model_pb2.CpSolverStatus.Name(res.status), res.objective_value, seconds, grown // 1024)
"""

_LIMIT_CHILD = _MODELS + """
import sys, threading, time
import glimbar
from kelvane.sat import sat_parameters_pb2
n, limit, count, stop_after = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
models = [build("join", n, seed) for seed in range(count)]
results = [None] * count
def run(i, w):
    start = time.perf_counter()
    res = w.solve(models[i])
    results[i] = (time.perf_counter() - start, res.wall_time, cp_model_pb2.CpSolverStatus.Name(res.status))
wrappers = []
threads = []
for i in range(count):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=1, max_time_in_seconds=limit))
    wrappers.append(w)
    threads.append(threading.Thread(target=run, args=(i, w)))
for t in threads:
    t.start()
if stop_after > 0:
    time.sleep(stop_after)
    for w in wrappers:
        w.stop_search()
for t in threads:
    t.join()
for seconds, wall, status in results:
    print(seconds, wall, status)
"""


def child(code, *args):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], capture_output=True, text=True)
    if out.returncode != 0:
        return None, f"died ({out.returncode}) {out.stderr[-200:]}"
    return out.stdout.split("\n"), ""


def solve_part(rows):
    print(f"{'model':8} {'rows':>10} {'status':10} {'objective':>14} {'solve s':>8} {'peak grows MB':>14}")
    for kind in ("wide", "small"):
        for n in rows:
            lines, error = child(_SOLVE_CHILD, kind, n)
            if lines is None:
                print(f"{kind:8} {n:10,} {error}")
                continue
            status, objective, seconds, mb = lines[0].split()
            print(f"{kind:8} {n:10,} {status:10} {float(objective):14.0f} {float(seconds):8.3f} {int(mb):14}", flush=True)


def limit_part(rows):
    n = max(rows)
    print(f"join model of {n:,} rows: seconds past the limit (or the stop) from the call / as wall_time says")
    print(f"{'limit s':>7} {'solves':>6} {'stop at':>7}  per solve")
    for limit, count, stop_after in ((0.2, 1, 0), (1.0, 1, 0), (0.2, 4, 0), (1.0, 4, 0), (30.0, 1, 0.5), (30.0, 4, 0.5)):
        lines, error = child(_LIMIT_CHILD, n, limit, count, stop_after)
        if lines is None:
            print(f"{limit:7} {count:6} {stop_after:7}  {error}")
            continue
        end = stop_after if stop_after > 0 else limit
        cells = []
        for line in lines[:count]:
            seconds, wall, status = line.split()
            cells.append(f"{float(seconds) - end:+.3f}/{float(wall) - end:+.3f} {status}")
        print(f"{limit:7} {count:6} {stop_after:7}  " + ", ".join(cells), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", default="10000,100000,1000000,2000000")
    parser.add_argument("--part", default="solve,limit")
    args = parser.parse_args()
    rows = [int(r) for r in args.rows.split(",")]
    parts = args.part.split(",")
    if "solve" in parts:
        solve_part(rows)
    if "limit" in parts:
        print()
        limit_part(rows)


if __name__ == "__main__":
    main()
