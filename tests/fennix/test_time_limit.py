"""The time limit of a "cbc" solve covers the checks of its verdict: a claim
(OPTIMAL, INFEASIBLE) comes back only from a solve that ended within the
limit, and every solve returns within a small margin of its limit, also with
other solves running at once.  The models (data/time_limit_models.json) are
ones whose proof takes a second or more: a minimum whose claim came back at
the very moment the limit ran out, an infeasible model that did the same,
and big-M models whose searches go on for minutes."""

import json
import math
import pathlib
import threading
import time

import fennix
import pytest

MODELS = json.loads(
    (pathlib.Path(__file__).parent / "data" / "time_limit_models.json").read_text())
CLAIMS = ("OPTIMAL", "INFEASIBLE", "UNBOUNDED")


def build(name):
    m = MODELS[name]
    b = fennix.Fennix()
    for lb, ub, c, integer in m["cols"]:
        j = b.add_var()
        b.set_var_lower_bound(j, lb)
        b.set_var_upper_bound(j, ub)
        b.set_var_integrality(j, integer)
        b.set_var_objective_coefficient(j, c)
    for lb, ub, terms in m["rows"]:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, lb)
        b.set_constraint_upper_bound(i, ub)
        for j, a in terms:
            b.add_term_to_constraint(i, j, a)
    b.set_maximize(m["maximize"])
    b.set_objective_offset(m["offset"])
    return b


def margin(limit):
    return max(0.5, 0.05 * limit)


def solve(name, limit):
    helper = fennix.ModelSolverHelper("cbc")
    helper.set_time_limit_in_seconds(limit)
    model = build(name)
    start = time.perf_counter()
    helper.solve(model)
    return helper, time.perf_counter() - start


@pytest.mark.parametrize("name, limits, verdict", [
    ("tl_claim_5013993", [0.3, 0.6, 0.9], "OPTIMAL"),
    ("tl_claim_5007606", [0.5, 1.0], "INFEASIBLE"),
    # CBC's optimum is found at once, and the search that checks it runs
    # for minutes: OPTIMAL came back at any limit, just before it ran out.
    ("big_m_5000923", [1.0, 2.0], None),
])
def test_no_claim_past_the_limit(name, limits, verdict):
    for limit in limits:
        helper, seconds = solve(name, limit)
        status = helper.status().name
        assert seconds <= limit + margin(limit), (limit, seconds)
        if status in CLAIMS:
            # Only a solve that ended in time may claim anything.
            assert helper.wall_time() < limit, (limit, status)
            if verdict is not None:
                assert status == verdict
            # A claim is a proof that ended: given more time, it ends as
            # soon, not just before the larger limit runs out.
            again, _ = solve(name, 4 * limit)
            assert again.status().name == status
            assert again.wall_time() < limit + margin(limit), (limit, status)
        else:
            assert status in ("FEASIBLE", "NOT_SOLVED"), helper.status_string()
    if verdict is not None:
        # Given the time, the proof is made.
        helper, _ = solve(name, 60.0)
        assert helper.status().name == verdict, helper.status_string()


def test_four_solves_at_once_keep_their_limits():
    limit = 1.0
    results = [None] * 4
    names = ["big_m_5003293", "big_m_5003293", "tl_claim_5013993",
             "tl_claim_5007606"]

    def run(k):
        results[k] = solve(names[k], limit)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for name, (helper, seconds) in zip(names, results):
        status = helper.status().name
        assert seconds <= limit + margin(limit), (name, seconds, status)
        if status in CLAIMS:
            assert helper.wall_time() < limit, (name, status)
    # The big-M search goes on far longer than the limit.
    assert results[0][0].status().name in ("FEASIBLE", "NOT_SOLVED")


def test_clp_limit_covers_its_settling():
    # An LP whose first answer needs a confirmation: each stage of the
    # settling gets what is left of one limit, not a limit of its own.
    helper = fennix.ModelSolverHelper("clp")
    b = build("tl_claim_5013993")
    for j in range(b.num_variables()):
        b.set_var_integrality(j, False)
    helper.set_time_limit_in_seconds(1e-4)
    helper.solve(b)
    assert helper.status().name in ("FEASIBLE", "NOT_SOLVED"), helper.status_string()
    assert helper.wall_time() < 0.5
