"""An LP with free columns is proven optimal by its duals alone: the
simplex's rounding on the reduced costs of free columns (1e-13 of terms of
20) is taken out of the duals instead of being weighed at values of 1e15,
which had every such LP solved a second time (bench/bench_fennix_free_columns.py
times it).  The optimum is the one of the same LP with its free columns
boxed, and the duals returned prove it on the model."""

import math
import random
from fractions import Fraction

import fennix
import pytest

INF = math.inf


def free_column_lp(seed, box=None, n=2000, n_free=200, rows_mixed=800):
    rng = random.Random(seed)
    n_bounded = n - n_free
    b = fennix.Fennix()
    cols = []
    for j in range(n):
        lb, ub = ((0.0, rng.choice([1.0, 10.0, 100.0])) if j < n_bounded
                  else ((-INF, INF) if box is None else (-box, box)))
        c = round(rng.uniform(-10, 10), 3)
        v = b.add_var()
        b.set_var_lower_bound(v, lb)
        b.set_var_upper_bound(v, ub)
        b.set_var_objective_coefficient(v, c)
        cols.append((lb, ub, c))
    x0 = [rng.uniform(0, cols[j][1]) for j in range(n_bounded)]
    rows = []
    for k in range(n_free):
        terms = {n_bounded + k: -1.0}
        for _ in range(6):
            j = rng.randrange(n_bounded)
            terms[j] = terms.get(j, 0.0) + round(rng.uniform(-5, 5), 3)
        x0.append(sum(a * x0[j] for j, a in terms.items() if j < n_bounded))
        rows.append((0.0, 0.0, terms))
    for _ in range(rows_mixed):
        terms = {}
        for _ in range(10):
            j = rng.randrange(n)
            terms[j] = terms.get(j, 0.0) + round(rng.uniform(-10, 10), 3)
        activity = sum(a * x0[j] for j, a in terms.items())
        kind = rng.random()
        rows.append((activity - rng.uniform(0, 20) if kind < 0.7 else -INF,
                     activity + rng.uniform(0, 20) if kind > 0.3 else INF, terms))
    for lb, ub, terms in rows:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, lb)
        b.set_constraint_upper_bound(i, ub)
        for j, a in terms.items():
            b.add_term_to_constraint(i, j, a)
    return b, cols, rows


def dual_bound(cols, rows, y):
    """The weak-duality bound of the duals `y` (exactly, in rationals), or
    None when a reduced cost points at a missing bound beyond 1e-9."""
    reduced = [Fraction(c) for _, _, c in cols]
    bound = Fraction(0)
    for (lb, ub, terms), yi in zip(rows, y):
        if yi == 0:
            continue
        side = lb if yi > 0 else ub
        if not math.isfinite(side):
            if abs(yi) > 1e-9:
                return None
            continue
        bound += Fraction(yi) * Fraction(side)
        for j, a in terms.items():
            reduced[j] -= Fraction(a) * Fraction(yi)
    for (lb, ub, _), d in zip(cols, reduced):
        if d == 0:
            continue
        at = lb if d > 0 else ub
        if not math.isfinite(at):
            if abs(d) > 1e-9:
                return None
            continue
        bound += d * Fraction(at)
    return float(bound)


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_free_columns_proven_as_their_boxed_twin(seed):
    free, cols, rows = free_column_lp(seed)
    boxed, _, _ = free_column_lp(seed, box=1e4)
    helper = fennix.ModelSolverHelper("clp")
    helper.solve(free)
    assert helper.status().name == "OPTIMAL", helper.status_string()
    value = helper.objective_value()
    twin = fennix.ModelSolverHelper("clp")
    twin.solve(boxed)
    assert twin.status().name == "OPTIMAL"
    assert value == pytest.approx(twin.objective_value(), rel=1e-9)
    bound = dual_bound(cols, rows, list(helper.dual_values()))
    assert bound is not None
    assert bound == pytest.approx(value, rel=1e-7)
