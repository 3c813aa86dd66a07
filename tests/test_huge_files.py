"""Every harrowin reader and wendrel's parse_file judge a huge file at once:
a sparse 6 GiB file, under a 4 GiB address-space limit (in a child process),
is refused from its size, with the file named, instead of being read whole."""

import json
import subprocess
import sys
import textwrap

import pytest

READERS = [
    ("read_orlib_scp", ()),
    ("read_orlib_rail", ()),
    ("read_fimi_dat", ()),
    ("read_harrowin_proto", (True,)),
    ("read_harrowin_proto", (False,)),
    ("read_harrowin_solution_text", ()),
    ("read_harrowin_solution_proto", (True,)),
    ("read_harrowin_solution_proto", (False,)),
]

CHILD = textwrap.dedent("""
    import json, resource, sys
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    import harrowin, init, wendrel
    path, readers = sys.argv[1], json.loads(sys.argv[2])
    flags = init.CppFlags()
    flags.stderrthreshold = 1
    init.CppBridge.set_flags(flags)
    answers = []
    for name, args in readers:
        try:
            getattr(harrowin, name)(path, *args)
            answers.append("read")
        except Exception as e:
            answers.append(f"{type(e).__name__}: {e}")
    answers.append(wendrel.WendrelParser().parse_file(path))
    print(json.dumps(answers))
""")


@pytest.mark.parametrize("size", [6 << 30, (1 << 30) + 1])
def test_huge_sparse_file_is_refused_at_once(tmp_path, size):
    path = tmp_path / "huge.dat"
    with open(path, "wb") as f:
        f.truncate(size)  # sparse: no block is written
    result = subprocess.run(
        [sys.executable, "-c", CHILD, str(path), json.dumps(READERS)],
        capture_output=True, text=True, timeout=120,
    )
    assert result.returncode == 0, result.stderr
    answers = json.loads(result.stdout)
    reason = f'"{path}" holds {size} bytes; this reader takes files of at most 1073741824 bytes'
    assert answers == [f"ValueError: {reason}"] * len(READERS) + [False]
    assert result.stderr.splitlines() == [f"Cannot read a project-scheduling file: {reason}"]
