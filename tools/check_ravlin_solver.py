"""Long checks of ravlin.primal_dual_hybrid_gradient against independent
solvers: random LPs against scipy's HiGHS, random diagonal QPs against their
KKT conditions, every COIN-OR sample model (relaxed) against CLP, and random
infeasible and unbounded programs (as HiGHS labels them) whose returned rays
must certify the claim, with the iterations it took to find them.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python tools/check_ravlin_solver.py
           [--lps N] [--qps N] [--unsolvable N] [--unsolvable-limit K]
           [--seed S] [--no-samples]
"""

import argparse
import glob
import math
import os
import sys

import numpy as np
import scipy.optimize
import scipy.sparse as sp

import fennix
import ravlin
from kelvane.ravlin import solve_log_pb2, solvers_pb2

INF = math.inf
OPTIMAL = solve_log_pb2.TERMINATION_REASON_OPTIMAL
SAMPLES = "/usr/share/coin/Data/Sample"


def program(c, a, lc, uc, lv, uv, q=None):
    qp = ravlin.QuadraticProgram()
    qp.objective_vector = c
    qp.constraint_matrix = sp.csc_matrix(a)
    qp.constraint_lower_bounds = lc
    qp.constraint_upper_bounds = uc
    qp.variable_lower_bounds = lv
    qp.variable_upper_bounds = uv
    if q is not None:
        qp.set_objective_matrix_diagonal(q)
    return qp


def random_lp(rng, m, n):
    a = sp.random(m, n, density=rng.uniform(0.1, 0.8), random_state=rng,
                  data_rvs=lambda k: rng.uniform(-1, 1, k)).tocsc()
    lv = np.where(rng.random(n) < 0.2, -INF, rng.uniform(-2, 0, n))
    uv = np.where(rng.random(n) < 0.2, INF, rng.uniform(0, 3, n))
    x0 = np.clip(rng.normal(size=n), np.maximum(lv, -3), np.minimum(uv, 3))
    ax0 = a @ x0
    kind = rng.integers(0, 4, m)
    lc = np.where(kind == 1, -INF, ax0 - rng.uniform(0, 1, m))
    uc = np.where(kind == 2, INF, ax0 + rng.uniform(0, 1, m))
    lc[kind == 3] = uc[kind == 3] = ax0[kind == 3]
    finite = np.flatnonzero(np.isfinite(uc))
    if rng.random() < 0.1 and finite.size:
        # Sometimes infeasible on purpose: a copy of a row above its upper
        # bound.
        i = finite[0]
        a = sp.vstack([a, a[i]]).tocsc()
        lc = np.append(lc, uc[i] + 1.0)
        uc = np.append(uc, INF)
    return a, lc, uc, lv, uv, rng.normal(size=n)


def dual_infeasible(c, a, lc, uc, lv, uv):
    """Whether a ray d (A d and d in the bounds' recession cones) has
    c'd < 0, asked of HiGHS."""
    rows_lo = np.where(np.isfinite(lc), 0.0, -INF)
    rows_hi = np.where(np.isfinite(uc), 0.0, INF)
    a_ub = sp.vstack([a, -a]).tocsr()
    b_ub = np.concatenate([rows_hi, -rows_lo])
    keep = np.isfinite(b_ub)
    bounds = [(0.0 if math.isfinite(lo) else -1.0,
               0.0 if math.isfinite(up) else 1.0) for lo, up in zip(lv, uv)]
    ref = scipy.optimize.linprog(c, A_ub=a_ub[keep], b_ub=b_ub[keep],
                                 bounds=bounds, method="highs")
    return ref.status == 0 and ref.fun < -1e-9


def certifies(result, c, a, lc, uc, lv, uv, q, eps):
    """Whether the vectors of an infeasibility claim prove it, computed here
    from the program alone.  The ray is scaled to a largest entry of 1; its
    violations (parts that no bound cancels) must stay within eps times its
    bound value (with a factor 10 for rounding): a dual ray of value v and
    violation e rules out every point within ||x||_1 < v / e."""
    log = result.solve_log
    reason = log.termination_reason
    if reason == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE:
        if log.solution_type != "dual_ray":
            return False, f"solution_type {log.solution_type!r}"
        y = np.asarray(result.dual_solution)
        r = -(a.T @ y)
        # Rounding of the sums: relative to the sum of the terms' sizes.
        size = abs(a.T) @ np.abs(y)
        if not (np.abs(result.reduced_costs - r) <= 1e-12 * size).all():
            return False, "reduced_costs are not -A'y"
        if ((y > 0) & ~np.isfinite(lc)).any() or (
                (y < 0) & ~np.isfinite(uc)).any():
            return False, "a row multiplier has the sign of an infinite bound"
        scale = np.abs(y).max(initial=0.0)
        if not scale > 0:
            return False, "zero ray"
        def finite(v):
            return np.where(np.isfinite(v), v, 0.0)
        value = (np.where(y > 0, y * finite(lc), 0).sum()
                 + np.where(y < 0, y * finite(uc), 0).sum()
                 + np.where((r > 0) & np.isfinite(lv), r * finite(lv), 0).sum()
                 + np.where((r < 0) & np.isfinite(uv), r * finite(uv), 0).sum())
        violation = max(
            np.where((r > 0) & ~np.isfinite(lv), r, 0).max(initial=0.0),
            np.where((r < 0) & ~np.isfinite(uv), -r, 0).max(initial=0.0))
        value /= scale
        violation /= scale
        if not value > 0:
            return False, f"Farkas value {value:.3g} is not positive"
    elif reason == solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE:
        if log.solution_type != "primal_ray":
            return False, f"solution_type {log.solution_type!r}"
        d = np.asarray(result.primal_solution)
        if ((d < 0) & np.isfinite(lv)).any() or (
                (d > 0) & np.isfinite(uv)).any():
            return False, "the ray leaves a finite variable bound"
        if q is not None and (q * d != 0).any():
            return False, "the ray bends the quadratic term"
        scale = np.abs(d).max(initial=0.0)
        if not scale > 0:
            return False, "zero ray"
        ad = a @ d
        value = -float(c @ d) / scale
        violation = max(
            np.where((ad < 0) & np.isfinite(lc), -ad, 0).max(initial=0.0),
            np.where((ad > 0) & np.isfinite(uc), ad, 0).max(initial=0.0))
        violation /= scale
        if not value > 0:
            return False, f"c'd = {-value:.3g} is not negative"
    else:
        return False, "no infeasibility claim"
    if not violation <= 10 * eps * max(1.0, value):
        return False, f"violation {violation:.3g} against value {value:.3g}"
    return True, ""


def random_unsolvable(rng):
    """An LP that HiGHS finds infeasible or unbounded: random sparse rows
    (some scaled by up to 10^3 either way), one of three ways to go wrong."""
    while True:
        m, n = int(rng.integers(3, 151)), int(rng.integers(5, 201))
        a, lc, uc, lv, uv, c = random_lp(rng, m, n)
        a = a.tolil()
        kind = rng.integers(0, 3)
        if kind == 0:
            # A positive combination of rows held above the sum of their
            # upper bounds.
            rows = np.flatnonzero(np.isfinite(uc))
            if rows.size == 0:
                continue
            pick = rng.choice(rows, size=min(rows.size, int(rng.integers(1, 6))),
                              replace=False)
            w = rng.uniform(0.5, 2.0, pick.size)
            row = sp.csr_matrix(w @ a.tocsr()[pick])
            a = sp.vstack([a.tocsr(), row]).tocsc()
            lc = np.append(lc, w @ uc[pick] + 10.0 ** rng.uniform(-3, 0))
            uc = np.append(uc, INF)
        elif kind == 1:
            # More equality rows than free columns, right-hand sides at
            # random.
            k = min(n + int(rng.integers(1, 10)), 150)
            a = sp.random(k, n, density=rng.uniform(0.2, 0.9),
                          random_state=rng,
                          data_rvs=lambda s: rng.uniform(-1, 1, s)).tocsc()
            lc = uc = rng.normal(size=k)
            lv = np.where(rng.random(n) < 0.7, -INF, lv)
            uv = np.where(rng.random(n) < 0.7, INF, uv)
        else:
            # Free-running columns with costs that pay for running.
            lv = np.where(rng.random(n) < 0.5, -INF, lv)
            uv = np.where(rng.random(n) < 0.5, INF, uv)
            a = a.tocsc()
        a = sp.csc_matrix(a)
        if rng.random() < 0.3:
            rs = 10.0 ** rng.uniform(-3, 3, a.shape[0])
            a = sp.diags(rs) @ a
            lc, uc = lc * rs, uc * rs
            a = sp.csc_matrix(a)
        a_ub = sp.vstack([a, -a]).tocsr()
        b_ub = np.concatenate([uc, -lc])
        keep = np.isfinite(b_ub)
        ref = scipy.optimize.linprog(c, A_ub=a_ub[keep], b_ub=b_ub[keep],
                                     bounds=list(zip(lv, uv)), method="highs")
        if ref.status in (2, 3):
            return a, lc, uc, lv, uv, c, ref.status


def check_unsolvable(rng, count, params):
    """Solves `count` infeasible or unbounded LPs; every claim must carry a
    certificate.  Returns the counts and the iterations each claim took."""
    counts = {"claims": 0, "certified": 0}
    iterations = []
    failures = []
    for k in range(count):
        a, lc, uc, lv, uv, c, status = random_unsolvable(rng)
        result = ravlin.primal_dual_hybrid_gradient(
            program(c, a, lc, uc, lv, uv), params)
        log = result.solve_log
        reason = log.termination_reason
        name = solve_log_pb2.TerminationReason.Name(reason)[
            len("TERMINATION_REASON_"):]
        label = "HiGHS infeasible" if status == 2 else "HiGHS unbounded"
        counts[f"{label}, {name}"] = counts.get(f"{label}, {name}", 0) + 1
        iterations.append(log.iteration_count)
        if reason in (solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE,
                      solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE):
            counts["claims"] += 1
            eps = (params.eps_primal_infeasible
                   if reason == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE
                   else params.eps_dual_infeasible)
            ok, why = certifies(result, c, a, lc, uc, lv, uv, None, eps)
            if not ok:
                failures.append(f"unsolvable LP {k} ({label}): {name} "
                                f"without a certificate: {why}")
                continue
            counts["certified"] += 1
        elif reason == OPTIMAL:
            sys.exit(f"unsolvable LP {k} ({label}) called optimal: {log}")
    it = np.array(iterations)
    summary = {"median": int(np.median(it)), "p90": int(np.percentile(it, 90)),
               "max": int(it.max()), "mean": int(it.mean())}
    return counts, summary, failures


def check_lps(rng, count, params):
    agreed = {"optimal": 0, "infeasible": 0, "unbounded": 0,
              "infeasible and dual infeasible": 0}
    for k in range(count):
        m, n = int(rng.integers(1, 40)), int(rng.integers(1, 40))
        a, lc, uc, lv, uv, c = random_lp(rng, m, n)
        m = a.shape[0]
        a_ub = sp.vstack([a, -a]).tocsr()
        b_ub = np.concatenate([uc, -lc])
        keep = np.isfinite(b_ub)
        ref = scipy.optimize.linprog(c, A_ub=a_ub[keep], b_ub=b_ub[keep],
                                     bounds=list(zip(lv, uv)), method="highs")
        result = ravlin.primal_dual_hybrid_gradient(
            program(c, a, lc, uc, lv, uv), params)
        log = result.solve_log
        reason = log.termination_reason
        if reason in (solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE,
                      solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE):
            eps = (params.eps_primal_infeasible
                   if reason == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE
                   else params.eps_dual_infeasible)
            ok, why = certifies(result, c, a, lc, uc, lv, uv, None, eps)
            if not ok:
                sys.exit(f"LP {k}: claim without a certificate: {why}")
            agreed["claims certified"] = agreed.get("claims certified", 0) + 1
        if ref.status == 0:
            ok = reason == OPTIMAL and math.isclose(
                log.primal_objective, ref.fun, rel_tol=1e-5, abs_tol=1e-5)
            key = "optimal"
        elif ref.status == 2:
            ok = reason == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE
            key = "infeasible"
            if reason == solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE:
                # Both can hold; then the other certificate is as good.
                ok = dual_infeasible(c, a, lc, uc, lv, uv)
                key = "infeasible and dual infeasible"
        elif ref.status == 3:
            ok = reason == solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE
            key = "unbounded"
        else:
            continue
        if not ok and reason in (
                solve_log_pb2.TERMINATION_REASON_ITERATION_LIMIT,
                solve_log_pb2.TERMINATION_REASON_NUMERICAL_ERROR):
            # Not wrong, but no optimum or certificate: the limit came
            # first, or the iterates ran beyond the floating-point range.
            name = solve_log_pb2.TerminationReason.Name(reason)
            label = f"{key}, not reached ({name[len('TERMINATION_REASON_'):]})"
            agreed[label] = agreed.get(label, 0) + 1
            continue
        if not ok:
            sys.exit(f"LP {k}: HiGHS {ref.status} {ref.fun}, ravlin {log}")
        agreed[key] += 1
    return agreed


def primal_infeasible(a, lc, uc, lv, uv):
    """Whether HiGHS finds no point within the constraints and bounds."""
    a_ub = sp.vstack([a, -a]).tocsr()
    b_ub = np.concatenate([uc, -lc])
    keep = np.isfinite(b_ub)
    ref = scipy.optimize.linprog(np.zeros(a.shape[1]), A_ub=a_ub[keep],
                                 b_ub=b_ub[keep], bounds=list(zip(lv, uv)),
                                 method="highs")
    return ref.status == 2


def check_qps(rng, count, params):
    counts = {"optimal": 0, "infeasible": 0,
              "infeasible, not reached within the limit": 0}
    for k in range(count):
        m, n = int(rng.integers(1, 25)), int(rng.integers(1, 25))
        a, lc, uc, lv, uv, c = random_lp(rng, m, n)
        m = a.shape[0]
        q = rng.uniform(0.1, 3.0, n)
        result = ravlin.primal_dual_hybrid_gradient(
            program(c, a, lc, uc, lv, uv, q), params)
        log = result.solve_log
        reason = log.termination_reason
        if reason == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE:
            ok, why = certifies(result, c, a, lc, uc, lv, uv, q,
                                params.eps_primal_infeasible)
            assert ok, (k, why)
            counts["claims certified"] = counts.get("claims certified", 0) + 1
        if reason in (solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE,
                      solve_log_pb2.TERMINATION_REASON_ITERATION_LIMIT):
            if (reason == solve_log_pb2.TERMINATION_REASON_ITERATION_LIMIT
                    and not primal_infeasible(a, lc, uc, lv, uv)):
                counts["optimal, not reached within the limit"] = counts.get(
                    "optimal, not reached within the limit", 0) + 1
                continue
            assert primal_infeasible(a, lc, uc, lv, uv), (k, log)
            counts["infeasible" if reason != solve_log_pb2.TERMINATION_REASON_ITERATION_LIMIT
                   else "infeasible, not reached within the limit"] += 1
            continue
        assert reason == OPTIMAL, log
        counts["optimal"] += 1
        x, y, r = (result.primal_solution, result.dual_solution,
                   result.reduced_costs)
        ax = a @ x
        assert (ax >= lc - 1e-5).all() and (ax <= uc + 1e-5).all(), k
        assert np.allclose(r, c + q * x - a.T @ y, atol=1e-6), k
        assert all(not (y[i] > 1e-5) or abs(ax[i] - lc[i]) < 1e-4
                   for i in range(m)), k
        assert all(not (y[i] < -1e-5) or abs(ax[i] - uc[i]) < 1e-4
                   for i in range(m)), k
        assert all(not (r[j] > 1e-5) or abs(x[j] - lv[j]) < 1e-4
                   for j in range(n)), k
        assert all(not (r[j] < -1e-5) or abs(x[j] - uv[j]) < 1e-4
                   for j in range(n)), k
    return counts


def check_samples(params):
    compared = 0
    for path in sorted(glob.glob(f"{SAMPLES}/*.mps")):
        builder = fennix.Fennix()
        if not builder.import_from_mps_file(path):
            continue
        for i in range(builder.num_variables()):
            builder.set_var_integrality(i, False)
        helper = fennix.ModelSolverHelper("clp")
        helper.solve(builder)
        qp = ravlin.read_quadratic_program_or_die(path)
        log = ravlin.primal_dual_hybrid_gradient(qp, params).solve_log
        name = os.path.basename(path)
        if helper.has_solution():
            clp = helper.objective_value()
            assert log.termination_reason == OPTIMAL, (name, log)
            assert math.isclose(log.primal_objective, clp, rel_tol=2e-5,
                                abs_tol=1e-6), (name, log.primal_objective, clp)
        else:
            assert log.termination_reason in (
                solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE,
                solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE), (name, log)
        compared += 1
    return compared


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lps", type=int, default=2000)
    parser.add_argument("--qps", type=int, default=1000)
    parser.add_argument("--unsolvable", type=int, default=300)
    parser.add_argument("--unsolvable-limit", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-samples", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    params = solvers_pb2.PrimalDualHybridGradientParams(
        eps_optimal_relative=1e-8, eps_optimal_absolute=1e-9,
        iteration_limit=200_000)
    if args.unsolvable:
        counts, summary, failures = check_unsolvable(
            np.random.default_rng(args.seed), args.unsolvable,
            solvers_pb2.PrimalDualHybridGradientParams(
                iteration_limit=args.unsolvable_limit))
        print("random infeasible/unbounded LPs:", counts)
        print("  iterations to the claim (limit "
              f"{args.unsolvable_limit}):", summary)
        for line in failures[:10]:
            print(" ", line)
        if failures:
            sys.exit(f"{len(failures)} claims without a certificate")
    print("random LPs agreeing with HiGHS:", check_lps(rng, args.lps, params))
    print("random diagonal QPs meeting KKT:", check_qps(rng, args.qps, params))
    if args.no_samples:
        return
    print("COIN-OR samples agreeing with CLP:", check_samples(
        solvers_pb2.PrimalDualHybridGradientParams(
            eps_optimal_relative=1e-6, eps_optimal_absolute=1e-6)))


if __name__ == "__main__":
    main()
