"""Solve times of ravlin.primal_dual_hybrid_gradient beside HiGHS
(scipy.optimize.linprog(method="highs")) on a generated sparse LP with
10^6 non-zeros, and on COIN-OR's sample LPs beside CLP (through fennix).

Usage: PYTHONPATH=build/<you>/python .venv/bin/python bench/bench_ravlin_pdhg.py
           [--nnz N] [--threads T] [--skip-highs]

The generated LP: min c'x s.t. A_ub x <= b_ub, A_eq x = b_eq, 0 <= x <= u.
A has 3 entries per column in random rows (half as many rows as columns,
a fifth of them equalities), values uniform in [-1, 1]; b comes from a random point x0 in the box (slack added to the
inequality rows), so the LP is feasible, and the finite box keeps it bounded.
The first-order solver stops at a relative gap and residuals of 1e-4 (as a
first-order method is used); HiGHS solves to its default tolerances.  Times
are wall-clock seconds of the solve alone (model building excluded for both).
"""

import argparse
import sys
import time

import numpy as np
import scipy.optimize
import scipy.sparse as sp

import ravlin
from kelvane.ravlin import solvers_pb2

SAMPLES = "/usr/share/coin/Data/Sample"


def generated_lp(nnz, per_column=3, seed=1):
    rng = np.random.default_rng(seed)
    n = nnz // per_column
    m = n // 2
    m_eq = m // 5
    rows = rng.integers(0, m, size=n * per_column)
    cols = np.repeat(np.arange(n), per_column)
    vals = rng.uniform(-1.0, 1.0, size=n * per_column)
    a = sp.csr_matrix((vals, (rows, cols)), shape=(m, n))
    a.sum_duplicates()
    upper = rng.uniform(1.0, 10.0, size=n)
    x0 = rng.uniform(0.0, 1.0, size=n) * upper
    ax0 = a @ x0
    b = ax0.copy()
    b[m_eq:] += rng.uniform(0.0, 1.0, size=m - m_eq)
    c = rng.normal(size=n)
    return a, b, m_eq, c, upper


def solve_pdhg(qp, threads, eps):
    params = solvers_pb2.PrimalDualHybridGradientParams(
        eps_optimal_relative=eps, eps_optimal_absolute=0.0,
        num_threads=threads, time_sec_limit=3600.0)
    start = time.perf_counter()
    result = ravlin.primal_dual_hybrid_gradient(qp, params)
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nnz", type=int, default=1_000_000)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--per-column", type=int, default=3)
    parser.add_argument("--skip-highs", action="store_true")
    args = parser.parse_args()

    a, b, m_eq, c, upper = generated_lp(args.nnz, args.per_column)
    m, n = a.shape
    qp = ravlin.QuadraticProgram()
    qp.resize_and_initialize(n, m)
    qp.objective_vector = c
    qp.constraint_matrix = a.tocsc()
    lower = np.full(m, -np.inf)
    lower[:m_eq] = b[:m_eq]
    qp.constraint_lower_bounds = lower
    qp.constraint_upper_bounds = b
    qp.variable_lower_bounds = np.zeros(n)
    qp.variable_upper_bounds = upper

    print(f"generated LP: {m} rows, {n} columns, {a.nnz} non-zeros")
    print(f"{'solver':<22}{'threads':>8}{'iterations':>12}{'seconds':>10}"
          f"{'objective':>20}{'ratio':>8}")
    highs_time = None
    if not args.skip_highs:
        start = time.perf_counter()
        res = scipy.optimize.linprog(
            c, A_ub=a[m_eq:], b_ub=b[m_eq:], A_eq=a[:m_eq], b_eq=b[:m_eq],
            bounds=np.column_stack([np.zeros(n), upper]), method="highs")
        highs_time = time.perf_counter() - start
        print(f"{'HiGHS (linprog)':<22}{1:>8}{res.nit:>12}{highs_time:>10.2f}"
              f"{res.fun:>20.10g}{'':>8}")
    for threads in sorted({1, args.threads}):
        seconds, result = solve_pdhg(qp, threads, 1e-4)
        log = result.solve_log
        ratio = f"{seconds / highs_time:.2f}" if highs_time else "-"
        print(f"{'ravlin PDHG 1e-4':<22}{log.num_threads:>8}"
              f"{log.iteration_count:>12}{seconds:>10.2f}"
              f"{log.primal_objective:>20.10g}{ratio:>8}"
              f"  ({log.termination_string})")

    try:
        import fennix
    except ImportError:
        return
    print()
    print(f"{'sample (1e-6)':<12}{'iterations':>12}{'ravlin s':>10}"
          f"{'CLP s':>10}{'ratio':>8}{'ravlin objective':>20}"
          f"{'CLP objective':>20}{'rel diff':>10}")
    for name in ("afiro", "brandy", "e226", "finnis"):
        path = f"{SAMPLES}/{name}.mps"
        builder = fennix.Fennix()
        if not builder.import_from_mps_file(path):
            sys.exit(f"cannot read {path}")
        helper = fennix.ModelSolverHelper("clp")
        start = time.perf_counter()
        helper.solve(builder)
        clp_time = time.perf_counter() - start
        clp = helper.objective_value()
        qp = ravlin.read_quadratic_program_or_die(path)
        seconds, result = solve_pdhg(qp, 1, 1e-6)
        log = result.solve_log
        print(f"{name:<12}{log.iteration_count:>12}{seconds:>10.4f}"
              f"{clp_time:>10.4f}{seconds / clp_time:>8.1f}"
              f"{log.primal_objective:>20.10g}{clp:>20.10g}"
              f"{abs(log.primal_objective - clp) / abs(clp):>10.1e}")


if __name__ == "__main__":
    main()
