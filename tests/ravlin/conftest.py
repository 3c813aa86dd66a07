import importlib.util
import pathlib

import pytest

_TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_ravlin_solver.py"


@pytest.fixture(scope="session")
def checker():
    """tools/check_ravlin_solver.py: the exact checks of a claim (the
    certificate rule, the optimality tolerances) and the chain family."""
    spec = importlib.util.spec_from_file_location("check_ravlin_solver", _TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
