"""Bulk loading: fill_model_from_sparse_data, add_var_array(_with_bounds)."""

import numpy as np
import pytest
import scipy.sparse as sp

import fennix
from fennix import Fennix


def proto(b):
    return fennix.to_mpmodel_proto(b)


def fill(b, lb, ub, obj, clb, cub, matrix):
    b.fill_model_from_sparse_data(
        np.asarray(lb, dtype=float), np.asarray(ub, dtype=float),
        np.asarray(obj, dtype=float), np.asarray(clb, dtype=float),
        np.asarray(cub, dtype=float), matrix)


class TestFillModelFromSparseData:
    def test_fields_and_presence(self):
        b = Fennix()
        matrix = sp.csr_matrix(np.array([[1.0, 0.0, 2.0], [0.0, 0.0, 0.0]]))
        fill(b, [0, -1, 2], [1, 1, 3], [0, 5, 0], [-np.inf, 1], [4, 2], matrix)
        p = proto(b)
        assert [(v.lower_bound, v.upper_bound, v.objective_coefficient)
                for v in p.variable] == [(0, 1, 0), (-1, 1, 5), (2, 3, 0)]
        for v in p.variable:
            assert v.HasField("objective_coefficient") and v.HasField("lower_bound")
            assert not v.HasField("is_integer") and not v.HasField("name")
        assert list(p.constraint[0].var_index) == [0, 2]
        assert list(p.constraint[0].coefficient) == [1.0, 2.0]
        assert len(p.constraint[1].var_index) == 0  # bounds only
        assert p.constraint[1].HasField("lower_bound")
        assert not p.constraint[0].HasField("name")

    def test_raw_entries_are_kept(self):
        # An explicit zero and a repeated column, as stored.
        matrix = sp.csr_matrix(
            (np.array([0.0, 1.0, 2.0]), np.array([1, 0, 0]), np.array([0, 3])),
            shape=(1, 2))
        assert not matrix.has_canonical_format
        b = Fennix()
        fill(b, [0, 0], [1, 1], [0, 0], [0], [1], matrix)
        assert b.constraint_var_indices(0) == [1, 0, 0]
        assert b.constraint_coefficients(0) == [0.0, 1.0, 2.0]

    @pytest.mark.parametrize(
        "nv, nc, shape, expected_vars, expected_cts",
        [(0, 0, (0, 0), 0, 0), (3, 0, (0, 3), 3, 0), (0, 2, (2, 0), 0, 2)])
    def test_empty_parts(self, nv, nc, shape, expected_vars, expected_cts):
        b = Fennix()
        fill(b, np.zeros(nv), np.ones(nv), np.zeros(nv), np.zeros(nc),
             np.ones(nc), sp.csr_matrix(shape))
        assert (b.num_variables(), b.num_constraints()) == (expected_vars,
                                                            expected_cts)

    def test_columns_name_the_model_variables(self):
        b = Fennix()
        fennix.Variable(b, 0.0, 1.0, False, "old0")
        fennix.Variable(b, 0.0, 1.0, False, "old1")
        b.set_maximize(True)
        fill(b, [5, 5], [6, 6], [1, 1], [0], [1], sp.csr_matrix([[0.0, 3.0]]))
        assert b.num_variables() == 4
        assert b.constraint_var_indices(0) == [1]  # variable 1, not 3
        assert b.maximize()

    @pytest.mark.parametrize(
        "sizes, matrix_shape, text",
        [
            ((3, 2, 3, 1, 1), (1, 3),
             "Invalid size 2 for variable_upper_bounds. Expected: 3"),
            ((3, 3, 4, 1, 1), (1, 3),
             "Invalid size 4 for linear_objective_coefficients. Expected: 3"),
            ((3, 3, 3, 2, 1), (2, 3),
             "Invalid size 1 for constraint_upper_bounds. Expected: 2"),
            ((3, 3, 3, 1, 1), (1, 4),
             "Invalid number of columns 4 in constraint_matrix. Expected: 3"),
            ((3, 3, 3, 1, 1), (2, 3),
             "Invalid number of rows 2 in constraint_matrix. Expected: 1"),
        ],
    )
    def test_size_errors_change_nothing(self, sizes, matrix_shape, text):
        b = Fennix()
        with pytest.raises(ValueError) as err:
            fill(b, *(np.zeros(n) for n in sizes), sp.csr_matrix(matrix_shape))
        assert str(err.value) == text
        assert b.num_variables() == 0 and b.num_constraints() == 0

    def test_conversions(self):
        b = Fennix()
        # Column vectors, int lists and a dense matrix are converted.
        b.fill_model_from_sparse_data(
            np.zeros((2, 1)), [1, 1], [0, 2], [0], [1], np.array([[1, 2]]))
        assert b.var_objective_coefficient(1) == 2.0
        assert b.constraint_coefficients(0) == [1.0, 2.0]
        # Strided and reversed views are read by position.
        b = Fennix()
        base = np.arange(6.0)
        b.fill_model_from_sparse_data(base[::2], base[::-2], base[1::2], [0], [1],
                                      sp.csr_matrix((1, 3)))
        assert [(b.var_lower_bound(i), b.var_upper_bound(i),
                 b.var_objective_coefficient(i)) for i in range(3)] == [
                     (0.0, 5.0, 1.0), (2.0, 3.0, 3.0), (4.0, 1.0, 5.0)]

    @pytest.mark.parametrize(
        "spoil",
        [lambda m: m.indices.__setitem__(0, 7),
         lambda m: m.indices.__setitem__(0, -1),
         lambda m: m.indptr.__setitem__(1, 100),
         lambda m: m.indptr.__setitem__(0, 1)])
    def test_hand_edited_matrix_is_refused(self, spoil):
        m = sp.csr_matrix(np.array([[1.0, 2.0], [3.0, 0.0]]))
        spoil(m)
        b = Fennix()
        with pytest.raises(ValueError, match="not a valid CSR matrix"):
            fill(b, [0, 0], [1, 1], [0, 0], [0, 0], [1, 1], m)
        assert b.num_variables() == 0

    def test_wrong_matrix_type(self):
        with pytest.raises(TypeError):
            fill(Fennix(), [0], [1], [0], [0], [1], "matrix")


class TestAddVarArray:
    def test_block(self):
        b = Fennix()
        b.add_var()
        idx = b.add_var_array([2, 3], 0.0, 1.0, True, "x")
        assert idx.dtype == np.int32 and idx.shape == (2, 3)
        assert idx.tolist() == [[1, 2, 3], [4, 5, 6]]
        assert [b.var_name(i) for i in range(1, 7)] == [f"x{j}" for j in range(6)]
        assert b.var_is_integral(6) and b.var_upper_bound(6) == 1.0

    def test_no_prefix_and_zero_extent(self):
        b = Fennix()
        idx = b.add_var_array([3], -1.0, 1.0, False, "")
        assert not fennix.to_mpmodel_proto(b).variable[0].HasField("name")
        empty = b.add_var_array([4, 0], 0.0, 1.0, False, "e")
        assert empty.shape == (4, 0) and b.num_variables() == len(idx) == 3

    @pytest.mark.parametrize(
        "shape, error",
        [([], ValueError), ([2**31], ValueError), ([2**16, 2**16], ValueError),
         ([2**40, 2**40, 2**40], ValueError), ([-1], TypeError),
         ([2.0], TypeError)])
    def test_refused_shapes_create_nothing(self, shape, error):
        b = Fennix()
        with pytest.raises(error):
            b.add_var_array(shape, 0.0, 1.0, False, "x")
        assert b.num_variables() == 0


class TestAddVarArrayWithBounds:
    def test_element_wise(self):
        b = Fennix()
        lb = np.array([[0.0, 1.0], [2.0, 3.0]])
        idx = b.add_var_array_with_bounds(lb, lb + 10, np.array([[True, False], [False, True]]), "y")
        assert idx.tolist() == [[0, 1], [2, 3]]
        assert [b.var_lower_bound(i) for i in range(4)] == [0.0, 1.0, 2.0, 3.0]
        assert [b.var_is_integral(i) for i in range(4)] == [True, False, False, True]
        assert b.var_name(3) == "y3"

    @pytest.mark.parametrize(
        "view",
        [lambda a: a.T, lambda a: a[:, ::-1], lambda a: np.asfortranarray(a),
         lambda a: a[::2, :]])
    def test_non_contiguous_views_read_by_position(self, view):
        base = np.arange(12, dtype=float).reshape(4, 3)
        lb = view(base)
        b = Fennix()
        idx = b.add_var_array_with_bounds(lb, lb + 1, np.zeros(lb.shape, dtype=bool), "")
        assert idx.shape == lb.shape
        assert [b.var_lower_bound(int(i)) for i in idx.ravel()] == lb.ravel().tolist()

    def test_lists_are_converted(self):
        b = Fennix()
        idx = b.add_var_array_with_bounds([0, 1], [2, 3], [1, 0], "")
        assert idx.tolist() == [0, 1] and b.var_upper_bound(1) == 3.0

    @pytest.mark.parametrize(
        "shapes, text",
        [(((2, 2), (2, 2), (4,)), "Input shapes must match"),
         (((6,), (2, 3), (6,)), "Input shapes must match"),
         (((4,), (4,), (3,)), "Input sizes must match")])
    def test_mismatch(self, shapes, text):
        b = Fennix()
        lb, ub, it = (np.zeros(s) for s in shapes)
        with pytest.raises(RuntimeError) as err:
            b.add_var_array_with_bounds(lb, ub, it.astype(bool), "")
        assert str(err.value) == text
        assert b.num_variables() == 0
