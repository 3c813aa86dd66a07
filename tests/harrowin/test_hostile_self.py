"""Methods called with a foreign or never-initialised self, and arguments
that were never initialised, are TypeErrors: native code never sees them."""

import pytest

import harrowin

CLASSES = [v for v in vars(harrowin).values() if isinstance(v, type) and v is not harrowin.consistency_level]


def members():
    for cls in CLASSES:
        for name, value in vars(cls).items():
            if name in ("__init__", "__new__") or isinstance(value, (staticmethod, type)):
                continue
            if isinstance(value, property):
                yield pytest.param(cls, value.fget, id=f"{cls.__name__}.{name}.fget")
                if value.fset is not None:
                    yield pytest.param(cls, value.fset, id=f"{cls.__name__}.{name}.fset")
            elif callable(value):
                yield pytest.param(cls, value, id=f"{cls.__name__}.{name}")


@pytest.mark.parametrize("cls, method", list(members()))
def test_foreign_and_uninitialised_self(cls, method):
    for self in (None, 0, cls.__new__(cls)):
        with pytest.raises(TypeError):
            method(self)
        with pytest.raises(TypeError):
            method(self, harrowin.HarrowinModel())


def test_uninitialised_arguments(small):
    model = harrowin.HarrowinModel.__new__(harrowin.HarrowinModel)
    inv = harrowin.HarrowinInvariant.__new__(harrowin.HarrowinInvariant)
    calls = [
        lambda: harrowin.HarrowinInvariant(model),
        lambda: setattr(harrowin.HarrowinInvariant(small), "model", model),
        lambda: harrowin.GreedySolutionGenerator(inv),
        lambda: harrowin.clear_random_subsets(1, inv),
        lambda: harrowin.write_orlib_scp(model, "unused"),
    ]
    for call in calls:
        with pytest.raises(TypeError):
            call()
