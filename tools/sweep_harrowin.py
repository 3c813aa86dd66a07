"""Hostile-argument sweep and reader fuzz for the harrowin module.

Calls every method, property and function of harrowin with combinations of
hostile arguments (None, limits, NaN, wrong types, never-initialised
instances, messages of the wrong type, ...) and feeds every reader mutated
files.  Everything runs in a child process, so a crash shows as a non-zero
exit status instead of taking the sweep down.  Only Python exceptions are
acceptable outcomes.

Run: PYTHONPATH=build/<you>/python .venv/bin/python tools/sweep_harrowin.py [--seed N] [--fuzz N]
"""

import argparse
import itertools
import os
import random
import subprocess
import sys
import tempfile

CHILD = r'''
import itertools, os, random, sys
import harrowin as h
from harrowin import consistency_level as CL
from kelvane.harrowin import harrowin_pb2

seed, fuzz_count = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)

def model():
    m = h.HarrowinModel()
    for s in range(6):
        m.add_empty_subset(float(s + 1))
        for e in range(s, s + 3):
            m.add_element_to_last_subset(e % 7)
    return m

class Truthy:
    def __bool__(self): raise RuntimeError("no truth")
    def __index__(self): raise RuntimeError("no index")

def pool(m, inv):
    return [None, -1, 0, 1, 2, 2**31 - 1, 2**31, -2**31 - 1, 2**63, -2**63, float("nan"),
            float("inf"), 1.5, True, "x", "", "a\x00b", b"\xff", bytearray(b"y"), [], [True] * 9,
            [False, True], [0, 1, 5], [2**31], [None, "x"], (i for i in range(3)), {1: 2}, {3},
            object(), Truthy(), m, inv, h.HarrowinModel.__new__(h.HarrowinModel),
            h.HarrowinInvariant.__new__(h.HarrowinInvariant), CL(0), CL(3), CL(-7),
            harrowin_pb2.HarrowinProto(), harrowin_pb2.HarrowinSolutionResponse(num_subsets=6, subset=[5]),
            harrowin_pb2.HarrowinProto(subset=[harrowin_pb2.HarrowinProto.Subset(element=[-1])]),
            harrowin_pb2.HarrowinProto(num_elements=-5), harrowin_pb2.HarrowinProto(num_elements=2**24 + 1),
            harrowin_pb2.HarrowinProto(num_elements=2, subset=[harrowin_pb2.HarrowinProto.Subset(element=[3, 3])])]

def targets(m, inv):
    objs = [m, inv, m.compute_cost_stats(), h.HarrowinDecision(3, True), h.TabuList(3)]
    for cls in (h.TrivialSolutionGenerator, h.RandomSolutionGenerator, h.GreedySolutionGenerator,
                h.ElementDegreeSolutionGenerator, h.LazyElementDegreeSolutionGenerator,
                h.SteepestSearch, h.GuidedLocalSearch, h.GuidedTabuSearch):
        objs.append(cls(inv))
    for obj in objs:
        for name in dir(type(obj)):
            if name.startswith("__") and name not in ("__init__",):
                continue
            attr = getattr(type(obj), name)
            if isinstance(attr, property):
                yield f"{type(obj).__name__}.{name}=", lambda *a, o=obj, n=name: setattr(o, n, *a)
                yield f"{type(obj).__name__}.{name}", lambda *a, o=obj, n=name: getattr(o, n)
            elif callable(attr):
                yield f"{type(obj).__name__}.{name}", getattr(obj, name)
    for name in dir(h):
        value = getattr(h, name)
        if callable(value) and not name.startswith("_"):
            yield name, value

def hostile_numbers():
    return ["-1", "0", "2147483647", "2147483648", "-2147483648", "99999999999999999999",
            "nan", "inf", "1e400", "1.5", "x", "", "\x00", "\n", "  ", "1e-400", "0x10", "+3"]

def mutate(text):
    chars = list(text)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(5)
        pos = rng.randrange(len(chars) + 1)
        if kind == 0 and chars:
            del chars[min(pos, len(chars) - 1)]
        elif kind == 1:
            chars.insert(pos, rng.choice(hostile_numbers()) + rng.choice([" ", "\n", ""]))
        elif kind == 2 and chars:
            chars[min(pos, len(chars) - 1)] = chr(rng.randrange(256))
        elif kind == 3:
            chars = chars[:pos]
        else:
            chars.insert(pos, " " + rng.choice(hostile_numbers()))
    return "".join(chars)

calls = 0
os.chdir(sys.argv[3])
m = model(); inv = h.HarrowinInvariant(m)
for label, fn in list(targets(m, inv)):
    # A fresh model and invariant per member, so one call's effect does not
    # shape the next member's sweep.
    m = model(); inv = h.HarrowinInvariant(m)
    p = pool(m, inv)
    combos = [()] + [(a,) for a in p] + list(itertools.product(p, repeat=2))
    combos += [tuple(rng.choice(p) for _ in range(rng.choice([3, 4]))) for _ in range(600)]
    for args in combos:
        args = tuple(a if not hasattr(a, "__next__") else iter([1, 0, 1]) for a in args)
        try:
            fn(*args)
        except Exception:
            pass
        calls += 1
        if calls % 20000 == 0:
            m = model(); inv = h.HarrowinInvariant(m)
print("calls", calls, flush=True)

# Reader fuzz.
m = model()
h.write_orlib_scp(m, "v.scp"); h.write_orlib_rail(m, "v.rail")
h.write_harrowin_proto(m, "v.txtpb", False); h.write_harrowin_proto(m, "v.pb", True)
sol = [True, False] * 3
h.write_harrowin_solution_text(m, sol, "v.sol"); h.write_harrowin_solution_proto(m, sol, "v.solpb", False)
with open("v.dat", "w") as f:
    f.write("0 1 2\n2 3 4\n4 5 6\n")
# Declared rows that no column covers, repeated elements and a declared count.
with open("u.scp", "w") as f:
    f.write("3 2\n1 1\n1\n1\n1\n2\n0\n")
with open("u.rail", "w") as f:
    f.write("3 2\n1 1 1\n1 1 2\n")
with open("u.txtpb", "w") as f:
    f.write("num_elements: 6 subset { cost: 1 element: [3, 3, 1] } subset { element: 5 }")
readers = [("v.scp", h.read_orlib_scp), ("v.rail", h.read_orlib_rail), ("v.dat", h.read_fimi_dat),
           ("v.txtpb", lambda p: h.read_harrowin_proto(p, False)),
           ("v.pb", lambda p: h.read_harrowin_proto(p, True)),
           ("v.sol", h.read_harrowin_solution_text),
           ("v.solpb", lambda p: h.read_harrowin_solution_proto(p, False)),
           ("u.scp", h.read_orlib_scp), ("u.rail", h.read_orlib_rail),
           ("u.txtpb", lambda p: h.read_harrowin_proto(p, False))]
inputs = 0
outcomes = {}
for source, read in readers:
    text = open(source, encoding="latin-1").read()
    for _ in range(fuzz_count):
        with open("f", "w", encoding="latin-1") as f:
            f.write(mutate(text))
        try:
            result = read("f")
            if isinstance(result, h.HarrowinModel):
                # Readers leave sorted subsets without repeats, within the
                # model's elements, and a model the invariant takes.
                for column in result.columns:
                    assert column == sorted(set(column)), column
                    assert all(0 <= e < result.num_elements for e in column)
                i = h.HarrowinInvariant(result)
                covered = h.GreedySolutionGenerator(i).next_solution()
                assert covered == result.compute_feasibility()
            key = "ok"
        except (ValueError, OSError) as e:
            key = type(e).__name__
        outcomes[key] = outcomes.get(key, 0) + 1
        inputs += 1
print("fuzzed", inputs, outcomes, flush=True)
'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--fuzz", type=int, default=3000, help="mutated files per reader")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run([sys.executable, "-c", CHILD, str(args.seed), str(args.fuzz), folder],
                                capture_output=True, text=True, errors="replace")
    sys.stdout.write(result.stdout)
    if result.stderr:
        sys.stdout.write("stderr: " + result.stderr[-3000:])
    if result.returncode != 0:
        sys.exit(f"child process ended with status {result.returncode}")
    print("no crash")


if __name__ == "__main__":
    main()
