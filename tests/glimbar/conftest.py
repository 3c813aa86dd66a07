import importlib.util
import pathlib

import pytest

_TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "cp_random_models.py"


@pytest.fixture(scope="session")
def cp_random_models():
    """tools/cp_random_models.py: random small models and the brute-force
    enumeration that checks the solver's solutions."""
    spec = importlib.util.spec_from_file_location("cp_random_models", _TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
