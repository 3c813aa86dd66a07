"""Models exported by zeltrap's store, written to MPS and read back equal."""

import pytest

import plonquet

zeltrap = pytest.importorskip("zeltrap")
enums = pytest.importorskip("kelvane.trellum.elemental.python.enums")

T = enums.ElementType
D1, D2, B0, B1 = enums.DoubleAttr1, enums.DoubleAttr2, enums.BoolAttr0, enums.BoolAttr1


def store():
    s = zeltrap.Zeltrap("zeltrap model")
    x, y, b = (s.add_element(T.VARIABLE, name) for name in ("x", "y", "b"))
    for v, lb, ub in ((x, 0.0, 4.0), (y, -1.5, 10.0), (b, 0.0, 1.0)):
        s.set_attr(D1.VARIABLE_LOWER_BOUND, [v], lb)
        s.set_attr(D1.VARIABLE_UPPER_BOUND, [v], ub)
    s.set_attr(B1.VARIABLE_INTEGER, [b], True)
    s.set_attr(B0.OBJECTIVE_MAXIMIZE, [], True)
    s.set_attr(enums.DoubleAttr0.OBJECTIVE_OFFSET, [], 2.5)
    s.set_attr(D1.OBJECTIVE_LINEAR_COEFFICIENT, [x], 1.0)
    s.set_attr(D1.OBJECTIVE_LINEAR_COEFFICIENT, [y], 2.0)
    s.set_attr(enums.SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT, [x, y], -0.5)
    c = s.add_element(T.LINEAR_CONSTRAINT, "cap")
    s.set_attr(D1.LINEAR_CONSTRAINT_UPPER_BOUND, [c], 8.0)
    s.set_attr(D2.LINEAR_CONSTRAINT_COEFFICIENT, [c, x], 1.0)
    s.set_attr(D2.LINEAR_CONSTRAINT_COEFFICIENT, [c, y], 3.0)
    i = s.add_element(T.INDICATOR_CONSTRAINT, "on")
    s.set_attr(enums.VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR, [i], b)
    s.set_attr(B1.INDICATOR_CONSTRAINT_ACTIVATE_ON_ZERO, [i], True)
    s.set_attr(D1.INDICATOR_CONSTRAINT_UPPER_BOUND, [i], 1.0)
    s.set_attr(D2.INDICATOR_CONSTRAINT_LINEAR_COEFFICIENT, [i, x], 1.0)
    return s


@pytest.mark.parametrize("remove_names", [False, True])
def test_exported_models_round_trip(remove_names):
    model = store().export_model(remove_names=remove_names)
    text = plonquet.model_proto_to_mps(model)
    back = plonquet.mps_to_model_proto(text)
    assert back == model
    assert plonquet.model_proto_to_mps(back) == text


def test_a_primary_objective_name_is_the_n_row():
    s = zeltrap.Zeltrap("m", "profit")
    s.add_element(T.VARIABLE, "x")
    model = s.export_model()
    assert model.objective.name == "profit"
    text = plonquet.model_proto_to_mps(model)
    assert "\n N  profit\n" in text
    assert plonquet.mps_to_model_proto(text) == model


@pytest.mark.parametrize("name, cause", [("net profit", "cannot be written in MPS"),
                                         ("x", "is already taken by a row")])
def test_a_primary_objective_name_mps_cannot_hold_is_refused(name, cause):
    s = zeltrap.Zeltrap("m", name)
    s.add_element(T.LINEAR_CONSTRAINT, "x")
    with pytest.raises(Exception, match=f"^INVALID_ARGUMENT: the objective name \"{name}\" {cause}"):
        plonquet.model_proto_to_mps(s.export_model())
    plonquet.model_proto_to_mps(s.export_model(remove_names=True))
