"""Random 0-1 knapsacks (1-3 rows, 2-12 items; uncorrelated, equal and
strongly correlated profits) solved by fennix's "cbc" under its parameter
settings and compared with brute force.

    .venv/bin/python tools/fennix_knapsack_check.py [COUNT] [SEED]
"""

import itertools
import math
import random
import sys

import fennix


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


def main(count, seed):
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


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000,
                  int(sys.argv[2]) if len(sys.argv) > 2 else 0))
