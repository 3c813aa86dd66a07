"""Conversion between QuadraticProgram and MPModelProto, and reading program
files (MPS with QUADOBJ / QMATRIX, binary and text model messages)."""

import math

import numpy as np
import pytest

import fennix
import ravlin
from kelvane.linear_solver import linear_solver_pb2 as lp

INF = math.inf


def small_model(maximize=False):
    m = lp.MPModelProto(name="small", maximize=maximize, objective_offset=1.5)
    m.variable.add(name="x", lower_bound=0, upper_bound=4,
                   objective_coefficient=1.0, is_integer=False)
    m.variable.add(name="y", lower_bound=-INF, upper_bound=INF,
                   objective_coefficient=-2.0, is_integer=False)
    c = m.constraint.add(name="c", lower_bound=1, upper_bound=INF)
    c.var_index.extend([0, 1])
    c.coefficient.extend([1.0, 3.0])
    return m


def test_from_proto_minimise():
    qp = ravlin.qp_from_mpmodel_proto(small_model(), False)
    np.testing.assert_array_equal(qp.objective_vector, [1, -2])
    np.testing.assert_array_equal(qp.variable_lower_bounds, [0, -INF])
    np.testing.assert_array_equal(qp.constraint_matrix.toarray(), [[1, 3]])
    np.testing.assert_array_equal(qp.constraint_lower_bounds, [1])
    assert qp.objective_offset == 1.5 and qp.objective_scaling_factor == 1.0
    assert qp.variable_names is None and qp.problem_name is None
    assert ravlin.is_linear_program(qp)


def test_from_proto_maximise_negates_and_round_trips():
    model = small_model(maximize=True)
    qp = ravlin.qp_from_mpmodel_proto(proto_str=model,
                                      relax_integer_variables=False,
                                      include_names=True)
    np.testing.assert_array_equal(qp.objective_vector, [-1, 2])
    assert qp.objective_offset == -1.5 and qp.objective_scaling_factor == -1.0
    assert qp.problem_name == "small"
    assert qp.variable_names == ["x", "y"] and qp.constraint_names == ["c"]
    back = ravlin.qp_to_mpmodel_proto(qp)
    assert isinstance(back, lp.MPModelProto)
    assert back == model


def test_quadratic_objective_conversion():
    model = small_model()
    q = model.quadratic_objective
    q.qvar1_index.extend([0, 1])
    q.qvar2_index.extend([0, 1])
    q.coefficient.extend([1.5, 0.25])
    qp = ravlin.qp_from_mpmodel_proto(model, False)
    # coefficient * x^2 is 1/2 * Q_jj * x^2.
    np.testing.assert_array_equal(qp.objective_matrix, np.diag([3.0, 0.5]))
    back = ravlin.qp_to_mpmodel_proto(qp)
    assert list(back.quadratic_objective.coefficient) == [1.5, 0.25]
    q.qvar1_index.append(0)
    q.qvar2_index.append(1)
    q.coefficient.append(1.0)
    # The refusal names the columns as the model does.
    with pytest.raises(ValueError, match=r"off-diagonal term 1 \* x \* y;"):
        ravlin.qp_from_mpmodel_proto(model, False)
    model.variable[1].name = ""
    with pytest.raises(ValueError, match=r"term 1 \* x \* variable 1;"):
        ravlin.qp_from_mpmodel_proto(model, False)


def test_integers_and_enforced_constraints():
    model = small_model()
    model.variable[0].is_integer = True
    with pytest.raises(ValueError, match="relax_integer_variables"):
        ravlin.qp_from_mpmodel_proto(model, False)
    assert ravlin.qp_from_mpmodel_proto(model, True).objective_vector.size == 2
    model.general_constraint.add().indicator_constraint.var_index = 0
    with pytest.raises(ValueError, match="enforced"):
        ravlin.qp_from_mpmodel_proto(model, True)


@pytest.mark.parametrize("mutate, message", [
    (lambda m: (m.constraint[0].var_index.append(7),
                m.constraint[0].coefficient.append(1.0)),
     "refers to variable 7"),
    (lambda m: m.constraint[0].coefficient.append(1.0), "coefficients"),
    (lambda m: m.quadratic_objective.qvar1_index.append(0), "lengths"),
])
def test_inconsistent_messages_are_refused(mutate, message):
    model = small_model()
    mutate(model)
    with pytest.raises(ValueError, match=message):
        ravlin.qp_from_mpmodel_proto(model, False)


@pytest.mark.parametrize("call", [
    lambda m: ravlin.qp_from_mpmodel_proto(m),
    lambda m: ravlin.qp_from_mpmodel_proto(m.SerializeToString(), False),
    lambda m: ravlin.qp_from_mpmodel_proto(str(m), False),
    lambda m: ravlin.qp_from_mpmodel_proto(lp.MPVariableProto(), False),
])
def test_from_proto_signature_errors(call):
    with pytest.raises(TypeError):
        call(small_model())


def test_from_proto_none_is_runtime_error():
    with pytest.raises(RuntimeError):
        ravlin.qp_from_mpmodel_proto(None, False)


def test_to_proto_refuses_what_a_message_cannot_carry():
    qp = ravlin.QuadraticProgram()
    qp.resize_and_initialize(2, 1)
    qp.objective_scaling_factor = 2.0
    with pytest.raises(ValueError, match="objective_scaling_factor"):
        ravlin.qp_to_mpmodel_proto(qp)
    qp.objective_scaling_factor = 1.0
    qp.variable_upper_bounds = [1.0]
    with pytest.raises(ValueError, match="variable_upper_bounds"):
        ravlin.qp_to_mpmodel_proto(qp)


QP_HEAD = """NAME qp
ROWS
 N obj
 L c
COLUMNS
 x obj -1 c 1
 y obj -4 c 1
RHS
 rhs c 1
"""


@pytest.mark.parametrize("section", [
    "QUADOBJ\n x x 1\n y y 4\n",
    "QMATRIX\n x x 1\n y y 4\n",
    "QUADOBJ\n x x 1\n y y 4\n x y 0\n",
])
def test_mps_diagonal_qp_is_read_and_solved(tmp_path, section):
    path = tmp_path / "qp.mps"
    path.write_text(QP_HEAD + section + "ENDATA\n")
    qp = ravlin.read_quadratic_program_or_die(str(path), include_names=True)
    assert qp.variable_names == ["x", "y"]
    np.testing.assert_array_equal(qp.objective_matrix, np.diag([1.0, 4.0]))
    from kelvane.ravlin import solvers_pb2
    params = solvers_pb2.PrimalDualHybridGradientParams(
        eps_optimal_relative=1e-9, eps_optimal_absolute=1e-9)
    result = ravlin.primal_dual_hybrid_gradient(qp, params)
    log = result.solve_log
    assert log.termination_reason == 1, log.termination_string
    # min 1/2 (x^2 + 4 y^2) - x - 4 y  s.t. x + y <= 1: x = 0.2, y = 0.8.
    np.testing.assert_allclose(result.primal_solution, [0.2, 0.8], atol=1e-6)
    assert log.primal_objective == pytest.approx(-2.1, abs=1e-7)
    np.testing.assert_allclose(result.dual_solution, [-0.8], atol=1e-6)


@pytest.mark.parametrize("section", [
    "QUADOBJ\n x x 1\n x y 0.5\n",
    "QMATRIX\n x x 1\n x y 0.5\n y x 0.5\n",
])
def test_mps_off_diagonal_qp_is_refused(tmp_path, section):
    path = tmp_path / "qp.mps"
    path.write_text(QP_HEAD + section + "ENDATA\n")
    with pytest.raises(ValueError, match=r"off-diagonal term \S+ \* x \* y;"):
        ravlin.read_quadratic_program_or_die(str(path))
    # The linear model builder refuses a quadratic objective outright.
    assert not fennix.Fennix().import_from_mps_file(str(path))
    assert not fennix.Fennix().import_from_mps_string(
        QP_HEAD + "QUADOBJ\n x x 1\nENDATA\n")


def test_read_model_messages(tmp_path):
    model = small_model()
    binary = tmp_path / "m.pb"
    binary.write_bytes(model.SerializeToString())
    text = tmp_path / "m.pb.txt"
    text.write_text(str(model))
    for path in (binary, text, str(text).encode()):
        qp = ravlin.read_quadratic_program_or_die(
            path if isinstance(path, bytes) else str(path))
        np.testing.assert_array_equal(qp.objective_vector, [1, -2])


@pytest.mark.parametrize("make, error", [
    (lambda d: d / "missing.mps", RuntimeError),
    (lambda d: d, RuntimeError),
    (lambda d: _write(d / "bad.mps", "NAME\nROWS\n N o\nCOLUMNS\n x o z\n"
                      "ENDATA\n"), ValueError),
    (lambda d: _write(d / "bad.pb", "\x00\xff garbage"), ValueError),
    (lambda d: _write(d / "empty.mps", ""), ValueError),
])
def test_read_failures_raise_instead_of_exiting(tmp_path, make, error):
    with pytest.raises(error):
        ravlin.read_quadratic_program_or_die(str(make(tmp_path)))


def test_a_missing_file_whose_name_is_not_utf8_is_a_runtime_error(tmp_path):
    with pytest.raises(RuntimeError) as info:
        ravlin.read_quadratic_program_or_die(bytes(tmp_path) + b"/missing-\xff.mps")
    assert type(info.value) is RuntimeError  # not UnicodeDecodeError
    assert "missing-\ufffd.mps" in str(info.value)


def test_read_refuses_nul_in_name():
    with pytest.raises((RuntimeError, ValueError)):
        ravlin.read_quadratic_program_or_die("a\x00b.mps")


def _write(path, text):
    path.write_bytes(text.encode("latin-1"))
    return path


def test_clp_refuses_a_quadratic_objective():
    # The linear solvers would drop the quadratic part; they refuse it.
    qp = ravlin.qp_from_mpmodel_proto(small_model(), False)
    qp.set_objective_matrix_diagonal([1.0, 1.0])
    request = lp.MPModelRequest(model=ravlin.qp_to_mpmodel_proto(qp),
                                solver_name="clp")
    helper = fennix.ModelSolverHelper("clp")
    response = lp.MPSolutionResponse.FromString(
        helper.solve_serialized_request(request.SerializeToString()))
    assert response.status == lp.MPSOLVER_MODEL_INVALID
    assert "quadratic" in response.status_str
