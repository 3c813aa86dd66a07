"""LinearExpr: the sum statics, arithmetic, overload order, refusals, text."""

import gc
from fractions import Fraction

import numpy as np
import pytest

from glimbar import (
    BaseIntVar,
    BoundedLinearExpression,
    FlatIntExpr,
    FloatAffine,
    IntAffine,
    LinearExpr,
    SumArray,
)

INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)


@pytest.fixture
def xyz():
    return BaseIntVar(0), BaseIntVar(1), BaseIntVar(2, True)


def plain_int_constant(e, value):
    return type(e) is LinearExpr and str(e) == str(value) and repr(e) == f"IntConstant({value})"


def plain_float_constant(e, value):
    return type(e) is LinearExpr and repr(e) == f"FloatConstant({value!r})"


# --- sum / weighted_sum: kind of the result -------------------------------


@pytest.mark.parametrize(
    "build, check",
    [
        (lambda x, y: LinearExpr.sum(), lambda e, x, y: plain_int_constant(e, 0)),
        (lambda x, y: LinearExpr.sum(x), lambda e, x, y: e is x),
        (lambda x, y: LinearExpr.sum([x]), lambda e, x, y: e is x),
        (lambda x, y: LinearExpr.sum(x, 0), lambda e, x, y: e is x),
        (lambda x, y: LinearExpr.sum(x, 0.0), lambda e, x, y: e is x),
        (lambda x, y: LinearExpr.sum(x, -0.0), lambda e, x, y: e is x),
        (lambda x, y: LinearExpr.sum(x, 1.5, -1.5), lambda e, x, y: e is x),
        (
            lambda x, y: LinearExpr.sum(x, 2),
            lambda e, x, y: type(e) is IntAffine
            and e.expression is x
            and (e.coefficient, e.offset) == (1, 2),
        ),
        (
            lambda x, y: LinearExpr.sum(x, 2.5),
            lambda e, x, y: type(e) is FloatAffine and (e.coefficient, e.offset) == (1.0, 2.5),
        ),
        (
            lambda x, y: LinearExpr.sum(x, y, 1, 2.5),
            lambda e, x, y: type(e) is SumArray
            and (e.num_exprs, e.int_offset, e.double_offset) == (2, 0, 3.5),
        ),
        (
            lambda x, y: LinearExpr.sum(x, y, 3),
            lambda e, x, y: type(e) is SumArray
            and (e.num_exprs, e.int_offset, e.double_offset) == (2, 3, 0.0),
        ),
        (lambda x, y: LinearExpr.sum(1, 2), lambda e, x, y: plain_int_constant(e, 3)),
        (lambda x, y: LinearExpr.sum(1, 0.5), lambda e, x, y: plain_float_constant(e, 1.5)),
        (lambda x, y: LinearExpr.sum(range(4)), lambda e, x, y: plain_int_constant(e, 6)),
        (lambda x, y: LinearExpr.sum(True, True), lambda e, x, y: plain_int_constant(e, 2)),
        (
            lambda x, y: LinearExpr.sum(x, np.float32(2.0)),
            lambda e, x, y: type(e) is IntAffine and e.offset == 2,
        ),
        (
            lambda x, y: LinearExpr.sum(x, np.float64(2.0)),
            lambda e, x, y: type(e) is FloatAffine and e.offset == 2.0,
        ),
        (
            lambda x, y: LinearExpr.sum(x, np.float32(1.5)),
            lambda e, x, y: type(e) is FloatAffine and e.offset == 1.5,
        ),
        (
            lambda x, y: LinearExpr.sum(np.array([1, 2], dtype=np.int64)),
            lambda e, x, y: plain_int_constant(e, 3),
        ),
        (lambda x, y: LinearExpr.Sum(x, y, 3), lambda e, x, y: str(e) == "x0 + x1 + 3"),
        (lambda x, y: LinearExpr.weighted_sum([x], [1]), lambda e, x, y: e is x),
        (
            lambda x, y: LinearExpr.weighted_sum([x], [2]),
            lambda e, x, y: type(e) is IntAffine and (e.coefficient, e.offset) == (2, 0),
        ),
        (
            lambda x, y: LinearExpr.weighted_sum([x], [1.0]),
            lambda e, x, y: type(e) is FloatAffine
            and e.expression is x
            and (e.coefficient, e.offset) == (1.0, 0.0),
        ),
        (
            lambda x, y: LinearExpr.weighted_sum([x, y], [0, 0]),
            lambda e, x, y: plain_int_constant(e, 0),
        ),
        (
            lambda x, y: LinearExpr.weighted_sum([x], [0.0]),
            lambda e, x, y: plain_int_constant(e, 0),
        ),
        (
            lambda x, y: LinearExpr.weighted_sum([1], [0.0]),
            lambda e, x, y: plain_float_constant(e, 0.0),
        ),
        (
            lambda x, y: LinearExpr.weighted_sum([0], ["a"]),
            lambda e, x, y: plain_int_constant(e, 0),
        ),
        (
            lambda x, y: LinearExpr.weighted_sum([x, 2], [3, 4]),
            lambda e, x, y: type(e) is IntAffine and (e.coefficient, e.offset) == (3, 8),
        ),
        (
            lambda x, y: LinearExpr.weighted_sum([x, y, 2], [3, -1, 4]),
            lambda e, x, y: str(e) == "3 * x0 - x1 + 8" and FlatIntExpr(e).coeffs == [3, -1],
        ),
        (
            lambda x, y: LinearExpr.WeightedSum([x, y], [1, 0.5]),
            lambda e, x, y: str(e) == "x0 + 0.5 * x1" and not e.is_integer(),
        ),
    ],
)
def test_sum_result_kind(xyz, build, check):
    x, y, _ = xyz
    assert check(build(x, y), x, y)


class Weird:
    pass


Weird.__name__ = "we\nird'"


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda x, y: LinearExpr.sum("ab"), "str"),
        (lambda x, y: LinearExpr.sum([x, y], 3), "list"),
        (lambda x, y: LinearExpr.sum({x: 1}), "dict"),
        (lambda x, y: LinearExpr.sum(x, x <= 3), "BoundedLinearExpression"),
        (lambda x, y: LinearExpr.sum(x, None), "NoneType"),
        (lambda x, y: LinearExpr.sum(Weird()), "we\\nird\\'"),
        (lambda x, y: LinearExpr.weighted_sum([x, "a"], [1, 2]), "str"),
    ],
)
def test_sum_refuses_items(xyz, call, name):
    x, y, _ = xyz
    with pytest.raises(TypeError) as e:
        call(x, y)
    assert str(e.value) == (
        "LinearExpr::sum() only accept linear expressions and constants as argument: '"
        + name
        + "'"
    )


@pytest.mark.parametrize(
    "coeff, name",
    [("a", "str"), (BaseIntVar(7), "BaseIntVar"), (None, "NoneType"), (Weird(), "we\\nird\\'")],
)
def test_weighted_sum_refuses_coefficients(xyz, coeff, name):
    x, _, _ = xyz
    with pytest.raises(TypeError) as e:
        LinearExpr.weighted_sum([x], [coeff])
    assert str(e.value) == (
        "LinearExpr::weighted_sum() only accept constants as coefficients: '" + name + "'"
    )


def test_weighted_sum_length_mismatch_and_non_sequences(xyz):
    x, _, _ = xyz
    with pytest.raises(ValueError) as e:
        LinearExpr.weighted_sum([x], [1, 2])
    assert str(e.value) == (
        "LinearExpr::weighted_sum() requires the same number of arguments and coefficients: 1 != 2"
    )
    # Sets and generators convert (tests/test_sequence_rule.py); a dict does not.
    for bad in ({x: 1}, None):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            LinearExpr.weighted_sum(bad, [1])


def test_sum_integer_limits(xyz):
    x, _, _ = xyz
    with pytest.raises(RuntimeError):
        LinearExpr.sum(2**63)
    # Offsets that leave int64 raise instead of wrapping around.
    with pytest.raises(OverflowError):
        LinearExpr.sum(x, INT64_MAX, 1)
    with pytest.raises(OverflowError):
        LinearExpr.weighted_sum([x, 2**62], [1, 4])
    assert LinearExpr.sum(x, INT64_MAX, -1).offset == INT64_MAX - 1


class PlainSequence:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class DoublingList(list):
    """A list whose own __getitem__ must be the one that is read."""

    def __getitem__(self, i):
        return list.__getitem__(self, i) * 2


@pytest.mark.parametrize("wrap", [list, tuple, PlainSequence])
def test_sum_reads_every_kind_of_sequence_alike(xyz, wrap):
    x, y, b = xyz
    items = [x, 2, y * 3, ~b, 1.5, x + y, x]
    e = LinearExpr.sum(wrap(items))
    assert repr(e) == repr(LinearExpr.sum(*items))


@pytest.mark.parametrize(
    "wrap_exprs, wrap_coeffs",
    [(list, list), (tuple, tuple), (list, tuple), (PlainSequence, list), (list, PlainSequence)],
)
@pytest.mark.parametrize(
    "coeffs",
    [[2, 0, 4, True, 2**40], [2, 0, 4, 1.5, 2**40], [-(2**63), False, 0, 1, np.int64(3)]],
)
def test_weighted_sum_reads_every_kind_of_sequence_alike(xyz, wrap_exprs, wrap_coeffs, coeffs):
    x, y, b = xyz
    exprs = [x, y, 3, x, b]
    e = LinearExpr.weighted_sum(wrap_exprs(exprs), wrap_coeffs(coeffs))
    reference = LinearExpr.weighted_sum(PlainSequence(exprs), PlainSequence(coeffs))
    assert repr(e) == repr(reference)


def test_sum_reads_a_list_subclass_through_its_getitem(xyz):
    x, y, _ = xyz
    assert str(LinearExpr.sum(DoublingList([x, y]))) == "2 * x0 + 2 * x1"
    assert str(LinearExpr.weighted_sum(DoublingList([x, y]), [1, 1])) == "2 * x0 + 2 * x1"


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda x: LinearExpr.weighted_sum([None], [0]), TypeError, "'NoneType'"),
        (lambda x: LinearExpr.weighted_sum((x, None), (1, 0)), TypeError, "'NoneType'"),
        (lambda x: LinearExpr.weighted_sum([x], [2**63]), RuntimeError, "Unable to cast"),
        (lambda x: LinearExpr.sum((x, None)), TypeError, "'NoneType'"),
    ],
)
def test_sums_refuse_items_whatever_their_coefficient(xyz, call, error, text):
    x, _, _ = xyz
    with pytest.raises(error, match=text):
        call(x)


# --- term, affine, constant ------------------------------------------------


def test_term_affine_constant_overloads(xyz):
    x, _, _ = xyz
    assert LinearExpr.term(x, 1) is x
    assert type(LinearExpr.term(x, 2)) is IntAffine
    assert type(LinearExpr.Term(expr=x, coeff=2.0)) is FloatAffine
    a = LinearExpr.affine(x, 3, 4)
    assert (type(a), a.coefficient, a.offset) == (IntAffine, 3, 4)
    a = LinearExpr.affine(x, 3, 0.5)
    assert (type(a), a.coefficient, a.offset) == (FloatAffine, 3.0, 0.5)
    assert plain_int_constant(LinearExpr.constant(7), 7)
    assert plain_float_constant(LinearExpr.constant(2**63), float(2**63))
    for call in (lambda: LinearExpr.term(None, 2), lambda: LinearExpr.affine(None, 1, 2)):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call()


# --- arithmetic and overload order -------------------------------------------


@pytest.mark.parametrize(
    "build, kind, text",
    [
        (lambda x: x + 1, IntAffine, "x0 + 1"),
        (lambda x: 1 + x, IntAffine, "x0 + 1"),
        (lambda x: x - 1, IntAffine, "x0 - 1"),
        (lambda x: 1 - x, IntAffine, "-x0 + 1"),
        (lambda x: 2 * x, IntAffine, "2 * x0"),
        (lambda x: x * 2, IntAffine, "2 * x0"),
        (lambda x: -x, IntAffine, "-x0"),
        (lambda x: x + True, IntAffine, "x0 + 1"),
        (lambda x: x + np.int64(2), IntAffine, "x0 + 2"),
        (lambda x: x + 1.5, FloatAffine, "x0 + 1.5"),
        (lambda x: 1.5 + x, FloatAffine, "x0 + 1.5"),
        (lambda x: x - 1.5, FloatAffine, "x0 - 1.5"),
        (lambda x: 1.5 - x, FloatAffine, "-x0 + 1.5"),
        (lambda x: 2.5 * x, FloatAffine, "2.5 * x0"),
        # Neither int nor float: integral values take the integer overload,
        # others the float one (never truncated).
        (lambda x: x + np.float32(2.0), IntAffine, "x0 + 2"),
        (lambda x: x + np.float32(1.5), FloatAffine, "x0 + 1.5"),
        (lambda x: x * np.float32(1.5), FloatAffine, "1.5 * x0"),
        (lambda x: x + Fraction(3, 2), FloatAffine, "x0 + 1.5"),
        (lambda x: x - Fraction(4, 2), IntAffine, "x0 - 2"),
        (lambda x: x + 2**63, FloatAffine, "x0 + 9.223372036854776e+18"),
    ],
)
def test_arithmetic_overload_order(xyz, build, kind, text):
    x, _, _ = xyz
    e = build(x)
    assert type(e) is kind
    assert str(e) == text


def test_arithmetic_folds_and_identities(xyz):
    x, y, _ = xyz
    assert x + 0 is x and x * 1 is x and x - 0 is x
    a = (x * 2 + 3) * 2 - 1
    assert (type(a), a.expression, a.coefficient, a.offset) == (IntAffine, x, 4, 5)
    assert str(x - y) == "x0 - x1"
    assert str(x - 2 * y + 3 * (y - x)) == "x0 - 2 * x1 + 3 * (x1 - x0)"
    assert str(y.__rsub__(x)) == "x0 - x1"
    assert FlatIntExpr(x - 2 * y + 3 * (y - x)).coeffs == [-2, 1]


@pytest.mark.parametrize(
    "build",
    [
        lambda x: x * x,
        lambda x: x + None,
        lambda x: x + "a",
        lambda x: x - None,
        lambda x: x * None,
        lambda x: "a" * x,
        lambda x: x * [1],
    ],
)
def test_operands_matching_no_overload(xyz, build):
    x, _, _ = xyz
    with pytest.raises(TypeError, match="incompatible function arguments"):
        build(x)


@pytest.mark.parametrize(
    "build",
    [
        lambda x: x + INT64_MAX + 1,
        lambda x: x - INT64_MAX - 2,
        lambda x: x - INT64_MIN,
        lambda x: (x * 2**62) * 2,
        lambda x: -(x * INT64_MIN),
        lambda x: -(x + INT64_MIN),
        lambda x: -LinearExpr.constant(INT64_MIN),
        lambda x: LinearExpr.constant(INT64_MAX) + 1,
        lambda x: INT64_MIN - (x + 1),
    ],
)
def test_integer_overflow_raises(xyz, build):
    x, _, _ = xyz
    with pytest.raises(OverflowError):
        build(x)


REFUSED = [
    (lambda e: e / 2, "calling / on a linear expression is not supported, please use CpModel.add_division_equality"),
    (lambda e: e.__div__(2), "calling / on a linear expression is not supported, please use CpModel.add_division_equality"),
    (lambda e: e // 2, "calling // on a linear expression is not supported, please use CpModel.add_division_equality"),
    (lambda e: e % 2, "calling %% on a linear expression is not supported, please use CpModel.add_modulo_equality"),
    (lambda e: e**2, "calling ** on a linear expression is not supported, please use CpModel.add_multiplication_equality"),
    (lambda e: e << 1, "calling left shift on a linear expression is not supported"),
    (lambda e: e >> 1, "calling right shift on a linear expression is not supported"),
    (lambda e: e & e, "calling and on a linear expression is not supported"),
    (lambda e: e | None, "calling or on a linear expression is not supported"),
    (lambda e: e ^ "a", "calling xor on a linear expression is not supported"),
    (lambda e: abs(e), "calling abs() on a linear expression is not supported, please use CpModel.add_abs_equality"),
    (lambda e: bool(e), "Evaluating a LinearExpr instance as a Boolean is not supported."),
    (lambda e: not e, "Evaluating a LinearExpr instance as a Boolean is not supported."),
]


@pytest.mark.parametrize("op, text", REFUSED)
def test_refused_operators(xyz, op, text):
    x, y, _ = xyz
    with pytest.raises(NotImplementedError) as e:
        op(x + y)
    assert str(e.value) == text


def test_truth_of_a_variable_uses_the_literal_text(xyz):
    x, _, _ = xyz
    with pytest.raises(NotImplementedError) as e:
        bool(x)
    assert str(e.value) == "Evaluating a Literal as a Boolean valueis not supported."


# --- text, integrality, hashing ------------------------------------------------


@pytest.mark.parametrize(
    "build, text, debug",
    [
        (lambda x, y: LinearExpr.sum(3), "3", "IntConstant(3)"),
        (lambda x, y: LinearExpr.sum(-3), "-3", "IntConstant(-3)"),
        (lambda x, y: LinearExpr.constant(1.5), "1.5", "FloatConstant(1.5)"),
        (lambda x, y: x + 2 * y - 3, "x0 + 2 * x1 - 3", None),
        (lambda x, y: -(x + y), "-(x0 + x1)", None),
        (lambda x, y: 2 * (x + y) + 1, "2 * (x0 + x1) + 1", None),
        (
            lambda x, y: x * 2 + 1,
            "2 * x0 + 1",
            "IntAffine(expr=BaseIntVar(index=0), coeff=2, offset=1)",
        ),
        (
            lambda x, y: x * 0.5,
            "0.5 * x0",
            "FloatAffine(expr=BaseIntVar(index=0), coeff=0.5, offset=0.0)",
        ),
        (
            lambda x, y: LinearExpr.sum(x, y, 2),
            "x0 + x1 + 2",
            "SumArray(BaseIntVar(index=0), BaseIntVar(index=1), int_offset=2, double_offset=0.0)",
        ),
    ],
)
def test_text_forms(xyz, build, text, debug):
    x, y, _ = xyz
    e = build(x, y)
    assert str(e) == text
    if debug is not None:
        assert repr(e) == debug


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda x, y: x + 2 * y, True),
        (lambda x, y: x * 2.0, True),
        (lambda x, y: x + 2.0, True),
        (lambda x, y: x * 1.5, False),
        (lambda x, y: x + 0.5, False),
        (lambda x, y: 1.5 * x + 0.5 * x, True),
        (lambda x, y: LinearExpr.sum(x, y, 0.5, 0.5), True),
        (lambda x, y: x * float("nan"), False),
        (lambda x, y: x + float("inf"), False),
        (lambda x, y: LinearExpr.constant(2.0), True),
    ],
)
def test_is_integer(xyz, build, expected):
    x, y, _ = xyz
    assert build(x, y).is_integer() is expected


def test_expressions_are_unhashable_but_variables_hash(xyz):
    x, y, z = xyz
    for e in (x + 1, LinearExpr.sum(x, y), x * 1.5, FlatIntExpr(x), LinearExpr.sum(3)):
        with pytest.raises(TypeError, match="unhashable"):
            hash(e)
    assert hash(x) == hash(BaseIntVar(0))
    assert hash(~z) == hash(~z)


def test_no_constructor_for_abstract_classes():
    from glimbar import Literal, NotBooleanVariable

    for cls in (LinearExpr, Literal, NotBooleanVariable):
        with pytest.raises(TypeError, match="No constructor defined!"):
            cls()


def test_deep_chain_flattens_prints_and_dies(xyz):
    x, y, _ = xyz
    e = x
    for _ in range(10**6):
        e = e + y  # e is held by a name: every step nests one more level
    flat = FlatIntExpr(e)
    assert flat.coeffs == [1, 10**6] and flat.vars[0] is x and flat.vars[1] is y
    text = str(e)
    assert text.startswith("x0 + x1 + x1") and text.count("x1") == 10**6
    assert repr(e).count("SumArray(") == 10**6
    assert e.is_integer()
    assert (e <= 3).coeffs == [1, 10**6]
    neg = x
    for _ in range(10**5):
        neg = y - neg
    assert FlatIntExpr(neg).coeffs == [1]
    assert str(neg).startswith("x1 - (x1 - (")
    del e, flat, neg
    gc.collect()


def test_sum_over_bounded_expression_is_not_an_expression(xyz):
    x, _, _ = xyz
    assert not isinstance(x <= 3, LinearExpr)
    assert isinstance(x <= 3, BoundedLinearExpression)


def test_expression_of_the_linear_model_builder_is_refused():
    fennix = pytest.importorskip("fennix")
    if not hasattr(fennix.LinearExpr, "constant"):
        pytest.skip("fennix expressions not built yet")
    with pytest.raises(TypeError) as e:
        LinearExpr.sum(fennix.LinearExpr.constant(2.0))
    assert str(e.value).endswith("as argument: 'LinearExpr'")
