"""Signature texts and messages that users read."""

import fennix
import glimbar
import pytest


@pytest.mark.parametrize(
    "name, first",
    [
        ("Value", "velmora::sat::python::LinearExpr"),
        ("FloatValue", "velmora::sat::python::LinearExpr"),
        ("BooleanValue", "velmora::sat::python::Literal"),
    ],
)
def test_solution_callback_values_take_unnamed_positional_arguments(name, first):
    doc = getattr(glimbar.SolutionCallback, name).__doc__
    assert f"1. {name}(self: glimbar.SolutionCallback, arg0: {first}) ->" in doc
    assert f"2. {name}(self: glimbar.SolutionCallback, arg0: " in doc
    cb = glimbar.SolutionCallback()
    method = getattr(cb, name)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        method(None)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        method(arg0=1)


def test_response_status_names_the_native_enumeration():
    doc = glimbar.ResponseWrapper.status.__doc__
    assert doc.startswith("status(self: glimbar.ResponseWrapper) -> velmora::sat::CpSolverStatus")


def test_literal_bool_shows_its_own_class():
    assert glimbar.Literal.__bool__.__doc__.startswith("__bool__(self: glimbar.Literal) -> None")
    with pytest.raises(NotImplementedError):
        bool(glimbar.BaseIntVar(0, True))


@pytest.mark.parametrize(
    "value, reason",
    [(1e13, "exceeds the limit of 1e+12 in magnitude"), (float("nan"), "is not a finite number")],
)
def test_fennix_coefficient_refusal_says_why(value, reason):
    b = fennix.Fennix()
    fennix.Variable(b, 0.0, 1.0, False, "x")
    b.set_var_objective_coefficient(0, value)
    helper = fennix.ModelSolverHelper("clp")
    helper.solve(b)
    assert helper.status() == fennix.MODEL_INVALID
    assert helper.status_string().endswith(f", which {reason}.")
