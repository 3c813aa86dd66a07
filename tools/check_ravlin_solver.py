"""Long checks of ravlin.primal_dual_hybrid_gradient against independent
solvers: random LPs (four shapes, see random_lp) against scipy's HiGHS,
random diagonal QPs against their KKT conditions, every COIN-OR sample model
(relaxed) against CLP, random infeasible and unbounded programs (as HiGHS
labels them) with the iterations it took to certify them, and the chain
family (chain()), feasible or infeasible by a gap of 1e-9 to 1.

Every claim is checked from the program alone, in exact rational
arithmetic: an infeasibility claim's ray by the README's certificate rule
(certifies), an OPTIMAL answer's vectors by its tolerances
(meets_optimality).  A claim that fails is a false claim; the run ends with
their count.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python tools/check_ravlin_solver.py
           [--lps N] [--qps N] [--unsolvable N] [--unsolvable-limit K]
           [--chains 100,1000,5000] [--chain-limit K] [--seed S]
           [--no-samples]
"""

import argparse
import decimal
import glob
import math
import os
import sys
from fractions import Fraction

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


SHAPES = ("plain", "scaled", "recession", "integer")


def random_lp(rng, m, n, shape="plain"):
    """A random LP, feasible by construction unless a copied row is pushed
    above its bound (10% of them).  Shapes: "plain"; "scaled" (rows and
    columns multiplied by 10^U(-3, 3)); "recession" (a few columns of zero
    cost, free above, whose rows have no upper bound: directions of zero
    gain, on which rounding dust once passed for a ray); "integer" (small
    whole numbers throughout, where an exact certificate or point exists)."""
    if shape == "integer":
        a = sp.random(m, n, density=rng.uniform(0.1, 0.8), random_state=rng,
                      data_rvs=lambda k: rng.integers(-3, 4, k).astype(float))
        a = sp.csc_matrix(a)
        a.eliminate_zeros()
        lv = np.where(rng.random(n) < 0.2, -INF,
                      rng.integers(-2, 1, n).astype(float))
        uv = np.where(rng.random(n) < 0.2, INF,
                      rng.integers(0, 4, n).astype(float))
        x0 = np.clip(rng.integers(-3, 4, n).astype(float),
                     np.maximum(lv, -3), np.minimum(uv, 3))
        ax0 = a @ x0
        kind = rng.integers(0, 4, m)
        lc = np.where(kind == 1, -INF, ax0 - rng.integers(0, 2, m))
        uc = np.where(kind == 2, INF, ax0 + rng.integers(0, 2, m))
    else:
        a = sp.random(m, n, density=rng.uniform(0.1, 0.8), random_state=rng,
                      data_rvs=lambda k: rng.uniform(-1, 1, k)).tocsc()
        lv = np.where(rng.random(n) < 0.2, -INF, rng.uniform(-2, 0, n))
        uv = np.where(rng.random(n) < 0.2, INF, rng.uniform(0, 3, n))
        x0 = np.clip(rng.normal(size=n), np.maximum(lv, -3),
                     np.minimum(uv, 3))
        ax0 = a @ x0
        kind = rng.integers(0, 4, m)
        lc = np.where(kind == 1, -INF, ax0 - rng.uniform(0, 1, m))
        uc = np.where(kind == 2, INF, ax0 + rng.uniform(0, 1, m))
    lc[kind == 3] = uc[kind == 3] = ax0[kind == 3]
    zero_cost = []
    if shape == "recession":
        cols = rng.choice(n, size=max(1, n // 8), replace=False)
        zero_cost = cols
        uv[cols] = INF
        lv[cols] = np.minimum(lv[cols], 0.0)
        a = sp.csc_matrix(a)
        for j in cols:
            for k in range(a.indptr[j], a.indptr[j + 1]):
                i = a.indices[k]
                if a.data[k] > 0:
                    uc[i] = INF
                else:
                    lc[i] = -INF
        both = np.isinf(lc) & np.isinf(uc)
        uc[both] = ax0[both] + 1.0
        # A row that bounds nothing any more bounds its own slack.
    cs = None
    if shape == "scaled":
        rs = 10.0 ** rng.uniform(-3, 3, m)
        cs = 10.0 ** rng.uniform(-3, 3, n)
        a = sp.csc_matrix(sp.diags(rs) @ a @ sp.diags(cs))
        lc, uc = lc * rs, uc * rs
        lv, uv = lv / cs, uv / cs
    finite = np.flatnonzero(np.isfinite(uc))
    if rng.random() < 0.1 and finite.size:
        # Sometimes infeasible on purpose: a copy of a row above its upper
        # bound.
        i = finite[0]
        a = sp.vstack([a, a[i]]).tocsc()
        lc = np.append(lc, uc[i] + 1.0)
        uc = np.append(uc, INF)
    c = (rng.integers(-5, 6, n).astype(float) if shape == "integer"
         else rng.normal(size=n))
    c[zero_cost] = 0.0
    if cs is not None:
        c = c * cs
    return sp.csc_matrix(a), lc, uc, lv, uv, c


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


def _exact(values):
    return [Fraction(float(v)) for v in values]


def _column_sums(a, v):
    """Exact sum_i a_ij v_i per column j (a csc, v Fractions)."""
    a = sp.csc_matrix(a)
    out = []
    for j in range(a.shape[1]):
        lo, hi = a.indptr[j], a.indptr[j + 1]
        out.append(sum((Fraction(float(x)) * v[i]
                        for x, i in zip(a.data[lo:hi], a.indices[lo:hi])),
                       Fraction(0)))
    return out


def certificate_measures(result, c, a, lc, uc, lv, uv, q):
    """The value v (or gain g) and unbalanced part e of a claim's ray,
    computed exactly (rational arithmetic) from the returned vectors and
    the program alone, after the sign and scale checks of the rule; or a
    string that says which of those fails."""
    log = result.solve_log
    reason = log.termination_reason
    if reason == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE:
        if log.solution_type != "dual_ray":
            return f"solution_type {log.solution_type!r}"
        y = np.asarray(result.dual_solution, dtype=float)
        if np.abs(y).max(initial=0.0) != 1.0:
            return "the ray's largest entry is not 1"
        if ((y > 0) & ~np.isfinite(lc)).any() or (
                (y < 0) & ~np.isfinite(uc)).any():
            return "a row multiplier has the sign of an infinite bound"
        if np.asarray(result.primal_solution).any():
            return "primal_solution is not zero"
        ye = _exact(y)
        r = [-s for s in _column_sums(a, ye)]
        # The returned reduced costs are r to the rounding of its terms
        # (the rule itself takes r exactly from y).
        size = abs(sp.csc_matrix(a).T) @ np.abs(y)
        rr = np.asarray(result.reduced_costs, dtype=float)
        if not (np.abs(rr - np.array([float(v) for v in r]))
                <= 1e-14 * size).all():
            return "reduced_costs are not -A'y"
        value = sum((yi * Fraction(float(lc[i] if yi > 0 else uc[i]))
                     for i, yi in enumerate(ye) if yi != 0), Fraction(0))
        unbalanced = Fraction(0)
        for j, rj in enumerate(r):
            if rj == 0:
                continue
            bound = lv[j] if rj > 0 else uv[j]
            if math.isfinite(bound):
                value += rj * Fraction(float(bound))
            else:
                unbalanced += abs(rj)
        return value, unbalanced
    if reason == solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE:
        if log.solution_type != "primal_ray":
            return f"solution_type {log.solution_type!r}"
        d = np.asarray(result.primal_solution, dtype=float)
        if np.abs(d).max(initial=0.0) != 1.0:
            return "the ray's largest entry is not 1"
        if ((d < 0) & np.isfinite(lv)).any() or (
                (d > 0) & np.isfinite(uv)).any():
            return "the ray leaves a finite variable bound"
        if q is not None and (np.asarray(q) * d != 0).any():
            return "the ray bends the quadratic term"
        de = _exact(d)
        gain = -sum((Fraction(float(cj)) * dj
                     for cj, dj in zip(c, de) if dj != 0), Fraction(0))
        terms = sum(1 for cj, dj in zip(c, d) if cj != 0 and dj != 0)
        c_norm = sum(abs(Fraction(float(cj))) for cj in c)
        if not gain > terms * Fraction(2.0**-52) * c_norm:
            return f"gain {float(gain):.3g} within the rounding of c'd"
        ad = _column_sums(sp.csc_matrix(a).T, de)
        unbalanced = Fraction(0)
        for i, v in enumerate(ad):
            if (v < 0 and math.isfinite(lc[i])) or (
                    v > 0 and math.isfinite(uc[i])):
                unbalanced += abs(v)
        return gain, unbalanced
    return "no infeasibility claim"


def data_sizes(c, a, lc, uc, lv, uv):
    """The size of a point the data speaks of, in the units of x (the
    largest finite variable bound, and row bound over its row's largest
    entry), and of a dual point, in the units of y (the largest |c_j| over
    its column's largest entry); as Fractions."""
    a = sp.csc_matrix(a)
    col_max = np.abs(a).max(axis=0).toarray().ravel() if a.nnz else \
        np.zeros(a.shape[1])
    row_max = np.abs(a).max(axis=1).toarray().ravel() if a.nnz else \
        np.zeros(a.shape[0])
    primal = max([abs(Fraction(float(b))) for b in np.concatenate([lv, uv])
                  if math.isfinite(b)]
                 + [abs(Fraction(float(b))) / Fraction(float(row_max[i]))
                    for i in range(a.shape[0]) if row_max[i] > 0
                    for b in (lc[i], uc[i]) if math.isfinite(b)],
                 default=Fraction(0))
    dual = max([abs(Fraction(float(c[j]))) / Fraction(float(col_max[j]))
                for j in range(a.shape[1]) if col_max[j] > 0],
               default=Fraction(0))
    return primal, dual


def certifies(result, c, a, lc, uc, lv, uv, q, eps):
    """Whether the vectors of an infeasibility claim prove it, by the rule
    the README states, computed exactly here from the program alone: the
    ray has a largest entry of 1 and the signs its bounds allow, its value
    v (a dual ray) or gain g = -c'd (a primal ray, beyond the rounding of
    c'd) is positive, and the 1-norm e of its unbalanced part is small
    against it: e * P <= eps * v for a dual ray, e * D <= eps * g for a
    primal ray, with P and D the sizes of data_sizes().  A dual ray rules
    out every point with ||x||_inf < v / e (at least P / eps), a primal ray
    every dual point with ||y||_inf < g / e (at least D / eps)."""
    found = certificate_measures(result, c, a, lc, uc, lv, uv, q)
    if isinstance(found, str):
        return False, found
    value, unbalanced = found
    if not value > 0:
        return False, f"value {float(value):.3g} is not positive"
    primal_size, dual_size = data_sizes(c, a, lc, uc, lv, uv)
    size = (primal_size if result.solve_log.termination_reason
            == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE
            else dual_size)
    if not unbalanced * size <= Fraction(float(eps)) * value:
        return False, (f"unbalanced part {float(unbalanced):.3g} times the "
                       f"data's size {float(size):.3g} against value "
                       f"{float(value):.3g}")
    return True, ""


def optimality_measures(result, c, a, lc, uc, lv, uv, q, offset=0.0,
                        scale=1.0):
    """Residual norms and gap of an OPTIMAL answer's returned vectors,
    exactly (objective, gap) or to 60 digits (norms), with r = c + Qx - A'y
    recomputed from x and y."""
    x = _exact(result.primal_solution)
    y = [v / Fraction(float(scale)) for v in _exact(result.dual_solution)]
    ce = _exact(c)
    qe = _exact(q) if q is not None else [Fraction(0)] * len(ce)
    aty = _column_sums(a, y)
    ax = _column_sums(sp.csc_matrix(a).T, x)
    primal_res = []
    dual_obj = Fraction(0)
    for i, v in enumerate(ax):
        lo, up = lc[i], uc[i]
        primal_res.append(v - Fraction(float(lo)) if v < lo
                          else v - Fraction(float(up)) if v > up
                          else Fraction(0))
        if y[i] > 0:
            dual_obj += y[i] * Fraction(float(lo)) if math.isfinite(lo) \
                else -Fraction(10) ** 400
        elif y[i] < 0:
            dual_obj += y[i] * Fraction(float(up)) if math.isfinite(up) \
                else -Fraction(10) ** 400
    dual_res = []
    quad = Fraction(0)
    for j in range(len(ce)):
        quad += qe[j] * x[j] * x[j] / 2
        r = ce[j] + qe[j] * x[j] - aty[j]
        bound = lv[j] if r > 0 else uv[j]
        if r != 0 and math.isfinite(bound):
            dual_obj += r * Fraction(float(bound))
            dual_res.append(Fraction(0))
        else:
            dual_res.append(r)
    primal_obj = sum((cj * xj for cj, xj in zip(ce, x)), Fraction(0)) + quad
    dual_obj -= quad

    def norm(v):
        sq = sum((e * e for e in v), Fraction(0))
        return (decimal.Decimal(sq.numerator).sqrt()
                / decimal.Decimal(sq.denominator).sqrt())

    return {"primal_residual": norm(primal_res), "dual_residual": norm(dual_res),
            "primal": primal_obj + Fraction(float(offset)),
            "dual": dual_obj + Fraction(float(offset))}


def meets_optimality(result, c, a, lc, uc, lv, uv, q, params, offset=0.0,
                     scale=1.0):
    """Whether an OPTIMAL answer's returned vectors meet the tolerances of
    the README's rule, computed exactly from the program alone."""
    with decimal.localcontext() as ctx:
        ctx.prec = 60
        m = optimality_measures(result, c, a, lc, uc, lv, uv, q, offset,
                                scale)
        d = decimal.Decimal

        def dec(f):
            return d(f.numerator) / d(f.denominator)

        bounds = [max(abs(lo) if math.isfinite(lo) else 0.0,
                      abs(up) if math.isfinite(up) else 0.0)
                  for lo, up in zip(lc, uc)]
        b_norm = dec(sum((Fraction(b) ** 2 for b in bounds),
                         Fraction(0))).sqrt()
        c_norm = dec(sum((Fraction(float(v)) ** 2 for v in c),
                         Fraction(0))).sqrt()
        eps_a = d(params.eps_optimal_absolute)
        eps_r = d(params.eps_optimal_relative)
        gap = abs(dec(m["primal"]) - dec(m["dual"]))
        checks = {
            "primal residual": (m["primal_residual"], eps_a + eps_r * b_norm),
            "dual residual": (m["dual_residual"], eps_a + eps_r * c_norm),
            "gap": (gap, eps_a + eps_r * (abs(dec(m["primal"]))
                                          + abs(dec(m["dual"])))),
        }
    for name, (got, limit) in checks.items():
        if not got <= limit:
            return False, f"{name} {float(got):.3g} over {float(limit):.3g}"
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


def check_unsolvable(rng, count, params, failures):
    """Solves `count` infeasible or unbounded LPs; every claim must carry a
    certificate.  Returns the counts and the iterations each claim took."""
    counts = {"claims": 0, "certified": 0}
    iterations = []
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
        held = judge(result, c, a, lc, uc, lv, uv, None, params, failures,
                     f"unsolvable LP {k} ({label})")
        if reason == OPTIMAL:
            # Its vectors met the tolerances, checked exactly (judge): the
            # program is infeasible by less than they allow.  Listed to be
            # looked at, not a false claim.
            print(f"  unsolvable LP {k} ({label}) optimal within the "
                  f"tolerances: residuals {log.l2_primal_residual:.3g} "
                  f"{log.l2_dual_residual:.3g}")
        elif held is not None:
            counts["claims"] += 1
            counts["certified"] += bool(held)
    it = np.array(iterations)
    summary = {"median": int(np.median(it)), "p90": int(np.percentile(it, 90)),
               "max": int(it.max()), "mean": int(it.mean())}
    return counts, summary


def judge(result, c, a, lc, uc, lv, uv, q, params, failures, label,
          offset=0.0, scale=1.0):
    """Checks an answer's claim from the program alone: an infeasibility
    claim must carry a certificate (certifies), OPTIMAL vectors must meet
    the tolerances (meets_optimality).  Appends to `failures` and returns
    whether the claim held (None when there was no claim)."""
    reason = result.solve_log.termination_reason
    if reason == OPTIMAL:
        ok, why = meets_optimality(result, c, a, lc, uc, lv, uv, q, params,
                                   offset, scale)
    elif reason in (solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE,
                    solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE):
        eps = (params.eps_primal_infeasible
               if reason == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE
               else params.eps_dual_infeasible)
        ok, why = certifies(result, c, a, lc, uc, lv, uv, q, eps)
    else:
        return None
    if not ok:
        name = solve_log_pb2.TerminationReason.Name(reason)
        failures.append(f"{label}: {name[len('TERMINATION_REASON_'):]} "
                        f"does not hold: {why}")
    return ok


def check_lps(rng, count, params, failures):
    agreed = {"optimal": 0, "infeasible": 0, "unbounded": 0,
              "infeasible and dual infeasible": 0, "claims checked": 0}
    for k in range(count):
        shape = SHAPES[k % len(SHAPES)]
        m, n = int(rng.integers(1, 40)), int(rng.integers(1, 40))
        a, lc, uc, lv, uv, c = random_lp(rng, m, n, shape)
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
        label = f"LP {k} ({shape}, {m}x{n})"
        held = judge(result, c, a, lc, uc, lv, uv, None, params, failures,
                     label)
        if held is not None:
            agreed["claims checked"] += 1
        if held is False:
            continue
        if ref.status == 0:
            # A first-order optimum meets tolerances on residuals and gap;
            # its objective may differ from the vertex's by what they allow,
            # so a difference is a finding to look at, not a false claim.
            ok = reason == OPTIMAL
            if ok and not math.isclose(log.primal_objective, ref.fun,
                                       rel_tol=1e-5, abs_tol=1e-5):
                key = "optimal, objective apart from HiGHS's"
                agreed[key] = agreed.get(key, 0) + 1
                print(f"  {label}: objective {log.primal_objective!r} "
                      f"HiGHS {ref.fun!r}")
                continue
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
            failures.append(f"{label}: HiGHS {ref.status} {ref.fun}, ravlin "
                            f"{log.termination_string}")
            continue
        agreed[key] += 1
    return agreed


def chain(n, gap):
    """x_{i+1} - x_i = 1 (i < n), x_0 >= 0, x_n <= n + gap, the others
    free; min -x_n.  Feasible (x_i = i, exactly) for gap >= 0, infeasible
    for gap < 0 with the dual ray of all ones (exactly)."""
    a = sp.diags([np.ones(n), -np.ones(n)], [1, 0], shape=(n, n + 1),
                 format="csc")
    lv = np.full(n + 1, -INF)
    uv = np.full(n + 1, INF)
    lv[0] = 0.0
    uv[n] = n + gap
    c = np.zeros(n + 1)
    c[n] = -1.0
    return c, a, np.ones(n), np.ones(n), lv, uv


def check_chains(lengths, gaps, params, failures):
    """The chain family: a claim of infeasibility on a feasible chain (or
    of unboundedness on any) is false; every claim is also checked from the
    program alone."""
    counts = {}
    for n in lengths:
        for gap in gaps:
            c, a, lc, uc, lv, uv = chain(n, gap)
            result = ravlin.primal_dual_hybrid_gradient(
                program(c, a, lc, uc, lv, uv), params)
            reason = result.solve_log.termination_reason
            name = solve_log_pb2.TerminationReason.Name(reason)[
                len("TERMINATION_REASON_"):]
            label = f"chain n={n} gap={gap:g}"
            judge(result, c, a, lc, uc, lv, uv, None, params, failures, label)
            if (reason == solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE
                    and gap >= 0) or (
                    reason == solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE):
                failures.append(f"{label}: {name} on a feasible, bounded "
                                "program")
            key = f"{'feasible' if gap >= 0 else 'infeasible'}, {name}"
            counts[key] = counts.get(key, 0) + 1
    return counts


def primal_infeasible(a, lc, uc, lv, uv):
    """Whether HiGHS finds no point within the constraints and bounds."""
    a_ub = sp.vstack([a, -a]).tocsr()
    b_ub = np.concatenate([uc, -lc])
    keep = np.isfinite(b_ub)
    ref = scipy.optimize.linprog(np.zeros(a.shape[1]), A_ub=a_ub[keep],
                                 b_ub=b_ub[keep], bounds=list(zip(lv, uv)),
                                 method="highs")
    return ref.status == 2


def check_qps(rng, count, params, failures):
    counts = {"optimal": 0, "infeasible": 0,
              "infeasible, not reached within the limit": 0}
    for k in range(count):
        # Every column curved: no shape has a ray of the primal.
        shape = ("plain", "integer", "recession")[k % 3]
        m, n = int(rng.integers(1, 25)), int(rng.integers(1, 25))
        a, lc, uc, lv, uv, c = random_lp(rng, m, n, shape)
        m = a.shape[0]
        q = rng.uniform(0.1, 3.0, n)
        result = ravlin.primal_dual_hybrid_gradient(
            program(c, a, lc, uc, lv, uv, q), params)
        log = result.solve_log
        reason = log.termination_reason
        label = f"QP {k} ({shape}, {m}x{n})"
        held = judge(result, c, a, lc, uc, lv, uv, q, params, failures, label)
        if held is False:
            continue
        if held is not None and reason != OPTIMAL:
            counts["claims certified"] = counts.get("claims certified", 0) + 1
        if reason in (solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE,
                      solve_log_pb2.TERMINATION_REASON_ITERATION_LIMIT):
            if (reason == solve_log_pb2.TERMINATION_REASON_ITERATION_LIMIT
                    and not primal_infeasible(a, lc, uc, lv, uv)):
                counts["optimal, not reached within the limit"] = counts.get(
                    "optimal, not reached within the limit", 0) + 1
                continue
            if not primal_infeasible(a, lc, uc, lv, uv):
                failures.append(f"{label}: infeasible claim, HiGHS finds a "
                                "point")
                continue
            counts["infeasible" if reason != solve_log_pb2.TERMINATION_REASON_ITERATION_LIMIT
                   else "infeasible, not reached within the limit"] += 1
            continue
        if reason != OPTIMAL:
            failures.append(f"{label}: {log.termination_string}")
            continue
        counts["optimal"] += 1
        x, y, r = (result.primal_solution, result.dual_solution,
                   result.reduced_costs)
        ax = a @ x
        kkt = [
            (ax >= lc - 1e-5).all() and (ax <= uc + 1e-5).all(),
            np.allclose(r, c + q * x - a.T @ y, atol=1e-6),
            all(not (y[i] > 1e-5) or abs(ax[i] - lc[i]) < 1e-4
                for i in range(m)),
            all(not (y[i] < -1e-5) or abs(ax[i] - uc[i]) < 1e-4
                for i in range(m)),
            all(not (r[j] > 1e-5) or abs(x[j] - lv[j]) < 1e-4
                for j in range(n)),
            all(not (r[j] < -1e-5) or abs(x[j] - uv[j]) < 1e-4
                for j in range(n)),
        ]
        if not all(kkt):
            failures.append(f"{label}: KKT conditions {kkt}")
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
    parser.add_argument("--chains", default="",
                        help="comma-separated chain lengths (none: skip)")
    parser.add_argument("--chain-limit", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-samples", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    params = solvers_pb2.PrimalDualHybridGradientParams(
        eps_optimal_relative=1e-8, eps_optimal_absolute=1e-9,
        iteration_limit=200_000)
    failures = []
    if args.chains:
        lengths = [int(v) for v in args.chains.split(",")]
        gaps = [sign * 10.0 ** -e for sign in (-1, 1) for e in range(10)]
        counts = check_chains(
            lengths, gaps, solvers_pb2.PrimalDualHybridGradientParams(
                iteration_limit=args.chain_limit), failures)
        print(f"chains (lengths {lengths}, gaps +-1..1e-9, limit "
              f"{args.chain_limit}):", counts)
    if args.unsolvable:
        counts, summary = check_unsolvable(
            np.random.default_rng(args.seed), args.unsolvable,
            solvers_pb2.PrimalDualHybridGradientParams(
                iteration_limit=args.unsolvable_limit), failures)
        print("random infeasible/unbounded LPs:", counts)
        print("  iterations to the claim (limit "
              f"{args.unsolvable_limit}):", summary)
    if args.lps:
        print("random LPs agreeing with HiGHS:",
              check_lps(rng, args.lps, params, failures))
    if args.qps:
        print("random diagonal QPs meeting KKT:",
              check_qps(rng, args.qps, params, failures))
    if not args.no_samples:
        print("COIN-OR samples agreeing with CLP:", check_samples(
            solvers_pb2.PrimalDualHybridGradientParams(
                eps_optimal_relative=1e-6, eps_optimal_absolute=1e-6)))
    for line in failures[:20]:
        print(" ", line)
    if failures:
        sys.exit(f"{len(failures)} false or unchecked claims")
    print("no false claims")


if __name__ == "__main__":
    main()
