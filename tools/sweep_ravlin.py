"""Hostile-argument sweep and reader / solver fuzzing of module ravlin.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python tools/sweep_ravlin.py
           [--seconds S] [--seed N]

Runs every module function, method and property of ravlin with hostile
arguments (None, limits, NaN, huge sizes, wrong types, never-initialised
instances), then fuzzes the program reader with mutated MPS and model
files and the solver with random, partly broken programs and parameters.
All of it runs in a child process; the parent reports a crash (a signal)
with the last call the child announced.  Any Python exception is fine; a
crash, a hang or a non-finite "optimal" answer is a failure.
"""

import argparse
import itertools
import math
import os
import random
import subprocess
import sys
import tempfile

SAMPLES = "/usr/share/coin/Data/Sample"


def hostile_values(np, sp, ravlin, lp, solvers_pb2, solve_log_pb2):
    qp = ravlin.QuadraticProgram()
    qp.resize_and_initialize(2, 1)
    values = [
        None, 0, 1, -1, 2**31, 2**63 - 1, 2**63, -(2**63) - 1, 2**64,
        True, 0.5, math.nan, math.inf, -math.inf, 1e308, "", "x",
        "a\x00b", b"\xff\xfe", bytearray(b"zz"), [], [1.0, 2.0],
        [math.nan], ["a", None], (x for x in [1.0]), {1.0, 2.0}, {"a": 1},
        object(), np.zeros(0), np.array([math.nan, math.inf]),
        np.zeros((2, 2)), np.zeros((3, 1)), np.zeros((1, 2, 3)),
        np.array(["s"]), np.arange(5, dtype=np.int8),
        sp.csc_matrix((2, 1)), sp.csr_matrix(np.eye(2)),
        sp.csc_matrix((np.array([math.nan]), np.array([0]),
                       np.array([0, 1])), shape=(1, 1)),
        qp, ravlin.QuadraticProgram.__new__(ravlin.QuadraticProgram),
        ravlin.SolverResult(), ravlin.PrimalAndDualSolution(),
        ravlin.SolverResult.__new__(ravlin.SolverResult),
        ravlin.PrimalAndDualSolution.__new__(ravlin.PrimalAndDualSolution),
        lp.MPModelProto(), solve_log_pb2.SolveLog(),
        solvers_pb2.PrimalDualHybridGradientParams(iteration_limit=50),
        solvers_pb2.PrimalDualHybridGradientParams(
            iteration_limit=50, num_threads=64, eps_optimal_relative=-1),
    ]
    return values


def child(seconds, seed):
    import numpy as np
    import scipy.sparse as sp

    import ravlin
    from kelvane.linear_solver import linear_solver_pb2 as lp
    from kelvane.ravlin import solve_log_pb2, solvers_pb2

    rng = random.Random(seed)
    calls = 0

    def announce(text):
        sys.stdout.write(text[:300] + "\n")
        sys.stdout.flush()

    def attempt(fn, *args, **kwargs):
        nonlocal calls
        calls += 1
        try:
            fn(*args, **kwargs)
        except (KeyboardInterrupt, SystemExit):
            raise
        except BaseException:
            pass

    values = hostile_values(np, sp, ravlin, lp, solvers_pb2, solve_log_pb2)
    safe_params = solvers_pb2.PrimalDualHybridGradientParams(
        iteration_limit=200, time_sec_limit=2.0)

    # 1. Module functions with 0, 1 and 2 hostile positional arguments.
    functions = [getattr(ravlin, n) for n in dir(ravlin)
                 if not n.startswith("_") and callable(getattr(ravlin, n))
                 and not isinstance(getattr(ravlin, n), type)]
    for fn in functions:
        announce(f"function {fn.__name__}")
        attempt(fn)
        for a in values:
            attempt(fn, a)
        for a, b in itertools.product(values, repeat=2):
            if fn.__name__ == "primal_dual_hybrid_gradient":
                attempt(fn, a, b if not isinstance(
                    b, solvers_pb2.PrimalDualHybridGradientParams)
                        else safe_params)
            else:
                attempt(fn, a, b)
        for a in values:
            attempt(fn, a, True, include_names=a)

    # 2. Methods and properties of every class, on fresh and on
    # never-initialised instances, through the class too (self hostile).
    classes = [ravlin.QuadraticProgram, ravlin.PrimalAndDualSolution,
               ravlin.SolverResult]
    for cls in classes:
        for name in dir(cls):
            if name.startswith("__") and name not in ("__init__",):
                continue
            member = getattr(cls, name)
            announce(f"member {cls.__name__}.{name}")
            for self_value in [cls(), cls.__new__(cls)] + values[:12]:
                if isinstance(member, property):
                    attempt(member.fget, self_value)
                    for v in values:
                        attempt(member.fset, self_value, v)
                        if isinstance(self_value, cls):
                            attempt(getattr, self_value, name)
                else:
                    attempt(member, self_value)
                    for v in values:
                        attempt(member, self_value, v)
                    for v, w in itertools.product(values[:20], repeat=2):
                        attempt(member, self_value, v, w)

    # 3. Broken programs through every function, the solver included.
    announce("broken programs")
    fields = ["objective_vector", "constraint_lower_bounds",
              "constraint_upper_bounds", "variable_lower_bounds",
              "variable_upper_bounds", "constraint_matrix", "problem_name",
              "variable_names", "constraint_names", "objective_offset",
              "objective_scaling_factor"]
    for _ in range(1500):
        qp = ravlin.QuadraticProgram()
        qp.resize_and_initialize(rng.randint(0, 4), rng.randint(0, 4))
        for _ in range(rng.randint(0, 4)):
            attempt(setattr, qp, rng.choice(fields), rng.choice(values))
        if rng.random() < 0.3:
            attempt(qp.set_objective_matrix_diagonal, rng.choice(values))
        attempt(ravlin.validate_quadratic_program_dimensions, qp)
        attempt(ravlin.qp_to_mpmodel_proto, qp)
        calls += 1
        result = ravlin.primal_dual_hybrid_gradient(qp, safe_params)
        log = result.solve_log
        if log.termination_reason == solve_log_pb2.TERMINATION_REASON_OPTIMAL:
            assert math.isfinite(log.primal_objective), log
            assert np.isfinite(result.primal_solution).all(), log

    # 4. Random programs with extreme values and random parameters: every
    # solve must end within its limits.
    announce("random solves")
    extremes = [0.0, 1.0, -1.0, 1e-300, 1e300, -1e300, math.inf, -math.inf,
                math.nan, 1e-8, 1e8]
    for _ in range(400):
        n, m = rng.randint(0, 6), rng.randint(0, 6)
        qp = ravlin.QuadraticProgram()
        qp.resize_and_initialize(n, m)
        pick = lambda k: np.array([rng.choice(extremes) if rng.random() < 0.2
                                   else rng.uniform(-5, 5) for _ in range(k)])
        qp.objective_vector = pick(n)
        dense = pick(m * n).reshape(m, n) * (np.random.default_rng(
            rng.randint(0, 10**6)).random((m, n)) < 0.5)
        qp.constraint_matrix = sp.csc_matrix(dense)
        lo, up = pick(m), pick(m)
        qp.constraint_lower_bounds = np.minimum(lo, up)
        qp.constraint_upper_bounds = np.maximum(lo, up)
        lo, up = pick(n), pick(n)
        qp.variable_lower_bounds = np.minimum(lo, up)
        qp.variable_upper_bounds = np.maximum(lo, up)
        if rng.random() < 0.3:
            qp.set_objective_matrix_diagonal(np.abs(pick(n)))
        params = solvers_pb2.PrimalDualHybridGradientParams(
            iteration_limit=rng.choice([0, 1, 10, 2000]),
            time_sec_limit=2.0,
            num_threads=rng.choice([0, 1, 2, 5]),
            termination_check_frequency=rng.choice([1, 7, 64]),
            l_inf_ruiz_iterations=rng.choice([0, 1, 10]),
            l2_norm_rescaling=rng.random() < 0.5,
            pock_chambolle_alpha=rng.choice([-1.0, 0.0, 1.0, 2.0]),
            restart_strategy=rng.choice([1, 2]))
        calls += 1
        result = ravlin.primal_dual_hybrid_gradient(qp, params)
        log = result.solve_log
        assert log.solve_time_sec < 30, log
        if log.termination_reason == solve_log_pb2.TERMINATION_REASON_OPTIMAL:
            assert np.isfinite(result.primal_solution).all(), log
            assert math.isfinite(log.primal_objective), log
        if log.termination_reason in (
                solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE,
                solve_log_pb2.TERMINATION_REASON_DUAL_INFEASIBLE):
            # The certificate: finite, of the program's lengths, largest
            # entry 1.
            dual = (log.termination_reason ==
                    solve_log_pb2.TERMINATION_REASON_PRIMAL_INFEASIBLE)
            assert log.solution_type == ("dual_ray" if dual
                                         else "primal_ray"), log
            ray = result.dual_solution if dual else result.primal_solution
            assert len(result.primal_solution) == n, log
            assert len(result.dual_solution) == m, log
            assert len(result.reduced_costs) == n, log
            assert np.isfinite(ray).all(), log
            assert np.isfinite(result.reduced_costs).all(), log
            assert abs(np.abs(ray).max() - 1.0) < 1e-12, log

    # 5. Reader fuzz: mutated MPS texts (QUADOBJ / QMATRIX sections among
    # them) and random bytes as model files.
    announce("reader fuzz")
    texts = []
    for name in ("afiro", "share2qp", "exmip1", "tp3"):
        path = f"{SAMPLES}/{name}.mps"
        if os.path.exists(path):
            with open(path, "rb") as f:
                texts.append(f.read())
    texts.append(b"NAME q\nROWS\n N obj\n L c\nCOLUMNS\n x obj -1 c 1\n"
                 b" y obj -4 c 1\nRHS\n rhs c 1\nQUADOBJ\n x x 1\n y y 4\n"
                 b" x y 1\nENDATA\n")
    pieces = [b"QUADOBJ\n", b"QMATRIX\n", b" x x 1\n", b" x y nan\n",
              b"ENDATA\n", b"\x00", b"\xff", b" 1e999", b"COLUMNS\n",
              b" x y\n", b"RHS\n", b"BOUNDS\n FR BND x\n"]
    reads = 0
    with tempfile.TemporaryDirectory() as tmp:
        deadline_reads = 3000
        for i in range(deadline_reads):
            data = bytearray(rng.choice(texts))
            for _ in range(rng.randint(1, 6)):
                op = rng.random()
                pos = rng.randint(0, len(data))
                if op < 0.3 and data:
                    data[rng.randrange(len(data))] = rng.randrange(256)
                elif op < 0.6:
                    data[pos:pos] = rng.choice(pieces)
                elif op < 0.8:
                    del data[pos:pos + rng.randint(1, 40)]
                else:
                    lines = bytes(data).split(b"\n")
                    rng.shuffle(lines)
                    data = bytearray(b"\n".join(lines))
            suffix = rng.choice([".mps", ".pb", ".pb.txt"])
            path = os.path.join(tmp, f"f{i % 7}{suffix}")
            with open(path, "wb") as f:
                f.write(bytes(data))
            reads += 1
            calls += 1
            try:
                qp = ravlin.read_quadratic_program_or_die(path, True)
            except (ValueError, RuntimeError):
                continue
            result = ravlin.primal_dual_hybrid_gradient(qp, safe_params)
            assert result.solve_log.termination_reason != 0
    announce(f"done: {calls} calls, {reads} reader inputs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--child", action="store_true")
    args = parser.parse_args()
    if args.child:
        child(args.seconds, args.seed)
        return
    proc = subprocess.run(
        [sys.executable, __file__, "--child", "--seed", str(args.seed)],
        capture_output=True, text=True, errors="replace", timeout=1800)
    lines = proc.stdout.strip().splitlines()
    if proc.returncode != 0:
        print(f"child failed with {proc.returncode} after: "
              f"{lines[-1] if lines else '(nothing)'}")
        print(proc.stderr[-3000:])
        sys.exit(1)
    print(lines[-1])


if __name__ == "__main__":
    main()
