"""Comparisons and BoundedLinearExpression."""

import gc

import numpy as np
import pytest

from glimbar import BaseIntVar, BoundedLinearExpression, LinearExpr
from kelvane.util.python.quillet import Domain

INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)

x, y = BaseIntVar(0), BaseIntVar(1)
b = BaseIntVar(2, True)


@pytest.mark.parametrize(
    "build, coeffs, offset, bounds, text",
    [
        (lambda: x <= 5, [1], 0, Domain(INT64_MIN, 5), "x0 <= 5"),
        (lambda: x < 5, [1], 0, Domain(INT64_MIN, 4), "x0 <= 4"),
        (lambda: x >= 5, [1], 0, Domain(5, INT64_MAX), "x0 >= 5"),
        (lambda: x > 5, [1], 0, Domain(6, INT64_MAX), "x0 >= 6"),
        (lambda: x == 5, [1], 0, Domain(5, 5), "x0 == 5"),
        (lambda: x != 5, [1], 0, Domain(5, 5).complement(), "x0 != 5"),
        (lambda: 5 >= x, [1], 0, Domain(INT64_MIN, 5), "x0 <= 5"),
        (lambda: x <= True, [1], 0, Domain(INT64_MIN, 1), "x0 <= 1"),
        (lambda: x + 3 <= 5, [1], 3, Domain(INT64_MIN, 5), "x0 + 3 <= 5"),
        (lambda: 2 * x + 1 <= y, [2, -1], 1, Domain(INT64_MIN, 0), "2 * x0 + 1 <= x1"),
        (lambda: x < y, [1, -1], 0, Domain(INT64_MIN, -1), "x0 < x1"),
        (lambda: x > y, [1, -1], 0, Domain(1, INT64_MAX), "x0 > x1"),
        (lambda: x != y, [1, -1], 0, Domain(0, 0).complement(), "x0 != x1"),
        (lambda: ~b == 1, [-1], 1, Domain(1, 1), "not(x2) == 1"),
        (lambda: x <= INT64_MAX, [1], 0, Domain.all_values(), None),
        (lambda: x > INT64_MAX - 1, [1], 0, Domain(INT64_MAX, INT64_MAX), None),
        (lambda: x >= INT64_MIN, [1], 0, Domain.all_values(), None),
        (lambda: x != INT64_MIN, [1], 0, Domain(INT64_MIN, INT64_MIN).complement(), None),
        (lambda: x == np.int64(4), [1], 0, Domain(4, 4), None),
        (lambda: x <= np.float32(4.0), [1], 0, Domain(INT64_MIN, 4), None),
    ],
)
def test_comparison_domains(build, coeffs, offset, bounds, text):
    c = build()
    assert type(c) is BoundedLinearExpression and c.ok
    assert (c.coeffs, c.offset) == (coeffs, offset)
    assert c.bounds == bounds
    if text is not None:
        assert str(c) == text


@pytest.mark.parametrize(
    "build, error, text",
    [
        (lambda: x > INT64_MAX, ArithmeticError, "> INT_MAX is not supported"),
        (lambda: x >= INT64_MAX, ArithmeticError, ">= INT_MAX is not supported"),
        (lambda: x < INT64_MIN, ArithmeticError, "< INT_MIN is not supported"),
        (lambda: x <= INT64_MIN, ArithmeticError, "<= INT_MIN is not supported"),
        (lambda: INT64_MIN >= x, ArithmeticError, "<= INT_MIN is not supported"),
        (lambda: x == INT64_MAX, ValueError, "== INT_MIN or INT_MAX is not supported"),
        (lambda: x == INT64_MIN, ValueError, "== INT_MIN or INT_MAX is not supported"),
        (lambda: x == None, TypeError, "Linear constraints do not accept None as argument."),  # noqa: E711
        (lambda: x != None, TypeError, "Linear constraints do not accept None as argument."),  # noqa: E711
        (lambda: x <= None, TypeError, "Linear constraints do not accept None as argument."),
    ],
)
def test_comparison_refusals(build, error, text):
    with pytest.raises(error) as e:
        build()
    assert type(e.value) is error
    assert str(e.value) == text


@pytest.mark.parametrize(
    "build",
    [
        lambda: x == INT64_MAX + 1,
        lambda: x == 1.5,
        lambda: x <= 2.5,
        lambda: x <= np.float32(2.5),
        lambda: x <= "a",
        lambda: x < [1],
    ],
)
def test_comparison_operands_matching_no_overload(build):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        build()


class Named(BaseIntVar):
    def __str__(self):
        return "n"

    def __repr__(self):
        return "Named(7)"


def test_non_integral_comparisons_name_both_sides():
    v = Named(7)
    with pytest.raises(TypeError) as e:
        v * 1.5 <= 3
    assert str(e.value) == (
        "Linear constraints only accept integer values and coefficients: "
        "FloatAffine(expr=Named(7), coeff=1.5, offset=0.0)"
    )
    with pytest.raises(TypeError) as e:
        x <= v + 0.5
    assert str(e.value) == (
        "Linear constraints only accept integer values and coefficients: "
        "BaseIntVar(index=0) and FloatAffine(expr=Named(7), coeff=1.0, offset=0.5)"
    )
    # Integral after merging is accepted.
    c = v * 1.5 + v * 0.5 <= 3
    assert c.ok and c.coeffs == [2] and c.vars[0] is v
    assert str(c) == "1.5 * n + 0.5 * n <= 3"


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda: x == x, True),
        (lambda: x != x, False),
        (lambda: x == y, False),
        (lambda: x != y, True),
        (lambda: x == BaseIntVar(0), True),
        (lambda: ~b == ~b, True),
        (lambda: ~b == b, False),
        (lambda: ~b != b, True),
        (lambda: x - x <= 0, True),
        (lambda: LinearExpr.sum(3) == 3, True),
        (lambda: LinearExpr.sum(3) > 3, False),
        (lambda: BoundedLinearExpression(LinearExpr.sum(4), Domain.from_values([1, 4])), True),
    ],
)
def test_truth_when_certain(build, expected):
    assert bool(build()) is expected


def test_variables_work_in_containers():
    assert x in [y, x]
    items = [x, y, b]
    items.remove(y)
    assert items == [x, b]
    table = {x: "x", ~b: "not b"}
    assert table[BaseIntVar(0)] == "x" and table[~b] == "not b"
    assert {x, BaseIntVar(0), y} == {x, y}


@pytest.mark.parametrize("build", [lambda: x == 3, lambda: x + y <= 3, lambda: 2 * b == b])
def test_truth_when_undecided(build):
    c = build()
    with pytest.raises(NotImplementedError) as e:
        bool(c)
    assert str(e.value) == (
        "Evaluating a BoundedLinearExpression '" + str(c) + "'instance as a Boolean is not supported."
    )


def test_bounds_keep_their_owner_alive():
    c = x + y <= 7
    bounds = c.bounds
    del c
    gc.collect()
    assert bounds == Domain(INT64_MIN, 7)
    assert bounds.max() == 7


def test_constructors():
    c = BoundedLinearExpression(x + 2 * y, Domain(0, 10))
    assert (c.coeffs, c.offset, c.bounds) == ([1, 2], 0, Domain(0, 10))
    assert c.vars[0] is x and c.vars[1] is y
    d = BoundedLinearExpression(x + 1, y, Domain(0, 0))
    assert (d.coeffs, d.offset) == ([1, -1], 1)
    # No integrality check in the constructors.
    f = BoundedLinearExpression(x * 1.5, Domain(0, 1))
    assert not f.ok
    assert hash(c) != hash(d)  # identity hash
    with pytest.raises(RuntimeError) as e:
        BoundedLinearExpression(x, None)
    assert str(e.value) == ""
    for call in (
        lambda: BoundedLinearExpression(None, Domain(0, 1)),
        lambda: BoundedLinearExpression(x, None, Domain(0, 1)),
        lambda: BoundedLinearExpression(3, Domain(0, 1)),
    ):
        with pytest.raises(TypeError):
            call()


def test_bounded_expression_is_not_arithmetic():
    c = x <= 3
    with pytest.raises(TypeError):
        c + 1
    assert repr(c) == (
        "BoundedLinearExpression(vars=[BaseIntVar(index=0)], coeffs=[1], offset=0, "
        f"bounds={Domain(INT64_MIN, 3)})"
    )
