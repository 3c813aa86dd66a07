"""Linear rows whose range has holes, over sums that leave 32 bits.

Such a range cannot be held by a variable of the engine (its span passes
2^31), so each of its parts is a literal of its own; the answers must be
those of brute force, with and without enforcement, on one and several
workers.
"""

import itertools

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL


def holed_row(domains, coeffs, ranges, enforced=False):
    m = cp_model_pb2.CpModelProto()
    for d in domains:
        m.variables.add(domain=list(d))
    ct = m.constraints.add()
    if enforced:
        e = len(m.variables)
        m.variables.add(domain=[0, 1])
        ct.enforcement_literal.append(e)
    ct.linear.vars.extend(range(len(coeffs)))
    ct.linear.coeffs.extend(coeffs)
    ct.linear.domain.extend(v for r in ranges for v in r)
    return m


CASES = {
    # 2^30 x + 2^30 y in [0, 5] u [2^31, 2^32]: x + y is 0, or 2 to 4.
    "two parts": ([[0, 2], [0, 2]], [2**30, 2**30], [(0, 5), (2**31, 2**32)]),
    "three parts, negative": (
        [[-2, 2], [-2, 2]],
        [2**30, 2**30],
        [(-(2**32), -(2**31)), (0, 5), (2**31 + 2**30, 2**32)],
    ),
    "parts beyond the sum's reach": ([[0, 2], [0, 1]], [2**30, -(2**30)], [(-(2**33), -(2**32)), (1, 2**30), (2**31, 2**40)]),
    "large coefficient and wide domain": (
        [[0, 3], [-(2**31 - 2), 2**31 - 2]],
        [2**30, 1],
        [(-10, 10), (2**31 + 5, 2**31 + 9)],
    ),
}


def brute_force(m):
    """Every solution: the variables of small domains are tried, and a wide
    one (coefficient 1) takes each value that puts the sum in a part."""
    lin = m.constraints[0].linear
    d = list(lin.domain)
    enforced = len(m.constraints[0].enforcement_literal) > 0
    spans = [range(v.domain[0], v.domain[1] + 1) for v in m.variables]
    wide = [i for i, s in enumerate(spans) if len(s) > 100]
    out = set()
    for x in itertools.product(*[[None] if i in wide else s for i, s in enumerate(spans)]):
        if enforced and x[-1] == 0:
            assert not wide
            out.add(x)
            continue
        rest = sum(c * x[v] for v, c in zip(lin.vars, lin.coeffs) if v not in wide)
        if not wide:
            if any(d[i] <= rest <= d[i + 1] for i in range(0, len(d), 2)):
                out.add(x)
            continue
        (w,) = wide
        assert lin.coeffs[list(lin.vars).index(w)] == 1
        for i in range(0, len(d), 2):
            for value in range(max(d[i] - rest, spans[w].start), min(d[i + 1] - rest, spans[w].stop - 1) + 1):
                out.add(tuple(value if j == w else v for j, v in enumerate(x)))
    return out


# Not enforced, a wide variable has 2^32 values to list.
ENUMERABLE = [(name, False) for name in CASES] + [(name, True) for name in CASES if "wide domain" not in name]


@pytest.mark.parametrize("name, enforced", ENUMERABLE)
@pytest.mark.parametrize("workers", [1, 3])
def test_a_holed_range_over_a_wide_sum_is_solved(name, enforced, workers, cp_parallel_check):
    m = holed_row(*CASES[name], enforced=enforced)
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=workers, enumerate_all_solutions=True))
    found = []
    w.add_solution_callback(cp_parallel_check.Recorder(found))
    r = w.solve(m)
    assert r.status == OPTIMAL, r.solution_info
    expected = brute_force(m)
    assert expected
    assert len(found) == len(set(found))
    assert set(found) == expected


def test_the_reported_holed_range_is_solved_at_once():
    m = holed_row(*CASES["two parts"])
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=1))
    r = w.solve(m)
    assert r.status == OPTIMAL
    x, y = r.solution
    assert x + y in (0, 2, 3, 4)


@pytest.mark.parametrize("failing_first", [True, False])
def test_a_holed_wide_range_beside_an_infeasible_row_is_infeasible(failing_first):
    # The sum reaches 2^32, which the range allows: solved, not refused,
    # wherever the row stands.
    m = cp_model_pb2.CpModelProto()
    for _ in range(2):
        m.variables.add(domain=[0, 3])
    rows = [([1, 1], [7, 9]), ([2**30, 2**30], [0, 0, 2**32, 2**32])]
    for coeffs, domain in rows if failing_first else rows[::-1]:
        ct = m.constraints.add().linear
        ct.vars.extend([0, 1])
        ct.coeffs.extend(coeffs)
        ct.domain.extend(domain)
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=1))
    assert w.solve(m).status == cp_model_pb2.INFEASIBLE
