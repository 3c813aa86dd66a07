"""SumArray: construction, properties and the grow-in-place rule."""

import pytest

from glimbar import BaseIntVar, FlatIntExpr, LinearExpr, SumArray

x, y, z = BaseIntVar(0), BaseIntVar(1), BaseIntVar(2)


def pair():
    return LinearExpr.sum([x, y])


# Each case: (operation on a fresh pair, whether the result is that pair
# grown in place, expected text of the result).
@pytest.mark.parametrize(
    "op, in_place, text",
    [
        # Temporaries: the sum has no other holder, so it grows.
        (lambda: pair() + z, True, "x0 + x1 + x2"),
        (lambda: pair() + 3, True, "x0 + x1 + 3"),
        (lambda: pair() + 1.5, True, "x0 + x1 + 1.5"),
        (lambda: 2 + pair(), True, "x0 + x1 + 2"),
        (lambda: 2.5 + pair(), True, "x0 + x1 + 2.5"),
        (lambda: pair() - z, True, "x0 + x1 - x2"),
        (lambda: pair() - 3, True, "x0 + x1 - 3"),
        (lambda: pair() - 1.5, True, "x0 + x1 - 1.5"),
        (lambda: LinearExpr.sum([x, y, -1]) - (-(2**63)), True, "x0 + x1 + 9223372036854775807"),
        (lambda: sum([pair(), z, x], 0), True, "x0 + x1 + x2 + x0"),
    ],
)
def test_temporary_grows_in_place(op, in_place, text):
    result = op()
    assert type(result) is SumArray and str(result) == text


@pytest.mark.parametrize(
    "op",
    [
        lambda s: s + z,
        lambda s: s + 3,
        lambda s: s + 1.5,
        lambda s: 2 + s,
        lambda s: s - z,
        lambda s: s - 3,
        lambda s: s - 1.5,
        lambda s: s * 2,
        lambda s: -s,
        lambda s: s == 3,
    ],
)
def test_named_sum_never_changes(op):
    s = pair()
    result = op(s)
    assert result is not s
    assert (s.num_exprs, s.int_offset, s.double_offset) == (2, 0, 0.0)
    assert str(s) == "x0 + x1"


def test_in_place_result_is_the_left_operand():
    s = pair()
    grown = s.__add__(z)  # a name, the bound method, the tuple, the binding
    assert grown is s
    assert s.num_exprs == 3
    total = sum([x, y, z, x])  # the accumulator is the only holder
    assert total.num_exprs == 4 and str(total) == "x0 + x1 + x2 + x0"


def test_sum_inside_another_expression_is_never_changed():
    inner = pair()
    outer = inner * 2
    del inner
    shared = outer.expression  # Python sees it once more, the IntAffine holds it
    grown = outer.expression + z  # a temporary for Python, owned natively
    assert grown is not outer.expression
    shared += z
    shared -= 3
    assert str(outer) == "2 * (x0 + x1)"
    assert FlatIntExpr(outer).coeffs == [2, 2]


def test_augmented_assignment_changes_the_object_every_name_sees():
    s = pair()
    alias = s
    s += z
    assert s is alias and alias.num_exprs == 3
    s -= 3
    s += 1.5
    s -= x
    assert str(alias) == "x0 + x1 + x2 - x0 - 3 + 1.5"
    assert (alias.int_offset, alias.double_offset) == (-3, 1.5)
    assert FlatIntExpr(s - 0.5).coeffs == [1, 1]


def test_in_place_overflow_leaves_the_sum_unchanged():
    s = LinearExpr.sum([x, y, 2**63 - 1])
    with pytest.raises(OverflowError):
        s += 1
    assert s.int_offset == 2**63 - 1
    with pytest.raises(OverflowError):
        LinearExpr.sum([x, y, -1]) - (2**63 - 1) - 1


def test_constructor_and_properties():
    s = SumArray([x, y], 0, 0.0)
    assert (s.num_exprs, s.int_offset, s.double_offset) == (2, 0, 0.0)
    s = SumArray([x], 2, 1.5)  # both offsets accepted as given
    assert (s.int_offset, s.double_offset) == (2, 1.5)
    assert FlatIntExpr(s - 0.5).offset == 3
    assert SumArray((x, y), True, 1).int_offset == 1
    assert str(SumArray([], 0, 0.0)) == "0"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: SumArray([x, y]), TypeError),
        (lambda: SumArray([x, None], 0, 0.0), TypeError),
        (lambda: SumArray([x, 3], 0, 0.0), TypeError),
        (lambda: SumArray("ab", 0, 0.0), TypeError),
        (lambda: SumArray([x], 1.5, 0.0), TypeError),
        (lambda: pair() + None, TypeError),
        (lambda: pair() - None, TypeError),
        (lambda: pair() * pair(), TypeError),
        (lambda: SumArray.__add__(5, x), RuntimeError),
    ],
)
def test_refused_arguments(call, error):
    with pytest.raises(error):
        call()


def test_iadd_none_is_refused():
    s = pair()
    with pytest.raises(TypeError):
        s += None
    assert s.num_exprs == 2
