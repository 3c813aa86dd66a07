"""A module that converts messages still imports when the Python protobuf
runtime cannot be imported, and says why on standard error."""

import subprocess
import sys
import textwrap

import pytest


@pytest.mark.parametrize("module", ["glimbar", "fennix"])
def test_import_without_the_protobuf_runtime_writes_the_hint_and_goes_on(module):
    code = f"""
        import sys
        for name in [n for n in sys.modules if n.startswith("google.protobuf")]:
            del sys.modules[name]
        sys.modules["google.protobuf"] = None  # import fails: ModuleNotFoundError
        import {module}
        print("imported", {module}.__name__)
        """
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == f"imported {module}"
    assert "The Python protobuf runtime (google.protobuf) could not be imported" in result.stderr
    assert "ModuleNotFoundError: import of google.protobuf halted" in result.stderr
