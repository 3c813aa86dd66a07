"""MIPs whose bins (tables, knapsacks) are interchangeable: "cbc" searches
one ordering of the bins only, and must still reach the optimum; models that
are nearly symmetric (one bin differs in one datum) must not be treated as
symmetric.  Every answer is checked against brute force over all
assignments, and every point against the model's own rows."""

import itertools
import math
import pathlib

import fennix
import pytest

INF = math.inf
SAMPLES = pathlib.Path("/usr/share/coin/Data/Sample")


class Assignment:
    """Items into bins: x[i][t] = 1 puts item i into bin t; each item goes
    into exactly one bin (`exact`) or at most one.  Bin t holds
    sum weight(i, t) x[i][t] <= capacity[t], or <= capacity[t] y[t] where
    `open_cost` prices an opened bin y[t].  Two items in one bin cost
    pair_cost[(a, b)] through z >= x[a][t] + x[b][t] - 1.  Minimised:
    sum cost(i, t) x[i][t] + pair and opening costs."""

    def __init__(self, n, capacity, weight=lambda i, t: 1, cost=lambda i, t: 0,
                 pair_cost=None, open_cost=None, exact=True):
        self.n, self.capacity, self.weight, self.cost = n, capacity, weight, cost
        self.pair_cost = pair_cost or {}
        self.open_cost = open_cost
        self.exact = exact
        k = len(capacity)
        self.cols, self.rows = [], []
        self.x = [[self._column(0, 1, cost(i, t), True) for t in range(k)]
                  for i in range(n)]
        y = ([self._column(0, 1, open_cost(t), True) for t in range(k)]
             if open_cost else None)
        for i in range(n):
            self.rows.append([1 if exact else -INF, 1,
                              {self.x[i][t]: 1 for t in range(k)}])
        for t in range(k):
            terms = {self.x[i][t]: weight(i, t) for i in range(n)}
            if y:
                terms[y[t]] = -capacity[t]
                self.rows.append([-INF, 0, terms])
            else:
                self.rows.append([-INF, capacity[t], terms])
        for (a, b), c in self.pair_cost.items():
            for t in range(k):
                z = self._column(0, 1, c, True)
                self.rows.append([-1, INF, {z: 1, self.x[a][t]: -1,
                                            self.x[b][t]: -1}])

    def _column(self, lb, ub, obj, integer):
        self.cols.append([lb, ub, obj, integer])
        return len(self.cols) - 1

    def brute_force(self):
        k = len(self.capacity)
        choices = list(range(k)) + ([] if self.exact else [None])
        best = INF
        for bins in itertools.product(choices, repeat=self.n):
            value = 0.0
            feasible = True
            for t in range(k):
                items = [i for i in range(self.n) if bins[i] == t]
                load = math.fsum(self.weight(i, t) for i in items)
                if load > self.capacity[t] * (1 + 1e-12):
                    feasible = False
                    break
                value += sum(self.cost(i, t) for i in items)
                if self.open_cost and items:
                    value += self.open_cost(t)
            if not feasible:
                continue
            for (a, b), c in self.pair_cost.items():
                if bins[a] is not None and bins[a] == bins[b]:
                    value += c
            best = min(best, value)
        return best

    def solve(self, hint=None):
        model = fennix.Fennix()
        for lb, ub, obj, integer in self.cols:
            j = model.add_var()
            model.set_var_lower_bound(j, lb)
            model.set_var_upper_bound(j, ub)
            model.set_var_integrality(j, integer)
            model.set_var_objective_coefficient(j, obj)
        for lb, ub, terms in self.rows:
            i = model.add_linear_constraint()
            model.set_constraint_lower_bound(i, lb)
            model.set_constraint_upper_bound(i, ub)
            for j, a in terms.items():
                model.add_term_to_constraint(i, j, a)
        for j, v in (hint or {}).items():
            model.add_hint(j, v)
        helper = fennix.ModelSolverHelper("cbc")
        helper.set_time_limit_in_seconds(60)
        helper.solve(model)
        return helper

    def assert_holds(self, x):
        """`x` meets every bound and integrality exactly, every row within
        1e-9 of its side (the rows' data are small)."""
        for (lb, ub, _, integer), v in zip(self.cols, x):
            assert lb <= v <= ub and (not integer or v == round(v))
        for lb, ub, terms in self.rows:
            activity = math.fsum(a * x[j] for j, a in terms.items())
            assert lb - 1e-9 <= activity <= ub + 1e-9


DISLIKES = {(a, b): 1 + (3 * a + 5 * b) % 7
            for a in range(6) for b in range(a + 1, 6) if (a + b) % 3}
WEIGHTS = [0.37, 0.74, 1.11, 0.37, 1.48, 0.74]
PROFITS = [7, 3, 9, 4, 6, 5]

CASES = {
    # Symmetric: tables, bins and knapsacks that are all alike.
    "seating": lambda: Assignment(6, [2, 2, 2], pair_cost=DISLIKES),
    "seating_spare_seats": lambda: Assignment(
        5, [2, 2, 2],
        pair_cost={p: c for p, c in DISLIKES.items() if max(p) < 5}),
    "bin_packing": lambda: Assignment(
        6, [1.85] * 3, weight=lambda i, t: WEIGHTS[i],
        open_cost=lambda t: 1),
    "knapsacks": lambda: Assignment(
        6, [1.5] * 3, weight=lambda i, t: WEIGHTS[i],
        cost=lambda i, t: -PROFITS[i], exact=False),
    # Nearly symmetric: one bin differs in one datum.
    "seating_one_small_table": lambda: Assignment(6, [3, 2, 1],
                                                  pair_cost=DISLIKES),
    "seating_one_seat_weighs_more": lambda: Assignment(
        6, [2, 2, 2], weight=lambda i, t: 1 + 1e-6 * (i == 5 and t == 2),
        pair_cost=DISLIKES),
    "bin_packing_one_bin_dearer": lambda: Assignment(
        6, [1.85] * 3, weight=lambda i, t: WEIGHTS[i],
        open_cost=lambda t: 1 + 1e-7 * (t == 0)),
    "knapsacks_one_profit_apart": lambda: Assignment(
        6, [1.5] * 3, weight=lambda i, t: WEIGHTS[i],
        cost=lambda i, t: -PROFITS[i] - 1e-6 * (i == 2 and t == 1),
        exact=False),
    "knapsacks_one_smaller": lambda: Assignment(
        6, [1.5, 1.5, 1.48], weight=lambda i, t: WEIGHTS[i],
        cost=lambda i, t: -PROFITS[i], exact=False),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_optimum_of_brute_force(name):
    model = CASES[name]()
    helper = model.solve()
    assert helper.status() == fennix.OPTIMAL
    assert helper.objective_value() == pytest.approx(model.brute_force(),
                                                     abs=1e-9)
    model.assert_holds(list(helper.variable_values()))


@pytest.mark.parametrize("name", ["seating", "bin_packing", "knapsacks"])
def test_hint_in_another_order_of_the_bins(name):
    # The hint fills the last bins first: an ordering the search does not
    # keep, yet it is a solution and may be the answer's start.
    model = CASES[name]()
    k = len(model.capacity)
    hint = {}
    for i in range(model.n):
        for t in range(k):
            hint[model.x[i][t]] = 0.0
    # A greedy fill from the last bin, within each bin's capacity.
    load = [0.0] * k
    for i in range(model.n):
        for t in reversed(range(k)):
            if load[t] + model.weight(i, t) <= model.capacity[t]:
                load[t] += model.weight(i, t)
                hint[model.x[i][t]] = 1.0
                break
    helper = model.solve(hint)
    assert helper.status() == fennix.OPTIMAL
    assert helper.objective_value() == pytest.approx(model.brute_force(),
                                                     abs=1e-9)
    model.assert_holds(list(helper.variable_values()))


def test_sample_seating_plan_is_proven():
    # COIN-OR's sample seating plan: sixteen guests at five tables of four.
    path = SAMPLES / "wedding_16.mps"
    if not path.exists():
        pytest.skip("COIN-OR's sample data is not installed")
    model = fennix.Fennix()
    assert model.import_from_mps_file(str(path))
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_time_limit_in_seconds(300)
    helper.solve(model)
    assert helper.status() == fennix.OPTIMAL
    assert helper.objective_value() == pytest.approx(11.0, abs=1e-9)
    assert helper.best_objective_bound() == pytest.approx(11.0, abs=1e-9)
