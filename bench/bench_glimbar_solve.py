"""Solving speed of glimbar beside pychoco (pip install pychoco).

Two models, built the same way for both solvers and searched with the same
heuristic (smallest domain first, smallest value first), on one thread:
- n-queens, first solution, n = 40..100 and 200 (three all_diff, two of
  them over x_i + offset), with the failed search nodes of each solver;
- the optimal Golomb rulers with 9 and 10 marks (lengths 44 and 55),
  proven optimal, with the number of failed search nodes of each solver.

Times are wall-clock seconds for building the model in Python and solving
it, the best of a few runs.  Run: python bench/bench_glimbar_solve.py
"""

import argparse

import glimbar
from timing import best_of
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

try:
    import pychoco
except ImportError:  # the table then shows glimbar alone
    pychoco = None


def glimbar_solve(m):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=1))
    return w.solve(m)


# --- n-queens ---------------------------------------------------------------


def check_queens(q):
    n = len(q)
    assert sorted(q) == list(range(n))
    assert len({q[i] + i for i in range(n)}) == n
    assert len({q[i] - i for i in range(n)}) == n


def glimbar_queens(n):
    m = cp_model_pb2.CpModelProto()
    for _ in range(n):
        m.variables.add(domain=[0, n - 1])
    for sign in (0, 1, -1):
        ct = m.constraints.add()
        for i in range(n):
            ct.all_diff.exprs.add(vars=[i], coeffs=[1], offset=sign * i)
    r = glimbar_solve(m)
    assert r.status == cp_model_pb2.OPTIMAL
    return list(r.solution), r.num_conflicts


def choco_queens(n):
    model = pychoco.Model()
    q = model.intvars(n, 0, n - 1)
    model.all_different(q).post()
    model.all_different(
        [model.int_offset_view(q[i], i) for i in range(n)]).post()
    model.all_different(
        [model.int_offset_view(q[i], -i) for i in range(n)]).post()
    solver = model.get_solver()
    solver.set_min_dom_lb_search(*q)
    s = solver.find_solution()
    return [s.get_int_val(v) for v in q], solver.get_fail_count()


# --- Golomb ruler -----------------------------------------------------------


def golomb_pairs(n):
    return [(i, j) for i in range(n) for j in range(i + 1, n)]


def glimbar_golomb(n):
    top = n * n
    m = cp_model_pb2.CpModelProto()
    m.variables.add(domain=[0, 0])
    for _ in range(n - 1):
        m.variables.add(domain=[1, top])
    ad = m.constraints.add().all_diff
    for i, j in golomb_pairs(n):
        ad.exprs.add(vars=[j, i], coeffs=[1, -1])
        # A difference spanning k gaps is at least 1 + 2 + ... + k.
        k = j - i
        ct = m.constraints.add().linear
        ct.vars.extend([j, i])
        ct.coeffs.extend([1, -1])
        ct.domain.extend([k * (k + 1) // 2, top])
    # Mirror symmetry: the first gap is smaller than the last.
    ct = m.constraints.add().linear
    ct.vars.extend([1, 0, n - 1, n - 2])
    ct.coeffs.extend([1, -1, -1, 1])
    ct.domain.extend([-top, -1])
    m.objective.vars.append(n - 1)
    m.objective.coeffs.append(1)
    r = glimbar_solve(m)
    assert r.status == cp_model_pb2.OPTIMAL
    return int(r.objective_value), r.num_conflicts


def choco_golomb(n):
    top = n * n
    model = pychoco.Model()
    marks = [model.intvar(0, 0)] + [model.intvar(1, top) for _ in range(n - 1)]
    diffs = []
    for i, j in golomb_pairs(n):
        k = j - i
        d = model.intvar(k * (k + 1) // 2, top)
        model.arithm(d, "+", marks[i], "=", marks[j]).post()
        diffs.append(d)
    model.all_different(diffs).post()
    last_gap = model.intvar(1, top)
    model.arithm(last_gap, "+", marks[n - 2], "=", marks[n - 1]).post()
    model.arithm(diffs[0], "<", last_gap).post()
    solver = model.get_solver()
    solver.set_min_dom_lb_search(*marks)
    s = solver.find_optimal_solution(marks[n - 1], False)
    return s.get_int_val(marks[n - 1]), solver.get_fail_count()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    rows = []
    for n in (40, 60, 80, 100, 200):
        g, (q, g_fails) = best_of(args.runs, lambda: glimbar_queens(n))
        check_queens(q)
        c, c_fails = None, None
        if pychoco:
            c, (q, c_fails) = best_of(args.runs, lambda: choco_queens(n))
            check_queens(q)
        rows.append((f"queens n={n}, first solution", g, c, g_fails, c_fails))
    for n, length in ((9, 44), (10, 55)):
        g, (found, g_fails) = best_of(args.runs, lambda: glimbar_golomb(n))
        assert found == length, found
        c, c_fails = None, None
        if pychoco:
            c, (found, c_fails) = best_of(args.runs, lambda: choco_golomb(n))
            assert found == length, found
        rows.append((f"golomb {n} marks, optimal", g, c, g_fails, c_fails))

    print(f"{'model':34} {'glimbar s':>10} {'pychoco s':>10} "
          f"{'glimbar/pychoco':>16} {'glimbar fails':>14} {'pychoco fails':>14}")
    for name, g, c, *fails in rows:
        cs = f"{c:10.4f}" if c is not None else f"{'-':>10}"
        ratio = f"{g / c:16.2f}" if c else f"{'-':>16}"
        gf, cf = (fails + [None, None])[:2]
        gfs = f"{gf:14d}" if gf is not None else f"{'':>14}"
        cfs = f"{cf:14d}" if cf is not None else f"{'':>14}"
        print(f"{name:34} {g:10.4f} {cs} {ratio} {gfs} {cfs}")


if __name__ == "__main__":
    main()
