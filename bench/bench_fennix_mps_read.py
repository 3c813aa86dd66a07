"""Reading generated MPS files of two sizes (by default about 7.5 MB and
75 MB): seconds and MB/s of fennix's import_from_mps_file beside highspy's
readModel of the same file, and how much longer the large file takes per
byte than the small one (1.00 is linear).

  PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_fennix_mps_read.py \
      [--mb 7.5 75] [--runs 3]

Both readers run on one thread: besides the wall time, the process's CPU
time of a read is shown, which other work on a loaded machine stretches
less.  The per-byte ratio is the figure to read.
"""

import argparse
import os
import tempfile
import time


import fennix
from models import random_lp


def best_of(runs, fn):
    """(best wall seconds, best CPU seconds) of `runs` calls of fn."""
    wall = cpu = float("inf")
    for _ in range(runs):
        w, c = time.perf_counter(), time.process_time()
        fn()
        wall = min(wall, time.perf_counter() - w)
        cpu = min(cpu, time.process_time() - c)
    return wall, cpu


def generate(path, target_mb):
    """Writes a random LP with mixed bounds and integers through fennix."""
    b, nnz = random_lp(target_mb, seed=7, integer_every=7)
    assert b.write_to_mps_file(path)
    return b.num_variables(), b.num_constraints(), nnz


def readers(path, nv, nc):
    """(name, function) of each reader of `path`."""
    def fennix_read():
        b = fennix.Fennix()
        assert b.import_from_mps_file(path)
        assert (b.num_variables(), b.num_constraints()) == (nv, nc)

    result = [("fennix import_from_mps_file", fennix_read)]
    try:
        import highspy

        def highs_read():
            h = highspy.Highs()
            h.setOptionValue("output_flag", False)
            assert h.readModel(path) == highspy.HighsStatus.kOk
            assert h.getNumCol() == nv

        result.append(("highspy readModel", highs_read))
    except ImportError:
        pass
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, nargs="+", default=[7.5, 75.0])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    sizes = []  # (size_mb, {reader: seconds})
    with tempfile.TemporaryDirectory() as tmp:
        for target in args.mb:
            path = os.path.join(tmp, f"model_{target}.mps")
            nv, nc, nnz = generate(path, target)
            size_mb = os.path.getsize(path) / 1e6
            print(f"MPS file {size_mb:.1f} MB: {nv} columns, {nc} rows, {nnz} nonzeros")
            times = {name: best_of(args.runs, fn) for name, fn in readers(path, nv, nc)}
            sizes.append((size_mb, times))
            os.remove(path)

    print(f"\nbest of {args.runs}")
    print(f"{'reader':32s} {'MB':>8s} {'seconds':>10s} {'MB/s':>10s} {'CPU s':>10s}")
    for size_mb, times in sizes:
        for name, (seconds, cpu) in times.items():
            print(f"{name:32s} {size_mb:8.1f} {seconds:10.3f} {size_mb / seconds:10.1f} "
                  f"{cpu:10.3f}")
    if len(sizes) >= 2:
        (small_mb, small), (large_mb, large) = sizes[0], sizes[-1]
        print(f"\ntime per byte at {large_mb:.1f} MB over that at {small_mb:.1f} MB "
              f"({large_mb / small_mb:.1f}x the bytes):")
        print(f"{'reader':32s} {'wall':>10s} {'CPU':>10s}")
        for name in small:
            if name in large:
                ratios = [(large[name][k] / large_mb) / (small[name][k] / small_mb)
                          for k in (0, 1)]
                print(f"{name:32s} {ratios[0]:10.2f} {ratios[1]:10.2f}")


if __name__ == "__main__":
    main()
