"""Random models over wide domains, solved by glimbar under a time limit.

Each seed makes a few variables with domains up to the engine's 32-bit
limit, one to three linear rows with small coefficients and a narrow (or
holed) range, and often an objective: the shapes whose bounds reasoning can
go on for 10^9 rounds.  Every model is solved with a time limit of --limit
seconds (1 or 4 workers) and sometimes stopped with stop_search instead.

Each answer is checked: the point keeps every row and domain exactly and
gives the reported objective; the solve returns within the limit plus a
margin (the worst overrun is printed); and with --highs an OPTIMAL or
INFEASIBLE claim is compared with HiGHS (a disagreement is printed, to be
judged by hand: HiGHS works in floating point, and its root can stall on
such domains past its own time limit).

Run by hand:

  PYTHONPATH=build/dev/python .venv/bin/python tools/cp_time_limit_fuzz.py \
      --count 500 [--start 0] [--limit 1.0] [--margin 0.5] [--highs]
"""

import argparse
import random
import sys
import threading
import time

import highspy
import numpy as np

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

TOP = 2**31 - 2
OPTIMAL = cp_model_pb2.OPTIMAL
FEASIBLE = cp_model_pb2.FEASIBLE
INFEASIBLE = cp_model_pb2.INFEASIBLE


def random_model(seed):
    rng = random.Random(seed)
    m = cp_model_pb2.CpModelProto()
    n = rng.randint(2, 6)
    for _ in range(n):
        width = rng.choice((2**16, 2**20, 2**27, 2**30, TOP))
        lo = rng.choice((0, 2**30, -TOP, rng.randint(-TOP, TOP)))
        lo = max(-TOP, min(TOP - 1, lo))
        hi = min(TOP, lo + width)
        if rng.random() < 0.15:  # a hole in the middle
            mid = (lo + hi) // 2
            m.variables.add(domain=[lo, mid - 7, mid + 7, hi])
        else:
            m.variables.add(domain=[lo, hi])
    # A point the rows are built around, so that many models are feasible.
    point = [rng.randint(v.domain[0], v.domain[-1]) for v in m.variables]
    for _ in range(rng.randint(1, 3)):
        k = rng.randint(2, n)
        vars_ = rng.sample(range(n), k)
        coeffs = [rng.choice((1, -1, 2, -2, 3, 4, -4, 6)) for _ in vars_]
        s = sum(c * point[v] for v, c in zip(vars_, coeffs))
        shift = rng.choice((0, 0, rng.randint(-40, 40), rng.randint(-(2**20), 2**20)))
        band = rng.choice((0, 1, 20, 1000))
        ct = m.constraints.add().linear
        ct.vars.extend(vars_)
        ct.coeffs.extend(coeffs)
        lo = s + shift
        if rng.random() < 0.2:  # a holed range: a narrow part and a far one
            far = lo + rng.choice((2**31, 2**32, -(2**32)))
            a, b = sorted([(lo, lo + band), (far, far + band)])
            ct.domain.extend([a[0], a[1], b[0], b[1]])
        else:
            ct.domain.extend([lo, lo + band])
    if rng.random() < 0.8:
        for v in rng.sample(range(n), rng.randint(1, min(3, n))):
            m.objective.vars.append(v)
            m.objective.coeffs.append(rng.choice((1, 2, 3, -1, -2)))
    return m


def in_domain(value, d):
    return any(d[i] <= value <= d[i + 1] for i in range(0, len(d), 2))


def check_point(m, r):
    x = list(r.solution)
    if len(x) != len(m.variables):
        return "the point has the wrong size"
    for i, v in enumerate(m.variables):
        if not in_domain(x[i], v.domain):
            return f"x{i} = {x[i]} outside its domain"
    for ct in m.constraints:
        lin = ct.linear
        if not in_domain(sum(c * x[v] for v, c in zip(lin.vars, lin.coeffs)), lin.domain):
            return "the point breaks a row"
    if m.HasField("objective"):
        obj = sum(c * x[v] for v, c in zip(m.objective.vars, m.objective.coeffs))
        if obj != r.objective_value:
            return f"objective {r.objective_value}, the point gives {obj}"
    return ""


def highs(m):
    """HiGHS's status name and objective on the same model (holes by a
    binary choice between the parts), or None when it has no answer."""
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("time_limit", 5.0)
    # The objective is an integer: a gap below one proves the optimum.
    h.setOptionValue("mip_rel_gap", 0.0)
    h.setOptionValue("mip_abs_gap", 0.5)
    inf = highspy.kHighsInf
    cols = []
    for v in m.variables:
        d = list(v.domain)
        cols.append(h.getNumCol())
        h.addVar(d[0], d[-1])
        h.changeColIntegrality(cols[-1], highspy.HighsVarType.kInteger)
        if len(d) == 4:  # x <= d1 or x >= d2, by a binary b
            b = h.getNumCol()
            h.addVar(0, 1)
            h.changeColIntegrality(b, highspy.HighsVarType.kInteger)
            big = d[3] - d[0]
            h.addRow(-inf, d[1], 2, np.array([cols[-1], b]), np.array([1.0, -float(big)]))
            h.addRow(d[2] - big, inf, 2, np.array([cols[-1], b]), np.array([1.0, -float(big)]))
    for ct in m.constraints:
        lin = ct.linear
        d = list(lin.domain)
        idx = np.array([cols[v] for v in lin.vars])
        val = np.array([float(c) for c in lin.coeffs])
        if len(d) == 2:
            h.addRow(float(d[0]), float(d[1]), len(idx), idx, val)
            continue
        lo_sum = sum(min(c * m.variables[v].domain[0], c * m.variables[v].domain[-1]) for v, c in zip(lin.vars, lin.coeffs))
        hi_sum = sum(max(c * m.variables[v].domain[0], c * m.variables[v].domain[-1]) for v, c in zip(lin.vars, lin.coeffs))
        b = h.getNumCol()
        h.addVar(0, 1)
        h.changeColIntegrality(b, highspy.HighsVarType.kInteger)
        # b = 0: the sum in the first part; b = 1: in the second.
        big = float(hi_sum - lo_sum + abs(d[0]) + abs(d[3]))
        h.addRow(float(d[0]), float(d[3]), len(idx), idx, val)
        h.addRow(-inf, float(d[1]), len(idx) + 1, np.append(idx, b), np.append(val, -big))
        h.addRow(float(d[2]) - big, inf, len(idx) + 1, np.append(idx, b), np.append(val, -big))
    for v, c in zip(m.objective.vars, m.objective.coeffs):
        h.changeColCost(cols[v], float(c))
    h.run()
    status = h.getModelStatus()
    if status == highspy.HighsModelStatus.kOptimal:
        return "OPTIMAL", h.getInfo().objective_function_value
    if status == highspy.HighsModelStatus.kInfeasible:
        return "INFEASIBLE", None
    return None


def solve(m, workers, limit, stop_after):
    w = glimbar.SolveWrapper()
    p = sat_parameters_pb2.SatParameters(num_workers=workers)
    if stop_after is None:
        p.max_time_in_seconds = limit
    w.set_parameters(p)
    result = {}
    start = time.monotonic()
    thread = threading.Thread(target=lambda: result.update(r=w.solve(m)))
    thread.start()
    if stop_after is not None:
        thread.join(stop_after)
        w.stop_search()
    thread.join()
    return result["r"], time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--start", type=int, default=0)
    parser.add_argument("--limit", type=float, default=1.0)
    parser.add_argument("--margin", type=float, default=0.5, help="overrun reported as a fault")
    parser.add_argument(
        "--highs", action="store_true", help="compare claims with HiGHS (which can stall on such wide models)"
    )
    args = parser.parse_args()
    t0 = time.monotonic()
    faults = disagreements = 0
    worst = (0.0, None)
    statuses = {}
    for seed in range(args.start, args.start + args.count):
        if seed > args.start and (seed - args.start) % 100 == 0:
            print(f"{seed - args.start} models: worst overrun {worst[0]:.3f} s (seed {worst[1]})", flush=True)
        rng = random.Random(seed * 7 + 1)
        m = random_model(seed)
        workers = rng.choice((1, 4))
        stop_after = args.limit if rng.random() < 0.25 else None
        r, wall = solve(m, workers, args.limit, stop_after)
        name = cp_model_pb2.CpSolverStatus.Name(r.status)
        statuses[name] = statuses.get(name, 0) + 1
        over = wall - args.limit
        if over > worst[0]:
            worst = (over, seed)
        how = "stop_search" if stop_after is not None else "time limit"
        if over > args.margin:
            faults += 1
            print(f"seed {seed}: {wall:.2f} s with a {how} at {args.limit} s ({workers} workers)", flush=True)
        if r.status in (OPTIMAL, FEASIBLE):
            problem = check_point(m, r)
            if problem:
                faults += 1
                print(f"seed {seed}: {name}: {problem}", flush=True)
        if args.highs and r.status in (OPTIMAL, INFEASIBLE):
            other = highs(m)
            if other is not None:
                same = other[0] == name and (
                    name == "INFEASIBLE"
                    or not m.HasField("objective")
                    or abs(other[1] - r.objective_value) <= 1e-7 * max(abs(other[1]), abs(r.objective_value))
                )
                if not same:
                    disagreements += 1
                    print(f"seed {seed}: glimbar {name} {r.objective_value}, HiGHS {other}", flush=True)
    print(
        f"{args.count} wide models, limit {args.limit} s: {faults} faults, {disagreements} disagreements "
        f"with HiGHS to judge; worst overrun {worst[0]:.3f} s (seed {worst[1]}); statuses {statuses}; "
        f"{time.monotonic() - t0:.0f} s"
    )
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
