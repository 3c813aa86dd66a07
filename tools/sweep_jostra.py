"""Hostile-argument sweep of module jostra: every method with None, wrong
types, NaN, limits and huge sizes, in a child process so that a crash shows
as a failure (with the last call printed) instead of killing the sweep.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python tools/sweep_jostra.py

Every call must return or raise an ordinary Python exception.
"""

import itertools
import subprocess
import sys

CHILD = r'''
import itertools, math, sys
import numpy as np
import jostra
from jostra import Jostra, SolverType

class Weird:
    def __index__(self): raise RuntimeError("index")
    def __bool__(self): raise RuntimeError("bool")
    def __float__(self): raise RuntimeError("float")
    def __iter__(self): raise RuntimeError("iter")
    def __len__(self): return 3

def gen(): yield 1; raise RuntimeError("generator")

HOSTILE = [None, 0, -1, 1, 2**31, -2**31 - 1, 2**63, -2**63, 2**64, 1.5, math.nan, math.inf,
           -math.inf, "", "abc", b"x", True, np.int64(3), np.float64(2.0), np.bool_(True),
           [], [None], [1.5], ["1"], [[1]], [2**63], [-1], Weird(), object(), gen(),
           np.array([1, 2, 3]), np.array([1.5]), np.zeros((2, 2), dtype=np.int64), {1: 2}, (1,)]
SEQS = [[], [0], [1, 2, 3], [-1, 2], [2**62, 2**62], [2**63 - 1], [0] * 40, list(range(70)),
        None, [None], [1.5], "123", b"12", np.array([1, 2, 3]), np.array([1.0, 2.0, 3.0]),
        (x for x in [1, 2, 3]), {3, 4}, Weird()]
NESTED = [[], [[]], [[1, 2, 3]], [[1, 2, 3], [4, 5, 6]], [[1, 2]], [[-1, 2, 3]], [[2**63 - 1] * 3],
          [[0] * 40], [list(range(70))], None, [None], [[None]], [1, 2, 3], "abc", [Weird()],
          np.ones((2, 3), dtype=np.int64), [[1, 2, 3]] * 6]
CAPS = [[], [0], [10], [2**63 - 1], [-1], [10, 10], [10] * 6, None, [1.5], [2**63], "1", np.array([5])]

calls = 0
def attempt(label, fn):
    global calls
    calls += 1
    print(label, flush=True)
    try:
        fn()
    except (TypeError, ValueError, IndexError, OverflowError, RuntimeError, MemoryError):
        pass

types = list(SolverType.__members__.values())
for t in types + HOSTILE:
    for name in ["x", b"y", bytearray(b"z"), None, 3, "\udc80"]:
        attempt(f"Jostra({t!r}, {name!r})", lambda: Jostra(t, name))
for t in types:
    s = Jostra(t, "sweep")
    s.set_time_limit(0.5)
    for p, w, c in itertools.product(SEQS, NESTED, CAPS):
        attempt(f"{t.name}.init({p!r:.40}, {w!r:.40}, {c!r:.40})", lambda: s.init(p, w, c))
        attempt(f"{t.name}.solve()", s.solve)
    for h in HOSTILE:
        attempt(f"{t.name}.best_solution_contains({h!r:.40})", lambda: s.best_solution_contains(h))
        attempt(f"{t.name}.set_time_limit({h!r:.40})", lambda: s.set_time_limit(h))
        attempt(f"{t.name}.set_use_reduction({h!r:.40})", lambda: s.set_use_reduction(h))
        attempt(f"{t.name}.is_solution_optimal({h!r:.40})", lambda: s.is_solution_optimal(h))
        attempt(f"{t.name}.solve({h!r:.40})", lambda: s.solve(h))
    for seconds in [0.0, -1.0, math.nan, math.inf, -math.inf, 1e308, 5e-324]:
        s.set_time_limit(seconds)
        s.set_time_limit(0.5) if seconds in (math.inf, math.nan, 1e308) else None
        attempt(f"{t.name} limit {seconds} solve", s.solve)
    s.set_time_limit(0.5)
    # Large sizes: a million items, capacities at the int64 limit.
    n = 10**6 if t not in (SolverType.KNAPSACK_MULTIDIMENSION_CBC_MIP_SOLVER,
                          SolverType.KNAPSACK_MULTIDIMENSION_DROVAK_SOLVER) else 2000
    attempt(f"{t.name} init {n} items", lambda: s.init(list(range(1, n + 1)), [list(range(n, 0, -1))], [2**63 - 1]))
    attempt(f"{t.name} solve {n} items", s.solve)
    attempt(f"{t.name} init {n} items, mid capacity", lambda: s.init([7] * n, [[5] * n], [n]))
    attempt(f"{t.name} solve {n} items, mid capacity", s.solve)
    # Unbound calls with foreign or unconstructed selfs.
    u = Jostra.__new__(Jostra)
    for m in ["init", "solve", "best_solution_contains", "is_solution_optimal", "set_time_limit", "set_use_reduction"]:
        for self in [None, 0, u, "x"]:
            attempt(f"Jostra.{m}({self!r:.20})", lambda: getattr(Jostra, m)(self))
            attempt(f"Jostra.{m}({self!r:.20}, 1)", lambda: getattr(Jostra, m)(self, 1))
print(f"DONE {calls} calls", flush=True)
'''


def main():
    proc = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True)
    lines = proc.stdout.splitlines()
    if proc.returncode != 0 or not lines or not lines[-1].startswith("DONE"):
        print(f"child failed with code {proc.returncode}; last call: {lines[-1] if lines else None}")
        print(proc.stderr[-2000:])
        sys.exit(1)
    print(lines[-1])


if __name__ == "__main__":
    main()
