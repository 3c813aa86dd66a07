"""QuadraticProgram: reset, the dense vector field rule, the constraint
matrix, the objective matrix, names and the module functions."""

import gc
import math
import os

import numpy as np
import pytest
import scipy.sparse as sp

import ravlin
from ravlin import QuadraticProgram

INF = math.inf


def test_new_program_is_empty_and_linear():
    qp = QuadraticProgram()
    for field in ("objective_vector", "constraint_lower_bounds",
                  "constraint_upper_bounds", "variable_lower_bounds",
                  "variable_upper_bounds"):
        assert getattr(qp, field).shape == (0,)
    assert qp.constraint_matrix.shape == (0, 0)
    assert qp.problem_name is None
    assert qp.variable_names is None and qp.constraint_names is None
    assert qp.objective_offset == 0.0 and qp.objective_scaling_factor == 1.0
    assert qp.objective_matrix is None
    assert ravlin.is_linear_program(qp)
    ravlin.validate_quadratic_program_dimensions(qp)


def test_resize_and_initialize_resets_every_field():
    qp = QuadraticProgram()
    qp.problem_name = "p"
    qp.variable_names = ["a"]
    qp.objective_offset = 3.0
    qp.objective_scaling_factor = -1.0
    qp.set_objective_matrix_diagonal(np.ones(2))
    assert qp.resize_and_initialize(3, 2) is None
    np.testing.assert_array_equal(qp.objective_vector, [0, 0, 0])
    np.testing.assert_array_equal(qp.variable_lower_bounds, [-INF] * 3)
    np.testing.assert_array_equal(qp.variable_upper_bounds, [INF] * 3)
    np.testing.assert_array_equal(qp.constraint_lower_bounds, [-INF] * 2)
    np.testing.assert_array_equal(qp.constraint_upper_bounds, [INF] * 2)
    assert qp.constraint_matrix.shape == (2, 3)
    assert qp.constraint_matrix.nnz == 0
    assert qp.problem_name is None and qp.variable_names is None
    assert qp.objective_matrix is None
    assert (qp.objective_offset, qp.objective_scaling_factor) == (0.0, 1.0)


@pytest.mark.parametrize("call, error", [
    (lambda qp: qp.resize_and_initialize(-1, 0), ValueError),
    (lambda qp: qp.resize_and_initialize(0, -5), ValueError),
    (lambda qp: qp.resize_and_initialize(n=1, m=1), TypeError),
    (lambda qp: qp.resize_and_initialize(1.5, 1), TypeError),
    (lambda qp: qp.resize_and_initialize(2**63, 1), TypeError),
    (lambda qp: qp.resize_and_initialize(2**62, 1), MemoryError),
])
def test_resize_refuses_bad_counts(call, error):
    qp = QuadraticProgram()
    with pytest.raises(error):
        call(qp)


def test_scaling_and_offset():
    qp = QuadraticProgram()
    qp.objective_offset = 2.0
    qp.objective_scaling_factor = 3.0
    assert qp.apply_objective_scaling_and_offset(1.0) == 9.0
    assert qp.apply_objective_scaling_and_offset(1) == 9.0


def test_vector_fields_are_read_only_views_owned_by_the_program():
    qp = QuadraticProgram()
    qp.resize_and_initialize(3, 1)
    view = qp.objective_vector
    assert view.dtype == np.float64 and view.ndim == 1
    assert view.base is qp
    assert not view.flags.writeable
    with pytest.raises(ValueError, match="read-only"):
        view[0] = 1.0
    np.testing.assert_array_equal(qp.objective_vector, [0, 0, 0])
    # A same-length assignment is copied in place: the old view sees it.
    qp.objective_vector = np.array([1.0, 2.0, 3.0])
    np.testing.assert_array_equal(view, [1, 2, 3])
    # The view keeps its owner alive.
    del qp
    gc.collect()
    np.testing.assert_array_equal(view, [1, 2, 3])


@pytest.mark.parametrize("value, expected", [
    ([1.0, 2.0], [1, 2]),
    (np.array([[4.0], [5.0]]), [4, 5]),
    (np.arange(3, dtype=np.int32), [0, 1, 2]),
    ((x / 2 for x in range(2)), None),
    ([], []),
])
def test_vector_assignment_copies_any_length(value, expected):
    qp = QuadraticProgram()
    qp.resize_and_initialize(4, 0)
    if expected is None:
        with pytest.raises(TypeError):
            qp.objective_vector = value
        return
    qp.objective_vector = value
    np.testing.assert_array_equal(qp.objective_vector, expected)
    # The module checks no lengths; the validation does.
    if len(expected) != 4:
        with pytest.raises(ValueError, match="variable_lower_bounds"):
            ravlin.validate_quadratic_program_dimensions(qp)


@pytest.mark.parametrize("value", [
    None, "abc", np.ones((2, 2)), np.ones((1, 2, 1)), [[1.0, 2.0]], {"a": 1}])
def test_vector_assignment_refuses_non_vectors(value):
    qp = QuadraticProgram()
    qp.resize_and_initialize(2, 0)
    with pytest.raises(TypeError):
        qp.variable_lower_bounds = value
    np.testing.assert_array_equal(qp.variable_lower_bounds, [-INF, -INF])


def test_assignment_copies_the_caller_array():
    qp = QuadraticProgram()
    source = np.array([1.0, 2.0])
    qp.constraint_upper_bounds = source
    source[0] = 99.0
    np.testing.assert_array_equal(qp.constraint_upper_bounds, [1, 2])


def test_stale_views_stay_readable_after_reallocation():
    """Views outlive the storage they were taken from: a longer assignment,
    a reset, or many of them (ASan runs this)."""
    qp = QuadraticProgram()
    qp.resize_and_initialize(5, 5)
    views = [qp.objective_vector, qp.constraint_lower_bounds,
             qp.constraint_upper_bounds, qp.variable_lower_bounds,
             qp.variable_upper_bounds]
    qp.objective_vector = np.arange(1000.0)
    qp.resize_and_initialize(7, 9)
    for _ in range(50):
        views.append(qp.objective_vector)
        qp.objective_vector = np.ones(len(views) + 10)
    np.testing.assert_array_equal(views[0], np.zeros(5))
    np.testing.assert_array_equal(views[1], np.full(5, -INF))
    np.testing.assert_array_equal(views[4], np.full(5, INF))
    assert sum(float(v.sum()) for v in views[5:6]) == 0.0
    for v in views[6:]:
        assert (v == 1.0).all()
    del qp
    gc.collect()
    assert views[-1].sum() > 0


def _rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def _under_asan():
    with open("/proc/self/maps") as f:
        return "libasan" in f.read()


@pytest.mark.skipif(_under_asan(), reason="ASan holds freed memory back")
def test_retired_buffers_go_with_their_last_view():
    qp = QuadraticProgram()
    size = 200_000  # 1.6 MB a buffer
    qp.objective_vector = np.ones(size)
    before = _rss()
    for i in range(100):
        view = qp.objective_vector
        # Another length while the view lives: the old buffer is retired...
        qp.objective_vector = np.ones(size + 1 + i % 2)
        assert view.sum() == len(view)
        del view  # ...and freed here.
    assert _rss() - before < 40 * 8 * size


def test_constraint_matrix_round_trip_with_int64_indices():
    qp = QuadraticProgram()
    qp.resize_and_initialize(3, 2)
    dense = np.array([[1.0, 0.0, 2.0], [0.0, 3.0, 0.0]])
    qp.constraint_matrix = dense
    m = qp.constraint_matrix
    assert isinstance(m, sp.csc_matrix)
    assert m.indices.dtype == np.int64 and m.indptr.dtype == np.int64
    assert m.dtype == np.float64
    np.testing.assert_array_equal(m.toarray(), dense)
    # A new matrix on every read.
    assert qp.constraint_matrix is not m
    qp.constraint_matrix = sp.coo_matrix(dense)
    np.testing.assert_array_equal(qp.constraint_matrix.toarray(), dense)


def test_constraint_matrix_sorts_and_sums_repeated_entries():
    qp = QuadraticProgram()
    m = sp.csc_matrix((np.array([1.0, 2.0, 5.0]), np.array([1, 0, 1]),
                       np.array([0, 3])), shape=(2, 1))
    qp.constraint_matrix = m
    np.testing.assert_array_equal(qp.constraint_matrix.toarray(), [[2], [6]])


def _csc(data, indices, indptr, shape):
    """A csc_matrix with its arrays set as given, unchecked."""
    m = sp.csc_matrix(shape)
    m.data = np.asarray(data, dtype=np.float64)
    m.indices = np.asarray(indices)
    m.indptr = np.asarray(indptr)
    return m


@pytest.mark.parametrize("matrix, message", [
    (_csc([1.0], [5], [0, 1], (2, 1)), "row index is out of range"),
    (_csc([1.0], [-1], [0, 1], (2, 1)), "row index is out of range"),
    (_csc([1.0, 1.0], [0, 1], [0, 2, 1], (2, 2)), "indptr|nnz"),
    (_csc([1.0], [0], [0, 1, 1, 1], (2, 2)), "indptr"),
    (_csc([1.0], [0], [1, 1], (2, 1)), "indptr"),
    (_csc([1.0, 2.0], [0], [0, 1], (2, 1)), "nnz"),
])
def test_malformed_constraint_matrix_is_refused_and_field_kept(matrix,
                                                               message):
    qp = QuadraticProgram()
    qp.constraint_matrix = np.eye(2)
    with pytest.raises(ValueError, match=message):
        qp.constraint_matrix = matrix
    np.testing.assert_array_equal(qp.constraint_matrix.toarray(), np.eye(2))


@pytest.mark.parametrize("value", [None, "text", object(), [[1, "a"]]])
def test_constraint_matrix_refuses_what_scipy_cannot_convert(value):
    qp = QuadraticProgram()
    with pytest.raises((TypeError, ValueError)):
        qp.constraint_matrix = value
    assert qp.constraint_matrix.shape == (0, 0)


def test_read_only_input_arrays_are_accepted():
    m = sp.csc_matrix(np.eye(2))
    for a in (m.data, m.indices, m.indptr):
        a.flags.writeable = False
    qp = QuadraticProgram()
    qp.constraint_matrix = m
    np.testing.assert_array_equal(qp.constraint_matrix.toarray(), np.eye(2))


def test_objective_matrix_diagonal():
    qp = QuadraticProgram()
    qp.set_objective_matrix_diagonal(np.array([]))
    assert qp.objective_matrix.shape == (0, 0)
    assert not ravlin.is_linear_program(qp)
    qp.set_objective_matrix_diagonal([1.0, 2.0])
    q = qp.objective_matrix
    np.testing.assert_array_equal(q, np.diag([1.0, 2.0]))
    q[0, 0] = 7.0  # A copy: the program keeps its diagonal.
    np.testing.assert_array_equal(qp.objective_matrix, np.diag([1.0, 2.0]))
    qp.clear_objective_matrix()
    assert qp.objective_matrix is None
    assert ravlin.is_linear_program(qp)


def test_names():
    qp = QuadraticProgram()
    qp.problem_name = b"bytes name"
    assert qp.problem_name == "bytes name"
    qp.problem_name = None
    assert qp.problem_name is None
    qp.variable_names = ("x", b"y", bytearray(b"z"))
    assert qp.variable_names == ["x", "y", "z"]
    qp.constraint_names = (s for s in ["c1"])
    assert qp.constraint_names == ["c1"]
    qp.constraint_names = None
    assert qp.constraint_names is None
    with pytest.raises(TypeError):
        qp.variable_names = "xyz"
    qp.problem_name = b"\xff\xfe"
    with pytest.raises(UnicodeDecodeError):
        qp.problem_name


@pytest.mark.parametrize("mutate, message", [
    (lambda qp: setattr(qp, "constraint_upper_bounds", [1.0]),
     "constraint_upper_bounds"),
    (lambda qp: setattr(qp, "variable_upper_bounds", [1.0]),
     "variable_upper_bounds"),
    (lambda qp: setattr(qp, "constraint_matrix", np.ones((2, 2))),
     "constraint_matrix"),
    (lambda qp: qp.set_objective_matrix_diagonal([1.0]), "objective_matrix"),
    (lambda qp: setattr(qp, "variable_names", ["a"]), "variable_names"),
    (lambda qp: setattr(qp, "constraint_names", ["a", "b", "c"]),
     "constraint_names"),
])
def test_validate_dimensions_names_the_mismatch(mutate, message):
    qp = QuadraticProgram()
    qp.resize_and_initialize(3, 2)
    ravlin.validate_quadratic_program_dimensions(qp)
    mutate(qp)
    with pytest.raises(ValueError, match=message):
        ravlin.validate_quadratic_program_dimensions(qp)


@pytest.mark.parametrize("call", [
    lambda: ravlin.validate_quadratic_program_dimensions(None),
    lambda: ravlin.is_linear_program(None),
    lambda: ravlin.qp_to_mpmodel_proto(None),
])
def test_none_program_is_a_runtime_error(call):
    with pytest.raises((RuntimeError, TypeError)):
        call()


def test_uninitialised_instances_raise():
    for cls in (ravlin.QuadraticProgram, ravlin.PrimalAndDualSolution,
                ravlin.SolverResult):
        obj = cls.__new__(cls)
        for name in dir(cls):
            if name.startswith("_"):
                continue
            attr = getattr(cls, name)
            with pytest.raises(TypeError):
                if isinstance(attr, property):
                    getattr(obj, name)
                else:
                    getattr(obj, name)()


def test_refused_resize_changes_nothing():
    qp = QuadraticProgram()
    qp.resize_and_initialize(2, 1)
    qp.objective_vector = [1.0, 2.0]
    view = qp.objective_vector
    for n, m, error in [(-1, 1, ValueError), (2**62, 1, MemoryError)]:
        with pytest.raises(error):
            qp.resize_and_initialize(n, m)
        np.testing.assert_array_equal(qp.objective_vector, [1, 2])
    np.testing.assert_array_equal(view, [1, 2])
