"""Deleting elements leaves no value, slice or export entry naming them."""

import numpy as np
import pytest

import zeltrap
from kelvane.trellum.elemental.python.enums import (
    ALL_ATTR_ENUMS, BoolAttr0, BoolAttr1, DoubleAttr0, ElementType, IntAttr0,
    IntAttr1, VariableAttr1)

T = ElementType
KEY_TYPES = {
    "BoolAttr1": [(T.VARIABLE,), (T.AUXILIARY_OBJECTIVE,),
                  (T.INDICATOR_CONSTRAINT,)],
    "IntAttr1": [(T.AUXILIARY_OBJECTIVE,)],
    "DoubleAttr1": [(T.VARIABLE,)] * 3 + [(T.LINEAR_CONSTRAINT,)] * 2 + [
        (T.AUXILIARY_OBJECTIVE,)] + [(T.QUADRATIC_CONSTRAINT,)] * 2 + [
        (T.INDICATOR_CONSTRAINT,)] * 2,
    "DoubleAttr2": [(t, T.VARIABLE) for t in (
        T.LINEAR_CONSTRAINT, T.AUXILIARY_OBJECTIVE, T.QUADRATIC_CONSTRAINT,
        T.INDICATOR_CONSTRAINT)],
    "SymmetricDoubleAttr2": [(T.VARIABLE, T.VARIABLE)],
    "SymmetricDoubleAttr3": [(T.QUADRATIC_CONSTRAINT, T.VARIABLE, T.VARIABLE)],
    "VariableAttr1": [(T.INDICATOR_CONSTRAINT,)],
}
KEYED = [(a, KEY_TYPES[type(a).__name__][a.value]) for e in ALL_ATTR_ENUMS
         for a in e if type(a).__name__ in KEY_TYPES]


def full_store():
    """Three elements of each type; every keyed attribute non-default on
    every key over ids 0 to 2; every indicator names variable 0."""
    s = zeltrap.Zeltrap()
    for t in T:
        s.add_elements(t, 3)
    for attr, types in KEYED:
        keys = np.array(np.meshgrid(*[range(3)] * len(types))).reshape(
            len(types), -1).T.copy()
        if type(attr).__name__.startswith("Symmetric"):
            keys = keys[keys[:, -2] <= keys[:, -1]]
        if type(attr) is VariableAttr1:
            values = np.zeros(len(keys), dtype=np.int64)
        elif type(attr) is BoolAttr1:
            values = np.ones(len(keys), dtype=bool)
        elif type(attr) is IntAttr1:
            values = np.full(len(keys), 5, dtype=np.int64)
        else:
            values = np.full(len(keys), 0.5)
        s.set_attrs(attr, keys, values)
    return s


@pytest.mark.parametrize("t", list(T))
@pytest.mark.parametrize("bulk", [False, True])
def test_no_dead_element_in_any_listing(t, bulk):
    s = full_store()
    before = {a: s.get_attr_num_non_defaults(a) for a, _ in KEYED}
    if bulk:
        assert s.delete_elements(t, [1, 0]).tolist() == [True, True]
        dead = {0, 1}
    else:
        assert s.delete_element(t, 0)
        dead = {0}
    for attr, types in KEYED:
        rows = s.get_attr_non_defaults(attr)
        for p, kt in enumerate(types):
            if kt == t:
                assert not set(rows[:, p].tolist()) & dead, attr
                for e in dead:
                    with pytest.raises(ValueError, match="no element with id"):
                        s.slice_attr(attr, p, e)
            for e in s.get_elements(kt).tolist():
                for r in s.slice_attr(attr, p, e).tolist():
                    assert not any(r[q] in dead and types[q] == t
                                   for q in range(len(types)))
        if t not in types:
            expected = before[attr]
            if type(attr) is VariableAttr1 and t == T.VARIABLE:
                expected = 0  # every indicator named variable 0
            assert s.get_attr_num_non_defaults(attr) == expected, attr
    model = s.export_model()
    ids = {T.VARIABLE: list(model.variables.ids) + list(
               model.objective.linear_coefficients.ids) + list(
               model.linear_constraint_matrix.column_ids) + list(
               model.objective.quadratic_coefficients.row_ids) + list(
               model.objective.quadratic_coefficients.column_ids) + [
               c.indicator_id for c in model.indicator_constraints.values()
               if c.HasField("indicator_id")] + [
               j for o in model.auxiliary_objectives.values()
               for j in o.linear_coefficients.ids] + [
               j for q in model.quadratic_constraints.values()
               for j in list(q.linear_terms.ids) + list(q.quadratic_terms.row_ids)
               + list(q.quadratic_terms.column_ids)] + [
               j for c in model.indicator_constraints.values()
               for j in c.expression.ids],
           T.LINEAR_CONSTRAINT: list(model.linear_constraints.ids) + list(
               model.linear_constraint_matrix.row_ids),
           T.AUXILIARY_OBJECTIVE: list(model.auxiliary_objectives),
           T.QUADRATIC_CONSTRAINT: list(model.quadratic_constraints),
           T.INDICATOR_CONSTRAINT: list(model.indicator_constraints)}
    assert not set(ids[t]) & dead
    assert set(ids[t]) >= {2}


def test_key_size_zero_attributes_survive_deletes():
    s = full_store()
    s.set_attr(BoolAttr0.OBJECTIVE_MAXIMIZE, [], True)
    s.set_attr(IntAttr0.OBJECTIVE_PRIORITY, [], 3)
    s.set_attr(DoubleAttr0.OBJECTIVE_OFFSET, [], 1.0)
    for t in T:
        s.delete_elements(t, [0, 1, 2])
    for e in ALL_ATTR_ENUMS:
        for a in e:
            expected = 1 if type(a) in (BoolAttr0, IntAttr0, DoubleAttr0) else 0
            assert s.get_attr_num_non_defaults(a) == expected
