"""Calls __new__, __reduce__, __reduce_ex__, copy and pickle of every class of
every module of ours with hostile arguments, in this one process: a Python
exception is fine, an abort or a crash is the fault.  Prints the number of
calls and what they raised.

    PYTHONPATH=build/dev/python python tools/sweep_new_and_reduce.py
"""

import collections
import copy
import copyreg
import importlib
import math
import pathlib
import pickle

import glimbar

ROOT = pathlib.Path(glimbar.__file__).parent
HOSTILE = [None, 0, -1, 1, 2, 5, 2**63, -(2**63), math.nan, "x", b"", [], object(), int, object, type]


def classes():
    for path in sorted(ROOT.rglob("*.cpython-*.so")):
        if b"libkelvane.so." not in path.read_bytes():
            continue
        name = ".".join(path.relative_to(ROOT).parent.parts + (path.name.split(".")[0],))
        module = importlib.import_module(name)
        for value in vars(module).values():
            if isinstance(value, type) and hasattr(value, "_pybind11_conduit_v1_"):
                yield value


def main():
    found = list(dict.fromkeys(classes()))
    base = glimbar.LinearExpr.__base__

    class Foreign(base):
        pass

    types = found + [base, Foreign]
    outcomes = collections.Counter()

    def call(function, *args):
        try:
            function(*args)
            outcomes["returned"] += 1
        except Exception as e:  # noqa: BLE001 - any Python exception is fine here
            outcomes[type(e).__name__] += 1

    for cls in types:
        for other in types + HOSTILE:
            call(cls.__new__, other)
            call(cls.__new__, cls, other)
            call(base.__new__, other)
            call(copyreg._reconstructor, cls, base, other)
            call(copyreg.__newobj__, cls, other)
        call(cls)
        try:
            obj = cls.__new__(cls)
        except TypeError:
            obj = None
        instances = [obj] + list(getattr(cls, "__members__", {}).values())[:1]
        for inst in instances:
            call(inst.__reduce__)
            for protocol in HOSTILE:
                call(inst.__reduce_ex__, protocol)
            for protocol in range(-1, pickle.HIGHEST_PROTOCOL + 1):
                call(pickle.dumps, inst, protocol)
            call(copy.copy, inst)
            call(copy.deepcopy, inst)
            call(base, inst)
    print(f"{len(types)} types, {sum(outcomes.values())} calls:", dict(outcomes))


if __name__ == "__main__":
    main()
