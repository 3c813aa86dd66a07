"""Recognition of enumeration members by type name and `value`."""

import gc

import numpy as np
import pytest

import zeltrap
from kelvane.trellum.elemental.python import enums
from kelvane.trellum.elemental.python.enums import DoubleAttr1, ElementType


def member(type_name, value=None, **extra):
    cls = type(type_name, (), {})
    obj = cls()
    if value is not None:
        obj.value = value
    for k, v in extra.items():
        setattr(obj, k, v)
    return obj


@pytest.fixture
def s():
    s = zeltrap.Zeltrap()
    for t in ElementType:
        s.add_elements(t, 3)
    return s


def test_catalogue_values_of_the_shipped_classes():
    assert [c.__name__ for c in enums.ALL_ATTR_ENUMS] == [
        "BoolAttr0", "BoolAttr1", "IntAttr0", "IntAttr1", "DoubleAttr0",
        "DoubleAttr1", "DoubleAttr2", "SymmetricDoubleAttr2",
        "SymmetricDoubleAttr3", "VariableAttr1"]
    assert [len(c) for c in enums.ALL_ATTR_ENUMS] == [1, 3, 1, 1, 1, 10, 4,
                                                      1, 1, 1]
    assert DoubleAttr1.INDICATOR_CONSTRAINT_UPPER_BOUND.value == 9


def test_any_class_of_the_right_name(s):
    attr = member("DoubleAttr1", 9)
    s.set_attr(attr, [1], 4.0)
    assert s.get_attr(DoubleAttr1.INDICATOR_CONSTRAINT_UPPER_BOUND, [1]) == 4.0
    assert s.get_attr(attr, [1]) == 4.0
    assert s.get_num_elements(member("ElementType", 4)) == 3


@pytest.mark.parametrize("value", [10, -1, 2**70, 1.0, "0", None])
def test_out_of_range_or_not_int_is_type_error(s, value):
    with pytest.raises(TypeError) as e:
        s.get_attr(member("DoubleAttr1", value), [0])
    assert e.value.__cause__ is None and e.value.__context__ is None


@pytest.mark.parametrize("name", ["IntAttr2", "intattr1", "DoubleAttr", "X"])
def test_unknown_type_names(s, name):
    with pytest.raises(TypeError):
        s.get_attr(member(name, 0), [0])


def test_bool_value_counts_as_int(s):
    s.set_attr(member("BoolAttr1", True), [1], True)
    assert s.get_attr(enums.BoolAttr1.AUXILIARY_OBJECTIVE_MAXIMIZE, [1]) is True


def test_rejected_object_is_not_remembered(s):
    obj = member("BoolAttr1", 1.0)
    with pytest.raises(TypeError):
        s.get_attr(obj, [0])
    obj.value = 1
    assert s.get_attr(obj, [0]) is False
    bare = member("IntAttr1")
    with pytest.raises(TypeError):
        s.get_attr(bare, [0])
    bare.value = 0
    assert s.get_attr(bare, [0]) == 0


def test_first_value_sticks(s):
    obj = member("DoubleAttr1", 0)
    s.set_attr(obj, [0], 5.0)
    obj.value = 1
    assert s.get_attr(obj, [0]) == 5.0
    assert s.get_attr(DoubleAttr1.VARIABLE_UPPER_BOUND, [0]) == np.inf


def test_bool_member_selects_the_bool_overload(s):
    v = s.get_attr(enums.BoolAttr1.VARIABLE_INTEGER, [0])
    assert v is False


def test_two_classes_of_the_same_name(s):
    class ElementType:  # noqa: shadows on purpose
        pass
    e = ElementType()
    e.value = 1
    assert s.get_num_elements(e) == 3


def test_value_property_failing_on_second_access(s):
    class DoubleAttr1:
        calls = 0

        @property
        def value(self):
            type(self).calls += 1
            if type(self).calls > 1:
                raise RuntimeError("second read")
            return 0

    obj = DoubleAttr1()
    assert s.get_attr(obj, [0]) == -np.inf
    assert s.get_attr(obj, [0]) == -np.inf


def test_short_lived_objects_never_mix_attributes(s):
    # Each object dies before the next is made, so addresses get reused; a
    # cache keyed by address alone would answer with a dead object's entry.
    for i in range(2000):
        value = i % 10
        obj = member("DoubleAttr1", value)
        s.set_attr(obj, [0], float(i))
        assert s.get_attr(DoubleAttr1(value), [0]) == float(i)
        del obj
        if i % 500 == 0:
            gc.collect()
    for i in range(2000):
        other = member("BoolAttr1" if i % 2 else "IntAttr1", i % 2)
        expected = bool if i % 2 else int
        assert type(s.get_attr(other, [0])) is expected


def test_objects_without_weakref_support(s):
    class DoubleAttr1:
        __slots__ = ("value",)

    for i in range(200):
        obj = DoubleAttr1()
        obj.value = i % 10
        s.set_attr(obj, [1], float(i))
        assert s.get_attr(enums.DoubleAttr1(i % 10), [1]) == float(i)
