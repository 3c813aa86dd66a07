"""Random MIPs with interchangeable blocks (identical bins, tables, machines)
solved by fennix's "cbc" and by HiGHS (highspy; one thread, gap 0), 10 s
each, through tools/fennix_differential.py's builders and checks.

    PYTHONPATH=build/dev/python .venv/bin/python tools/fennix_symmetry_check.py \
        [--count N] [--start SEED]

Seed s makes one model of kind KINDS[s % len(KINDS)]:
  seating     items into k identical bins (= 1 rows), a capacity per bin,
              pair costs y >= x_a + x_b - 1 per bin (a table's cost may be
              one column h_t >= c (x_a + x_b - 1), as in a seating plan);
  binpacking  items with weights into k identical bins, y_t >= x_it, the
              number of bins used minimised;
  knapsacks   k identical knapsacks, each item in at most one (<= 1 rows),
              profit maximised; weights may be decimal;
  near        one of the kinds above with one datum of one bin changed
              (a capacity, a cost, a coefficient by a little): a model
              that is nearly, but not, symmetric.
Every model's rows and bounds go into fennix as written; a second copy
with its blocks in another order is solved too (its answer must be the
same).  A disagreement is judged by the points: wrong is an OPTIMAL whose
point misses a row by more than 1e-9 (1 + |side|) (integers exact), or
whose value is worse than HiGHS's optimum by more than 1e-6 (1 + |optimum|)
while HiGHS's point holds so; an INFEASIBLE against HiGHS's optimum.  Exit code 1 on any wrong answer.
"""

import argparse
import math
import random
import sys

import fennix_differential as differential

INF = math.inf
differential.SOLVE_SECONDS = 10  # per solve, on both sides
KINDS = ("seating", "binpacking", "knapsacks", "near")


def seating(rng, near):
    n = rng.randint(4, 9)
    k = rng.randint(2, 5)
    seats = -(-n // k) + rng.randint(0, 1)
    per_table = rng.random() < 0.5
    cols, rows = [], []
    x = [[None] * k for _ in range(n)]
    for g in range(n):
        for t in range(k):
            x[g][t] = len(cols)
            cols.append([0, 1, 0, True])
    h = []
    if per_table:
        for t in range(k):
            h.append(len(cols))
            cols.append([0, INF, 1, False])
    for g in range(n):
        rows.append([1, 1, {x[g][t]: 1 for t in range(k)}])
    for t in range(k):
        rows.append([-INF, seats, {x[g][t]: 1 for g in range(n)}])
    for a in range(n):
        for b in range(a + 1, n):
            if rng.random() < 0.4:
                continue
            c = rng.randint(1, 10)
            for t in range(k):
                if per_table:
                    rows.append([-c, INF, {h[t]: 1, x[a][t]: -c, x[b][t]: -c}])
                else:
                    y = len(cols)
                    cols.append([0, 1, c, True])
                    rows.append([-1, INF, {y: 1, x[a][t]: -1, x[b][t]: -1}])
    if near:
        t = rng.randrange(k)
        which = rng.randrange(2)
        if which == 0:
            rows[n + t][1] = seats - 1
        else:
            g = rng.randrange(n)
            rows[n + t][2][x[g][t]] = 1 + rng.choice((1e-9, 1e-6, 0.5))
    return cols, rows, False, k


def binpacking(rng, near):
    n = rng.randint(4, 10)
    k = rng.randint(2, 5)
    decimal = rng.random() < 0.3
    weights = [rng.randint(1, 9) * (0.37 if decimal else 1) for _ in range(n)]
    capacity = max(max(weights), sum(weights) / k * rng.uniform(1.0, 1.6))
    if not decimal:
        capacity = math.ceil(capacity)
    cols, rows = [], []
    x = [[None] * k for _ in range(n)]
    for i in range(n):
        for t in range(k):
            x[i][t] = len(cols)
            cols.append([0, 1, 0, True])
    y = []
    for t in range(k):
        y.append(len(cols))
        cols.append([0, 1, 1, True])
    for i in range(n):
        rows.append([1, 1, {x[i][t]: 1 for t in range(k)}])
    for t in range(k):
        terms = {x[i][t]: weights[i] for i in range(n)}
        terms[y[t]] = -capacity
        rows.append([-INF, 0, terms])
    if near:
        t = rng.randrange(k)
        if rng.random() < 0.5:
            cols[y[t]][2] = 1 + rng.choice((1e-9, 1e-3, 1))
        else:
            rows[n + t][2][y[t]] = -capacity * rng.choice((0.999, 0.8))
    return cols, rows, False, k


def knapsacks(rng, near):
    n = rng.randint(4, 12)
    k = rng.randint(2, 4)
    decimal = rng.random() < 0.3
    weights = [rng.randint(1, 20) * (0.1 if decimal else 1) for _ in range(n)]
    profits = [rng.randint(1, 30) for _ in range(n)]
    capacity = round(sum(weights) / (k + 1) * rng.uniform(0.8, 1.3), 1)
    cols, rows = [], []
    x = [[None] * k for _ in range(n)]
    for i in range(n):
        for t in range(k):
            x[i][t] = len(cols)
            cols.append([0, 1, profits[i], True])
    for i in range(n):
        rows.append([-INF, 1, {x[i][t]: 1 for t in range(k)}])
    for t in range(k):
        rows.append([-INF, capacity, {x[i][t]: weights[i] for i in range(n)}])
    if near:
        t = rng.randrange(k)
        i = rng.randrange(n)
        cols[x[i][t]][2] = profits[i] + rng.choice((1e-7, 1))
    return cols, rows, True, k


def make(seed):
    rng = random.Random(seed)
    kind = KINDS[seed % len(KINDS)]
    near = kind == "near"
    maker = {"seating": seating, "binpacking": binpacking,
             "knapsacks": knapsacks}[rng.choice(KINDS[:3]) if near else kind]
    cols, rows, maximize, _ = maker(rng, near)
    return kind, cols, rows, maximize


def shuffled(rng, cols, rows):
    """The same model with its columns and rows in another order."""
    order = list(range(len(cols)))
    rng.shuffle(order)
    where = {j: p for p, j in enumerate(order)}
    new_cols = [cols[j] for j in order]
    new_rows = [[lb, ub, {where[j]: a for j, a in terms.items()}]
                for lb, ub, terms in rows]
    rng.shuffle(new_rows)
    return new_cols, new_rows, where


def as_model(cols, rows, maximize):
    """The model in fennix_differential's form (terms as lists)."""
    return {"cols": cols, "maximize": maximize, "offset": 0.0, "hint": None,
            "rows": [[lb, ub, {j: [a] for j, a in terms.items()}]
                     for lb, ub, terms in rows]}


def check(seed):
    """(kind, [verdicts]) for the model of `seed`: one per order of its
    columns and rows."""
    kind, cols, rows, maximize = make(seed)
    model = as_model(cols, rows, maximize)
    status, peer_point = differential.solve_highs_point(model)
    sense = -1 if maximize else 1
    verdicts = []
    new_cols, new_rows, _ = shuffled(random.Random(seed + 1), cols, rows)
    for copy in (model, as_model(new_cols, new_rows, maximize)):
        got, value, x = differential.solve_fennix(copy, "cbc")
        if got == "OPTIMAL":
            if not differential.holds_strictly(copy, x):
                verdicts.append("wrong: fennix's point misses a row")
            elif status != "OPTIMAL":
                verdicts.append(f"peer {status}")
            else:
                optimum = differential.objective(model, peer_point)
                if abs(value - optimum) <= 1e-6 * (1 + abs(optimum)):
                    verdicts.append("agree")
                elif sense * (value - optimum) < 0:
                    # fennix's point holds and beats HiGHS's optimum.
                    verdicts.append(f"peer_wrong: fennix {value}, HiGHS "
                                    f"{optimum}")
                else:
                    holds = differential.holds_strictly(model, peer_point)
                    verdicts.append(f"{'wrong' if holds else 'peer_wrong'}: "
                                    f"OPTIMAL {value}, HiGHS {optimum}")
        elif got == "INFEASIBLE":
            verdicts.append("agree" if status == "INFEASIBLE"
                            else f"wrong: INFEASIBLE, HiGHS {status}")
        else:
            verdicts.append(f"unproven {got}")
    return kind, verdicts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=400)
    parser.add_argument("--start", type=int, default=0)
    args = parser.parse_args()
    table = {kind: {} for kind in KINDS}
    wrong = 0
    for seed in range(args.start, args.start + args.count):
        kind, verdicts = check(seed)
        for v in verdicts:
            key = v.split(":")[0].split(" ")[0]
            table[kind][key] = table[kind].get(key, 0) + 1
            if key == "wrong":
                wrong += 1
            if key != "agree":
                print(f"seed {seed} {kind}: {v}", flush=True)
        if (seed - args.start + 1) % 100 == 0:
            print(f"... {seed - args.start + 1} models", file=sys.stderr,
                  flush=True)
    for kind, counts in table.items():
        print(kind.ljust(12), " ".join(f"{k}={v}" for k, v in
                                       sorted(counts.items())))
    print(f"{args.count} models (two orders each), {wrong} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
