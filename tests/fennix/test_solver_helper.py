"""fennix.ModelSolverHelper and SolveStatus with the COIN-OR CLP and CBC back ends."""

import math
import random
import subprocess
import sys
import threading

import fennix
import numpy as np
import pytest
from google.protobuf import text_format
from kelvane.linear_solver import linear_solver_pb2 as pb

NO_SOLUTION = "Accessing a solution value when none has been found."
SAMPLES = "/usr/share/coin/Data/Sample"

# Optimal objective values that HiGHS (the highspy package) finds for the
# same files; bench/bench_fennix_solve.py re-derives them beside CLP and CBC.
SAMPLE_OPTIMA = {
    ("afiro.mps", "clp"): -464.75314285714285,
    ("p0033.mps", "cbc"): 3089.0,
}


def small_lp(integer=False):
    """max 3x + 2y + 1  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x <= 3,  y >= 0.

    LP optimum x=3, y=1 (objective 12); the second row's dual is 2/3.
    """
    b = fennix.Fennix()
    x = fennix.Variable(b, 0.0, 3.0, integer, "x")
    y = fennix.Variable(b, 0.0, math.inf, integer, "y")
    for ub, coeffs in ((4.0, (1.0, 1.0)), (6.0, (1.0, 3.0))):
        ct = b.add_linear_constraint()
        b.set_constraint_upper_bound(ct, ub)
        for var, coeff in zip((0, 1), coeffs):
            b.add_term_to_constraint(ct, var, coeff)
    b.set_maximize(True)
    b.set_var_objective_coefficient(0, 3.0)
    b.set_var_objective_coefficient(1, 2.0)
    b.set_objective_offset(1.0)
    return b, x, y


def half_knapsack():
    """max x + y s.t. 2x + 2y <= 3 over integers in [0, 5]: MIP 1, LP 1.5."""
    b = fennix.Fennix()
    fennix.Variable(b, 0, 5, True, "x")
    fennix.Variable(b, 0, 5, True, "y")
    ct = b.add_linear_constraint()
    b.set_constraint_upper_bound(ct, 3.0)
    b.add_term_to_constraint(ct, 0, 2.0)
    b.add_term_to_constraint(ct, 1, 2.0)
    b.set_maximize(True)
    b.set_var_objective_coefficient(0, 1.0)
    b.set_var_objective_coefficient(1, 1.0)
    return b


def market_split(m=4, n=30, seed=1):
    """A market-split problem with slacks: hard for branch and bound, yet with
    incumbents found early, so a solve runs for minutes unless stopped."""
    rng = random.Random(seed)
    b = fennix.Fennix()
    for j in range(n):
        fennix.Variable(b, 0, 1, True, f"x{j}")
    for i in range(m):
        a = [rng.randint(0, 99) for _ in range(n)]
        plus = fennix.Variable(b, 0.0, math.inf, False, f"plus{i}")
        minus = fennix.Variable(b, 0.0, math.inf, False, f"minus{i}")
        b.set_var_objective_coefficient(plus.index, 1.0)
        b.set_var_objective_coefficient(minus.index, 1.0)
        ct = b.add_linear_constraint()
        b.set_constraint_lower_bound(ct, float(sum(a) // 2))
        b.set_constraint_upper_bound(ct, float(sum(a) // 2))
        for j, coeff in enumerate(a):
            b.add_term_to_constraint(ct, j, float(coeff))
        b.add_term_to_constraint(ct, plus.index, 1.0)
        b.add_term_to_constraint(ct, minus.index, -1.0)
    return b


def request_bytes(model, solver="cbc", **fields):
    return pb.MPModelRequest(model=model, solver_name=solver, **fields).SerializeToString()


# --- SolveStatus ---------------------------------------------------------------


def test_solve_status_values_are_module_attributes():
    assert fennix.OPTIMAL is fennix.SolveStatus.OPTIMAL
    assert int(fennix.INCOMPATIBLE_OPTIONS) == 12
    assert [s.name for s in sorted(fennix.SolveStatus.__members__.values(), key=int)] == [
        "OPTIMAL", "FEASIBLE", "INFEASIBLE", "UNBOUNDED", "ABNORMAL", "NOT_SOLVED",
        "MODEL_IS_VALID", "CANCELLED_BY_USER", "UNKNOWN_STATUS", "MODEL_INVALID",
        "INVALID_SOLVER_PARAMETERS", "SOLVER_TYPE_UNAVAILABLE", "INCOMPATIBLE_OPTIONS",
    ]


# --- Before any solve ------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda h, x: h.variable_values(),
        lambda h, x: h.reduced_costs(),
        lambda h, x: h.dual_values(),
        lambda h, x: h.expression_value(x),
        lambda h, x: h.variable_value(0),
        lambda h, x: h.reduced_cost(0),
        lambda h, x: h.dual_value(0),
        lambda h, x: h.activity(0),
    ],
    ids=["variable_values", "reduced_costs", "dual_values", "expression_value",
         "variable_value", "reduced_cost", "dual_value", "activity"],
)
def test_accessors_without_response_raise(call):
    _, x, _ = small_lp()
    helper = fennix.ModelSolverHelper("clp")
    assert not helper.has_response()
    assert not helper.has_solution()
    assert helper.status() == fennix.UNKNOWN_STATUS
    with pytest.raises(RuntimeError, match=f"^{NO_SOLUTION}$"):
        call(helper, x)


# --- Linear and mixed-integer solves -----------------------------------------------


@pytest.mark.parametrize("solver", ["clp", "cbc", "CLP"])
def test_lp_values_duals_reduced_costs_activities(solver):
    b, x, y = small_lp()
    helper = fennix.ModelSolverHelper(solver)
    assert helper.solver_is_supported()
    helper.solve(b)
    assert helper.status() == fennix.OPTIMAL
    assert helper.status() == 0
    assert helper.has_solution()
    assert helper.objective_value() == pytest.approx(12.0)
    assert helper.best_objective_bound() == pytest.approx(12.0)
    np.testing.assert_allclose(helper.variable_values(), [3.0, 1.0], atol=1e-9)
    np.testing.assert_allclose(helper.dual_values(), [0.0, 2.0 / 3.0], atol=1e-9)
    np.testing.assert_allclose(helper.reduced_costs(), [7.0 / 3.0, 0.0], atol=1e-9)
    assert helper.dual_value(1) == pytest.approx(2.0 / 3.0)
    assert helper.reduced_cost(0) == pytest.approx(7.0 / 3.0)
    assert [helper.activity(0), helper.activity(1)] == pytest.approx([4.0, 6.0])
    assert helper.expression_value(x + 2.0 * y + 1.0) == pytest.approx(6.0)
    assert helper.expression_value(y) == pytest.approx(1.0)
    assert helper.wall_time() >= 0.0 and helper.user_time() >= 0.0
    response = helper.response()
    assert isinstance(response, pb.MPSolutionResponse)
    assert response.status == pb.MPSOLVER_OPTIMAL


def test_vector_accessors_return_fresh_float64_arrays():
    b, _, _ = small_lp()
    helper = fennix.ModelSolverHelper("clp")
    helper.solve(b)
    values = helper.variable_values()
    assert values.dtype == np.float64 and values.ndim == 1
    values[:] = -1.0
    np.testing.assert_allclose(helper.variable_values(), [3.0, 1.0], atol=1e-9)


def test_mip_with_cbc_and_not_with_clp():
    b = half_knapsack()
    helper = fennix.ModelSolverHelper("cbc")
    helper.solve(b)
    assert helper.status() == fennix.OPTIMAL
    assert helper.objective_value() == pytest.approx(1.0)
    assert helper.best_objective_bound() == pytest.approx(1.0)
    assert sum(helper.variable_values()) == pytest.approx(1.0)
    assert helper.activity(0) == pytest.approx(2.0)
    # A MIP has no duals or reduced costs: empty arrays, and IndexError by index.
    assert helper.dual_values().shape == (0,)
    assert helper.reduced_costs().shape == (0,)
    with pytest.raises(IndexError):
        helper.dual_value(0)

    clp = fennix.ModelSolverHelper("clp")
    clp.solve(b)
    assert clp.status() == fennix.INCOMPATIBLE_OPTIONS
    assert not clp.has_solution()


@pytest.mark.parametrize("solver", ["clp", "cbc"])
@pytest.mark.parametrize("index", [-1, 2, 2**31 - 1])
def test_index_accessors_check_the_index(solver, index):
    b, _, _ = small_lp()
    helper = fennix.ModelSolverHelper(solver)
    helper.solve(b)
    for call in (helper.variable_value, helper.reduced_cost, helper.dual_value,
                 helper.activity):
        with pytest.raises(IndexError):
            call(index)


def infeasible(integer):
    b = fennix.Fennix()
    fennix.Variable(b, 0.0, 1.0, integer, "x")
    ct = b.add_linear_constraint()
    b.set_constraint_lower_bound(ct, 2.0)
    b.add_term_to_constraint(ct, 0, 1.0)
    return b


def unbounded(integer):
    b = fennix.Fennix()
    fennix.Variable(b, 0.0, math.inf, integer, "x")
    b.set_maximize(True)
    b.set_var_objective_coefficient(0, 1.0)
    return b


@pytest.mark.parametrize(
    "make, integer, solver, status",
    [
        (infeasible, False, "clp", fennix.INFEASIBLE),
        (infeasible, True, "cbc", fennix.INFEASIBLE),
        (unbounded, False, "clp", fennix.UNBOUNDED),
        (unbounded, True, "cbc", fennix.UNBOUNDED),
    ],
)
def test_infeasible_and_unbounded(make, integer, solver, status):
    helper = fennix.ModelSolverHelper(solver)
    helper.solve(make(integer))
    assert helper.status() == status
    assert helper.has_response() and not helper.has_solution()
    assert helper.variable_values().shape == (0,)
    with pytest.raises(RuntimeError, match=f"^{NO_SOLUTION}$"):
        helper.variable_value(0)
    with pytest.raises(RuntimeError, match=f"^{NO_SOLUTION}$"):
        helper.activity(0)


def test_integer_infeasible_although_lp_feasible():
    b = fennix.Fennix()
    fennix.Variable(b, 0, 1, True, "x")
    fennix.Variable(b, 0, 1, True, "y")
    ct = b.add_linear_constraint()
    b.set_constraint_lower_bound(ct, 1.0)
    b.set_constraint_upper_bound(ct, 1.0)
    b.add_term_to_constraint(ct, 0, 2.0)
    b.add_term_to_constraint(ct, 1, 2.0)
    helper = fennix.ModelSolverHelper("cbc")
    helper.solve(b)
    assert helper.status() == fennix.INFEASIBLE


def test_enforced_constraint_is_honoured():
    # z = 1 forces x <= 2; the reward on z makes it worth it: max x + 9z -> 11.
    b = fennix.Fennix()
    fennix.Variable(b, 0.0, 10.0, False, "x")
    fennix.Variable(b, 0, 1, True, "z")
    ct = b.add_enforced_linear_constraint()
    b.set_enforced_constraint_upper_bound(ct, 2.0)
    b.add_term_to_enforced_constraint(ct, 0, 1.0)
    b.set_enforced_constraint_indicator_variable_index(ct, 1)
    b.set_enforced_constraint_indicator_value(ct, True)
    b.set_maximize(True)
    b.set_var_objective_coefficient(0, 1.0)
    b.set_var_objective_coefficient(1, 9.0)
    helper = fennix.ModelSolverHelper("cbc")
    helper.solve(b)
    assert helper.status() == fennix.OPTIMAL
    np.testing.assert_allclose(helper.variable_values(), [2.0, 1.0], atol=1e-6)
    # With x unbounded above no finite big-M exists.
    b.set_var_upper_bound(0, math.inf)
    helper.solve(b)
    assert helper.status() == fennix.MODEL_INVALID


def test_hint_becomes_the_first_incumbent():
    # max sum((j + 1) x_j) with at most two of five Booleans; the search is cut
    # off at once, so only the hint can provide a solution.
    b = fennix.Fennix()
    for j in range(5):
        fennix.Variable(b, 0, 1, True, f"x{j}")
        b.set_var_objective_coefficient(j, j + 1.0)
    ct = b.add_linear_constraint()
    b.set_constraint_upper_bound(ct, 2.0)
    for j in range(5):
        b.add_term_to_constraint(ct, j, 1.0)
    b.set_maximize(True)
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_solver_specific_parameters("max_nodes=0 cuts=off heuristics=off")
    helper.solve(b)
    assert helper.status() == fennix.NOT_SOLVED
    b.add_hint(0, 1.0)
    b.add_hint(1, 1.0)
    helper.solve(b)
    assert helper.status() == fennix.FEASIBLE
    np.testing.assert_allclose(helper.variable_values(), [1, 1, 0, 0, 0])
    assert helper.objective_value() == pytest.approx(3.0)
    assert helper.best_objective_bound() == pytest.approx(9.0)


# --- Hostile input -------------------------------------------------------------


def test_solve_none_raises_and_keeps_the_response():
    helper = fennix.ModelSolverHelper("clp")
    with pytest.raises(RuntimeError, match="^$"):
        helper.solve(None)
    assert not helper.has_response()
    helper.solve(small_lp()[0])
    with pytest.raises(RuntimeError, match="^$"):
        helper.solve(None)
    assert helper.status() == fennix.OPTIMAL


@pytest.mark.parametrize(
    "edit",
    [
        lambda m: m.constraint[0].var_index.__setitem__(0, 99),
        lambda m: m.constraint[0].var_index.__setitem__(0, -5),
        lambda m: setattr(m.variable[0], "lower_bound", math.nan),
        lambda m: setattr(m.variable[1], "lower_bound", 7.0),
        lambda m: m.constraint[1].coefficient.append(1.0),
        lambda m: setattr(m.constraint[0], "upper_bound", -math.inf),
    ],
    ids=["index", "negative_index", "nan_bound", "lower_above_upper", "lengths",
         "upper_minus_inf"],
)
@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_invalid_models_give_model_invalid(edit, solver):
    model = fennix.to_mpmodel_proto(small_lp()[0])
    model.variable[1].upper_bound = 5.0
    edit(model)
    helper = fennix.ModelSolverHelper(solver)
    response = pb.MPSolutionResponse.FromString(
        helper.solve_serialized_request(request_bytes(model, solver)))
    assert response.status == pb.MPSOLVER_MODEL_INVALID
    assert helper.status() == fennix.MODEL_INVALID
    assert helper.status_string()


# Badly scaled models that once made the COIN-OR libraries assert (which
# aborts the process) or loop in a heuristic; each must simply get a status.
EXTREME_MODELS = {
    "strong_branching_hot_start": """
        maximize: true objective_offset: 1
        variable { lower_bound: 0 upper_bound: 1 objective_coefficient: -1 is_integer: true }
        variable { lower_bound: 0 upper_bound: 1 objective_coefficient: -1e6 }
        constraint { lower_bound: 1e-06 upper_bound: 1 var_index: [0, 1] coefficient: [0, 1] }
        general_constraint { indicator_constraint { var_index: 0 var_value: 0 constraint {
            lower_bound: -1e20 upper_bound: 1e-09 var_index: [1, 0] coefficient: [1e12, -3] } } }
        general_constraint { indicator_constraint { var_index: 0 var_value: 1 constraint {
            lower_bound: -1e6 upper_bound: 1e6 var_index: [1, 1] coefficient: [0, -1e6] } } }
    """,
    "probing_bounds": """
        maximize: true objective_offset: 1
        variable { lower_bound: -inf upper_bound: 1 objective_coefficient: -3 is_integer: true }
        variable { lower_bound: 0 upper_bound: 1 objective_coefficient: 2.5 }
        variable { lower_bound: -inf upper_bound: 0.5 objective_coefficient: 2.5 is_integer: true }
        variable { lower_bound: 0.5 upper_bound: 1e12 objective_coefficient: -1 }
        constraint { var_index: [0, 0, 2, 3] coefficient: [-1, 0, 2.5, -1e6]
                     lower_bound: -2e9 upper_bound: -3 }
        constraint { var_index: 1 coefficient: 0 lower_bound: 0 upper_bound: 1e20 }
        constraint { var_index: [2, 1, 1] coefficient: [1e15, 1e12, 1e-09]
                     lower_bound: -1e6 upper_bound: 1e12 }
    """,
    "presolve_implied_free": """
        variable { lower_bound: -inf upper_bound: 2.5 objective_coefficient: 1e15 }
        variable { lower_bound: 0 upper_bound: 1e20 objective_coefficient: 1 is_integer: true }
        variable { lower_bound: -1e12 upper_bound: 0.5 objective_coefficient: 1e-09 }
        variable { lower_bound: 0 upper_bound: 1 objective_coefficient: -3 }
        constraint { var_index: [0, 3] coefficient: [-1e6, 0] lower_bound: -inf upper_bound: 2e9 }
        constraint { lower_bound: -1e6 upper_bound: 2e9 }
        constraint { var_index: [3, 1, 2, 2] coefficient: [-1, 1e15, -1, 1e15]
                     lower_bound: -1e20 upper_bound: -1e12 }
        constraint { var_index: [0, 1, 1, 2] coefficient: [1e6, 1e15, 2.5, 1]
                     lower_bound: -1e20 upper_bound: 1e15 }
    """,
    "rounding_heuristic_loop": """
        objective_offset: 1
        variable { lower_bound: -1e29 upper_bound: 1e15 objective_coefficient: 2.5 is_integer: true }
        variable { lower_bound: -1 upper_bound: 1e31 objective_coefficient: -1 is_integer: true }
        variable { lower_bound: -inf upper_bound: -1e15 objective_coefficient: 2.5 }
        variable { lower_bound: 0 upper_bound: 1 objective_coefficient: 1e-12 is_integer: true }
        constraint { var_index: [1, 0, 2] coefficient: [1e-12, -3, -1e15]
                     lower_bound: -1e20 upper_bound: 1e29 }
        constraint { var_index: 3 coefficient: 1 lower_bound: -1 upper_bound: 1e-12 }
        constraint { lower_bound: -1e29 upper_bound: inf }
    """,
    "objective_beyond_solver_range": """
        variable { lower_bound: -3 upper_bound: -3 objective_coefficient: 1e29 }
        variable { lower_bound: 0 upper_bound: 1 objective_coefficient: 1 is_integer: true }
    """,
}


@pytest.mark.parametrize("solver", ["clp", "cbc"])
@pytest.mark.parametrize("name", sorted(EXTREME_MODELS))
def test_extreme_models_get_a_status(name, solver):
    model = text_format.Parse(EXTREME_MODELS[name], pb.MPModelProto())
    helper = fennix.ModelSolverHelper(solver)
    out = helper.solve_serialized_request(
        request_bytes(model, solver, solver_time_limit_seconds=5.0))
    assert pb.MPSolutionResponse.FromString(out).status != pb.MPSOLVER_UNKNOWN_STATUS


@pytest.mark.parametrize(
    "text, status",
    [
        # No integer lies in [0.2, 0.8].
        ("variable { lower_bound: 0.2 upper_bound: 0.8 is_integer: true }", fennix.INFEASIBLE),
        # Beyond what CBC's integer arithmetic takes.
        ("variable { lower_bound: 0 upper_bound: 1e12 is_integer: true }", fennix.MODEL_INVALID),
        ("variable { lower_bound: 0 upper_bound: 1 objective_coefficient: 1e13 }",
         fennix.MODEL_INVALID),
        ("variable { lower_bound: 0 upper_bound: 1 objective_coefficient: 1e12 }",
         fennix.OPTIMAL),
        # 1e20 and beyond mean no bound, as in MPS files.
        ("variable { lower_bound: -1e20 upper_bound: 1e30 objective_coefficient: 1 }",
         fennix.UNBOUNDED),
    ],
)
def test_numeric_limits(text, status):
    helper = fennix.ModelSolverHelper("cbc")
    helper.solve_serialized_request(request_bytes(text_format.Parse(text, pb.MPModelProto())))
    assert helper.status() == status


def test_unknown_solver():
    helper = fennix.ModelSolverHelper("no-such-solver")
    assert not helper.solver_is_supported()
    assert not helper.interrupt_solve()
    helper.solve(small_lp()[0])
    assert helper.status() == fennix.SOLVER_TYPE_UNAVAILABLE
    assert helper.has_response() and not helper.has_solution()


@pytest.mark.parametrize(
    "solver, params, status",
    [
        ("cbc", "max_nodes=100, relative_gap=0.0\ncuts=off", fennix.OPTIMAL),
        ("clp", "algorithm=primal presolve=off", fennix.OPTIMAL),
        ("cbc", "-import /etc/passwd", fennix.INVALID_SOLVER_PARAMETERS),
        ("cbc", "writeSolution=/tmp/x", fennix.INVALID_SOLVER_PARAMETERS),
        ("clp", "max_nodes=3", fennix.INVALID_SOLVER_PARAMETERS),
        ("cbc", "max_nodes=many", fennix.INVALID_SOLVER_PARAMETERS),
    ],
)
def test_solver_specific_parameters_whitelist(solver, params, status):
    helper = fennix.ModelSolverHelper(solver)
    helper.set_solver_specific_parameters(params)
    helper.solve(small_lp()[0])
    assert helper.status() == status


@pytest.mark.parametrize("bad", [None, 5, small_lp])
def test_expression_value_refuses_non_expressions(bad):
    b, x, y = small_lp()
    helper = fennix.ModelSolverHelper("clp")
    helper.solve(b)
    with pytest.raises(TypeError):
        helper.expression_value(bad)
    with pytest.raises(TypeError):
        helper.expression_value(x <= 2.0)


# --- Serialised requests ---------------------------------------------------------


@pytest.mark.parametrize("wrap", [bytes, bytearray])
def test_serialized_request_round_trip(wrap):
    model = fennix.to_mpmodel_proto(half_knapsack())
    raw = pb.MPModelRequest(
        model=model, solver_type=pb.MPModelRequest.CBC_MIXED_INTEGER_PROGRAMMING
    ).SerializeToString()
    helper = fennix.ModelSolverHelper("clp")
    out = helper.solve_serialized_request(wrap(raw))
    assert type(out) is bytes
    response = pb.MPSolutionResponse.FromString(out)
    assert response.status == pb.MPSOLVER_OPTIMAL
    assert response.objective_value == pytest.approx(1.0)
    assert list(response.variable_value) == list(helper.variable_values())
    assert helper.status() == fennix.OPTIMAL


def test_serialized_request_as_str_is_read_as_utf8():
    # A model with one default variable, for "cbc": all ASCII bytes.
    raw = pb.MPModelRequest(model=pb.MPModelProto(variable=[pb.MPVariableProto()]),
                            solver_name="cbc").SerializeToString()
    helper = fennix.ModelSolverHelper("clp")
    out = helper.solve_serialized_request(raw.decode("ascii"))
    assert type(out) is bytes
    response = pb.MPSolutionResponse.FromString(out)
    assert response.status == pb.MPSOLVER_OPTIMAL
    assert list(response.variable_value) == [0.0]


def test_serialized_request_settings_come_from_the_request():
    model = fennix.to_mpmodel_proto(small_lp()[0])
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_solver_specific_parameters("not a parameter")
    response = pb.MPSolutionResponse.FromString(helper.solve_serialized_request(
        pb.MPModelRequest(model=model).SerializeToString()))  # CLP by default
    assert response.status == pb.MPSOLVER_OPTIMAL
    assert len(response.dual_value) == 2
    response = pb.MPSolutionResponse.FromString(helper.solve_serialized_request(
        request_bytes(model, "clp", solver_specific_parameters="cuts=off")))
    assert response.status == pb.MPSOLVER_MODEL_INVALID_SOLVER_PARAMETERS


@pytest.mark.parametrize("raw", [b"\xff", b"\x0a\x05abc", bytearray(b"\x08")])
def test_unparsable_request(raw):
    helper = fennix.ModelSolverHelper("clp")
    with pytest.raises(ValueError, match=r"^Unable to parse request as MPModelRequest\.$"):
        helper.solve_serialized_request(raw)
    assert not helper.has_response()


def test_request_without_model_is_answered():
    helper = fennix.ModelSolverHelper("clp")
    out = helper.solve_serialized_request("")
    assert pb.MPSolutionResponse.FromString(out).status == pb.MPSOLVER_MODEL_INVALID
    with pytest.raises(TypeError):
        helper.solve_serialized_request(12)


# --- Log callback ------------------------------------------------------------------


@pytest.mark.parametrize("solver, make", [("clp", lambda: small_lp()[0]), ("cbc", half_knapsack)])
def test_log_callback_alone_receives_the_lines(solver, make, capfd):
    # The callback is enough (enable_output adds nothing); nothing of it goes
    # to standard output, and without either there are no lines.
    lines = []
    helper = fennix.ModelSolverHelper(solver)
    helper.set_log_callback(lines.append)
    helper.solve(make())
    assert lines and all(isinstance(line, str) and "\n" not in line for line in lines)
    alone = list(lines)
    helper.enable_output(True)
    helper.solve(make())
    assert lines[len(alone):] == alone
    count = len(lines)
    helper.clear_log_callback()
    helper.enable_output(False)
    helper.solve(make())
    assert len(lines) == count
    assert capfd.readouterr().out == ""


def test_log_callback_cleared_during_a_solve_ends_its_lines(capfd):
    helper = fennix.ModelSolverHelper("cbc")
    lines = []

    def callback(line):
        lines.append(line)
        helper.clear_log_callback()

    helper.set_log_callback(callback)
    helper.solve(half_knapsack())
    assert len(lines) == 1
    assert helper.status() == fennix.OPTIMAL
    assert capfd.readouterr().out == ""


def test_log_callback_rejects_non_callables():
    with pytest.raises(TypeError):
        fennix.ModelSolverHelper("clp").set_log_callback(5)


def test_output_without_callback_goes_to_stdout(capfd):
    lines = []
    helper = fennix.ModelSolverHelper("clp")
    helper.set_log_callback(lines.append)
    helper.set_log_callback(None)  # None clears the callback
    helper.enable_output(True)
    helper.solve(small_lp()[0])
    assert lines == []
    assert "Clp" in capfd.readouterr().out


class LogFailure(Exception):
    pass


@pytest.mark.parametrize("solver, make", [("clp", lambda: small_lp()[0]), ("cbc", half_knapsack)])
def test_raising_log_callback_stops_the_solve_and_raises(solver, make):
    calls = []

    def callback(line):
        calls.append(line)
        raise LogFailure("from the callback")

    helper = fennix.ModelSolverHelper(solver)
    helper.enable_output(True)
    helper.set_log_callback(callback)
    with pytest.raises(LogFailure, match="from the callback"):
        helper.solve(make())
    assert len(calls) == 1
    assert helper.has_response()
    # The helper stays usable.
    helper.clear_log_callback()
    helper.enable_output(False)
    helper.solve(make())
    assert helper.status() == fennix.OPTIMAL


def test_raising_log_callback_in_serialized_request():
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_log_callback(lambda line: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        helper.solve_serialized_request(request_bytes(
            fennix.to_mpmodel_proto(half_knapsack()), enable_internal_solver_output=True))


# --- Threads -------------------------------------------------------------------


def run_in_background(helper, builder):
    """Solves `builder` with output on, in another thread; returns the thread."""
    helper.set_time_limit_in_seconds(60.0)
    helper.enable_output(True)
    thread = threading.Thread(target=helper.solve, args=(builder,))
    thread.start()
    return thread


def test_interrupt_solve_ends_a_long_mip_early():
    helper = fennix.ModelSolverHelper("cbc")
    started = threading.Event()
    helper.set_log_callback(lambda line: started.set())
    thread = run_in_background(helper, market_split())
    assert started.wait(30)
    # The solve resets the flag when it starts; keep asking until it ends.
    while thread.is_alive():
        assert helper.interrupt_solve() is True
        thread.join(0.05)
    assert helper.status() in (fennix.CANCELLED_BY_USER, fennix.FEASIBLE)
    assert "interrupted" in helper.status_string()
    if helper.status() == fennix.FEASIBLE:
        values = helper.variable_values()
        assert values.shape == (38,)
        assert helper.objective_value() == pytest.approx(values[30:].sum())
        assert helper.best_objective_bound() <= helper.objective_value() + 1e-6


def test_replacing_the_log_callback_during_a_solve():
    helper = fennix.ModelSolverHelper("cbc")
    seen = []
    started = threading.Event()

    def first(line):
        started.set()

    helper.set_log_callback(first)
    thread = run_in_background(helper, market_split(seed=2))
    assert started.wait(30)
    for i in range(200):
        if i % 2:
            helper.clear_log_callback()
        else:
            helper.set_log_callback(lambda line, i=i: seen.append(i))
    helper.set_log_callback(lambda line: seen.append("last"))
    while thread.is_alive():
        helper.interrupt_solve()
        thread.join(0.05)
    assert helper.has_response()


# Four threads share one helper: solves, serialized requests, setters and
# accessors all at once.  Every solve ends with one of the models' own
# answers; a serialized request answers for its own model.  In a child (a
# fault here used to be a SIGSEGV or a "double free" abort).
SHARED_HELPER = """
import random, sys, threading
import fennix
from kelvane.linear_solver import linear_solver_pb2 as pb

solver = sys.argv[1]
integer = solver == "cbc"

def model(seed):
    rng = random.Random(seed)
    b = fennix.Fennix()
    for j in range(12):
        fennix.Variable(b, 0, 10, integer, f"x{j}")
    for i in range(6):
        ct = b.add_linear_constraint()
        b.set_constraint_upper_bound(ct, rng.randint(20, 40))
        for j in range(12):
            b.add_term_to_constraint(ct, j, rng.randint(1, 9))
    b.set_maximize(True)
    for j in range(12):
        b.set_var_objective_coefficient(j, rng.randint(1, 9))
    return b

models = [model(seed) for seed in range(4)]
optima = []
for b in models:
    alone = fennix.ModelSolverHelper(solver)
    alone.solve(b)
    assert alone.status() == fennix.OPTIMAL
    optima.append(alone.objective_value())
requests = [pb.MPModelRequest(model=fennix.to_mpmodel_proto(b), solver_name=solver)
            .SerializeToString() for b in models]

helper = fennix.ModelSolverHelper(solver)
failures = []

def work(k):
    try:
        for i in range(40):
            helper.set_time_limit_in_seconds(100.0 + k)
            helper.set_solver_specific_parameters("presolve=off" if (i + k) % 2 else "")
            helper.enable_output(i % 3 == 0)
            helper.set_log_callback(lambda line: None)
            if i % 2:
                answer = pb.MPSolutionResponse.FromString(
                    helper.solve_serialized_request(requests[k]))
                assert answer.status == pb.MPSOLVER_OPTIMAL, answer
                assert abs(answer.objective_value - optima[k]) < 1e-6, answer
            else:
                helper.solve(models[k])
            # Another thread's solve may have ended since: any model's answer.
            status, objective = helper.status(), helper.objective_value()
            assert status == fennix.OPTIMAL, (status, helper.status_string())
            assert min(abs(objective - v) for v in optima) < 1e-6, (objective, optima)
            assert helper.variable_values().shape == (12,)
            assert helper.response().status == pb.MPSOLVER_OPTIMAL
            helper.variable_value(3), helper.activity(2), helper.status_string()
            assert helper.expression_value(fennix.LinearExpr.term(1.0, 2.0, constant=1.0)) == 3.0
    except Exception as e:  # noqa: BLE001 - reported by the parent
        failures.append(repr(e))

threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(failures or "ok")
"""


@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_one_helper_shared_by_four_threads(solver):
    result = subprocess.run([sys.executable, "-c", SHARED_HELPER, solver],
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.strip() == "ok"


def test_a_second_solve_waits_for_the_first_which_can_still_be_interrupted():
    helper = fennix.ModelSolverHelper("cbc")
    started = threading.Event()
    helper.set_log_callback(lambda line: started.set())
    answers = []
    # The first solve logs (its request turns output on) and runs for minutes.
    request = request_bytes(fennix.to_mpmodel_proto(market_split()),
                            solver_time_limit_seconds=120.0,
                            enable_internal_solver_output=True)
    first = threading.Thread(target=lambda: answers.append(
        pb.MPSolutionResponse.FromString(helper.solve_serialized_request(request))))
    first.start()
    assert started.wait(30)
    b, _, _ = small_lp(integer=True)
    second = threading.Thread(target=helper.solve, args=(b,))
    second.start()
    second.join(0.3)
    assert second.is_alive()  # waits for the first
    # The next line, the first solve's (the second one is waiting), asks for
    # an interrupt, which reaches the first solve only.
    asked = []

    def interrupt_once(line):
        if not asked:
            asked.append(line)
            helper.interrupt_solve()

    helper.set_log_callback(interrupt_once)
    first.join(120)
    second.join(60)
    assert not first.is_alive() and not second.is_alive()
    assert "interrupted" in answers[0].status_str
    assert helper.status() == fennix.OPTIMAL
    assert helper.objective_value() == pytest.approx(12.0)


def test_a_log_callback_cannot_solve_on_its_own_helper():
    helper = fennix.ModelSolverHelper("clp")
    b, _, _ = small_lp()
    helper.enable_output(True)
    helper.set_log_callback(lambda line: helper.solve(b))
    with pytest.raises(RuntimeError, match="solving already in this thread"):
        helper.solve(b)
    helper.clear_log_callback()
    helper.solve(b)  # the helper is usable again
    assert helper.status() == fennix.OPTIMAL


# Ctrl-C during a solve: the interpreter's own SIGINT handler stays in place
# (CLP used to install one of its own, which ended the simplex as if on its
# iteration limit and swallowed the signal), so the KeyboardInterrupt comes
# once the solve returns.  In a child that sends itself SIGINT mid-solve; the
# log callback is a builtin, which runs no Python code that could take the
# interrupt earlier.  ("cbc" hands this linear program to CLP as well.)
CTRL_C = """
import os, signal, sys, threading, time
import numpy as np, scipy.sparse as sp
import fennix

rng = np.random.default_rng(3)
n, m = 4000, 2000
matrix = sp.random(m, n, density=8.0 / m, random_state=4, format="csr",
                   data_rvs=lambda k: rng.integers(1, 100, k).astype(float))
b = fennix.Fennix()
b.fill_model_from_sparse_data(
    np.zeros(n), np.full(n, 50.0), -rng.integers(1, 100, n).astype(float),
    np.full(m, -np.inf), rng.integers(500, 5000, m).astype(float), matrix)
helper = fennix.ModelSolverHelper(sys.argv[1])
lines = []
helper.enable_output(True)
helper.set_log_callback(lines.append)

def press_ctrl_c():
    while not lines:
        time.sleep(0.001)
    time.sleep(0.05)
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=press_ctrl_c, daemon=True).start()
try:
    helper.solve(b)
    time.sleep(5)  # the signal is handled here at the latest
    print("no KeyboardInterrupt", helper.status().name, helper.status_string())
except KeyboardInterrupt:
    print("KeyboardInterrupt", helper.status().name)
"""


@pytest.mark.parametrize("solver", ["clp", "cbc"])
def test_ctrl_c_during_a_solve_reaches_the_interpreter(solver):
    result = subprocess.run([sys.executable, "-c", CTRL_C, solver],
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.strip() == "KeyboardInterrupt OPTIMAL"


@pytest.mark.parametrize("through_request", [False, True])
def test_time_limit_is_honoured(through_request):
    helper = fennix.ModelSolverHelper("cbc")
    if through_request:
        helper.solve_serialized_request(request_bytes(
            fennix.to_mpmodel_proto(market_split()), solver_time_limit_seconds=0.5))
    else:
        helper.set_time_limit_in_seconds(0.5)
        helper.solve(market_split())
    assert helper.status() in (fennix.FEASIBLE, fennix.NOT_SOLVED)
    assert "limit" in helper.status_string()


# --- Real models ---------------------------------------------------------------


@pytest.mark.parametrize("name, solver", sorted(SAMPLE_OPTIMA))
def test_coin_samples_reach_the_known_optimum(name, solver):
    b = fennix.Fennix()
    assert b.import_from_mps_file(f"{SAMPLES}/{name}")
    helper = fennix.ModelSolverHelper(solver)
    helper.solve(b)
    assert helper.status() == fennix.OPTIMAL
    assert helper.objective_value() == pytest.approx(SAMPLE_OPTIMA[name, solver], rel=1e-6)
    assert helper.best_objective_bound() == pytest.approx(SAMPLE_OPTIMA[name, solver], rel=1e-6)
