"""Reading a large generated MPS file (about 50 MB): MB/s of fennix's
import_from_mps_file beside highspy's readModel of the same file.

  PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_fennix_mps_read.py
"""

import argparse
import os
import tempfile


import fennix
from models import random_lp
from timing import best_of


def generate(path, target_mb):
    """Writes a random LP with mixed bounds and integers through fennix."""
    b, nnz = random_lp(target_mb, seed=7, integer_every=7)
    assert b.write_to_mps_file(path)
    return b.num_variables(), b.num_constraints(), nnz


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, default=50.0)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "large.mps")
        nv, nc, nnz = generate(path, args.mb)
        size_mb = os.path.getsize(path) / 1e6

        def fennix_read():
            b = fennix.Fennix()
            assert b.import_from_mps_file(path)
            assert (b.num_variables(), b.num_constraints()) == (nv, nc)

        rows = [("fennix import_from_mps_file", best_of(args.runs, fennix_read)[0])]
        try:
            import highspy

            def highs_read():
                h = highspy.Highs()
                h.setOptionValue("output_flag", False)
                assert h.readModel(path) == highspy.HighsStatus.kOk
                assert h.getNumCol() == nv

            rows.append(("highspy readModel", best_of(args.runs, highs_read)[0]))
        except ImportError:
            rows.append(("highspy readModel (not installed)", float("nan")))

    print(f"MPS file {size_mb:.1f} MB: {nv} columns, {nc} rows, {nnz} nonzeros, "
          f"best of {args.runs}")
    print(f"{'reader':32s} {'seconds':>10s} {'MB/s':>10s}")
    for name, seconds in rows:
        print(f"{name:32s} {seconds:10.3f} {size_mb / seconds:10.1f}")


if __name__ == "__main__":
    main()
