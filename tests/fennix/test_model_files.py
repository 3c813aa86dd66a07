"""What the importers refuse, and how they read integer columns of MPS files."""

import math
import os
import subprocess
import sys
import textwrap

import pytest

from fennix import Fennix, Variable

INF = math.inf

MPS_INTEGERS = """\
NAME          INTS
ROWS
 N  COST
 L  LIM1
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    X         COST         -1.0   LIM1         1.0
    Y         COST         -1.0   LIM1         1.0
    Z         COST         -1.0   LIM1         1.0
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       LIM1         10.0
BOUNDS
 UP BND       Y            4.0
 LO BND       Z            2.0
ENDATA
"""


def test_mps_marker_integer_without_bounds_is_binary():
    b = Fennix()
    assert b.import_from_mps_string(MPS_INTEGERS)
    bounds = [(b.var_lower_bound(j), b.var_upper_bound(j)) for j in range(3)]
    # X has no BOUNDS entry: 0/1.  Y and Z keep what their entries say.
    assert bounds == [(0.0, 1.0), (0.0, 4.0), (2.0, INF)]
    assert all(b.var_is_integral(j) for j in range(3))


@pytest.mark.parametrize("lb, ub", [(0.0, INF), (0.0, 1.0), (-INF, INF), (3.0, INF)])
def test_mps_round_trip_keeps_integer_bounds(lb, ub):
    b = Fennix()
    Variable(b, lb, ub, True, "x")
    again = Fennix()
    assert again.import_from_mps_string(b.export_to_mps_string())
    assert (again.var_lower_bound(0), again.var_upper_bound(0)) == (lb, ub)


# --- Refused imports -----------------------------------------------------------


def refused(b, call):
    before = b.export_to_lp_string()
    assert call(b) is False
    assert b.export_to_lp_string() == before


@pytest.mark.parametrize(
    "call",
    [
        lambda b: b.import_from_lp_string("max: inf x - inf x;\nc: x <= 1;\n"),
        lambda b: b.import_from_lp_string("min: x;\nc: inf x >= 1;\n"),
        lambda b: b.import_from_mps_string(MPS_INTEGERS.replace("-1.0   LIM1", "-Inf   LIM1")),
    ],
    ids=["lp inf - inf", "lp inf", "mps inf"],
)
def test_non_finite_coefficients_are_refused(call):
    b = Fennix()
    Variable(b, 0, 1, False, "keep")
    refused(b, call)


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_names_that_are_not_utf8_are_refused(tmp_path, suffix):
    text = (MPS_INTEGERS.replace("LIM1", "L\xe9M1") if suffix == ".mps"
            else "min: x\xe9;\nc: x\xe9 >= 1;\n")
    path = tmp_path / f"latin1{suffix}"
    path.write_bytes(text.encode("latin-1"))
    b = Fennix()
    importer = b.import_from_mps_file if suffix == ".mps" else b.import_from_lp_file
    # (The LP grammar takes ASCII names only: its parser refuses the file.)
    refused(b, lambda b: importer(str(path)))


def test_proto_file_with_infinite_coefficient_is_refused(tmp_path):
    b = Fennix()
    x = Variable(b, 0, 1, False, "x")
    c = b.add_linear_constraint()
    b.add_term_to_constraint(c, x.index, INF)
    path = str(tmp_path / "model.pb")
    assert b.write_model_to_proto_file(path)
    refused(Fennix(), lambda b: b.read_model_from_proto_file(path))


def test_refusals_are_logged_with_their_reason(tmp_path):
    # A warning of the toolkit's log: shown once the threshold allows it (in
    # a child, as the threshold is process-wide).
    path = tmp_path / "latin1.mps"
    path.write_bytes(MPS_INTEGERS.replace("LIM1", "L\xe9M1").encode("latin-1"))
    source = textwrap.dedent(f"""
        import fennix, init
        flags = init.CppFlags()
        flags.stderrthreshold = 1
        init.CppBridge.set_flags(flags)
        b = fennix.Fennix()
        assert not b.import_from_mps_file({str(path)!r})
        assert not b.import_from_mps_string({MPS_INTEGERS.replace("-1.0   LIM1", "-Inf   LIM1")!r})
    """)
    result = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True,
                            timeout=30)
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert lines == [
        "Import refused: constraint 0 has a name that is not UTF-8.",
        "Import refused: variable 0 has objective coefficient -inf.",
    ]


# Each reader on something that is not a regular file: False at once (a FIFO
# without a writer used to block forever with the interpreter lock held, and
# /dev/zero was read until memory ran out).  In a child, with a timeout, so
# that a regression fails rather than hangs the run.
READERS = ["import_from_mps_file", "import_from_lp_file", "read_model_from_proto_file"]


@pytest.mark.parametrize("reader", READERS)
def test_readers_refuse_what_is_not_a_regular_file(reader, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    source = textwrap.dedent(f"""
        import fennix
        b = fennix.Fennix()
        print([getattr(b, {reader!r})(p) for p in ({str(fifo)!r}, "/dev/zero", {str(tmp_path)!r})])
    """)
    result = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True,
                            timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "[False, False, False]"


@pytest.mark.parametrize("reader", ["import_from_mps_file", "import_from_lp_file"])
def test_binary_file_is_refused(reader, tmp_path):
    path = tmp_path / "binary"
    path.write_bytes(b"NAME x\n" + b"\0" * 200_000)
    b = Fennix()
    assert getattr(b, reader)(str(path)) is False


@pytest.mark.parametrize(
    "head",
    [b"", b"NAME  huge\n", b"NAME  huge\nROWS\n N obj\n%%%% not mps\n"],
    ids=["zeros", "mps head then zeros", "mps head then foreign line"],
)
def test_huge_file_is_refused_at_its_first_block(head, tmp_path):
    # 4 GiB (sparse: nothing is written) that used to be read whole first.
    path = tmp_path / "huge.mps"
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(4 << 30)
    assert Fennix().import_from_mps_file(str(path)) is False


def test_mps_file_without_line_breaks_is_refused(tmp_path):
    path = tmp_path / "one_line.mps"
    path.write_bytes(b"NAME " + b"x" * (2 << 20))
    assert Fennix().import_from_mps_file(str(path)) is False
