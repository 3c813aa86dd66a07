"""Change-tracking diffs: lifecycle, what they record, the update message."""

import math

import pytest

import zeltrap
from kelvane.trellum import model_update_pb2
from kelvane.trellum.elemental.python.enums import (
    BoolAttr0, DoubleAttr1, DoubleAttr2, ElementType)

VAR = ElementType.VARIABLE
LB = DoubleAttr1.VARIABLE_LOWER_BOUND
COEF = DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT


@pytest.fixture
def s():
    s = zeltrap.Zeltrap()
    s.add_elements(VAR, 3)
    s.add_elements(ElementType.LINEAR_CONSTRAINT, 2)
    return s


def lower_bound_ids(s, d):
    update = s.export_model_update(d)
    return [] if update is None else list(update.variable_updates.lower_bounds.ids)


def test_ids_are_distinct(s):
    ids = [s.add_diff() for _ in range(3)]
    assert len(set(ids)) == 3


@pytest.mark.parametrize("method", ["delete_diff", "advance_diff",
                                    "export_model_update"])
def test_unknown_id(s, method):
    with pytest.raises(ValueError) as e:
        getattr(s, method)(41)
    assert str(e.value) == "no diff with id: 41"


def test_deleted_diff_is_gone_everywhere(s):
    d = s.add_diff()
    s.set_attr(LB, [0], 1.0)  # folds the diff into the live list
    s.delete_diff(d)
    for call in (s.delete_diff, s.advance_diff, s.export_model_update):
        with pytest.raises(ValueError, match=f"no diff with id: {d}"):
            call(d)


def test_add_then_delete_before_any_change(s):
    d = s.add_diff()
    keep = s.add_diff()
    s.delete_diff(d)
    s.set_attr(LB, [0], 1.0)
    with pytest.raises(ValueError, match=f"no diff with id: {d}"):
        s.export_model_update(d)
    assert lower_bound_ids(s, keep) == [0]
    assert "Diffs: 1" in repr(s)


def test_keyword_rules(s):
    with pytest.raises(TypeError):
        s.delete_diff(diff_handle=s.add_diff())
    with pytest.raises(TypeError):
        s.advance_diff(id=0)
    with pytest.raises(TypeError):
        s.delete_diff(1.0)
    assert s.export_model_update(diff_handle=s.add_diff(), remove_names=True) is None


def test_recording_rules(s):
    d1 = s.add_diff()
    s.set_attr(LB, [0], 1.0)
    d2 = s.add_diff()
    new = s.add_element(VAR, "n")
    s.set_attr(LB, [1], 2.0)
    s.set_attr(LB, [new], 3.0)          # a new element: not a change
    s.set_attr(LB, [2], -math.inf)      # the value in effect: nothing
    assert lower_bound_ids(s, d1) == [0, 1]
    assert lower_bound_ids(s, d2) == [1]
    assert list(s.export_model_update(d2).new_variables.lower_bounds) == [3.0]
    s.set_attr(LB, [0], -math.inf)      # a reset is a change
    assert lower_bound_ids(s, d2) == [0, 1]
    assert s.export_model_update(d2).variable_updates.lower_bounds.values[0] \
        == -math.inf


def test_advance_drops_recorded_changes(s):
    d = s.add_diff()
    s.set_attr(LB, [0], 1.0)
    s.add_element(VAR, "x")
    s.advance_diff(d)
    assert s.export_model_update(d) is None
    s.set_attr(LB, [3], 1.0)            # 3 is old now
    assert lower_bound_ids(s, d) == [3]


def test_clear_records_every_key(s):
    s.set_attr(LB, [0], 1.0)
    s.set_attr(LB, [2], 1.0)
    d = s.add_diff()
    s.clear_attr(LB)
    assert lower_bound_ids(s, d) == [0, 2]
    e = s.add_diff()
    s.clear_attr(LB)
    assert s.export_model_update(e) is None


def test_key_size_zero_flag(s):
    d = s.add_diff()
    s.set_attr(BoolAttr0.OBJECTIVE_MAXIMIZE, [], True)
    update = s.export_model_update(d)
    assert update.objective_updates.HasField("direction_update")
    assert update.objective_updates.direction_update is True


def test_update_messages_are_new_each_time(s):
    d = s.add_diff()
    s.set_attr(COEF, [1, 2], 1.0)
    a, b = s.export_model_update(d), s.export_model_update(d)
    assert isinstance(a, model_update_pb2.ModelUpdateProto)
    assert a is not b and a == b


def test_many_diffs_added_and_deleted_in_any_order(s):
    live = {}
    for step in range(60):
        if step % 3 != 2:
            d = s.add_diff()
            live[d] = set()
        else:
            d = sorted(live)[step % len(live)]
            s.delete_diff(d)
            del live[d]
        v = step % 3
        s.set_attr(LB, [v], float(step))
        for ids in live.values():
            ids.add(v)
    for d, ids in live.items():
        assert lower_bound_ids(s, d) == sorted(ids)
