"""MPS and LP import and export through the builder, on built and real models."""

import math
import os

import pytest

import fennix
from fennix import Fennix, MPModelExportOptions, Variable

SAMPLES = "/usr/share/coin/Data/Sample"
INF = math.inf


def summary(b):
    """Every field the text formats carry, read through the builder."""
    p = fennix.to_mpmodel_proto(b)
    return {
        "name": b.name(),
        "objective_name": p.objective_name,
        "maximize": b.maximize(),
        "offset": b.objective_offset(),
        "vars": [(b.var_name(i), b.var_lower_bound(i), b.var_upper_bound(i),
                  b.var_is_integral(i), b.var_objective_coefficient(i))
                 for i in range(b.num_variables())],
        "cts": [(b.constraint_name(c), b.constraint_lower_bound(c),
                 b.constraint_upper_bound(c),
                 sorted(zip(b.constraint_var_indices(c),
                            b.constraint_coefficients(c))))
                for c in range(b.num_constraints())],
        "enforced": [(b.enforced_constraint_name(e),
                      b.enforced_constraint_indicator_variable_index(e),
                      b.enforced_constraint_indicator_value(e),
                      b.enforced_constraint_lower_bound(e),
                      b.enforced_constraint_upper_bound(e),
                      sorted(zip(b.enforced_constraint_var_indices(e),
                                 b.enforced_constraint_coefficients(e))))
                     for e in range(len(p.general_constraint))],
    }


@pytest.fixture
def model():
    """A small model that uses every field the formats can carry."""
    b = Fennix()
    b.set_name("every_field")
    x = Variable(b, 0.0, 4.0, False, "x")
    y = Variable(b, -INF, INF, False, "y")
    z = Variable(b, 0, 1, True, "z")
    w = Variable(b, -3, 7, True, "w")
    Variable(b, 2.5, 2.5, False, "fixed")
    b.set_objective_coefficients([0, 1, 3], [1.0 / 3.0, -2.0, 1e-17])
    b.set_objective_offset(0.1)
    b.set_maximize(True)
    rows = [("le", -INF, 10.0, [(x, 1.0), (y, 2.0)]),
            ("ge", 1.0, INF, [(y, -1.5), (w, 1e20)]),
            ("eq", 3.0, 3.0, [(x, 1.0), (z, 1.0)]),
            ("range", -2.0, 5.0, [(w, 0.1), (x, 1.0)])]
    for name, lb, ub, terms in rows:
        c = b.add_linear_constraint()
        b.set_constraint_name(c, name)
        b.set_constraint_lower_bound(c, lb)
        b.set_constraint_upper_bound(c, ub)
        b.add_terms_to_constraint(c, [v for v, _ in terms], [k for _, k in terms])
    e = b.add_enforced_linear_constraint()
    b.set_enforced_constraint_name(e, "ind")
    b.set_enforced_constraint_indicator_variable_index(e, z.index)
    b.set_enforced_constraint_indicator_value(e, False)
    b.set_enforced_constraint_upper_bound(e, 2.0)
    b.add_terms_to_enforced_constraint(e, [x, y], [1.0, 1.0])
    return b


class TestRoundTrips:
    @pytest.mark.parametrize("fmt", ["mps", "lp"])
    def test_string_round_trip_keeps_every_field(self, model, fmt):
        text = getattr(model, f"export_to_{fmt}_string")()
        other = Fennix()
        assert getattr(other, f"import_from_{fmt}_string")(text), text
        assert summary(other) == summary(model)

    def test_mps_file_round_trip(self, model, tmp_path):
        path = str(tmp_path / "m.mps")
        assert model.write_to_mps_file(path)
        other = Fennix()
        assert other.import_from_mps_file(path)
        assert summary(other) == summary(model)
        lp = tmp_path / "m.lp"
        lp.write_text(model.export_to_lp_string())
        assert other.import_from_lp_file(str(lp))
        assert summary(other) == summary(model)

    def test_default_options_equal_new_options(self, model):
        assert model.export_to_mps_string() == model.export_to_mps_string(
            MPModelExportOptions())
        assert model.export_to_lp_string() == model.export_to_lp_string(
            options=MPModelExportOptions())

    def test_options_reach_the_writer(self, model):
        o = MPModelExportOptions()
        o.obfuscate = True
        for fmt in ("mps", "lp"):
            text = getattr(model, f"export_to_{fmt}_string")(o)
            assert "range" not in text and "every_field" not in text
        plain = model.export_to_lp_string()
        o = MPModelExportOptions()
        o.max_line_length = 20
        wrapped = model.export_to_lp_string(o)
        assert max(map(len, wrapped.splitlines())) < max(map(len, plain.splitlines()))
        other = Fennix()
        assert other.import_from_lp_string(wrapped)
        assert summary(other) == summary(model)

    def test_import_replaces_the_model(self, model):
        b = Fennix()
        Variable(b, 0.0, 1.0, False, "old")
        assert b.import_from_mps_string(model.export_to_mps_string())
        assert b.num_variables() == 5 and b.var_name(0) == "x"


@pytest.mark.skipif(not os.path.isdir(SAMPLES), reason="COIN-OR samples missing")
class TestSampleModels:
    @pytest.mark.parametrize(
        "name, num_vars, num_cts, num_integer",
        [("afiro.mps", 32, 27, 0), ("p0033.mps", 33, 16, 33)])
    def test_import_and_round_trip(self, name, num_vars, num_cts, num_integer):
        b = Fennix()
        assert b.import_from_mps_file(os.path.join(SAMPLES, name))
        assert (b.num_variables(), b.num_constraints()) == (num_vars, num_cts)
        assert sum(b.var_is_integral(i) for i in range(num_vars)) == num_integer
        for fmt in ("mps", "lp"):
            other = Fennix()
            text = getattr(b, f"export_to_{fmt}_string")()
            assert getattr(other, f"import_from_{fmt}_string")(text)
            assert summary(other) == summary(b)

    def test_afiro_numbers(self):
        b = Fennix()
        assert b.import_from_mps_file(os.path.join(SAMPLES, "afiro.mps"))
        assert b.var_objective_coefficient(1) == -0.4
        assert b.var_name(1) == "X02"


class TestHostileText:
    @pytest.mark.parametrize(
        "text",
        [
            "",
            "\x00\x01\x02",
            "ROWS\n N COST\nCOLUMNS\n X1 COST notanumber\nENDATA\n",
            "NAME t\nROWS\n N COST\n L R1\nCOLUMNS\n X1 UNKNOWN 1\nENDATA\n",
            "NAME t\nROWS\n N COST\n L R1\nCOLUMNS\n X1 R1 1\nRHS\n RHS R1 1e999999\n"
            "BOUNDS\n SC BND X1 4\nENDATA\n",
            "NAME t\nROWS\n Q R1\nENDATA\n",
            "NAME t\nROWS\n N COST\nCOLUMNS\n    MARKER 'MARKER' 'BADMARK'\nENDATA\n",
            "NAME t\nROWS\n N COST\nCOLUMNS\n    MARKER 'MARKER' 'INTEND'\nENDATA\n",
            "NAME t\nROWS\n N COST\nRANGES\n RNG COST 1\nENDATA\n",
            "NAME t\nROWS\n N COST\nCOLUMNS\n X1 COST 1\nBOUNDS\n UP BND NOPE 3\nENDATA\n",
            "NAME t\nROWS\n" + " L R\n" * 3 + "ENDATA\n",  # duplicate rows
            "COLUMNS\n" * 1000,
        ],
    )
    def test_mps(self, model, text):
        before = summary(model)
        assert model.import_from_mps_string(text) is False
        assert summary(model) == before

    @pytest.mark.parametrize(
        "text",
        [
            "",
            "Minimize\n obj: x +\nSubject To\nEnd\n",
            "Minimize\n obj: 2 x\nSubject To\n c1: x <= \nEnd\n",
            "Maximize\n obj: x\nSubject To\n c1: x >= 1e99999\nEnd\n",
            "Minimize\n obj: x\nSubject To\n c1: z = 2 -> x <= 2\nEnd\n",
            "Minimize\n obj: 2 3 x\nEnd\n",
            "Minimize\n obj: x\nGeneral\n 3\nEnd\n",
            "Minimize\n obj: x\nBounds\n x <= <= 3\nEnd\n",
            "Subject To\n c1: x + y <= 1\n c1: x - y >= 0\nEnd\n",
            "\xff\xfe garbage",
        ],
    )
    def test_lp(self, model, text):
        before = summary(model)
        assert model.import_from_lp_string(text) is False
        assert summary(model) == before

    def test_missing_files(self, model, tmp_path):
        assert model.import_from_mps_file(str(tmp_path / "none.mps")) is False
        assert model.import_from_lp_file(str(tmp_path / "none.lp")) is False
        assert model.import_from_mps_file(str(tmp_path)) is False
        assert model.write_to_mps_file(str(tmp_path / "no" / "x.mps")) is False
        assert model.num_variables() == 5


class TestObjectiveName:
    """The builder has no objective name; the message carries the name of an
    imported file's objective (MPS N row, LP label) back out on export."""

    def test_an_unnamed_objective_is_written_as_before(self):
        b = Fennix()
        x = Variable(b, 0.0, 1.0, False, "x")
        b.set_objective_coefficients([x.index], [2.0])
        assert b.export_to_mps_string() == (
            "NAME\nROWS\n N  COST\nCOLUMNS\n    x COST 2\nRHS\nBOUNDS\n UP BND x 1\nENDATA\n")
        assert b.export_to_lp_string().startswith("Minimize\n obj: 2 x\n")
        c = b.add_linear_constraint()
        b.set_constraint_name(c, "COST")
        assert "\n N  COST_\n" in b.export_to_mps_string()
        for fmt in ("mps", "lp"):
            other = Fennix()
            assert getattr(other, f"import_from_{fmt}_string")(getattr(b, f"export_to_{fmt}_string")())
            assert fennix.to_mpmodel_proto(other).objective_name == ""

    def test_a_files_objective_name_survives_import_and_export(self):
        b = Fennix()
        assert b.import_from_mps_string("NAME\nROWS\n N PROFIT\n L c\nCOLUMNS\n x PROFIT 1 c 1\nENDATA\n")
        assert fennix.to_mpmodel_proto(b).objective_name == "PROFIT"
        assert "\n N  PROFIT\n" in b.export_to_mps_string()
        assert "\n PROFIT: 1 x\n" in b.export_to_lp_string()
        assert b.import_from_lp_string(b.export_to_lp_string())
        assert "\n N  PROFIT\n" in b.export_to_mps_string()
        # A constraint that takes the name pushes the objective back to COST.
        b.set_constraint_name(0, "PROFIT")
        assert "\n N  COST\n" in b.export_to_mps_string()

    @pytest.mark.parametrize("objective_name, mps, lp", [
        ("net profit", "COST", "obj"), ("MARKER", "COST", "MARKER"), ("3x", "3x", "obj")])
    def test_a_name_the_format_cannot_hold_never_fails_an_export(self, tmp_path, objective_name, mps, lp):
        path = tmp_path / "m.txt"
        path.write_text(f'objective_name: "{objective_name}"\nvariable {{ name: "x" objective_coefficient: 1 }}\n')
        b = Fennix()
        assert b.read_model_from_proto_file(str(path))
        assert f"\n N  {mps}\n" in b.export_to_mps_string()
        assert f"\n {lp}: 1 x\n" in b.export_to_lp_string()

    def test_an_n_row_name_that_is_not_utf8_is_dropped(self, tmp_path):
        path = tmp_path / "m.mps"
        path.write_bytes(b"NAME\nROWS\n N \xffobj\nCOLUMNS\n x \xffobj 1\nENDATA\n")
        b = Fennix()
        assert b.import_from_mps_file(str(path))
        assert fennix.to_mpmodel_proto(b).objective_name == ""
        assert "\n N  COST\n" in b.export_to_mps_string()
