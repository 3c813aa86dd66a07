"""Attribute slices: the keys that hold one element at one key position."""

import numpy as np
import pytest

import zeltrap
from kelvane.trellum.elemental.python.enums import (
    BoolAttr1, DoubleAttr1, DoubleAttr2, ElementType, SymmetricDoubleAttr2,
    SymmetricDoubleAttr3, VariableAttr1)

COEF = DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT
QUAD = SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT
QQ = SymmetricDoubleAttr3.QUADRATIC_CONSTRAINT_QUADRATIC_COEFFICIENT
IND = VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR


@pytest.fixture
def s():
    s = zeltrap.Zeltrap()
    for t in ElementType:
        s.add_elements(t, 10)
    return s


def test_rows_in_order_of_writing(s):
    for key in ([5, 1], [5, 2], [6, 1]):
        s.set_attr(COEF, key, 1.0)
    assert s.slice_attr(COEF, 0, 5).tolist() == [[5, 1], [5, 2]]
    assert s.slice_attr(COEF, 1, 1).tolist() == [[5, 1], [6, 1]]
    assert s.get_attr_slice_size(COEF, 1, 1) == 2
    s.set_attr(COEF, [5, 1], 0.0)
    assert s.slice_attr(COEF, 0, 5).tolist() == [[5, 2]]
    assert s.get_attr_slice_size(COEF, 1, 1) == 1


def test_reset_in_the_middle(s):
    for v in (1, 2, 3):
        s.set_attr(COEF, [4, v], 1.0)
    s.set_attr(COEF, [4, 2], 0.0)
    assert sorted(s.slice_attr(COEF, 0, 4).tolist()) == [[4, 1], [4, 3]]
    s.set_attr(COEF, [4, 5], 1.0)
    assert sorted(s.slice_attr(COEF, 0, 4).tolist()) == [[4, 1], [4, 3], [4, 5]]


def test_empty_slice_shapes(s):
    for attr, k in ((COEF, 2), (QQ, 3), (DoubleAttr1.VARIABLE_LOWER_BOUND, 1)):
        got = s.slice_attr(attr, 0, 3)
        assert got.shape == (0, k) and got.dtype == np.int64
        assert s.get_attr_slice_size(attr, 0, 3) == 0


@pytest.mark.parametrize("key_index", [0, 1])
def test_diagonal_symmetric_key(s, key_index):
    for key in ([1, 4], [4, 4], [4, 9]):
        s.set_attr(QUAD, key, 1.0)
    assert s.slice_attr(QUAD, key_index, 4).tolist() == [[4, 4], [4, 9], [1, 4]]
    assert s.get_attr_slice_size(QUAD, key_index, 4) == 3
    s.set_attr(QUAD, [4, 4], 0.0)
    assert sorted(s.slice_attr(QUAD, key_index, 4).tolist()) == [[1, 4], [4, 9]]
    assert s.get_attr_slice_size(QUAD, key_index, 4) == 2


def test_diagonal_alone_then_removed(s):
    s.set_attr(QUAD, [3, 3], 2.0)
    assert s.slice_attr(QUAD, 1, 3).tolist() == [[3, 3]]
    s.clear_attr(QUAD)
    assert s.get_attr_slice_size(QUAD, 0, 3) == 0


def test_symmetric_three(s):
    s.set_attr(QQ, [7, 5, 2], 1.0)
    s.set_attr(QQ, [7, 5, 5], 1.0)
    for key_index, element in ((1, 2), (2, 2)):
        assert s.slice_attr(QQ, key_index, element).tolist() == [[7, 2, 5]]
    assert s.slice_attr(QQ, 1, 5).tolist() == [[7, 5, 5], [7, 2, 5]]
    assert s.slice_attr(QQ, 0, 7).tolist() == [[7, 2, 5], [7, 5, 5]]


def test_key_size_one(s):
    s.set_attr(IND, [3], 1)
    assert s.slice_attr(IND, 0, 3).tolist() == [[3]]
    assert s.slice_attr(IND, 0, 2).shape == (0, 1)
    s.set_attr(BoolAttr1.VARIABLE_INTEGER, [8], True)
    assert s.get_attr_slice_size(BoolAttr1.VARIABLE_INTEGER, 0, 8) == 1


@pytest.mark.parametrize("attr, key_index, text", [
    (COEF, 2, "key_index must be in [0, 2) for attribute: "
     "linear_constraint_coefficient but key_index was: 2"),
    (COEF, -1, "key_index must be in [0, 2) for attribute: "
     "linear_constraint_coefficient but key_index was: -1"),
    (IND, 1, "key_index must be in [0, 1) for attribute: "
     "indicator_constraint_indicator but key_index was: 1"),
])
@pytest.mark.parametrize("method", ["slice_attr", "get_attr_slice_size"])
def test_key_index_text(s, attr, key_index, text, method):
    with pytest.raises(ValueError) as e:
        getattr(s, method)(attr, key_index, 0)
    assert str(e.value) == text


def test_element_tested_by_position_type(s):
    s.delete_element(ElementType.LINEAR_CONSTRAINT, 7)
    with pytest.raises(ValueError, match="^no element with id 7 for element "
                       "type linear_constraint$"):
        s.slice_attr(COEF, 0, 7)
    assert s.slice_attr(COEF, 1, 7).shape == (0, 2)


@pytest.mark.parametrize("call", [
    lambda s: s.slice_attr(COEF, 2**31, 0),
    lambda s: s.slice_attr(COEF, 0, 2**31),
    lambda s: s.slice_attr(COEF, key_index=0, element_id=0, attr=COEF),
    lambda s: s.get_attr_slice_size(COEF, 0, element_id=0),
    lambda s: s.slice_attr(DoubleAttr1.VARIABLE_LOWER_BOUND, 0.0, 0),
])
def test_arguments_that_do_not_convert(s, call):
    with pytest.raises(TypeError):
        call(s)


def test_slices_agree_with_non_defaults(s):
    rng = np.random.default_rng(3)
    for _ in range(300):
        a, b = rng.integers(0, 10, 2)
        s.set_attr(QUAD, [int(a), int(b)], float(rng.integers(0, 2)))
    rows = {tuple(r) for r in s.get_attr_non_defaults(QUAD).tolist()}
    for v in range(10):
        got = [tuple(r) for r in s.slice_attr(QUAD, 0, v).tolist()]
        assert len(got) == len(set(got)) == s.get_attr_slice_size(QUAD, 1, v)
        assert set(got) == {r for r in rows if v in r}
