"""Knapsacks solved by fennix's "cbc" and checked against an independent
answer.

    .venv/bin/python tools/fennix_knapsack_check.py [COUNT] [SEED]
    PYTHONPATH=build/dev/python .venv/bin/python tools/fennix_knapsack_check.py \\
        --general [COUNT] [SEED] [--time-limit S] [--quick S]

Without --general: random 0-1 knapsacks (1-3 rows, 2-12 items; uncorrelated,
equal and strongly correlated profits) under fennix's parameter settings,
compared with brute force.

With --general: general-integer knapsacks of 97 columns and 5 rows (see
general_knapsack), compared with HiGHS (one thread, gap 0) and judged with
the differential's exact checks (tools/fennix_differential.py):
  wrong      fennix's point misses its tolerance, or a row of integer
             coefficients over integer columns by any amount; its OPTIMAL is
             beaten by a point of HiGHS that holds within 1e-9 (1 + |side|)
             and whose gain holds exactly; its INFEASIBLE by such a point;
  held_back  fennix's answer is not OPTIMAL while its bound proves its point
             (less than a step from it where the objective is integral over
             integer columns, else within 1e-7 of it, the gap at which
             fennix's search stops) and HiGHS proved the optimum within
             --quick seconds: a proof that was not reported;
  near       the same with a bound within 1e-6 (1 + |objective|), the
             tolerance of an optimum, but not within that (counted);
  unproven   any other FEASIBLE or NOT_SOLVED where HiGHS proved the optimum
             (counted, with HiGHS's time and fennix's reason, not an error).
The exit code is 1 on any wrong or held_back model.
"""

import argparse
import itertools
import math
import os
import random
import sys
import time
from fractions import Fraction

import fennix

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fennix_differential as fd  # noqa: E402

INF = math.inf


def knapsack(values, rows):
    b = fennix.Fennix()
    for v in values:
        j = b.add_var()
        b.set_var_lower_bound(j, 0)
        b.set_var_upper_bound(j, 1)
        b.set_var_integrality(j, True)
        b.set_var_objective_coefficient(j, v)
    for weights, capacity in rows:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, -math.inf)
        b.set_constraint_upper_bound(i, capacity)
        for j, w in enumerate(weights):
            b.add_term_to_constraint(i, j, float(w))
    b.set_maximize(True)
    return b


def brute_force(values, rows):
    best = 0
    for bits in itertools.product((0, 1), repeat=len(values)):
        if all(sum(b * w for b, w in zip(bits, ws)) <= c for ws, c in rows):
            best = max(best, sum(b * v for b, v in zip(bits, values)))
    return best


def main_binary(count, seed):
    rng = random.Random(seed)
    wrong = 0
    for t in range(count):
        n, dims, kind = rng.randint(2, 12), rng.randint(1, 3), rng.random()
        weights = [[rng.randint(1, 60) for _ in range(n)] for _ in range(dims)]
        if kind < 0.3:
            values = list(weights[0])
        elif kind > 0.8:
            values = [w + 10 for w in weights[0]]
        else:
            values = [rng.randint(1, 60) for _ in range(n)]
        rows = [(ws, rng.randint(0, sum(ws))) for ws in weights]
        parameters = rng.choice(["", "cuts=off", "heuristics=off", "presolve=off"])
        helper = fennix.ModelSolverHelper("cbc")
        helper.set_solver_specific_parameters(parameters)
        helper.solve(knapsack(values, rows))
        best = brute_force(values, rows)
        if helper.status().name != "OPTIMAL" or abs(helper.objective_value() - best) > 1e-6:
            wrong += 1
            print(f"wrong: #{t} {parameters!r} values={values} rows={rows} optimum={best} "
                  f"got {helper.status().name} {helper.objective_value()}")
    print(f"{count} knapsacks, {wrong} wrong")
    return 1 if wrong else 0


PROFITS = ("uncorrelated", "weak", "strong", "inverse", "multiples", "near_identical",
           "subset_sum")
UPPER_BOUNDS = ("binary", "small", "medium", "large", "mixed", "none")


def general_knapsack(seed):
    """A knapsack of 97 columns and 5 rows in the differential's model form.

    Weights from 1 to 10^2..10^7; profits uncorrelated, weakly or strongly
    correlated with the first row's weights (w + s/10), inversely so
    (w - s/10), multiples of a common unit (the rows too), near-identical
    columns (six prototypes +/- 2) or the weights themselves; upper bounds
    1, up to 10, 10^3, 10^6, mixed or none; up to five continuous columns;
    a fifth of the models with fractional profits (+ 0.5, 0.25, 0.1, 0.37,
    some divided by 7).  A maximum has <= rows with capacities up to 3e7
    (and some >= rows and equalities met by a small point); a minimum has
    covering >= rows (and some <= rows well above them)."""
    rng = random.Random(seed)
    n, m = 97, 5
    maximize = rng.random() < 0.7
    scale = rng.choice([1e2, 1e3, 1e4, 1e5, 1e6, 1e7])
    profits = rng.choice(PROFITS)
    bounds = rng.choice(UPPER_BOUNDS)
    fractional = rng.random() < 0.2
    continuous = rng.choice([0, 0, 0, 1, 3, 5])

    def weight():
        return rng.randint(1, int(scale))

    weights = [[weight() for _ in range(n)] for _ in range(m)]
    if profits == "near_identical":
        proto = [[weight() for _ in range(6)] for _ in range(m)]
        picks = [rng.randrange(6) for _ in range(n)]
        weights = [[max(1, proto[i][picks[j]] + rng.randint(-2, 2)) for j in range(n)]
                   for i in range(m)]
    multiple = [rng.randint(1, 100) for _ in range(n)]
    if profits == "multiples":
        unit = [rng.randint(1, max(1, int(scale) // 100)) for _ in range(m)]
        weights = [[unit[i] * multiple[j] for j in range(n)] for i in range(m)]
    first, tenth = weights[0], max(1, int(scale) // 10)
    profit = {
        "uncorrelated": lambda: [weight() for _ in range(n)],
        "weak": lambda: [max(1, w + rng.randint(-tenth, tenth)) for w in first],
        "strong": lambda: [w + tenth for w in first],
        "inverse": lambda: [max(1, w - tenth) for w in first],
        "multiples": lambda: [k * rng.choice([1, 2, 3]) for k in multiple],
        "near_identical": lambda: [max(1, w + rng.randint(-1, 1)) for w in first],
        "subset_sum": lambda: list(first),
    }[profits]()
    if fractional:
        profit = [p + rng.choice([0, 0.5, 0.25, 0.1, 0.37]) for p in profit]
        if rng.random() < 0.3:
            profit = [p / 7 for p in profit]

    def upper():
        kind = bounds if bounds != "mixed" else rng.choice(UPPER_BOUNDS[:4])
        return {"binary": 1, "small": rng.randint(1, 10), "medium": rng.randint(10, 1000),
                "large": rng.randint(1000, 10**6), "none": INF}[kind]

    cols = [(0.0, float(upper()), float(profit[j]), j >= continuous) for j in range(n)]
    rows = []
    for i in range(m):
        terms = {j: [float(weights[i][j])] for j in range(n) if i == 0 or rng.random() < 0.9}
        full = sum(weights[i][j] * min(cols[j][1], 1e6) for j in terms)
        side = rng.uniform(0.05, 0.6) * full
        if scale >= 1e5:
            side = min(side, rng.uniform(1e6, 3e7))
        side = float(int(max(side, max(weights[i]))))
        kind = rng.random()
        if maximize and (i == 0 or kind < 0.75):
            rows.append((-INF, side, terms))
        elif maximize and kind < 0.9:
            rows.append((float(int(side * rng.uniform(0.01, 0.2))), INF, terms))
        elif maximize:
            x = [rng.randint(0, int(min(c[1], 3))) if c[3] else 0 for c in cols]
            activity = float(sum(weights[i][j] * x[j] for j in terms))
            rows.append((activity, activity, terms))
        elif i == 0 or kind < 0.8:
            rows.append((side, INF, terms))
        else:
            rows.append((-INF, float(int(side * rng.uniform(2, 5))), terms))
    tag = (f"{profits}/{bounds}/{scale:g}{'/fractional' if fractional else ''}"
           f"/continuous{continuous}/{'max' if maximize else 'min'}")
    return {"cols": cols, "rows": rows, "maximize": maximize, "offset": 0.0, "hint": None,
            "tag": tag}


def objective_step(model):
    """The gcd of the objective's coefficients where each nonzero one is an
    integer on an integer column (0 otherwise)."""
    step = 0
    for _, _, c, integer in model["cols"]:
        if c == 0:
            continue
        if not integer or c != int(c):
            return 0
        step = math.gcd(step, int(abs(c)))
    return step


def integer_row_missed(model, x):
    """The first row of integer coefficients over integer columns (its sides
    rounded inward, see fd.with_integer_sides) that `x` misses at all."""
    exact = fd.with_integer_sides(model)
    for i, (lb, ub, terms) in enumerate(exact["rows"]):
        merged = {j: a for j, a in fd._row_terms(terms).items() if a != 0}
        if not all(model["cols"][j][3] and a.denominator == 1 for j, a in merged.items()):
            continue
        activity = sum(a * Fraction(x[j]) for j, a in merged.items())
        if activity < lb or activity > ub:
            return f"integer row {i}: activity {activity} outside [{lb}, {ub}]"
    return None


def solve_highs_timed(model, seconds):
    import highspy

    h = fd._highs_for(model)
    h.setOptionValue("threads", 1)
    h.setOptionValue("time_limit", float(seconds))
    started = time.perf_counter()
    h.run()
    spent = time.perf_counter() - started
    if h.getModelStatus() == highspy.HighsModelStatus.kOptimal:
        return "OPTIMAL", list(h.getSolution().col_value), spent
    if h.getModelStatus() == highspy.HighsModelStatus.kInfeasible:
        return "INFEASIBLE", None, spent
    return "HIGHS_" + h.modelStatusToString(h.getModelStatus()), None, spent


def judge_general(model, time_limit, quick):
    """(verdict, text) for one general knapsack."""
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_time_limit_in_seconds(time_limit)
    started = time.perf_counter()
    helper.solve(fd.build_fennix(model))
    spent = time.perf_counter() - started
    status = helper.status().name
    exact = fd.with_integer_sides(model)
    peer, y, peer_spent = solve_highs_timed(exact, 60.0)
    times = f"fennix {spent:.2f}s, HiGHS {peer} in {peer_spent:.2f}s"
    sense = -1.0 if model["maximize"] else 1.0
    obj = bound = None
    if status in ("OPTIMAL", "FEASIBLE"):
        x = list(helper.variable_values())
        obj, bound = helper.objective_value(), helper.best_objective_bound()
        why = fd.point_violation(exact, x) or integer_row_missed(model, x)
        if why:
            return "wrong", f"{status} point misses: {why} ({times})"
    if status == "OPTIMAL" and peer == "OPTIMAL":
        peer_obj = fd.objective(exact, fd.moved(exact, y))
        slack = 1e-6 * (1.0 + abs(obj))
        if sense * (peer_obj - obj) < -slack and fd.holds_strictly(exact, y) and \
                fd.beats_exactly(exact, fd.moved(exact, y), obj, slack):
            return "wrong", f"OPTIMAL {obj!r}, HiGHS's point gives {peer_obj!r} ({times})"
        return "agree", times
    if status == "INFEASIBLE":
        if peer == "OPTIMAL" and fd.holds_strictly(exact, y):
            return "wrong", f"INFEASIBLE, HiGHS's point holds ({times})"
        return "agree", times
    if peer != "OPTIMAL" or status == "OPTIMAL":
        return "agree", times
    step = objective_step(model)
    text = f"{status} {obj!r} with bound {bound!r} ({helper.status_string()}; {times})"
    if obj is not None and math.isfinite(bound) and peer_spent <= quick:
        gap = sense * (obj - bound)
        if gap < step if step else gap <= 1e-7 * abs(obj):
            return "held_back", text
        if gap <= 1e-6 * (1.0 + abs(obj)):
            return "near", text
    return "unproven", text


def main_general(count, seed, time_limit, quick):
    verdicts = {}
    failed = 0
    for s in range(seed, seed + count):
        model = general_knapsack(s)
        verdict, text = judge_general(model, time_limit, quick)
        verdicts.setdefault(model["tag"].split("/")[0], {}).setdefault(verdict, 0)
        verdicts[model["tag"].split("/")[0]][verdict] += 1
        if verdict != "agree":
            print(f"{verdict}: seed {s} {model['tag']}: {text}", flush=True)
        failed += verdict in ("wrong", "held_back")
    for profits, counts in sorted(verdicts.items()):
        print(f"{profits:16s} " + " ".join(f"{k}={v}" for k, v in sorted(counts.items())))
    print(f"{count} general knapsacks, {failed} wrong or held back")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("count", nargs="?", type=int, default=1000)
    parser.add_argument("seed", nargs="?", type=int, default=0)
    parser.add_argument("--general", action="store_true")
    parser.add_argument("--time-limit", type=float, default=15.0)
    parser.add_argument("--quick", type=float, default=2.0)
    args = parser.parse_args()
    if args.general:
        return main_general(args.count, args.seed, args.time_limit, args.quick)
    return main_binary(args.count, args.seed)


if __name__ == "__main__":
    sys.exit(main())
