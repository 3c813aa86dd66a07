"""Models whose numbers lie near the engine's 32-bit limit, or whose domains
span far more than they hold: right answers (or, where the engine truly
cannot hold a value the model needs, MODEL_INVALID naming the constraint),
memory that follows a domain's values and not its span, and no constraint
silently dropped."""

import os
import textwrap

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL
INFEASIBLE = cp_model_pb2.INFEASIBLE
MODEL_INVALID = cp_model_pb2.MODEL_INVALID
TOP = 2**31 - 2  # the engine's largest integer


def new_model(*domains):
    m = cp_model_pb2.CpModelProto()
    for d in domains:
        m.variables.add(domain=list(d))
    return m


def expr(var, coeff=1, offset=0):
    return cp_model_pb2.LinearExpressionProto(vars=[var], coeffs=[coeff], offset=offset)


def solve(m, **parameters):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(**parameters))
    return w.solve(m)


class Collector(glimbar.SolutionCallback):
    def __init__(self, n):
        super().__init__()
        self.n = n
        self.found = []

    def OnSolutionCallback(self):
        self.found.append(tuple(self.SolutionIntegerValue(i) for i in range(self.n)))


def all_solutions(m, workers):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=workers, enumerate_all_solutions=True))
    cb = Collector(len(m.variables))
    w.add_solution_callback(cb)
    w.solve(m)
    return sorted(cb.found)


def product(m, factors, target, enforce=None):
    ct = m.constraints.add()
    if enforce is not None:
        ct.enforcement_literal.append(enforce)
    ct.int_prod.target.CopyFrom(expr(target))
    ct.int_prod.exprs.extend(expr(f) for f in factors)


def enforced_product(x, y, t):
    m = new_model([0, 1], x, y, t)
    product(m, [1, 2], 3, enforce=0)
    return m


def three_factors(z_first):
    m = new_model([100000, 100000], [100000, 100000], [0, 0], [0, 10])
    product(m, [2, 0, 1] if z_first else [0, 1, 2], 3)
    return m


def two_large_and_a_switch():
    m = new_model([65536, 65536], [65536, 65536], [0, 1], [0, 10])
    product(m, [0, 1, 2], 3)
    return m


def large_term(x, y, domain):
    """3x + 2y in domain, where 2y reaches 2^31 while the sum stays small."""
    m = new_model(x, y)
    ct = m.constraints.add().linear
    ct.vars.extend([0, 1])
    ct.coeffs.extend([3, 2])
    ct.domain.extend(domain)
    return m


LARGE_TERM_MODELS = {
    "holey": (large_term([-65536, -65536, -50000, -50000], [65536, 65536, 2**30, 2**30], [-215537, 784468]),
              (-50000, 65536)),
    "interval": (large_term([-1000, -999], [65536, 65536, 2**30, 2**30], [-10, 784468]), (-999, 65536)),
}

def all_diff_near_the_limit():
    """x + 5 leaves the engine's range; the values, moved together, do not."""
    m = new_model([TOP - 3, TOP], [0, 3], [-4, -1], [TOP - 3, TOP])
    m.constraints.add().all_diff.exprs.extend(
        [expr(0, offset=5), expr(1), expr(2, offset=-TOP + 10), expr(3, offset=5)]
    )
    return m


SMALL_ENUMERABLE = {
    "enforced product, one solution per target": enforced_product([50000, 50000], [50000, 50000], [0, 10]),
    "enforced product over three x": enforced_product([42948, 42950], [50000, 50000], [0, 0]),
    "three factors, zero last": three_factors(z_first=False),
    "three factors, zero first": three_factors(z_first=True),
    "two large factors and a switch": two_large_and_a_switch(),
    "large linear term, holey": LARGE_TERM_MODELS["holey"][0],
    "large linear term": LARGE_TERM_MODELS["interval"][0],
    "all_diff over x + offset beyond the range": all_diff_near_the_limit(),
}


@pytest.mark.parametrize("name", SMALL_ENUMERABLE)
@pytest.mark.parametrize("workers", [1, 3])
def test_numbers_near_the_limit_match_brute_force(name, workers, cp_random_models):
    m = SMALL_ENUMERABLE[name]
    expected = cp_random_models.brute_force(m)
    assert expected  # every one of these models has solutions
    response = solve(m, num_workers=workers)
    assert response.status == OPTIMAL, response.solution_info
    assert tuple(response.solution) in expected
    assert all_solutions(m, workers) == sorted(expected)


def test_enforced_product_is_free_when_not_enforced():
    response = solve(enforced_product([50000, 50000], [50000, 50000], [0, 10]))
    assert response.status == OPTIMAL
    assert response.solution[0] == 0


@pytest.mark.parametrize("name", LARGE_TERM_MODELS)
def test_a_sum_with_one_large_term_is_maximised_within_its_domain(name):
    m, best = LARGE_TERM_MODELS[name]
    m.objective.vars.extend([0, 1])
    m.objective.coeffs.extend([-1, -1])
    response = solve(m, num_workers=1)
    assert response.status == OPTIMAL
    assert tuple(response.solution) == best


def test_an_objective_with_a_large_term_is_minimised_right():
    # The objective 2y - 2z reaches 2^31 in one term, but never in sum.
    m = new_model([2**30, 2**30 + 3], [2**30, 2**30 + 3])
    m.objective.vars.extend([0, 1])
    m.objective.coeffs.extend([2, -2])
    response = solve(m, num_workers=1)
    assert response.status == OPTIMAL
    assert tuple(response.solution) == (2**30, 2**30 + 3)
    assert response.objective_value == -6


TABLE_CASES = {
    # x over the whole engine range, three rows forbidden: the least x is 3.
    "negated table over a wide domain": """
        m = new_model([0, TOP])
        t = m.constraints.add().table
        t.exprs.append(expr(0))
        t.values.extend([0, 1, 2])
        t.negated = True
        m.objective.vars.append(0)
        m.objective.coeffs.append(1)
        expected = (3,)
    """,
    # x + 1 over three values far apart: the helper holds three values.
    "negated table over an expression": """
        m = new_model([-TOP + 1, -TOP + 1, 0, 0, 7, 7])
        t = m.constraints.add().table
        t.exprs.append(expr(0, offset=1))
        t.values.extend([1, 8])
        t.negated = True
        expected = (-TOP + 1,)
    """,
    "table of values far apart": """
        m = new_model([0, TOP], [-TOP, TOP])
        t = m.constraints.add().table
        t.exprs.extend([expr(0), expr(1)])
        t.values.extend([0, TOP, TOP, -TOP])
        m.objective.vars.append(0)
        m.objective.coeffs.append(-1)
        expected = (TOP, -TOP)
    """,
}


_TABLE_CHILD = """
import resource
# Under a cap on the address space (the interpreter and its libraries take
# some 600 MB of it) a table that kept data for every value of the span
# would fail to allocate.
resource.setrlimit(resource.RLIMIT_AS, (1536 * 2**20, 1536 * 2**20))
import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2
TOP = 2**31 - 2
def new_model(*domains):
    m = cp_model_pb2.CpModelProto()
    for d in domains:
        m.variables.add(domain=list(d))
    return m
def expr(var, offset=0):
    return cp_model_pb2.LinearExpressionProto(vars=[var], coeffs=[1], offset=offset)
%s
w = glimbar.SolveWrapper()
w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=1, max_time_in_seconds=5))
r = w.solve(m)
assert r.status == cp_model_pb2.OPTIMAL, (r.status, r.solution_info)
assert tuple(r.solution) == expected, tuple(r.solution)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer reserves far more address space than the cap",
)
@pytest.mark.parametrize("case", TABLE_CASES)
def test_tables_over_wide_domains_need_little_memory(case, run_python):
    result = run_python(_TABLE_CHILD % textwrap.dedent(TABLE_CASES[case]))
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) < 512 * 1024  # peak resident kB


def unknown_kind():
    ct = cp_model_pb2.ConstraintProto()
    ct.MergeFromString(bytes([0xB8, 0x3E, 0x01]))  # field 999, varint 1
    return ct


def test_a_constraint_of_an_unknown_kind_is_refused():
    m = new_model([0, 3])
    m.constraints.add().linear.CopyFrom(cp_model_pb2.LinearConstraintProto(vars=[0], coeffs=[1], domain=[0, 3]))
    m.constraints.append(unknown_kind())
    response = solve(m)
    assert response.status == MODEL_INVALID
    assert response.solution_info.startswith("constraint #1 ")
    assert "does not know" in response.solution_info


def optional_task_near_the_limit(m, start_domain, size):
    """An optional interval over a new start variable; its index."""
    s = len(m.variables)
    m.variables.add(domain=start_domain)
    p = len(m.variables)
    m.variables.add(domain=[0, 1])
    ct = m.constraints.add()
    ct.enforcement_literal.append(p)
    ct.interval.start.CopyFrom(expr(s))
    ct.interval.size.offset = size
    ct.interval.end.CopyFrom(expr(s, offset=size))
    return len(m.constraints) - 1


def cumulative_near_the_limit():
    m = cp_model_pb2.CpModelProto()
    a = optional_task_near_the_limit(m, [TOP - 20, TOP - 5], 10)
    b = optional_task_near_the_limit(m, [0, 10], 3)
    cu = m.constraints.add().cumulative
    cu.intervals.extend([a, b])
    cu.demands.extend([cp_model_pb2.LinearExpressionProto(offset=d) for d in (3, 2)])
    cu.capacity.offset = 2**31 - 3
    return m


def cumulative_of_large_energy(optional):
    """Two tasks a 2^31 apart, demand 46342 each, capacity 2^31 - 2: the
    engine's cumulative refuses its energies, which leave 32 bits."""
    m = cp_model_pb2.CpModelProto()
    refs = []
    for _ in range(2):
        s = len(m.variables)
        m.variables.add(domain=[-(2**30), -(2**30) + 1, 2**30, 2**30 + 1])
        ct = m.constraints.add()
        if optional:
            m.variables.add(domain=[0, 1])
            ct.enforcement_literal.append(s + 1)
        ct.interval.start.CopyFrom(expr(s))
        ct.interval.size.offset = 1
        ct.interval.end.CopyFrom(expr(s, offset=1))
        refs.append(len(m.constraints) - 1)
    cu = m.constraints.add().cumulative
    cu.intervals.extend(refs)
    cu.demands.extend([cp_model_pb2.LinearExpressionProto(offset=46342)] * 2)
    cu.capacity.offset = TOP
    return m


@pytest.mark.parametrize("optional", [False, True])
def test_cumulative_of_large_energy_matches_brute_force(optional, cp_random_models):
    m = cumulative_of_large_energy(optional)
    assert all_solutions(m, 1) == sorted(cp_random_models.brute_force(m))


@pytest.mark.parametrize("build", [cumulative_near_the_limit])
def test_the_engine_limits_are_reported_in_our_words(build):
    response = solve(build())
    if response.status == MODEL_INVALID:
        assert response.solution_info.startswith("constraint #")
        assert "outside the solver's integer range" in response.solution_info
        assert "Int::" not in response.solution_info
    else:
        assert response.status == OPTIMAL
