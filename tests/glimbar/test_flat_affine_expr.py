"""FlatIntExpr, FlatFloatExpr, IntAffine and FloatAffine."""

import pytest

from glimbar import (
    BaseIntVar,
    FlatFloatExpr,
    FlatIntExpr,
    FloatAffine,
    IntAffine,
    LinearExpr,
)

x, y, z = BaseIntVar(0), BaseIntVar(1), BaseIntVar(2, True)


@pytest.mark.parametrize(
    "build, vars_, coeffs, offset",
    [
        (lambda: x + 2 * y - 3, [x, y], [1, 2], -3),
        # Repeated variables merge into the first object met, in order of
        # first appearance; zero coefficients drop out.
        (lambda: y + x + y, [y, x], [2, 1], 0),
        (lambda: x + y - x, [y], [1], 0),
        (lambda: x + BaseIntVar(0), [x], [2], 0),
        (lambda: 3 * (x - 2 * (y + 1)) + 4, [x, y], [3, -6], -2),
        (lambda: LinearExpr.weighted_sum([x, y, x], [2, 3, -2]), [y], [3], 0),
        (lambda: ~z + z, [], [], 1),
        (lambda: 1.5 * x + 0.5 * x + 1.0, [x], [2], 1),
        (lambda: LinearExpr.sum(3), [], [], 3),
        (lambda: FlatIntExpr(x + y) * 2, [x, y], [2, 2], 0),
    ],
)
def test_flattening(build, vars_, coeffs, offset):
    e = build()
    f = FlatIntExpr(e)
    assert f.ok
    assert len(f.vars) == len(vars_) and all(a is b for a, b in zip(f.vars, vars_))
    assert f.coeffs == coeffs and all(type(c) is int for c in f.coeffs)
    assert f.offset == offset and type(f.offset) is int
    g = FlatFloatExpr(e)
    assert g.coeffs == [float(c) for c in coeffs] and all(type(c) is float for c in g.coeffs)
    assert g.offset == float(offset) and type(g.offset) is float


def test_each_flattening_starts_clean():
    # Walks one after another (a large one, one that fails half way, one
    # with a floating-point part walked inside it) never see each other's
    # variables.
    many = [BaseIntVar(i) for i in range(5000)]
    assert all(a is b for a, b in zip(FlatIntExpr(LinearExpr.sum(many)).vars, many, strict=True))
    with pytest.raises(OverflowError):
        FlatIntExpr(LinearExpr.weighted_sum([many[9], many[4], many[9]], [2**62, 1, 2**62]))
    f = FlatIntExpr(many[7] + 1.5 * many[4] + 0.5 * many[4] + many[9])
    assert (f.vars, f.coeffs) == ([many[7], many[4], many[9]], [1, 2, 1])
    g = FlatFloatExpr(many[4] + 0.5 * many[9] + many[4])
    assert (g.vars, g.coeffs) == ([many[4], many[9]], [2.0, 0.5])


def test_flat_float_keeps_fractions():
    f = FlatFloatExpr(1.5 * x + y * 0.25 - 0.5)
    assert (f.vars, f.coeffs, f.offset) == ([x, y], [1.5, 0.25], -0.5)
    assert str(f) == "1.5 * x0 + 0.25 * x1 - 0.5"
    assert repr(f) == (
        "FlatFloatExpr(vars=[BaseIntVar(index=0), BaseIntVar(index=1)], coeffs=[1.5, 0.25], offset=-0.5)"
    )


@pytest.mark.parametrize("build", [lambda: x * 1.5, lambda: x + 0.5, lambda: x * float("nan")])
def test_flat_int_refuses_floating_point(build):
    e = build()
    with pytest.raises(TypeError) as err:
        FlatIntExpr(e)
    assert str(err.value) == (
        "Tried to build a FlatIntExpr from a linear expression with floating point "
        "coefficients or constants:  " + repr(e)
    )


def test_flat_results_are_fresh_copies():
    f = FlatIntExpr(x + y)
    f.coeffs.append(5)
    f.vars.clear()
    assert (f.coeffs, f.vars) == ([1, 1], [x, y])
    assert str(f) == "x0 + x1" and f + 1 is not f
    with pytest.raises(TypeError, match="unhashable"):
        hash(f)


def test_flattening_overflow_raises():
    with pytest.raises(OverflowError):
        FlatIntExpr((x * 2**62) + (x * 2**62))


def test_affine_classes():
    a = IntAffine(x, 2, 3)
    assert (a.expression, a.coefficient, a.offset) == (x, 2, 3)
    assert str(a) == "2 * x0 + 3"
    assert type(IntAffine(x + y, 2, 3).expression) is type(x + y)
    assert type(IntAffine(LinearExpr.sum(4), 1, 0).expression) is LinearExpr
    f = FloatAffine(x, 2, 3)
    assert (f.coefficient, f.offset) == (2.0, 3.0) and type(f.coefficient) is float
    assert FlatIntExpr(f).coeffs == [2]


@pytest.mark.parametrize(
    "call",
    [
        lambda: IntAffine(x, 2.0, 3),
        lambda: IntAffine(x, 2, 2**63),
        lambda: IntAffine("x", 2, 3),
        lambda: FloatAffine(x, "2", 3.0),
        lambda: FlatIntExpr(3),
        lambda: FlatIntExpr(None),
        lambda: FlatFloatExpr(None),
        lambda: IntAffine(None, 1, 0),
        lambda: FloatAffine(None, 1.0, 0.0),
    ],
)
def test_constructor_refusals(call):
    with pytest.raises(TypeError):
        call()
