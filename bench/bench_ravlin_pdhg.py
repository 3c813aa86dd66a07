"""Solve times of ravlin.primal_dual_hybrid_gradient beside HiGHS
(scipy.optimize.linprog(method="highs")) on generated LP shapes of about
10^6 non-zeros (random sparse, transportation, multi-commodity flow, and
with --shapes the other shapes transport-unbalanced and mcf-cycle) at 1, 2
and 4 threads, and on COIN-OR's sample LPs beside CLP (through fennix).
Each row names the generator (the shape) its figure used.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python bench/bench_ravlin_pdhg.py
           [--nnz N] [--threads 1,2,4]
           [--shapes random,transport,mcf,transport-unbalanced,mcf-cycle]
           [--skip-highs] [--skip-samples] [--iteration-seeds K]

--iteration-seeds K prints, instead of times, the first-order solver's
iterations (one thread, 1e-4) on K instances of each shape (generator seeds
100, 101, ...), and their sum: one instance's count moves by a fifth or more
with any change of rounding, so a change to the iteration is judged on
many instances of every shape.

The transportation LP: S sources and D sinks (D = 2S, S*D = nnz/2), cost
uniform in [1, 100] per pair, supplies >= the demands in total by 10%:
min c'x s.t. sum_d x_sd <= supply_s, sum_s x_sd = demand_d, x >= 0.
The multi-commodity flow LP: K = 10 commodities over a directed graph of V
nodes (a ring of costly wide arcs for feasibility, plus random cheap arcs
of random capacity; 3 entries per arc and commodity), each commodity a
demand from one node to another: flow conservation rows per node and
commodity, a shared capacity row per arc.  transport-unbalanced: 8 times
as many sinks as sources, supply 3 times the demand, costs 10^U(0, 4).
mcf-cycle: K = 8, the costly arcs (cost 1000) a Hamiltonian cycle through
the nodes in random order.

The generated LP: min c'x s.t. A_ub x <= b_ub, A_eq x = b_eq, 0 <= x <= u.
A has 3 entries per column in random rows (half as many rows as columns,
a fifth of them equalities), values uniform in [-1, 1]; b comes from a random point x0 in the box (slack added to the
inequality rows), so the LP is feasible, and the finite box keeps it bounded.
The first-order solver stops at a relative gap and residuals of 1e-4 (as a
first-order method is used); HiGHS solves to its default tolerances.  Times
are wall-clock seconds of the solve alone (model building excluded for both).
"""

import argparse
import os
import sys
import time

# numpy's BLAS threads keep spinning after the data generation and would
# take cores from the solver's own threads.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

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


def transportation_lp(nnz, seed=2, sinks_per_source=2, surplus=1.1,
                      spread=0.5, cost_decades=None):
    """The transportation LP above as (c, a_ub, b_ub, a_eq, b_eq, upper):
    supplies uniform in [1 - spread, 1 + spread] scaled to `surplus` times
    the demand in total; costs uniform in [1, 100], or 10^U(0, decades)."""
    rng = np.random.default_rng(seed)
    sources = max(2, int(round(np.sqrt(nnz / (2 * sinks_per_source)))))
    sinks = sinks_per_source * sources
    n = sources * sinks
    cost = (rng.uniform(1.0, 100.0, size=n) if cost_decades is None
            else 10.0 ** rng.uniform(0.0, cost_decades, size=n))
    demand = rng.uniform(1.0, 10.0, size=sinks)
    supply = rng.uniform(1.0 - spread, 1.0 + spread, size=sources)
    supply *= surplus * demand.sum() / supply.sum()
    cols = np.arange(n)
    a_ub = sp.csr_matrix((np.ones(n), (cols // sinks, cols)),
                         shape=(sources, n))
    a_eq = sp.csr_matrix((np.ones(n), (cols % sinks, cols)), shape=(sinks, n))
    return cost, a_ub, supply, a_eq, demand, np.full(n, np.inf)


def unbalanced_transportation_lp(nnz):
    """Transportation with another shape: 8 times as many sinks as
    sources, supply three times the demand in total, costs spread over four
    decades (10^U(0, 4))."""
    return transportation_lp(nnz, seed=4, sinks_per_source=8, surplus=3.0,
                             spread=0.8, cost_decades=4.0)


def multicommodity_flow_lp(nnz, commodities=10, seed=3, cycle_cost=100.0,
                           hamiltonian=False):
    """The multi-commodity flow LP above, same form as transportation_lp."""
    rng = np.random.default_rng(seed)
    arcs = max(8, nnz // (3 * commodities))
    nodes = max(4, arcs // 6)
    # The costly arcs that keep every demand feasible: the ring 0, 1, ...,
    # or a Hamiltonian cycle through the nodes in random order.
    order = rng.permutation(nodes) if hamiltonian else np.arange(nodes)
    ring_tail = order
    ring_head = np.roll(order, -1)
    extra = arcs - nodes
    tail = np.concatenate([ring_tail, rng.integers(0, nodes, extra)])
    head = np.concatenate([ring_head, rng.integers(0, nodes, extra)])
    same = tail == head
    head[same] = (head[same] + 1) % nodes
    demand = rng.uniform(1.0, 10.0, size=commodities)
    cost = np.concatenate([np.full(nodes, cycle_cost),
                           rng.uniform(1.0, 10.0, extra)])
    capacity = np.concatenate([np.full(nodes, demand.sum()),
                               rng.uniform(0.5, 5.0, extra)])
    src = rng.integers(0, nodes, commodities)
    dst = (src + rng.integers(1, nodes, commodities)) % nodes
    # Column k * arcs + e: commodity k on arc e.
    n = commodities * arcs
    k_of = np.repeat(np.arange(commodities), arcs)
    e_of = np.tile(np.arange(arcs), commodities)
    # Conservation row k * nodes + v: out - in = supply of v for k.
    rows = np.concatenate([k_of * nodes + tail[e_of], k_of * nodes + head[e_of]])
    vals = np.concatenate([np.ones(n), -np.ones(n)])
    a_eq = sp.csr_matrix((vals, (rows, np.concatenate([np.arange(n)] * 2))),
                         shape=(commodities * nodes, n))
    b_eq = np.zeros(commodities * nodes)
    b_eq[np.arange(commodities) * nodes + src] += demand
    b_eq[np.arange(commodities) * nodes + dst] -= demand
    a_ub = sp.csr_matrix((np.ones(n), (e_of, np.arange(n))), shape=(arcs, n))
    return np.tile(cost, commodities), a_ub, capacity, a_eq, b_eq, np.full(
        n, np.inf)


def random_lp_parts(nnz, per_column, seed=1):
    a, b, m_eq, c, upper = generated_lp(nnz, per_column, seed)
    return c, a[m_eq:], b[m_eq:], a[:m_eq], b[:m_eq], upper


def to_program(c, a_ub, b_ub, a_eq, b_eq, upper):
    a = sp.vstack([a_eq, a_ub]).tocsc()
    m, n = a.shape
    qp = ravlin.QuadraticProgram()
    qp.resize_and_initialize(n, m)
    qp.objective_vector = c
    qp.constraint_matrix = a
    qp.constraint_lower_bounds = np.concatenate(
        [b_eq, np.full(a_ub.shape[0], -np.inf)])
    qp.constraint_upper_bounds = np.concatenate([b_eq, b_ub])
    qp.variable_lower_bounds = np.zeros(n)
    qp.variable_upper_bounds = upper
    return qp


def solve_pdhg(qp, threads, eps):
    params = solvers_pb2.PrimalDualHybridGradientParams(
        eps_optimal_relative=eps, eps_optimal_absolute=0.0,
        num_threads=threads, time_sec_limit=3600.0)
    start = time.perf_counter()
    result = ravlin.primal_dual_hybrid_gradient(qp, params)
    return time.perf_counter() - start, result


def shape_instance(shape, nnz, per_column, seed):
    """The generated LP of `shape` from generator seed `seed` (the default
    instances use the seeds in main())."""
    return {
        "random": lambda: random_lp_parts(nnz, per_column, seed),
        "transport": lambda: transportation_lp(nnz, seed=seed),
        "mcf": lambda: multicommodity_flow_lp(nnz, seed=seed),
        "transport-unbalanced": lambda: transportation_lp(
            nnz, seed=seed, sinks_per_source=8, surplus=3.0, spread=0.8,
            cost_decades=4.0),
        "mcf-cycle": lambda: multicommodity_flow_lp(
            nnz, commodities=8, seed=seed, cycle_cost=1000.0,
            hamiltonian=True),
    }[shape]()


def iteration_counts(shapes, nnz, per_column, seeds):
    total = 0
    for shape in shapes:
        counts = []
        for seed in range(100, 100 + seeds):
            qp = to_program(*shape_instance(shape, nnz, per_column, seed))
            _, result = solve_pdhg(qp, 1, 1e-4)
            counts.append(result.solve_log.iteration_count)
        total += sum(counts)
        print(f"{shape:<22}{sum(counts):>8}  {counts}", flush=True)
    print(f"{'total':<22}{total:>8}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nnz", type=int, default=1_000_000)
    parser.add_argument("--threads", default="1,2,4")
    parser.add_argument("--shapes", default="random,transport,mcf")
    parser.add_argument("--skip-samples", action="store_true")
    parser.add_argument("--per-column", type=int, default=3)
    parser.add_argument("--skip-highs", action="store_true")
    parser.add_argument("--iteration-seeds", type=int, default=0)
    args = parser.parse_args()
    if args.iteration_seeds > 0:
        iteration_counts(args.shapes.split(","), args.nnz, args.per_column,
                         args.iteration_seeds)
        return

    shapes = {
        "random": lambda: random_lp_parts(args.nnz, args.per_column),
        "transport": lambda: transportation_lp(args.nnz),
        "mcf": lambda: multicommodity_flow_lp(args.nnz),
        "transport-unbalanced": lambda: unbalanced_transportation_lp(
            args.nnz),
        "mcf-cycle": lambda: multicommodity_flow_lp(
            args.nnz, commodities=8, seed=5, cycle_cost=1000.0,
            hamiltonian=True),
    }
    threads = [int(t) for t in args.threads.split(",")]
    print(f"{'LP':<10}{'solver':<18}{'threads':>8}{'iterations':>12}"
          f"{'seconds':>10}{'objective':>20}{'x HiGHS':>9}")
    for shape in args.shapes.split(","):
        c, a_ub, b_ub, a_eq, b_eq, upper = shapes[shape]()
        qp = to_program(c, a_ub, b_ub, a_eq, b_eq, upper)
        m = a_ub.shape[0] + a_eq.shape[0]
        n = len(c)
        nnz = a_ub.nnz + a_eq.nnz
        print(f"{shape}: {m} rows, {n} columns, {nnz} non-zeros")
        highs_time = None
        if not args.skip_highs:
            start = time.perf_counter()
            res = scipy.optimize.linprog(
                c, A_ub=a_ub, b_ub=b_ub, A_eq=a_eq, b_eq=b_eq,
                bounds=np.column_stack([np.zeros(n), upper]), method="highs")
            highs_time = time.perf_counter() - start
            print(f"{shape:<10}{'HiGHS (linprog)':<18}{1:>8}{res.nit:>12}"
                  f"{highs_time:>10.2f}{res.fun:>20.10g}{'':>9}")
        for t in threads:
            seconds, result = solve_pdhg(qp, t, 1e-4)
            log = result.solve_log
            ratio = f"{seconds / highs_time:.2f}" if highs_time else "-"
            print(f"{shape:<10}{'ravlin PDHG 1e-4':<18}{log.num_threads:>8}"
                  f"{log.iteration_count:>12}{seconds:>10.2f}"
                  f"{log.primal_objective:>20.10g}{ratio:>9}"
                  f"  ({log.termination_string})", flush=True)
    if args.skip_samples:
        return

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
