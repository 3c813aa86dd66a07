"""fennix's expression family: factories, operators, sums and their texts."""

import math

import numpy as np
import pytest

import fennix
from fennix import AffineExpr, FlatExpr, LinearExpr, SumArray, Variable


@pytest.fixture
def b():
    return fennix.Fennix()


@pytest.fixture
def x(b):
    return Variable(b, 0.0, 10.0, False, "x")


@pytest.fixture
def y(b):
    return Variable(b, 0.0, 5.0, True, "y")


@pytest.fixture
def z(b):
    return Variable(b, -1.0, 1.0, False, "z")


def flat(expr):
    f = FlatExpr(expr)
    return [v.index for v in f.vars], f.coeffs, f.offset


class TestSum:
    @pytest.mark.parametrize(
        "call",
        [lambda: LinearExpr.sum(), lambda: LinearExpr.sum([]),
         lambda: LinearExpr.weighted_sum([], [])],
    )
    def test_empty_is_constant_zero(self, call):
        e = call()
        assert type(e) is LinearExpr
        assert flat(e) == ([], [], 0.0)
        assert str(e) == "0"

    @pytest.mark.parametrize(
        "args", [lambda x: (x,), lambda x: ([x],), lambda x: ((x,),),
                 lambda x: (x, -0.0), lambda x: (x, 0)])
    def test_single_term_returns_the_object_itself(self, x, args):
        assert LinearExpr.sum(*args(x)) is x

    def test_single_term_with_constant_is_affine(self, x):
        e = LinearExpr.sum(x, 0.5)
        assert type(e) is AffineExpr
        assert (e.coefficient, e.offset) == (1.0, 0.5)
        assert e.expression is x
        assert type(LinearExpr.sum(x, math.nan)) is AffineExpr

    def test_terms_numbers_and_constant_keyword(self, x, y):
        e = LinearExpr.sum(x, y, 2, constant=3)
        assert type(e) is SumArray
        assert (e.num_exprs, e.offset) == (2, 5.0)
        assert str(e) == "x + y + 5"

    @pytest.mark.parametrize(
        "make", [lambda x, y: ([x, y], 3), lambda x, y: ("ab",), lambda x, y: (x, None)])
    def test_items_that_are_no_numbers(self, x, y, make):
        with pytest.raises(RuntimeError, match="^Unable to cast Python instance"):
            LinearExpr.sum(*make(x, y))

    def test_unknown_keyword(self, x):
        with pytest.raises(ValueError) as err:
            LinearExpr.sum(x, offset=1)
        assert str(err.value) == "Unknown keyword argument: offset"

    def test_numpy_arrays(self, b, x, y):
        assert flat(LinearExpr.sum(np.array([1.0, 2.5, 3.0]))) == ([], [], 6.5)
        e = LinearExpr.sum(np.array([x, y, x], dtype=object))
        assert flat(e) == ([0, 1], [2.0, 1.0], 0.0)
        # numpy scalars are numbers
        assert flat(LinearExpr.sum(x, np.float32(1.5), np.int64(2))) == (
            [0], [1.0], 3.5)


class TestWeightedSum:
    def test_size_mismatch(self, x, y):
        with pytest.raises(ValueError) as err:
            LinearExpr.weighted_sum([x, y], [1.0])
        assert str(err.value) == (
            "LinearExpr::weighted_sum() requires the same number of arguments "
            "and coefficients: 2 != 1")

    def test_zero_coefficient_drops_expression_numbers_fold(self, x, y):
        e = LinearExpr.weighted_sum([x, y, 3.0], [0.0, 2.0, 2.0])
        assert type(e) is AffineExpr
        assert e.expression is y
        assert (e.coefficient, e.offset) == (2.0, 6.0)

    def test_two_terms_is_plain_linear_expr(self, x, y):
        e = LinearExpr.weighted_sum([x, y], [1.0, -2.0], constant=1.0)
        assert type(e) is LinearExpr
        assert str(e) == "x - 2 * y + 1"
        assert flat(e) == ([0, 1], [1.0, -2.0], 1.0)

    def test_constant_is_keyword_only(self, x):
        with pytest.raises(TypeError):
            LinearExpr.weighted_sum([x], [2.0], 1.0)


class TestFactories:
    def test_term_overloads(self, x):
        assert flat(LinearExpr.term(x, 2.0)) == ([0], [2.0], 0.0)
        assert flat(LinearExpr.term(x, 2.0, constant=3.0)) == ([0], [2.0], 3.0)
        assert flat(LinearExpr.term(5.0, 2.0, constant=1.0)) == ([], [], 11.0)

    @pytest.mark.parametrize(
        "call",
        [lambda x: LinearExpr.term(None, 2.0),
         lambda x: LinearExpr.affine(None, 2.0),
         lambda x: LinearExpr.term(5.0, 2.0),
         lambda x: LinearExpr.term(x, 2.0, 3.0),
         lambda x: fennix.LinearExpr()])
    def test_refused_calls(self, x, call):
        with pytest.raises(TypeError):
            call(x)

    def test_affine_and_constant(self, x):
        assert flat(LinearExpr.affine(x, 2.0, 3.0)) == ([0], [2.0], 3.0)
        assert flat(LinearExpr.affine(x, 2.0)) == ([0], [2.0], 0.0)
        assert flat(LinearExpr.affine(5.0, 2.0)) == ([], [], 10.0)
        assert flat(LinearExpr.constant(1.5)) == ([], [], 1.5)

    def test_no_constructor(self):
        with pytest.raises(TypeError, match=": No constructor defined!$"):
            fennix.LinearExpr()


class TestOperators:
    @pytest.mark.parametrize(
        "make, expected",
        [
            (lambda x, y: x + 2, ([0], [1.0], 2.0)),
            (lambda x, y: 2 + x, ([0], [1.0], 2.0)),
            (lambda x, y: x - 2, ([0], [1.0], -2.0)),
            (lambda x, y: 2 - x, ([0], [-1.0], 2.0)),
            (lambda x, y: 3 * x, ([0], [3.0], 0.0)),
            (lambda x, y: x * 3, ([0], [3.0], 0.0)),
            (lambda x, y: -x, ([0], [-1.0], 0.0)),
            (lambda x, y: x / 4, ([0], [0.25], 0.0)),
            (lambda x, y: (x + 1) / 2, ([0], [0.5], 0.5)),
            (lambda x, y: x + y - x, ([1], [1.0], 0.0)),
            (lambda x, y: 2 * (x - y + 1.0) + y, ([0, 1], [2.0, -1.0], 2.0)),
        ],
    )
    def test_arithmetic(self, x, y, make, expected):
        assert flat(make(x, y)) == expected

    def test_division_is_multiplication_by_inverse(self, x):
        assert FlatExpr(x / 3.0).coeffs == [1.0 / 3.0]
        assert math.isnan(FlatExpr(x / math.nan).coeffs[0])

    @pytest.mark.parametrize("divisor", [0, 0.0, -0.0])
    def test_division_by_zero(self, x, divisor):
        with pytest.raises(ZeroDivisionError) as err:
            x / divisor
        assert str(err.value) == "Division by zero is not supported."

    @pytest.mark.parametrize(
        "make",
        [lambda x, y: x + None, lambda x, y: x == None,  # noqa: E711
         lambda x, y: x + "a", lambda x, y: x * y, lambda x, y: 2 / x,
         lambda x, y: 2 ** x, lambda x, y: x < y, lambda x, y: x - None])
    def test_type_errors(self, x, y, make):
        with pytest.raises(TypeError):
            make(x, y)

    def test_string_operand_lists_signatures(self, x):
        with pytest.raises(TypeError) as err:
            x + "a"
        assert "__add__(): incompatible function arguments" in str(err.value)

    @pytest.mark.parametrize(
        "make, text",
        [
            (lambda x, y: x // 2, "calling // on a linear expression is not supported."),
            (lambda x, y: x % 2, "calling %% on a linear expression is not supported."),
            (lambda x, y: x ** 2, "calling ** on a linear expression is not supported."),
            (lambda x, y: x << 1, "calling left shift on a linear expression is not supported"),
            (lambda x, y: x >> 1, "calling right shift on a linear expression is not supported"),
            (lambda x, y: x & y, "calling and on a linear expression is not supported"),
            (lambda x, y: x | y, "calling or on a linear expression is not supported"),
            (lambda x, y: x ^ y, "calling xor on a linear expression is not supported"),
            (lambda x, y: abs(x), "calling abs() on a linear expression is not supported."),
            (lambda x, y: bool(x + 1),
             "Evaluating a LinearExpr instance as a Boolean is not supported."),
        ],
    )
    def test_refused_operators(self, x, y, make, text):
        with pytest.raises(NotImplementedError) as err:
            make(x, y)
        assert str(err.value) == text

    def test_hash(self, x, y):
        with pytest.raises(TypeError):
            hash(LinearExpr.sum(x, y))
        with pytest.raises(TypeError):
            hash(LinearExpr.constant(1.0))
        assert isinstance(hash(x), int)


class TestTexts:
    @pytest.mark.parametrize(
        "make, text",
        [
            (lambda x, y: x + 2 * y + 1, "x + 2 * y + 1"),
            (lambda x, y: x - y, "x - y"),
            (lambda x, y: -x - 0.5, "-x - 0.5"),
            (lambda x, y: 0.1 * x, "0.1 * x"),
            (lambda x, y: x - x, "0"),
            (lambda x, y: x + y <= 3, "x + y <= 3"),
            (lambda x, y: x >= 2, "x >= 2"),
            (lambda x, y: 2 <= x, "x >= 2"),
            (lambda x, y: x == y + 1, "x - y == 1"),
            (lambda x, y: fennix.BoundedLinearExpression(x, 1.0, 2.0),
             "1 <= x <= 2"),
        ],
    )
    def test_str(self, x, y, make, text):
        assert str(make(x, y)) == text

    def test_unnamed_variable_and_repr(self, b, x):
        v = Variable(b, 0.0, 1.0, True)
        assert str(v) == "variable#1"
        assert repr(x) == 'Variable(index=0, name="x", lb=0, ub=10, is_integral=false)'
        assert repr(x + 1).startswith("AffineExpr(expr=Variable(index=0")

    def test_deep_chains_stay_safe(self, b):
        vs = [Variable(b, 0.0, 1.0, False) for _ in range(50000)]
        e = vs[0]
        for v in vs[1:]:
            e = e + v  # a named sum: one new node per addition
        assert len(FlatExpr(e).vars) == 50000
        assert str(e).startswith("variable#0 + variable#1")
        assert "..." in repr(e)
        del e  # destroyed without deep recursion


class TestSumArrayInPlace:
    def test_augmented_assignment_extends_in_place(self, x, y, z):
        s = LinearExpr.sum([x, y])
        s0 = s
        s += z
        assert s is s0 and s.num_exprs == 3
        s -= x
        assert s.num_exprs == 4
        s += 2.5
        s -= 1.0
        assert s.num_exprs == 4 and s.offset == 1.5
        assert flat(s) == ([1, 2], [1.0, 1.0], 1.5)

    def test_named_sum_is_not_changed(self, x, y, z):
        s = LinearExpr.sum([x, y])
        t = s + z
        assert t is not s and s.num_exprs == 2
        assert (s - 1.0) is not s and s.offset == 0.0

    def test_temporary_is_extended(self, x, y, z):
        u = LinearExpr.sum([x, y]) + z
        assert type(u) is SumArray and u.num_exprs == 3
        w = LinearExpr.sum([x, y]) - 1.0
        assert type(w) is SumArray and w.offset == -1.0
        r = 3.0 + LinearExpr.sum([x, y])
        assert type(r) is SumArray and r.offset == 3.0
        c = LinearExpr.sum(1.0) + LinearExpr.sum([x, y])
        assert type(c) is SumArray and c.num_exprs == 3

    def test_adding_itself_never_builds_a_cycle(self, x, y):
        s = LinearExpr.sum([x, y])
        s += s
        assert flat(s) == ([0, 1], [2.0, 2.0], 0.0)
        s += AffineExpr(s, 2.0, 1.0)
        assert flat(s) == ([0, 1], [6.0, 6.0], 1.0)

    @pytest.mark.parametrize(
        "make", [lambda s: s + None, lambda s: None + s, lambda s: s - None,
                 lambda s: s + "a"])
    def test_bad_operands(self, x, y, make):
        with pytest.raises(TypeError):
            make(LinearExpr.sum([x, y]))

    def test_self_of_another_type(self, x, y):
        with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type"):
            SumArray.__add__(x, y)


class TestNodes:
    def test_flat_expr_constructors(self, x, y):
        assert flat(FlatExpr(x, y)) == ([0, 1], [1.0, -1.0], 0.0)
        assert flat(FlatExpr([x, y, x], [1.0, 2.0, 3.0], 4.0)) == (
            [0, 1], [4.0, 2.0], 4.0)
        assert flat(FlatExpr(3.0)) == ([], [], 3.0)
        assert flat(FlatExpr(3)) == ([], [], 3.0)
        f = FlatExpr(x + 2 * y)
        assert f.variable_indices() == [0, 1]
        assert f.vars[0] is x  # the user's own objects are kept
        f.vars.append(y)
        f.coeffs.append(1.0)
        assert f.coeffs == [1.0, 2.0]

    def test_flat_expr_merges_per_builder(self, x):
        other = Variable(fennix.Fennix(), 0.0, 1.0, False)
        assert other.index == x.index
        assert len(FlatExpr(x + other).vars) == 2

    @pytest.mark.parametrize(
        "make",
        [lambda x: FlatExpr(None), lambda x: FlatExpr(x, None),
         lambda x: FlatExpr([x, None], [1.0, 1.0], 0.0),
         lambda x: FlatExpr([x], [1.0, 2.0], 0.0),
         lambda x: AffineExpr(None, 1.0, 0.0),
         lambda x: SumArray([x, None], 0.0)])
    def test_refused_arguments(self, x, make):
        with pytest.raises((TypeError, ValueError)):
            make(x)

    def test_affine_expr(self, x):
        a = AffineExpr(x, 2.0, 1.0)
        assert (a.coefficient, a.offset) == (2.0, 1.0)
        assert a.expression is x
        assert isinstance(a, LinearExpr)
