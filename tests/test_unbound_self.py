"""Methods called through their class with None (or another type) as self
are refused with TypeError, never reach native code with a null object."""

import pytest

import fennix
import glimbar
import harrowin
import init
import zeltrap
from kelvane.util.python.quillet import Domain


def members(module_classes):
    for cls in module_classes:
        for name, value in vars(cls).items():
            if isinstance(value, property):
                yield pytest.param(value.fget, id=f"{cls.__name__}.{name}.fget")
            elif callable(value) and not isinstance(value, (staticmethod, type)) and name not in (
                "__init__",
                "__new__",
            ):
                yield pytest.param(value, id=f"{cls.__name__}.{name}")


def classes(module):
    # The enumeration's members come from pybind11's enum support, which takes
    # any object as self by design.
    return [
        v
        for v in vars(module).values()
        if isinstance(v, type) and v.__module__ == module.__name__ and v not in (fennix.SolveStatus, harrowin.consistency_level)
    ]


@pytest.mark.parametrize(
    "method",
    list(members(classes(glimbar)))
    + list(members(classes(fennix)))
    + list(members(classes(harrowin)))
    + list(members(classes(init)))
    + list(members(classes(zeltrap)))
    + list(members([Domain])),
)
@pytest.mark.parametrize("self", [None, 0])
def test_unbound_call_with_a_foreign_self_is_a_type_error(method, self):
    try:
        result = method(self)
    except TypeError:
        return
    # Comparison operators may decline instead.
    assert result is NotImplemented
