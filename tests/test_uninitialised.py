"""Objects made with `cls.__new__(cls)` and never initialised have no native
part: every method and property of every class of every module refuses them
with TypeError, as self and as an argument, instead of reaching native code
with a null object.

The modules are found on disk, so a module added later is covered too.
"""

import pytest

import glimbar

MESSAGE = "object is not initialised"


def members(cls):
    """(name, callable taking self first, is_static) of cls and its bound bases."""
    seen = set()
    for klass in cls.__mro__:
        if not hasattr(klass, "_pybind11_conduit_v1_") or klass.__module__ == "pybind11_builtins":
            continue
        for name, value in vars(klass).items():
            # __setstate__ initialises the object, as __init__ does.
            if name in seen or name in ("__init__", "__new__", "__setstate__"):
                continue
            seen.add(name)
            if isinstance(value, property):
                yield name, value.fget, False
            elif isinstance(value, staticmethod):
                yield name, value.__func__, True
            elif callable(value) and not isinstance(value, type):
                yield name, value, False


def calls(function, obj, first):
    """The call with obj as argument `first` and zeros around it, for every
    arity up to eight; the guard runs before any argument is converted, so the
    arity that matches an overload meets it."""
    for arity in range(first + 1, 9):
        args = [0] * arity
        args[first] = obj
        yield lambda args=args: function(*args)


def test_every_member_refuses_an_uninitialised_instance(bound_class):
    cls = bound_class
    obj = cls.__new__(cls)
    for name, function, static in members(cls):
        for position in (0, 1):
            saw_guard = False
            for call in calls(function, obj, position):
                try:
                    result = call()
                except TypeError as e:
                    saw_guard = saw_guard or MESSAGE in str(e)
                except Exception:
                    # Another error for an argument it does not take (a
                    # static method reading *args, an enum comparison).
                    pass
                else:
                    # An operator declines the arities it has no overload for.
                    if result is not NotImplemented and not static and position == 0:
                        pytest.fail(f"{cls.__name__}.{name} accepted an uninitialised self")
            if position == 0 and not static:
                assert saw_guard, f"{cls.__name__}.{name}: no call met the guard"


def test_the_message_names_the_class():
    v = glimbar.BaseIntVar.__new__(glimbar.BaseIntVar)
    with pytest.raises(TypeError, match=r"^glimbar\.BaseIntVar object is not initialised"):
        str(v)
    # As an argument of another object's method, and of a constructor.
    with pytest.raises(TypeError, match=MESSAGE):
        glimbar.BaseIntVar(0) + v
    with pytest.raises(TypeError, match=MESSAGE):
        glimbar.FlatIntExpr(v)


def test_a_python_subclass_instance_is_refused_until_initialised():
    class Var(glimbar.BaseIntVar):
        pass

    v = Var.__new__(Var)
    with pytest.raises(TypeError, match=MESSAGE):
        v.index
    Var.__init__(v, 4)
    assert v.index == 4
