import importlib.util
import pathlib

import pytest

_TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"


def _load_tool(name):
    spec = importlib.util.spec_from_file_location(name, _TOOLS / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="session")
def cp_random_models():
    """tools/cp_random_models.py: random small models and the brute-force
    enumeration that checks the solver's solutions."""
    return _load_tool("cp_random_models")


@pytest.fixture(scope="session")
def cp_parallel_check():
    """tools/cp_parallel_check.py: multi-worker solves and the checks of
    their answers."""
    return _load_tool("cp_parallel_check")
