import pytest

import glimbar

# (name, base, docstring or None); the order is the registration order.
CLASSES = [
    ("SolutionCallback", object, None),
    ("ResponseWrapper", object, None),
    ("SolveWrapper", object, None),
    ("DrovakHelper", object, None),
    ("LinearExpr", object, "A class to hold an integer or floating point linear expression."),
    ("FlatFloatExpr", "LinearExpr", "A flattened and optimized floating point linear expression.\n\nIt can be used to cache complex expressions as parsing them is only\ndone once."),
    ("FlatIntExpr", "LinearExpr", "A flattened and optimized integer linear expression.\n\nIt can be used to cache complex expressions as parsing them is only\ndone once."),
    ("SumArray", "LinearExpr", "A class to hold a sum of linear expressions, and optional integer and\ndouble offsets (at most one of them can be non-zero, this is\nDCHECKed)."),
    ("FloatAffine", "LinearExpr", "A class to hold linear_expr * a = b (a and b are floating point\nnumbers)."),
    ("IntAffine", "LinearExpr", "A class to hold linear_expr * a = b (a and b are integers)."),
    ("Literal", "LinearExpr", "A class to hold a Boolean literal."),
    ("BaseIntVar", "Literal", "A class to hold a variable index. It is the base class for Integer\nvariables."),
    ("NotBooleanVariable", "Literal", "A class to hold a negated variable index."),
    ("BoundedLinearExpression", object, "A class to hold a linear expression with bounds."),
]


def test_namespace_holds_exactly_the_fourteen_classes():
    own = [k for k in vars(glimbar) if not (k.startswith("__") and k.endswith("__"))]
    assert own == [name for name, _, _ in CLASSES]


@pytest.mark.parametrize("name, base, doc", CLASSES)
def test_class_base_docstring_and_conduit(name, base, doc):
    cls = getattr(glimbar, name)
    expected_base = getattr(glimbar, base) if isinstance(base, str) else None
    if expected_base is not None:
        assert cls.__bases__ == (expected_base,)
    else:
        assert type(cls).__name__ == "pybind11_type"
        assert cls.__bases__[0].__name__ == "pybind11_object"
    if doc is None:
        assert cls.__doc__ is None
    elif name in ("LinearExpr", "Literal"):
        assert cls.__doc__.startswith(doc)
    else:
        assert cls.__doc__ == doc
    assert "_pybind11_conduit_v1_" in vars(cls)
    assert cls.__module__ == "glimbar"


@pytest.mark.parametrize(
    "name", ["ResponseWrapper", "DrovakHelper", "LinearExpr", "Literal", "NotBooleanVariable"]
)
def test_constructor_refused(name):
    with pytest.raises(TypeError, match=": No constructor defined!$"):
        getattr(glimbar, name)()


def test_python_subclasses_allowed_and_no_dynamic_attributes():
    class MyCallback(glimbar.SolutionCallback):
        pass

    cb = MyCallback()
    with pytest.raises(AttributeError):
        glimbar.SolveWrapper().some_new_attribute = 1
    assert isinstance(cb, glimbar.SolutionCallback)


def test_hashing_rules():
    x = glimbar.BaseIntVar(0)
    assert glimbar.LinearExpr.__hash__ is None
    for expr in (x + 1, x * 2, glimbar.LinearExpr.sum(x, x, 3), x * 2.5):
        with pytest.raises(TypeError, match="unhashable"):
            hash(expr)
    hash(x)
    hash(~glimbar.BaseIntVar(1, True))
    bounded = x <= 3
    assert hash(bounded) == object.__hash__(bounded)
