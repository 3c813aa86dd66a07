"""Reading the variables of a flattened sum of N variables with glimbar.

Usage: PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_glimbar_flat_vars.py [N]

Rows: building the sum, flattening it (FlatIntExpr), reading `vars` and
`coeffs` of the flattened expression, and, for scale, copying a Python list
of N variables (what a read costs at best).  Times are the best of a few
runs, in milliseconds.
"""

import sys

import glimbar
from timing import best_of

N = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000


def best_ms(fn):
    return best_of(5, fn, stop_after=2.0)[0] * 1e3


def main():
    xs = [glimbar.BaseIntVar(i) for i in range(N)]
    s = glimbar.LinearExpr.sum(xs)
    flat = glimbar.FlatIntExpr(s)
    rows = [
        ("sum", lambda: glimbar.LinearExpr.sum(xs)),
        ("flatten", lambda: glimbar.FlatIntExpr(s)),
        ("read vars", lambda: flat.vars),
        ("read coeffs", lambda: flat.coeffs),
        ("sum + flatten + read vars", lambda: glimbar.FlatIntExpr(glimbar.LinearExpr.sum(xs)).vars),
        ("list copy (reference)", lambda: list(xs)),
    ]
    print(f"{N} variables, best of 5 (ms)")
    for name, fn in rows:
        print(f"{name:28} {best_ms(fn):8.1f}")


if __name__ == "__main__":
    main()
