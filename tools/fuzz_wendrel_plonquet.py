"""Fuzzing of the wendrel and plonquet readers and a hostile-argument sweep of
the wendrel, plonquet and status modules.

    PYTHONPATH=build/dev/python python tools/fuzz_wendrel_plonquet.py [--inputs N] [--seed S]

The work runs in a child process; a crash of the child (a signal) is reported
with the input that caused it, which the child writes to a file before each
call.  Checks:
- wendrel: parse_file returns a bool; False leaves an empty problem; True
  gives a consistent problem (successors in range, one demand per resource
  in every mode, RCPSP/max lags parallel to the successors, one lag per pair
  of modes).
- plonquet: any text that reads gives a model that writes (or is refused
  with INVALID_ARGUMENT) and reads back equal; any message that writes gives
  text that reads; failures are INVALID_ARGUMENT statuses, never crashes.
"""

import argparse
import math
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = "/usr/share/coin/Data/Sample"
EXTREMES = ["0", "-1", "1", "2147483647", "2147483648", "-2147483648", "-2147483649",
            "99999999999999999999", "1e308", "1e309", "-1e-320", "nan", "inf", "-inf", "+", "-",
            "0x10", "1.5", "[", "]", "[0]", "[1 2", "MARKER", "'MARKER'", "ENDATA", "RHS", "", "*"]


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(8)
        if not data:
            data += rng.choice(EXTREMES).encode()
            continue
        i = rng.randrange(len(data))
        if op == 0:
            data[i] = rng.randrange(256)
        elif op == 1:
            del data[i:i + rng.randint(1, 20)]
        elif op == 2:
            data[i:i] = rng.choice(EXTREMES).encode() + b" "
        elif op == 3:
            data = data[:i]
        elif op == 4:
            # Replace a number.
            j = i
            while j < len(data) and chr(data[j]) in "0123456789-.":
                j += 1
            data[i:j] = rng.choice(EXTREMES).encode()
        elif op == 5:
            lines = bytes(data).split(b"\n")
            k = rng.randrange(len(lines))
            lines.insert(rng.randrange(len(lines) + 1), lines[k])
            data = bytearray(b"\n".join(lines))
        elif op == 6:
            lines = bytes(data).split(b"\n")
            k = rng.randrange(len(lines))
            del lines[k]
            data = bytearray(b"\n".join(lines))
        else:
            data[i:i] = bytes([rng.choice(b" \t\n\r\x00[]*")])
    return bytes(data)


# --- wendrel --------------------------------------------------------------------


def wendrel_seeds():
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "wendrel"))
    import conftest  # noqa: E402  (the hand-written files)
    import importlib.util

    spec = importlib.util.spec_from_file_location(
        "wtests", os.path.join(HERE, "..", "tests", "wendrel", "test_wendrel_parser.py"))
    wtests = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(wtests)
    seeds = [t.encode() for t in conftest.TEXTS.values()]
    # The availability header is also written with a blank.
    seeds += [t.replace("RESOURCEAVAILABILITIES", "RESOURCE AVAILABILITIES").encode()
              for t in conftest.TEXTS.values() if "RESOURCEAVAILABILITIES" in t]
    rng = random.Random(5)
    for fmt, writer in wtests.WRITERS.items():
        for _ in range(5):
            seeds.append(writer(wtests.random_problem(rng, fmt), rng).encode())
    return seeds


def check_problem(p):
    n = len(p.tasks)
    assert n >= 1
    for t in p.tasks:
        assert all(0 <= s < n for s in t.successors)
        assert len(t.modes) >= 1
        for m in t.modes:
            assert len(m.demands) == len(p.resources)
        if p.is_rcpsp_max:
            assert len(t.successor_delays) == len(t.successors)
            for s, d in zip(t.successors, t.successor_delays):
                assert len(d.min_delays) == len(t.modes) * len(p.tasks[s].modes)
        else:
            assert len(t.successor_delays) == 0


def fuzz_wendrel(rng, count, last_input, stats):
    import wendrel
    from kelvane.scheduling import wendrel_pb2

    import init

    seeds = wendrel_seeds()
    path = os.path.join(os.path.dirname(last_input), "input.dat")
    parser = wendrel.WendrelParser()
    empty = wendrel_pb2.WendrelProblem()
    # Every refusal logs one WARNING line with its reason: the log goes to a
    # file, counted at the end.
    log = os.path.join(os.path.dirname(last_input), "wendrel.log")
    saved_stderr = os.dup(2)
    log_fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    os.dup2(log_fd, 2)
    flags = init.CppFlags()
    flags.stderrthreshold = 1
    init.CppBridge.set_flags(flags)
    for _ in range(count):
        data = mutate(rng, rng.choice(seeds))
        with open(last_input, "wb") as f:
            f.write(data)
        with open(path, "wb") as f:
            f.write(data)
        ok = parser.parse_file(path)
        assert ok in (True, False)
        p = parser.problem()
        if ok:
            check_problem(p)
            stats["wendrel ok"] += 1
        else:
            assert p == empty
            stats["wendrel refused"] += 1
    init.CppBridge.set_flags(init.CppFlags())
    os.dup2(saved_stderr, 2)
    os.close(log_fd)
    with open(log, "rb") as f:
        lines = f.read().split(b"\n")[:-1]
    assert all(line.startswith(b"Invalid ") and b'input.dat": ' in line for line in lines), lines[:3]
    assert len(lines) == stats["wendrel refused"], (len(lines), stats["wendrel refused"])
    stats["wendrel warnings logged"] = len(lines)


# --- plonquet ---------------------------------------------------------------------


def status_text(e):
    assert type(e).__name__ in ("RuntimeError", "StatusNotOk"), type(e)
    return str(e)


def plonquet_seeds():
    import plonquet

    seeds = []
    for name in ("afiro.mps", "p0033.mps", "exmip1.mps", "tp3.mps", "galenet.mps"):
        path = os.path.join(SAMPLES, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                data = f.read()
            seeds.append(data)
            seeds.append(plonquet.model_proto_to_mps(plonquet.mps_to_model_proto(data)).encode())
    seeds.append(b"NAME q\nROWS\n N obj\n L c\n E d\nCOLUMNS\n x obj 1 c 1\n y c 1 d 2\n"
                 b" z c 1\nRHS\n rhs c 4 d 1\nRANGES\n rng d -2\nBOUNDS\n UP bnd x 4\n MI bnd y\n"
                 b"QUADOBJ\n x x 2\n y x -1\n z z 6\nINDICATORS\n IF c z 1\nENDATA\n")
    return seeds


def fuzz_plonquet_text(rng, count, last_input, stats):
    import plonquet

    seeds = plonquet_seeds()
    for _ in range(count):
        data = mutate(rng, rng.choice(seeds))
        with open(last_input, "wb") as f:
            f.write(data)
        try:
            m = plonquet.mps_to_model_proto(data)
        except Exception as e:  # noqa: BLE001
            assert status_text(e).startswith("INVALID_ARGUMENT: "), e
            stats["mps refused"] += 1
            continue
        stats["mps read"] += 1
        try:
            text = plonquet.model_proto_to_mps(m)
        except Exception as e:  # noqa: BLE001
            assert status_text(e).startswith("INVALID_ARGUMENT: "), e
            stats["read but not writable"] += 1
            continue
        back = plonquet.mps_to_model_proto(text)
        assert back == m, data
        assert plonquet.model_proto_to_mps(back) == text
        stats["mps round trips"] += 1


def random_double(rng, hostile):
    if rng.random() < hostile:
        return rng.choice([math.nan, 1e308, -1e308, 1e-310, -0.0])
    return rng.choice([0.0, 1.0, -1.0, 2.5, math.inf, -math.inf, rng.uniform(-10, 10), 0.1, 1 / 3,
                       float(rng.randint(-5, 5))])


def random_name(rng, hostile):
    if rng.random() < hostile:
        return rng.choice(["a b", "t\tab", "MARKER", "n\n", "x", "V0", "C0", "I0", "\x7f", "'MARKER'"])
    return rng.choice(["", "", "é", "COST", "BND", "RHS", "*", "x" * 300, "Δ_{}".format(rng.randrange(10**6)),
                       "n{}".format(rng.randrange(10**9))])


def random_model(rng):
    """Mostly valid messages with ids 0..n-1, and a hostile feature now and
    then."""
    from kelvane.trellum import model_pb2

    hostile = rng.choice([0.0, 0.0, 0.02, 0.2])
    m = model_pb2.ModelProto()
    m.name = rng.choice(["", "m", "a b"]) if rng.random() >= hostile else rng.choice([" lead", "\x01", "x\n"])
    n = rng.randint(0, 8)
    ids = list(range(n)) if rng.random() >= hostile else sorted(rng.sample(range(-2, 1 << 62), n))
    if rng.random() < hostile:
        rng.shuffle(ids)
    v = m.variables
    v.ids.extend(ids)
    v.lower_bounds.extend(random_double(rng, hostile) for _ in range(n + (rng.random() < hostile / 4)))
    v.upper_bounds.extend(random_double(rng, hostile) for _ in range(n))
    v.integers.extend(rng.random() < 0.3 for _ in range(n))
    if rng.random() < 0.5:
        v.names.extend(random_name(rng, hostile) for _ in range(n))
    pick = ids if ids and rng.random() >= hostile else ids + [7, -1, 1 << 40]

    def sparse(target, k):
        if not pick:
            return
        chosen = sorted(set(rng.choice(pick) for _ in range(k)))
        if rng.random() < hostile:
            chosen.reverse()
        target.ids.extend(chosen)
        target.values.extend(random_double(rng, hostile) for _ in chosen)

    sparse(m.objective.linear_coefficients, rng.randint(0, n))
    m.objective.maximize = rng.random() < 0.5
    m.objective.offset = rng.choice([0.0, 1.5, -3.0]) if rng.random() >= hostile else math.inf
    if rng.random() < 0.3:
        m.objective.name = rng.choice(["profit", "COST", "COST_", "C0", "x"]) if rng.random() < 0.5 \
            else random_name(rng, hostile)
    if rng.random() < hostile:
        m.objective.priority = 1
    if rng.random() < 0.3 and pick:
        entries = sorted(set((min(a, b), max(a, b)) for a, b in
                             ((rng.choice(pick), rng.choice(pick)) for _ in range(rng.randint(1, 4)))))
        for r, c in entries:
            m.objective.quadratic_coefficients.row_ids.append(r)
            m.objective.quadratic_coefficients.column_ids.append(c)
            m.objective.quadratic_coefficients.coefficients.append(
                rng.uniform(-5, 5) if rng.random() >= hostile else random_double(rng, 1))
    k = rng.randint(0, 5)
    c = m.linear_constraints
    c.ids.extend(range(k))
    for _ in range(k):
        lo, hi = sorted([random_double(rng, hostile), random_double(rng, hostile)])
        kind = rng.randrange(4)
        c.lower_bounds.append(-math.inf if kind == 0 else lo)
        c.upper_bounds.append(math.inf if kind == 1 else lo if kind == 2 else hi)
    if rng.random() < 0.5:
        c.names.extend(random_name(rng, hostile) for _ in range(k))
    rows = list(range(k)) + ([k] if rng.random() < hostile else [])
    if rows and pick:
        entries = sorted(set((rng.choice(rows), rng.choice(pick)) for _ in range(rng.randint(0, 3 * n))))
        for r, col in entries:
            m.linear_constraint_matrix.row_ids.append(r)
            m.linear_constraint_matrix.column_ids.append(col)
            m.linear_constraint_matrix.coefficients.append(rng.choice([1.0, -2.0, 0.5, rng.uniform(-9, 9)])
                                                           if rng.random() >= hostile else random_double(rng, 1))
    for i in range(rng.randint(0, 2)):
        ic = m.indicator_constraints[i if rng.random() >= hostile else rng.choice([5, -3])]
        if pick and rng.random() >= hostile / 2:
            ic.indicator_id = rng.choice(pick)
        ic.activate_on_zero = rng.random() < 0.5
        sparse(ic.expression, rng.randint(0, n))
        ic.lower_bound = rng.choice([-math.inf, 0.0, 1.0])
        ic.upper_bound = rng.choice([math.inf, 2.0]) if rng.random() >= hostile else math.nan
        ic.name = random_name(rng, hostile)
    if rng.random() < hostile / 2:
        m.auxiliary_objectives[1].offset = 1
    if rng.random() < hostile / 2:
        m.quadratic_constraints[0].lower_bound = 1
    return m


def contiguous(m):
    ids = lambda x: list(x) == list(range(len(x)))  # noqa: E731
    return (ids(m.variables.ids) and ids(m.linear_constraints.ids)
            and ids(sorted(m.indicator_constraints.keys())))


def expected_back(m):
    """What a write and a read give back for ids 0..n-1: explicit zeros,
    empty sub-messages, names equal to the generated one of their position
    and all-empty name lists are dropped."""
    from kelvane.trellum import model_pb2

    e = model_pb2.ModelProto()
    e.CopyFrom(m)

    def drop_zeros_vector(v):
        pairs = [(i, x) for i, x in zip(v.ids, v.values) if x != 0]
        del v.ids[:], v.values[:]
        v.ids.extend(i for i, _ in pairs)
        v.values.extend(x for _, x in pairs)

    def drop_zeros_matrix(q):
        triples = [t for t in zip(q.row_ids, q.column_ids, q.coefficients) if t[2] != 0]
        del q.row_ids[:], q.column_ids[:], q.coefficients[:]
        for r, c, x in triples:
            q.row_ids.append(r)
            q.column_ids.append(c)
            q.coefficients.append(x)

    def names(lst, prefix):
        new = ["" if x == f"{prefix}{i}" else x for i, x in enumerate(lst)]
        del lst[:]
        if any(new):
            lst.extend(new)

    drop_zeros_vector(e.objective.linear_coefficients)
    drop_zeros_matrix(e.objective.quadratic_coefficients)
    drop_zeros_matrix(e.linear_constraint_matrix)
    names(e.variables.names, "V")
    names(e.linear_constraints.names, "C")
    for k, ic in e.indicator_constraints.items():
        drop_zeros_vector(ic.expression)
        if ic.name == f"I{k}":
            ic.name = ""
        if not ic.expression.ids:
            ic.ClearField("expression")
    o = e.objective
    # The N row of an objective without a name is COST (COST_ ... while a row
    # has that name); read back, that name is no name.
    c = m.linear_constraints
    row_names = {x or f"C{i}" for i, x in zip(c.ids, c.names or [""] * len(c.ids))}
    row_names |= {ic.name or f"I{k}" for k, ic in m.indicator_constraints.items()}
    generated = "COST"
    while generated in row_names:
        generated += "_"
    if o.name == generated:
        o.name = ""
    for field, empty in (("linear_coefficients", not o.linear_coefficients.ids),
                         ("quadratic_coefficients", not o.quadratic_coefficients.coefficients)):
        if empty:
            o.ClearField(field)
    for field, empty in (("objective", e.objective.ByteSize() == 0), ("variables", not e.variables.ids),
                         ("linear_constraints", not e.linear_constraints.ids),
                         ("linear_constraint_matrix", not e.linear_constraint_matrix.coefficients)):
        if empty:
            e.ClearField(field)
    return e


def allow_moved_range_sides(expected, back, stats):
    """A ranged row's side farther from zero may come back one unit in the
    last place off (when no width gives both sides exactly); takes such a
    side from `back` into `expected` and counts it."""
    def one_row(lb, ub, got_lb, got_ub):
        if not (math.isfinite(lb) and math.isfinite(ub) and lb < ub):
            return lb, ub
        far_is_lower = abs(lb) > abs(ub)
        if far_is_lower and got_ub == ub and math.nextafter(lb, got_lb) == got_lb != lb:
            stats["ranged side one ulp off"] += 1
            return got_lb, ub
        if not far_is_lower and got_lb == lb and math.nextafter(ub, got_ub) == got_ub != ub:
            stats["ranged side one ulp off"] += 1
            return lb, got_ub
        return lb, ub

    c, g = expected.linear_constraints, back.linear_constraints
    if len(c.ids) == len(g.ids):
        for i in range(len(c.ids)):
            c.lower_bounds[i], c.upper_bounds[i] = one_row(
                c.lower_bounds[i], c.upper_bounds[i], g.lower_bounds[i], g.upper_bounds[i])
    for k, ic in expected.indicator_constraints.items():
        if k in back.indicator_constraints:
            got = back.indicator_constraints[k]
            ic.lower_bound, ic.upper_bound = one_row(
                ic.lower_bound, ic.upper_bound, got.lower_bound, got.upper_bound)
    return expected


def unsigned_zeros(m):
    """`m` with its bounds and sides of -0 made 0: the same value, which the
    text may write either way (or leave out), while messages compare them
    bit by bit."""
    m = type(m).FromString(m.SerializeToString())
    for sides in (m.variables.lower_bounds, m.variables.upper_bounds,
                  m.linear_constraints.lower_bounds, m.linear_constraints.upper_bounds):
        sides[:] = [x + 0.0 for x in sides]
    for ic in m.indicator_constraints.values():
        ic.lower_bound += 0.0
        ic.upper_bound += 0.0
    return m


def fuzz_plonquet_messages(rng, count, last_input, stats):
    import plonquet

    for _ in range(count):
        m = random_model(rng)
        with open(last_input, "wb") as f:
            f.write(m.SerializeToString())
        try:
            text = plonquet.model_proto_to_mps(m)
        except Exception as e:  # noqa: BLE001
            assert status_text(e).startswith("INVALID_ARGUMENT: "), e
            stats["message refused"] += 1
            continue
        back = plonquet.mps_to_model_proto(text)
        assert plonquet.model_proto_to_mps(back) == text
        stats["message written"] += 1
        if contiguous(m):
            expected = allow_moved_range_sides(expected_back(m), back, stats)
            assert unsigned_zeros(back) == unsigned_zeros(expected), m
            stats["message round trips equal"] += 1


# --- Hostile arguments --------------------------------------------------------------

HOSTILE = [None, 0, -1, 2**63, 2**64, -(2**63) - 1, math.nan, math.inf, 1.5, True, "", "x" * 100000,
           "\udcff", b"", b"\x00", bytearray(b"\xff" * 10), memoryview(b"ENDATA\n"), [], [1, 2], {}, (), object(),
           type, sum, iter([1]), ..., NotImplemented]


def sweep(stats):
    import plonquet
    import wendrel
    from kelvane.linear_solver import linear_solver_pb2
    from kelvane.trellum import model_pb2

    targets = [
        ("wendrel.WendrelParser", wendrel.WendrelParser),
        ("plonquet.model_proto_to_mps", plonquet.model_proto_to_mps),
        ("plonquet.mps_to_model_proto", plonquet.mps_to_model_proto),
    ]
    parser = wendrel.WendrelParser()
    targets += [("WendrelParser.parse_file", parser.parse_file), ("WendrelParser.problem", parser.problem),
                ("WendrelParser.parse_file (unbound)", wendrel.WendrelParser.parse_file),
                ("WendrelParser.problem (unbound)", wendrel.WendrelParser.problem)]
    extra = HOSTILE + [model_pb2.ModelProto(), linear_solver_pb2.MPModelProto(), parser]
    if "kelvane.util.python.status" in sys.modules:
        from kelvane.util.python import status

        s = status.Status(status.StatusCode.INTERNAL, "x")
        targets += [("Status", status.Status), ("StatusNotOk", status.StatusNotOk)]
        for name in ("ok", "code", "raw_code", "message", "to_string", "__str__", "__repr__", "__eq__"):
            targets += [(f"Status.{name}", getattr(s, name)), (f"Status.{name} (unbound)", getattr(status.Status, name))]
        extra += [s, status.StatusCode.OK]
    for name, f in targets:
        for args in [()] + [(a,) for a in extra] + [(a, b) for a in extra[:12] for b in extra[:12]]:
            stats["sweep calls"] += 1
            try:
                f(*args)
            except (TypeError, ValueError, RuntimeError, OverflowError, UnicodeError, MemoryError):
                pass
            except Exception as e:  # noqa: BLE001
                if type(e).__name__ != "StatusNotOk":
                    raise AssertionError(f"{name}{args!r}: {type(e).__name__}: {e}")
        for kw in ("file_name", "text", "model", "code", "message"):
            stats["sweep calls"] += 1
            try:
                f(**{kw: "x"})
            except (TypeError, ValueError, RuntimeError):
                pass
            except Exception as e:  # noqa: BLE001
                if type(e).__name__ != "StatusNotOk":
                    raise


def uninitialised(stats):
    import wendrel

    o = wendrel.WendrelParser.__new__(wendrel.WendrelParser)
    for call in (lambda: o.problem(), lambda: o.parse_file("x")):
        stats["uninitialised calls"] += 1
        try:
            call()
        except TypeError:
            pass
    if "kelvane.util.python.status" in sys.modules:
        from kelvane.util.python import status

        s = status.Status.__new__(status.Status)
        for name in ("ok", "code", "raw_code", "message", "to_string", "__str__", "__repr__"):
            stats["uninitialised calls"] += 1
            try:
                getattr(s, name)()
            except TypeError:
                pass


def child(args):
    import collections

    stats = collections.Counter()
    rng = random.Random(args.seed)
    if args.with_status:
        import kelvane.util.python.status  # noqa: F401
    if args.part == "wendrel":
        fuzz_wendrel(rng, args.inputs, args.last_input, stats)
    elif args.part == "mps":
        fuzz_plonquet_text(rng, args.inputs, args.last_input, stats)
    elif args.part == "messages":
        fuzz_plonquet_messages(rng, args.inputs, args.last_input, stats)
    elif args.part == "sweep":
        sweep(stats)
    elif args.part == "uninitialised":
        uninitialised(stats)
    for k, v in sorted(stats.items()):
        print(f"  {k}: {v}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--inputs", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--part")
    ap.add_argument("--last-input")
    ap.add_argument("--with-status", action="store_true")
    args = ap.parse_args()
    if args.part:
        child(args)
        return
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        last = os.path.join(tmp, "last_input")
        runs = [("wendrel", False), ("mps", False), ("mps", True), ("messages", True), ("sweep", False),
                ("sweep", True), ("uninitialised", True)]
        for part, with_status in runs:
            cmd = [sys.executable, __file__, "--part", part, "--inputs", str(args.inputs), "--seed", str(args.seed),
                   "--last-input", last] + (["--with-status"] if with_status else [])
            print(f"{part}{' (status module imported)' if with_status else ''}:", flush=True)
            r = subprocess.run(cmd)
            if r.returncode != 0:
                failed = True
                print(f"  FAILED (exit {r.returncode}); last input:")
                if os.path.exists(last):
                    print("  " + repr(open(last, "rb").read()[:2000]))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
