"""Every file writer of every module shares one rule with the readers: a
target that exists and is not a regular file (a FIFO, a device, a directory)
is refused at once, and nothing is written to it.  A FIFO without a reader
used to block the writer for ever with the interpreter lock held (Ctrl-C did
nothing).  Each case runs in a child with a timeout, so that a regression
fails instead of hanging the run."""

import os
import subprocess
import sys
import textwrap

import pytest

# Each writer as a statement over `path`; a refusal is False or ValueError.
SETUP = textwrap.dedent("""
    import fennix, glimbar, harrowin
    from kelvane.sat import cp_model_pb2

    builder = fennix.Fennix()
    fennix.Variable(builder, 0, 1, True, "x")
    cover = harrowin.HarrowinModel()
    cover.add_empty_subset(1.0)
    cover.add_element_to_last_subset(0)
    cp_model = cp_model_pb2.CpModelProto()
    cp_model.variables.add(domain=[0, 1])

    def written(write, path):
        try:
            return write(path) is not False
        except ValueError as e:
            assert "is not a regular file" in str(e), e
            return False
""")
WRITERS = {
    "fennix.write_to_mps_file": "lambda p: builder.write_to_mps_file(p)",
    "fennix.write_model_to_proto_file": "lambda p: builder.write_model_to_proto_file(p)",
    "harrowin.write_orlib_scp": "lambda p: harrowin.write_orlib_scp(cover, p)",
    "harrowin.write_orlib_rail": "lambda p: harrowin.write_orlib_rail(cover, p)",
    "harrowin.write_harrowin_proto": "lambda p: harrowin.write_harrowin_proto(cover, p, True)",
    "harrowin.write_harrowin_solution_text":
        "lambda p: harrowin.write_harrowin_solution_text(cover, [True], p)",
    "harrowin.write_harrowin_solution_proto":
        "lambda p: harrowin.write_harrowin_solution_proto(cover, [True], p, False)",
    "glimbar.DrovakHelper.write_model_to_file":
        "lambda p: glimbar.DrovakHelper.write_model_to_file(cp_model, p)",
}


def run_child(body):
    result = subprocess.run([sys.executable, "-c", SETUP + textwrap.dedent(body)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


@pytest.mark.parametrize("writer", sorted(WRITERS))
def test_writers_refuse_what_is_not_a_regular_file(writer, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    folder = tmp_path / "folder"
    folder.mkdir()
    out = run_child(f"""
        import os
        write = {WRITERS[writer]}
        fifo = {str(fifo)!r}
        results = [written(write, fifo)]  # no reader: would wait for one for ever
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        results.append(written(write, fifo))  # with a reader
        try:
            leaked = os.read(reader, 16)
        except BlockingIOError:
            leaked = b""
        results += [written(write, p) for p in ("/dev/null", {str(folder)!r})]
        print(results, leaked)
    """)
    assert out == "[False, False, False, False] b''"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["fifo", "folder"]
    assert list(folder.iterdir()) == []


@pytest.mark.parametrize("writer", sorted(WRITERS))
def test_writers_replace_a_regular_file_and_follow_links(writer, tmp_path):
    target = tmp_path / "target"
    target.write_bytes(b"x" * 100_000)  # longer than anything written here
    link = tmp_path / "link"
    link.symlink_to(target)
    fresh = tmp_path / "fresh"
    out = run_child(f"""
        write = {WRITERS[writer]}
        print([written(write, p) for p in ({str(link)!r}, {str(fresh)!r})])
    """)
    assert out == "[True, True]"
    assert link.is_symlink()
    assert target.read_bytes() == fresh.read_bytes()
    assert 0 < target.stat().st_size < 100_000
