"""fennix's Variable and BoundedLinearExpression."""

import gc
import weakref

import numpy as np
import pytest

import fennix
from fennix import BoundedLinearExpression, Fennix, LinearExpr, Variable


@pytest.fixture
def b():
    return Fennix()


class TestConstructors:
    @pytest.mark.parametrize(
        "args, lb, ub, integral, name",
        [
            ((0, 10, True), 0.0, 10.0, True, ""),  # 64-bit integer form
            ((0.0, 10.0, True), 0.0, 10.0, True, ""),
            ((0, 10.5, False), 0.0, 10.5, False, ""),  # mixed: float form
            ((0, 1, True, "x"), 0.0, 1.0, True, "x"),
            ((0.5, 1, True, "x"), 0.5, 1.0, True, "x"),
            ((np.int64(-3), np.int64(4), np.True_), -3.0, 4.0, True, ""),
            ((np.float32(0.5), np.float32(1.5), False), 0.5, 1.5, False, ""),
        ],
    )
    def test_new_variable(self, b, args, lb, ub, integral, name):
        v = Variable(b, *args)
        assert v.index == b.num_variables() - 1
        assert (v.lower_bound, v.upper_bound, v.is_integral, v.name) == (
            lb, ub, integral, name)

    def test_existing_variable(self, b):
        Variable(b, 0.0, 1.0, False, "a")
        v1, v2 = Variable(b, 0), Variable(b, np.int64(0))
        assert v1 is not v2 and hash(v1) == hash(v2)
        v1.lower_bound = 1
        assert v2.lower_bound == 1.0 and isinstance(v2.lower_bound, float)
        assert Variable(b, np.float32(0.0)).index == 0

    @pytest.mark.parametrize(
        "args",
        [(7.0,), (np.float32(2.5),), (2**31,), (0.5, np.float32(1.5), "no")],
    )
    def test_non_integral_index_or_bad_arguments(self, b, args):
        with pytest.raises(TypeError):
            Variable(b, *args)

    @pytest.mark.parametrize(
        "args", [(0,), (0.0, 1.0, True), (0.0, 1.0, True, "x"), (0, 1, True),
                 (0, 1, True, "x")])
    def test_none_builder(self, args):
        with pytest.raises(TypeError):
            Variable(None, *args)

    def test_variable_keeps_its_builder_alive(self):
        builder = Fennix()
        ref = weakref.ref(builder)
        v = Variable(builder, 0.0, 4.0, False, "kept")
        del builder
        gc.collect()
        # The Python object may go; the model it built stays with v.
        assert v.name == "kept" and v.upper_bound == 4.0
        assert v.helper.num_variables() == 1 and v.helper.var_name(0) == "kept"
        v.helper.add_var()
        assert v.helper.num_variables() == 2
        del v
        gc.collect()
        assert ref() is None

    def test_expressions_keep_the_builder_alive(self, run_python):
        # Each expression outlives both its Variable objects and the builder;
        # other builders then take the freed memory.  Run apart: reading a
        # freed builder would corrupt or crash this process.
        result = run_python(
            """
            import gc, fennix
            def fresh():
                b = fennix.Fennix()
                return b, fennix.Variable(b, 0, 1, False, "x")
            exprs = [
                fennix.Variable(fennix.Fennix(), 0, 1, False, "x") + 1,
                2 * fresh()[1] - 1,
                fennix.LinearExpr.sum([fresh()[1], 3]),
                fennix.FlatExpr(fresh()[1] + 1),
                fresh()[1] <= 4,
                fennix.BoundedLinearExpression(fresh()[1], 0.0, 4.0),
            ]
            gc.collect()
            others = [fennix.Fennix() for _ in range(200)]
            for o in others:
                o.add_var()
                o.set_var_name(0, "overwritten" * 10)
            gc.collect()
            for e in exprs:
                print(str(e), "|", repr(e))
            flat = exprs[3]
            v = flat.vars[0]
            print(v.name, v.lower_bound, v.upper_bound, v.helper.num_variables())
            """, check=True)
        lines = result.stdout.splitlines()
        assert [line.split(" | ")[0] for line in lines[:6]] == [
            "x + 1", "2 * x - 1", "x + 3", "x + 1", "x <= 4", "0 <= x <= 4"]
        assert "overwritten" not in result.stdout
        assert lines[6] == "x 0.0 1.0 1"


class TestAttributes:
    def test_setters(self, b):
        v = Variable(b, 0.0, 1.0, False)
        v.name = "x"
        v.upper_bound = 7
        v.is_integral = None
        v.objective_coefficient = 2
        assert (v.name, v.upper_bound, v.is_integral, v.objective_coefficient) == (
            "x", 7.0, False, 2.0)
        v.is_integral = np.True_
        assert b.var_is_integral(v.index)
        assert v.helper is b
        assert str(v) == "x"

    def test_index_outside_the_model(self, b):
        v = Variable(b, 5)
        with pytest.raises(IndexError):
            v.lower_bound
        with pytest.raises(IndexError):
            v.name = "x"
        assert str(v) == "variable#5"

    def test_variable_after_model_shrinks(self, b):
        v = Variable(b, 0.0, 1.0, False, "x")
        b.overwrite_model(Fennix())
        with pytest.raises(IndexError):
            v.upper_bound
        assert repr(v) == "Variable(index=0)"

    def test_isinstance(self, b):
        x = Variable(b, 0.0, 1.0, False)
        for e in (x, fennix.FlatExpr(x), LinearExpr.sum([x, x]),
                  fennix.AffineExpr(x, 1.0, 1.0)):
            assert isinstance(e, LinearExpr)
        assert not isinstance(x <= 1, LinearExpr)


class TestVariablesAsKeys:
    def test_dict_and_set(self, b):
        x, y, z = (Variable(b, 0.0, 1.0, False) for _ in range(3))
        d = {x: "x", y: "y"}
        assert d[Variable(b, x.index)] == "x" and d[y] == "y"
        assert z not in d
        assert len({x, y, Variable(b, 0), Variable(b, 1)}) == 2
        other = Variable(Fennix(), 0.0, 1.0, False)
        assert other.index == x.index and other not in d
        assert x != y and not (x != Variable(b, 0))


class TestBoundedLinearExpression:
    @pytest.mark.parametrize(
        "make, value",
        [
            (lambda x, y: x == x, True),
            (lambda x, y: x == y, False),
            (lambda x, y: x == Variable(x.helper, x.index), True),
            (lambda x, y: x - x <= 1, True),
            (lambda x, y: x - x >= 1, False),
            (lambda x, y: BoundedLinearExpression(x, float("-inf"), float("inf")),
             True),
        ],
    )
    def test_decided(self, b, make, value):
        x, y = Variable(b, 0.0, 1.0, False), Variable(b, 0.0, 1.0, False)
        assert bool(make(x, y)) is value

    @pytest.mark.parametrize(
        "make", [lambda x, y: x <= y, lambda x, y: x == 2 * y,
                 lambda x, y: x + y == 1, lambda x, y: x >= 0])
    def test_undecided(self, b, make):
        x = Variable(b, 0.0, 1.0, False, "x")
        y = Variable(b, 0.0, 1.0, False, "y")
        bounded = make(x, y)
        with pytest.raises(NotImplementedError) as err:
            bool(bounded)
        assert str(err.value) == (
            "Evaluating a BoundedLinearExpression '" + str(bounded)
            + "'instance as a Boolean is not supported.")

    @pytest.mark.parametrize(
        "args, lb, ub",
        [
            (lambda x, y: (x + 1, 0, 4), -1.0, 3.0),
            (lambda x, y: (x + 1, 0.0, 4), -1.0, 3.0),
            (lambda x, y: (x, y, 0, 1), 0.0, 1.0),
            (lambda x, y: (x, y, 0.5, 1.0), 0.5, 1.0),
        ],
    )
    def test_constructors(self, b, args, lb, ub):
        x = Variable(b, 0.0, 1.0, False)
        y = Variable(b, 0.0, 1.0, False)
        bounded = BoundedLinearExpression(*args(x, y))
        assert (bounded.lower_bound, bounded.upper_bound) == (lb, ub)
        assert bounded.vars[0] is x

    def test_lists_are_copies_and_hash_is_identity(self, b):
        x = Variable(b, 0.0, 1.0, False)
        bounded = 2 * x <= 3
        bounded.vars.clear()
        bounded.coeffs.append(5.0)
        assert len(bounded.vars) == 1 and bounded.coeffs == [2.0]
        assert hash(bounded) == hash(bounded)
        assert bounded != (2 * x <= 3)

    @pytest.mark.parametrize(
        "args", [(None, 0.0, 1.0), (None, None, 0.0, 1.0), (None, 0, 1)])
    def test_none_expression(self, args):
        with pytest.raises(TypeError):
            BoundedLinearExpression(*args)
