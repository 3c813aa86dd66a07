"""glimbar.ResponseWrapper: direct reads of a solve result."""

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

needs_expressions = pytest.mark.skipif(
    not hasattr(glimbar, "BaseIntVar"),
    reason="the expression classes are not built yet")


def solve(m, **params):
    w = glimbar.SolveWrapper()
    params.setdefault("num_workers", 1)
    w.set_parameters(sat_parameters_pb2.SatParameters(**params))
    return w.solve_and_return_response_wrapper(m)


@pytest.fixture
def optimal():
    """x in [0, 5], b Boolean; minimise 3 - x + 2b subject to x + 4b <= 7."""
    m = cp_model_pb2.CpModelProto()
    m.variables.add(domain=[0, 5])
    m.variables.add(domain=[0, 1])
    ct = m.constraints.add()
    ct.linear.vars.extend([0, 1])
    ct.linear.coeffs.extend([1, 4])
    ct.linear.domain.extend([0, 7])
    m.objective.vars.extend([0, 1])
    m.objective.coeffs.extend([-1, 2])
    m.objective.offset = 3
    return solve(m)


@pytest.fixture
def infeasible():
    m = cp_model_pb2.CpModelProto()
    m.variables.add(domain=[0, 1])
    m.variables.add(domain=[0, 1])
    m.constraints.add().bool_and.literals.extend([0, ~0])
    m.assumptions.append(1)
    return solve(m)


def test_no_constructor():
    with pytest.raises(TypeError, match=": No constructor defined!$"):
        glimbar.ResponseWrapper()


def test_members_of_an_optimal_response(optimal):
    r = optimal
    status = r.status()
    assert type(status) is int and status == cp_model_pb2.OPTIMAL
    assert r.objective_value() == -2.0
    assert r.best_objective_bound() == -2.0
    assert list(r.response().solution) == [5, 0]
    for name in ("num_branches", "num_conflicts", "num_booleans",
                 "num_binary_propagations", "num_integer_propagations",
                 "num_restarts"):
        assert type(getattr(r, name)()) is int, name
    assert r.num_booleans() == 1
    assert r.num_branches() > 0
    for name in ("wall_time", "user_time", "deterministic_time"):
        assert getattr(r, name)() >= 0, name
    assert isinstance(r.solution_info(), str) and r.solution_info()
    assert r.sufficient_assumptions_for_infeasibility() == []
    stats = r.response_stats()
    assert "OPTIMAL" in stats and stats == glimbar.DrovakHelper.\
        solver_response_stats(r.response())


def test_response_returns_a_new_message_each_time(optimal):
    first = optimal.response()
    first.objective_value = 123
    first.solution[0] = 99
    assert optimal.response() is not first
    assert optimal.objective_value() == -2.0
    assert list(optimal.response().solution) == [5, 0]


def test_constants_come_back_unchanged(optimal):
    assert optimal.value(5) == 5
    assert optimal.value(-2**63) == -2**63
    assert optimal.float_value(2.5) == 2.5
    assert optimal.float_value(3) == 3.0
    assert optimal.boolean_value(False) is False
    assert optimal.boolean_value(True) is True


@pytest.mark.parametrize("call", [
    lambda r: r.value(None),
    lambda r: r.float_value(None),
    lambda r: r.boolean_value(None),
    lambda r: r.value(1.5),
    lambda r: r.value(2**63),
    lambda r: r.status(1),
])
def test_argument_rules(optimal, call):
    with pytest.raises(TypeError):
        call(optimal)


def test_keywords(optimal):
    assert optimal.value(value=4) == 4
    assert optimal.float_value(value=0.5) == 0.5
    assert optimal.boolean_value(lit=True) is True


def test_infeasible_response(infeasible):
    assert infeasible.status() == cp_model_pb2.INFEASIBLE
    assert infeasible.sufficient_assumptions_for_infeasibility() == [1]
    assert infeasible.response().solution == []


@needs_expressions
def test_variables_and_literals(optimal):
    x, b = glimbar.BaseIntVar(0), glimbar.BaseIntVar(1, True)
    assert optimal.value(x) == 5
    assert optimal.value(x * 3 - b + 1) == 16
    assert optimal.float_value(x * 0.5) == 2.5
    assert optimal.boolean_value(b) is False
    assert optimal.boolean_value(~b) is True
    with pytest.raises(ValueError,
                       match="^Failed to evaluate linear expression: "):
        optimal.value(x * 0.5)


@needs_expressions
@pytest.mark.parametrize("index", [2, 1000, 2**31 - 1])
def test_literals_outside_the_solution_are_refused(optimal, infeasible, index):
    lit = glimbar.BaseIntVar(index, True)
    for r in (optimal, infeasible):
        with pytest.raises(IndexError):
            r.boolean_value(lit)
        with pytest.raises(IndexError):
            r.boolean_value(~lit)
    with pytest.raises(IndexError):
        infeasible.boolean_value(glimbar.BaseIntVar(0, True))


@needs_expressions
def test_failure_text_from_python_is_not_a_format(optimal):
    class Named(glimbar.BaseIntVar):
        def __repr__(self):
            return "%s%n%% {}"

    x = Named(0)
    with pytest.raises(ValueError) as info:
        optimal.value(x * 0.5)
    assert str(info.value).startswith("Failed to evaluate linear expression: ")
    assert "%s%n%% {}" in str(info.value)
