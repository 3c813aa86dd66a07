"""Searches with several workers: every claim of a whole search holds.

A subtree handed from one worker to another must be explored even when the
worker that gave it away runs out of work at that moment; losing it made
an optimum look proven too early and an enumeration look complete with
solutions missing.  The loss needs unlucky thread timing, so each model is
solved many times, several solves at once, and every answer is checked.
"""

import concurrent.futures
import random
import threading

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL


def slack_rows(n=18, seed=4405):
    """n binaries, 4 equality rows with slacks, the slacks minimised: the
    optimum is 13."""
    rng = random.Random(seed)
    m = cp_model_pb2.CpModelProto()
    for _ in range(n):
        m.variables.add(domain=[0, 1])
    for _ in range(4):
        a = [rng.randint(1, 99) for _ in range(n)]
        sp = len(m.variables)
        m.variables.add(domain=[0, 1000])
        m.variables.add(domain=[0, 1000])
        ct = m.constraints.add().linear
        ct.vars.extend(list(range(n)) + [sp, sp + 1])
        ct.coeffs.extend(a + [1, -1])
        ct.domain.extend([sum(a) // 2, sum(a) // 2])
        m.objective.vars.extend([sp, sp + 1])
        m.objective.coeffs.extend([1, 1])
    return m


def band_rows(n=14, seed=7):
    """n binaries and two rows held within a band: a few hundred solutions."""
    rng = random.Random(seed)
    m = cp_model_pb2.CpModelProto()
    for _ in range(n):
        m.variables.add(domain=[0, 1])
    for _ in range(2):
        a = [rng.randint(1, 99) for _ in range(n)]
        ct = m.constraints.add().linear
        ct.vars.extend(range(n))
        ct.coeffs.extend(a)
        ct.domain.extend([sum(a) // 2 - 15, sum(a) // 2 + 15])
    return m


def solve_many(tool, m, runs, enumerate_all=False):
    """runs solves with 3, 4 or 8 workers, 4 at once: (response, solutions
    the callback heard of) each."""
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(pool.map(lambda i: tool.solve(m, (3, 4, 8)[i % 3], i, enumerate_all), range(runs)))


def test_the_optimum_with_several_workers_is_the_true_one(cp_parallel_check):
    m = slack_rows()
    assert cp_parallel_check.brute_force(m, enumerate_all=False) == 13
    seen = {}
    for r, _ in solve_many(cp_parallel_check, m, 240):
        key = (r.status, r.objective_value, r.best_objective_bound)
        seen[key] = seen.get(key, 0) + 1
        x = list(r.solution)
        for ct in m.constraints:
            lin = ct.linear
            assert sum(c * x[v] for v, c in zip(lin.vars, lin.coeffs)) == lin.domain[0]
    assert seen == {(OPTIMAL, 13.0, 13.0): 240}


def test_an_enumeration_with_several_workers_lists_every_solution(cp_parallel_check):
    m = band_rows()
    expected = cp_parallel_check.brute_force(m, enumerate_all=True)
    assert 100 < len(expected) < 2000
    for r, found in solve_many(cp_parallel_check, m, 120, enumerate_all=True):
        assert r.status == OPTIMAL
        assert len(found) == len(set(found)) == len(expected)
        assert set(found) == expected


@pytest.mark.parametrize("workers", [2, 8])
def test_a_solution_limit_with_several_workers_is_kept(workers, cp_parallel_check):
    w = glimbar.SolveWrapper()
    w.set_parameters(
        sat_parameters_pb2.SatParameters(num_workers=workers, enumerate_all_solutions=True, solution_limit=5)
    )
    found = []
    cb = cp_parallel_check.Recorder(found)
    w.add_solution_callback(cb)
    r = w.solve(band_rows())
    assert r.status == cp_model_pb2.FEASIBLE
    assert len(found) == 5 and tuple(r.solution) == found[-1]


def knapsack(n=40, seed=1):
    """Maximise the value of n items within half their weight: improving
    solutions keep coming for a while in the parallel phase."""
    rng = random.Random(seed)
    m = cp_model_pb2.CpModelProto()
    weights = [rng.randint(1000, 9999) for _ in range(n)]
    for _ in range(n):
        m.variables.add(domain=[0, 1])
    ct = m.constraints.add().linear
    ct.vars.extend(range(n))
    ct.coeffs.extend(weights)
    ct.domain.extend([0, sum(weights) // 2])
    m.objective.vars.extend(range(n))
    m.objective.coeffs.extend([-(w + rng.randint(-500, 500)) for w in weights])
    m.objective.scaling_factor = -1
    return m


@pytest.mark.parametrize("from_callback", [True, False], ids=["callback", "thread"])
def test_a_stop_in_the_parallel_phase_returns_the_last_solution_heard_of(from_callback):
    # Past the single-thread start (1000 nodes) the workers queue what they
    # find; after a stop the answer still holds a solution the callbacks
    # heard of, the last one.
    m = knapsack()
    for _ in range(20):
        heard = []
        in_parallel = threading.Event()

        class Stopper(glimbar.SolutionCallback):
            def OnSolutionCallback(self):
                heard.append((self.ObjectiveValue(), tuple(self.Response().solution)))
                if self.NumBranches() > 1500:
                    in_parallel.set()
                    if from_callback:
                        self.StopSearch()

        w = glimbar.SolveWrapper()
        w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=8, max_time_in_seconds=10))
        cb = Stopper()
        w.add_solution_callback(cb)
        result = {}
        thread = threading.Thread(target=lambda: result.update(r=w.solve(m)))
        thread.start()
        if not from_callback:
            in_parallel.wait(10)
            w.stop_search()
        thread.join()
        r = result["r"]
        assert r.status == cp_model_pb2.FEASIBLE
        assert (r.objective_value, tuple(r.solution)) == heard[-1]
        if from_callback:  # the callback that asked to stop heard last
            assert sum(1 for obj, _ in heard if obj >= heard[-1][0]) == 1
