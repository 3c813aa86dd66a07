import pytest

import zeltrap


@pytest.fixture
def store():
    return zeltrap.Zeltrap()
