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
