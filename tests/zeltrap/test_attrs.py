"""Single-key attribute access: conversions, the default rule, element tests."""

import math

import numpy as np
import pytest

import zeltrap
from kelvane.trellum.elemental.python.enums import (
    ALL_ATTR_ENUMS, BoolAttr0, BoolAttr1, DoubleAttr0, DoubleAttr1,
    DoubleAttr2, ElementType, IntAttr0, IntAttr1, SymmetricDoubleAttr2,
    SymmetricDoubleAttr3, VariableAttr1)

INF = math.inf
KEY_SIZE = {BoolAttr0: 0, BoolAttr1: 1, IntAttr0: 0, IntAttr1: 1,
            DoubleAttr0: 0, DoubleAttr1: 1, DoubleAttr2: 2,
            SymmetricDoubleAttr2: 2, SymmetricDoubleAttr3: 3,
            VariableAttr1: 1}
DEFAULTS = {
    BoolAttr0.OBJECTIVE_MAXIMIZE: False,
    BoolAttr1.VARIABLE_INTEGER: False,
    BoolAttr1.AUXILIARY_OBJECTIVE_MAXIMIZE: False,
    BoolAttr1.INDICATOR_CONSTRAINT_ACTIVATE_ON_ZERO: False,
    IntAttr0.OBJECTIVE_PRIORITY: 0,
    IntAttr1.AUXILIARY_OBJECTIVE_PRIORITY: 0,
    DoubleAttr0.OBJECTIVE_OFFSET: 0.0,
    DoubleAttr1.VARIABLE_LOWER_BOUND: -INF,
    DoubleAttr1.VARIABLE_UPPER_BOUND: INF,
    DoubleAttr1.OBJECTIVE_LINEAR_COEFFICIENT: 0.0,
    DoubleAttr1.LINEAR_CONSTRAINT_LOWER_BOUND: -INF,
    DoubleAttr1.LINEAR_CONSTRAINT_UPPER_BOUND: INF,
    DoubleAttr1.AUXILIARY_OBJECTIVE_OFFSET: 0.0,
    DoubleAttr1.QUADRATIC_CONSTRAINT_LOWER_BOUND: -INF,
    DoubleAttr1.QUADRATIC_CONSTRAINT_UPPER_BOUND: INF,
    DoubleAttr1.INDICATOR_CONSTRAINT_LOWER_BOUND: -INF,
    DoubleAttr1.INDICATOR_CONSTRAINT_UPPER_BOUND: INF,
    DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT: 0.0,
    DoubleAttr2.AUXILIARY_OBJECTIVE_LINEAR_COEFFICIENT: 0.0,
    DoubleAttr2.QUADRATIC_CONSTRAINT_LINEAR_COEFFICIENT: 0.0,
    DoubleAttr2.INDICATOR_CONSTRAINT_LINEAR_COEFFICIENT: 0.0,
    SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT: 0.0,
    SymmetricDoubleAttr3.QUADRATIC_CONSTRAINT_QUADRATIC_COEFFICIENT: 0.0,
    VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR: -1,
}
ALL_ATTRS = [a for e in ALL_ATTR_ENUMS for a in e]
NON_DEFAULT = {bool: True, int: 7, float: 2.5}


@pytest.fixture
def s():
    s = zeltrap.Zeltrap()
    for t in ElementType:
        s.add_elements(t, 4)
    return s


def key_for(attr):
    return [1] * KEY_SIZE[type(attr)]


def test_catalogue_covers_every_attribute():
    assert set(DEFAULTS) == set(ALL_ATTRS) and len(ALL_ATTRS) == 24


def test_method_table_of_104_registrations():
    names = ["clear_attr", "get_attr", "get_attrs", "set_attr", "set_attrs",
             "is_attr_non_default", "bulk_is_attr_non_default", "slice_attr",
             "get_attr_slice_size", "get_attr_num_non_defaults",
             "get_attr_non_defaults"]
    counts = [zeltrap.Zeltrap.__dict__[n].__doc__.count(f"{n}(self") for n in names]
    assert counts == [10, 10, 10, 10, 10, 10, 10, 7, 7, 10, 10]
    assert sum(counts) == 104
    doc = zeltrap.Zeltrap.get_attr.__doc__
    order = [doc.index(f"attr: {e.__name__},") for e in ALL_ATTR_ENUMS]
    assert order == sorted(order)


@pytest.mark.parametrize("attr", ALL_ATTRS, ids=lambda a: a.name)
def test_default_then_set_then_reset(s, attr):
    key, default = key_for(attr), DEFAULTS[attr]
    assert s.get_attr(attr, key) == default
    assert type(s.get_attr(attr, key)) is type(default)
    assert not s.is_attr_non_default(attr, key)
    assert s.get_attr_num_non_defaults(attr) == 0
    value = 2 if type(attr) is VariableAttr1 else NON_DEFAULT[type(default)]
    s.set_attr(attr, key, value)
    assert s.get_attr(attr, key) == value
    assert s.is_attr_non_default(attr=attr, key=key)
    assert s.get_attr_num_non_defaults(attr=attr) == 1
    s.set_attr(attr=attr, key=key, value=default)
    assert s.get_attr(attr, key) == default
    assert s.get_attr_num_non_defaults(attr) == 0


@pytest.mark.parametrize("attr", ALL_ATTRS, ids=lambda a: a.name)
def test_clear_attr(s, attr):
    value = 2 if type(attr) is VariableAttr1 else NON_DEFAULT[type(DEFAULTS[attr])]
    s.set_attr(attr, key_for(attr), value)
    s.clear_attr(attr)
    assert s.get_attr(attr, key_for(attr)) == DEFAULTS[attr]
    assert s.get_attr_non_defaults(attr).shape == (0, KEY_SIZE[type(attr)])


class TestDefaultRule:
    LB = DoubleAttr1.VARIABLE_LOWER_BOUND
    COEF = DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT

    def test_writing_the_default_stores_nothing(self, s):
        d = s.add_diff()
        s.set_attr(self.LB, [1], -INF)
        assert not s.is_attr_non_default(self.LB, [1])
        assert s.export_model_update(d) is None

    def test_nan_is_always_stored_and_recorded(self, s):
        s.set_attr(self.LB, [1], math.nan)
        assert s.is_attr_non_default(self.LB, [1])
        d = s.add_diff()
        s.set_attr(self.LB, [1], math.nan)
        update = s.export_model_update(d)
        assert list(update.variable_updates.lower_bounds.ids) == [1]
        assert math.isnan(s.get_attr(self.LB, [1]))

    def test_negative_zero_is_the_default(self, s):
        s.set_attr(self.COEF, [1, 2], -0.0)
        assert s.get_attr_num_non_defaults(self.COEF) == 0
        value = s.get_attr(self.COEF, [1, 2])
        assert value == 0.0 and math.copysign(1, value) == 1
        s.set_attr(self.COEF, [1, 2], 3.0)
        s.set_attr(self.COEF, [1, 2], -0.0)
        assert s.get_attr_num_non_defaults(self.COEF) == 0

    def test_conversion_pass_values(self, s):
        s.set_attr(DoubleAttr0.OBJECTIVE_OFFSET, [], 1)
        assert s.get_attr(DoubleAttr0.OBJECTIVE_OFFSET, ()) == 1.0
        with pytest.raises(TypeError):
            s.set_attr(IntAttr0.OBJECTIVE_PRIORITY, [], 1.5)
        s.set_attr(BoolAttr1.VARIABLE_INTEGER, [1], True)
        s.set_attr(BoolAttr1.VARIABLE_INTEGER, [1], None)
        assert not s.is_attr_non_default(BoolAttr1.VARIABLE_INTEGER, [1])
        s.set_attr(BoolAttr1.VARIABLE_INTEGER, [1], np.bool_(True))
        assert s.get_attr(BoolAttr1.VARIABLE_INTEGER, [1]) is True


class TestKeys:
    LB = DoubleAttr1.VARIABLE_LOWER_BOUND

    @pytest.mark.parametrize("key", [[3], (3,), np.array([3]), [np.int32(3)]])
    def test_key_forms(self, s, key):
        s.set_attr(self.LB, key, 1.0)
        assert s.get_attr(self.LB, [3]) == 1.0

    @pytest.mark.parametrize("key", [3, "3", [3, 4], [], [3.0], None, b"\x03",
                                     [2**63]])
    def test_keys_that_do_not_convert(self, s, key):
        with pytest.raises(TypeError):
            s.get_attr(self.LB, key)

    def test_iterables_in_the_conversion_pass(self, s):
        s.set_attr(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT, (i for i in (1, 2)),
                   1.0)
        assert s.get_attr(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT,
                          map(int, "12")) == 1.0
        assert s.get_attr(DoubleAttr1.VARIABLE_LOWER_BOUND, {2}) == -INF

    @pytest.mark.parametrize("key", [[0], 0])
    def test_key_size_zero(self, s, key):
        with pytest.raises(TypeError):
            s.get_attr(DoubleAttr0.OBJECTIVE_OFFSET, key)

    @pytest.mark.parametrize("attr, written, read", [
        (SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT, [3, 1], [1, 3]),
        (SymmetricDoubleAttr3.QUADRATIC_CONSTRAINT_QUADRATIC_COEFFICIENT,
         [2, 3, 1], [2, 1, 3]),
    ])
    def test_symmetric_keys_are_canonical(self, s, attr, written, read):
        s.set_attr(attr, written, 4.0)
        assert s.get_attr(attr, read) == 4.0
        assert s.get_attr_num_non_defaults(attr) == 1
        canonical = read[:-2] + sorted(read[-2:])
        assert s.get_attr_non_defaults(attr).tolist() == [canonical]
        s.set_attr(attr, read, 0.0)
        assert s.get_attr_num_non_defaults(attr) == 0


class TestElementTest:
    COEF = DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT

    @pytest.mark.parametrize("key, text", [
        ([9, 8], "no element with id 9 for element type linear_constraint"),
        ([1, 8], "no element with id 8 for element type variable"),
        ([-1, 0], "no element with id -1 for element type linear_constraint"),
    ])
    @pytest.mark.parametrize("method", ["get_attr", "is_attr_non_default",
                                        "set_attr"])
    def test_position_order_and_text(self, s, key, text, method):
        args = (self.COEF, key) + ((1.0,) if method == "set_attr" else ())
        with pytest.raises(ValueError) as e:
            getattr(s, method)(*args)
        assert str(e.value) == text
        assert s.get_attr_num_non_defaults(self.COEF) == 0

    def test_symmetric_key_tests_smaller_id_first(self, s):
        with pytest.raises(ValueError, match="^no element with id 7 for"):
            s.get_attr(SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT,
                       [9, 7])

    def test_deleted_element(self, s):
        s.set_attr(self.COEF, [1, 2], 1.0)
        s.delete_element(ElementType.VARIABLE, 2)
        with pytest.raises(ValueError, match="^no element with id 2 for "
                           "element type variable$"):
            s.get_attr(self.COEF, [1, 2])

    def test_indicator_value_is_not_tested(self, s):
        ind = VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR
        s.set_attr(ind, [0], 99)
        assert s.get_attr(ind, [0]) == 99

    @pytest.mark.parametrize("value", [-2, 1.0, "1", None, 2**63])
    def test_bad_indicator_values(self, s, value):
        ind = VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR
        with pytest.raises((TypeError, ValueError)):
            s.set_attr(ind, [0], value)
        assert s.get_attr(ind, [0]) == -1
