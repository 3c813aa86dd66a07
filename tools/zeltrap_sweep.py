"""Hostile-argument sweep of every zeltrap method, in child processes.

Each child builds a small store, then calls every method of Zeltrap with
argument tuples drawn from a pool of hostile values (None, limits, NaN, huge
and negative ids, wrong types, arrays of every shape, dtype and stride, fake
enumeration objects, generators) and random fixed-width unicode arrays for
add_named_elements.  A call may raise any Python exception; the child must
never crash.  Prints the number of calls per child and in total.

  PYTHONPATH=build/<dir>/python .venv/bin/python tools/zeltrap_sweep.py [--calls N]
"""

import argparse
import subprocess
import sys

CHILD = r'''
import itertools, math, random, sys
import numpy as np
import zeltrap
from kelvane.trellum.elemental.python import enums

seed, budget = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)
nrng = np.random.default_rng(seed)

class Fake:
    pass

def fake(name, value):
    cls = type(name, (), {})
    o = cls()
    o.value = value
    return o

def gen():
    yield 1
    yield 2

members = [m for e in (enums.ElementType,) + enums.ALL_ATTR_ENUMS for m in e]
pool = [None, True, 0, 1, 2, -1, 3, 2**31 - 1, 2**31, -2**31 - 1, 2**63 - 1,
        -2**63, 2**63, 2**70, math.nan, math.inf, -0.0, 1.5, "x", "\ud800",
        b"\xff\xfe", bytearray(b"ab"), [], [0], [1, 1], [0, 1, 2], [[0, 1]],
        (2**63,), [None], ["a"], {1}, {0: 1}, gen(), Fake(), object(),
        fake("DoubleAttr1", 2**64), fake("ElementType", -1),
        fake("SymmetricDoubleAttr3", 0), fake("VariableAttr1", True),
        np.int64(3), np.float32(1.0), np.bool_(True),
        np.zeros(0), np.zeros((0, 0), np.int64), np.zeros((0, 1), np.int64),
        np.zeros((0, 2), np.int64), np.zeros((0, 3), np.int64),
        np.array(5), np.arange(6).reshape(3, 2), np.arange(6).reshape(2, 3),
        np.arange(12).reshape(2, 2, 3), np.arange(10)[::3],
        np.arange(20).reshape(10, 2)[::-3], np.full((3, 1), -1),
        np.full((2, 2), 2**62), np.array([[np.nan, 1.0]]),
        np.array([["a", "b"]]), np.array([1, 2], dtype=object),
        np.array(["ab", "c"]), np.array(["x"], dtype=">U4"),
        np.ones(4, bool), np.array([-2, -1, 0, 1]), np.array([2**40]),
        np.lib.stride_tricks.as_strided(np.arange(4), (4, 2), (8, 0))] + members

def unicode_array():
    n = int(nrng.integers(0, 5))
    width = int(nrng.integers(1, 4))
    raw = nrng.integers(0, 0x110010, n * width, dtype=np.uint32)
    raw[nrng.random(raw.size) < 0.5] = 0
    a = raw.view(rng.choice(["<U", ">U"]) + str(width))
    return a[::rng.choice([1, -1])]

def build():
    s = zeltrap.Zeltrap("m", "o")
    for t in enums.ElementType:
        s.add_elements(t, 3)
    s.delete_element(enums.ElementType.VARIABLE, 1)
    s.add_diff()
    return s

names = [n for n in dir(zeltrap.Zeltrap) if not n.startswith("__")] + ["__repr__"]
calls = 0
s = build()
for name in names * 1000:
    if calls >= budget:
        break
    for _ in range(5):
        arity = rng.randrange(0, 5)
        args = [rng.choice(pool) for _ in range(arity)]
        if name == "add_named_elements" and rng.random() < 0.5:
            args = [rng.choice(members), unicode_array()]
        elif args and rng.random() < 0.6:
            args[0] = rng.choice(members)
        if name == "add_elements" and len(args) > 1 and isinstance(args[1], int) \
                and 10**6 < args[1] < 2**31 - 1:
            continue
        target = s if rng.random() < 0.97 else rng.choice(
            [None, zeltrap.Zeltrap.__new__(zeltrap.Zeltrap)])
        try:
            getattr(zeltrap.Zeltrap, name)(target, *args)
        except Exception:
            pass
        calls += 1
    if rng.random() < 0.01:
        s = build()
for _ in range(50):
    try:
        zeltrap.Zeltrap(*[rng.choice(pool) for _ in range(rng.randrange(0, 3))])
    except Exception:
        pass
    calls += 1
s.export_model()
print(calls)
'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--children", type=int, default=8)
    parser.add_argument("--calls", type=int, default=20000)
    args = parser.parse_args()
    total = 0
    for seed in range(args.children):
        result = subprocess.run([sys.executable, "-c", CHILD, str(seed),
                                 str(args.calls)], capture_output=True, text=True)
        if result.returncode != 0:
            print(f"child {seed} died with code {result.returncode}")
            print(result.stderr[-3000:])
            sys.exit(1)
        total += int(result.stdout.split()[-1])
        print(f"child {seed}: {result.stdout.split()[-1]} calls, no crash")
    print(f"total: {total} calls in {args.children} children, no crash")


if __name__ == "__main__":
    main()
