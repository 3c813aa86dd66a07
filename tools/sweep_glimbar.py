"""Hostile-argument sweep of glimbar, and a fuzz of the model reader.

Every method, property and static method of every glimbar class is called,
on live objects and on never-initialised ones, with every combination of up
to two hostile arguments (None, integer limits, NaN, infinities, huge
sizes, wrong types, uninitialised objects); then random, mostly malformed
constraint models (wild numbers, dangling references, random bytes) go
through SolveWrapper.solve and the DrovakHelper statics.  Any Python
exception is fine; a crash ends the child process, which the parent
reports with the last call it started.

  PYTHONPATH=build/dev/python .venv/bin/python tools/sweep_glimbar.py [--models N]
"""

import argparse
import faulthandler
import itertools
import math
import random
import subprocess
import sys

CHILD = "--child"


def hostile_values(glimbar, quillet):
    uninit = glimbar.BaseIntVar.__new__(glimbar.BaseIntVar)
    return [
        None, 0, -1, 1, True, 2**31 - 1, -(2**31), 2**31, 2**63 - 1, -(2**63), 2**63, 2**200,
        math.nan, math.inf, -math.inf, 1e308, -0.0, 1.5,
        "", "x" * 10, b"\xff\xfe", bytearray(b"\x00"), [], [None], [0] * 3, (1, 2), {1: 2}, {1},
        (v for v in [1]), object(), glimbar.BaseIntVar(0), uninit, quillet.Domain(0, 5),
        glimbar.BaseIntVar(2**31 - 1, True), ~glimbar.BaseIntVar(3, True),
    ]


def live_objects(glimbar, quillet, cp):
    x = glimbar.BaseIntVar(0)
    b = glimbar.BaseIntVar(1, True)
    m = cp.CpModelProto()
    m.variables.add(domain=[0, 3])
    m.variables.add(domain=[0, 1])
    w = glimbar.SolveWrapper()
    rw = w.solve_and_return_response_wrapper(m)
    return [
        x, b, ~b, x + b, 2 * x + 1, x * 1.5, glimbar.LinearExpr.sum([x, b, 3]),
        glimbar.LinearExpr.weighted_sum([x, b], [2, 3]), glimbar.FlatIntExpr(x + b),
        glimbar.FlatFloatExpr(x * 0.5), glimbar.IntAffine(x, 2, 3), glimbar.FloatAffine(x, 2.0, 3.0),
        x <= 3, glimbar.BoundedLinearExpression(x, quillet.Domain(0, 1)), w, rw,
        glimbar.SolutionCallback(),
    ]


def members(cls):
    for klass in cls.__mro__:
        if klass.__module__ == "pybind11_builtins" or klass is object:
            continue
        for name, value in vars(klass).items():
            if name in ("__init__", "__new__", "__del__"):
                continue
            if isinstance(value, property):
                yield name, value.fget, False
            elif isinstance(value, staticmethod):
                yield name, value.__func__, True
            elif callable(value) and not isinstance(value, type):
                yield name, value, False


def child(num_models):
    faulthandler.enable()
    import glimbar
    from kelvane.sat import cp_model_pb2 as cp
    from kelvane.sat import sat_parameters_pb2 as sp
    from kelvane.util.python import quillet

    values = hostile_values(glimbar, quillet)
    objects = live_objects(glimbar, quillet, cp)
    classes = [v for v in vars(glimbar).values() if isinstance(v, type)]
    calls = 0
    for cls in classes:
        selves = [o for o in objects if isinstance(o, cls)] + [cls.__new__(cls)]
        # Constructors with hostile arguments.
        for n in range(4):
            for args in itertools.product(values, repeat=n) if n < 3 else random.sample(
                list(itertools.product(values, repeat=3)), 400
            ):
                calls += 1
                try:
                    cls(*args)
                except Exception:
                    pass
        for name, fn, static in members(cls):
            for self in [None] if static else selves:
                for n in range(3):
                    for args in itertools.product(values, repeat=n):
                        full = list(args) if static else [self, *args]
                        calls += 1
                        try:
                            fn(*full)
                        except Exception:
                            pass
    print(f"sweep: {calls} calls", flush=True)

    # The model reader: random, mostly malformed models.
    rng = random.Random(1)
    wild = [0, 1, -1, 2, 5, 2**31, -(2**31) - 1, 2**62, -(2**62), 2**63 - 1, -(2**63)]
    # At and near the engine's 32-bit limit.
    wild += [2**31 - 2, -(2**31) + 2, 2**30, -(2**30), 65536, 46341, -50000]
    wild32 = [v for v in wild if -(2**31) <= v < 2**31]
    kinds = [f.name for f in cp.ConstraintProto.DESCRIPTOR.oneofs_by_name["constraint"].fields]
    helper = glimbar.DrovakHelper
    parameters = sp.SatParameters(max_time_in_seconds=0.05, num_workers=rng.choice([1, 2]))
    models = 0
    for i in range(num_models):
        m = cp.CpModelProto()
        if i % 10 == 0:
            try:
                m.ParseFromString(bytes(rng.randrange(256) for _ in range(rng.randrange(64))))
            except Exception:
                continue
        else:
            for _ in range(rng.randint(0, 4)):
                lo = rng.choice(wild + [0, 0, 0])
                hi = min(lo + rng.choice([0, 1, 3, 2**40]), 2**63 - 1)
                m.variables.add(domain=[lo, hi][: rng.choice([0, 1, 2, 2, 2])])
            for _ in range(rng.randint(0, 4)):
                ct = m.constraints.add()
                ct.enforcement_literal.extend(rng.choice(wild32) for _ in range(rng.randint(0, 1)))
                kind = rng.choice(kinds)
                arg = getattr(ct, kind)
                arg.SetInParent()
                for field in arg.DESCRIPTOR.fields:
                    target = getattr(arg, field.name)
                    if field.type == field.TYPE_MESSAGE:
                        items = [target.add() for _ in range(rng.randint(0, 3))] if field.label == field.LABEL_REPEATED else [target]
                        for e in items:
                            for _ in range(rng.randint(0, 2)):
                                e.vars.append(rng.choice([0, 1, 2, -1, -2, 7, 2**31 - 1]))
                                e.coeffs.append(rng.choice(wild))
                            e.offset = rng.choice(wild)
                    elif field.label == field.LABEL_REPEATED:
                        values_ = [rng.choice(wild) for _ in range(rng.randint(0, 5))]
                        if field.type in (field.TYPE_INT32,):
                            values_ = [v for v in values_ if -(2**31) <= v < 2**31]
                        target.extend(values_)
                    elif field.type == field.TYPE_BOOL:
                        setattr(arg, field.name, rng.random() < 0.5)
                if rng.random() < 0.05:  # a field of a kind this schema lacks
                    ct.MergeFromString(bytes([0xB8, 0x3E, rng.randrange(128)]))
            if rng.random() < 0.3:
                m.objective.vars.extend([rng.choice([0, 1, -1, 5])])
                m.objective.coeffs.extend([rng.choice(wild)])
                m.objective.scaling_factor = rng.choice([0.0, -1.0, math.nan, math.inf])
        for call in (
            lambda: _solve(glimbar, m, parameters),
            lambda: helper.model_stats(m),
            lambda: helper.validate_model(m),
        ):
            try:
                call()
            except Exception:
                pass
        models += 1
    print(f"fuzz: {models} models", flush=True)


def _solve(glimbar, m, parameters):
    w = glimbar.SolveWrapper()
    w.set_parameters(parameters)
    return w.solve(m)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", type=int, default=20000)
    parser.add_argument(CHILD, action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args.models)
        return 0
    result = subprocess.run([sys.executable, __file__, CHILD, "--models", str(args.models)], capture_output=True, text=True)
    sys.stdout.write(result.stdout)
    if result.returncode != 0:
        sys.stdout.write(result.stderr[-4000:])
        print(f"child ended with {result.returncode}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
