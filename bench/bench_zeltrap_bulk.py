"""Bulk attribute access of zeltrap beside numpy fancy indexing.

Sets and reads 10^6 values of one attribute through set_attrs / get_attrs /
bulk_is_attr_non_default, and does the same with the same keys on a dense
numpy array (values[ids] = v, values[ids]): the floor for any keyed store.
Keys come in random order.  Also a two-id attribute (constraint matrix
entries), beside numpy on the flattened index row * n + column.

  PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_zeltrap_bulk.py
"""

import argparse

import numpy as np

import zeltrap
from kelvane.trellum.elemental.python.enums import (DoubleAttr1, DoubleAttr2,
                                                    ElementType)
from timing import best_of


def row(name, store_s, numpy_s):
    print(f"{name:<44} {store_s * 1e3:9.1f} ms {numpy_s * 1e3:9.1f} ms "
          f"{store_s / numpy_s:7.1f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    n = args.n
    rng = np.random.default_rng(1)

    s = zeltrap.Zeltrap()
    s.add_elements(ElementType.VARIABLE, n)
    ids = rng.permutation(n).astype(np.int64)
    keys = ids.reshape(n, 1)
    values = rng.uniform(-10, 10, n)
    lb = DoubleAttr1.VARIABLE_LOWER_BOUND
    dense = np.full(n, -np.inf)

    print(f"{'operation (' + format(n, ',') + ' keys)':<44} {'zeltrap':>12} "
          f"{'numpy':>12} {'ratio':>8}")

    def store_set():
        s.clear_attr(lb)
        s.set_attrs(lb, keys, values)

    def numpy_set():
        dense.fill(-np.inf)
        dense[ids] = values

    row("set_attrs (new keys)", best_of(args.runs, store_set)[0],
        best_of(args.runs, numpy_set)[0])
    row("set_attrs (overwrite)",
        best_of(args.runs, lambda: s.set_attrs(lb, keys, values + 1.0))[0],
        best_of(args.runs, lambda: dense.__setitem__(ids, values + 1.0))[0])
    t_get, got = best_of(args.runs, lambda: s.get_attrs(lb, keys))
    t_np, want = best_of(args.runs, lambda: dense[ids])
    assert np.array_equal(got, want)
    row("get_attrs", t_get, t_np)
    row("bulk_is_attr_non_default",
        best_of(args.runs, lambda: s.bulk_is_attr_non_default(lb, keys))[0],
        best_of(args.runs, lambda: dense[ids] != -np.inf)[0])

    # Two-id keys: 10^6 matrix entries over 10^3 x 10^3.
    m = int(round(n ** 0.5))
    s2 = zeltrap.Zeltrap()
    s2.add_elements(ElementType.LINEAR_CONSTRAINT, m)
    s2.add_elements(ElementType.VARIABLE, m)
    flat = rng.permutation(m * m).astype(np.int64)
    keys2 = np.stack([flat // m, flat % m], axis=1)
    vals2 = rng.uniform(1, 2, m * m)
    coef = DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT
    dense2 = np.zeros(m * m)

    def store_set2():
        s2.clear_attr(coef)
        s2.set_attrs(coef, keys2, vals2)

    def numpy_set2():
        dense2.fill(0.0)
        dense2[keys2[:, 0] * m + keys2[:, 1]] = vals2

    row(f"set_attrs 2-id keys ({m}x{m})", best_of(args.runs, store_set2)[0],
        best_of(args.runs, numpy_set2)[0])
    row(f"get_attrs 2-id keys ({m}x{m})",
        best_of(args.runs, lambda: s2.get_attrs(coef, keys2))[0],
        best_of(args.runs, lambda: dense2[keys2[:, 0] * m + keys2[:, 1]])[0])


if __name__ == "__main__":
    main()
