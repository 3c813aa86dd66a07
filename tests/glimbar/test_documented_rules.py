"""What the README and the schema's comments promise a user who builds
models field by field: how to maximise, which kinds take enforcement
literals, how division and modulo round, where log lines go, and where
the schema files are."""

import pathlib

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL
INFEASIBLE = cp_model_pb2.INFEASIBLE
MODEL_INVALID = cp_model_pb2.MODEL_INVALID


def solve(m, **parameters):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(**parameters))
    return w.solve(m)


def test_maximise_with_negated_coefficients_and_a_factor_of_minus_one():
    # Maximise 3x + 2y + 1 under x + y <= 4.
    m = cp_model_pb2.CpModelProto()
    m.variables.add(domain=[0, 3])
    m.variables.add(domain=[0, 3])
    ct = m.constraints.add().linear
    ct.vars.extend([0, 1])
    ct.coeffs.extend([1, 1])
    ct.domain.extend([0, 4])
    m.objective.vars.extend([0, 1])
    m.objective.coeffs.extend([-3, -2])
    m.objective.offset = -1
    m.objective.scaling_factor = -1
    r = solve(m)
    assert r.status == OPTIMAL
    assert list(r.solution) == [3, 1]
    assert r.objective_value == r.best_objective_bound == 3 * 3 + 2 * 1 + 1
    # The factor's sign alone changes only what is reported: the sum is
    # still minimised.
    m.objective.coeffs[:] = [3, 2]
    m.objective.offset = 1
    r = solve(m)
    assert list(r.solution) == [0, 0]
    assert r.objective_value == -1


def _enforced(kind):
    m = cp_model_pb2.CpModelProto()
    for _ in range(3):
        m.variables.add(domain=[1, 3])
    m.variables.add(domain=[0, 1])
    ct = m.constraints.add(enforcement_literal=[3])
    x = [cp_model_pb2.LinearExpressionProto(vars=[i], coeffs=[1]) for i in range(3)]
    if kind in ("int_div", "int_mod"):
        getattr(ct, kind).target.CopyFrom(x[2])
        getattr(ct, kind).exprs.extend(x[:2])
    elif kind == "element":
        ct.element.index.offset = 0
        ct.element.target.CopyFrom(x[2])
        ct.element.exprs.extend(x[:2])
    else:
        iv = m.constraints.add().interval
        iv.start.CopyFrom(x[0])
        iv.size.offset = 1
        iv.end.CopyFrom(cp_model_pb2.LinearExpressionProto(vars=[0], coeffs=[1], offset=1))
        if kind == "no_overlap":
            ct.no_overlap.intervals.append(1)
        else:
            ct.cumulative.intervals.append(1)
            ct.cumulative.demands.add(offset=1)
            ct.cumulative.capacity.offset = 1
    return m


@pytest.mark.parametrize("kind", ["int_div", "int_mod", "element", "no_overlap", "cumulative"])
def test_kinds_without_enforcement_refuse_it(kind):
    m = _enforced(kind)
    r = solve(m)
    assert r.status == MODEL_INVALID
    assert "enforcement literals are not supported" in r.solution_info
    del m.constraints[0].enforcement_literal[:]
    assert solve(m).status == OPTIMAL


@pytest.mark.parametrize(
    "a, b, quotient, remainder",
    [(7, 2, 3, 1), (-7, 2, -3, -1), (7, -2, -3, 1), (-7, -2, 3, -1), (7, 0, None, None)],
)
def test_division_rounds_toward_zero_and_modulo_takes_the_dividends_sign(a, b, quotient, remainder):
    for kind, expected in (("int_div", quotient), ("int_mod", remainder)):
        m = cp_model_pb2.CpModelProto()
        m.variables.add(domain=[a, a])
        m.variables.add(domain=[b, b])
        m.variables.add(domain=[-10, 10])
        arg = getattr(m.constraints.add(), kind)
        arg.target.vars.append(2)
        arg.target.coeffs.append(1)
        arg.exprs.add(vars=[0], coeffs=[1])
        arg.exprs.add(vars=[1], coeffs=[1])
        r = solve(m)
        if expected is None:
            assert r.status == INFEASIBLE
        else:
            assert r.status == OPTIMAL
            assert r.solution[2] == expected


def test_search_progress_goes_only_to_a_log_callback(run_python):
    result = run_python(
        """
        import glimbar
        from kelvane.sat import cp_model_pb2, sat_parameters_pb2
        m = cp_model_pb2.CpModelProto()
        m.variables.add(domain=[0, 5])
        w = glimbar.SolveWrapper()
        w.set_parameters(sat_parameters_pb2.SatParameters(log_search_progress=True))
        w.solve(m)
        lines = []
        w.add_log_callback(lines.append)
        w.solve(m)
        import sys
        sys.stderr.write("lines: %d" % len(lines))
        """,
        check=True,
    )
    assert result.stdout == ""
    assert result.stderr.startswith("lines: ") and int(result.stderr.split()[1]) > 0


@pytest.mark.parametrize(
    "module, schema, message",
    [(cp_model_pb2, "cp_model.proto", "CpModelProto"), (sat_parameters_pb2, "sat_parameters.proto", "SatParameters")],
)
def test_the_schema_files_lie_beside_their_modules(module, schema, message):
    path = pathlib.Path(module.__file__).with_name(schema)
    assert f"message {message} {{" in path.read_text()
