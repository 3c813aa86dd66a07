"""The dump flags reach glimbar solves: model.pbtxt and response.pbtxt."""

import threading

import pytest
from google.protobuf import text_format

import glimbar
from init import CppBridge, CppFlags
from kelvane.sat import cp_model_pb2


@pytest.fixture(autouse=True)
def restore_flags():
    yield
    CppBridge.set_flags(CppFlags())


def set_flags(**fields):
    flags = CppFlags()
    for name, value in fields.items():
        setattr(flags, name, value)
    CppBridge.set_flags(flags)
    return flags


def small_model():
    # max x + 2y  s.t.  x + y <= 3,  x, y in [0, 2]
    m = cp_model_pb2.CpModelProto(name="dump me")
    m.variables.add(name="x", domain=[0, 2])
    m.variables.add(name="y", domain=[0, 2])
    ct = m.constraints.add()
    ct.linear.vars.extend([0, 1])
    ct.linear.coeffs.extend([1, 1])
    ct.linear.domain.extend([-10, 3])
    m.objective.vars.extend([0, 1])
    m.objective.coeffs.extend([-1, -2])
    return m


def read(path, message_type):
    return text_format.Parse(path.read_text(), message_type())


@pytest.mark.parametrize("prefix", ["run1_", "sub/"])
def test_model_and_response_are_dumped_under_the_prefix(tmp_path, prefix):
    (tmp_path / "sub").mkdir()
    set_flags(
        tarvish_dump_prefix=f"{tmp_path}/{prefix}",
        tarvish_dump_models=True,
        tarvish_dump_response=True,
        tarvish_dump_submodels=True,
    )
    model = small_model()
    response = glimbar.SolveWrapper().solve(model)
    assert response.status == cp_model_pb2.OPTIMAL
    assert read(tmp_path / (prefix + "model.pbtxt"), cp_model_pb2.CpModelProto) == model
    dumped = read(tmp_path / (prefix + "response.pbtxt"), cp_model_pb2.CpSolverResponse)
    assert dumped == response
    # No presolve and no LNS: nothing else is written.
    written = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert written == [prefix + "model.pbtxt", prefix + "response.pbtxt"]


@pytest.mark.parametrize(
    "fields, expected",
    [
        ({}, []),
        ({"tarvish_dump_models": True}, ["model.pbtxt"]),
        ({"tarvish_dump_response": True}, ["response.pbtxt"]),
        ({"tarvish_dump_submodels": True}, []),
    ],
)
def test_each_flag_writes_its_own_file(tmp_path, fields, expected):
    set_flags(tarvish_dump_prefix=f"{tmp_path}/", **fields)
    glimbar.SolveWrapper().solve(small_model())
    assert sorted(p.name for p in tmp_path.iterdir()) == expected


def test_invalid_model_response_is_dumped_too(tmp_path):
    set_flags(tarvish_dump_prefix=f"{tmp_path}/", tarvish_dump_response=True)
    model = cp_model_pb2.CpModelProto()
    model.variables.add(domain=[3, 1])
    response = glimbar.SolveWrapper().solve(model)
    assert response.status == cp_model_pb2.MODEL_INVALID
    dumped = read(tmp_path / "response.pbtxt", cp_model_pb2.CpSolverResponse)
    assert dumped.status == cp_model_pb2.MODEL_INVALID


def test_a_flags_object_changed_later_needs_another_set_flags(tmp_path):
    flags = set_flags(tarvish_dump_prefix=f"{tmp_path}/")
    flags.tarvish_dump_models = True
    glimbar.SolveWrapper().solve(small_model())
    assert not list(tmp_path.iterdir())
    CppBridge.set_flags(flags)
    glimbar.SolveWrapper().solve(small_model())
    assert [p.name for p in tmp_path.iterdir()] == ["model.pbtxt"]


@pytest.mark.parametrize(
    "prefix",
    [
        "{tmp}/missing/dir/",
        "{tmp}/read_only/",
        "{tmp}/nul\0/",
        "{tmp}/a_file/",  # a regular file in the place of a directory
    ],
)
def test_unwritable_prefix_warns_and_the_solve_goes_on(tmp_path, capfd, prefix):
    (tmp_path / "read_only").mkdir(mode=0o500)
    (tmp_path / "a_file").write_text("")
    set_flags(
        stderrthreshold=1,
        tarvish_dump_prefix=prefix.format(tmp=tmp_path),
        tarvish_dump_models=True,
        tarvish_dump_response=True,
    )
    response = glimbar.SolveWrapper().solve(small_model())
    assert response.status == cp_model_pb2.OPTIMAL
    assert response.objective_value == -5
    err = capfd.readouterr().err
    if prefix.startswith("{tmp}/read_only") and (tmp_path / "read_only/model.pbtxt").exists():
        pytest.skip("running as a user that writes anywhere")
    assert "Could not dump the model" in err and "Could not dump the response" in err, err


def test_flags_change_while_solves_run_without_the_lock(tmp_path):
    # Solves release the interpreter lock and read the flags on their own
    # thread; set_flags from another thread meanwhile is safe.
    errors = []

    def solver():
        try:
            for _ in range(20):
                r = glimbar.SolveWrapper().solve(small_model())
                assert r.status == cp_model_pb2.OPTIMAL
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=solver) for _ in range(3)]
    for t in threads:
        t.start()
    for i in range(200):
        set_flags(
            tarvish_dump_prefix=f"{tmp_path}/{i % 7}_",
            tarvish_dump_models=bool(i % 2),
            tarvish_dump_response=bool(i % 3),
            stderrthreshold=i % 4,
        )
    for t in threads:
        t.join()
    assert not errors
    for p in tmp_path.iterdir():
        assert p.name.endswith(".pbtxt"), p.name  # no temporary file left
        message = cp_model_pb2.CpModelProto if p.name.endswith("model.pbtxt") else (
            cp_model_pb2.CpSolverResponse
        )
        read(p, message)  # parses: every dump is complete
