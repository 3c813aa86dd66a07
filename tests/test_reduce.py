"""No class of ours can be pickled, and asking never ends the process:
__reduce__() and __reduce_ex__(n) raise TypeError "cannot pickle" for every
class of every module at every protocol; at protocols 0 and 1 copyreg used to
call the common pybind11 base with the object, whose allocation threw a C++
exception through a C slot.  The enumerations keep pickling from protocol 2.
No other way of making an instance of a type without a bound base (that
common base, a Python subclass of it) ends the process either."""

import copy
import pickle

import pytest

import glimbar

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


def refused(call, *args):
    with pytest.raises(TypeError, match="cannot pickle"):
        call(*args)


def test_every_class_refuses_pickling(bound_class):
    cls = bound_class
    # The refusal comes before the native part is read: an instance made
    # without __init__ stands for every instance of its class.
    obj = cls.__new__(cls)
    refused(obj.__reduce__)
    # Enumerations carry their state (__getstate__/__setstate__), which
    # protocols 2 and up use.
    pickles = "__setstate__" in vars(cls)
    for protocol in PROTOCOLS:
        if protocol < 2 or not pickles:
            refused(obj.__reduce_ex__, protocol)
            refused(pickle.dumps, obj, protocol)
    if not pickles:
        refused(copy.copy, obj)
        refused(copy.deepcopy, obj)
    for member in getattr(cls, "__members__", {}).values():
        refused(member.__reduce__)
        refused(pickle.dumps, member, 1)
        for protocol in PROTOCOLS[2:]:
            assert pickle.loads(pickle.dumps(member, protocol)) == member
        assert copy.deepcopy(member) == member


def test_the_message_names_the_class():
    v = glimbar.BaseIntVar(3)
    with pytest.raises(TypeError, match=r"^cannot pickle 'BaseIntVar' object$"):
        v.__reduce__()
    with pytest.raises(TypeError, match=r"^cannot pickle 'glimbar.BaseIntVar' object$"):
        pickle.dumps(v)


def test_new_is_the_class_own():
    cls = glimbar.BaseIntVar
    assert cls.__new__.__self__ is cls
    assert type(cls.__new__(cls)) is cls
    with pytest.raises(TypeError, match="is not a subtype of glimbar.BaseIntVar"):
        cls.__new__(glimbar.FlatIntExpr)


class StatefulVar(glimbar.BaseIntVar):
    def __getnewargs__(self):
        return ()

    def __getstate__(self):
        return self.index

    def __setstate__(self, index):
        glimbar.BaseIntVar.__init__(self, index)

    def __repr__(self):
        return f"StatefulVar({self.index})"


def test_a_python_subclass_with_its_own_state_still_pickles():
    copied = pickle.loads(pickle.dumps(StatefulVar(7), pickle.HIGHEST_PROTOCOL))
    assert type(copied) is StatefulVar and copied.index == 7
    assert copy.copy(StatefulVar(5)).index == 5
    # Protocols 0 and 1 go through the first native base, which refuses.
    with pytest.raises(TypeError):
        StatefulVar(1).__reduce__()


# Each in a fresh interpreter (before the mend, every one ended the process):
# the code and the start of the TypeError it raises.
ABORTED_BEFORE = {
    "reduce": ("glimbar.BaseIntVar(0).__reduce__()", "cannot pickle 'BaseIntVar' object"),
    "reduce_ex_1": ("glimbar.BaseIntVar(0).__reduce_ex__(1)", "cannot pickle"),
    "pickle_protocol_0": ("pickle.dumps(glimbar.BaseIntVar(0), 0)", "cannot pickle"),
    # copyreg calls the class with the object: no constructor takes it.
    "subclass_reduce": ("class S(glimbar.BaseIntVar):\n    pass\nS(0).__reduce__()", "__init__()"),
    "base_call": ("Base()", "cannot create 'pybind11_object' instances"),
    "base_new": ("Base.__new__(Base)", "cannot create"),
    "class_new_of_base": ("glimbar.BaseIntVar.__new__(Base)", "glimbar.BaseIntVar.__new__(pybind11_object)"),
    "metaclass_call": ("type(Base)('X', (Base,), {})()", "cannot create 'X' instances"),
    "base_subclass_call": ("class X(Base):\n    pass\nX()", "cannot create 'X' instances"),
    "base_subclass_new": ("class X(Base):\n    pass\nBase.__new__(X)", "cannot create 'X' instances"),
    "class_new_of_base_subclass": (
        "class X(Base):\n    pass\nglimbar.BaseIntVar.__new__(X)",
        "glimbar.BaseIntVar.__new__(X): X is not a subtype",
    ),
    "reconstructor": (
        "class X(Base):\n    pass\ncopyreg._reconstructor(X, Base, None)",
        "cannot create 'X' instances",
    ),
    "unpickled_newobj": (
        "pickle.loads(b'\\x80\\x04cglimbar\\nLinearExpr.__base__\\n)\\x81.')",
        "cannot create 'pybind11_object' instances",
    ),
}


@pytest.mark.parametrize("code, message", ABORTED_BEFORE.values(), ids=ABORTED_BEFORE.keys())
def test_no_way_of_making_an_instance_ends_the_process(run_python, code, message):
    body = "\n".join("    " + line for line in code.splitlines())
    result = run_python(
        "import copyreg, pickle, glimbar\n"
        "Base = glimbar.LinearExpr.__base__\n"
        f"try:\n{body}\nexcept TypeError as e:\n    print(e)\n"
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(message), result.stdout


def test_each_module_alone_guards_its_classes(run_python, our_module_name):
    # The first module imported puts the guard in place: each must do it alone.
    result = run_python(
        f"""
        import importlib
        module = importlib.import_module({our_module_name!r})
        for cls in [v for v in vars(module).values()
                    if isinstance(v, type) and hasattr(v, "_pybind11_conduit_v1_")]:
            for call, message in ((cls.__new__(cls).__reduce__, "cannot pickle"),
                                  (cls.__mro__[-2], "cannot create")):
                try:
                    call()
                except TypeError as e:
                    assert str(e).startswith(message), e
                else:
                    raise AssertionError(f"{{cls.__name__}}: {{call}} returned")
        print("ok")
        """
    )
    assert result.stdout == "ok\n", result.stderr
