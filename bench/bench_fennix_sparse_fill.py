"""fill_model_from_sparse_data on a random 10^6-nonzero CSR matrix.

Beside it: a plain numpy copy of the same arrays (the floor for any loader
that must own its data) and highspy's passModel of the same data.  Prints the
best of a few runs per loader.

  PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_fennix_sparse_fill.py
"""

import argparse

import numpy as np
import scipy.sparse as sp

import fennix
from timing import best_of


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nnz", type=int, default=1_000_000)
    parser.add_argument("--rows", type=int, default=50_000)
    parser.add_argument("--cols", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    rng = np.random.default_rng(1)
    matrix = sp.random(args.rows, args.cols, density=args.nnz / (args.rows * args.cols),
                       format="csr", random_state=rng, dtype=np.float64)
    matrix.indices = matrix.indices.astype(np.int32)
    matrix.indptr = matrix.indptr.astype(np.int32)
    nv, nc = args.cols, args.rows
    var_lb, var_ub = np.zeros(nv), rng.uniform(1, 10, nv)
    obj = rng.normal(size=nv)
    ct_lb, ct_ub = np.full(nc, -np.inf), rng.uniform(1, 10, nc)

    def fennix_fill():
        b = fennix.Fennix()
        b.fill_model_from_sparse_data(var_lb, var_ub, obj, ct_lb, ct_ub, matrix)
        assert b.num_constraints() == nc

    def numpy_copy():
        for a in (var_lb, var_ub, obj, ct_lb, ct_ub, matrix.data, matrix.indices,
                  matrix.indptr):
            a.copy()

    rows = [("numpy copy of the arrays", best_of(args.runs, numpy_copy)[0]),
            ("fennix fill_model_from_sparse_data", best_of(args.runs, fennix_fill)[0])]
    try:
        import highspy

        integrality = np.zeros(nv, dtype=np.int32)

        def highs_pass():
            h = highspy.Highs()
            h.setOptionValue("output_flag", False)
            # Row-wise matrix (format 2), minimise (sense 1), all continuous.
            status = h.passModel(nv, nc, matrix.nnz, 2, 1, 0.0, obj, var_lb, var_ub,
                                 ct_lb, ct_ub, matrix.indptr[:-1], matrix.indices,
                                 matrix.data, integrality)
            assert status == highspy.HighsStatus.kOk

        rows.append(("highspy passModel (row-wise)", best_of(args.runs, highs_pass)[0]))
    except ImportError:
        rows.append(("highspy passModel (not installed)", float("nan")))

    print(f"random CSR matrix {nc} x {nv}, {matrix.nnz} nonzeros, best of {args.runs}")
    print(f"{'loader':40s} {'seconds':>10s} {'M nnz/s':>10s}")
    for name, seconds in rows:
        print(f"{name:40s} {seconds:10.4f} {matrix.nnz / seconds / 1e6:10.1f}")


if __name__ == "__main__":
    main()
