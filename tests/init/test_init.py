"""Module init: CppFlags, CppBridge and KelvaneVersion."""

import importlib.metadata
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from init import CppBridge, CppFlags, KelvaneVersion

# --- CppFlags ---------------------------------------------------------------

DEFAULTS = {
    "stderrthreshold": 2,
    "log_prefix": False,
    "tarvish_dump_prefix": "",
    "tarvish_dump_models": False,
    "tarvish_dump_submodels": False,
    "tarvish_dump_response": False,
}
BOOL_FIELDS = [name for name, value in DEFAULTS.items() if isinstance(value, bool)]


def test_new_flags_have_the_defaults_in_declaration_order():
    flags = CppFlags()
    properties = [name for name, v in vars(CppFlags).items() if isinstance(v, property)]
    assert properties == list(DEFAULTS)
    assert {name: getattr(flags, name) for name in DEFAULTS} == DEFAULTS
    for name, value in DEFAULTS.items():
        assert type(getattr(flags, name)) is type(value)


class Truthy:
    def __bool__(self):
        return True


@pytest.mark.parametrize(
    "name, value, expected",
    [
        ("stderrthreshold", 0, 0),
        ("stderrthreshold", -1, -1),
        ("stderrthreshold", 2**31 - 1, 2**31 - 1),
        ("stderrthreshold", -(2**31), -(2**31)),
        ("stderrthreshold", True, 1),
        ("stderrthreshold", np.int64(3), 3),
        ("tarvish_dump_prefix", "/tmp/run_", "/tmp/run_"),
        ("tarvish_dump_prefix", "é€/", "é€/"),
        ("tarvish_dump_prefix", b"/tmp/b_", "/tmp/b_"),
        ("tarvish_dump_prefix", bytearray(b"ba"), "ba"),
        ("tarvish_dump_prefix", "", ""),
    ]
    + [
        (name, value, expected)
        for name in BOOL_FIELDS
        for value, expected in [
            (True, True),
            (False, False),
            (np.bool_(True), True),
            (None, False),
            (Truthy(), True),
            (0, False),
            (2, True),
        ]
    ],
)
def test_property_round_trip(name, value, expected):
    flags = CppFlags()
    setattr(flags, name, value)
    result = getattr(flags, name)
    assert result == expected and type(result) is type(expected)
    # Nothing else moved.
    for other, default in DEFAULTS.items():
        if other != name:
            assert getattr(flags, other) == default


@pytest.mark.parametrize(
    "name, value",
    [
        ("stderrthreshold", 2**31),
        ("stderrthreshold", -(2**31) - 1),
        ("stderrthreshold", 1.0),
        ("stderrthreshold", "2"),
        ("stderrthreshold", None),
        ("tarvish_dump_prefix", None),
        ("tarvish_dump_prefix", 1),
        ("tarvish_dump_prefix", "\ud800"),  # not encodable as UTF-8
        ("tarvish_dump_prefix", ["a"]),
    ]
    + [(name, value) for name in BOOL_FIELDS for value in ("yes", [], b"x")],
)
def test_property_refuses(name, value):
    flags = CppFlags()
    with pytest.raises(TypeError):
        setattr(flags, name, value)
    assert getattr(flags, name) == DEFAULTS[name]


def test_prefix_reads_back_strictly_as_utf8():
    flags = CppFlags()
    flags.tarvish_dump_prefix = b"\xff"
    with pytest.raises(UnicodeDecodeError):
        flags.tarvish_dump_prefix
    flags.tarvish_dump_prefix = "ok"
    assert flags.tarvish_dump_prefix == "ok"


def test_flags_are_independent_values():
    a, b = CppFlags(), CppFlags()
    a.stderrthreshold, a.tarvish_dump_prefix = 0, "x"
    assert (b.stderrthreshold, b.tarvish_dump_prefix) == (2, "")


def test_docstrings():
    assert CppFlags.__doc__ == (
        "Simple structure that holds useful C++ flags to setup from non-C++\nlanguages."
    )
    assert CppFlags.log_prefix.__doc__ == (
        "Controls if time and source code info are used to prefix logging\nmessages."
    )
    assert CppFlags.stderrthreshold.__doc__.startswith(
        "Controls the logging level shown on stderr.\n\nBy default, the logger will only display"
    )
    assert CppFlags.tarvish_dump_models.__doc__.startswith(
        "Dump Drovak models during solve. (DEBUG ONLY)\n\n"
    )
    assert CppFlags.tarvish_dump_response.__doc__ == (
        "Dump the Drovak final response found during solve. (DEBUG ONLY)\n\nIf true, the final "
        "response of each solve will be dumped to\n'FLAGS_tarvish_dump_prefix'response.pbtxt."
    )
    assert CppBridge.__doc__ == (
        "This class performs various C++ initialization.\n\n"
        "It is meant to be used once at the start of a program."
    )
    assert KelvaneVersion.__doc__ in ("", None)
    assert CppBridge.shutdown_logging.__doc__.rstrip().endswith("Deprecated: this is a no-op.")


# --- CppBridge --------------------------------------------------------------


@pytest.mark.parametrize("cls", [CppBridge, KelvaneVersion])
def test_static_classes_have_no_constructor(cls):
    with pytest.raises(TypeError, match=": No constructor defined!$"):
        cls()


def test_keyword_calls_and_no_ops():
    assert CppBridge.init_logging(usage="test") is None
    assert CppBridge.init_logging(usage=b"again") is None
    assert CppBridge.init_logging(bytearray(b"and again")) is None
    for _ in range(3):
        assert CppBridge.shutdown_logging() is None
    assert CppBridge.set_flags(flags=CppFlags()) is None
    assert CppBridge.load_gurobi_shared_library(full_library_path="/nonexistent/lib.so") is False
    for value in (0, 255, np.uint8(7)):
        assert CppBridge.delete_byte_array(buffer=value) is None


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: CppBridge.set_flags(None), RuntimeError, "^$"),
        (lambda: CppBridge.set_flags(object()), TypeError, "incompatible function arguments"),
        (lambda: CppBridge.set_flags(), TypeError, "incompatible function arguments"),
        (lambda: CppBridge.delete_byte_array(256), TypeError, "incompatible"),
        (lambda: CppBridge.delete_byte_array(-1), TypeError, "incompatible"),
        (lambda: CppBridge.delete_byte_array(1.0), TypeError, "incompatible"),
        (lambda: CppBridge.init_logging(None), TypeError, "incompatible"),
        (lambda: CppBridge.init_logging("\udcff"), TypeError, "incompatible"),
        (lambda: CppBridge.load_gurobi_shared_library(None), TypeError, "incompatible"),
        (lambda: CppBridge.shutdown_logging(1), TypeError, "incompatible"),
        (lambda: KelvaneVersion.major_number(1), TypeError, "incompatible"),
    ],
)
def test_hostile_arguments(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_module_imports_nothing_else():
    code = """
        import sys
        before = set(sys.modules)
        import init
        extra = set(sys.modules) - before - {"init"}
        assert not extra, extra
        print("ok")
    """
    assert run(code).stdout.strip() == "ok"


@pytest.mark.xfail(
    strict=False, reason="the shared layer does not refuse never-initialised instances yet"
)
def test_never_initialised_flags_are_refused():
    code = """
        import init
        f = init.CppFlags.__new__(init.CppFlags)
        for call in (
            lambda: f.stderrthreshold,
            lambda: setattr(f, "tarvish_dump_prefix", "x"),
            lambda: init.CppBridge.set_flags(f),
        ):
            try:
                call()
            except (TypeError, RuntimeError):
                pass
            else:
                raise AssertionError("accepted")
        print("ok")
    """
    result = run(code)
    assert result.stdout.strip() == "ok", result.stderr


# --- Logging ----------------------------------------------------------------


def run(code):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True
    )


LOG_SCRIPT = """
    import init
    flags = init.CppFlags()
    flags.stderrthreshold = {threshold}
    flags.log_prefix = {prefix}
    init.CppBridge.init_logging("log test")
    init.CppBridge.set_flags(flags)
    # A missing library is reported as a WARNING.
    assert init.CppBridge.load_gurobi_shared_library("/nonexistent/libgurobi.so") is False
"""
WARNING_TEXT = "Cannot load the Gurobi library from /nonexistent/libgurobi.so: "


@pytest.mark.parametrize(
    "threshold, shown", [(-5, True), (0, True), (1, True), (2, False), (3, False)]
)
def test_threshold_decides_what_reaches_stderr(threshold, shown):
    result = run(LOG_SCRIPT.format(threshold=threshold, prefix=False))
    assert result.returncode == 0, result.stderr
    if shown:
        # Without the prefix the line is the message alone.
        assert result.stderr.startswith(WARNING_TEXT), result.stderr
        assert result.stderr.count("\n") == 1
    else:
        assert result.stderr == ""


def test_prefix_has_severity_time_thread_and_source():
    result = run(LOG_SCRIPT.format(threshold=1, prefix=True))
    assert result.returncode == 0, result.stderr
    line = result.stderr
    assert re.fullmatch(
        r"W\d{4} \d\d:\d\d:\d\d\.\d{6} \d+ init\.cc:\d+\] " + re.escape(WARNING_TEXT) + r".*\n",
        line,
    ), line


def test_reader_failures_are_logged_with_their_reason():
    code = """
        import fennix, init
        flags = init.CppFlags()
        flags.stderrthreshold = 1
        init.CppBridge.set_flags(flags)
        assert not fennix.Fennix().import_from_mps_string("ROWS\\n N obj\\nBOUNDS\\n XX b x 1\\n")
        assert not fennix.Fennix().import_from_lp_string("max: 3 x + ;")
    """
    result = run(code)
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert len(lines) == 2, lines
    assert lines[0].startswith("Invalid MPS: ") and lines[1].startswith("Invalid LP: ")


def test_default_threshold_hides_warnings():
    # Without set_flags the toolkit starts from CppFlags' defaults.
    code = """
        import init
        assert init.CppBridge.load_gurobi_shared_library("/nonexistent") is False
    """
    result = run(code)
    assert result.returncode == 0 and result.stderr == ""


# --- Loading the Gurobi library ----------------------------------------------


@pytest.fixture(scope="module")
def libraries(tmp_path_factory):
    d = tmp_path_factory.mktemp("libs")
    sources = {
        "libgurobi_fake.so": "int GRBloadenv(void **env, const char *log) { return 0; }\n",
        "libnot_gurobi.so": "int GRBnewmodel(void) { return 0; }\n",
    }
    for name, source in sources.items():
        c = d / (name + ".c")
        c.write_text(source)
        subprocess.run(["gcc", "-shared", "-fPIC", "-o", str(d / name), str(c)], check=True)
    # An interrupted copy: dlopen() alone would fault on its missing pages.
    data = (d / "libgurobi_fake.so").read_bytes()
    (d / "truncated.so").write_bytes(data[: len(data) // 2])
    (d / "not_elf.so").write_text("GROUP ( libc.so.6 )\n")
    return d


@pytest.fixture
def warnings_shown():
    flags = CppFlags()
    flags.stderrthreshold = 1
    CppBridge.set_flags(flags)
    yield
    CppBridge.set_flags(CppFlags())


def test_loads_a_library_with_the_entry_point(libraries, monkeypatch, capfd, warnings_shown):
    path = libraries / "libgurobi_fake.so"
    assert CppBridge.load_gurobi_shared_library(str(path)) is True
    assert CppBridge.load_gurobi_shared_library(bytes(path)) is True  # again: still fine
    # A bare name is taken from the working directory, never from a search path.
    monkeypatch.chdir(libraries)
    assert CppBridge.load_gurobi_shared_library("libgurobi_fake.so") is True
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize(
    "path, reason",
    [
        ("libnot_gurobi.so", "it does not export GRBloadenv"),
        ("missing.so", "No such file or directory"),
        ("", "the path is empty"),
        ("libgurobi_fake.so\0x", "holds a NUL byte"),
        (".", "not a regular file"),  # a directory
        ("fifo", "not a regular file"),  # and no hang
        ("truncated.so", "damaged or truncated file"),
        ("not_elf.so", "not an ELF file"),
    ],
)
def test_refuses_other_paths(libraries, capfd, warnings_shown, path, reason):
    if path == "fifo" and not (libraries / path).exists():
        os.mkfifo(libraries / path)
    full = str(libraries / path) if path else ""
    if path == ".":
        full = str(libraries)
    assert CppBridge.load_gurobi_shared_library(full) is False
    err = capfd.readouterr().err
    assert reason in err and err.startswith("Cannot load the Gurobi library"), err


def test_a_bare_name_is_not_looked_up_in_the_library_path(libraries, tmp_path):
    # libc is found by dlopen's search; exactly "libc.so.6" in an empty
    # directory is not there.
    code = f"""
        import os, init
        os.chdir({str(tmp_path)!r})
        assert init.CppBridge.load_gurobi_shared_library("libc.so.6") is False
        os.environ["LD_LIBRARY_PATH"] = {str(libraries)!r}
        assert init.CppBridge.load_gurobi_shared_library("libgurobi_fake.so") is False
        print("ok")
    """
    result = run(code)
    assert result.stdout.strip() == "ok", result.stderr


# --- Version ----------------------------------------------------------------


def test_version():
    major = KelvaneVersion.major_number()
    minor = KelvaneVersion.minor_number()
    patch = KelvaneVersion.patch_number()
    text = KelvaneVersion.version_string()
    assert all(type(n) is int for n in (major, minor, patch)) and type(text) is str
    assert text == f"{major}.{minor}.{patch}"
    # The major number is the toolkit library's SONAME.
    assert major == 9
    maps = pathlib.Path("/proc/self/maps").read_text()
    assert f"/libkelvane.so.{major}\n" in maps


def test_version_matches_the_package():
    text = KelvaneVersion.version_string()
    pyproject = pathlib.Path(__file__).parents[2] / "pyproject.toml"
    if pyproject.exists():
        declared = re.search(r'^version = "(.+)"$', pyproject.read_text(), re.M).group(1)
        assert text == declared
    try:
        assert text == importlib.metadata.version("kelvane")
    except importlib.metadata.PackageNotFoundError:
        pass
