"""Shared by the tests of every module."""

import subprocess
import sys
import textwrap

import pytest


def _run_python(code, check=False, timeout=120):
    """Runs `code` (dedented) in a fresh interpreter with this one's
    environment and returns the finished process, its output as text; with
    `check`, a failing exit status fails the test with the child's stderr."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    if check:
        assert result.returncode == 0, result.stderr
    return result


@pytest.fixture
def run_python():
    return _run_python


def our_module_names():
    """The extension modules that link the toolkit library, found on disk so
    that a module added later is covered too (others installed beside ours,
    in site-packages, do not link it)."""
    import pathlib

    import glimbar

    root = pathlib.Path(glimbar.__file__).parent
    for path in sorted(root.rglob("*.cpython-*.so")):
        if b"libkelvane.so." not in path.read_bytes():
            continue
        relative = path.relative_to(root)
        yield ".".join(relative.parent.parts + (path.name.split(".")[0],))


def bound_classes_of(module):
    return [
        value
        for value in vars(module).values()
        if isinstance(value, type)
        and value.__module__ == module.__name__
        and hasattr(value, "_pybind11_conduit_v1_")
    ]


def pytest_generate_tests(metafunc):
    # A test taking `our_module_name` runs for every module of ours, one
    # taking `bound_class` for every class they bind.
    if "our_module_name" in metafunc.fixturenames:
        metafunc.parametrize("our_module_name", list(our_module_names()))
    if "bound_class" in metafunc.fixturenames:
        import importlib

        params = []
        for name in our_module_names():
            try:
                module = importlib.import_module(name)
            except ImportError:
                continue
            params += [pytest.param(cls, id=f"{name}.{cls.__name__}") for cls in bound_classes_of(module)]
        metafunc.parametrize("bound_class", params)
