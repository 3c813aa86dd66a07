"""Random small constraint models, solved by glimbar and by brute force.

Each seed makes one model over a few variables with small, often holey
domains, holding one to four constraints of any kind (with enforcement
literals where the kind takes them, optional intervals whose size may have
any sign, tables naming a variable twice), and sometimes an objective.
Every assignment of the variables is tried in Python; glimbar must find
exactly the same solutions (enumerating them with one and with several
workers), the same optimum, and the same status.

The "large" profile draws values, coefficients, offsets, bounds, demands
and capacities at and near the engine's 32-bit limit (+/-2147483646, 2^30,
65536, 50000, 46341, whose squares straddle 2^31): products and sums whose
parts leave 32 bits while the whole stays in range, intervals ending near
the limit, and negated tables over a variable with a wide domain (brute
force tries the values next to every forbidden one and the domain's ends,
which decide whether such a variable has a value left; such models are not
enumerated).  A MODEL_INVALID answer counts as right only with our own
"outside the solver's integer range" message, never the engine's.

Run by hand (the test suite runs a few hundred seeds of each profile):

  PYTHONPATH=build/dev/python .venv/bin/python tools/cp_random_models.py \
      --count 20000 [--start 0] [--workers 1,3] [--profile large]

It prints each seed that disagrees with what differs, then a summary.
"""

import argparse
import itertools
import random
import sys
import time

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL
FEASIBLE = cp_model_pb2.FEASIBLE
INFEASIBLE = cp_model_pb2.INFEASIBLE

# Kinds that take enforcement literals (the others are refused with them).
ENFORCEABLE = {
    "linear", "bool_or", "bool_and", "at_most_one", "exactly_one",
    "bool_xor", "all_diff", "table", "lin_max", "lin_min", "abs", "int_prod",
}
KINDS = sorted(ENFORCEABLE | {"element", "int_div", "int_mod", "no_overlap", "cumulative"})

TOP = 2**31 - 2  # the engine's largest integer
ANCHORS = (TOP, 2**30, 65536, 50000, 46341)
TIME_LIMIT = 20.0  # seconds per solve; a slower one is reported


# --- generation ---------------------------------------------------------------


class Generator:
    def __init__(self, seed, profile="small"):
        self.rng = random.Random(seed)
        self.large = profile == "large"
        self.m = cp_model_pb2.CpModelProto()
        self.exprs = []  # expressions of two terms or more, for linear ones
        self.wide = None  # a variable of wide domain (large profile)

    def big(self, small=(-2, 3), positive=False):
        """A small number, or (large profile, often) one near the limit."""
        r = self.rng
        if not self.large or r.random() < 0.5:
            v = r.randint(*small)
        else:
            v = r.choice(ANCHORS) + r.randint(-2, 1)
            if not positive and r.random() < 0.5:
                v = -v
        v = max(-TOP, min(TOP, v))
        return abs(v) if positive else v

    def coeff(self, choices):
        r = self.rng
        if self.large and r.random() < 0.3:
            return r.choice((65536, 46341, 50000, 2**15, 3)) * r.choice((1, -1))
        return r.choice(choices)

    def domain(self):
        r = self.rng
        if r.random() < 0.35:
            return [0, 1] if r.random() < 0.9 else [r.choice([0, 1])] * 2
        if self.large:
            points = sorted({self.big((-3, 3)) for _ in range(r.randint(1, 3))})
            d = []
            for p in points:
                hi = min(TOP, p + r.randint(0, 1))
                if d and p <= d[-1] + 1:
                    d[-1] = max(d[-1], hi)
                else:
                    d += [p, hi]
            return d
        lo = r.randint(-3, 2)
        hi = lo + r.randint(0, 4)
        if hi - lo >= 2 and r.random() < 0.5:  # a hole in the middle
            cut = r.randint(lo, hi - 2)
            return [lo, cut, cut + 2, hi]
        return [lo, hi]

    def booleans(self):
        return [i for i, v in enumerate(self.m.variables) if v.domain[0] >= 0 and v.domain[-1] <= 1]

    def literal(self):
        b = self.booleans()
        v = self.rng.choice(b)
        return v if self.rng.random() < 0.6 else -v - 1

    def expr(self, max_terms=2, coeffs=(-2, -1, 1, 1, 2, 3)):
        # Near the limit, most expressions stay within the engine's range as
        # a whole (their terms need not): the others are refused.
        for _ in range(6 if self.large else 1):
            e = self.try_expr(max_terms, coeffs)
            if expr_range(self.m, e) is not None or self.rng.random() < 0.1:
                break
        if len(e.vars) >= 2:
            self.exprs.append(e)
        return e

    def try_expr(self, max_terms, coeffs):
        r = self.rng
        e = cp_model_pb2.LinearExpressionProto(offset=self.big((-2, 2)) if r.random() < 0.4 else 0)
        for _ in range(r.randint(0 if r.random() < 0.15 else 1, max_terms)):
            var = r.randrange(len(self.m.variables))
            if var in self.booleans() and r.random() < 0.3:
                var = -var - 1
            e.vars.append(var)
            e.coeffs.append(self.coeff(coeffs))
        return e

    def var_expr(self):
        """A plain variable, so that expressions repeat variables often."""
        v = self.rng.randrange(len(self.m.variables))
        return cp_model_pb2.LinearExpressionProto(vars=[v], coeffs=[1])

    def any_expr(self):
        return self.var_expr() if self.rng.random() < 0.5 else self.expr()

    def interval(self):
        """An interval constraint, optional or not, its size of any sign."""
        r = self.rng
        m = self.m
        start = self.any_expr()
        if r.random() < 0.5:
            size = cp_model_pb2.LinearExpressionProto(offset=self.big((-2, 3)))
        else:
            size = self.any_expr()
        end = cp_model_pb2.LinearExpressionProto()
        end.CopyFrom(start)
        end.vars.extend(size.vars)
        end.coeffs.extend(size.coeffs)
        end.offset += size.offset
        if r.random() < 0.25:  # an end that does not follow: a constraint of its own
            end = self.any_expr()
        ct = m.constraints.add()
        if r.random() < 0.6:
            ct.enforcement_literal.append(self.literal())
        ct.interval.start.CopyFrom(start)
        ct.interval.size.CopyFrom(size)
        ct.interval.end.CopyFrom(end)
        return len(m.constraints) - 1

    def constraint(self, kind):
        r = self.rng
        m = self.m
        if kind in ("no_overlap", "cumulative"):
            refs = [self.interval() for _ in range(r.randint(1, 3))]
            if r.random() < 0.2:
                refs.append(r.choice(refs))
            ct = m.constraints.add()
            if kind == "no_overlap":
                ct.no_overlap.intervals.extend(refs)
            else:
                ct.cumulative.intervals.extend(refs)
                for _ in refs:
                    ct.cumulative.demands.add(offset=self.big((0, 2), positive=True))
                ct.cumulative.capacity.CopyFrom(
                    self.any_expr()
                    if r.random() < 0.5
                    else cp_model_pb2.LinearExpressionProto(offset=self.big((0, 3), positive=True))
                )
            return
        ct = m.constraints.add()
        if kind in ENFORCEABLE and r.random() < 0.4:
            ct.enforcement_literal.extend(self.literal() for _ in range(r.randint(1, 2)))
        if kind == "linear" and self.exprs and r.random() < 0.4:
            # Over the terms of an expression used elsewhere (in any order).
            e = r.choice(self.exprs)
            pairs = list(zip(e.vars, e.coeffs))
            r.shuffle(pairs)
            for var, coeff in pairs:
                ct.linear.vars.append(var)
                ct.linear.coeffs.append(coeff)
            lo = self.near_sum(ct.linear) if self.large else r.randint(-6, 4)
            ct.linear.domain.extend([lo, lo + r.randint(0, 4)] + ([lo + 6, lo + 8] if r.random() < 0.4 else []))
        elif kind == "linear":
            for _ in range(r.randint(1, 3)):
                var = r.randrange(len(m.variables))
                if var in self.booleans() and r.random() < 0.3:
                    var = -var - 1
                ct.linear.vars.append(var)
                ct.linear.coeffs.append(self.coeff([-3, -2, -1, 1, 2, 3]))
            lo = self.near_sum(ct.linear) if self.large else r.randint(-6, 4)
            d = [lo, lo + r.randint(0, 4)]
            if r.random() < 0.4:
                d += [d[1] + 2, d[1] + 2 + r.randint(0, 3)]
            if r.random() < 0.1:
                d[0] = -(2**63)
            ct.linear.domain.extend(d)
        elif kind in ("bool_or", "bool_and", "at_most_one", "exactly_one", "bool_xor"):
            getattr(ct, kind).literals.extend(self.literal() for _ in range(r.randint(1, 4)))
        elif kind == "all_diff":
            ct.all_diff.exprs.extend(self.any_expr() for _ in range(r.randint(2, 4)))
        elif kind == "element":
            ct.element.index.CopyFrom(self.any_expr())
            ct.element.target.CopyFrom(self.any_expr())
            for _ in range(r.randint(1, 4)):
                if r.random() < 0.4:
                    ct.element.exprs.add(offset=self.big((-2, 3)))
                else:
                    ct.element.exprs.append(self.any_expr())
        elif kind == "table":
            arity = r.randint(1, 3)
            ct.table.exprs.extend(self.any_expr() for _ in range(arity))
            for _ in range(r.randint(0, 6)):
                if self.large and r.random() < 0.5:  # a row some assignment meets
                    a = self.assignment()
                    ct.table.values.extend(ev(e, a) for e in ct.table.exprs)
                else:
                    ct.table.values.extend(self.big((-3, 4)) for _ in range(arity))
            ct.table.negated = r.random() < 0.3
        else:  # lin_max, lin_min, abs, int_prod, int_div, int_mod
            n = {"abs": 1, "int_div": 2, "int_mod": 2}.get(kind) or r.randint(1, 3)
            if kind == "int_prod":
                n = r.randint(0, 3)
            arg = getattr(ct, kind)
            arg.target.CopyFrom(self.any_expr())
            arg.exprs.extend(self.any_expr() for _ in range(n))

    def assignment(self):
        """A random value of each variable (the wide one at a domain end)."""
        a = []
        for v in self.m.variables:
            d = v.domain
            i = self.rng.randrange(0, len(d), 2)
            a.append(self.rng.randint(d[i], d[i + 1]) if d[i + 1] - d[i] < 100 else d[i])
        return a

    def near_sum(self, lin):
        """A bound next to the sum at a random assignment."""
        a = self.assignment()
        s = sum(c * value_of(v, a) for v, c in zip(lin.vars, lin.coeffs))
        return s - self.rng.randint(0, 4)

    def wide_table(self):
        """A negated table over the wide variable (plus an offset, and
        sometimes a second position over another variable)."""
        r = self.rng
        ct = self.m.constraints.add()
        if r.random() < 0.3:
            ct.enforcement_literal.append(self.literal())
        t = ct.table
        d = self.m.variables[self.wide].domain
        # An offset that keeps x + offset within the engine's range.
        offset = max(-TOP - d[0], min(TOP - d[-1], self.big((-2, 2)))) if r.random() < 0.5 else 0
        t.exprs.add(vars=[self.wide], coeffs=[1], offset=offset)
        arity = 1
        if r.random() < 0.4:
            t.exprs.append(self.var_expr())
            arity = 2
        for _ in range(r.randint(1, 5)):
            x = r.choice([d[0], d[-1], d[0] + 1, d[-1] - 1, r.randint(d[0], d[-1])])
            t.values.append(x + offset)
            if arity == 2:
                t.values.append(self.big((-3, 4)))
        t.negated = True

    def model(self):
        r = self.rng
        n = r.randint(2, 5)
        for _ in range(n):
            self.m.variables.add(domain=self.domain())
        if not self.booleans():
            self.m.variables.add(domain=[0, 1])
        # Keep brute force cheap: at most a few thousand assignments.
        while size(self.m) > 4000:
            if self.booleans() == [len(self.m.variables) - 1]:
                del self.m.variables[-2]  # keep the only Boolean
                continue
            self.m.variables.pop()
            if not self.booleans():
                self.m.variables.add(domain=[0, 1])
        for _ in range(r.randint(1, 4)):
            self.constraint(r.choice(KINDS))
        if self.large and r.random() < 0.15:
            # Added last: the other constraints never name it.
            self.wide = len(self.m.variables)
            self.m.variables.add(domain=r.choice([[0, TOP], [-TOP, TOP], [-TOP, -5, 7, TOP]]))
            for _ in range(r.randint(1, 2)):
                self.wide_table()
        if r.random() < 0.3:
            obj = self.m.objective
            for _ in range(r.randint(1, 3)):
                var = r.randrange(len(self.m.variables) - (self.wide is not None))
                if var in self.booleans() and r.random() < 0.3:
                    var = -var - 1
                obj.vars.append(var)
                obj.coeffs.append(self.coeff([-3, -1, 1, 2]))
            obj.offset = r.choice([0.0, 1.5])
            obj.scaling_factor = r.choice([0.0, 1.0, -1.0])
        return self.m


def expr_range(m, e):
    """The least and greatest value of e over the model's domains, or None
    when they leave the engine's range."""
    lo = hi = e.offset
    for var, c in zip(e.vars, e.coeffs):
        d = m.variables[var if var >= 0 else -var - 1].domain
        a, b = (d[0], d[-1]) if var >= 0 else (1 - d[-1], 1 - d[0])
        lo += min(c * a, c * b)
        hi += max(c * a, c * b)
    return (lo, hi) if -TOP <= lo and hi <= TOP else None


def size(m):
    n = 1
    for v in m.variables:
        d = v.domain
        n *= sum(d[i + 1] - d[i] + 1 for i in range(0, len(d), 2))
    return n


def random_model(seed, profile="small"):
    return Generator(seed, profile).model()


def wide_variable(m):
    """The variable of a wide domain, if any (always the last)."""
    d = m.variables[-1].domain if m.variables else []
    return len(m.variables) - 1 if d and d[-1] - d[0] > 100000 else None


# --- brute force --------------------------------------------------------------


def value_of(ref, a):
    return a[ref] if ref >= 0 else 1 - a[-ref - 1]


def ev(e, a):
    return sum(c * value_of(v, a) for v, c in zip(e.vars, e.coeffs)) + e.offset


def in_domain(v, d):
    return any(d[i] <= v <= d[i + 1] for i in range(0, len(d), 2))


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def present(ct, a):
    return all(value_of(lit, a) for lit in ct.enforcement_literal)


def holds(m, ct, a):
    kind = ct.WhichOneof("constraint")
    if kind is None:
        return True
    if kind == "interval":
        # An absent interval constrains nothing.
        if not present(ct, a):
            return True
        iv = ct.interval
        return ev(iv.start, a) + ev(iv.size, a) == ev(iv.end, a) and ev(iv.size, a) >= 0
    if not present(ct, a):
        return True
    lits = lambda arg: [value_of(lit, a) for lit in arg.literals]  # noqa: E731
    if kind == "linear":
        s = sum(c * value_of(v, a) for v, c in zip(ct.linear.vars, ct.linear.coeffs))
        return in_domain(s, ct.linear.domain)
    if kind == "bool_or":
        return any(lits(ct.bool_or))
    if kind == "bool_and":
        return all(lits(ct.bool_and))
    if kind == "at_most_one":
        return sum(lits(ct.at_most_one)) <= 1
    if kind == "exactly_one":
        return sum(lits(ct.exactly_one)) == 1
    if kind == "bool_xor":
        return sum(lits(ct.bool_xor)) % 2 == 1
    if kind == "all_diff":
        vals = [ev(e, a) for e in ct.all_diff.exprs]
        return len(set(vals)) == len(vals)
    if kind == "element":
        el = ct.element
        i = ev(el.index, a)
        return 0 <= i < len(el.exprs) and ev(el.target, a) == ev(el.exprs[i], a)
    if kind == "table":
        t = ct.table
        k = len(t.exprs)
        row = tuple(ev(e, a) for e in t.exprs)
        rows = {tuple(t.values[i : i + k]) for i in range(0, len(t.values), k)}
        return (row in rows) != t.negated
    if kind in ("lin_max", "lin_min", "abs", "int_prod", "int_div", "int_mod"):
        arg = getattr(ct, kind)
        xs = [ev(e, a) for e in arg.exprs]
        target = ev(arg.target, a)
        if kind == "lin_max":
            return target == max(xs)
        if kind == "lin_min":
            return target == min(xs)
        if kind == "abs":
            return target == abs(xs[0])
        if kind == "int_prod":
            p = 1
            for x in xs:
                p *= x
            return target == p
        if xs[1] == 0:
            return False
        q = trunc_div(xs[0], xs[1])
        return target == (q if kind == "int_div" else xs[0] - q * xs[1])
    if kind in ("no_overlap", "cumulative"):
        arg = getattr(ct, kind)
        capacity = ev(arg.capacity, a) if kind == "cumulative" else 1
        if capacity < 0:
            return False
        tasks = []
        for k, i in enumerate(arg.intervals):
            iv = m.constraints[i]
            if present(iv, a):
                demand = ev(arg.demands[k], a) if kind == "cumulative" else 1
                tasks.append((ev(iv.interval.start, a), ev(iv.interval.end, a), demand))
        points = {s for s, _, _ in tasks}
        return all(sum(d for s, e, d in tasks if s <= t < e) <= capacity for t in points)
    raise AssertionError(kind)


def candidates(m, var):
    """Values of a wide variable that only negated tables name: the domain's
    ends and the neighbours of every value a row forbids.  Some value is
    left for it exactly when one of these is."""
    d = m.variables[var].domain
    points = {d[0], d[0] + 1, d[-1] - 1, d[-1]}
    for ct in m.constraints:
        t = ct.table
        for pos, e in enumerate(t.exprs):
            if list(e.vars) == [var]:
                for row in range(pos, len(t.values), len(t.exprs)):
                    x = t.values[row] - e.offset
                    points.update((x - 1, x, x + 1))
    return sorted(p for p in points if in_domain(p, d))


def brute_force(m):
    values = []
    wide = wide_variable(m)
    for i, v in enumerate(m.variables):
        d = v.domain
        if i == wide:
            values.append(candidates(m, i))
            continue
        values.append([x for i in range(0, len(d), 2) for x in range(d[i], d[i + 1] + 1)])
    return [a for a in itertools.product(*values) if all(holds(m, ct, a) for ct in m.constraints)]


def objective_terms(m, a):
    """The unscaled objective, which the solver minimises."""
    o = m.objective
    return sum(c * value_of(v, a) for v, c in zip(o.vars, o.coeffs))


def scaled(m, terms):
    o = m.objective
    return (o.scaling_factor or 1.0) * (terms + o.offset)


# --- comparison ---------------------------------------------------------------


class Collector(glimbar.SolutionCallback):
    def __init__(self, n):
        super().__init__()
        self.n = n
        self.found = []

    def OnSolutionCallback(self):
        self.found.append(tuple(self.SolutionIntegerValue(i) for i in range(self.n)))


def solve(m, workers, enumerate_all=False):
    w = glimbar.SolveWrapper()
    w.set_parameters(
        sat_parameters_pb2.SatParameters(
            num_workers=workers, enumerate_all_solutions=enumerate_all, max_time_in_seconds=TIME_LIMIT
        )
    )
    cb = Collector(len(m.variables))
    if enumerate_all:
        w.add_solution_callback(cb)
    start = time.perf_counter()
    response = w.solve(m)
    seconds = time.perf_counter() - start
    if seconds > TIME_LIMIT + 1:
        raise AssertionError(f"a solve took {seconds:.1f} s beyond the {TIME_LIMIT} s limit")
    return response, cb.found


REFUSED = "outside the solver's integer range"
refusals = 0  # MODEL_INVALID answers with our message, counted by check()


def check(seed, workers=(1, 3), profile="small"):
    """The differences between glimbar and brute force for one seed (empty
    when they agree)."""
    global refusals
    m = random_model(seed, profile)
    wide = wide_variable(m)
    expected = brute_force(m)
    problems = []
    for n in workers:
        response, _ = solve(m, n)
        status = response.status
        if status == cp_model_pb2.MODEL_INVALID and profile == "large":
            # Only a value the engine cannot hold may be refused, in our
            # words and naming the constraint (or the variable).
            info = response.solution_info
            if REFUSED not in info or "Int::" in info:
                problems.append(f"{n} workers: MODEL_INVALID: {info}")
            else:
                refusals += 1
            continue
        if wide is not None and status == OPTIMAL:
            # The wide variable's value is any; the rest must hold.
            sol = tuple(response.solution)
            if not all(holds(m, ct, sol) for ct in m.constraints):
                problems.append(f"{n} workers: {sol} is not a solution")
            if not expected:
                expected = [sol]  # the candidates missed nothing else
            continue
        sol = tuple(response.solution)
        if not expected:
            if status != INFEASIBLE:
                problems.append(f"{n} workers: status {status}, expected INFEASIBLE")
            continue
        if status != OPTIMAL:
            problems.append(f"{n} workers: status {status}, expected OPTIMAL")
            continue
        if sol not in expected:
            problems.append(f"{n} workers: {sol} is not a solution")
        if m.HasField("objective"):
            best = scaled(m, min(objective_terms(m, a) for a in expected))
            if abs(response.objective_value - best) > 1e-9:
                problems.append(f"{n} workers: objective {response.objective_value}, expected {best}")
        elif wide is None:
            _, found = solve(m, n, enumerate_all=True)
            if sorted(found) != sorted(expected):
                missing = sorted(set(expected) - set(found))[:3]
                extra = sorted(set(found) - set(expected))[:3]
                twice = len(found) != len(set(found))
                problems.append(
                    f"{n} workers: {len(found)} solutions, expected {len(expected)}"
                    f" (missing {missing}, extra {extra}{', one twice' if twice else ''})"
                )
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--start", type=int, default=0)
    parser.add_argument("--workers", default="1,3", help="comma-separated worker counts")
    parser.add_argument("--profile", choices=("small", "large"), default="small")
    parser.add_argument("--show", type=int, help="print the model of one seed and exit")
    args = parser.parse_args()
    if args.show is not None:
        m = random_model(args.show, args.profile)
        print(m)
        print("brute force:", brute_force(m))
        return 0
    workers = tuple(int(w) for w in args.workers.split(","))
    bad = 0
    kinds = {}
    for seed in range(args.start, args.start + args.count):
        for ct in random_model(seed, args.profile).constraints:
            kind = ct.WhichOneof("constraint")
            kinds[kind] = kinds.get(kind, 0) + 1
        try:
            problems = check(seed, workers, args.profile)
        except AssertionError as e:
            problems = [str(e)]
        if problems:
            bad += 1
            print(f"seed {seed}: " + "; ".join(problems), flush=True)
    print(
        f"{args.count} {args.profile} models (seeds {args.start}..{args.start + args.count - 1}),"
        f" workers {workers}: {bad} disagree, {refusals} solves refused as beyond the engine's range"
    )
    print("constraints per kind:", dict(sorted(kinds.items())))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
