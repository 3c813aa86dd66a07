"""Hostile-argument sweep and loader fuzz of module init, in a child process.

Every static function, the constructor and every property setter of the
module is called with every value of a hostile table (alone, and as a
keyword); then load_gurobi_shared_library gets random paths, random files,
truncated libraries and libraries with a damaged identification.  (The
system loader trusts the rest of a library's headers: a library damaged
there may fault it, as any dlopen() does.)  The run passes when the child ends normally (any
Python exception is fine; a crash is not).

    PYTHONPATH=build/dev/python .venv/bin/python tools/sweep_init.py [seed] [files]
"""

import subprocess
import sys
import textwrap

CHILD = textwrap.dedent(
    r'''
    import itertools, os, random, subprocess, sys, tempfile
    import numpy as np
    import init
    from init import CppBridge, CppFlags, KelvaneVersion

    seed, n_files = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)

    class Raises:
        def __bool__(self): raise ZeroDivisionError
        def __index__(self): raise ZeroDivisionError
        def __float__(self): raise ZeroDivisionError

    class Big:
        def __index__(self): return 2**100

    HOSTILE = [None, 0, 1, -1, 255, 256, 2**31 - 1, 2**31, -(2**31) - 1, 2**63, -(2**63),
               2**64, float("nan"), float("inf"), -0.0, 1.5, True, False, "", "\0", "a\0b",
               "\ud800", "é" * 1000, "x" * (1 << 20), b"", b"\xff\xfe", b"\0", bytearray(b"ab"),
               memoryview(b"ab"), [], [1], (), {}, set(), object(), Raises(), Big(),
               np.bool_(True), np.int8(-1), np.uint8(7), np.float64(2.0), np.array([1, 2]),
               np.array(3), CppFlags(), CppFlags, "/", "/dev/null", "/proc/self/exe",
               "/etc/passwd", ".", "..", "/nonexistent/" + "d/" * 2000 + "x.so"]

    calls = 0
    def call(f, *args, **kw):
        global calls
        calls += 1
        try:
            f(*args, **kw)
        except Exception:
            pass

    statics = {
        CppBridge.init_logging: "usage",
        CppBridge.shutdown_logging: None,
        CppBridge.set_flags: "flags",
        CppBridge.load_gurobi_shared_library: "full_library_path",
        CppBridge.delete_byte_array: "buffer",
        KelvaneVersion.major_number: None,
        KelvaneVersion.minor_number: None,
        KelvaneVersion.patch_number: None,
        KelvaneVersion.version_string: None,
    }
    for f, kw in statics.items():
        call(f)
        for v in HOSTILE:
            call(f, v)
            call(f, v, v)
            if kw:
                call(f, **{kw: v})
            call(f, bogus=v)
    props = [n for n, p in vars(CppFlags).items() if isinstance(p, property)]
    flags = CppFlags()
    for v in HOSTILE:
        call(CppFlags, v)
        for name in props:
            call(setattr, flags, name, v)
            call(getattr, flags, name)
            call(getattr(CppFlags, name).fset, v, v)
            call(getattr(CppFlags, name).fget, v)
        call(CppBridge.set_flags, flags)
        flags = CppFlags()
    CppBridge.set_flags(CppFlags())

    # Random paths.
    alphabet = "ab./\0\\é*?~$ \n"
    for _ in range(2000):
        p = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))
        call(CppBridge.load_gurobi_shared_library, p)
        call(CppBridge.load_gurobi_shared_library, p.encode("utf-8", "surrogatepass"))

    # Random and truncated library files.
    d = tempfile.mkdtemp()
    src = os.path.join(d, "g.c")
    with open(src, "w") as fh:
        fh.write("int GRBloadenv(void **e, const char *l) { return 0; }\n")
    good = os.path.join(d, "libg.so")
    subprocess.run(["gcc", "-shared", "-fPIC", "-o", good, src], check=True)
    assert CppBridge.load_gurobi_shared_library(good) is True
    data = open(good, "rb").read()
    inputs = 0
    for i in range(n_files):
        kind = i % 3
        if kind == 0:
            blob = data[: rng.randrange(len(data))]
        elif kind == 1:
            blob = bytearray(data)
            for _ in range(rng.randint(1, 4)):
                # The identification, type and machine of the ELF header.
                blob[rng.randrange(20)] = rng.randrange(256)
            blob = bytes(blob)
        else:
            blob = bytes(rng.randrange(256) for _ in range(rng.randint(0, 256)))
        path = os.path.join(d, f"fuzz{i}.so")
        with open(path, "wb") as fh:
            fh.write(blob)
        call(CppBridge.load_gurobi_shared_library, path)
        inputs += 1
        os.unlink(path)
    print(f"calls {calls} files {inputs}")
    '''
)


def main():
    seed = sys.argv[1] if len(sys.argv) > 1 else "1"
    files = sys.argv[2] if len(sys.argv) > 2 else "600"
    result = subprocess.run(
        [sys.executable, "-c", CHILD, seed, files], capture_output=True, text=True
    )
    print(result.stdout.strip())
    if result.returncode != 0:
        print(result.stderr[-3000:])
        print(f"child ended with {result.returncode}")
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
