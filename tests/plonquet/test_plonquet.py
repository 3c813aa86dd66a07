"""plonquet: MPS text to and from velmora.trellum.ModelProto."""

import math
import os
import struct

import pytest

import fennix
import plonquet
from kelvane.linear_solver import linear_solver_pb2
from kelvane.trellum import model_pb2

SAMPLES = "/usr/share/coin/Data/Sample"
INF = math.inf


def model(**fields):
    return model_pb2.ModelProto(**fields)


def variables(lbs, ubs, integers=None, names=None):
    n = len(lbs)
    return model_pb2.VariablesProto(
        ids=range(n), lower_bounds=lbs, upper_bounds=ubs,
        integers=integers or [False] * n, names=names or [])


def sparse(ids, values):
    return model_pb2.SparseDoubleVectorProto(ids=ids, values=values)


def matrix(entries):
    return model_pb2.SparseDoubleMatrixProto(
        row_ids=[e[0] for e in entries], column_ids=[e[1] for e in entries],
        coefficients=[e[2] for e in entries])


def rows(lbs, ubs, names=None):
    return model_pb2.LinearConstraintsProto(
        ids=range(len(lbs)), lower_bounds=lbs, upper_bounds=ubs, names=names or [])


def full_model():
    """Every kind of content that MPS carries."""
    m = model(
        name="full model",
        variables=variables([0, -INF, -2.5, 0, -INF, 1], [10, INF, 3, 1, -1, 1],
                            [False, False, True, True, False, False],
                            ["x", "y", "z", "b", "w", "fixed"]),
        objective=model_pb2.ObjectiveProto(
            maximize=True, offset=-7.25, linear_coefficients=sparse([0, 2, 5], [1.5, -2, 1e-300])),
        linear_constraints=rows([-INF, 1, -4, 2, -INF], [4, INF, 4, 2, INF],
                                ["le", "ge", "range", "eq", "free"]),
        linear_constraint_matrix=matrix([(0, 0, 1), (0, 1, 2), (1, 2, 3.5), (2, 0, -1),
                                         (2, 4, 0.1), (3, 1, 1), (3, 2, 1), (4, 3, 9)]),
    )
    m.indicator_constraints[0].CopyFrom(model_pb2.IndicatorConstraintProto(
        indicator_id=3, expression=sparse([0, 1], [1, 1]), lower_bound=-INF, upper_bound=5, name="ind"))
    m.indicator_constraints[1].CopyFrom(model_pb2.IndicatorConstraintProto(
        indicator_id=3, activate_on_zero=True, expression=sparse([2], [2]), lower_bound=1,
        upper_bound=INF))
    return m


def quadratic_model():
    m = model(variables=variables([0, 0, -1], [INF, 5, 1]),
              linear_constraints=rows([1], [INF]),
              linear_constraint_matrix=matrix([(0, 0, 1), (0, 1, 1)]))
    m.objective.linear_coefficients.CopyFrom(sparse([0], [1]))
    m.objective.quadratic_coefficients.CopyFrom(matrix([(0, 0, 0.5), (0, 1, -1), (1, 1, 3), (1, 2, 0.25)]))
    return m


def with_name(m, objective_name):
    m.objective.name = objective_name
    return m


BUILT = {
    "empty": model(),
    "named empty": model(name="nothing here"),
    "unnamed": model(variables=variables([0, 1], [1, 2]), linear_constraints=rows([0], [1]),
                     linear_constraint_matrix=matrix([(0, 0, 1), (0, 1, -1)])),
    "partly named": model(variables=variables([0, 0, 0], [1, 1, 1], names=["a", "", "c"]),
                          linear_constraints=rows([0, 0], [1, 1], ["", "r"])),
    "utf-8 names": model(name="modèle", variables=variables([0], [1], names=["x_é"]),
                         linear_constraints=rows([0], [1], ["Δ"])),
    "integer and negative bounds": model(variables=variables([0, -5, 0, -INF, INF], [-3, -1, 1, -INF, INF],
                                                             [True, True, True, False, False])),
    "minimise with offset": model(variables=variables([0], [1]),
                                  objective=model_pb2.ObjectiveProto(offset=3.0, linear_coefficients=sparse([0], [-1]))),
    "inexact looking range": model(variables=variables([0], [1]), linear_constraints=rows([0.1], [0.3])),
    "full": full_model(),
    "full with a named objective": with_name(full_model(), "profit"),
    "only an objective name": model(objective=model_pb2.ObjectiveProto(name="z")),
    "quadratic objective": quadratic_model(),
}


@pytest.mark.parametrize("name", sorted(BUILT))
def test_built_models_come_back_equal(name):
    m = BUILT[name]
    text = plonquet.model_proto_to_mps(m)
    assert isinstance(text, str)
    back = plonquet.mps_to_model_proto(text)
    assert isinstance(back, model_pb2.ModelProto)
    assert back == m
    assert plonquet.model_proto_to_mps(back) == text


def _ulps(a, b):
    def key(x):
        (i,) = struct.unpack("<q", struct.pack("<d", x))
        return i if i >= 0 else -(i & 0x7FFFFFFFFFFFFFFF)
    return abs(key(a) - key(b))


# (lower, upper, side that may move): ranged rows with and without a width
# that gives both sides exactly, indicators among them.
RANGES = [
    (1.0, 3.0, None),
    (0.1, 0.3, None),
    (-0.3, 0.1, "lower"),
    (0.29, 0.87, "upper"),
    (-16.95, 0.37, None),
    (-1e30, 7.25, None),
    (1e-300, 1.0, None),
    (-123456.789, -1e-9, None),
]


@pytest.mark.parametrize("lb, ub, moves", RANGES)
@pytest.mark.parametrize("indicator", [False, True])
def test_ranged_rows_are_always_written(lb, ub, moves, indicator):
    m = model(variables=variables([0, 0], [1, 1], [False, True]))
    if indicator:
        m.indicator_constraints[0].CopyFrom(model_pb2.IndicatorConstraintProto(
            indicator_id=1, expression=sparse([0], [1]), lower_bound=lb, upper_bound=ub))
    else:
        m.linear_constraints.CopyFrom(rows([lb], [ub]))
        m.linear_constraint_matrix.CopyFrom(matrix([(0, 0, 1)]))
    text = plonquet.model_proto_to_mps(m)
    back = plonquet.mps_to_model_proto(text)
    got = back.indicator_constraints[0] if indicator else back.linear_constraints
    glb = got.lower_bound if indicator else got.lower_bounds[0]
    gub = got.upper_bound if indicator else got.upper_bounds[0]
    # The side farther from zero may move by one unit in the last place.
    assert (glb == lb) == (moves != "lower") and (gub == ub) == (moves != "upper")
    assert _ulps(glb, lb) <= 1 and _ulps(gub, ub) <= 1
    assert plonquet.model_proto_to_mps(back) == text
    # The same text as fennix's writer, which plonquet goes through.
    b = fennix.Fennix()
    assert b.import_from_mps_string(text)
    assert b.export_to_mps_string() == text


def test_unnamed_elements_are_written_under_their_ids():
    m = model(variables=model_pb2.VariablesProto(ids=[3, 8], lower_bounds=[0, 0], upper_bounds=[1, 1],
                                                  integers=[False, False]),
              linear_constraints=model_pb2.LinearConstraintsProto(ids=[5], lower_bounds=[0], upper_bounds=[1]),
              linear_constraint_matrix=matrix([(5, 3, 1), (5, 8, 2)]))
    m.indicator_constraints[9].CopyFrom(model_pb2.IndicatorConstraintProto(
        indicator_id=8, expression=sparse([3], [1]), lower_bound=0, upper_bound=0))
    text = plonquet.model_proto_to_mps(m)
    for name in ("V3", "V8", "C5", "I9"):
        assert f" {name}" in text
    back = plonquet.mps_to_model_proto(text)
    # Read back with ids 0..n-1; the names keep the original ids.
    assert list(back.variables.ids) == [0, 1]
    assert list(back.variables.names) == ["V3", "V8"]
    assert list(back.linear_constraints.names) == ["C5"]
    assert back.indicator_constraints[0].name == "I9"
    assert back.indicator_constraints[0].indicator_id == 1


def test_explicit_zeros_are_dropped():
    m = model(variables=variables([0, 0], [1, 1]), linear_constraints=rows([0], [1]),
              linear_constraint_matrix=matrix([(0, 0, 0.0), (0, 1, 2.0)]),
              objective=model_pb2.ObjectiveProto(linear_coefficients=sparse([0, 1], [0.0, 1.0])))
    back = plonquet.mps_to_model_proto(plonquet.model_proto_to_mps(m))
    assert list(back.linear_constraint_matrix.column_ids) == [1]
    assert list(back.objective.linear_coefficients.ids) == [1]


def sample_files():
    names = ["afiro.mps", "p0033.mps", "brandy.mps", "exmip1.mps", "share2qp.mps", "lseu.mps"]
    return [pytest.param(n, marks=pytest.mark.skipif(not os.path.exists(f"{SAMPLES}/{n}"), reason="no sample"))
            for n in names]


@pytest.mark.parametrize("name", sample_files())
def test_sample_files_round_trip(name):
    with open(f"{SAMPLES}/{name}") as f:
        original = f.read()
    first = plonquet.mps_to_model_proto(original)
    text = plonquet.model_proto_to_mps(first)
    second = plonquet.mps_to_model_proto(text)
    assert second == first
    assert plonquet.model_proto_to_mps(second) == text


@pytest.mark.parametrize("name, objective_name", [
    pytest.param(n, o, marks=pytest.mark.skipif(not os.path.exists(f"{SAMPLES}/{n}"), reason="no sample"))
    for n, o in [("afiro.mps", ""), ("p0033.mps", "R100"), ("brandy.mps", "10000A"), ("exmip1.mps", "OBJ"),
                 ("share2qp.mps", "000000")]])
def test_the_n_row_name_is_the_objective_name(name, objective_name):
    # afiro's N row is COST, the name given to an objective without one.
    m = plonquet.mps_to_model_proto(open(f"{SAMPLES}/{name}").read())
    assert m.objective.name == objective_name
    assert f"\n N  {objective_name or 'COST'}\n" in plonquet.model_proto_to_mps(m)


@pytest.mark.parametrize("text, objective_name", [
    ("NAME\nROWS\n N first\n N second\nCOLUMNS\n x first 1 second 2\nENDATA\n", "first"),
    ("NAME\nOBJNAME second\nROWS\n N first\n N second\nCOLUMNS\n x first 1 second 2\nENDATA\n", "second"),
    ("NAME\nROWS\n N COST\n L c\nENDATA\n", ""),
    ("NAME\nROWS\n N COST_\n L c\nENDATA\n", "COST_"),
    ("NAME\nROWS\n L COST\n N COST_\nENDATA\n", ""),
    ("NAME\nROWS\n N Δ\nENDATA\n", "Δ"),
])
def test_the_objective_name_read_is_that_of_the_chosen_n_row(text, objective_name):
    m = plonquet.mps_to_model_proto(text)
    assert m.objective.name == objective_name
    assert plonquet.mps_to_model_proto(plonquet.model_proto_to_mps(m)) == m


def test_the_generated_objective_name_is_no_name():
    # Without a name the N row is COST, or COST_ when a row has COST; either
    # reads back as no name, so an objective named that way loses its name,
    # as a variable named V0 does.
    m = model(variables=variables([0], [1]), linear_constraints=rows([0], [1], ["COST"]),
              objective=model_pb2.ObjectiveProto(linear_coefficients=sparse([0], [1])))
    text = plonquet.model_proto_to_mps(m)
    assert "\n N  COST_\n" in text
    assert plonquet.mps_to_model_proto(text) == m
    named = with_name(model(variables=variables([0], [1])), "COST")
    assert plonquet.mps_to_model_proto(plonquet.model_proto_to_mps(named)) == model(variables=variables([0], [1]))


def test_sample_contents():
    afiro = plonquet.mps_to_model_proto(open(f"{SAMPLES}/afiro.mps").read())
    assert afiro.name == "AFIRO"
    assert len(afiro.variables.ids) == 32 and len(afiro.linear_constraints.ids) == 27
    assert len(afiro.linear_constraint_matrix.coefficients) == 83
    assert afiro.variables.names[0] == "X01" and afiro.linear_constraints.names[0] == "R09"
    assert not afiro.objective.maximize and not any(afiro.variables.integers)
    p0033 = plonquet.mps_to_model_proto(open(f"{SAMPLES}/p0033.mps").read())
    assert len(p0033.variables.ids) == 33 and len(p0033.linear_constraints.ids) == 16
    assert all(p0033.variables.integers)


def test_quadobj_and_qmatrix_sections_are_read_as_the_upper_triangle():
    head = "NAME q\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n y c 1\n z c 1\nRHS\n rhs c 4\n"
    for section in ("QUADOBJ\n x x 2\n y x -1\n z z 6\n", "QMATRIX\n x x 2\n x y -1\n y x -1\n z z 6\n"):
        m = plonquet.mps_to_model_proto(head + section + "ENDATA\n")
        q = m.objective.quadratic_coefficients
        # 1/2 x'Qx: half the diagonal, the off-diagonal pair once.
        assert list(zip(q.row_ids, q.column_ids, q.coefficients)) == [(0, 0, 1.0), (0, 1, -1.0), (2, 2, 3.0)]
        assert plonquet.mps_to_model_proto(plonquet.model_proto_to_mps(m)) == m


def test_str_bytes_and_bytearray_give_equal_messages():
    text = plonquet.model_proto_to_mps(BUILT["utf-8 names"])
    messages = [plonquet.mps_to_model_proto(t) for t in (text, text.encode(), bytearray(text.encode()))]
    assert messages[0] == messages[1] == messages[2] == BUILT["utf-8 names"]


# --- Solving what we write with fennix. ----------------------------------------


def solve(builder, solver):
    helper = fennix.ModelSolverHelper(solver)
    helper.solve(builder)
    assert helper.status() == fennix.OPTIMAL
    return helper.objective_value()


@pytest.mark.parametrize("name, solver, optimum", [
    ("afiro.mps", "clp", -464.7531428571),
    ("brandy.mps", "clp", 1518.509896),
    ("p0033.mps", "cbc", 3089.0),
    ("exmip1.mps", "cbc", 3.23684210526),
])
def test_written_mps_is_read_by_fennix_and_solves_to_the_same_optimum(name, solver, optimum):
    path = f"{SAMPLES}/{name}"
    if not os.path.exists(path):
        pytest.skip("no sample")
    original = fennix.Fennix()
    assert original.import_from_mps_file(path)
    written = fennix.Fennix()
    assert written.import_from_mps_string(plonquet.model_proto_to_mps(plonquet.mps_to_model_proto(open(path).read())))
    assert written.num_variables() == original.num_variables()
    assert written.num_constraints() == original.num_constraints()
    a, b = solve(original, solver), solve(written, solver)
    assert a == pytest.approx(optimum, rel=1e-7)
    assert b == pytest.approx(a, rel=1e-9, abs=1e-9)


def test_indicator_model_written_by_us_solves_in_fennix():
    # max x + y, x, y in [0, 10]; b = 1 -> x + y <= 5 (indicator), b = 0 ->
    # x <= 1 (indicator on zero); b costs 2.  Best: b = 1, x + y = 5, 5 - 2 = 3
    # against b = 0: x = 1, y = 10: 11.  So 11.
    m = model(variables=variables([0, 0, 0], [10, 10, 1], [False, False, True], ["x", "y", "b"]),
              objective=model_pb2.ObjectiveProto(maximize=True, linear_coefficients=sparse([0, 1, 2], [1, 1, -2])))
    m.indicator_constraints[0].CopyFrom(model_pb2.IndicatorConstraintProto(
        indicator_id=2, expression=sparse([0, 1], [1, 1]), lower_bound=-INF, upper_bound=5))
    m.indicator_constraints[1].CopyFrom(model_pb2.IndicatorConstraintProto(
        indicator_id=2, activate_on_zero=True, expression=sparse([0], [1]), lower_bound=-INF, upper_bound=1))
    b = fennix.Fennix()
    assert b.import_from_mps_string(plonquet.model_proto_to_mps(m))
    assert solve(b, "cbc") == pytest.approx(11.0)


# --- What MPS cannot hold, and malformed messages. -----------------------------


def raises_status_text(call):
    """The text of the failure of `call`: RuntimeError, or StatusNotOk if
    another test of this process imported the status module."""
    with pytest.raises(Exception) as info:
        call()
    assert type(info.value).__name__ in ("RuntimeError", "StatusNotOk")
    return str(info.value)


def with_(base, edit):
    m = model_pb2.ModelProto()
    m.CopyFrom(base)
    edit(m)
    return m


def _set(path, value):
    def edit(m):
        obj = m
        *head, last = path.split(".")
        for p in head:
            obj = getattr(obj, p)
        if isinstance(value, list):
            del getattr(obj, last)[:]
            getattr(obj, last).extend(value)
        else:
            setattr(obj, last, value)
    return edit


def _call(f):
    return f


F = full_model()
REFUSED = [
    ("name with blank", _set("variables.names", ["x", "y y", "z", "b", "w", "fixed"]), "variable 1: the name \"y y\" cannot be written"),
    ("name with tab", _set("linear_constraints.names", ["le", "ge", "ra\tnge", "eq", "free"]), "linear constraint 2: the name"),
    ("name with newline", _set("variables.names", ["x", "y\n", "z", "b", "w", "fixed"]), "variable 1"),
    ("MARKER name", _set("linear_constraints.names", ["le", "MARKER", "range", "eq", "free"]), "MARKER"),
    ("colliding names", _set("variables.names", ["x", "y", "x", "b", "w", "fixed"]), "variable 2: the name \"x\" is already taken"),
    ("row and indicator collide", _call(lambda m: setattr(m.indicator_constraints[1], "name", "eq")), "indicator constraint 1: the name \"eq\" is already taken"),
    ("name equal to a generated one", _call(lambda m: (_set("variables.names", ["V1", "", "z", "b", "w", "fixed"])(m))), "variable 1: the name \"V1\" is already taken"),
    ("model name with newline", _set("name", "a\nb"), "the model name"),
    ("model name with trailing blank", _set("name", "ab "), "the model name"),
    ("objective name with blank", _set("objective.name", "net profit"),
     "the objective name \"net profit\" cannot be written in MPS (blanks, control characters or MARKER)"),
    ("objective name MARKER", _set("objective.name", "MARKER"), "the objective name \"MARKER\" cannot be written"),
    ("objective name of a row", _set("objective.name", "eq"), "the objective name \"eq\" is already taken by a row"),
    ("objective name of an indicator", _set("objective.name", "ind"), "the objective name \"ind\" is already taken by a row"),
    ("objective name given to an unnamed row", _set("objective.name", "I1"), "the objective name \"I1\" is already taken"),
    ("objective priority", _set("objective.priority", 2), "priority"),
    ("auxiliary objective", _call(lambda m: m.auxiliary_objectives[1].CopyFrom(model_pb2.ObjectiveProto())), "auxiliary objectives"),
    ("quadratic constraint", _call(lambda m: m.quadratic_constraints[0].CopyFrom(model_pb2.QuadraticConstraintProto())), "quadratic constraints"),
    ("NaN lower bound", _set("variables.lower_bounds", [0, math.nan, 0, 0, 0, 0]), "lower bound of variable 1: NaN"),
    ("NaN constraint bound", _set("linear_constraints.upper_bounds", [1, 1, math.nan, 1, 1]), "upper bound of linear constraint 2: NaN"),
    ("NaN coefficient", _set("linear_constraint_matrix.coefficients", [1, 2, math.nan, -1, 0.1, 1, 1, 9]), "NaN at (1, 2)"),
    ("NaN objective", _set("objective.linear_coefficients.values", [1, math.nan, 1]), "NaN coefficient of variable 2"),
    ("infinite offset", _set("objective.offset", INF), "offset"),
    ("inactive indicator", _call(lambda m: m.indicator_constraints[0].ClearField("indicator_id")), "indicator constraint 0 has no indicator variable"),
    ("indicator on unknown variable", _call(lambda m: setattr(m.indicator_constraints[0], "indicator_id", 40)), "no variable has id 40"),
    ("indicator NaN bound", _call(lambda m: setattr(m.indicator_constraints[1], "upper_bound", math.nan)), "NaN bound"),
    ("unordered variable ids", _set("variables.ids", [0, 2, 1, 3, 4, 5]), "variables: ids must be non-negative and strictly increasing"),
    ("negative variable id", _set("variables.ids", [-1, 0, 1, 2, 3, 4]), "variables: ids"),
    ("bounds of another length", _set("variables.upper_bounds", [1]), "variables: 6 ids, but 6 lower bounds, 1 upper bounds"),
    ("names of another length", _set("linear_constraints.names", ["a"]), "linear constraints: 5 ids"),
    ("matrix unknown row", _set("linear_constraint_matrix.row_ids", [0, 0, 1, 2, 2, 3, 3, 9]), "no linear constraint has id 9"),
    ("matrix unknown column", _set("linear_constraint_matrix.column_ids", [0, 1, 2, 0, 4, 1, 2, 77]), "no variable has id 77"),
    ("matrix out of order", _set("linear_constraint_matrix.column_ids", [1, 0, 2, 0, 4, 1, 2, 3]), "out of order or repeated"),
    ("matrix lengths", _set("linear_constraint_matrix.coefficients", [1]), "linear constraint matrix: 8 row ids"),
    ("objective unknown variable", _set("objective.linear_coefficients.ids", [0, 2, 6]), "no variable has id 6"),
    ("objective ids out of order", _set("objective.linear_coefficients.ids", [2, 0, 5]), "strictly increasing"),
    ("quadratic below diagonal", _call(lambda m: m.objective.quadratic_coefficients.CopyFrom(matrix([(1, 0, 1.0)]))), "below the diagonal"),
    ("quadratic infinite", _call(lambda m: m.objective.quadratic_coefficients.CopyFrom(matrix([(0, 0, INF)]))), "cannot be written"),
    ("quadratic diagonal overflow", _call(lambda m: m.objective.quadratic_coefficients.CopyFrom(matrix([(0, 0, 1e308)]))), "cannot be written"),
]


@pytest.mark.parametrize("label, edit, message", REFUSED, ids=[r[0] for r in REFUSED])
def test_what_mps_cannot_hold_is_refused(label, edit, message):
    bad = with_(F, edit)
    text = raises_status_text(lambda: plonquet.model_proto_to_mps(bad))
    assert text.startswith("INVALID_ARGUMENT: ")
    assert message in text


@pytest.mark.parametrize("text, message", [
    ("", "MPS: empty input"),
    ("NAME x\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n", "missing ENDATA"),
    ("NAME x\nROWS\n N obj\n Q c\nENDATA\n", "MPS line 4: invalid row type"),
    ("NAME x\nROWS\n N obj\n L c\nCOLUMNS\n x obj one\nENDATA\n", "MPS line 6: invalid number"),
    ("NAME x\nROWS\n N obj\nCOLUMNS\n x obj 1\nSOS\nENDATA\n", "MPS line 6: section SOS is not supported"),
    ("\x00\x01\x02garbage\n", "MPS line 1"),
    ("NAME x\nROWS\n N obj\n L c\xff\nENDATA\n", "constraint 0: the name is not valid UTF-8"),
    ("NAME x\nROWS\n N obj\xff\n L c\nENDATA\n", "the objective name is not valid UTF-8"),
])
def test_unparsable_text_is_invalid_argument_with_the_line(text, message):
    data = text.encode("latin-1")
    got = raises_status_text(lambda: plonquet.mps_to_model_proto(data))
    assert got.startswith("INVALID_ARGUMENT: ")
    assert message in got


@pytest.mark.parametrize("call", [
    lambda: plonquet.model_proto_to_mps(linear_solver_pb2.MPModelProto()),
    lambda: plonquet.model_proto_to_mps("NAME x"),
    lambda: plonquet.model_proto_to_mps(),
    lambda: plonquet.model_proto_to_mps(model(), model()),
    lambda: plonquet.model_proto_to_mps(model=model()),
    lambda: plonquet.mps_to_model_proto(text="ENDATA"),
    lambda: plonquet.mps_to_model_proto(None),
    lambda: plonquet.mps_to_model_proto(3),
    lambda: plonquet.mps_to_model_proto(model()),
    lambda: plonquet.mps_to_model_proto("NAME \udcff\n"),
    lambda: plonquet.mps_to_model_proto(memoryview(b"ENDATA\n")),
])
def test_wrong_arguments_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_none_model_is_an_empty_runtime_error():
    with pytest.raises(RuntimeError) as info:
        plonquet.model_proto_to_mps(None)
    assert str(info.value) == ""


# --- Fresh interpreters: the status module and the lazy protobuf import. ------


BAD_TEXT = '"NAME x\\nROWS\\n N obj\\n Q c\\nENDATA\\n"'


def test_failures_without_the_status_module_are_runtime_errors(run_python):
    run_python(check=True, code=f"""
        import sys, plonquet
        from kelvane.trellum import model_pb2
        try:
            plonquet.mps_to_model_proto({BAD_TEXT})
        except RuntimeError as e:
            assert type(e) is RuntimeError, type(e)
            assert str(e) == 'INVALID_ARGUMENT: MPS line 4: invalid row type "Q"', str(e)
        else:
            raise AssertionError("no error")
        m = model_pb2.ModelProto()
        m.objective.name = "net profit"
        try:
            plonquet.model_proto_to_mps(m)
        except RuntimeError as e:
            assert type(e) is RuntimeError and str(e).startswith("INVALID_ARGUMENT: the objective name"), e
        else:
            raise AssertionError("no error")
        assert "kelvane.util.python.status" not in sys.modules
    """)


def test_a_name_cut_inside_a_character_still_gives_a_readable_message(run_python):
    # Messages quote 40 bytes of a name; the cut falls inside the "é".
    run_python(check=True, code="""
        import plonquet
        from kelvane.trellum import model_pb2
        m = model_pb2.ModelProto()
        m.variables.ids.append(0)
        m.variables.lower_bounds.append(0)
        m.variables.upper_bounds.append(1)
        m.variables.integers.append(False)
        m.variables.names.append("a" * 39 + "é x")
        try:
            plonquet.model_proto_to_mps(m)
        except RuntimeError as e:
            assert type(e) is RuntimeError, type(e)
            assert str(e).startswith('INVALID_ARGUMENT: variable 0: the name "' + "a" * 39 + '?..."'), str(e)
        else:
            raise AssertionError("no error")
    """)


def test_failures_with_the_status_module_are_status_not_ok(run_python):
    run_python(check=True, code=f"""
        import plonquet
        from kelvane.util.python import status
        from kelvane.trellum import model_pb2
        for call in (lambda: plonquet.mps_to_model_proto({BAD_TEXT}),
                     lambda: plonquet.model_proto_to_mps(model_pb2.ModelProto(name="a\\nb"))):
            try:
                call()
            except status.StatusNotOk as e:
                assert isinstance(e, Exception) and not isinstance(e, RuntimeError)
                assert e.code == 3 == int(status.StatusCode.INVALID_ARGUMENT)
                assert e.status.code() == status.StatusCode.INVALID_ARGUMENT
                assert not e.status.ok()
                assert e.status.message() == e.message
                assert str(e) == "INVALID_ARGUMENT: " + e.message == str(e.status)
            else:
                raise AssertionError("no error")
        # Other errors keep their own translation.
        try:
            plonquet.model_proto_to_mps(None)
        except RuntimeError as e:
            assert str(e) == ""
        try:
            plonquet.mps_to_model_proto(3)
        except TypeError:
            pass
    """)


def test_importing_plonquet_imports_no_python_module(run_python):
    out = run_python(check=True, code="""
        import sys
        before = set(sys.modules)
        import plonquet
        added = set(sys.modules) - before
        assert added == {"plonquet"}, added
        assert "google.protobuf" not in sys.modules
        # Converting a message to MPS needs no protobuf runtime of ours either
        # (the message brought its own); returning one imports it.
        m = plonquet.mps_to_model_proto("NAME x\\nROWS\\n N obj\\nENDATA\\n")
        assert "google.protobuf" in sys.modules
        assert type(m).DESCRIPTOR.full_name == "velmora.trellum.ModelProto"
        print("ok")
    """).stdout
    assert out.strip() == "ok"


def test_a_failed_first_conversion_does_not_import_protobuf(run_python):
    run_python(check=True, code="""
        import sys, plonquet
        try:
            plonquet.mps_to_model_proto("nonsense")
        except RuntimeError:
            pass
        assert "google.protobuf" not in sys.modules
    """)
