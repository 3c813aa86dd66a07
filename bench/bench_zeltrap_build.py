"""Building a 10^5-variable, 10^5-constraint, 10^6-coefficient model in
zeltrap through bulk calls, then export_model.

Phases: elements (add_elements / add_named_elements), bounds and objective
(set_attrs), the constraint matrix (set_attrs of 10^6 (row, column) keys, in
row order as from a CSR matrix, and in random order), export_model, and
export_model_update after changing 1% of the coefficients.  Beside it, fennix
loading the same data with fill_model_from_sparse_data and exporting its
MPModelProto.

  PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_zeltrap_build.py
"""

import argparse
import time

import numpy as np
import scipy.sparse as sp

import zeltrap
from kelvane.trellum.elemental.python.enums import (DoubleAttr1, DoubleAttr2,
                                                    ElementType)
from timing import best_of


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vars", type=int, default=100_000)
    parser.add_argument("--cons", type=int, default=100_000)
    parser.add_argument("--nnz", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    nv, nc = args.vars, args.cons
    rng = np.random.default_rng(1)
    matrix = sp.random(nc, nv, density=args.nnz / (nv * nc), format="csr",
                       random_state=rng, dtype=np.float64)
    matrix.data += 1.0
    coo = matrix.tocoo()
    csr_keys = np.stack([coo.row, coo.col], axis=1).astype(np.int64)
    shuffle = rng.permutation(len(csr_keys))
    random_keys, random_values = csr_keys[shuffle], matrix.data[shuffle]
    var_lb, var_ub = np.zeros(nv), rng.uniform(1, 10, nv)
    obj = rng.normal(size=nv)
    ct_lb, ct_ub = np.full(nc, -np.inf), rng.uniform(1, 10, nc)
    var_names = np.array([f"x{i}" for i in range(nv)])
    var_keys = np.arange(nv, dtype=np.int64).reshape(nv, 1)
    ct_keys = np.arange(nc, dtype=np.int64).reshape(nc, 1)
    V, C = ElementType.VARIABLE, ElementType.LINEAR_CONSTRAINT
    coef = DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT
    times = {}

    def timed(name, fn):
        start = time.perf_counter()
        result = fn()
        times[name] = min(times.get(name, float("inf")),
                          time.perf_counter() - start)
        return result

    def build(keys, values, label):
        s = zeltrap.Zeltrap("bench")
        timed("elements (named variables)", lambda: (
            s.add_named_elements(V, var_names), s.add_elements(C, nc)))
        timed("bounds and objective (5 x set_attrs)", lambda: (
            s.set_attrs(DoubleAttr1.VARIABLE_LOWER_BOUND, var_keys, var_lb),
            s.set_attrs(DoubleAttr1.VARIABLE_UPPER_BOUND, var_keys, var_ub),
            s.set_attrs(DoubleAttr1.OBJECTIVE_LINEAR_COEFFICIENT, var_keys, obj),
            s.set_attrs(DoubleAttr1.LINEAR_CONSTRAINT_LOWER_BOUND, ct_keys, ct_lb),
            s.set_attrs(DoubleAttr1.LINEAR_CONSTRAINT_UPPER_BOUND, ct_keys, ct_ub)))
        timed(f"matrix, {label}", lambda: s.set_attrs(coef, keys, values))
        return s

    for _ in range(args.runs):
        s = build(csr_keys, matrix.data, "row order")
        model = timed("export_model", s.export_model)
        build(random_keys, random_values, "random order")
    assert len(model.linear_constraint_matrix.coefficients) == matrix.nnz
    assert list(model.linear_constraint_matrix.coefficients[:5]) == list(
        matrix.data[:5])

    d = s.add_diff()
    changed = csr_keys[rng.choice(len(csr_keys), len(csr_keys) // 100,
                                  replace=False)]
    changed = changed[np.lexsort((changed[:, 1], changed[:, 0]))]
    s.set_attrs(coef, changed, np.full(len(changed), 3.0))
    update = timed("export_model_update (1% changed)",
                   lambda: s.export_model_update(d))
    assert len(update.linear_constraint_matrix_updates.row_ids) == len(changed)

    total = sum(v for k, v in times.items() if "random" not in k and "update"
                not in k)
    print(f"model: {nv:,} variables, {nc:,} constraints, {matrix.nnz:,} "
          "coefficients")
    for name, t in times.items():
        print(f"  {name:<42} {t * 1e3:9.1f} ms")
    print(f"  {'total (row order, with export)':<42} {total * 1e3:9.1f} ms")
    print(f"  serialised ModelProto: {model.ByteSize() / 1e6:.1f} MB")

    try:
        import fennix
    except ImportError:
        return

    def fennix_build():
        b = fennix.Fennix()
        b.fill_model_from_sparse_data(var_lb, var_ub, obj, ct_lb, ct_ub, matrix)
        return fennix.to_mpmodel_proto(b)

    t, _ = best_of(args.runs, fennix_build)
    print(f"  {'fennix: fill_model_from_sparse_data + proto':<42} "
          f"{t * 1e3:9.1f} ms")


if __name__ == "__main__":
    main()
