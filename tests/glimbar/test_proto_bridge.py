"""Messages cross between Python and the toolkit by copy, in both directions."""

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2


@pytest.fixture
def model():
    m = cp_model_pb2.CpModelProto()
    m.variables.add(domain=[0, 5])
    m.objective.vars.append(0)
    m.objective.coeffs.append(-1)
    return m


def test_results_are_fresh_messages(model):
    solver = glimbar.SolveWrapper()
    first = solver.solve(model)
    second = solver.solve(model)
    assert type(first) is cp_model_pb2.CpSolverResponse
    assert first is not second
    assert (first.status, first.solution) == (second.status, second.solution)
    first.solution[0] = 99
    assert second.solution[0] == 5


def test_argument_is_copied(model):
    solver = glimbar.SolveWrapper()
    params = sat_parameters_pb2.SatParameters(max_time_in_seconds=10)
    solver.set_parameters(params)
    params.max_time_in_seconds = -1
    model.variables[0].domain[:] = [0, 5]
    assert solver.solve(model).solution == [5]


@pytest.mark.parametrize(
    "arg, error, text",
    [
        (None, RuntimeError, ""),
        (cp_model_pb2.CpSolverResponse(), TypeError, None),
        (sat_parameters_pb2.SatParameters(), TypeError, None),
        (b"\x08\x01", TypeError, None),
        ("CpModelProto", TypeError, None),
    ],
)
def test_wrong_arguments(arg, error, text):
    with pytest.raises(error) as info:
        glimbar.SolveWrapper().solve(arg)
    if text is not None:
        assert str(info.value) == text
