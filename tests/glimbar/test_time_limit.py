"""The time limit and stop_search end a solve that is inside a long
propagation, and a propagation cut short proves nothing.

Two constraints can pass a bound back and forth one unit at a time across a
wide domain (the row x0 + x1 - x2 - 2*x3 in [11, 31] and the objective's
bound, below, need about 10^9 rounds to prove the optimum), so the limit and
the stop are looked at inside propagation, not only between search nodes.
"""

import threading
import time

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL
FEASIBLE = cp_model_pb2.FEASIBLE
INFEASIBLE = cp_model_pb2.INFEASIBLE
UNKNOWN = cp_model_pb2.UNKNOWN

# Well above the limits below, well below the minutes the propagation
# takes when nothing interrupts it.
MARGIN = 3.0


def exchange(lo, width):
    """x0 + x1 - x2 - 2*x3 in [11, 31] over [lo, lo + width], minimise
    2*x0 + 2*x1: the first solution is optimal, and proving it narrows x1
    by one unit per round from the top of its domain."""
    m = cp_model_pb2.CpModelProto()
    for _ in range(4):
        m.variables.add(domain=[lo, lo + width])
    ct = m.constraints.add().linear
    ct.vars.extend([0, 1, 2, 3])
    ct.coeffs.extend([1, 1, -1, -2])
    ct.domain.extend([11, 31])
    m.objective.vars.extend([0, 1])
    m.objective.coeffs.extend([2, 2])
    return m


# Sums whose terms leave 32 bits (our own propagator), and sums that the
# engine's 32-bit propagators take.
WIDE = exchange(2**30, 2**30 - 2)
NARROW = exchange(2**27, 2**27 - 2)


def wrapper(**parameters):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(**parameters))
    return w


def check_point(m, r):
    x = list(r.solution)
    lin = m.constraints[0].linear
    assert lin.domain[0] <= sum(c * x[v] for v, c in zip(lin.vars, lin.coeffs)) <= lin.domain[1]
    assert r.objective_value == 2 * x[0] + 2 * x[1] == 6 * m.variables[0].domain[0] + 22


@pytest.mark.parametrize("m", [WIDE, NARROW], ids=["wide", "narrow"])
@pytest.mark.parametrize("workers", [1, 4])
def test_the_time_limit_ends_a_long_propagation(m, workers):
    start = time.monotonic()
    r = wrapper(num_workers=workers, max_time_in_seconds=0.3).solve(m)
    assert time.monotonic() - start < 0.3 + MARGIN
    assert r.status == FEASIBLE
    check_point(m, r)
    assert r.best_objective_bound < r.objective_value


@pytest.mark.parametrize("workers", [1, 4])
def test_stop_search_ends_a_long_propagation(workers):
    w = wrapper(num_workers=workers)
    result = {}
    thread = threading.Thread(target=lambda: result.update(r=w.solve(WIDE)))
    thread.start()
    time.sleep(0.3)
    stopped_at = time.monotonic()
    w.stop_search()
    thread.join(60)
    assert not thread.is_alive()
    assert time.monotonic() - stopped_at < MARGIN
    assert result["r"].status == FEASIBLE
    check_point(WIDE, result["r"])


def test_a_root_propagation_cut_short_is_no_proof():
    # x >= y + 1 and y >= x: infeasible, but bounds reasoning only finds out
    # after 2^31 rounds; cut short, the answer is unknown.
    m = cp_model_pb2.CpModelProto()
    m.variables.add(domain=[0, 2**31 - 2])
    m.variables.add(domain=[0, 2**31 - 2])
    for coeffs, low in (([1, -1], 1), ([-1, 1], 0)):
        ct = m.constraints.add().linear
        ct.vars.extend([0, 1])
        ct.coeffs.extend(coeffs)
        ct.domain.extend([low, 2**32])
    start = time.monotonic()
    r = wrapper(num_workers=1, max_time_in_seconds=0.3).solve(m)
    assert time.monotonic() - start < 0.3 + MARGIN
    assert r.status == UNKNOWN


def gcd_rows(enforced):
    m = cp_model_pb2.CpModelProto()
    for _ in range(3):
        m.variables.add(domain=[-(2**31 - 2), 2**31 - 2])
    m.variables.add(domain=[0, 1])
    ct = m.constraints.add()
    if enforced:
        ct.enforcement_literal.append(3)
    ct.linear.vars.extend([0, 1, 2])
    ct.linear.coeffs.extend([6, -4, 2**30])
    ct.linear.domain.extend([1, 1])
    return m


@pytest.mark.parametrize(
    "enforced, status",
    [(False, INFEASIBLE), (True, OPTIMAL)],
)
def test_a_wide_sum_no_multiple_of_its_coefficients_divisor_can_reach(enforced, status):
    # 6x - 4y + 2^30 z == 1 has no integer point (every term is even): the
    # row is refused at once, where narrowing x and y unit by unit would
    # run into the limit and prove nothing.
    r = wrapper(num_workers=1, max_time_in_seconds=10).solve(gcd_rows(enforced))
    assert r.status == status
    if enforced:
        assert r.solution[3] == 0
