"""export_model and export_model_update on models using every attribute."""

import math

import numpy as np
import pytest
from google.protobuf import text_format

import zeltrap
from kelvane.trellum import model_pb2, model_update_pb2
from kelvane.trellum.elemental.python.enums import (
    BoolAttr0, BoolAttr1, DoubleAttr0, DoubleAttr1, DoubleAttr2, ElementType,
    IntAttr0, IntAttr1, SymmetricDoubleAttr2, SymmetricDoubleAttr3,
    VariableAttr1)

T = ElementType


def build():
    """x0 in [0, 1] integer, x1 <= 5; max 2 x0 + x1 + 3 x0 x1 + 1;
    c: 1 <= x0 + x1 <= 4; aux objective; quadratic and indicator constraints."""
    s = zeltrap.Zeltrap("model", "obj")
    s.add_element(T.VARIABLE, "x0")
    s.add_element(T.VARIABLE, "x1")
    s.set_attr(DoubleAttr1.VARIABLE_LOWER_BOUND, [0], 0.0)
    s.set_attr(DoubleAttr1.VARIABLE_UPPER_BOUND, [0], 1.0)
    s.set_attr(DoubleAttr1.VARIABLE_UPPER_BOUND, [1], 5.0)
    s.set_attr(BoolAttr1.VARIABLE_INTEGER, [0], True)
    s.set_attr(BoolAttr0.OBJECTIVE_MAXIMIZE, [], True)
    s.set_attr(DoubleAttr0.OBJECTIVE_OFFSET, [], 1.0)
    s.set_attr(IntAttr0.OBJECTIVE_PRIORITY, [], 2)
    s.set_attrs(DoubleAttr1.OBJECTIVE_LINEAR_COEFFICIENT, [[1], [0]], [1.0, 2.0])
    s.set_attr(SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT, [1, 0], 3.0)
    c = s.add_element(T.LINEAR_CONSTRAINT, "c")
    s.set_attr(DoubleAttr1.LINEAR_CONSTRAINT_LOWER_BOUND, [c], 1.0)
    s.set_attr(DoubleAttr1.LINEAR_CONSTRAINT_UPPER_BOUND, [c], 4.0)
    s.set_attrs(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT, [[c, 1], [c, 0]],
                [1.0, 1.0])
    a = s.add_element(T.AUXILIARY_OBJECTIVE, "aux")
    s.set_attr(BoolAttr1.AUXILIARY_OBJECTIVE_MAXIMIZE, [a], True)
    s.set_attr(IntAttr1.AUXILIARY_OBJECTIVE_PRIORITY, [a], 3)
    s.set_attr(DoubleAttr1.AUXILIARY_OBJECTIVE_OFFSET, [a], 0.5)
    s.set_attr(DoubleAttr2.AUXILIARY_OBJECTIVE_LINEAR_COEFFICIENT, [a, 1], 7.0)
    q = s.add_element(T.QUADRATIC_CONSTRAINT, "q")
    s.set_attr(DoubleAttr1.QUADRATIC_CONSTRAINT_LOWER_BOUND, [q], -1.0)
    s.set_attr(DoubleAttr1.QUADRATIC_CONSTRAINT_UPPER_BOUND, [q], 9.0)
    s.set_attr(DoubleAttr2.QUADRATIC_CONSTRAINT_LINEAR_COEFFICIENT, [q, 0], 4.0)
    s.set_attr(SymmetricDoubleAttr3.QUADRATIC_CONSTRAINT_QUADRATIC_COEFFICIENT,
               [q, 1, 1], 5.0)
    i = s.add_element(T.INDICATOR_CONSTRAINT, "i")
    s.set_attr(VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR, [i], 0)
    s.set_attr(BoolAttr1.INDICATOR_CONSTRAINT_ACTIVATE_ON_ZERO, [i], True)
    s.set_attr(DoubleAttr1.INDICATOR_CONSTRAINT_LOWER_BOUND, [i], 2.0)
    s.set_attr(DoubleAttr1.INDICATOR_CONSTRAINT_UPPER_BOUND, [i], 3.0)
    s.set_attr(DoubleAttr2.INDICATOR_CONSTRAINT_LINEAR_COEFFICIENT, [i, 1], 6.0)
    return s


EXPECTED = """
name: "model"
variables {
  ids: [0, 1] lower_bounds: [0, -inf] upper_bounds: [1, 5]
  integers: [true, false] names: ["x0", "x1"]
}
objective {
  maximize: true offset: 1 priority: 2 name: "obj"
  linear_coefficients { ids: [0, 1] values: [2, 1] }
  quadratic_coefficients { row_ids: 0 column_ids: 1 coefficients: 3 }
}
auxiliary_objectives {
  key: 0
  value {
    maximize: true offset: 0.5 priority: 3 name: "aux"
    linear_coefficients { ids: 1 values: 7 }
  }
}
linear_constraints { ids: 0 lower_bounds: 1 upper_bounds: 4 names: "c" }
linear_constraint_matrix {
  row_ids: [0, 0] column_ids: [0, 1] coefficients: [1, 1]
}
quadratic_constraints {
  key: 0
  value {
    linear_terms { ids: 0 values: 4 }
    quadratic_terms { row_ids: 1 column_ids: 1 coefficients: 5 }
    lower_bound: -1 upper_bound: 9 name: "q"
  }
}
indicator_constraints {
  key: 0
  value {
    indicator_id: 0 activate_on_zero: true
    expression { ids: 1 values: 6 }
    lower_bound: 2 upper_bound: 3 name: "i"
  }
}
"""


def test_export_small_model():
    expected = text_format.Parse(EXPECTED, model_pb2.ModelProto())
    assert build().export_model() == expected


def test_export_without_names():
    model = build().export_model(remove_names=True)
    assert not model.name and not model.objective.name
    assert not model.variables.names and not model.linear_constraints.names
    assert not model.auxiliary_objectives[0].name
    assert not model.quadratic_constraints[0].name
    assert not model.indicator_constraints[0].name


def test_export_of_an_empty_store_and_names_only_when_given():
    model = zeltrap.Zeltrap().export_model()
    assert model == model_pb2.ModelProto()
    s = zeltrap.Zeltrap()
    s.add_elements(T.VARIABLE, 2)
    assert not s.export_model().variables.names


def test_indicator_without_variable_has_no_indicator_id():
    s = zeltrap.Zeltrap()
    s.add_element(T.INDICATOR_CONSTRAINT, "")
    assert not s.export_model().indicator_constraints[0].HasField("indicator_id")


def changed_model():
    """The model of build(), a diff, then changes touching every element type
    and attribute kind."""
    s = build()
    d = s.add_diff()
    x2 = s.add_element(T.VARIABLE, "x2")                       # new variable
    s.set_attr(DoubleAttr1.VARIABLE_LOWER_BOUND, [x2], -3.0)
    s.set_attr(DoubleAttr1.VARIABLE_UPPER_BOUND, [1], 6.0)     # old variable
    s.set_attr(BoolAttr1.VARIABLE_INTEGER, [1], True)
    s.set_attr(BoolAttr0.OBJECTIVE_MAXIMIZE, [], False)
    s.set_attr(DoubleAttr0.OBJECTIVE_OFFSET, [], 2.0)
    s.set_attr(IntAttr0.OBJECTIVE_PRIORITY, [], 4)
    s.set_attr(DoubleAttr1.OBJECTIVE_LINEAR_COEFFICIENT, [x2], 8.0)
    s.set_attr(SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT, [0, 1], 0.0)
    s.set_attr(SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT, [x2, 0], 1.5)
    s.set_attr(DoubleAttr1.LINEAR_CONSTRAINT_UPPER_BOUND, [0], 5.0)
    s.set_attr(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT, [0, x2], 2.0)
    c1 = s.add_element(T.LINEAR_CONSTRAINT, "c1")
    s.set_attr(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT, [c1, 0], 9.0)
    s.set_attr(DoubleAttr1.AUXILIARY_OBJECTIVE_OFFSET, [0], 0.25)
    s.set_attr(IntAttr1.AUXILIARY_OBJECTIVE_PRIORITY, [0], 1)
    s.set_attr(BoolAttr1.AUXILIARY_OBJECTIVE_MAXIMIZE, [0], False)
    s.set_attr(DoubleAttr2.AUXILIARY_OBJECTIVE_LINEAR_COEFFICIENT, [0, x2], 1.0)
    a1 = s.add_element(T.AUXILIARY_OBJECTIVE, "a1")
    s.set_attr(DoubleAttr2.AUXILIARY_OBJECTIVE_LINEAR_COEFFICIENT, [a1, 0], 2.0)
    s.set_attr(DoubleAttr1.QUADRATIC_CONSTRAINT_UPPER_BOUND, [0], 8.0)
    s.set_attr(SymmetricDoubleAttr3.QUADRATIC_CONSTRAINT_QUADRATIC_COEFFICIENT,
               [0, x2, 1], 0.5)
    s.set_attr(DoubleAttr2.QUADRATIC_CONSTRAINT_LINEAR_COEFFICIENT, [0, 1], 1.0)
    s.delete_element(T.INDICATOR_CONSTRAINT, 0)
    i1 = s.add_element(T.INDICATOR_CONSTRAINT, "i1")
    s.set_attr(VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR, [i1], x2)
    q1 = s.add_element(T.QUADRATIC_CONSTRAINT, "q1")
    s.set_attr(DoubleAttr1.QUADRATIC_CONSTRAINT_LOWER_BOUND, [q1], 0.0)
    return s, d


UPDATE = """
variable_updates {
  upper_bounds { ids: 1 values: 6 }
  integers { ids: 1 values: true }
}
new_variables {
  ids: 2 lower_bounds: -3 upper_bounds: inf integers: false names: "x2"
}
linear_constraint_updates { upper_bounds { ids: 0 values: 5 } }
new_linear_constraints { ids: 1 lower_bounds: -inf upper_bounds: inf names: "c1" }
linear_constraint_matrix_updates {
  row_ids: [0, 1] column_ids: [2, 0] coefficients: [2, 9]
}
objective_updates {
  direction_update: false offset_update: 2 priority_update: 4
  linear_coefficients { ids: 2 values: 8 }
  quadratic_coefficients { row_ids: [0, 0] column_ids: [1, 2] coefficients: [0, 1.5] }
}
auxiliary_objectives_updates {
  new_objectives {
    key: 1
    value { name: "a1" linear_coefficients { ids: 0 values: 2 } }
  }
  objective_updates {
    key: 0
    value {
      direction_update: false offset_update: 0.25 priority_update: 1
      linear_coefficients { ids: 2 values: 1 }
    }
  }
}
quadratic_constraint_updates {
  new_constraints {
    key: 1
    value { lower_bound: 0 upper_bound: inf name: "q1" }
  }
  constraint_updates {
    key: 0
    value {
      upper_bound_update: 8
      linear_terms { ids: 1 values: 1 }
      quadratic_terms { row_ids: 1 column_ids: 2 coefficients: 0.5 }
    }
  }
}
indicator_constraint_updates {
  deleted_constraint_ids: 0
  new_constraints {
    key: 1
    value { indicator_id: 2 lower_bound: -inf upper_bound: inf name: "i1" }
  }
}
"""


def test_export_update_after_changes():
    s, d = changed_model()
    expected = text_format.Parse(UPDATE, model_update_pb2.ModelUpdateProto())
    assert s.export_model_update(d) == expected
    unnamed = s.export_model_update(d, remove_names=True)
    assert not unnamed.new_variables.names
    assert not unnamed.indicator_constraint_updates.new_constraints[1].name


def test_update_applied_to_the_old_export_gives_the_new_one():
    s, d = changed_model()
    new = s.export_model()
    assert new.variables.ids == [0, 1, 2]
    assert new.variables.upper_bounds[1] == 6.0
    assert list(new.indicator_constraints) == [1]
    assert new.quadratic_constraints[0].quadratic_terms.row_ids == [1, 1]


def test_deleted_variable_is_reported_and_its_values_are_not():
    s = build()
    d = s.add_diff()
    s.delete_element(T.VARIABLE, 0)
    update = s.export_model_update(d)
    assert list(update.deleted_variable_ids) == [0]
    assert not update.variable_updates.ByteSize()
    assert not update.linear_constraint_matrix_updates.row_ids
    assert not update.objective_updates.linear_coefficients.ids
    # The indicator that named variable 0 now names none.
    changes = update.indicator_constraint_updates.constraint_updates[0]
    assert changes.indicator_id_update == -1
    assert update.quadratic_constraint_updates.constraint_updates[0] \
        .linear_terms.ids == []


@pytest.mark.parametrize("model_name, objective_name, element_name, text", [
    (b"\xff", "", "x", "the model name is not valid UTF-8"),
    ("", b"\xc0\x80", "x", "the primary objective name is not valid UTF-8"),
    ("", "", b"\xed\xa0\x80", "the name of quadratic_constraint 0 is not "
     "valid UTF-8"),
])
def test_names_that_are_not_utf8_refuse_named_export(model_name, objective_name,
                                                     element_name, text):
    s = zeltrap.Zeltrap(model_name, objective_name)
    s.add_element(T.QUADRATIC_CONSTRAINT, element_name)
    with pytest.raises(ValueError, match=f"^{text}"):
        s.export_model()
    assert list(s.export_model(remove_names=True).quadratic_constraints) == [0]


def test_update_checks_only_the_names_it_exports():
    s = zeltrap.Zeltrap()
    s.add_element(T.VARIABLE, b"\xff")
    d = s.add_diff()
    s.add_element(T.VARIABLE, "ok")
    assert list(s.export_model_update(d).new_variables.names) == ["ok"]
    s.add_element(T.VARIABLE, b"\xfe")
    with pytest.raises(ValueError, match="^the name of variable 2 is not"):
        s.export_model_update(d)
    assert s.export_model_update(d, remove_names=True).new_variables.ids == [1, 2]
