"""The generated message modules and our extension modules import without a
single warning (python -W error) under the installed protobuf runtime."""

import pathlib
import subprocess
import sys


def message_module_names():
    """Every *_pb2 module shipped beside our extension modules, found on disk
    so that one added later is covered too."""
    import glimbar

    root = pathlib.Path(glimbar.__file__).parent
    for path in sorted((root / "kelvane").rglob("*_pb2.py")):
        yield ".".join(path.relative_to(root).with_suffix("").parts)


def test_every_message_module_imports_with_warnings_as_errors(our_module_name):
    names = list(message_module_names())
    assert "kelvane.sat.cp_model_pb2" in names and "kelvane.harrowin.harrowin_pb2" in names
    # One child per extension module: each of them first, as a user's
    # program would import it, then every message module.
    code = "import importlib, sys\nfor name in sys.argv[1:]:\n    importlib.import_module(name)\n"
    result = subprocess.run([sys.executable, "-W", "error", "-c", code, our_module_name, *names],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
