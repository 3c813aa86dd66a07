"""Differential check of fennix's "clp" and "cbc" solves against HiGHS.

Usage:
  PYTHONPATH=build/dev/python .venv/bin/python tools/fennix_differential.py \
      [--count N] [--start SEED] [--chunk K]

Seed s makes one random model of family FAMILIES[s % len(FAMILIES)]:
  small             2-8 variables, 1-6 rows, well-scaled coefficients; free,
                    half-bounded and boxed columns, ranged, equality, free,
                    empty and cancelling rows, occasional huge coefficients;
  sized             3-40 columns, 1-30 rows;
  scaled            coefficients from 1e-4 to 1e6 in magnitude;
  big_m             x <= M z rows over binaries z, M from 1e3 to 1e6;
  decimal_rows      integer columns in equality rows with decimal coefficients;
  degenerate        repeated and rescaled rows, ties in the objective;
  infeasible        contradicting rows, rows whose integer step misses the
                    side, column bounds against rows with 1e6 coefficients;
  unbounded         free columns that improve the objective along a ray;
  duplicated_terms  a column repeated within a row (the terms add up);
  huge_bounds       bounds of 1e4 to 1e30, fixed columns, up to 40 columns;
  near_point        built around a feasible point: rows nearly tight there
                    (met exactly, or missed by 1e-13 to 1e-10 of their side),
                    coefficients with all their digits beside small integers,
                    duplicated and cancelling terms, one-column integer rows
                    with decimal coefficients and sides between integers;
  far_points        rows M x over free columns with M = U diag(1, .., eps) V
                    (U, V integer and unimodular, eps = 2^-30 to 2^-56) and
                    sides U q, beside boxed columns: the only points solve
                    V x = (q_1, .., q_k / eps), up to 1e17 and beyond; the
                    model carries such a point (exact), and INFEASIBLE is
                    clear wrong whatever HiGHS says; with eps = 0, a twin
                    that has no point.
Seeds below 10^9 keep to the first ten families (the seeds that tests name
are among them); from 10^9 on, seeds cycle over the first eleven, and from
2 x 10^9 on over all twelve.
Row sides are mostly made at the activity of a random point of the columns,
so that most models are feasible and many rows are tight at an integer
point.  Solution hints come with some.

Each model is solved by fennix ("clp" when it is linear, then "cbc") and by
HiGHS (highspy; one thread, gap 0).  Every disagreement is judged by checking
both points against the model (bounds and integrality exactly, the rows
exactly in rationals):
  clear_wrong  fennix's answer is refuted by a point that meets every row
               within 1e-9 (1 + |side|), or fennix's own point misses the
               tolerance it promises (1e-6 (1 + |side|));
  peer_wrong   HiGHS's answer is refuted the same way;
  tolerance    the answers differ only where a point holds within the
               tolerance and not within 1e-9; or HiGHS's point against an
               INFEASIBLE holds within 1e-9 (1 + |side|), but no point with
               its integer values meets the rows within 1e-12 of their
               terms (dual simplex in rationals); or HiGHS's better optimum
               gains only from the room of 1e-9 (1 + |side|): no point with
               its integer values that meets every row exactly can beat
               fennix's, as the exact duals of an optimal basis (and of
               the bases the dual simplex in rationals passes from it to
               the exact optimum) show;
  unproven     fennix's FEASIBLE, with a point that holds;
  time_limit   fennix's search ended on its time limit of 15 s (NOT_SOLVED:
               the endless search over unbounded integers left open);
  no_answer    fennix gave no verdict otherwise (ABNORMAL, ...);
  peer_silent  HiGHS gave no verdict.
The solves run in a worker process: a worker that dies (an abort inside a
solver library) is counted, reported with its seed, and replaced; so is a
model on which fennix's solves take more than a minute together (a hang),
or one solve of HiGHS does (a hang of the peer, counted apart, as is a
worker that dies inside HiGHS: its presolve has crashed on a model).  The closing
table gives the verdicts per family; the exit code is 1 on any clear wrong
answer, solve without an answer (other than on the time limit), abort or
hang of fennix.
"""

import argparse
import math
import os
import random
import select
import subprocess
import sys
import time
from fractions import Fraction

INF = math.inf
# A model gets this long in fennix's solves before it counts as a hang; each
# of HiGHS's solves gets as long again before it counts as the peer's hang
# (HiGHS 1.15 has looped for minutes in its root reduced-cost fixing, past
# its own time limit).
HANG_SECONDS = 60
# In a worker process: HiGHS's solves are announced to the parent.
_ANNOUNCE_PEER = False
# Each solve (fennix's or HiGHS's) gets this long; one that ends on it has
# no answer.
SOLVE_SECONDS = 15
# How far a point of fennix may leave a row's side, relative to 1 + |side|.
ROW_TOLERANCE = 1e-6

FAMILIES = ("small", "sized", "scaled", "big_m", "decimal_rows", "degenerate",
            "infeasible", "unbounded", "duplicated_terms", "huge_bounds",
            "near_point", "far_points")
# Seeds below this keep to the first ten families.
WIDE_SEEDS = 10**9
# Seeds below this (and from WIDE_SEEDS on) keep to the first eleven.
FAR_SEEDS = 2 * 10**9

# Coefficients as a modeller writes them, with a few awkward ones.
_COEFFICIENTS = [-5, -4, -3, -2, -1, -0.5, 0.5, 1, 2, 3, 4, 5, 7, 0.25, -1.5]
_BOUND_VALUES = [-10, -5, -2.5, -2, -1, 0, 0, 0, 1, 2, 2.5, 3, 4, 5, 10]


def random_model(seed):
    """A dict model: columns (lb, ub, obj, integer), rows (lb, ub, {col: a}),
    maximize, offset and hint (a list of (col, value) or None)."""
    rng = random.Random(seed)
    n = rng.randint(2, 8)
    m = rng.randint(1, 6)
    mip = rng.random() < 0.5
    cols = []
    for _ in range(n):
        kind = rng.random()
        a, b = sorted((rng.choice(_BOUND_VALUES), rng.choice(_BOUND_VALUES)))
        if kind < 0.15:
            lb, ub = -INF, INF
        elif kind < 0.45:
            lb, ub = a, INF
        elif kind < 0.55:
            lb, ub = -INF, b
        elif kind < 0.65:
            lb, ub = 0.0, 1.0
        else:
            lb, ub = a, b
        integer = mip and rng.random() < 0.6
        obj = rng.choice(_COEFFICIENTS) if rng.random() < 0.7 else 0.0
        cols.append([float(lb), float(ub), float(obj), integer])
    rows = []
    for _ in range(m):
        terms = {}
        shape = rng.random()
        if shape < 0.04:
            pass  # an empty row
        elif shape < 0.08:
            j = rng.randrange(n)  # a row whose terms cancel
            a = rng.choice(_COEFFICIENTS)
            terms = {j: [a, -a]}
        else:
            for j in rng.sample(range(n), rng.randint(1, n)):
                terms[j] = [rng.choice(_COEFFICIENTS)]
        if terms and rng.random() < 0.03:
            # One large (or tiny) coefficient alone in its row: a.x <= b with
            # b/a below the column's tolerance is still a violated row.
            terms = {rng.randrange(n): [rng.choice([1e6, -1e8, 1e9, -1e12, 1e12, 1e-4])]}
        a, b = sorted((rng.choice(_BOUND_VALUES), rng.choice(_BOUND_VALUES)))
        kind = rng.random()
        if kind < 0.08:
            lb, ub = -INF, INF
        elif kind < 0.38:
            lb, ub = a, INF
        elif kind < 0.68:
            lb, ub = -INF, b
        elif kind < 0.82:
            lb, ub = a, a
        else:
            lb, ub = a, b
        rows.append([float(lb), float(ub), terms])
    hint = None
    if rng.random() < 0.35:
        hint = [(j, float(rng.randint(-6, 6)))
                for j in rng.sample(range(n), rng.randint(1, n))]
    return {
        "cols": cols,
        "rows": rows,
        "maximize": rng.random() < 0.5,
        "offset": rng.choice([0.0, 0.0, 1.5, -3.0]),
        "hint": hint,
    }


def _magnitude(rng, low_exp, high_exp):
    """A coefficient of random sign and a magnitude 10^U(low_exp, high_exp),
    with four significant digits."""
    value = 10.0 ** rng.uniform(low_exp, high_exp)
    value = float(f"{value:.4g}")
    return -value if rng.random() < 0.5 else value


def _decimal(rng):
    """A coefficient as a modeller types it: an integer or up to 3 decimals."""
    digits = rng.choice([0, 0, 1, 2, 3])
    value = round(rng.uniform(-50, 50), digits)
    return value or 1.0


def _columns(rng, n, mip, integer_share=0.6, huge=False):
    cols = []
    for _ in range(n):
        kind = rng.random()
        a, b = sorted((rng.choice(_BOUND_VALUES), rng.choice(_BOUND_VALUES)))
        if rng.random() < 0.3:
            a, b = a + round(rng.uniform(0, 1), 3), b + round(rng.uniform(0, 9), 3)
            a, b = min(a, b), max(a, b)
        if kind < 0.12:
            lb, ub = -INF, INF
        elif kind < 0.35:
            lb, ub = a, INF
        elif kind < 0.45:
            lb, ub = -INF, b
        elif kind < 0.65:
            lb, ub = 0.0, 1.0
        elif kind < 0.72:
            lb = ub = a  # a fixed column
        else:
            lb, ub = a, b
        integer = mip and rng.random() < integer_share
        if huge and rng.random() < 0.4:
            # (Integer columns take finite bounds up to 2^31 only.)
            big = rng.choice([1e20, 1e30, 1e6, 1e4])
            if rng.random() < 0.5:
                ub = big
            else:
                lb = -big
        obj = rng.choice(_COEFFICIENTS) if rng.random() < 0.7 else 0.0
        cols.append([float(lb), float(ub), float(obj), integer])
    return cols


def _point(rng, cols):
    """A point within the column bounds (integral on integer columns), from
    which feasible row sides are made."""
    x = []
    for lb, ub, _, integer in cols:
        lo = lb if lb > -1e6 else min(ub, 0.0) - 10.0
        hi = ub if ub < 1e6 else max(lo, 0.0) + 10.0
        if integer:
            lo_i, hi_i = math.ceil(lo), math.floor(hi)
            v = float(rng.randint(lo_i, hi_i)) if lo_i <= hi_i else lo
        else:
            v = lo if rng.random() < 0.3 else (hi if rng.random() < 0.3
                                              else round(rng.uniform(lo, hi), 3))
        x.append(v)
    return x


def _sides(rng, activity, kind=None):
    """Row sides around `activity` (the row holds at the model's point), or
    random ones."""
    kind = rng.random() if kind is None else kind
    slack = abs(activity) * rng.choice([0, 0, 1e-3, 0.1, 1]) + rng.choice([0, 0.5, 3])
    if kind < 0.25:
        return activity, activity  # equality, exactly at the point
    if kind < 0.5:
        return activity - slack, INF
    if kind < 0.75:
        return -INF, activity + slack
    if kind < 0.9:
        return activity - slack, activity + slack
    a, b = sorted((rng.choice(_BOUND_VALUES), rng.choice(_BOUND_VALUES)))
    return float(a), float(b)


def _activity(terms, x):
    return sum(a * x[j] for j, cs in terms.items() for a in cs)


def _coefficient(rng, family):
    if family == "scaled":
        return _magnitude(rng, -4, 6)
    if family in ("decimal_rows", "huge_bounds", "sized"):
        return _decimal(rng) if rng.random() < 0.8 else rng.choice(_COEFFICIENTS)
    return rng.choice(_COEFFICIENTS) if rng.random() < 0.7 else _decimal(rng)


def _full_digits(rng):
    """A coefficient with all its digits, 1e-4 to 1e5 in magnitude."""
    value = 10.0 ** rng.uniform(-4, 5)
    return -value if rng.random() < 0.5 else value


def near_point_model(rng):
    """A model around a feasible point whose rows are nearly tight there."""
    n, m = rng.randint(3, 16), rng.randint(2, 28)
    cols = []
    for _ in range(n):
        integer = rng.random() < 0.6
        kind = rng.random()
        lo = rng.choice([-8, -4, -1, 0, 0, 1, 2, 3, 5]) + (
            round(rng.uniform(-1, 0), 2) if rng.random() < 0.3 else 0)
        hi = lo + rng.choice([0, 1, 1, 4, 7, 10]) + (
            round(rng.uniform(0, 1), 3) if rng.random() < 0.3 else 0)
        if kind < 0.25:
            lb, ub = -INF, INF
        elif kind < 0.45:
            lb, ub = lo, INF
        elif kind < 0.6:
            lb, ub = -INF, hi
        elif kind < 0.7 and integer:
            lb, ub = 0.0, 1.0
        else:
            lb, ub = lo, hi
        if rng.random() < 0.4:
            obj = _full_digits(rng) * rng.choice([1, 1, 100])
        else:
            obj = float(rng.choice(_COEFFICIENTS)) * rng.choice([1, 3, 14])
        cols.append([float(lb), float(ub), obj if rng.random() < 0.85 else 0.0, integer])
    x = _point(rng, cols)
    rows = []
    for _ in range(m):
        shape = rng.random()
        if shape < 0.15:
            # One integer column, a decimal coefficient, sides between
            # integers (or at the point).
            ints = [j for j, c in enumerate(cols) if c[3]] or [0]
            j = rng.choice(ints)
            a = _decimal(rng) if rng.random() < 0.7 else float(rng.choice(_COEFFICIENTS))
            act = a * x[j]
            off = rng.choice([0.0, 0.3, 0.7, 1e-7, -1e-7]) * abs(a)
            lb, ub = rng.choice([(act - abs(off), INF), (-INF, act + abs(off)),
                                 (act - abs(off), act + abs(off) + abs(a) / 2)])
            rows.append([lb, ub, {j: [a]}])
            continue
        width = rng.randint(2, min(n, rng.choice([3, 4, 6, 14])))
        terms = {}
        for j in rng.sample(range(n), width):
            r = rng.random()
            if r < 0.35:
                a = _full_digits(rng)
            elif r < 0.8:
                a = float(rng.choice(_COEFFICIENTS)) * rng.choice([1, 3, 9])
            else:
                a = _decimal(rng)
            terms[j] = [a]
            if rng.random() < 0.15:
                # Duplicated (a split in two) or cancelling terms.
                b = float(rng.choice([-4, 4, 18, 0.5]))
                terms[j] = [a - b, b] if rng.random() < 0.5 else [a, b, -b]
        act = sum(float(Fraction(a) * Fraction(x[j])) for j, cs in terms.items()
                  for a in cs)
        tight = rng.random()
        if tight < 0.4:
            miss = 0.0
        elif tight < 0.7:
            # Missed at the point by a hair of its side: the point still
            # holds within 1e-9, and a search must not lose it.
            miss = rng.choice([1e-13, 1e-12, 1e-11, 1e-10]) * (1 + abs(act))
        else:
            miss = -abs(act) * rng.choice([1e-3, 0.1, 1]) - rng.choice([0, 0.5, 3])
        kind = rng.random()
        if kind < 0.3:
            lb = ub = act
        elif kind < 0.6:
            lb, ub = act + miss, INF
        elif kind < 0.9:
            lb, ub = -INF, act - miss
        else:
            lb, ub = act + miss, act - miss + abs(act) * 1e-3 + 1.0
        rows.append([lb, ub, terms])
    return {
        "cols": cols,
        "rows": rows,
        "maximize": rng.random() < 0.5,
        "offset": rng.choice([0.0, 7.5, -375.0299, -1e5]),
        "hint": None,
    }


def _unimodular(rng, k):
    """A k x k integer matrix of determinant +-1 (row operations on I)."""
    m = [[int(i == j) for j in range(k)] for i in range(k)]
    for _ in range(3 * k if k > 1 else 0):
        i, j = rng.sample(range(k), 2)
        c = rng.choice([-2, -1, 1, 2])
        m[i] = [a + c * b for a, b in zip(m[i], m[j])]
    rng.shuffle(m)
    return m


def far_points_model(rng):
    """Rows whose only points lie far out along nearly dependent free
    columns (see the module's docstring), with the point itself in
    "witness" (Fractions; None for the twin without points)."""
    for _ in range(100):
        k = rng.randint(1, 5)
        e = rng.choice([0, 30, 40, 48, 52, 56])
        eps = Fraction(0) if e == 0 else Fraction(1, 2 ** e)
        u, v = _unimodular(rng, k), _unimodular(rng, k)
        d = [Fraction(1)] * (k - 1) + [eps]
        m = [[sum(u[i][t] * d[t] * v[t][j] for t in range(k)) for j in range(k)]
             for i in range(k)]
        scale = [Fraction(2) ** rng.randint(-3, 3) for _ in range(k)]
        if all(float(m[i][j] * scale[i]) == m[i][j] * scale[i]
               for i in range(k) for j in range(k)):
            break
    else:
        raise RuntimeError("no exact far-points matrix")
    q = [Fraction(rng.randint(-5, 5)) for _ in range(k)]
    if q[-1] == 0:
        q[-1] = Fraction(1)
    nz = rng.randint(0, 4)
    cols = [[-INF, INF, 0.0, False] for _ in range(k)]
    z = []
    for _ in range(nz):
        integer = rng.random() < 0.4
        cols.append([0.0, 1.0 if integer else 2.5,
                     float(rng.choice(_COEFFICIENTS)), integer])
        z.append(Fraction(rng.randint(0, 1)) if integer else Fraction(rng.randint(0, 10), 4))
    # The point: V x = (q_1, .., q_k / eps).
    witness = None
    if eps != 0:
        w = q[:-1] + [q[-1] / eps]
        x = _solve_rational([[Fraction(a) for a in row] for row in v], w)
        witness = x + z
    rows = []
    for i in range(k):
        terms = {j: [float(m[i][j] * scale[i])] for j in range(k) if m[i][j] != 0}
        if terms and rng.random() < 0.3:
            # A term split in two halves (exact: a power-of-two factor).
            j = rng.choice(list(terms))
            terms[j] = [terms[j][0] / 2, terms[j][0] / 2]
        z_terms = {k + t: [float(rng.randint(-3, 3))] for t in range(nz)}
        z_terms = {j: a for j, a in z_terms.items() if a[0] != 0}
        side = (sum(u[i][t] * q[t] for t in range(k)) * scale[i] +
                sum(Fraction(a[0]) * z[j - k] for j, a in z_terms.items()))
        terms.update(z_terms)
        exact = float(side) == side
        kind = rng.choice(["eq", "eq", "ge", "le"]) if exact else (
            "ge" if Fraction(float(side)) <= side else "le")
        lb, ub = {"eq": (float(side), float(side)), "ge": (float(side), INF),
                  "le": (-INF, float(side))}[kind]
        rows.append([lb, ub, terms])
    return {
        "cols": cols,
        "rows": rows,
        "maximize": rng.random() < 0.5,
        "offset": 0.0,
        "hint": None,
        "witness": witness,
    }


def family_model(seed, family):
    """A model of one of FAMILIES (other than "small")."""
    rng = random.Random(seed)
    if family == "near_point":
        return near_point_model(rng)
    if family == "far_points":
        return far_points_model(rng)
    if family in ("sized", "scaled", "huge_bounds"):
        n, m = rng.randint(3, 40), rng.randint(1, 30)
    else:
        n, m = rng.randint(3, 14), rng.randint(1, 12)
    mip = rng.random() < (0.9 if family in ("big_m", "decimal_rows") else 0.6)
    cols = _columns(rng, n, mip, huge=family == "huge_bounds")
    if family == "scaled":
        for c in cols:
            if c[2] != 0.0 and rng.random() < 0.5:
                c[2] = _magnitude(rng, -4, 6)
    x = _point(rng, cols)
    rows = []
    for _ in range(m):
        width = rng.randint(1, min(n, rng.choice([2, 4, 8, 40])))
        terms = {j: [_coefficient(rng, family)] for j in rng.sample(range(n), width)}
        if family == "decimal_rows":
            # Integer columns with decimal coefficients in an equality row that
            # the point meets (or misses by a little: then no integer point).
            ints = [j for j, c in enumerate(cols) if c[3]] or [0]
            terms = {j: [_decimal(rng)] for j in rng.sample(ints, rng.randint(1, len(ints)))}
            act = _activity(terms, x)
            if rng.random() < 0.1:
                act += rng.choice([0.0005, 0.3, 1e-7])
            rows.append([act, act, terms] if rng.random() < 0.7 else
                        [*_sides(rng, act), terms])
            continue
        rows.append([*_sides(rng, _activity(terms, x)), terms])
    if family == "big_m":
        # x_j <= M z and x_j >= -M z over a binary z, M from 1e3 to 1e6.
        for _ in range(rng.randint(1, 6)):
            z = len(cols)
            cols.append([0.0, 1.0, float(rng.choice(_COEFFICIENTS)), True])
            j = rng.randrange(n)
            big = rng.choice([1e3, 1e4, 1e5, 1e6])
            x.append(1.0)
            rows.append([-INF, 0.0, {j: [1.0], z: [-big]}])
            if rng.random() < 0.5:
                rows.append([0.0, INF, {j: [1.0], z: [big]}])
            if rng.random() < 0.3:
                rows.append([-INF, 0.0, {z: [1.0, -rng.choice([1e3, 1e4, 1e6])]}])
    if family == "degenerate":
        # Rows repeated, scaled or with all sides at the point's activity.
        for _ in range(rng.randint(1, 6)):
            lb, ub, terms = rng.choice(rows)
            f = rng.choice([1.0, 1.0, -1.0, 2.0, 0.5, 1e3])
            lo, hi = (lb * f, ub * f) if f > 0 else (ub * f, lb * f)
            rows.append([lo if lo == lo else -INF, hi if hi == hi else INF,
                         {j: [a * f for a in cs] for j, cs in terms.items()}])
        for c in cols:
            if rng.random() < 0.3:
                c[2] = 0.0 if rng.random() < 0.5 else 1.0
    if family == "duplicated_terms":
        for row in rows:
            for j in list(row[2]):
                if rng.random() < 0.4:
                    a = rng.choice(_COEFFICIENTS)
                    row[2][j] += [a, -a] if rng.random() < 0.5 else [a]
            if rng.random() < 0.2:
                j = rng.randrange(n)
                a = _decimal(rng)
                row[2].setdefault(j, []).extend([a, -a])
        # Sides were made before the extra terms: made again at the point.
        rows = [[*_sides(rng, _activity(t, x)), t] for _, _, t in rows]
    if family == "infeasible":
        pattern = rng.random()
        j = rng.randrange(n)
        terms = rng.choice(rows)[2]
        act = _activity(terms, x)
        if pattern < 0.4:
            # A row and its contradiction, by a gap from 1e-3 to 1.
            gap = rng.choice([1e-3, 0.1, 1.0])
            rows.append([act + gap + 1e-6 * abs(act) * 10, INF, dict(terms)])
            rows.append([-INF, act, dict(terms)])
        elif pattern < 0.7:
            # 2x - 2y = 1 over integers (a row whose step misses its side).
            ints = [k for k, c in enumerate(cols) if c[3]]
            if len(ints) >= 2:
                a, b = rng.sample(ints, 2)
                s = rng.choice([2.0, 0.4, 3.0, 0.25])
                rows.append([s / 2, s / 2, {a: [s], b: [-s]}])
            else:
                rows.append([1.0, 1.0, {j: [1.0]}])
                rows.append([2.0, 2.0, {j: [1.0]}])
        else:
            # A column bound against a row with a large coefficient.
            lb = cols[j][0]
            if lb > -INF:
                rows.append([-INF, lb * 1e6 - rng.choice([1.0, 2.5, 50.0]), {j: [1e6]}])
            else:
                cols[j][1] = 0.0
                rows.append([rng.choice([1.0, 2.5]), INF, {j: [1e6]}])
    if family == "unbounded":
        # A free direction: a column without bounds that improves the objective,
        # in rows that it cannot break (it is balanced by another free column)
        # or in none.
        j = n
        cols.append([-INF, INF, float(rng.choice(_COEFFICIENTS) or 1.0), rng.random() < 0.5])
        x.append(0.0)
        if rng.random() < 0.5:
            k = rng.randrange(n)
            cols[k][0], cols[k][1] = -INF, INF
            a = rng.choice([1.0, 2.0, 0.5, 3.0])
            rows.append([0.0, 0.0, {j: [1.0], k: [-a]}] if rng.random() < 0.5
                        else [-INF, 5.0, {j: [1.0], k: [-a]}])
    hint = None
    if rng.random() < 0.2:
        hint = [(j, float(rng.randint(-6, 6)))
                for j in rng.sample(range(len(cols)), rng.randint(1, len(cols)))]
    return {
        "cols": cols,
        "rows": rows,
        "maximize": rng.random() < 0.5,
        "offset": rng.choice([0.0, 0.0, 1.5, -3.0, 431.0322, -1e5]),
        "hint": hint,
    }


def family_of(seed):
    if seed < WIDE_SEEDS:
        return FAMILIES[seed % 10]
    if seed < FAR_SEEDS:
        return FAMILIES[seed % 11]
    return FAMILIES[seed % len(FAMILIES)]


def make_model(seed):
    family = family_of(seed)
    return random_model(seed) if family == "small" else family_model(seed, family)


def is_mip(model):
    return any(c[3] for c in model["cols"])


def relaxation(model):
    return dict(model, cols=[[lb, ub, obj, False] for lb, ub, obj, _ in model["cols"]])


def build_fennix(model):
    import fennix

    b = fennix.Fennix()
    for lb, ub, obj, integer in model["cols"]:
        j = b.add_var()
        b.set_var_lower_bound(j, lb)
        b.set_var_upper_bound(j, ub)
        b.set_var_integrality(j, integer)
        b.set_var_objective_coefficient(j, obj)
    for lb, ub, terms in model["rows"]:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, lb)
        b.set_constraint_upper_bound(i, ub)
        for j, coeffs in terms.items():
            for a in coeffs:
                b.add_term_to_constraint(i, j, float(a))
    b.set_maximize(model["maximize"])
    b.set_objective_offset(model["offset"])
    for j, v in model["hint"] or ():
        b.add_hint(j, v)
    return b


def solve_fennix(model, solver):
    """(status name, objective, values)."""
    import fennix

    helper = fennix.ModelSolverHelper(solver)
    helper.set_time_limit_in_seconds(SOLVE_SECONDS)
    helper.solve(build_fennix(model))
    status = helper.status().name
    if status in ("OPTIMAL", "FEASIBLE"):
        return status, helper.objective_value(), list(helper.variable_values())
    return status, None, None


def _highs_for(model, zero_objective=False, presolve=True):
    """A HiGHS instance holding `model` (not yet run)."""
    import highspy
    import numpy as np

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("threads", 1)
    h.setOptionValue("time_limit", float(SOLVE_SECONDS))
    h.setOptionValue("mip_rel_gap", 0.0)
    h.setOptionValue("mip_abs_gap", 0.0)
    if not presolve:
        h.setOptionValue("presolve", "off")
    inf = highspy.kHighsInf
    cols = model["cols"]
    n = len(cols)
    lp = highspy.HighsLp()
    lp.num_col_ = n
    lp.num_row_ = len(model["rows"])
    lp.col_cost_ = np.array([0.0 if zero_objective else c[2] for c in cols])
    # Integer columns get integral bounds here: HiGHS 1.15 can return the
    # fractional bound of an integer column as its value.
    lp.col_lower_ = np.array([max(math.ceil(c[0]) if c[3] and c[0] > -INF else c[0], -inf)
                              for c in cols])
    lp.col_upper_ = np.array([min(math.floor(c[1]) if c[3] and c[1] < INF else c[1], inf)
                              for c in cols])
    lp.row_lower_ = np.array([max(r[0], -inf) for r in model["rows"]])
    lp.row_upper_ = np.array([min(r[1], inf) for r in model["rows"]])
    starts, index, value = [0], [], []
    for _, _, terms in model["rows"]:
        for j in sorted(terms):
            a = sum(terms[j])
            if a != 0.0:
                index.append(j)
                value.append(float(a))
        starts.append(len(index))
    lp.a_matrix_.format_ = highspy.MatrixFormat.kRowwise
    lp.a_matrix_.start_ = np.array(starts, dtype=np.int32)
    lp.a_matrix_.index_ = np.array(index, dtype=np.int32)
    lp.a_matrix_.value_ = np.array(value)
    lp.offset_ = model["offset"]
    lp.sense_ = highspy.ObjSense.kMaximize if model["maximize"] else highspy.ObjSense.kMinimize
    if is_mip(model):
        lp.integrality_ = [highspy.HighsVarType.kInteger if c[3]
                           else highspy.HighsVarType.kContinuous for c in cols]
    h.passModel(lp)
    return h


def solve_highs(model, zero_objective=False, presolve=True, want_point=False):
    """(status name in fennix's terms, objective), plus HiGHS's point when
    `want_point`."""
    import highspy

    h = _highs_for(model, zero_objective, presolve)
    if _ANNOUNCE_PEER:
        print("P 1", flush=True)
    h.run()
    if _ANNOUNCE_PEER:
        print("P 0", flush=True)
    ms = h.getModelStatus()
    S = highspy.HighsModelStatus
    if ms == S.kOptimal:
        if want_point:
            return "OPTIMAL", list(h.getSolution().col_value)
        return "OPTIMAL", h.getInfo().objective_function_value
    if ms == S.kInfeasible:
        return "INFEASIBLE", None
    if ms == S.kUnbounded:
        return "UNBOUNDED", None
    if ms == S.kUnboundedOrInfeasible:
        if zero_objective:
            return "INFEASIBLE", None
        # Settle it: a feasible model with an unbounded relaxation is unbounded.
        feasible, _ = solve_highs(model, zero_objective=True)
        return ("UNBOUNDED" if feasible == "OPTIMAL" else "INFEASIBLE"), None
    return "HIGHS_" + h.modelStatusToString(ms), None


def solve_highs_point(model, zero_objective=False, presolve=True):
    """HiGHS's status and point (None without one)."""
    status, x = solve_highs(model, zero_objective, presolve, want_point=True)
    return status, (x if status == "OPTIMAL" else None)


def _exact_activity(terms, x):
    # Exact in rationals: at |x| of 1e9 and coefficients of 1e6 a sum in
    # doubles loses whole units, and the tolerance is stated against the side.
    return float(sum(Fraction(a) * Fraction(x[j]) for j, cs in terms.items() for a in cs))


def point_violation(model, x, tol=ROW_TOLERANCE):
    """A text naming the first bound, row or integrality that `x` breaks: a
    bound or integrality at all, a row by more than tol * (1 + |side|)."""
    for j, (lb, ub, _, integer) in enumerate(model["cols"]):
        lb = -INF if lb <= -1e20 else lb
        ub = INF if ub >= 1e20 else ub
        if not lb <= x[j] <= ub:
            return f"x{j}={x[j]!r} outside [{lb}, {ub}]"
        if integer and x[j] != round(x[j]):
            return f"x{j}={x[j]!r} not integral"
    for i, (lb, ub, terms) in enumerate(model["rows"]):
        act = _exact_activity(terms, x)
        if act < lb - tol * (1 + abs(lb)) or act > ub + tol * (1 + abs(ub)):
            return f"row {i} activity {act!r} outside [{lb}, {ub}]"
    return None


def moved(model, x):
    """`x` moved into the column bounds and rounded on integer columns, as a
    peer's point is judged (HiGHS leaves values a hair outside)."""
    out = []
    for v, (lb, ub, _, integer) in zip(x, model["cols"]):
        v = min(max(v, lb), ub)
        out.append(float(round(v)) if integer else v)
    return out


def objective(model, x):
    return model["offset"] + sum(c[2] * v for c, v in zip(model["cols"], x))


def witness_holds(model, x):
    """Whether the exact point `x` (Fractions) meets every bound, integrality
    and row exactly."""
    for (lb, ub, _, integer), v in zip(model["cols"], x):
        if v < lb or v > ub or (integer and v.denominator != 1):
            return False
    for lb, ub, terms in model["rows"]:
        act = sum(Fraction(a) * x[j] for j, cs in terms.items() for a in cs)
        if act < lb or act > ub:
            return False
    return True


def holds_strictly(model, x):
    """True when the (moved) point meets every row within 1e-9: a point that
    no tolerance decides."""
    return x is not None and point_violation(model, moved(model, x), tol=1e-9) is None


def better_point(model, value, margin):
    """A point of the model whose objective beats `value` by `margin`, from
    HiGHS with the objective as a row (None when it finds none)."""
    terms = {j: [c[2]] for j, c in enumerate(model["cols"]) if c[2] != 0.0}
    if not terms:
        return None
    bound = (value - model["offset"]) + (margin if model["maximize"] else -margin)
    row = [bound, INF, terms] if model["maximize"] else [-INF, bound, terms]
    probe = dict(model, rows=model["rows"] + [row])
    for presolve in (True, False):
        _, y = solve_highs_point(probe, zero_objective=True, presolve=presolve)
        if holds_strictly(probe, y):
            return moved(model, y)
    # HiGHS finds none (a point of 1e11 along a ray of huge components is
    # beyond it): fennix's own point of the probe, checked the same way.
    zero = dict(probe, cols=[[lb, ub, 0.0, i] for lb, ub, _, i in probe["cols"]],
                hint=None)
    status, _, y = solve_fennix(zero, "cbc" if is_mip(zero) else "clp")
    if status == "OPTIMAL" and holds_strictly(probe, y):
        return moved(model, y)
    return None


def _solve_rational(a, b):
    """x with a x = b, exactly (a square, in Fractions); None when singular."""
    n = len(a)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for k in range(n):
        p = next((i for i in range(k, n) if m[i][k] != 0), None)
        if p is None:
            return None
        m[k], m[p] = m[p], m[k]
        for i in range(n):
            if i != k and m[i][k] != 0:
                f = m[i][k] / m[k][k]
                m[i] = [u - f * v for u, v in zip(m[i], m[k])]
    return [m[i][n] / m[i][i] for i in range(n)]


def _lagrangian_bound(cols, rows, columns, c, y):
    """min c.x over every x within the column bounds that meets each row
    (lower, upper) exactly is at least sum_j d_j x_j at the bound the sign
    of d_j calls for, plus sum_i y_i s_i at the side that of y_i calls for,
    with d = c - A'y: exact for any y.  `columns[j]` lists (i, a_ij).  None
    when a term needs a bound or side that is not there."""
    bound = Fraction(0)
    for j, (lb, ub, _, _) in enumerate(cols):
        d = c[j] - sum(y[i] * v for i, v in columns[j])
        if d != 0:
            end = lb if d > 0 else ub
            if abs(end) >= 1e20:
                return None
            bound += d * Fraction(end)
    for yi, (lb, ub, _) in zip(y, rows):
        if yi != 0:
            side = lb if yi > 0 else ub
            if abs(side) >= 1e20:
                return None
            bound += yi * Fraction(side)
    return bound


def _by_columns(cols, rows):
    """The matrix by columns: entry j lists (i, a_ij), in Fractions."""
    columns = [[] for _ in cols]
    for i, (_, _, t) in enumerate(rows):
        for j, cs in t.items():
            v = sum(Fraction(a) for a in cs)
            if v != 0:
                columns[j].append((i, v))
    return columns


def _highs_basis(model, zero_objective=False):
    """HiGHS's final basis of `model` as an LP, with presolve and then
    without: an optimal one, or with `zero_objective` any valid one (HiGHS
    ends an infeasible LP on a basis too).  None without one."""
    import highspy

    for presolve in (True, False):
        h = _highs_for(model, zero_objective=zero_objective, presolve=presolve)
        h.run()
        basis = h.getBasis()
        if zero_objective and basis.valid:
            return basis
        if h.getModelStatus() == highspy.HighsModelStatus.kOptimal:
            return basis
    return None


def _dense(entries, m):
    """A column given as (row, value) pairs, as a list of m Fractions."""
    out = [Fraction(0)] * m
    for i, v in entries:
        out[i] += v
    return out


def _basis_start(cols, rows, columns, col_status, row_status):
    """The bounded form of the LP of `cols` and the rows for a simplex in
    rationals, set at a basis of HiGHS: variables 0..n-1 are the columns,
    n..n+m-1 the rows' activities (A x - r = 0).  (lower, upper, entries,
    value, basic): bounds in Fractions (None where there is none), each
    variable's column as (row, value) pairs, the nonbasic variables' values
    at the bound their status names, and the basic variables.  None when
    the basis is not of size m."""
    import highspy

    status = highspy.HighsBasisStatus
    n, m = len(cols), len(rows)

    def finite(v):
        return None if abs(v) >= 1e20 else Fraction(v)

    lower = [finite(c[0]) for c in cols] + [finite(r[0]) for r in rows]
    upper = [finite(c[1]) for c in cols] + [finite(r[1]) for r in rows]
    entries = list(columns) + [[(i, Fraction(-1))] for i in range(m)]
    value = [Fraction(0)] * (n + m)
    basic = []
    for k, st in enumerate(list(col_status) + list(row_status)):
        if st == status.kBasic:
            basic.append(k)
        elif st == status.kUpper and upper[k] is not None:
            value[k] = upper[k]
        elif st != status.kZero and lower[k] is not None:
            value[k] = lower[k]
        elif st != status.kZero and upper[k] is not None:
            value[k] = upper[k]
    if len(basic) != m:
        return None
    return lower, upper, entries, value, basic


def _exact_duals(cols, rows, columns, c, col_status, row_status, max_pivots=100,
                 ending=None):
    """The exact duals of each basis that the dual simplex, in rationals,
    passes through from HiGHS's basis (given by its statuses) on the LP of
    `cols` and the rows.  HiGHS ends on a basis that is optimal within its
    tolerances; exactly, its point can lie outside a bound (40084072: a
    column 3.9e-10 below its bound of -5, where its exact reduced cost is
    1.18e12, was worth 457 of the objective), and then that basis's duals
    bound the optimum of the model as it stands only loosely.  Pivots
    restore the bounds exactly: the variable that leaves is the one of
    least index among those outside a bound, and ties of the ratio test
    go to the least index too, so that the simplex cannot cycle."""
    n, m = len(cols), len(rows)
    start = _basis_start(cols, rows, columns, col_status, row_status)
    if start is None:
        return
    lower, upper, entries, value, basic = start
    cost = list(c) + [Fraction(0)] * m

    def column(k):
        return _dense(entries[k], m)

    for _ in range(max_pivots + 1):
        in_basis = set(basic)
        b = [column(k) for k in basic]  # b[p][i]: B's column p
        # B' y = c_B.
        y = _solve_rational(b, [cost[k] for k in basic])
        if y is None:
            return
        yield y
        rhs = [Fraction(0)] * m
        for k in range(n + m):
            if k not in in_basis and value[k] != 0:
                for i, v in entries[k]:
                    rhs[i] -= v * value[k]
        # B x_B = rhs, with B's rows as the rows of the model.
        xb = _solve_rational([[b[p][i] for p in range(m)] for i in range(m)], rhs)
        if xb is None:
            return
        out = [(k, p) for p, k in enumerate(basic)
               if (lower[k] is not None and xb[p] < lower[k])
               or (upper[k] is not None and xb[p] > upper[k])]
        if not out:
            if ending is not None:
                ending.append("feasible")
            return
        leaving, p = min(out)
        below = lower[leaving] is not None and xb[p] < lower[leaving]
        # Row p of B^-1: B' w = e_p.
        w = _solve_rational(b, [Fraction(int(q == p)) for q in range(m)])
        best = None
        for k in range(n + m):
            if k in in_basis or (lower[k] is not None and lower[k] == upper[k]):
                continue
            alpha = sum(w[i] * v for i, v in entries[k])
            if alpha == 0:
                continue
            d = cost[k] - sum(y[i] * v for i, v in entries[k])
            at_upper = upper[k] is not None and value[k] == upper[k]
            at_lower = lower[k] is not None and value[k] == lower[k] and not at_upper
            # Moving k must move x_leaving back towards its bound.
            up = (alpha < 0) == below
            if at_lower and up:
                ratio = max(d, Fraction(0)) / abs(alpha)
            elif at_upper and not up:
                ratio = max(-d, Fraction(0)) / abs(alpha)
            elif not at_lower and not at_upper:
                ratio = abs(d) / abs(alpha)
            else:
                continue
            if best is None or ratio < best[0]:
                best = (ratio, k)
        if best is None:
            if ending is not None:
                ending.append("infeasible")
            return  # no point meets the rows and bounds exactly
        entering = best[1]
        value[leaving] = lower[leaving] if below else upper[leaving]
        value[entering] = Fraction(0)
        basic[p] = entering


def _integer_ceil(v):
    """The least integer >= v, with fennix's guard against the last bit of
    a quotient (3.0000000000000004 gives 3), relative to v: a side of 1e-12
    is no rounding of 0 (-18 x9 - 2 x10 <= -1e-12 over 0-1 columns asks for
    x9 = 1, and a point with x9 = 0 holds no such row)."""
    return float(math.ceil(v - 1e-12 * abs(v)))


def with_integer_sides(model):
    """`model` with the sides of each row whose coefficients are integers
    (after merging, none zero) over integer columns rounded inward to
    integers: its activity at an integer point is an integer."""
    rows = []
    for lb, ub, terms in model["rows"]:
        merged = {j: a for j, a in _row_terms(terms).items() if a != 0}
        if merged and all(model["cols"][j][3] and a.denominator == 1 and abs(a) <= 2**53
                          for j, a in merged.items()):
            lb = _integer_ceil(lb) if lb > -INF else lb
            ub = -_integer_ceil(-ub) if ub < INF else ub
        rows.append([lb, ub, terms])
    return dict(model, rows=rows)


def _row_terms(terms):
    """A row's coefficients by column, summed exactly."""
    return {j: sum(Fraction(a) for a in cs) for j, cs in terms.items()}


# How far a sum of doubles may stray from its exact value, relative to its
# terms, for a row to count as met "exactly".
ROUNDING = 1e-12


def holds_exactly_somewhere(model, x):
    """True when some point with x's integer values meets every bound
    exactly and every row within the rounding of its terms (1e-12 of its
    side and of the terms at x: a side of 0.3 written as a double is not
    0.1 + 0.2), False when the dual simplex in rationals (no objective, from
    HiGHS's basis) proves that none does, None when neither is shown.
    45065632: HiGHS's point misses a row of side -178.35 by 1.3e-7 (7e-10 of
    its terms), within 1e-9 (1 + |side|), and no point with its integer
    values does better than 1e-12."""
    cols = [[v, v, 0.0, False] if c[3] else [c[0], c[1], 0.0, False]
            for c, v in zip(model["cols"], x)]
    rows = []
    for lb, ub, terms in model["rows"]:
        size = sum(abs(a * x[j]) for j, cs in terms.items() for a in cs)
        rows.append([lb - ROUNDING * (1 + abs(lb) + size),
                     ub + ROUNDING * (1 + abs(ub) + size), terms])
    return _has_exact_point(dict(model, cols=cols, rows=rows))


def _has_exact_point(model):
    """True when the dual simplex in rationals (no objective, from HiGHS's
    basis) ends at a point that meets every row and bound of the LP `model`
    exactly, False when it proves there is none, None when neither is
    shown."""
    cols, rows = model["cols"], model["rows"]
    basis = _highs_basis(model, zero_objective=True)
    if basis is None:
        return None
    ending = []
    for _ in _exact_duals(cols, rows, _by_columns(cols, rows), [Fraction(0)] * len(cols),
                          basis.col_status, basis.row_status, ending=ending):
        pass
    return {"feasible": True, "infeasible": False}.get(ending[0] if ending else None)


def relaxation_is_unbounded_exactly(model, seconds=10.0):
    """True when the primal simplex in rationals, from HiGHS's basis of the
    LP relaxation, ends on a direction that no bound or row side blocks and
    that improves the objective: with any point of the model, the model is
    unbounded (a rational ray scales to an integral one).  91071672: HiGHS's
    exact duals leave -1.1e-11 on a row without an upper side, and the ray
    takes components of 1e12 to show.  False when the simplex ends on an
    optimum; None when HiGHS's basis is not exactly feasible or the simplex
    runs out of time (nothing is settled)."""
    cols = [[c[0], c[1], c[2], False] for c in model["cols"]]
    basis = _highs_basis(dict(model, cols=cols))
    if basis is None:
        return None
    rows = model["rows"]
    n, m = len(cols), len(rows)
    start = _basis_start(cols, rows, _by_columns(cols, rows), basis.col_status,
                         basis.row_status)
    if start is None:
        return None
    lower, upper, entries, value, basic = start
    sense = -1 if model["maximize"] else 1
    cost = [sense * Fraction(c[2]) for c in cols] + [Fraction(0)] * m

    def column(k):
        return _dense(entries[k], m)

    def outside(k, v):
        return (lower[k] is not None and v < lower[k]) or (upper[k] is not None and v > upper[k])

    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        in_basis = set(basic)
        b = [column(k) for k in basic]
        by_rows = [[b[p][i] for p in range(m)] for i in range(m)]
        rhs = [Fraction(0)] * m
        for k in range(n + m):
            if k not in in_basis and value[k] != 0:
                for i, v in entries[k]:
                    rhs[i] -= v * value[k]
        xb = _solve_rational(by_rows, rhs)
        y = _solve_rational(b, [cost[k] for k in basic])
        if xb is None or y is None:
            return None
        if any(outside(k, v) for k, v in zip(basic, xb)):
            return None
        # Bland's rule: the least index that improves enters, ties of the
        # ratio test leave by least index; the simplex cannot cycle.
        entering = None
        for k in range(n + m):
            if k in in_basis:
                continue
            d = cost[k] - sum(y[i] * v for i, v in entries[k])
            if d < 0 and (upper[k] is None or value[k] < upper[k]):
                entering, step = k, 1
                break
            if d > 0 and (lower[k] is None or value[k] > lower[k]):
                entering, step = k, -1
                break
        if entering is None:
            return False
        dx = _solve_rational(by_rows, [-step * v for v in column(entering)])
        end = upper[entering] if step > 0 else lower[entering]
        block = None if end is None else (abs(end - value[entering]), -1)
        for p, (k, v, x) in enumerate(zip(basic, dx, xb)):
            end = upper[k] if v > 0 else lower[k] if v < 0 else None
            if end is not None:
                ratio = (end - x) / v
                if block is None or ratio < block[0] or (ratio == block[0] and block[1] >= 0
                                                          and k < basic[block[1]]):
                    block = (ratio, p)
        if block is None:
            # The ray, checked on the model itself: every column and row
            # moves only where it has no bound on that side, and it gains.
            r = [Fraction(0)] * n
            for k, v in [(entering, Fraction(step))] + list(zip(basic, dx)):
                if k < n:
                    r[k] = v
            moves = r + [sum(v * r[j] for j, v in _row_terms(rows[i][2]).items())
                         for i in range(m)]
            return (all((v <= 0 or upper[k] is None) and (v >= 0 or lower[k] is None)
                            for k, v in enumerate(moves))
                    and sum(cost[j] * r[j] for j in range(n)) < 0)
        ratio, p = block
        if p < 0:
            value[entering] += step * ratio
            continue
        leaving = basic[p]
        value[leaving] = upper[leaving] if dx[p] > 0 else lower[leaving]
        value[entering] += step * ratio
        basic[p] = entering
    return None


def exact_objective_bound(model, x, cap=None):
    """A bound, exact in rationals, on the objective of every point that
    keeps x's integer values and meets every bound and row exactly (an upper
    bound when maximising): the best Lagrangian bound of the exact duals of
    the bases from HiGHS's optimal one on to the exact optimum (see
    _exact_duals).  None when HiGHS gives no optimal basis, or no basis's
    duals give a finite bound.

    Where HiGHS gives no optimal basis because it calls the LP unbounded,
    `cap` (an objective value, offset included) asks again with one more
    row that holds the objective to it: 47014612, where HiGHS's UNBOUNDED
    is false and its better point gains only through a row 6.7e-4 x <= 0
    held within 1e-9 beside an exact dual of 7.4e16.  That LP's bound
    counts for the model only once the dual simplex ends on a basis whose
    point meets every row exactly and the bound falls short of the cap: a
    point beyond the bound, joined to that exact point, would cross values
    between the bound and the cap, which the capped LP does not have."""
    cols = [[v, v, c[2], False] if c[3] else list(c) for c, v in zip(model["cols"], x)]
    lp = dict(model, cols=cols)
    rows = model["rows"]
    basis = _highs_basis(lp)
    ending = None
    if basis is None and cap is not None:
        terms = {j: [col[2]] for j, col in enumerate(cols) if col[2] != 0.0}
        side = cap - model["offset"]
        rows = rows + [[-INF, side, terms] if model["maximize"] else [side, INF, terms]]
        basis = _highs_basis(dict(lp, rows=rows))
        ending = []
    if basis is None:
        return None
    columns = _by_columns(cols, rows)
    sense = -1 if model["maximize"] else 1
    c = [sense * Fraction(col[2]) for col in cols]
    best = None
    for y in _exact_duals(cols, rows, columns, c, basis.col_status, basis.row_status,
                          ending=ending):
        bound = _lagrangian_bound(cols, rows, columns, c, y)
        if bound is not None and (best is None or bound > best):
            best = bound
    if best is None:
        return None
    if ending is not None:
        # In the minimising sense: best <= sense * (cap - offset) reaches the cap.
        if ending != ["feasible"] or best <= sense * (Fraction(cap) - Fraction(model["offset"])):
            return None
    return model["offset"] + sense * float(best)


def beats_exactly(model, x, value, margin):
    """False only when it is proven that no point with x's integer values
    that meets its rows exactly beats `value` by `margin`: then x's gain
    comes from the room the rows' tolerance leaves (40078952: a column of
    coefficient 5.5e-4 moved by 1.8e-3 in an equality row of side 2.4e6).
    Where HiGHS calls that LP unbounded, its objective is capped at 100
    margins beyond `value` (see exact_objective_bound).

    Where no point with x's integer values meets the rows even to the
    rounding of their terms (see holds_exactly_somewhere), none beats
    anything: 1000004235, whose HiGHS point gains 174 with x11 = 1 by
    leaning on rows it misses by 1e-10 of their sides, and which HiGHS
    itself calls infeasible once those integers are fixed, so that it
    gives no basis to bound the objective with."""
    if holds_exactly_somewhere(model, x) is False:
        return False
    room = 100.0 * margin
    bound = exact_objective_bound(model, x, value + room if model["maximize"] else value - room)
    if bound is None:
        return True
    return bound > value + margin if model["maximize"] else bound < value - margin


RAY_BOX = 1e9


def _ray_model(model):
    """The ray LP of `model`: the directions r of its recession cone (a.r on
    the side of each finite row side, r_j likewise for the column bounds)
    whose objective gain is exactly 1, as its last row.  None without an
    objective."""
    cone = [[0.0 if lb > -INF else -INF, 0.0 if ub < INF else INF, 0.0, False]
            for lb, ub, _, _ in model["cols"]]
    rows = [[0.0 if lb > -INF else -INF, 0.0 if ub < INF else INF, t]
            for lb, ub, t in model["rows"]]
    unit = 1.0 if model["maximize"] else -1.0
    gain = {j: [c[2]] for j, c in enumerate(model["cols"]) if c[2] != 0.0}
    if not gain:
        return None
    return dict(model, cols=cone, rows=rows + [[unit, unit, gain]], hint=None,
                offset=0.0)


def improving_ray(model):
    """True when HiGHS finds a direction r of the model's recession cone
    with an objective gain of 1 (see _ray_model) that holds on every row to
    1e-9 of its terms: a feasible model is then unbounded, whatever its
    optimum."""
    ray_model = _ray_model(model)
    if ray_model is None:
        return False
    cone, rows = ray_model["cols"], ray_model["rows"][:-1]
    unit = ray_model["rows"][-1][0]
    status, r = solve_highs_point(ray_model, zero_objective=True)
    if status.startswith("HIGHS_"):
        # HiGHS can give up on the open cone (30068332: "Unknown") where a ray
        # exists whose components reach 3.5e6 per unit of gain; within a box
        # of 1e9 it finds one.  The box only asks for a ray of moderate size.
        boxed = [[max(lb, -RAY_BOX), min(ub, RAY_BOX), c, i] for lb, ub, c, i in cone]
        _, r = solve_highs_point(dict(ray_model, cols=boxed), zero_objective=True)
    if r is None:
        return False
    r = [min(max(v, c[0]), c[1]) for v, c in zip(r, cone)]
    for lb, ub, terms in rows:
        act = _exact_activity(terms, r)
        size = sum(abs(a * r[j]) for j, cs in terms.items() for a in cs)
        if (lb == 0.0 and act < -1e-9 * size) or (ub == 0.0 and act > 1e-9 * size):
            return False
    return unit * sum(c[2] * v for c, v in zip(model["cols"], r)) > 0.5


def exact_ray(model):
    """True when the dual simplex in rationals (no objective, from HiGHS's
    basis) finds a point of the ray LP (see improving_ray) that meets its
    rows and bounds exactly: a direction of the recession cone that improves
    the objective by exactly 1, so that with any point the model is
    unbounded (a rational ray scales to an integral one).  False when it
    proves there is none, None when neither is shown.  2000614358: HiGHS's
    ray misses an equality row by a lone component of 3e-10, and HiGHS calls
    the model optimal at 5.6e10."""
    ray_model = _ray_model(model)
    return False if ray_model is None else _has_exact_point(ray_model)


def judge(model, solver):
    """(verdict, text) for one solve: "agree", or the judgement of a
    disagreement with both points checked:
      "clear_wrong"  fennix's answer is refuted by a point that holds within
                     1e-9, or fennix's point misses the stated tolerance;
      "peer_wrong"   HiGHS's answer is refuted the same way;
      "tolerance"    the answers differ only by what a tolerance decides;
      "unproven"     fennix returned a point that holds, as FEASIBLE;
      "time_limit"   fennix's search ended on the time limit (NOT_SOLVED);
      "no_answer"    fennix gave no verdict (NOT_SOLVED, ABNORMAL, ...);
      "peer_silent"  HiGHS gave no verdict, and fennix's point (if any) holds.
    """
    status, obj, x = solve_fennix(model, solver)
    if status == "INFEASIBLE" and model.get("witness") is not None:
        if witness_holds(model, model["witness"]):
            return "clear_wrong", "INFEASIBLE, while the model's own far point holds exactly"
    # fennix holds a row of integer coefficients over integer columns
    # exactly, within its sides rounded inward to integers: so is the model
    # that HiGHS gets and that every point is judged on.
    model = with_integer_sides(model)
    peer, y = solve_highs_point(model)
    if status in ("OPTIMAL", "FEASIBLE"):
        why = point_violation(model, x)
        if why:
            return "clear_wrong", f"{status} point misses the tolerance: {why}"
        if abs(obj - objective(model, x)) > 1e-6 * (1 + abs(obj)):
            return "clear_wrong", f"objective {obj!r} is not the point's"
    sense = -1.0 if model["maximize"] else 1.0
    if status == "FEASIBLE":
        return "unproven", "FEASIBLE: a point that holds, without proof"
    if status == "NOT_SOLVED":
        return "time_limit", "NOT_SOLVED on the time limit"
    if status not in ("OPTIMAL", "INFEASIBLE", "UNBOUNDED"):
        return "no_answer", status
    if peer.startswith("HIGHS_"):
        return "peer_silent", peer
    if status == peer == "OPTIMAL":
        peer_obj = objective(model, moved(model, y))
        slack = 1e-6 * max(1.0, abs(peer_obj))
        if abs(obj - peer_obj) <= slack:
            return "agree", ""
        if sense * (peer_obj - obj) < 0:  # HiGHS's is better
            if holds_strictly(model, y):
                if not beats_exactly(model, moved(model, y), obj, slack):
                    return "tolerance", (f"HiGHS's better {peer_obj!r} gains only within the "
                                         "tolerance: exactly, its integer values cannot beat "
                                         f"{obj!r}")
                return "clear_wrong", f"OPTIMAL {obj!r}, HiGHS's point gives {peer_obj!r}"
            return "tolerance", f"HiGHS's better {peer_obj!r} holds only within a tolerance"
        return "peer_wrong", f"fennix's point gives {obj!r}, HiGHS's optimum {peer_obj!r}"
    if status == peer:
        return "agree", ""
    if status == "INFEASIBLE":
        if peer == "UNBOUNDED":
            _, y = solve_highs_point(model, zero_objective=True, presolve=False)
        if holds_strictly(model, y):
            if holds_exactly_somewhere(model, moved(model, y)) is False:
                return "tolerance", (f"HiGHS {peer} with a point that holds within 1e-9, but "
                                     "no point with its integer values meets the rows exactly")
            return "clear_wrong", f"INFEASIBLE, HiGHS's point holds ({peer})"
        return "tolerance", f"HiGHS {peer} with a point that holds only within a tolerance"
    if status == "OPTIMAL":  # HiGHS: INFEASIBLE or UNBOUNDED
        if peer == "INFEASIBLE":
            return ("peer_wrong" if holds_strictly(model, x) else "tolerance"), \
                "HiGHS INFEASIBLE, fennix's point holds"
        margin = 1e-5 * (1 + abs(obj))
        better = better_point(model, obj, margin)
        if better is not None:
            if not beats_exactly(model, better, obj, margin):
                return "tolerance", ("HiGHS UNBOUNDED with a better point that gains only "
                                     "within the tolerance: exactly, its integer values "
                                     f"cannot beat {obj!r}")
            return "clear_wrong", "OPTIMAL, HiGHS UNBOUNDED with a better point"
        return "peer_wrong", "HiGHS UNBOUNDED, no better point exists"
    # fennix UNBOUNDED.
    if peer == "OPTIMAL":
        peer_obj = objective(model, moved(model, y))
        if better_point(model, peer_obj, 1e3 * (1 + abs(peer_obj))) is not None:
            return "peer_wrong", "HiGHS's optimum is beaten far"
        if improving_ray(model):
            return "peer_wrong", "HiGHS's optimum is refuted by an improving ray"
        if relaxation_is_unbounded_exactly(model):
            return "peer_wrong", "HiGHS's optimum is refuted by a ray found in rationals"
        if exact_ray(model):
            return "peer_wrong", "HiGHS's optimum is refuted by an exact ray (the ray LP solved in rationals)"
        return "clear_wrong", f"UNBOUNDED, HiGHS's optimum {peer_obj!r} holds"
    # HiGHS INFEASIBLE: a point of the model settles it.
    _, y = solve_highs_point(model, zero_objective=True, presolve=False)
    if holds_strictly(model, y):
        return "peer_wrong", "HiGHS INFEASIBLE, its own point without presolve holds"
    zero = dict(model, cols=[[lb, ub, 0.0, i] for lb, ub, _, i in model["cols"]])
    z_status, _, z = solve_fennix(zero, solver)
    if z_status == "OPTIMAL" and point_violation(model, z) is None:
        return "tolerance", "HiGHS INFEASIBLE, fennix's point holds within the tolerance"
    return "clear_wrong", "UNBOUNDED without a point of the model"


VERDICTS = ("agree", "peer_wrong", "tolerance", "peer_silent", "unproven", "time_limit",
            "no_answer", "clear_wrong")


def check(seed):
    """(family, [(solver, verdict, text)...]) for one seed."""
    family = family_of(seed)
    model = make_model(seed)
    solvers = ["cbc"] if is_mip(model) else ["clp", "cbc"]
    return family, [(s, *judge(model, s)) for s in solvers]


def worker(start, count):
    """Runs seeds [start, start + count); prints 'S seed' before each solve
    and 'V family verdict solver text' for each solve, so that the parent
    knows where a crash was; 'P 1' and 'P 0' around each solve of HiGHS, so
    that it knows whose hang it was."""
    global _ANNOUNCE_PEER
    _ANNOUNCE_PEER = True
    for seed in range(start, start + count):
        print(f"S {seed}", flush=True)
        family, results = check(seed)
        for solver, verdict, text in results:
            print(f"V {family} {verdict} {solver} {text}", flush=True)
    print("D", flush=True)


class _LineReader:
    """Lines from a pipe's file descriptor, read with os.read as select()
    reports data, so that no line waits in a buffer that select() does not
    see."""

    def __init__(self, fd):
        self._fd = fd
        self._pending = b""

    def next_line(self, timeout):
        """The next line (with its newline; "" at the end of the stream), or
        None when none is complete within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self._fd], [], [], max(left, 0.0))
            if not ready:
                return None
            chunk = os.read(self._fd, 65536)
            if not chunk:
                line, self._pending = self._pending, b""
                return line.decode(errors="replace")
            self._pending += chunk
        line, _, self._pending = self._pending.partition(b"\n")
        return line.decode(errors="replace") + "\n"


def run(start, count, chunk, quiet=False):
    """Runs seeds [start, start + count) in worker processes; prints every
    disagreement and a table of verdicts per family.  True when there is no
    clear wrong answer, no solve without an answer, no abort and no hang of
    fennix (a hang or crash inside HiGHS is counted apart, as peer_hangs or
    peer_aborts)."""
    table = {f: dict.fromkeys(VERDICTS + ("models", "aborts", "hangs", "peer_hangs",
                                          "peer_aborts"), 0)
             for f in FAMILIES}
    seed = start
    end = start + count
    while seed < end:
        n = min(chunk, end - seed)
        proc = subprocess.Popen(
            [sys.executable, __file__, "--worker", str(seed), str(n)],
            stdout=subprocess.PIPE, env=os.environ)
        # The worker's lines are read from the pipe as they come, without a
        # buffer of the reader's own: select() knows nothing of lines that a
        # buffered reader already holds, and under load a worker's "P 1"
        # arrived beside the line before it, sat in that buffer while
        # HiGHS ran past its limit, and the wait was charged to fennix.
        reader = _LineReader(proc.stdout.fileno())
        last = None
        done = False
        hung = False
        # fennix's time on the model so far is the time since its start less
        # HiGHS's; HiGHS's own solve is timed on its own.
        model_start = time.monotonic()
        peer_spent = 0.0
        peer_since = None
        while True:
            now = time.monotonic()
            if peer_since is not None:
                wait = peer_since + HANG_SECONDS - now
            else:
                wait = model_start + peer_spent + HANG_SECONDS - now
            line = reader.next_line(max(wait, 0.0))
            if line is None:
                hung = "peer" if peer_since is not None else "fennix"
                proc.kill()
                break
            if not line:
                break
            tag, _, rest = line.rstrip("\n").partition(" ")
            if tag == "S":
                last = int(rest)
                table[family_of(last)]["models"] += 1
                model_start = time.monotonic()
                peer_spent = 0.0
                peer_since = None
            elif tag == "P":
                if rest == "1":
                    peer_since = time.monotonic()
                elif peer_since is not None:
                    peer_spent += time.monotonic() - peer_since
                    peer_since = None
            elif tag == "V":
                family, verdict, solver, text = (rest.split(" ", 3) + [""])[:4]
                table[family][verdict] += 1
                if verdict != "agree":
                    print(f"seed {last} {family} {solver}: {verdict}: {text}", flush=True)
            elif tag == "D":
                done = True
        rc = proc.wait()
        if done:
            seed += n
        elif last is None:
            sys.exit(f"worker failed to start (exit {rc})")
        else:
            if not hung and peer_since is not None:
                hung = "peer_died"
            what = {"peer": "peer_hangs", "fennix": "hangs", "peer_died": "peer_aborts",
                    False: "aborts"}[hung]
            table[family_of(last)][what] += 1
            print(f"seed {last}: " + {
                "peer": f"HiGHS gave no answer within {HANG_SECONDS} s",
                "fennix": f"fennix gave no answer within {HANG_SECONDS} s",
                "peer_died": f"worker died with exit {rc} inside HiGHS",
                False: f"worker died with exit {rc}"}[hung], flush=True)
            seed = last + 1
        if not quiet:
            models = sum(t["models"] for t in table.values())
            print(f"... {models} models so far", file=sys.stderr, flush=True)
    columns = ("models",) + VERDICTS + ("aborts", "hangs", "peer_hangs", "peer_aborts")
    print("family".ljust(18) + "".join(c.rjust(13) for c in columns))
    total = dict.fromkeys(columns, 0)
    for family, row in table.items():
        print(family.ljust(18) + "".join(str(row[c]).rjust(13) for c in columns))
        for c in columns:
            total[c] += row[c]
    print("all".ljust(18) + "".join(str(total[c]).rjust(13) for c in columns))
    print(f"{total['models']} models, {total['clear_wrong']} clear wrong, "
          f"{total['no_answer']} without an answer, {total['aborts']} aborts, "
          f"{total['hangs']} hangs (HiGHS, not counted: {total['peer_hangs']} hangs, "
          f"{total['peer_aborts']} crashes)")
    return not (total["clear_wrong"] or total["no_answer"] or total["aborts"]
                or total["hangs"])


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--worker":
        worker(int(sys.argv[2]), int(sys.argv[3]))
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--start", type=int, default=0)
    parser.add_argument("--chunk", type=int, default=2000)
    args = parser.parse_args()
    sys.exit(0 if run(args.start, args.count, args.chunk) else 1)


if __name__ == "__main__":
    main()
