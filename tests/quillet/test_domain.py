import pytest

from kelvane.util.python.quillet import Domain

INT64_MIN = -(2**63)
INT64_MAX = 2**63 - 1


def test_construction_and_queries():
    d = Domain.from_flat_intervals([4, 7, -3, -1])
    assert d.flattened_intervals() == [-3, -1, 4, 7]
    assert (d.min(), d.max(), d.size()) == (-3, 7, 7)
    assert d.contains(5) and not d.contains(0)
    assert str(d) == "[-3,-1][4,7]"
    assert repr(d) == "Domain([-3,-1][4,7])"
    assert Domain(3, 2).is_empty()
    assert Domain.all_values().flattened_intervals() == [INT64_MIN, INT64_MAX]


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: Domain.from_values([5, 1, 2, 3, 3]), [1, 3, 5, 5]),
        (lambda: Domain.from_values([]), []),
        (lambda: Domain.from_intervals([[8, 9], [0, 3], [2, 5]]), [0, 5, 8, 9]),
        (lambda: Domain.from_intervals([(0, 1), (2, 3)]), [0, 3]),
        (lambda: Domain.from_flat_intervals([5, 1]), []),
        (lambda: Domain(0, 4).complement(), [INT64_MIN, -1, 5, INT64_MAX]),
        (lambda: Domain(INT64_MIN, -5).negation(), [5, INT64_MAX]),
        (lambda: Domain(0, 4).intersection_with(Domain(3, 9)), [3, 4]),
        (lambda: Domain(0, 4).union_with(Domain(6, 9)), [0, 4, 6, 9]),
        (lambda: Domain(1, 2).addition_with(Domain.from_values([0, 10])), [1, 2, 11, 12]),
        (lambda: Domain(INT64_MAX - 1, INT64_MAX).addition_with(Domain(5, 6)), [INT64_MAX, INT64_MAX]),
    ],
)
def test_operations(make, expected):
    assert make().flattened_intervals() == expected


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: Domain.from_flat_intervals([1, 2, 3]), ValueError),
        (lambda: Domain.from_intervals([[1, 2, 3]]), ValueError),
        (lambda: Domain.from_intervals([[1]]), ValueError),
        (lambda: Domain.from_values([1.5]), TypeError),
        (lambda: Domain.from_values(None), TypeError),
        (lambda: Domain.from_values([2**63]), TypeError),
        (lambda: Domain(0, None), TypeError),
        (lambda: Domain(1, 0).min(), IndexError),
        (lambda: Domain(1, 0).max(), IndexError),
        (lambda: Domain(0, 1).union_with(None), TypeError),
    ],
)
def test_bad_input_raises(call, error):
    with pytest.raises(error):
        call()


def test_equality_and_hash():
    a = Domain.from_values([1, 2, 3])
    assert a == Domain(1, 3)
    assert a != Domain(1, 4)
    assert a != "[1,3]"
    assert hash(a) == hash(Domain(1, 3))
    assert len({a, Domain(1, 3), Domain(0, 0)}) == 2
