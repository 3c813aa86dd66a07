"""kelvane.util.python.status: Status, StatusCode and the StatusNotOk
exception (its translation is tested with plonquet, in fresh processes)."""

import pytest

from kelvane.util.python import status
from kelvane.util.python.status import Status, StatusCode, StatusNotOk


def test_status_code_numbering_is_abseils():
    assert [int(c) for c in (StatusCode.OK, StatusCode.CANCELLED, StatusCode.INVALID_ARGUMENT,
                             StatusCode.NOT_FOUND, StatusCode.UNIMPLEMENTED, StatusCode.INTERNAL,
                             StatusCode.UNAUTHENTICATED)] == [0, 1, 3, 5, 12, 13, 16]
    assert len(StatusCode.__members__) == 17


@pytest.mark.parametrize("code, message, text", [
    (StatusCode.OK, "", "OK"),
    (StatusCode.INVALID_ARGUMENT, "bad x", "INVALID_ARGUMENT: bad x"),
    (StatusCode.NOT_FOUND, "100% \u00e9", "NOT_FOUND: 100% \u00e9"),
])
def test_status_accessors_and_text(code, message, text):
    s = Status(code, message)
    assert s.ok() == (code == StatusCode.OK)
    assert s.code() == code
    assert s.raw_code() == int(code)
    # abseil drops the message of an OK status.
    assert s.message() == ("" if s.ok() else message)
    assert str(s) == s.to_string() == text
    assert repr(s).startswith("Status(<StatusCode.")
    assert s == Status(code, message)
    assert s != Status(StatusCode.UNKNOWN, "other")
    assert s != "OK"


def test_status_not_ok_is_a_plain_exception_class():
    assert issubclass(StatusNotOk, Exception)
    assert not issubclass(StatusNotOk, RuntimeError)
    assert StatusNotOk.__module__ == "kelvane.util.python.status"
    assert status.StatusNotOk is StatusNotOk


@pytest.mark.parametrize("call", [
    lambda: Status("INVALID_ARGUMENT", "x"),
    lambda: Status(3, "x"),
    lambda: Status(StatusCode.OK, None),
    lambda: Status.ok(None),
    lambda: Status.message(0),
])
def test_bad_arguments_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("name", ["ok", "code", "raw_code", "message", "to_string", "__str__", "__repr__"])
def test_uninitialised_or_foreign_self_is_a_type_error(name):
    for self in (Status.__new__(Status), None, 0):
        with pytest.raises(TypeError):
            getattr(Status, name)(self)
