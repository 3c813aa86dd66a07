"""Build and flatten the sum of N variable terms with glimbar, beside PuLP and python-mip.

Usage: PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_glimbar_sum.py [N]

Each row builds one sum of N terms (plain or weighted) and then flattens it
into (variable, coefficient) lists: glimbar through FlatIntExpr, PuLP and
python-mip by reading the dictionary their expressions already are.  Variable
creation is outside the timings.  The loop rows use `e += x` everywhere.  The
last row, `e = e + x` with a named running total, is glimbar's only: a named
sum is never changed, so each step wraps the previous one (a chain as deep
as N), while the peers copy their whole expression at every step (quadratic,
not run).  Peers are optional: a missing one prints "-".  Times are the best
of a few runs, in milliseconds.
"""

import sys

import glimbar
from timing import best_of

N = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
REPEATS = 5


def best_ms(fn):
    return best_of(REPEATS, fn, stop_after=1.0)[0] * 1e3


def glimbar_rows():
    xs = [glimbar.BaseIntVar(i) for i in range(N)]
    coeffs = [(i % 7) + 1 for i in range(N)]

    def loop():
        e = 0
        for x in xs:
            e += x  # grows the running SumArray in place
        return e

    def weighted_loop():
        e = 0
        for x, c in zip(xs, coeffs):
            e += c * x
        return e

    def rebinding_loop():
        e = 0
        for x in xs:
            e = e + x  # e is named: each step wraps the previous sum
        return e

    return {
        "sum": lambda: glimbar.FlatIntExpr(glimbar.LinearExpr.sum(xs)),
        "weighted_sum": lambda: glimbar.FlatIntExpr(glimbar.LinearExpr.weighted_sum(xs, coeffs)),
        "loop of +": lambda: glimbar.FlatIntExpr(loop()),
        "loop of + c*x": lambda: glimbar.FlatIntExpr(weighted_loop()),
        "loop e = e + x": lambda: glimbar.FlatIntExpr(rebinding_loop()),
    }


def pulp_rows():
    try:
        import pulp
    except ImportError:
        return {}
    problem = pulp.LpProblem("bench", pulp.LpMinimize)
    if hasattr(problem, "add_variable"):  # PuLP 4: variables belong to a problem
        xs = [problem.add_variable(f"x{i}") for i in range(N)]
    else:
        xs = [pulp.LpVariable(f"x{i}") for i in range(N)]
    coeffs = [(i % 7) + 1 for i in range(N)]

    def flatten(e):
        return list(e.keys()), list(e.values()), e.constant

    def loop():
        e = pulp.lpSum([])
        for x in xs:
            e += x
        return e

    def weighted_loop():
        e = pulp.lpSum([])
        for x, c in zip(xs, coeffs):
            e += c * x
        return e

    return {
        "sum": lambda: flatten(pulp.lpSum(xs)),
        "weighted_sum": lambda: flatten(pulp.lpSum(c * x for x, c in zip(xs, coeffs))),
        "loop of +": lambda: flatten(loop()),
        "loop of + c*x": lambda: flatten(weighted_loop()),
    }


def mip_rows():
    try:
        import mip
    except ImportError:
        return {}
    model = mip.Model(solver_name=mip.CBC)
    model.verbose = 0
    xs = [model.add_var() for _ in range(N)]
    coeffs = [(i % 7) + 1 for i in range(N)]

    def flatten(e):
        return list(e.expr.keys()), list(e.expr.values()), e.const

    def loop():
        e = mip.LinExpr()
        for x in xs:
            e += x
        return e

    def weighted_loop():
        e = mip.LinExpr()
        for x, c in zip(xs, coeffs):
            e += c * x
        return e

    return {
        "sum": lambda: flatten(mip.xsum(xs)),
        "weighted_sum": lambda: flatten(mip.xsum(c * x for x, c in zip(xs, coeffs))),
        "loop of +": lambda: flatten(loop()),
        "loop of + c*x": lambda: flatten(weighted_loop()),
    }


def main():
    ours = {name: best_ms(fn) for name, fn in glimbar_rows().items()}
    pulp_times = {name: best_ms(fn) for name, fn in pulp_rows().items()}
    mip_times = {name: best_ms(fn) for name, fn in mip_rows().items()}

    def cell(times, name):
        return f"{times[name]:10.1f}" if name in times else f"{'-':>10}"

    def ratio(times, name):
        return f"{times[name] / ours[name]:9.1f}x" if name in times else f"{'-':>10}"

    print(f"Sum of {N} terms, build + flatten, best of {REPEATS} (ms)")
    header = f"{'case':<15}{'glimbar':>10}{'PuLP':>10}{'mip':>10}{'PuLP/ours':>10}{'mip/ours':>10}"
    print(header)
    print("-" * len(header))
    for name in ours:
        print(
            f"{name:<15}{ours[name]:10.1f}{cell(pulp_times, name)}{cell(mip_times, name)}"
            f"{ratio(pulp_times, name)}{ratio(mip_times, name)}"
        )


if __name__ == "__main__":
    main()
