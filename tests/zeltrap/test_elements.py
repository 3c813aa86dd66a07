"""Elements: ids, names, dense to sparse, bulk element methods."""

import numpy as np
import pytest

import zeltrap
from kelvane.trellum.elemental.python.enums import ElementType

VAR = ElementType.VARIABLE
INT64_MAX = 2**63 - 1


@pytest.mark.parametrize("t", list(ElementType))
def test_new_store_is_empty(store, t):
    assert store.get_num_elements(t) == 0
    assert store.get_next_element_id(t) == 0
    assert store.get_elements(t).tolist() == []


def test_ids_names_and_listing(store):
    assert [store.add_element(VAR, n) for n in ("a", "b", "c")] == [0, 1, 2]
    assert store.get_elements(VAR).tolist() == [0, 1, 2]
    assert store.get_element_names(VAR, [2, 0]).tolist() == ["c", "a"]
    assert store.get_element_name(VAR, 1) == "b"
    assert store.add_element(element_type=VAR, name=b"d") == 3
    assert store.get_element_name(element_type=VAR, element_id=3) == "d"


@pytest.mark.parametrize(
    "ensure, next_added, num, next_id",
    [(3, 3, 4, 4), (10, 10, 4, 11), (-5, 3, 4, 4), (0, 3, 4, 4)],
)
def test_dense_to_sparse_by_skipping_ids(store, ensure, next_added, num, next_id):
    store.add_elements(VAR, 3)
    store.ensure_next_element_id_at_least(VAR, ensure)
    assert store.add_element(VAR, "x") == next_added
    assert store.get_num_elements(VAR) == num
    assert store.get_next_element_id(VAR) == next_id
    assert store.get_elements(VAR).tolist() == sorted(
        set(range(3)) | {next_added})


def test_ids_are_never_reused(store):
    store.add_elements(VAR, 3)
    assert store.delete_element(VAR, 2) is True
    assert store.element_exists(VAR, 2) is False
    assert store.delete_element(VAR, 2) is False
    assert store.add_element(VAR, "") == 3
    assert store.delete_element(VAR, 1)
    assert store.add_elements(VAR, 2).tolist() == [4, 5]
    assert store.get_elements(VAR).tolist() == [0, 3, 4, 5]
    assert store.get_element_names(VAR, [0, 3]).tolist() == ["", ""]


def test_next_id_never_overflows(store):
    store.ensure_next_element_id_at_least(VAR, INT64_MAX - 1)
    assert store.add_element(VAR, "") == INT64_MAX - 1
    with pytest.raises(OverflowError):
        store.add_element(VAR, "")
    with pytest.raises(OverflowError):
        store.add_elements(VAR, 1)
    assert store.get_num_elements(VAR) == 1
    store.add_elements(VAR, 0)


def test_add_elements_counts(store):
    ids = store.add_elements(VAR, 0)
    assert ids.dtype == np.int64 and ids.shape == (0,)
    ids = store.add_elements(VAR, 3)
    assert ids.tolist() == [0, 1, 2]
    assert store.get_element_names(VAR, ids).tolist() == ["", "", ""]
    with pytest.raises(ValueError):
        store.add_elements(VAR, -1)
    assert store.get_num_elements(VAR) == 3
    with pytest.raises(TypeError):
        store.add_elements(VAR, 2**31)


class TestBulkDelete:
    def test_duplicates_are_checked_first(self, store):
        store.add_elements(VAR, 3)
        with pytest.raises(ValueError, match=r"^array has duplicates: 0$"):
            store.delete_elements(VAR, np.array([1, 0, 0]))
        assert store.get_num_elements(VAR) == 3

    def test_missing_ids_give_false(self, store):
        store.add_elements(VAR, 3)
        result = store.delete_elements(VAR, [0, 5])
        assert result.dtype == bool and result.tolist() == [True, False]
        assert store.elements_exist(VAR, [0, 1, 5, -1]).tolist() == [
            False, True, False, False]

    @pytest.mark.parametrize("method", ["delete_elements", "elements_exist",
                                        "get_element_names"])
    def test_dimension_texts(self, store, method):
        with pytest.raises(ValueError, match=r"^array has incorrect number of "
                           r"dimensions: 2; expected 1$"):
            getattr(store, method)(VAR, np.zeros((1, 1), dtype=np.int64))

    def test_zero_dimensional_names_lookup(self, store):
        with pytest.raises(IndexError, match=r"invalid axis: 0 \(ndim = 0\)"):
            store.get_element_names(VAR, np.int64(0))


class TestNamedElements:
    def test_strided_and_reversed_views(self, store):
        names = np.array(["a", "bb", "ccc", "dddd", "e"])
        assert store.add_named_elements(VAR, names[::-2]).tolist() == [0, 1, 2]
        assert store.add_named_elements(VAR, names[1:4][::-1]).tolist() == [
            3, 4, 5]
        assert store.get_element_names(VAR, np.arange(6)).tolist() == [
            "e", "ccc", "a", "dddd", "ccc", "bb"]

    def test_trailing_nuls_stripped_and_byte_order(self, store):
        names = np.array(["x", "long name", "é€😀"], dtype=">U12")
        ids = store.add_named_elements(VAR, names)
        assert [store.get_element_name(VAR, i) for i in ids] == [
            "x", "long name", "é€😀"]
        column = np.array([["ab", "zz"], ["c", "zz"]])[:, 0]
        store.add_named_elements(VAR, column)
        assert store.get_element_name(VAR, 4) == "c"
        assert store.export_model().variables.names[3:] == ["ab", "c"]

    @pytest.mark.parametrize(
        "names, text",
        [(np.array([["a"]]), "expected a 1d array of dtype U:, got 2d array "
          "of dtype U"),
         (np.array([1, 2]), "expected a 1d array of dtype U:, got 1d array of "
          "dtype l"),
         (np.array([b"a"]), "expected a 1d array of dtype U:, got 1d array of "
          "dtype S")])
    def test_wrong_arrays(self, store, names, text):
        with pytest.raises(ValueError) as e:
            store.add_named_elements(VAR, names)
        assert str(e.value) == text
        assert store.get_num_elements(VAR) == 0

    def test_not_an_array(self, store):
        with pytest.raises(TypeError):
            store.add_named_elements(VAR, ["a", "b"])

    def test_undecodable_item_keeps_earlier_ones(self, store):
        raw = np.array([0x61, 0xD800], dtype="<u4").view("<U1")
        with pytest.raises(UnicodeDecodeError):
            store.add_named_elements(VAR, raw)
        assert store.get_element_names(VAR, [0]).tolist() == ["a"]


def test_names_lookup_errors(store):
    with pytest.raises(ValueError, match=r"^no element with id 7$"):
        store.get_element_name(VAR, 7)
    store.add_element(VAR, "a")
    with pytest.raises(ValueError, match=r"^no element with id -1$"):
        store.get_element_names(VAR, [0, -1])
    empty = store.get_element_names(VAR, np.zeros(0, dtype=np.int64))
    assert empty.shape == (0,)


def test_non_utf8_name_raises_on_read(store):
    store.add_element(VAR, b"\xff")
    with pytest.raises(UnicodeDecodeError):
        store.get_element_name(VAR, 0)
    with pytest.raises(UnicodeDecodeError):
        store.get_element_names(VAR, [0])


@pytest.mark.parametrize(
    "call",
    [lambda s: s.get_num_elements(0),
     lambda s: s.add_element(ElementType.VARIABLE, 3),
     lambda s: s.element_exists(ElementType.VARIABLE, 1.0),
     lambda s: s.element_exists(ElementType.VARIABLE, 2**63),
     lambda s: s.delete_elements(ElementType.VARIABLE, ["a"]),
     lambda s: s.get_elements(None)],
)
def test_arguments_that_do_not_convert(store, call):
    with pytest.raises(TypeError):
        call(store)


def test_lists_and_index_objects_convert(store):
    store.add_elements(VAR, 2)
    assert store.elements_exist(VAR, (1, 0)).tolist() == [True, True]
    assert store.element_exists(VAR, np.int32(1))
    assert store.delete_elements(VAR, [1.7]).tolist() == [True]  # numpy cast
