"""Every kind of row and column written as MPS and LP, read back by our
reader (the same model) and by HiGHS (the same feasible set and optimum)."""

import importlib.util
import math
import pathlib
import struct
import sys

import numpy as np
import pytest

import fennix
from fennix import Fennix

highspy = pytest.importorskip("highspy")

INF = math.inf


def ulps(a, b):
    def key(x):
        (i,) = struct.unpack("<q", struct.pack("<d", x))
        return i if i >= 0 else -(i & 0x7FFFFFFFFFFFFFFF)
    return abs(key(a) - key(b))


def exact_width_exists(lb, ub):
    """Whether some width R gives fl(lb + R) == ub or fl(ub - R) == lb."""
    r = ub - lb
    for _ in range(64):
        r = math.nextafter(r, 0.0)
    for _ in range(129):
        if lb + r == ub or ub - r == lb:
            return True
        r = math.nextafter(r, INF)
    return False


# Columns: x boxed, y free, z fixed, w only bounded above, v huge bounds.
COLUMNS = [("x", 0.0, 4.0, 1.0), ("y", -INF, INF, 0.0), ("z", 2.5, 2.5, -1.0),
           ("w", -INF, 3.0, -2.0), ("v", -1e30, 1e30, 0.0)]

# (case, lower side, upper side, terms over x, y, z, w, v).
ROWS = [
    ("ranged exact width", 1.0, 3.0, [(0, 1.0), (1, 1.0)]),
    ("ranged inexact, lower side farther", -0.3, 0.1, [(0, 1.0), (1, 1.0)]),
    ("ranged inexact, upper side farther", 0.29, 0.87, [(0, 1.0), (3, -1.0)]),
    ("ranged thirds", -2 / 3, 1 / 3, [(0, 0.5), (1, 1.0)]),
    # Moved to -0.18165561327703375, which a G row reaches exactly as well.
    ("ranged inexact, moved side reached both ways", -0.18165561327703372, 0.1, [(0, 1.0)]),
    ("ranged from a huge side", -1e30, 7.25, [(1, 1.0), (3, 1.0)]),
    ("ranged inverted", 5.0, 4.0, [(0, 1.0)]),
    ("equal ends", 2.0, 2.0, [(0, 1.0), (2, 1.0), (1, 1.0)]),
    ("at most", -INF, 5.5, [(1, 1.0), (4, 1.0)]),
    ("at least", -1.25, INF, [(0, 1.0), (3, 1.0)]),
    ("free row", -INF, INF, [(0, 2.0), (1, -1.0)]),
    ("empty, at most", -INF, 2.0, []),
    ("empty, at least", -1.0, INF, []),
    ("empty, equal", 0.0, 0.0, []),
    ("empty, ranged", -1.0, 2.0, []),
    ("empty, free", -INF, INF, []),
]


def build(rows, name_rows):
    b = Fennix()
    for name, lb, ub, cost in COLUMNS:
        j = b.add_var()
        b.set_var_name(j, name)
        b.set_var_lower_bound(j, lb)
        b.set_var_upper_bound(j, ub)
        b.set_var_objective_coefficient(j, cost)
    for k, (_, lb, ub, terms) in enumerate(rows):
        i = b.add_linear_constraint()
        if name_rows:
            b.set_constraint_name(i, f"c{k}")
        b.set_constraint_lower_bound(i, lb)
        b.set_constraint_upper_bound(i, ub)
        for j, a in terms:
            b.add_term_to_constraint(i, j, a)
    return b


def read(fmt, text):
    b = Fennix()
    ok = b.import_from_lp_string(text) if fmt == "lp" else b.import_from_mps_string(text)
    assert ok, text
    return fennix.to_mpmodel_proto(b)


def _load_random_check():
    root = pathlib.Path(__file__).resolve().parents[2]
    spec = importlib.util.spec_from_file_location(
        "mps_lp_random_check", root / "tools" / "mps_lp_random_check.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# HiGHS's answers, (status, objective), as the random check gets them.
_random_check = _load_random_check()
highs_of = _random_check.highs_of_mpmodel
solve = _random_check.highs_solve


def highs_read(tmp_path, fmt, text):
    path = tmp_path / f"model.{fmt}"
    path.write_text(text)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) != highspy.HighsStatus.kError, text
    return h


def highs_rows(h):
    """HiGHS's rows as (lower, upper, sorted non-zero terms)."""
    lp = h.getLp()
    a = lp.a_matrix_
    terms = [[] for _ in range(lp.num_row_)]
    for j in range(lp.num_col_):
        for k in range(a.start_[j], a.start_[j + 1]):
            if a.value_[k] != 0.0:
                terms[a.index_[k]].append((j, float(a.value_[k])))
    return [(float(lo), float(up), sorted(t))
            for lo, up, t in zip(lp.row_lower_, lp.row_upper_, terms)]


def no_bound(x):
    return -INF if x <= -1e20 else INF if x >= 1e20 else x


@pytest.mark.parametrize("name_rows", [True, False], ids=["named", "unnamed"])
@pytest.mark.parametrize("case, lb, ub, terms", ROWS, ids=[r[0] for r in ROWS])
class TestRowKinds:
    def test_mps_reads_back_the_same_row(self, case, lb, ub, terms, name_rows):
        b = build([(case, lb, ub, terms)], name_rows)
        if lb > ub:
            with pytest.raises(RuntimeError, match="lower bound above its upper bound"):
                b.export_to_mps_string()
            return
        text = b.export_to_mps_string()
        row = read("mps", text).constraint[0]
        assert sorted(zip(row.var_index, row.coefficient)) == sorted(terms)
        moved = [(x, y) for x, y in ((lb, row.lower_bound), (ub, row.upper_bound)) if x != y]
        # Only a ranged row without an exact width moves, and only its side
        # farther from zero, by one unit in the last place.
        assert len(moved) == (0 if exact_width_exists(lb, ub) or lb == ub or
                              math.isinf(lb) or math.isinf(ub) else 1)
        for x, y in moved:
            assert x == (lb if abs(lb) > abs(ub) else ub) and ulps(x, y) == 1
        # The text read back is written again byte for byte.
        again = Fennix()
        assert again.import_from_mps_string(text)
        assert again.export_to_mps_string() == text

    def test_lp_reads_back_the_same_row(self, case, lb, ub, terms, name_rows):
        b = build([(case, lb, ub, terms)], name_rows)
        text = b.export_to_lp_string()
        p = read("lp", text)
        assert len(p.constraint) == 1, text
        row = p.constraint[0]
        # The usual readers' minus infinity reads back as one.
        assert (row.lower_bound, row.upper_bound) == (-INF if lb == -1e30 else lb, ub)
        assert sorted(zip(row.var_index, row.coefficient)) == sorted(terms)
        assert row.name == ("c0" if name_rows else "")
        assert [(v.name, v.lower_bound, v.upper_bound) for v in p.variable] == \
            [(n, lo, up) for n, lo, up, _ in COLUMNS]

    @pytest.mark.parametrize("fmt", ["mps", "lp"])
    def test_highs_reads_the_same_feasible_set(self, tmp_path, case, lb, ub, terms, name_rows,
                                               fmt):
        b = build([(case, lb, ub, terms)], name_rows)
        if fmt == "mps" and lb > ub:
            return
        text = getattr(b, f"export_to_{fmt}_string")()
        h = highs_read(tmp_path, fmt, text)
        lp = h.getLp()
        assert [(float(lo), float(up)) for lo, up in zip(lp.col_lower_, lp.col_upper_)] == \
            [(no_bound(lo), no_bound(up)) for _, lo, up, _ in COLUMNS]
        rows = highs_rows(h)
        ranged = lb != ub and math.isfinite(lb) and math.isfinite(ub)
        if fmt == "lp" and ranged:
            expected = [(no_bound(lb), INF, sorted(terms)), (-INF, ub, sorted(terms))]
        else:
            expected = [(no_bound(lb), no_bound(ub), sorted(terms))]
        assert len(rows) == len(expected)
        for (glo, gup, gterms), (elo, eup, eterms) in zip(rows, expected):
            assert gterms == eterms
            for x, y in ((elo, glo), (eup, gup)):
                assert x == y or (fmt == "mps" and ulps(x, y) == 1)
        want = highs_of(fennix.to_mpmodel_proto(b))
        got = solve(h)
        assert got[0] == want[0]
        if want[1] is not None:
            assert got[1] == pytest.approx(want[1], rel=1e-9, abs=1e-9)


@pytest.mark.parametrize("fmt", ["mps", "lp"])
def test_all_kinds_in_one_model(tmp_path, fmt):
    rows = [r for r in ROWS if fmt == "lp" or r[1] <= r[2]]
    b = build(rows, name_rows=False)
    text = getattr(b, f"export_to_{fmt}_string")()
    p = read(fmt, text)
    assert len(p.constraint) == len(rows)
    want = highs_of(fennix.to_mpmodel_proto(b))
    assert highs_of(p)[0] == want[0]
    got = solve(highs_read(tmp_path, fmt, text))
    assert got[0] == want[0]
    if want[1] is not None:
        assert got[1] == pytest.approx(want[1], rel=1e-9)


class TestLpForms:
    """What the LP writer writes, and what the reader takes of the old and
    the new forms."""

    def test_ranged_empty_free_rows_and_bounds_in_shared_forms(self):
        b = build([("r", -0.3, 0.1, [(0, 1.0)]), ("e", -1.0, 2.0, []),
                   ("f", -INF, INF, [(1, 1.0)])], name_rows=True)
        text = b.export_to_lp_string()
        assert " c0_low: 1 x >= -0.3\n c0: 1 x <= 0.1\n" in text
        assert " c1_low: 0 x >= -1\n c1: 0 x <= 2\n" in text
        assert " c2: 1 y >= -1e+30\n" in text
        assert "\n y free\n" in text and "\n -inf <= w <= 3\n" in text
        assert "\n -1e+30 <= v <= 1e+30\n" in text and "\n z = 2.5\n" in text
        assert " inf" not in text.replace("-inf", "")

    def test_an_unnamed_ranged_row_is_labelled_by_its_index(self):
        b = build([("a", 0.0, 1.0, [(0, 1.0)]), ("b", 1.0, 2.0, [(0, 1.0)])],
                  name_rows=False)
        text = b.export_to_lp_string()
        assert " _R1_low: 1 x >= 1\n _R1: 1 x <= 2\n" in text

    @pytest.mark.parametrize("rows, expected", [
        # The old ranged form, still read.
        (" c: -0.3 <= x + y <= 0.1\n", [("c", -0.3, 0.1, 2)]),
        (" -1 <= 0 <= 2\n", [("", -1.0, 2.0, 0)]),
        # The new one, joined.
        (" c_low: x + y >= -0.3\n c: x + y <= 0.1\n", [("c", -0.3, 0.1, 2)]),
        (" _R0_low: x >= 1\n _R0: x <= 2\n", [("", 1.0, 2.0, 1)]),
        (" _R5_low: x >= 1\n _R5: x <= 2\n", [("_R5", 1.0, 2.0, 1)]),
        (" d_low: 0 x >= -1\n d: 0 x <= 2\n", [("d", -1.0, 2.0, 0)]),
        # Halves that do not match stay two rows.
        (" c_low: x + y >= 1\n c: x - y <= 2\n", [("c_low", 1.0, INF, 2), ("c", -INF, 2.0, 2)]),
        (" c_low: x >= 1\n d: x <= 2\n", [("c_low", 1.0, INF, 1), ("d", -INF, 2.0, 1)]),
        (" c_low: x <= 1\n c: x <= 2\n", [("c_low", -INF, 1.0, 1), ("c", -INF, 2.0, 1)]),
        (" c_low: x >= 1\n e: x = 3\n c: x <= 2\n",
         [("c_low", 1.0, INF, 1), ("e", 3.0, 3.0, 1), ("c", -INF, 2.0, 1)]),
        # Sides of +-1e30 are no sides; a lone zero term is no term.
        (" f: x + y >= -1e30\n g: x <= 1e+30\n", [("f", -INF, INF, 2), ("g", -INF, INF, 1)]),
        (" h: 0 y >= -5\n", [("h", -5.0, INF, 0)]),
    ])
    def test_reader(self, rows, expected):
        p = read("lp", f"Minimize\n obj: x + y\nSubject To\n{rows}End\n")
        got = [(c.name, c.lower_bound, c.upper_bound, len(c.var_index)) for c in p.constraint]
        assert got == expected

    def test_names_that_would_join_wrongly_are_replaced(self):
        # A ranged row "a" beside a row called "a_low", and two one-sided
        # rows "b_low"/"b" that would read as one ranged row.
        b = Fennix()
        x = b.add_var()
        b.set_var_name(x, "x")
        for name, lb, ub in [("a_low", 0.0, INF), ("a", 1.0, 2.0), ("b_low", 0.0, INF),
                             ("b", -INF, 5.0)]:
            i = b.add_linear_constraint()
            b.set_constraint_name(i, name)
            b.set_constraint_lower_bound(i, lb)
            b.set_constraint_upper_bound(i, ub)
            b.add_term_to_constraint(i, x, 1.0)
        p = read("lp", b.export_to_lp_string())
        assert [(c.lower_bound, c.upper_bound) for c in p.constraint] == \
            [(0.0, INF), (1.0, 2.0), (0.0, INF), (-INF, 5.0)]
        names = [c.name for c in p.constraint]
        assert names[0] == "a_low" and names[3] == "b"
        assert names[1] != "a" and names[2] != "b_low" and len(set(names)) == 4


def test_random_models_through_both_writers_and_both_readers(capsys, monkeypatch):
    # Seeds 0-199 of tools/mps_lp_random_check.py (22,000 more run beside).
    module = _random_check
    monkeypatch.setattr(sys, "argv", ["mps_lp_random_check.py", "--count", "200"])
    status = module.main()
    out = capsys.readouterr().out
    assert status == 0, out
    assert ("200 models, 1600 reads, 0 refused exports, 0 failed reads, 0 changed models, "
            "0 optimum mismatches") in out


def test_the_mps_file_writer_takes_an_inexact_range(tmp_path):
    b = build([("inexact", -0.3, 0.1, [(0, 1.0)])], name_rows=True)
    path = tmp_path / "r.mps"
    assert b.write_to_mps_file(str(path))
    assert path.read_text() == b.export_to_mps_string()


def named_model(col_names, row_names):
    """x_j in [0, 4] with cost -1; row i: x_i + x_{i+1} in [1, 3] (ranged)."""
    b = Fennix()
    for j, name in enumerate(col_names):
        b.add_var()
        b.set_var_name(j, name)
        b.set_var_upper_bound(j, 4.0)
        b.set_var_objective_coefficient(j, -1.0)
    for i, name in enumerate(row_names):
        b.add_linear_constraint()
        b.set_constraint_name(i, name)
        b.set_constraint_lower_bound(i, 1.0)
        b.set_constraint_upper_bound(i, 3.0 + i)
        b.add_term_to_constraint(i, i % len(col_names), 1.0)
        b.add_term_to_constraint(i, (i + 1) % len(col_names), 1.0)
    return b


@pytest.mark.parametrize("fmt", ["lp", "mps"])
@pytest.mark.parametrize("col_names, row_names", [
    (["x[1]", "x[2]", "y"], ["cap[1]", "cap[2]"]),
    (["a/b", "]x", ";z"], ["[r]", "s/t"]),
    (["x[1]", "V0", "V1"], ["C0", "c[0]"]),   # generated names already taken
    (["x", "y", "z"], ["RHS", "RNG"]),        # the writers' set names
    (["RHS", "RNG", "z"], ["RHS_", "RNG_", "COST"]),
], ids=["brackets", "slash-semicolon", "generated-taken", "set-names", "set-names-taken"])
def test_names_other_readers_take_and_the_sides_they_read(tmp_path, fmt, col_names, row_names):
    b = named_model(col_names, row_names)
    text = b.export_to_lp_string() if fmt == "lp" else b.export_to_mps_string()
    ours = read(fmt, text)
    names = [v.name for v in ours.variable], [c.name for c in ours.constraint]
    for kind, expected in zip(names, (col_names, row_names)):
        assert len(set(kind)) == len(kind)
        # Names every reader takes are kept; the others are replaced.
        for got, want in zip(kind, expected):
            if fmt == "mps" or not any(c in want for c in "[]/;"):
                assert got == want
            else:
                assert not any(c in got for c in "[]/")
    h = highs_read(tmp_path, fmt, text)
    lp = h.getLp()
    assert lp.num_col_ == len(col_names)
    want = [(1.0, 3.0 + i) for i in range(len(row_names))]
    if fmt == "lp":  # a ranged row as its two halves
        got = sorted(zip(lp.row_lower_, lp.row_upper_))
        want = sorted([(lo, INF) for lo, _ in want] + [(-INF, up) for _, up in want])
    else:
        got = list(zip(lp.row_lower_, lp.row_upper_))
    assert got == want
    assert solve(h) == highs_of(fennix.to_mpmodel_proto(b))


def test_the_lp_file_highs_writes_for_a_mip_is_read(tmp_path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    inf = highspy.kHighsInf
    h.addVars(2, np.array([0.0, 0.0]), np.array([3.0, 5.0]))
    h.changeColIntegrality(1, highspy.HighsVarType.kInteger)
    h.addRow(-inf, 7.0, 2, np.array([0, 1], dtype=np.int32), np.array([1.0, 2.0]))
    h.changeColsCost(2, np.array([0, 1], dtype=np.int32), np.array([-1.0, -1.0]))
    path = tmp_path / "mip.lp"
    h.writeModel(str(path))
    assert "semi" in path.read_text()  # what made the file unreadable
    b = Fennix()
    assert b.import_from_lp_file(str(path))
    p = fennix.to_mpmodel_proto(b)
    assert [(v.lower_bound, v.upper_bound, v.is_integer) for v in p.variable] == \
        [(0.0, 3.0, False), (0.0, 5.0, True)]
    assert [(c.lower_bound, c.upper_bound) for c in p.constraint] == [(-INF, 7.0)]
    assert highs_of(p) == solve(h)
