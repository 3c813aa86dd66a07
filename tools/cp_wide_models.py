"""Random models made large by wide numbers, solved by glimbar and checked
independently.

Three families, each seed one model:
- linear: 2 to 4 variables over wide intervals (anywhere in
  +/-(2^31 - 2)), 1 to 3 linear constraints with small coefficients around
  a random point, a linear objective (minimised or maximised); checked
  against HiGHS (highspy) as a MIP.  A disagreement is judged on the points
  themselves in exact integers: glimbar is wrong only when HiGHS's point
  holds every constraint exactly and is better than glimbar's optimum.
- product: t == x * y with x, y over wide intervals and t over a small
  one, a linear objective over x, y, t; the optimum by enumeration (every
  divisor pair of each non-zero t, and for t = 0 a factor 0 with the other
  at either end of its interval, where a linear objective is extreme).
- table: 40,000 random rows over two variables in [0, 2^31 - 2] (the row
  propagator's size), a bound on their sum, a linear objective; the
  optimum over the rows.
- rows: tables of other shapes for the row propagator: 1 to 4 columns
  (a variable may stand in two), 12,000 to 90,000 rows, each column of
  distinct wide values, of a few values, of some 70,000 values (more than
  the propagator lists exactly) or repeated rows; variables over wide
  domains with holes, some with an offset in the table, a bound on a sum,
  a linear objective; the optimum over the rows.

glimbar must answer OPTIMAL (or INFEASIBLE where there is no solution)
within the limit with 1 and with 4 workers, its point must hold the model
and its objective must be the optimum; a linear model may end FEASIBLE or
UNKNOWN at the limit (tallied), never with a wrong claim.

  PYTHONPATH=build/dev/python .venv/bin/python tools/cp_wide_models.py \\
      --count 2000 [--start 0] [--family linear,product,table] [--workers 1,4] [--limit 20]
"""

import argparse
import random
import sys

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

TOP = 2**31 - 2
OPTIMAL = cp_model_pb2.OPTIMAL
INFEASIBLE = cp_model_pb2.INFEASIBLE
TIME_LIMITS = [20.0]  # seconds per solve, as --limit sets it
unproven = {"FEASIBLE": 0, "UNKNOWN": 0}
FAMILIES = ("linear", "product", "table", "rows")


def wide_interval(rng):
    ends = [rng.choice((-TOP, 0, TOP, rng.randrange(-TOP, TOP + 1), rng.randrange(-1000, 1000))) for _ in range(2)]
    return min(ends), max(ends)


def set_objective(m, rng, vars_):
    coeffs = [rng.choice((-5, -2, -1, 0, 1, 3)) for _ in vars_]
    if not any(coeffs):
        coeffs[0] = 1
    if rng.random() < 0.5:  # a maximisation, written as the schema says
        m.objective.coeffs.extend(-c for c in coeffs)
        m.objective.scaling_factor = -1
        sign = -1
    else:
        m.objective.coeffs.extend(coeffs)
        sign = 1
    m.objective.vars.extend(vars_)
    return [sign * c for c in coeffs], sign  # minimised, and the report's sign


# --- families -------------------------------------------------------------------


def linear_model(rng):
    n = rng.randint(2, 4)
    m = cp_model_pb2.CpModelProto()
    boxes = [wide_interval(rng) for _ in range(n)]
    for lo, hi in boxes:
        m.variables.add(domain=[lo, hi])
    point = [rng.randint(lo, hi) for lo, hi in boxes]
    rows = []
    for _ in range(rng.randint(1, 3)):
        coeffs = [rng.choice((-3, -2, -1, 1, 2, 3)) for _ in range(n)]
        s = sum(c * x for c, x in zip(coeffs, point))
        lo = s - rng.choice((0, 1, 7, 10**6, 2**31))
        hi = s + rng.choice((0, 1, 7, 10**6, 2**31))
        if rng.random() < 0.1:  # the point need not hold it
            lo, hi = lo + 3, hi + 3
        ct = m.constraints.add().linear
        ct.vars.extend(range(n))
        ct.coeffs.extend(coeffs)
        ct.domain.extend([lo, hi])
        rows.append((coeffs, lo, hi))
    minimised, sign = set_objective(m, rng, list(range(n)))
    return m, (boxes, rows, minimised, sign)


def linear_holds(data, x):
    boxes, rows, _, _ = data
    return all(lo <= v <= hi for (lo, hi), v in zip(boxes, x)) and all(
        lo <= sum(c * v for c, v in zip(coeffs, x)) <= hi for coeffs, lo, hi in rows
    )


def highs_optimum(data):
    """HiGHS's point (rounded to integers), or None when it finds none."""
    import highspy
    import numpy as np

    boxes, rows, minimised, _ = data
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("time_limit", 5.0)
    n = len(boxes)
    for (lo, hi), c in zip(boxes, minimised):
        h.addVar(lo, hi)
    h.changeColsCost(n, np.arange(n, dtype=np.int32), np.array(minimised, dtype=float))
    h.changeColsIntegrality(n, np.arange(n, dtype=np.int32), np.array([highspy.HighsVarType.kInteger] * n))
    for coeffs, lo, hi in rows:
        h.addRow(lo, hi, n, np.arange(n, dtype=np.int32), np.array(coeffs, dtype=float))
    h.run()
    if h.getModelStatus() != highspy.HighsModelStatus.kOptimal:
        return None
    return [round(v) for v in h.getSolution().col_value]


def product_model(rng):
    m = cp_model_pb2.CpModelProto()
    boxes = [wide_interval(rng), wide_interval(rng)]
    t_lo = rng.randint(-40, 40)
    t_box = (t_lo, t_lo + rng.choice((0, 0, 3, 20)))
    for lo, hi in boxes + [t_box]:
        m.variables.add(domain=[lo, hi])
    ct = m.constraints.add().int_prod
    ct.target.vars.append(2)
    ct.target.coeffs.append(1)
    ct.exprs.add(vars=[0], coeffs=[1])
    ct.exprs.add(vars=[1], coeffs=[1])
    minimised, sign = set_objective(m, rng, [0, 1, 2])
    return m, (boxes + [t_box], minimised, sign)


def product_candidates(data):
    (xl, xh), (yl, yh), (tl, th) = data[0]
    for t in range(tl, th + 1):
        if t == 0:
            if xl <= 0 <= xh:
                yield from ((0, yl, 0), (0, yh, 0))
            if yl <= 0 <= yh:
                yield from ((xl, 0, 0), (xh, 0, 0))
            continue
        for d in range(1, abs(t) + 1):
            if t % d:
                continue
            for x in (d, -d):
                y = t // x
                if xl <= x <= xh and yl <= y <= yh:
                    yield (x, y, t)


def table_model(rng):
    m = cp_model_pb2.CpModelProto()
    m.variables.add(domain=[0, TOP])
    m.variables.add(domain=[0, TOP])
    table = [(rng.randrange(TOP), rng.randrange(TOP)) for _ in range(40_000)]
    ct = m.constraints.add().table
    ct.exprs.add(vars=[0], coeffs=[1])
    ct.exprs.add(vars=[1], coeffs=[1])
    for row in table:
        ct.values.extend(row)
    bound = rng.randrange(TOP // 8, 2 * TOP)
    lin = m.constraints.add().linear
    lin.vars.extend([0, 1])
    lin.coeffs.extend([1, 1])
    lin.domain.extend([0, bound])
    minimised, sign = set_objective(m, rng, [0, 1])
    return m, (table, bound, minimised, sign)


def holed_domain(rng):
    """[0, 2^31 - 2] or a wide interval, with a few holes, as a flat list."""
    lo, hi = rng.choice(((0, TOP), (-TOP, TOP), (-1000, 80_000)))
    cuts = sorted(rng.randrange(lo, hi + 1) for _ in range(2 * rng.choice((0, 1, 3))))
    flat, at = [], lo
    for a, b in zip(cuts[::2], cuts[1::2]):
        if a > at:
            flat += [at, a - 1]
        at = max(at, b + 1)
    if at <= hi:
        flat += [at, hi]
    return flat or [lo, hi]


def in_domain(flat, v):
    return any(flat[i] <= v <= flat[i + 1] for i in range(0, len(flat), 2))


def rows_model(rng):
    arity = rng.randint(1, 4)
    n = rng.choice((12_000, 30_000, 70_000, 90_000))
    kinds = [rng.choice(("distinct", "few", "many", "negative")) for _ in range(arity)]
    columns = []
    for kind in kinds:
        if kind == "distinct":
            columns.append([rng.randrange(TOP) for _ in range(n)])
        elif kind == "few":
            k = rng.choice((2, 50, 1000))
            columns.append([rng.randrange(k) for _ in range(n)])
        elif kind == "many":
            columns.append([rng.randrange(70_000) for _ in range(n)])
        else:
            columns.append([rng.randrange(-TOP, TOP + 1) for _ in range(n)])
    table = list(zip(*columns))
    if rng.random() < 0.2:  # repeated rows
        table = table[: n // 2] * 2
    m = cp_model_pb2.CpModelProto()
    # Column k reads variable which[k] plus offsets[k]; a variable may
    # stand in two columns.
    num_vars = arity if arity == 1 or rng.random() < 0.8 else arity - 1
    which = list(range(num_vars)) + [rng.randrange(num_vars) for _ in range(arity - num_vars)]
    domains = [holed_domain(rng) for _ in range(num_vars)]
    for d in domains:
        m.variables.add(domain=d)
    # Offsets that keep every expression within the solver's integers.
    offsets = []
    for k in range(arity):
        d = domains[which[k]]
        offsets.append(rng.choice([0, 0, 0] + [o for o in (5, -3) if -TOP <= d[0] + o and d[-1] + o <= TOP]))
    if num_vars < arity:
        # The shared variable's columns must be able to agree.
        for i, row in enumerate(table):
            if rng.random() < 0.5:
                row = list(row)
                row[arity - 1] = row[which[-1]] - offsets[which[-1]] + offsets[-1]
                table[i] = tuple(row)
    ct = m.constraints.add().table
    for k in range(arity):
        e = ct.exprs.add(vars=[which[k]], coeffs=[1])
        e.offset = offsets[k]
    for row in table:
        ct.values.extend(row)
    coeffs = [rng.choice((1, 1, 2)) for _ in range(num_vars)]
    bound = rng.randrange(0, 2 * TOP)
    lin = m.constraints.add().linear
    lin.vars.extend(range(num_vars))
    lin.coeffs.extend(coeffs)
    lin.domain.extend([-(2**40), bound])
    minimised, sign = set_objective(m, rng, list(range(num_vars)))

    def point(row):
        """The variables' values a row sets, or None."""
        x = [None] * num_vars
        for k in range(arity):
            v = row[k] - offsets[k]
            if x[which[k]] is None:
                x[which[k]] = v
            elif x[which[k]] != v:
                return None
        return x

    def holds(x):
        return (
            all(in_domain(d, v) for d, v in zip(domains, x))
            and sum(c * v for c, v in zip(coeffs, x)) <= bound
            and any(point(row) == list(x) for row in table)
        )

    points = []
    for row in table:
        x = point(row)
        if x is not None and all(in_domain(d, v) for d, v in zip(domains, x)):
            if sum(c * v for c, v in zip(coeffs, x)) <= bound:
                points.append(x)
    expected = min((value(minimised, x) for x in points), default=None)
    return m, holds, minimised, sign, expected


# --- checks ---------------------------------------------------------------------


def solve(m, workers):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=workers, max_time_in_seconds=TIME_LIMITS[0]))
    return w.solve(m)


def value(minimised, x):
    return sum(c * v for c, v in zip(minimised, x))


def check(seed, family, workers):
    rng = random.Random(seed * 7919 + FAMILIES.index(family))
    problems = []
    if family == "linear":
        m, data = linear_model(rng)
        holds = lambda x: linear_holds(data, x)  # noqa: E731
        minimised, sign = data[2], data[3]
        best = highs_optimum(data)
        if best is not None and not holds(best):
            best = None  # HiGHS's point misses a row: no evidence
        expected = value(minimised, best) if best is not None else None
    elif family == "product":
        m, data = product_model(rng)
        boxes, minimised, sign = data
        holds = lambda x: x[0] * x[1] == x[2] and all(lo <= v <= hi for (lo, hi), v in zip(boxes, x))  # noqa: E731
        candidates = list(product_candidates(data))
        expected = min((value(minimised, c) for c in candidates), default=None)
    elif family == "rows":
        m, holds, minimised, sign, expected = rows_model(rng)
    else:
        m, data = table_model(rng)
        table, bound, minimised, sign = data
        rows = set(table)
        holds = lambda x: tuple(x) in rows and x[0] + x[1] <= bound  # noqa: E731
        feasible = [r for r in table if r[0] + r[1] <= bound]
        expected = min((value(minimised, r) for r in feasible), default=None)
    for n in workers:
        r = solve(m, n)
        if r.status == INFEASIBLE:
            if expected is not None:
                problems.append(f"{n} workers: INFEASIBLE, but {expected} is reachable")
            continue
        if r.status != OPTIMAL:
            # A linear model over wide ranges may be hard for bounds
            # reasoning (2x + 3y == c has few solutions far apart): no
            # proof in time is tallied, not a fault; a point must hold.
            if family == "linear" and r.status in (cp_model_pb2.FEASIBLE, cp_model_pb2.UNKNOWN):
                unproven[cp_model_pb2.CpSolverStatus.Name(r.status)] += 1
                if r.status == cp_model_pb2.FEASIBLE and not holds(list(r.solution)):
                    problems.append(f"{n} workers: {list(r.solution)} does not hold the model")
                continue
            problems.append(f"{n} workers: status {cp_model_pb2.CpSolverStatus.Name(r.status)} {r.solution_info}")
            continue
        x = list(r.solution)
        if not holds(x):
            problems.append(f"{n} workers: {x} does not hold the model")
            continue
        got = value(minimised, x)
        if sign * r.objective_value != got:
            problems.append(f"{n} workers: reported {r.objective_value}, the point gives {sign * got}")
        if expected is not None and got > expected:
            problems.append(f"{n} workers: OPTIMAL {got}, but {expected} is reachable")
        if family != "linear" and expected is not None and got < expected:
            problems.append(f"{n} workers: {got} beats the enumeration's {expected}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--start", type=int, default=0)
    parser.add_argument("--family", default="linear,product,table")
    parser.add_argument("--workers", default="1,4")
    parser.add_argument("--limit", type=float, default=TIME_LIMITS[0], help="seconds per solve")
    args = parser.parse_args()
    TIME_LIMITS[0] = args.limit
    workers = tuple(int(w) for w in args.workers.split(","))
    bad = 0
    for family in args.family.split(","):
        count = args.count if family not in ("table", "rows") else max(1, args.count // 20)
        for seed in range(args.start, args.start + count):
            if seed % 10 == 0:
                print(f"{family}: seed {seed}, {bad} disagree so far, unproven {unproven}", flush=True)
            problems = check(seed, family, workers)
            if problems:
                bad += 1
                print(f"{family} seed {seed}: " + "; ".join(problems), flush=True)
        print(f"{family}: {count} models (seeds {args.start}..{args.start + count - 1}), workers {workers}", flush=True)
    print(f"{bad} disagree; linear solves without a proof in time: {unproven}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
