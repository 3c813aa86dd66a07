"""The store class: construction, names, __repr__, clone, export_model."""

import pickle

import pytest

import zeltrap
from kelvane.trellum import model_pb2
from kelvane.trellum.elemental.python.enums import DoubleAttr1, ElementType

VAR = ElementType.VARIABLE


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (("m", "o"), {}),
        ((), {"model_name": "m", "primary_objective_name": "o"}),
        ((b"m",), {"primary_objective_name": bytearray(b"o")}),
    ],
)
def test_names_by_position_keyword_and_bytes(args, kwargs):
    s = zeltrap.Zeltrap(*args, **kwargs)
    assert (s.model_name, s.primary_objective_name) == ("m", "o")


def test_defaults_and_read_only_names():
    s = zeltrap.Zeltrap()
    assert (s.model_name, s.primary_objective_name) == ("", "")
    with pytest.raises(AttributeError):
        s.model_name = "x"
    with pytest.raises(AttributeError):
        s.primary_objective_name = "x"


@pytest.mark.parametrize("bad", [None, 3, ["m"], "\ud800"])
def test_bad_names_are_type_errors(bad):
    with pytest.raises(TypeError):
        zeltrap.Zeltrap(bad)


def test_invalid_utf8_name_raises_on_read():
    s = zeltrap.Zeltrap(b"\xff")
    with pytest.raises(UnicodeDecodeError):
        s.model_name


@pytest.mark.parametrize("call", [lambda s: s.clone("other"),
                                  lambda s: s.clone(new_model_name="other")])
def test_clone_is_independent(call):
    src = zeltrap.Zeltrap("m", "o")
    src.add_element(VAR, "x")
    src.set_attr(DoubleAttr1.VARIABLE_LOWER_BOUND, [0], 1.0)
    src.add_diff()
    c = call(src)
    assert (c.model_name, c.primary_objective_name) == ("other", "o")
    assert src.model_name == "m"
    assert c.get_attr(DoubleAttr1.VARIABLE_LOWER_BOUND, [0]) == 1.0
    c.add_element(VAR, "y")
    c.set_attr(DoubleAttr1.VARIABLE_LOWER_BOUND, [0], 2.0)
    assert src.get_num_elements(VAR) == 1
    assert src.get_attr(DoubleAttr1.VARIABLE_LOWER_BOUND, [0]) == 1.0
    src.add_element(VAR, "z")
    assert c.get_element_names(VAR, [0, 1]).tolist() == ["x", "y"]
    # The clone has a registry of its own, with no diff in it.
    with pytest.raises(ValueError, match="no diff with id: 0"):
        c.export_model_update(0)
    assert c.add_diff() >= 0


def test_clone_keeps_name_without_argument():
    assert zeltrap.Zeltrap("m").clone().model_name == "m"
    assert zeltrap.Zeltrap("m").clone(None).model_name == "m"


def test_export_returns_new_messages(store):
    store.add_element(VAR, "x")
    a, b = store.export_model(), store.export_model(remove_names=True)
    assert isinstance(a, model_pb2.ModelProto)
    assert a is not store.export_model()
    assert list(a.variables.names) == ["x"] and not b.variables.names


def test_repr_names_the_store(store):
    store.add_element(VAR, "x")
    text = repr(store)
    assert "variable" in text and '"x"' in text


def test_uninitialised_instance_and_none_self_never_crash():
    raw = zeltrap.Zeltrap.__new__(zeltrap.Zeltrap)
    for call in (lambda: raw.add_diff(), lambda: raw.model_name,
                 lambda: raw.get_num_elements(VAR), lambda: repr(raw),
                 lambda: zeltrap.Zeltrap.add_diff(None),
                 lambda: zeltrap.Zeltrap.export_model(None)):
        with pytest.raises((TypeError, RuntimeError)):
            call()


def test_not_picklable(store):
    with pytest.raises(TypeError):
        pickle.dumps(store)


def _members():
    for name, value in vars(zeltrap.Zeltrap).items():
        if isinstance(value, property):
            yield pytest.param(value.fget, id=f"{name}.fget")
        elif callable(value) and name not in ("__init__", "__new__") \
                and not isinstance(value, type):
            yield pytest.param(value, id=name)


@pytest.mark.parametrize("method", list(_members()))
@pytest.mark.parametrize("self_kind", ["none", "int", "uninitialised"])
def test_every_member_refuses_a_foreign_or_empty_self(method, self_kind):
    self = {"none": None, "int": 0,
            "uninitialised": zeltrap.Zeltrap.__new__(zeltrap.Zeltrap)}[self_kind]
    with pytest.raises(TypeError):
        method(self)
    with pytest.raises(TypeError):
        method(self, ElementType.VARIABLE)
