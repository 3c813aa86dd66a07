import pytest

import glimbar
from glimbar import DrovakHelper
from kelvane.sat import cp_model_pb2
from kelvane.util.python.quillet import Domain


@pytest.fixture
def model():
    m = cp_model_pb2.CpModelProto(name="tiny")
    m.variables.add(name="x", domain=[0, 10])
    m.variables.add(name="b", domain=[0, 1])
    ct = m.constraints.add()
    ct.enforcement_literal.append(1)
    ct.linear.vars.extend([0])
    ct.linear.coeffs.extend([2])
    ct.linear.domain.extend([0, 6])
    m.objective.vars.append(0)
    m.objective.coeffs.append(-1)
    return m


def test_no_constructor():
    with pytest.raises(TypeError, match=": No constructor defined!$"):
        DrovakHelper()


def test_model_stats(model):
    text = DrovakHelper.model_stats(model)
    assert "#Variables: 2" in text and "#linear: 1" in text and "#enforced: 1" in text
    assert DrovakHelper.model_stats(model_proto=cp_model_pb2.CpModelProto()) != ""


def test_solver_response_stats():
    response = cp_model_pb2.CpSolverResponse(status=cp_model_pb2.OPTIMAL, objective_value=3.5)
    text = DrovakHelper.solver_response_stats(response=response)
    assert "status: OPTIMAL" in text and "objective: 3.5" in text


def test_valid_model_validates_to_empty_text(model):
    assert DrovakHelper.validate_model(model) == ""


def _odd_domain(m):
    m.variables[0].domain.append(12)


def _bad_linear_var(m):
    m.constraints[0].linear.vars[0] = 7


def _size_mismatch(m):
    m.constraints[0].linear.coeffs.append(3)


def _non_boolean_literal(m):
    m.constraints[0].enforcement_literal[0] = 0


def _unsorted_domain(m):
    m.variables[0].domain[:] = [5, 6, 0, 1]


def _overflow(m):
    m.variables[0].domain[:] = [0, 2**61]
    m.constraints[0].linear.coeffs[0] = 2**40


def _bad_objective_var(m):
    m.objective.vars[0] = -5


def _nan_objective(m):
    m.objective.offset = float("nan")


def _bad_interval_ref(m):
    m.constraints.add().no_overlap.intervals.append(0)


@pytest.mark.parametrize(
    "corrupt, words",
    [
        (_odd_domain, "odd length"),
        (_bad_linear_var, "invalid variable reference 7"),
        (_size_mismatch, "same size"),
        (_non_boolean_literal, "invalid enforcement literal"),
        (_unsorted_domain, "not sorted"),
        (_overflow, "overflow"),
        (_bad_objective_var, "objective"),
        (_nan_objective, "finite"),
        (_bad_interval_ref, "interval"),
    ],
)
def test_validation_reports_the_first_problem(model, corrupt, words):
    corrupt(model)
    assert words in DrovakHelper.validate_model(model)


def test_variable_domain_is_independent_copy(model):
    v = model.variables[0]
    d = DrovakHelper.variable_domain(variable_proto=v)
    assert isinstance(d, Domain)
    v.domain[:] = [3, 4]
    assert d.flattened_intervals() == [0, 10]
    v.domain.append(9)
    with pytest.raises(ValueError):
        DrovakHelper.variable_domain(v)


# Binary only for ".pb"; every other name gets the text format (fennix's
# proto writer has the opposite default: text only for ".txt" and
# ".textproto").
@pytest.mark.parametrize(
    "suffix, binary",
    [(".txt", False), (".pb", True), (".textproto", False), (".pbtxt", False), (".bin", False), ("", False)],
)
def test_write_model_to_file(tmp_path, model, suffix, binary):
    path = tmp_path / ("model" + suffix)
    assert DrovakHelper.write_model_to_file(model, filename=str(path).encode())
    data = path.read_bytes()
    back = cp_model_pb2.CpModelProto()
    if binary:
        back.ParseFromString(data)
    else:
        from google.protobuf import text_format

        text_format.Parse(data.decode(), back)
    assert back == model


@pytest.mark.parametrize("name", ["", "a\0b", "/nonexistent-dir/x.txt"])
def test_write_model_to_file_failures_return_false(model, name):
    assert DrovakHelper.write_model_to_file(model, name) is False


@pytest.mark.parametrize(
    "call",
    [
        lambda m: DrovakHelper.model_stats(None),
        lambda m: DrovakHelper.validate_model(None),
        lambda m: DrovakHelper.variable_domain(None),
        lambda m: DrovakHelper.write_model_to_file(None, "x.txt"),
    ],
)
def test_none_message_is_an_empty_runtime_error(model, call):
    with pytest.raises(RuntimeError) as info:
        call(model)
    assert str(info.value) == ""


@pytest.mark.parametrize(
    "call",
    [
        lambda m: DrovakHelper.model_stats(cp_model_pb2.CpSolverResponse()),
        lambda m: DrovakHelper.variable_domain(m),
        lambda m: DrovakHelper.validate_model("not a message"),
        lambda m: DrovakHelper.write_model_to_file(m, 42),
        lambda m: DrovakHelper.model_stats(proto=m),
    ],
)
def test_wrong_types_match_no_overload(model, call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(model)


def test_signature_texts_name_the_native_message_types():
    assert DrovakHelper.model_stats.__doc__.startswith(
        "model_stats(model_proto: velmora::sat::CpModelProto) -> str"
    )
    assert DrovakHelper.variable_domain.__doc__.startswith(
        "variable_domain(variable_proto: velmora::sat::IntegerVariableProto) -> "
        "kelvane.util.python.quillet.Domain"
    )
