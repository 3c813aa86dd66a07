"""Readers and writers: read -> write -> read round trips for every format,
and a table of hostile files that raise and never crash."""

import pytest
from google.protobuf import text_format

import harrowin
from kelvane.harrowin import harrowin_pb2


@pytest.fixture
def model(make_model):
    m = make_model(num_elements=25, num_subsets=30, seed=5, density=0.1)
    m.set_subset_cost(3, 0.1)  # needs round-trip formatting
    m.set_subset_cost(4, 1e-300)
    m.set_subset_cost(5, 2.0 / 3.0)
    return m


def same(a, b, costs=True):
    return ((a.subset_costs == b.subset_costs) or not costs) and a.columns == b.columns and (
        a.num_elements,
        a.num_subsets,
        a.num_nonzeros,
    ) == (b.num_elements, b.num_subsets, b.num_nonzeros)


@pytest.mark.parametrize("write, read", [
    (harrowin.write_orlib_scp, harrowin.read_orlib_scp),
    (harrowin.write_orlib_rail, harrowin.read_orlib_rail),
    (lambda m, p: harrowin.write_harrowin_proto(m, p, True), lambda p: harrowin.read_harrowin_proto(p, True)),
    (lambda m, p: harrowin.write_harrowin_proto(m, p, False), lambda p: harrowin.read_harrowin_proto(p, False)),
])
def test_model_round_trips(model, tmp_path, write, read):
    first = str(tmp_path / "first")
    write(model, first)
    again = read(first)
    assert same(again, model)
    second = tmp_path / "second"
    write(again, str(second))
    assert second.read_bytes() == (tmp_path / "first").read_bytes()
    assert same(read(bytes(second)), model)  # a bytes path reads the same file


def test_fimi_round_trip(tmp_path):
    path = tmp_path / "d.dat"
    path.write_text("0 1 2\n2 3\n\n4 1\n")
    m = harrowin.read_fimi_dat(str(path))
    assert m.columns == [[0, 1, 2], [2, 3], [], [1, 4]]
    assert m.subset_costs == [1.0] * 4
    out = tmp_path / "d.scp"
    harrowin.write_orlib_scp(m, str(out))
    assert same(harrowin.read_orlib_scp(str(out)), m)


def test_orlib_scp_layout(tmp_path):
    path = tmp_path / "a.txt"
    # 3 rows, 4 columns; row 1 is covered by columns 1 and 2, ...
    path.write_text("3 4\n 1 2 3 4\n2\n1 2\n1 3\n2 3 4\n")
    m = harrowin.read_orlib_scp(str(path))
    assert m.subset_costs == [1.0, 2.0, 3.0, 4.0]
    assert m.columns == [[0], [0], [1, 2], [2]]
    assert m.name == "HarrowinModel"
    inv = harrowin.HarrowinInvariant(m)
    assert harrowin.GreedySolutionGenerator(inv).next_solution()


def test_orlib_rail_layout(tmp_path):
    path = tmp_path / "r.txt"
    path.write_text("3 2\n1 2 1 3\n2 1 2\n")
    m = harrowin.read_orlib_rail(str(path))
    assert m.subset_costs == [1.0, 2.0] and m.columns == [[0, 2], [1]]


# Three rows declared, row 3 in no column: three elements, one uncoverable.
UNCOVERED_ROW = [
    ("scp", "3 2\n1 1\n1\n1\n1\n2\n0\n"),
    ("rail", "3 2\n1 1 1\n1 1 2\n"),
]


@pytest.mark.parametrize("reader, content", UNCOVERED_ROW)
def test_declared_rows_are_the_elements(tmp_path, reader, content):
    path = tmp_path / "m.txt"
    path.write_text(content)
    m = READERS[reader](str(path))
    assert (m.num_elements, m.columns) == (3, [[0], [1]])
    assert not m.compute_feasibility()
    assert list(m.ElementRange()) == [0, 1, 2]
    inv = harrowin.HarrowinInvariant(m)
    assert harrowin.GreedySolutionGenerator(inv).next_solution() is False
    assert inv.num_uncovered_elements() == 1
    m.sort_elements_in_subsets()
    m.resize_num_subsets(1)  # the declared elements stay
    assert m.num_elements == 3


@pytest.mark.parametrize("write, read", [
    (harrowin.write_orlib_scp, harrowin.read_orlib_scp),
    (harrowin.write_orlib_rail, harrowin.read_orlib_rail),
    (lambda m, p: harrowin.write_harrowin_proto(m, p, True), lambda p: harrowin.read_harrowin_proto(p, True)),
    (lambda m, p: harrowin.write_harrowin_proto(m, p, False), lambda p: harrowin.read_harrowin_proto(p, False)),
])
def test_uncovered_elements_survive_every_format(tmp_path, write, read):
    path = tmp_path / "m.scp"
    path.write_text(UNCOVERED_ROW[0][1])
    write(harrowin.read_orlib_scp(str(path)), str(tmp_path / "out"))
    again = read(str(tmp_path / "out"))
    assert (again.num_elements, again.columns, again.compute_feasibility()) == (3, [[0], [1]], False)


def test_model_message_carries_the_element_count(tmp_path):
    path = tmp_path / "m.scp"
    path.write_text(UNCOVERED_ROW[0][1])
    message = harrowin.read_orlib_scp(str(path)).export_model_as_proto()
    assert message.num_elements == 3
    m = harrowin.HarrowinModel()
    m.import_model_from_proto(message)
    assert (m.num_elements, m.compute_feasibility()) == (3, False)
    message.num_elements = 1  # below element 1 listed by subset 1
    with pytest.raises(ValueError, match="element index 1 out of range"):
        m.import_model_from_proto(message)
    message.num_elements = -1
    with pytest.raises(ValueError, match="non-negative"):
        m.import_model_from_proto(message)
    message.ClearField("num_elements")  # written before the count existed
    m.import_model_from_proto(message)
    assert (m.num_elements, m.compute_feasibility()) == (2, True)


@pytest.mark.parametrize("binary", [True, False])
def test_proto_reader_sorts_and_drops_repeated_elements(tmp_path, binary):
    message = harrowin_pb2.HarrowinProto(subset=[
        harrowin_pb2.HarrowinProto.Subset(cost=1.0, element=[3, 3]),
        harrowin_pb2.HarrowinProto.Subset(cost=2.0, element=[2, 0, 2, 1]),
    ])
    path = tmp_path / "m.pb"
    path.write_bytes(message.SerializeToString() if binary else text_format.MessageToString(message).encode())
    m = harrowin.read_harrowin_proto(str(path), binary)
    assert (m.columns, m.num_nonzeros, m.num_elements) == ([[3], [0, 1, 2]], 4, 4)
    inv = harrowin.HarrowinInvariant(m)  # refused repeated elements before
    assert harrowin.GreedySolutionGenerator(inv).next_solution()
    assert inv.is_selected() == [True, True]


def test_solution_round_trips(model, tmp_path):
    inv = harrowin.HarrowinInvariant(model)
    harrowin.GreedySolutionGenerator(inv).next_solution()
    solution = inv.is_selected()
    text = str(tmp_path / "s.txt")
    harrowin.write_harrowin_solution_text(model, solution, text)
    assert harrowin.read_harrowin_solution_text(text) == solution
    for binary in (True, False):
        path = str(tmp_path / f"s{binary}.pb")
        harrowin.write_harrowin_solution_proto(model, solution, path, binary)
        assert harrowin.read_harrowin_solution_proto(path, binary) == solution
    other = harrowin.HarrowinInvariant(model)
    other.load_solution(harrowin.read_harrowin_solution_text(text))
    assert other.cost() == pytest.approx(inv.cost())


def test_readers_return_new_models(tmp_path, model):
    path = str(tmp_path / "m.scp")
    harrowin.write_orlib_scp(model, path)
    a, b = harrowin.read_orlib_scp(path), harrowin.read_orlib_scp(path)
    a.set_subset_cost(0, 99.0)
    assert b.subset_costs[0] != 99.0


HUGE = "2147483647"
HOSTILE = [
    # (reader, file content, message)
    ("scp", "", "end of file"),
    ("scp", "3", "end of file"),
    ("scp", "x 2\n", "not an integer"),
    ("scp", "-1 2\n", "out of range"),
    ("scp", f"2 {HUGE}\n1 1\n", "out of range|rest of the file"),
    ("scp", "2 200000\n1 1\n", "rest of the file"),
    ("scp", "1 2\n1 nan\n1 1\n", "finite"),
    ("scp", "1 2\n1 inf\n1 1\n", "finite"),
    ("scp", "1 2\n1 1\n1 3\n", "out of range"),
    ("scp", "1 2\n1 1\n1 0\n", "out of range"),
    ("scp", "1 2\n1 1\n3 1 2 1\n", "more than|out of range"),
    ("scp", "1 2\n1 1\n1 1.5\n", "not an integer"),
    ("scp", "1 2\n1 1\n1 1 7\n", "unexpected text"),
    ("scp", f"{HUGE} 1\n1\n", "out of range|end of file"),
    ("scp", "1 1\n1\n1 1\x00\n", "not an integer|unexpected"),
    ("rail", "2 1\n1 3 1 2 2\n", "rest of the file|out of range"),
    ("rail", "2 1\n1 1 3\n", "out of range"),
    ("rail", "2 2\n1 1 1\n", "end of file|rest of the file"),
    ("rail", "2 2\n1 1 1 2 1     \n", "end of file"),
    ("rail", f"2 {HUGE}\n", "out of range|rest of the file"),
    ("rail", "2 1\n-1e400 1 1\n", "finite"),
    ("fimi", "1 2 -3\n", "out of range"),
    ("fimi", f"1 {HUGE}\n", "out of range"),
    ("fimi", "1 two\n", "not an integer"),
    ("proto", "subset { element: -1 }", "negative"),
    ("proto", "subset { element: 2147483647 }", "limit"),
    ("proto", "subset { cost: nan }", "finite"),
    ("proto", "not a message", "valid"),
    ("proto_binary", "\x0a\xff\xff\xff\xff\x0f", "valid"),
    ("solution", "3 2\n0 3\n", "out of range"),
    ("solution", "3 2\n1 1\n", "twice"),
    ("solution", f"{HUGE} 0\n", "out of range"),
    ("solution", "3 5\n0 1 2\n", "out of range|rest of the file"),
    ("solution", "3 1\n0 1\n", "unexpected"),
    ("solution_proto", "num_subsets: 2 subset: 2", "out of range"),
    ("solution_proto", "num_subsets: -1", "out of range"),
    ("solution_proto", f"num_subsets: {HUGE}", "out of range"),
]
READERS = {
    "scp": harrowin.read_orlib_scp,
    "rail": harrowin.read_orlib_rail,
    "fimi": harrowin.read_fimi_dat,
    "proto": lambda p: harrowin.read_harrowin_proto(p, False),
    "proto_binary": lambda p: harrowin.read_harrowin_proto(p, True),
    "solution": harrowin.read_harrowin_solution_text,
    "solution_proto": lambda p: harrowin.read_harrowin_solution_proto(p, False),
}


@pytest.mark.parametrize("reader, content, message", HOSTILE)
def test_hostile_files_raise(tmp_path, reader, content, message):
    path = tmp_path / "bad"
    path.write_bytes(content.encode("latin-1"))
    with pytest.raises(ValueError, match=message):
        READERS[reader](str(path))


@pytest.mark.parametrize("reader", sorted(READERS))
def test_missing_files_and_nul_paths(tmp_path, reader):
    with pytest.raises(FileNotFoundError):
        READERS[reader](str(tmp_path / "missing"))
    with pytest.raises(FileNotFoundError, match=r"\\xff"):
        READERS[reader](bytes(tmp_path) + b"/\xff")  # not UTF-8
    with pytest.raises(ValueError, match="NUL"):
        READERS[reader](str(tmp_path) + "/a\x00b")


@pytest.mark.parametrize("write", [
    lambda m, p: harrowin.write_orlib_scp(m, p),
    lambda m, p: harrowin.write_orlib_rail(m, p),
    lambda m, p: harrowin.write_harrowin_proto(m, p, True),
    lambda m, p: harrowin.write_harrowin_solution_text(m, [False] * 30, p),
    lambda m, p: harrowin.write_harrowin_solution_proto(m, [False] * 30, p, False),
])
def test_writers_refuse_bad_paths(tmp_path, model, write):
    with pytest.raises(ValueError):
        write(model, str(tmp_path / "a\x00b"))
    assert list(tmp_path.iterdir()) == []
    with pytest.raises(OSError):
        write(model, str(tmp_path / "no" / "such" / "folder"))
    with pytest.raises(RuntimeError, match="^$"):
        write(None, str(tmp_path / "x"))


def test_solution_writer_with_a_list_writes_the_file(tmp_path, small):
    path = tmp_path / "s.txt"
    harrowin.write_harrowin_solution_text(small, [True, False, True], str(path))
    assert path.read_text().split() == ["3", "2", "0", "2"]
