"""Literal, BaseIntVar, NotBooleanVariable and Python subclasses of variables."""

import gc

import pytest

from glimbar import BaseIntVar, FlatIntExpr, Literal, LinearExpr, NotBooleanVariable


def test_variable_basics():
    v = BaseIntVar(3)
    assert (v.index, v.Index(), v.is_boolean) == (3, 3, False)
    assert BaseIntVar(3, True).is_boolean
    assert BaseIntVar(-1).index == -1
    assert (str(v), repr(v)) == ("x3", "BaseIntVar(index=3)")
    assert isinstance(v, Literal) and isinstance(v, LinearExpr)


@pytest.mark.parametrize("args", [(2**31,), (1.0,), (None,), ("1",), (1, True, 2)])
def test_variable_constructor_refusals(args):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        BaseIntVar(*args)


@pytest.mark.parametrize("negate", [lambda v: ~v, lambda v: v.negated(), lambda v: v.Not()])
def test_negation_is_for_booleans_only(negate):
    with pytest.raises(TypeError) as e:
        negate(BaseIntVar(3))
    assert str(e.value) == "negated() is only supported for Boolean variables."


def test_negation_of_a_boolean():
    v = BaseIntVar(3, True)
    n = ~v
    assert type(n) is NotBooleanVariable
    assert n is v.negated() is v.Not()
    assert ~n is v and n.negated() is v and n.Not() is v
    assert n.index == ~3 == n.Index()
    assert (str(n), repr(n)) == ("not(x3)", "NotBooleanVariable(BaseIntVar(index=3, is_boolean=True))")
    # 1 - v as a linear expression.
    f = FlatIntExpr(n + 2 * v)
    assert (f.vars, f.coeffs, f.offset) == ([v], [1], 1)


@pytest.mark.parametrize(
    "use",
    [
        lambda n: n.index,
        lambda n: str(n),
        lambda n: repr(n),
        lambda n: ~n,
        lambda n: n.negated(),
        lambda n: n.Not(),
        lambda n: FlatIntExpr(n),
        lambda n: n + 1 <= 3,
        lambda n: str(LinearExpr.sum([n, BaseIntVar(0)])) and FlatIntExpr(n + BaseIntVar(0)),
    ],
)
def test_expired_variable_raises_reference_error(use):
    n = ~BaseIntVar(3, True)
    gc.collect()
    with pytest.raises(ReferenceError) as e:
        use(n)
    assert str(e.value) == "The base variable is not valid."


def test_expired_negation_keeps_its_index_and_hash():
    n = ~BaseIntVar(3, True)
    gc.collect()
    assert n.Index() == ~3
    assert hash(n) == hash(~3)
    assert str(n + 1) == "not(x3) + 1"  # text of a gone variable still prints


def test_literal_truth_and_hash():
    v = BaseIntVar(4, True)
    for lit in (v, ~v):
        with pytest.raises(NotImplementedError) as e:
            bool(lit)
        assert str(e.value) == "Evaluating a Literal as a Boolean valueis not supported."
    assert hash(v) == hash(BaseIntVar(4)) != hash(~v)
    assert len({v, BaseIntVar(4, True), ~v, ~v}) == 2


class Named(BaseIntVar):
    def __init__(self, index, name):
        super().__init__(index, True)
        self.name = name

    def __str__(self):
        return self.name

    def __repr__(self):
        return f"Named({self.name!r})"


class Silent(BaseIntVar):
    pass


def test_python_subclass_texts_reach_expressions():
    a = Named(0, "a")
    b = BaseIntVar(1)
    assert str(2 * a + b - 1) == "2 * a + x1 - 1"
    assert repr(a + b) == "SumArray(Named('a'), BaseIntVar(index=1), int_offset=0, double_offset=0.0)"
    assert str(~a) == "not(a)" and ~~a is a
    assert str(a <= b) == "a <= x1"
    assert FlatIntExpr(a + a).vars[0] is a


@pytest.mark.parametrize("text, name", [(str, "__str__"), (repr, "__repr__")])
def test_subclass_without_text_methods(text, name):
    s = Silent(2)
    with pytest.raises(RuntimeError) as e:
        text(s)
    assert str(e.value) == f'Tried to call pure virtual function "BaseIntVar::{name}"'
    with pytest.raises(RuntimeError):
        text(s + 1)
    assert FlatIntExpr(s + 1).offset == 1  # flattening never asks for text
