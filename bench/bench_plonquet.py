"""MPS text to and from ModelProto with plonquet on a generated model (about
20 MB of MPS), beside the same text through fennix's builder (the same MPS
reader and writer, without the ModelProto mapping) and, when installed,
highspy's reader.

  PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_plonquet.py
"""

import argparse
import os
import tempfile

import numpy as np
import scipy.sparse as sp

import fennix
import plonquet
from timing import best_of


def generate(target_mb):
    rng = np.random.default_rng(3)
    nnz = int(target_mb * 1e6 / 32)
    rows, cols = nnz // 20, nnz // 10
    matrix = sp.random(rows, cols, density=nnz / (rows * cols), format="csr", random_state=rng)
    matrix.data = np.round(matrix.data * 100, 3)
    b = fennix.Fennix()
    b.fill_model_from_sparse_data(
        np.zeros(cols), np.round(rng.uniform(1, 50, cols), 2), np.round(rng.normal(size=cols), 4),
        np.full(rows, -np.inf), np.round(rng.uniform(10, 100, rows), 2), matrix)
    return b.export_to_mps_string(fennix.MPModelExportOptions())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, default=20.0)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    text = generate(args.mb)
    mb = len(text) / 1e6
    model = plonquet.mps_to_model_proto(text)

    def fennix_read():
        b = fennix.Fennix()
        assert b.import_from_mps_string(text)
        return b

    builder = fennix_read()
    rows = [
        ("plonquet mps_to_model_proto", best_of(args.runs, lambda: plonquet.mps_to_model_proto(text))[0]),
        ("fennix import_from_mps_string", best_of(args.runs, fennix_read)[0]),
        ("plonquet model_proto_to_mps", best_of(args.runs, lambda: plonquet.model_proto_to_mps(model))[0]),
        ("fennix export_to_mps_string",
         best_of(args.runs, lambda: builder.export_to_mps_string(fennix.MPModelExportOptions()))[0]),
    ]
    try:
        import highspy

        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "m.mps")
            with open(path, "w") as f:
                f.write(text)

            def highs_read():
                h = highspy.Highs()
                h.setOptionValue("output_flag", False)
                h.readModel(path)

            rows.append(("highspy readModel (file)", best_of(args.runs, highs_read)[0]))
    except ImportError:
        pass
    nv, nc = len(model.variables.ids), len(model.linear_constraints.ids)
    print(f"{mb:.1f} MB of MPS, {nv} variables, {nc} constraints, "
          f"{len(model.linear_constraint_matrix.coefficients)} nonzeros")
    print(f"{'operation':34s} {'seconds':>8s} {'MB/s':>8s}")
    for name, seconds in rows:
        print(f"{name:34s} {seconds:8.3f} {mb / seconds:8.1f}")


if __name__ == "__main__":
    main()
