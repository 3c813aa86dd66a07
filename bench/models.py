"""Generated models shared by the benchmark scripts (run them as
`python bench/<script>`, which puts this folder on the import path)."""

import numpy as np
import scipy.sparse as sp

import fennix


def random_lp(target_mb, seed, integer_every=0):
    """A random LP of about `target_mb` MB of free-format MPS (some 32 bytes
    per COLUMNS entry), in a fennix builder; every `integer_every`-th
    variable integer (none for 0).  Returns the builder and the number of
    nonzeros."""
    rng = np.random.default_rng(seed)
    nnz = int(target_mb * 1e6 / 32)
    rows, cols = nnz // 20, nnz // 10
    matrix = sp.random(rows, cols, density=nnz / (rows * cols), format="csr",
                       random_state=rng)
    matrix.data = np.round(matrix.data * 100, 3)
    b = fennix.Fennix()
    b.fill_model_from_sparse_data(
        np.zeros(cols), np.round(rng.uniform(1, 50, cols), 2),
        np.round(rng.normal(size=cols), 4), np.full(rows, -np.inf),
        np.round(rng.uniform(10, 100, rows), 2), matrix)
    if integer_every:
        for i in range(0, cols, integer_every):
            b.set_var_integrality(i, True)
    return b, matrix.nnz
