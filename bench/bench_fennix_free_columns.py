"""What the claim checks of a "clp" solve cost on an LP with free columns,
beside the same LP with its free columns boxed at +-1e4 (the same optimum)
and beside HiGHS (the highspy package, one thread).

Usage: PYTHONPATH=build/<you>/python .venv/bin/python bench/bench_fennix_free_columns.py [seeds]

Each LP has 2,000 columns, 10% of them free, and 10^4 non-zeros in 1,000
rows: each free column is defined by an equality row over six bounded
columns (as modellers write a difference or a balance), and 800 more rows,
ranged or one-sided, around a random point mix all of them.  A free
column's reduced cost carries the simplex's rounding (1e-13 of terms of
20), which the proof of optimality must weigh at the largest value the
column may take; the goal is that the free LP costs at most 1.5 times its
boxed twin.  The table shows the best of three solves of each, the ratio
free / boxed, HiGHS's time, and whether the three optima agree to 1e-9
(relative).
"""

import math
import random
import sys

import fennix
from timing import best_of

try:
    import highspy
except ImportError:  # pragma: no cover - the peer is optional
    sys.exit("highspy is needed for the comparison: pip install highspy")

INF = math.inf


def free_column_lp(seed, n=2000, nnz=10000, free_share=0.1, box=None, extra_rows=800):
    """(cols, rows): cols (lb, ub, cost); rows (lb, ub, [(col, a)...])."""
    rng = random.Random(seed)
    n_free = int(n * free_share)
    n_bounded = n - n_free
    cols = [(0.0, rng.choice([1.0, 10.0, 100.0]), round(rng.uniform(-10, 10), 3))
            for _ in range(n_bounded)]
    cols += [((-INF, INF) if box is None else (-box, box)) + (round(rng.uniform(-10, 10), 3),)
             for _ in range(n_free)]
    rows = []
    for k in range(n_free):
        terms = {n_bounded + k: -1.0}
        for _ in range(6):
            j = rng.randrange(n_bounded)
            terms[j] = terms.get(j, 0.0) + round(rng.uniform(-5, 5), 3)
        rows.append([0.0, 0.0, terms])
    left = nnz - sum(len(r[2]) for r in rows)
    mixed = [dict() for _ in range(extra_rows)]
    for k in range(left):
        j = rng.randrange(n)
        mixed[k % extra_rows][j] = mixed[k % extra_rows].get(j, 0.0) + round(rng.uniform(-10, 10), 3)
    x0 = [rng.uniform(0, ub) for _, ub, _ in cols[:n_bounded]]
    x0 += [sum(a * x0[j] for j, a in rows[k][2].items() if j < n_bounded) for k in range(n_free)]
    for terms in mixed:
        activity = sum(a * x0[j] for j, a in terms.items())
        kind = rng.random()
        lo, hi = activity - rng.uniform(0, 20), activity + rng.uniform(0, 20)
        rows.append([lo if kind < 0.7 else -INF, hi if kind > 0.3 else INF, terms])
    return cols, [(lo, hi, sorted(t.items())) for lo, hi, t in rows]


def solve_fennix(cols, rows):
    b = fennix.Fennix()
    for lb, ub, c in cols:
        j = b.add_var()
        b.set_var_lower_bound(j, lb)
        b.set_var_upper_bound(j, ub)
        b.set_var_objective_coefficient(j, c)
    for lb, ub, terms in rows:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, lb)
        b.set_constraint_upper_bound(i, ub)
        for j, a in terms:
            b.add_term_to_constraint(i, j, a)
    helper = fennix.ModelSolverHelper("clp")

    def run():
        helper.solve(b)
        return helper.status().name, helper.objective_value()
    return best_of(3, run)


def solve_highs(cols, rows):
    def run():
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.setOptionValue("threads", 1)
        inf = highspy.kHighsInf
        h.addCols(len(cols), [c for _, _, c in cols],
                  [max(lb, -inf) for lb, _, _ in cols], [min(ub, inf) for _, ub, _ in cols],
                  0, [], [], [])
        starts, index, value = [], [], []
        for _, _, terms in rows:
            starts.append(len(index))
            index += [j for j, _ in terms]
            value += [a for _, a in terms]
        h.addRows(len(rows), [max(lb, -inf) for lb, _, _ in rows],
                  [min(ub, inf) for _, ub, _ in rows], len(index), starts, index, value)
        h.run()
        return h.modelStatusToString(h.getModelStatus()), h.getInfo().objective_function_value
    return best_of(3, run)


def main():
    seeds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    header = (f"{'seed':>4} {'free s':>8} {'boxed s':>8} {'ratio':>6} {'HiGHS s':>8} "
              f"{'fennix/HiGHS':>12}  {'status':<8} {'objective':>16}  agree")
    print(header)
    print("-" * len(header))
    worst = 0.0
    all_agree = True
    for seed in range(seeds):
        free_t, (status, free_obj) = solve_fennix(*free_column_lp(seed))
        boxed_t, (boxed_status, boxed_obj) = solve_fennix(*free_column_lp(seed, box=1e4))
        highs_t, (highs_status, highs_obj) = solve_highs(*free_column_lp(seed))
        ratio = free_t / boxed_t
        worst = max(worst, ratio)
        agree = (status == boxed_status == "OPTIMAL" and highs_status == "Optimal"
                 and abs(free_obj - boxed_obj) <= 1e-9 * (1 + abs(boxed_obj))
                 and abs(free_obj - highs_obj) <= 1e-9 * (1 + abs(highs_obj)))
        all_agree &= agree
        print(f"{seed:>4} {free_t:>8.3f} {boxed_t:>8.3f} {ratio:>6.2f} {highs_t:>8.3f} "
              f"{free_t / highs_t:>12.2f}  {status:<8} {free_obj:>16.8g}  {'yes' if agree else 'NO'}")
    print(f"\nworst free / boxed: {worst:.2f} (goal: at most 1.5)")
    return 0 if all_agree and worst <= 1.5 else 1


if __name__ == "__main__":
    sys.exit(main())
