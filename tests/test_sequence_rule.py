"""The sequence rule in the functions that read their argument item by item
instead of taking a vector: any sequence, and in the conversion pass also
generators, iterators, sets, dictionary views, `map` and `zip` objects; a
dict, a str and None stay refused."""

import fennix
import glimbar
import pytest

X = glimbar.BaseIntVar(0)
Y = glimbar.BaseIntVar(1)


def iterables(items):
    """The same items in every kind of iterable the rule takes."""
    items = list(items)
    return {
        "list": lambda: list(items),
        "tuple": lambda: tuple(items),
        "generator": lambda: (v for v in items),
        "iterator": lambda: iter(items),
        "map": lambda: map(lambda v: v, items),
        "set": lambda: set(items),
        "dict_keys": lambda: dict.fromkeys(items).keys(),
    }


@pytest.mark.parametrize("kind", sorted(iterables([])))
def test_glimbar_sums_take_every_iterable(kind):
    make = iterables([X, Y])[kind]
    for built in (
        glimbar.LinearExpr.sum(make()),
        glimbar.LinearExpr.Sum(make()),
        glimbar.SumArray(make(), 0, 0.0),
    ):
        flat = glimbar.FlatIntExpr(built)
        assert sorted(v.index for v in flat.vars) == [0, 1]
        assert flat.coeffs == [1, 1]
    # Sets and views have their own order: only the coefficients are checked.
    flat = glimbar.FlatIntExpr(glimbar.LinearExpr.weighted_sum(make(), iterables([2, 5])[kind]()))
    assert sorted(flat.coeffs) == [2, 5]


def test_glimbar_weighted_sum_of_zip_and_dict_views():
    pairs = {X: 2, Y: 5}
    e = glimbar.LinearExpr.weighted_sum(pairs.keys(), pairs.values())
    flat = glimbar.FlatIntExpr(e)
    assert sorted(zip((v.index for v in flat.vars), flat.coeffs)) == [(0, 2), (1, 5)]
    exprs, coeffs = zip(*pairs.items())
    assert str(glimbar.LinearExpr.weighted_sum(iter(exprs), (c for (c,) in zip(coeffs)))) == str(e)


@pytest.mark.parametrize("kind", sorted(iterables([])))
def test_fennix_sums_and_shapes_take_every_iterable(kind):
    b = fennix.Fennix()
    x = fennix.Variable(b, 0.0, 1.0, False, "x")
    y = fennix.Variable(b, 0.0, 1.0, False, "y")
    make = iterables([x, y])[kind]
    assert sorted(fennix.FlatExpr(fennix.LinearExpr.sum(make())).vars, key=lambda v: v.index) == [x, y]
    e = fennix.FlatExpr(fennix.LinearExpr.weighted_sum(make(), iterables([2.0, 5.0])[kind]()))
    assert sorted(e.coeffs) == [2.0, 5.0]
    if kind not in ("set", "dict_keys"):  # unordered: the shape would be too
        shape = iterables([2, 3])[kind]()
        assert b.add_var_array(shape, 0.0, 1.0, False, "v").shape == (2, 3)


@pytest.mark.parametrize(
    "call",
    [
        lambda g: glimbar.LinearExpr.sum(g),
        lambda g: glimbar.LinearExpr.weighted_sum(g, [1]),
        lambda g: glimbar.SumArray(g, 0, 0.0),
        lambda g: fennix.LinearExpr.sum(g),
        lambda g: fennix.LinearExpr.weighted_sum(g, [1.0]),
    ],
)
def test_an_error_raised_by_a_generator_propagates(call):
    def failing():
        yield X
        raise KeyError("from the generator")

    with pytest.raises(KeyError, match="from the generator"):
        call(failing())


@pytest.mark.parametrize("value", [None, {0: 1}, "ab", 3])
def test_what_stays_refused(value):
    with pytest.raises(TypeError):
        glimbar.LinearExpr.weighted_sum(value, [1, 2])
    with pytest.raises(TypeError):
        glimbar.SumArray(value, 0, 0.0)
    # fennix reads a str as a sequence of items that are no numbers.
    with pytest.raises((TypeError, RuntimeError) if value == "ab" else TypeError):
        fennix.LinearExpr.weighted_sum(value, [1.0, 2.0])
