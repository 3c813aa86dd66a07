"""Differential check of fennix's "clp" and "cbc" solves against HiGHS.

Usage:
  PYTHONPATH=build/dev/python .venv/bin/python tools/fennix_differential.py \
      [--count N] [--start SEED] [--chunk K]

Each seed makes one small random model (2-8 variables, 1-6 rows; free,
half-bounded and boxed columns, integer columns, ranged, equality and free
rows, empty and cancelling rows, occasional large coefficients and solution
hints).  It is solved by fennix ("clp" when it is linear, then "cbc") and by
HiGHS (the highspy package); statuses must agree and optimal objectives match
to 1e-6 relative (a MIP's within 1e-5 more: HiGHS accepts an integer
column 1e-6 off an integer).  fennix's point must also satisfy the model.
Where HiGHS is contradicted by a checked point (an optimum beaten far, an
infeasibility met by a point within tolerance), the case is counted apart.

The solves run in a worker process: a worker that dies (an abort inside a
solver library) is counted, reported with its seed, and replaced.  The closing
line gives the number of models, mismatches, aborts and hangs (no answer
within a minute); the exit code is 1 when there is any of them.
"""

import argparse
import math
import os
import random
import select
import subprocess
import sys

INF = math.inf
# A model gets this long (both solvers together) before it counts as a hang.
HANG_SECONDS = 60

# Coefficients as a modeller writes them, with a few awkward ones.
_COEFFICIENTS = [-5, -4, -3, -2, -1, -0.5, 0.5, 1, 2, 3, 4, 5, 7, 0.25, -1.5]
_BOUND_VALUES = [-10, -5, -2.5, -2, -1, 0, 0, 0, 1, 2, 2.5, 3, 4, 5, 10]


def random_model(seed):
    """A dict model: columns (lb, ub, obj, integer), rows (lb, ub, {col: a}),
    maximize, offset and hint (a list of (col, value) or None)."""
    rng = random.Random(seed)
    n = rng.randint(2, 8)
    m = rng.randint(1, 6)
    mip = rng.random() < 0.5
    cols = []
    for _ in range(n):
        kind = rng.random()
        a, b = sorted((rng.choice(_BOUND_VALUES), rng.choice(_BOUND_VALUES)))
        if kind < 0.15:
            lb, ub = -INF, INF
        elif kind < 0.45:
            lb, ub = a, INF
        elif kind < 0.55:
            lb, ub = -INF, b
        elif kind < 0.65:
            lb, ub = 0.0, 1.0
        else:
            lb, ub = a, b
        integer = mip and rng.random() < 0.6
        obj = rng.choice(_COEFFICIENTS) if rng.random() < 0.7 else 0.0
        cols.append([float(lb), float(ub), float(obj), integer])
    rows = []
    for _ in range(m):
        terms = {}
        shape = rng.random()
        if shape < 0.04:
            pass  # an empty row
        elif shape < 0.08:
            j = rng.randrange(n)  # a row whose terms cancel
            a = rng.choice(_COEFFICIENTS)
            terms = {j: [a, -a]}
        else:
            for j in rng.sample(range(n), rng.randint(1, n)):
                terms[j] = [rng.choice(_COEFFICIENTS)]
        if terms and rng.random() < 0.03:
            # One large (or tiny) coefficient alone in its row: a.x <= b with
            # b/a below the column's tolerance is still a violated row.
            terms = {rng.randrange(n): [rng.choice([1e6, -1e8, 1e9, -1e12, 1e12, 1e-4])]}
        a, b = sorted((rng.choice(_BOUND_VALUES), rng.choice(_BOUND_VALUES)))
        kind = rng.random()
        if kind < 0.08:
            lb, ub = -INF, INF
        elif kind < 0.38:
            lb, ub = a, INF
        elif kind < 0.68:
            lb, ub = -INF, b
        elif kind < 0.82:
            lb, ub = a, a
        else:
            lb, ub = a, b
        rows.append([float(lb), float(ub), terms])
    hint = None
    if rng.random() < 0.35:
        hint = [(j, float(rng.randint(-6, 6)))
                for j in rng.sample(range(n), rng.randint(1, n))]
    return {
        "cols": cols,
        "rows": rows,
        "maximize": rng.random() < 0.5,
        "offset": rng.choice([0.0, 0.0, 1.5, -3.0]),
        "hint": hint,
    }


def is_mip(model):
    return any(c[3] for c in model["cols"])


def relaxation(model):
    return dict(model, cols=[[lb, ub, obj, False] for lb, ub, obj, _ in model["cols"]])


def build_fennix(model):
    import fennix

    b = fennix.Fennix()
    for lb, ub, obj, integer in model["cols"]:
        j = b.add_var()
        b.set_var_lower_bound(j, lb)
        b.set_var_upper_bound(j, ub)
        b.set_var_integrality(j, integer)
        b.set_var_objective_coefficient(j, obj)
    for lb, ub, terms in model["rows"]:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, lb)
        b.set_constraint_upper_bound(i, ub)
        for j, coeffs in terms.items():
            for a in coeffs:
                b.add_term_to_constraint(i, j, float(a))
    b.set_maximize(model["maximize"])
    b.set_objective_offset(model["offset"])
    for j, v in model["hint"] or ():
        b.add_hint(j, v)
    return b


def solve_fennix(model, solver):
    """(status name, objective, values)."""
    import fennix

    helper = fennix.ModelSolverHelper(solver)
    helper.solve(build_fennix(model))
    status = helper.status().name
    if status in ("OPTIMAL", "FEASIBLE"):
        return status, helper.objective_value(), list(helper.variable_values())
    return status, None, None


def solve_highs(model, zero_objective=False, presolve=True, want_point=False):
    """(status name in fennix's terms, objective), plus HiGHS's point when
    `want_point`."""
    import highspy
    import numpy as np

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("threads", 1)
    if not presolve:
        h.setOptionValue("presolve", "off")
    inf = highspy.kHighsInf
    cols = model["cols"]
    n = len(cols)
    lp = highspy.HighsLp()
    lp.num_col_ = n
    lp.num_row_ = len(model["rows"])
    lp.col_cost_ = np.array([0.0 if zero_objective else c[2] for c in cols])
    # Integer columns get integral bounds here: HiGHS 1.15 can return the
    # fractional bound of an integer column as its value.
    lp.col_lower_ = np.array([max(math.ceil(c[0]) if c[3] and c[0] > -INF else c[0], -inf)
                              for c in cols])
    lp.col_upper_ = np.array([min(math.floor(c[1]) if c[3] and c[1] < INF else c[1], inf)
                              for c in cols])
    lp.row_lower_ = np.array([max(r[0], -inf) for r in model["rows"]])
    lp.row_upper_ = np.array([min(r[1], inf) for r in model["rows"]])
    starts, index, value = [0], [], []
    for _, _, terms in model["rows"]:
        for j in sorted(terms):
            a = sum(terms[j])
            if a != 0.0:
                index.append(j)
                value.append(float(a))
        starts.append(len(index))
    lp.a_matrix_.format_ = highspy.MatrixFormat.kRowwise
    lp.a_matrix_.start_ = np.array(starts, dtype=np.int32)
    lp.a_matrix_.index_ = np.array(index, dtype=np.int32)
    lp.a_matrix_.value_ = np.array(value)
    lp.offset_ = model["offset"]
    lp.sense_ = highspy.ObjSense.kMaximize if model["maximize"] else highspy.ObjSense.kMinimize
    if is_mip(model):
        lp.integrality_ = [highspy.HighsVarType.kInteger if c[3]
                           else highspy.HighsVarType.kContinuous for c in cols]
    h.passModel(lp)
    h.run()
    ms = h.getModelStatus()
    S = highspy.HighsModelStatus
    if ms == S.kOptimal:
        if want_point:
            return "OPTIMAL", list(h.getSolution().col_value)
        return "OPTIMAL", h.getInfo().objective_function_value
    if ms == S.kInfeasible:
        return "INFEASIBLE", None
    if ms == S.kUnbounded:
        return "UNBOUNDED", None
    if ms == S.kUnboundedOrInfeasible:
        if zero_objective:
            return "INFEASIBLE", None
        # Settle it: a feasible model with an unbounded relaxation is unbounded.
        feasible, _ = solve_highs(model, zero_objective=True)
        return ("UNBOUNDED" if feasible == "OPTIMAL" else "INFEASIBLE"), None
    return "HIGHS_" + h.modelStatusToString(ms), None


def peer_optimum_refuted(model, peer_obj):
    """True when the model has a feasible point far better than the optimum
    that HiGHS reported, so that its OPTIMAL is wrong (HiGHS's presolve is
    known to miss some unbounded rays; a feasibility question is settled
    more reliably)."""
    margin = 1e3 * (1.0 + abs(peer_obj))
    target = peer_obj + margin if model["maximize"] else peer_obj - margin
    terms = {j: [c[2]] for j, c in enumerate(model["cols"]) if c[2] != 0.0}
    if not terms:
        return False
    bound = target - model["offset"]
    row = [bound, INF, terms] if model["maximize"] else [-INF, bound, terms]
    probe = dict(model, rows=model["rows"] + [row])
    status, _ = solve_highs(probe, zero_objective=True)
    return status == "OPTIMAL"


def peer_infeasibility_refuted(model, status, x):
    """True when HiGHS's INFEASIBLE is contradicted by a point that satisfies
    every bound exactly and every row within 1e-6: fennix's own optimum, or
    for UNBOUNDED a point that HiGHS finds without presolve.  (HiGHS's
    presolve reasons exactly about a row like 1e9 * x in [-10, -2] beside
    x = 0, where the solvers' tolerances accept x = -2e-9.)"""
    if status == "UNBOUNDED":
        peer, x = solve_highs(model, zero_objective=True, presolve=False, want_point=True)
        if peer != "OPTIMAL":
            return False
        x = [min(max(v, c[0]), c[1]) for v, c in zip(x, model["cols"])]
        x = [round(v) if c[3] else v for v, c in zip(x, model["cols"])]
    return x is not None and point_violation(model, x) is None


def peer_point_holds(model):
    """True when HiGHS's optimal point, moved into the column bounds (and
    rounded on integer columns), satisfies every row within 1e-9: when it
    does not, its better optimum rests on the solvers' tolerances (a column
    a hair beyond its bound, a row a hair beyond its side), where CBC may
    decide the other way."""
    status, x = solve_highs(model, want_point=True)
    if status != "OPTIMAL":
        return True
    x = [min(max(v, c[0]), c[1]) for v, c in zip(x, model["cols"])]
    x = [round(v) if c[3] else v for v, c in zip(x, model["cols"])]
    return point_violation(model, x, tol=1e-9) is None


def point_violation(model, x, tol=1e-6):
    """A text naming the first bound, row or integrality that `x` breaks."""
    for j, (lb, ub, _, integer) in enumerate(model["cols"]):
        if not (lb - tol * (1 + abs(lb)) <= x[j] <= ub + tol * (1 + abs(ub))):
            return f"x{j}={x[j]} outside [{lb}, {ub}]"
        if integer and abs(x[j] - round(x[j])) > tol:
            return f"x{j}={x[j]} not integral"
    for i, (lb, ub, terms) in enumerate(model["rows"]):
        act = sum(a * x[j] for j, cs in terms.items() for a in cs)
        mag = sum(abs(a * x[j]) for j, cs in terms.items() for a in cs)
        slack = tol * 1e-3 * mag
        if act < lb - tol * (1 + abs(lb)) - slack or act > ub + tol * (1 + abs(ub)) + slack:
            return f"row {i} activity {act} outside [{lb}, {ub}]"
    return None


# Seeds whose HiGHS optimum was refuted (see peer_optimum_refuted), and
# seeds whose HiGHS INFEASIBLE meets a point feasible within tolerance (see
# peer_infeasibility_refuted).
refuted = set()
within_tolerance = set()
# Seeds where HiGHS without presolve (or on the LP relaxation, for an
# infeasible MIP) gives fennix's status, and seeds where
# HiGHS gave no verdict at all.
self_contradicted = set()
no_verdict = set()


def check(seed):
    """A list of mismatch texts for one seed (empty when all agree)."""
    model = random_model(seed)
    problems = []
    peer_status, peer_obj = solve_highs(model)
    solvers = ["cbc"] if is_mip(model) else ["clp", "cbc"]
    for solver in solvers:
        status, obj, x = solve_fennix(model, solver)
        if (status == "UNBOUNDED" and peer_status == "OPTIMAL"
                and peer_optimum_refuted(model, peer_obj)):
            peer_status = "UNBOUNDED"  # HiGHS's optimum is beaten far: ours holds
            refuted.add(seed)
        if (status in ("UNBOUNDED", "OPTIMAL", "FEASIBLE") and peer_status == "INFEASIBLE"
                and peer_infeasibility_refuted(model, status, x)):
            peer_status = status
            within_tolerance.add(seed)
        if (status == "INFEASIBLE" and peer_status == "OPTIMAL"
                and not peer_point_holds(model)):
            peer_status = status  # HiGHS's point holds only within tolerance
            within_tolerance.add(seed)
        if (status == "INFEASIBLE" != peer_status and is_mip(model)
                and solve_highs(relaxation(model))[0] == "INFEASIBLE"):
            peer_status = status  # HiGHS calls the relaxation infeasible itself
            self_contradicted.add(seed)
        if status != peer_status and solve_highs(model, presolve=False)[0] == status:
            peer_status = status  # HiGHS without presolve agrees: HiGHS against itself
            self_contradicted.add(seed)
        if peer_status.startswith("HIGHS_"):
            no_verdict.add(seed)  # HiGHS failed (solve error, unknown): nothing to compare
            continue
        if status != peer_status:
            problems.append(f"seed {seed} {solver}: {status} vs HiGHS {peer_status}")
            continue
        if status == "OPTIMAL" and peer_obj is not None:
            # 1e-6 relative; a MIP also gets HiGHS's integrality tolerance
            # (1e-6 on a value) as an absolute floor.
            slack = 1e-6 * max(1.0, abs(peer_obj)) + (1e-5 if is_mip(model) else 0.0)
            better = obj > peer_obj if model["maximize"] else obj < peer_obj
            if better and abs(obj - peer_obj) > slack and point_violation(model, x) is None:
                refuted.add(seed)  # HiGHS's optimum is beaten by a checked point
            elif (not better and abs(obj - peer_obj) > slack
                  and not peer_point_holds(model)):
                within_tolerance.add(seed)  # HiGHS's better optimum leans on a tolerance
            elif abs(obj - peer_obj) > slack:
                problems.append(f"seed {seed} {solver}: objective {obj!r} vs HiGHS {peer_obj!r}")
            why = point_violation(model, x)
            if why:
                problems.append(f"seed {seed} {solver}: point infeasible: {why}")
    return problems


def worker(start, count):
    """Runs seeds [start, start + count); prints 'S seed' before each solve
    and 'M text' for each mismatch, so the parent knows where a crash was."""
    for seed in range(start, start + count):
        print(f"S {seed}", flush=True)
        for text in check(seed):
            print(f"M {text}", flush=True)
        if seed in refuted:
            print(f"R {seed}", flush=True)
        if seed in within_tolerance:
            print(f"T {seed}", flush=True)
        if seed in self_contradicted:
            print(f"P {seed}", flush=True)
        if seed in no_verdict:
            print(f"N {seed}", flush=True)
    print("D", flush=True)


def run(start, count, chunk):
    models = mismatches = aborts = hangs = peer_errors = tolerance_cases = 0
    self_contradictions = no_verdicts = 0
    seed = start
    end = start + count
    while seed < end:
        n = min(chunk, end - seed)
        proc = subprocess.Popen(
            [sys.executable, __file__, "--worker", str(seed), str(n)],
            stdout=subprocess.PIPE, text=True, env=os.environ)
        last = None
        done = False
        hung = False
        while True:
            ready, _, _ = select.select([proc.stdout], [], [], HANG_SECONDS)
            if not ready:
                hung = True
                proc.kill()
                break
            line = proc.stdout.readline()
            if not line:
                break
            tag, _, rest = line.rstrip("\n").partition(" ")
            if tag == "S":
                if last is not None:
                    models += 1
                last = int(rest)
            elif tag == "M":
                mismatches += 1
                print(rest, flush=True)
            elif tag == "R":
                peer_errors += 1
                print(f"seed {rest}: HiGHS's optimum refuted (a better feasible point)",
                      flush=True)
            elif tag == "T":
                tolerance_cases += 1
                print(f"seed {rest}: decided by a tolerance (HiGHS's answer or fennix's "
                      "holds only within it)", flush=True)
            elif tag == "P":
                self_contradictions += 1
                print(f"seed {rest}: HiGHS contradicts itself (without presolve, or on the "
                      "relaxation) and agrees with fennix there", flush=True)
            elif tag == "N":
                no_verdicts += 1
                print(f"seed {rest}: HiGHS gave no verdict", flush=True)
            elif tag == "D":
                done = True
        rc = proc.wait()
        if done and last is not None:
            models += 1
            seed += n
        elif last is None:
            sys.exit(f"worker failed to start (exit {rc})")
        else:
            models += 1
            if hung:
                hangs += 1
                print(f"seed {last}: no answer within {HANG_SECONDS} s", flush=True)
            else:
                aborts += 1
                print(f"seed {last}: worker died with exit {rc}", flush=True)
            seed = last + 1
        print(f"... {models} models so far, {mismatches} mismatches, {aborts} aborts, "
              f"{hangs} hangs", file=sys.stderr, flush=True)
    print(f"{models} models, {mismatches} mismatches, {aborts} aborts, {hangs} hangs "
          f"({peer_errors} HiGHS optima refuted, {tolerance_cases} cases decided by a "
          f"tolerance, {self_contradictions} where HiGHS contradicts itself, "
          f"{no_verdicts} without a HiGHS verdict)")
    return mismatches == 0 and aborts == 0 and hangs == 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--worker":
        worker(int(sys.argv[2]), int(sys.argv[3]))
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--start", type=int, default=0)
    parser.add_argument("--chunk", type=int, default=5000)
    args = parser.parse_args()
    sys.exit(0 if run(args.start, args.count, args.chunk) else 1)


if __name__ == "__main__":
    main()
