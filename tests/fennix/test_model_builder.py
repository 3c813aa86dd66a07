"""fennix.Fennix: per-index members, list members, options and proto files."""

import math

import numpy as np
import pytest

import fennix
from fennix import Fennix, MPModelExportOptions, Variable
from kelvane.linear_solver import linear_solver_pb2


@pytest.fixture
def b():
    builder = Fennix()
    for i in range(5):
        Variable(builder, 0.0, 10.0, False, f"v{i}")
    return builder


class TestModule:
    def test_names(self):
        names = {n for n in dir(fennix) if not n.startswith("__")}
        expected = {
            "LinearExpr", "FlatExpr", "SumArray", "AffineExpr", "Variable",
            "BoundedLinearExpression", "to_mpmodel_proto", "MPModelExportOptions",
            "Fennix"}
        assert expected <= names
        assert fennix.__doc__ is None

    def test_signatures_name_classes_by_registration_order(self):
        assert "velmora::tesk::Fennix" in fennix.Variable.__init__.__doc__
        assert "fennix.LinearExpr" in fennix.LinearExpr.__add__.__doc__
        assert "velmora::tesk::BoundedLinearExpression" in fennix.LinearExpr.__le__.__doc__


class TestVariables:
    def test_setters_and_getters(self, b):
        i = b.add_var()
        assert i == 5 and b.num_variables() == 6
        b.set_var_lower_bound(i, -1)
        b.set_var_upper_bound(var_index=i, ub=2.5)
        b.set_var_integrality(i, True)
        b.set_var_objective_coefficient(i, 3.0)
        b.set_var_name(i, "w")
        assert (b.var_lower_bound(i), b.var_upper_bound(i), b.var_is_integral(i),
                b.var_objective_coefficient(i), b.var_name(i)) == (
                    -1.0, 2.5, True, 3.0, "w")

    @pytest.mark.parametrize(
        "call",
        [lambda b: b.var_lower_bound(5), lambda b: b.var_name(-1),
         lambda b: b.set_var_upper_bound(99, 1.0),
         lambda b: b.constraint_lower_bound(0),
         lambda b: b.add_term_to_constraint(b.add_linear_constraint(), 5, 1.0),
         lambda b: b.enforced_constraint_name(0),
         lambda b: b.is_enforced_linear_constraint(0),
         lambda b: b.add_hint(7, 1.0)])
    def test_indices_are_checked(self, b, call):
        with pytest.raises(IndexError):
            call(b)

    @pytest.mark.parametrize(
        "call",
        [lambda b: b.var_lower_bound(1.0), lambda b: b.var_lower_bound(2**31),
         lambda b: b.var_lower_bound(np.float32(1.5)),
         lambda b: b.is_enforced_linear_constraint(ct_index=0),
         lambda b: b.set_var_lower_bound(0, "a")])
    def test_argument_types(self, b, call):
        with pytest.raises(TypeError):
            call(b)

    def test_integral_numpy_index(self, b):
        assert b.var_name(np.float32(2.0)) == "v2"
        assert b.var_name(np.int16(3)) == "v3"


class TestObjective:
    @pytest.mark.parametrize(
        "indices, coeffs, expected",
        [
            ([3, 1, 3, 1], [2.0, 0.5, -2.0, 0.25], {1: 0.75, 3: 9.0}),
            ([4, 4, 4], [0.3, 0.2, 0.1], {4: 0.6000000000000001}),
            ([2, 2, 2], [0.3, 0.1, -0.3], {2: 0.1}),
            ([], [], {}),
        ],
    )
    def test_set_objective_coefficients_sums_in_order(self, b, indices, coeffs,
                                                      expected):
        b.set_var_objective_coefficient(3, 9.0)
        b.set_objective_coefficients(indices, coeffs)
        for i, value in expected.items():
            assert b.var_objective_coefficient(i) == value

    def test_nan_is_safe_and_kept(self, b):
        b.set_objective_coefficients([1, 0, 1, 1, 0], [math.nan, 1.0, 2.0, math.nan, -1.0])
        assert math.isnan(b.var_objective_coefficient(1))
        assert b.var_objective_coefficient(0) == 0.0

    @pytest.mark.parametrize(
        "indices, coeffs, error",
        [([0, 1], [1.0], ValueError), ([0, 9], [1.0, 1.0], IndexError)])
    def test_refused_before_any_change(self, b, indices, coeffs, error):
        with pytest.raises(error):
            b.set_objective_coefficients(indices, coeffs)
        assert b.var_objective_coefficient(0) == 0.0

    def test_objective_members(self, b):
        b.set_maximize(True)
        b.set_objective_offset(4.5)
        b.set_var_objective_coefficient(0, 2.0)
        assert b.maximize() and b.objective_offset() == 4.5
        b.clear_objective()
        assert b.var_objective_coefficient(0) == 0.0 and b.objective_offset() == 0.0
        b.set_name("m")
        assert b.name() == "m"
        b.add_hint(1, 0.5)
        b.add_hint(2, 1.0)
        hint = fennix.to_mpmodel_proto(b).solution_hint
        assert list(hint.var_index) == [1, 2] and list(hint.var_value) == [0.5, 1.0]
        b.clear_hints()
        assert not fennix.to_mpmodel_proto(b).HasField("solution_hint")


class TestConstraints:
    @pytest.mark.parametrize("enforced", [False, True])
    def test_three_term_adders(self, b, enforced):
        if enforced:
            c = b.add_enforced_linear_constraint()
            add, safe, set_, idx, coeffs = (
                b.add_term_to_enforced_constraint,
                b.safe_add_term_to_enforced_constraint,
                b.set_enforced_constraint_coefficient,
                b.enforced_constraint_var_indices,
                b.enforced_constraint_coefficients)
        else:
            c = b.add_linear_constraint()
            add, safe, set_, idx, coeffs = (
                b.add_term_to_constraint, b.safe_add_term_to_constraint,
                b.set_constraint_coefficient, b.constraint_var_indices,
                b.constraint_coefficients)
        add(c, 0, 1.0)
        add(c, 0, 2.0)  # appended
        add(c, 1, 0.0)  # a zero term adds nothing
        assert (idx(c), coeffs(c)) == ([0, 0], [1.0, 2.0])
        safe(c, 0, 0.5)  # added to the first entry
        safe(c, 2, 4.0)  # appended
        assert (idx(c), coeffs(c)) == ([0, 0, 2], [1.5, 2.0, 4.0])
        set_(c, 0, 7.0)  # the only entry for variable 0 now
        set_(c, 3, 1.0)
        assert (idx(c), coeffs(c)) == ([0, 2, 3], [7.0, 4.0, 1.0])

    def test_linear_constraint_fields(self, b):
        c = b.add_linear_constraint()
        b.set_constraint_lower_bound(c, -1)
        b.set_constraint_upper_bound(ct_index=c, ub=5.0)
        b.set_constraint_name(c, "row")
        assert (b.constraint_lower_bound(c), b.constraint_upper_bound(c),
                b.constraint_name(c), b.num_constraints()) == (-1.0, 5.0, "row", 1)

    def test_enforced_constraint_fields(self, b):
        c = b.add_enforced_linear_constraint()
        assert b.is_enforced_linear_constraint(c)
        b.set_enforced_constraint_lower_bound(c, 1.0)
        b.set_enforced_constraint_upper_bound(c, 2.0)
        b.set_enforced_constraint_name(c, "e")
        b.set_enforced_constraint_indicator_variable_index(c, 4)
        b.set_enforced_constraint_indicator_value(c, True)
        assert (b.enforced_constraint_lower_bound(c),
                b.enforced_constraint_upper_bound(c),
                b.enforced_constraint_name(ct_index=c),
                b.enforced_constraint_indicator_variable_index(c),
                b.enforced_constraint_indicator_value(c)) == (1.0, 2.0, "e", 4, True)
        gen = fennix.to_mpmodel_proto(b).general_constraint[0]
        assert gen.name == "e"
        assert gen.indicator_constraint.var_index == 4
        assert gen.indicator_constraint.var_value == 1
        assert gen.indicator_constraint.constraint.lower_bound == 1.0
        assert b.num_constraints() == 0  # enforced ones are counted apart

    @pytest.mark.parametrize("enforced", [False, True])
    def test_add_terms(self, b, enforced):
        x, y = Variable(b, 0), Variable(b, 1)
        c = b.add_enforced_linear_constraint() if enforced else b.add_linear_constraint()
        add = b.add_terms_to_enforced_constraint if enforced else b.add_terms_to_constraint
        idx = b.enforced_constraint_var_indices if enforced else b.constraint_var_indices
        add(c, [x, y], [1.0, 2.0, 3.0])  # extra coefficient ignored
        add(c, [x, x], [1.0, 1.0])  # two separate terms
        assert idx(c) == [0, 1, 0, 0]
        for bad_vars, bad_coeffs, error in [
            ([x, y], [1.0], ValueError),
            ([x, None], [1.0, 1.0], TypeError),
            ([x, Variable(b, 42)], [1.0, 1.0], IndexError),
        ]:
            with pytest.raises(error):
                add(c, bad_vars, bad_coeffs)
            assert len(idx(c)) == 4  # nothing changed
        with pytest.raises(IndexError):
            add(c + 1, [x], [1.0])
        with pytest.raises(TypeError):
            add(c, [x + 1], [1.0])


class TestModelCopies:
    def test_to_mpmodel_proto_copies(self, b):
        p1, p2 = fennix.to_mpmodel_proto(b), fennix.to_mpmodel_proto(b)
        assert isinstance(p1, linear_solver_pb2.MPModelProto)
        assert p1 is not p2 and p1 == p2
        p1.variable[0].name = "changed"
        assert b.var_name(0) == "v0" and p2.variable[0].name == "v0"
        b.set_var_name(0, "later")
        assert p2.variable[0].name == "v0"

    @pytest.mark.parametrize(
        "call", [lambda: fennix.to_mpmodel_proto(None),
                 lambda: Fennix().overwrite_model(None)])
    def test_none_builder(self, call):
        with pytest.raises(TypeError):
            call()

    def test_overwrite_model(self, b):
        other = Fennix()
        other.overwrite_model(b)
        assert fennix.to_mpmodel_proto(other) == fennix.to_mpmodel_proto(b)
        other.overwrite_model(other)
        assert other.num_variables() == 5


class TestExportOptions:
    def test_defaults_and_fields(self):
        o = MPModelExportOptions()
        assert (o.obfuscate, o.log_invalid_names, o.show_unused_variables,
                o.max_line_length) == (False, False, False, 10000)
        o.obfuscate = True
        o.max_line_length = 20
        assert o.obfuscate and o.max_line_length == 20
        with pytest.raises(AttributeError):
            o.other = 1

    @pytest.mark.parametrize(
        "call", [lambda b: b.export_to_lp_string(None),
                 lambda b: b.export_to_mps_string(None),
                 lambda b: b.write_to_mps_file("/tmp/never.mps", None)])
    def test_none_options(self, b, call):
        with pytest.raises(RuntimeError) as err:
            call(b)
        assert str(err.value) == ""


class TestProtoFiles:
    @pytest.mark.parametrize("suffix", [".pb", ".bin", ".txt", ".textproto"])
    def test_round_trip(self, b, tmp_path, suffix):
        c = b.add_linear_constraint()
        b.add_term_to_constraint(c, 1, 2.5)
        b.set_constraint_upper_bound(c, 0.1)
        e = b.add_enforced_linear_constraint()
        b.set_enforced_constraint_indicator_variable_index(e, 2)
        b.set_maximize(True)
        b.add_hint(0, 1.0)
        path = str(tmp_path / ("model" + suffix))
        assert b.write_model_to_proto_file(path)
        text = open(path, "rb").read()
        assert (b"variable {" in text) == (suffix in (".txt", ".textproto"))
        other = Fennix()
        assert other.read_model_from_proto_file(path)
        assert fennix.to_mpmodel_proto(other) == fennix.to_mpmodel_proto(b)

    @pytest.mark.parametrize(
        "name, data",
        [("missing.pb", None), ("garbage.pb", b"\xff\xff\xff\xff"),
         ("garbage.txt", b"variable { lower_bound: oops }"),
         ("bad_index.txt", b"variable {}\nconstraint { var_index: 3 coefficient: 1 }"),
         ("bad_terms.txt", b"variable {}\nconstraint { var_index: 0 }"),
         ("bad_hint.txt", b"solution_hint { var_index: 0 var_value: 1 }")])
    def test_bad_files_leave_the_model(self, b, tmp_path, name, data):
        path = tmp_path / name
        if data is not None:
            path.write_bytes(data)
        assert b.read_model_from_proto_file(str(path)) is False
        assert b.num_variables() == 5

    def test_unwritable(self, b, tmp_path):
        assert b.write_model_to_proto_file(str(tmp_path / "no" / "dir.pb")) is False
