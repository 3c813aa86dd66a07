"""Bulk attribute access through numpy key arrays."""

import math

import numpy as np
import pytest

import zeltrap
from kelvane.trellum.elemental.python.enums import (
    BoolAttr1, DoubleAttr0, DoubleAttr1, DoubleAttr2, ElementType, IntAttr1,
    SymmetricDoubleAttr2, SymmetricDoubleAttr3, VariableAttr1)

LB = DoubleAttr1.VARIABLE_LOWER_BOUND
COEF = DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT
QUAD = SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT
QQ = SymmetricDoubleAttr3.QUADRATIC_CONSTRAINT_QUADRATIC_COEFFICIENT
IND = VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR
OFFSET = DoubleAttr0.OBJECTIVE_OFFSET


@pytest.fixture
def s():
    s = zeltrap.Zeltrap()
    for t in ElementType:
        s.add_elements(t, 6)
    return s


def keys(*rows, k=None):
    return np.array(rows, dtype=np.int64).reshape(len(rows), k if k is not None
                                                  else len(rows[0]))


def test_roundtrip_and_result_types(s):
    s.set_attrs(LB, keys([1], [3]), np.array([1.5, -2.0]))
    got = s.get_attrs(LB, keys([3], [1], [0], [3]))
    assert got.dtype == np.float64 and got.tolist() == [-2.0, 1.5, -math.inf, -2.0]
    assert s.bulk_is_attr_non_default(LB, keys([0], [1])).tolist() == [False, True]
    s.set_attrs(BoolAttr1.VARIABLE_INTEGER, keys([2]), np.array([True]))
    assert s.get_attrs(BoolAttr1.VARIABLE_INTEGER, keys([2], [1])).dtype == bool
    s.set_attrs(IntAttr1.AUXILIARY_OBJECTIVE_PRIORITY, keys([2]), np.array([5]))
    assert s.get_attrs(IntAttr1.AUXILIARY_OBJECTIVE_PRIORITY, keys([2])).dtype \
        == np.int64
    s.set_attrs(attr=IND, key=keys([0], [1]), value=np.array([4, 5]))
    got = s.get_attrs(attr=IND, keys=keys([1], [2], [0]))
    assert got.tolist() == [5, -1, 4]


def test_empty_arrays(s):
    got = s.get_attrs(LB, np.zeros((0, 1), dtype=np.int64))
    assert got.shape == (0,) and got.dtype == np.float64
    assert s.get_attr_non_defaults(COEF).shape == (0, 2)
    assert s.get_attr_non_defaults(COEF).dtype == np.int64


@pytest.mark.parametrize("method", ["get_attrs", "bulk_is_attr_non_default",
                                    "set_attrs"])
@pytest.mark.parametrize("attr, array, text", [
    (LB, [1, 2], "array has incorrect number of dimensions: 1; expected 2"),
    (LB, np.zeros((1, 1, 1), dtype=np.int64),
     "array has incorrect number of dimensions: 3; expected 2"),
    (COEF, np.zeros((1, 3), dtype=np.int64),
     "expected array shape (..., 2), got (1, 3)"),
    (OFFSET, np.zeros((2, 1), dtype=np.int64),
     "expected array shape (..., 0), got (2, 1)"),
])
def test_key_array_shape_texts(s, method, attr, array, text):
    extra = (np.zeros(4),) if method == "set_attrs" else ()
    with pytest.raises(ValueError) as e:
        getattr(s, method)(attr, array, *extra)
    assert str(e.value) == text


def test_repeated_rows_read_twice_but_never_written(s):
    s.set_attr(LB, [2], 1.0)
    assert s.get_attrs(LB, keys([2], [2])).tolist() == [1.0, 1.0]
    with pytest.raises(ValueError, match=r"^array has duplicates: AttrKey\(2\)$"):
        s.set_attrs(LB, keys([1], [2], [2]), np.array([5.0, 6.0, 7.0]))
    assert s.get_attrs(LB, keys([1], [2])).tolist() == [-math.inf, 1.0]


@pytest.mark.parametrize("rows, text", [
    ([[1, 3, 5], [1, 5, 3]], "array has duplicates: AttrKey(1, 3, 5)"),
    ([[2, 9, 5], [0, 0, 0], [2, 5, 9]], "array has duplicates: AttrKey(2, 5, 9)"),
])
def test_symmetric_duplicates_name_the_canonical_key(s, rows, text):
    with pytest.raises(ValueError) as e:
        s.set_attrs(QQ, keys(*rows), np.ones(len(rows)))
    assert str(e.value) == text
    assert s.get_attr_num_non_defaults(QQ) == 0


def test_symmetric_rows_are_canonical_on_every_path(s):
    s.set_attrs(QUAD, keys([5, 2]), np.array([3.0]))
    assert s.get_attr_non_defaults(QUAD).tolist() == [[2, 5]]
    assert s.get_attrs(QUAD, keys([5, 2], [2, 5])).tolist() == [3.0, 3.0]
    assert s.get_attr(QUAD, [5, 2]) == 3.0
    assert s.bulk_is_attr_non_default(QUAD, keys([5, 2])).tolist() == [True]
    s.set_attrs(QQ, keys([1, 4, 0]), np.array([2.0]))
    assert s.get_attr_non_defaults(QQ).tolist() == [[1, 0, 4]]
    assert s.slice_attr(QQ, 2, 0).tolist() == [[1, 0, 4]]
    assert s.export_model().quadratic_constraints[1].quadratic_terms.row_ids == [0]


class TestMissingElements:
    def test_read_text(self, s):
        s.delete_element(ElementType.VARIABLE, 3)
        with pytest.raises(ValueError) as e:
            s.get_attrs(COEF, keys([0, 1], [0, 3]))
        assert str(e.value) == "no element with id 3 for element type variable"

    def test_write_text_and_nothing_written(self, s):
        s.delete_element(ElementType.LINEAR_CONSTRAINT, 4)
        with pytest.raises(ValueError) as e:
            s.set_attrs(COEF, keys([0, 1], [4, 1], [0, 2]), np.ones(3))
        assert str(e.value) == "linear_constraint id 4 does not exist"
        assert s.get_attr_num_non_defaults(COEF) == 0

    def test_indicator_values_are_not_tested(self, s):
        s.set_attrs(IND, keys([1]), np.array([77]))
        assert s.get_attr(IND, [1]) == 77


class TestKeySizeZero:
    def test_rows(self, s):
        with pytest.raises(ValueError, match=r"^array has duplicates: AttrKey\(\)$"):
            s.set_attrs(OFFSET, np.zeros((2, 0), dtype=np.int64), np.ones(2))
        s.set_attrs(OFFSET, np.zeros((1, 0), dtype=np.int64), np.array([4.0]))
        assert s.get_attr(OFFSET, []) == 4.0
        assert s.get_attrs(OFFSET, np.zeros((3, 0), dtype=np.int64)).tolist() == [
            4.0] * 3
        assert s.get_attr_non_defaults(OFFSET).shape == (1, 0)
        s.clear_attr(OFFSET)
        assert s.get_attr_non_defaults(OFFSET).shape == (0, 0)

    def test_empty_key_array_still_checks_values(self, s):
        s.set_attrs(OFFSET, np.zeros((0, 0), dtype=np.int64), np.zeros(0))
        with pytest.raises(ValueError, match="dimensions: 2; expected 1"):
            s.set_attrs(OFFSET, np.zeros((0, 0), dtype=np.int64),
                        np.zeros((0, 0)))


class TestValueArrays:
    def test_two_dimensional_values(self, s):
        with pytest.raises(ValueError) as e:
            s.set_attrs(LB, keys([1]), np.zeros((1, 1)))
        assert str(e.value) == ("array has incorrect number of dimensions: 2; "
                                "expected 1")
        assert s.get_attr_num_non_defaults(LB) == 0

    def test_short_value_array_raises_before_any_write(self, s):
        with pytest.raises(ValueError, match="value array has 1 items but the "
                           "key array has 2 rows"):
            s.set_attrs(LB, keys([1], [2]), np.array([1.0]))
        assert s.get_attr_num_non_defaults(LB) == 0

    def test_longer_value_array_uses_the_first_values(self, s):
        s.set_attrs(LB, keys([1]), np.array([1.0, 9.0]))
        assert s.get_attr_non_defaults(LB).tolist() == [[1]]

    def test_lists_convert(self, s):
        s.set_attrs(LB, [[1], [2]], [3, 4])
        assert s.get_attrs(LB, [[2], [1]]).tolist() == [4.0, 3.0]

    def test_strided_views(self, s):
        big = np.array([[9, 1, 9], [9, 2, 9], [9, 3, 9]], dtype=np.int64)
        s.set_attrs(LB, big[::2, 1:2], np.array([1.0, 0.0, 3.0])[::2])
        assert s.get_attrs(LB, big[:, 1:2]).tolist() == [1.0, -math.inf, 3.0]

    def test_reset_to_default(self, s):
        s.set_attrs(LB, keys([1], [2]), np.array([1.0, 2.0]))
        s.set_attrs(LB, keys([2]), np.array([-math.inf]))
        assert s.bulk_is_attr_non_default(LB, keys([1], [2])).tolist() == [True,
                                                                         False]
        assert s.get_attr_num_non_defaults(LB) == 1

    @pytest.mark.parametrize("values", [np.array([-2]), np.array([-5, 1])])
    def test_negative_indicator_values(self, s, values):
        with pytest.raises(ValueError, match="variable id must be non-negative"):
            s.set_attrs(IND, keys(*[[i] for i in range(len(values))]), values)
        assert s.get_attr_num_non_defaults(IND) == 0

    @pytest.mark.parametrize("args", [
        (LB, "abc", np.zeros(1)),
        (LB, [[1]], "x"),
        (LB, None, np.zeros(1)),
    ])
    def test_arrays_that_do_not_convert(self, s, args):
        with pytest.raises(TypeError):
            s.set_attrs(*args)


@pytest.mark.parametrize("attr, k", [(LB, 1), (COEF, 2), (QUAD, 2), (QQ, 3)])
def test_first_duplicate_in_row_order(attr, k):
    # Random key arrays, small id ranges (bitmap and bucket paths), large and
    # negative ids (hash-set path): the reported key is the first row that
    # repeats an earlier canonical key, and nothing is written.
    rng = np.random.default_rng(k)
    s = zeltrap.Zeltrap()
    for t in ElementType:
        s.add_elements(t, 4)
    for trial in range(300):
        n = int(rng.integers(1, 12))
        high = [4, 50, 2**40][trial % 3]
        rows = rng.integers(-1 if trial % 5 == 0 else 0, high, (n, k))
        canon = [tuple(r[:-2]) + tuple(sorted(r[-2:])) if type(attr) in (
            SymmetricDoubleAttr2, SymmetricDoubleAttr3) else tuple(r)
            for r in rows.tolist()]
        seen, first = set(), None
        for key in canon:
            if key in seen:
                first = key
                break
            seen.add(key)
        if first is None:
            continue
        with pytest.raises(ValueError) as e:
            s.set_attrs(attr, rows, np.ones(n))
        assert str(e.value) == "array has duplicates: AttrKey(%s)" % ", ".join(
            map(str, first))
    assert s.get_attr_num_non_defaults(attr) == 0
