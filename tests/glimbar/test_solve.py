"""Solving constraint models through glimbar.SolveWrapper.

Most models here are raw CpModelProto messages, so the solver is checked
independently of the expression classes.  The constraint kinds are checked
against a brute-force enumeration of small models.
"""

import itertools
import threading
import time

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL
FEASIBLE = cp_model_pb2.FEASIBLE
INFEASIBLE = cp_model_pb2.INFEASIBLE
MODEL_INVALID = cp_model_pb2.MODEL_INVALID
UNKNOWN = cp_model_pb2.UNKNOWN


# --- model building ---------------------------------------------------------


def new_model(*domains):
    m = cp_model_pb2.CpModelProto()
    for d in domains:
        m.variables.add(domain=list(d))
    return m


def expr(vars_, coeffs=None, offset=0):
    if isinstance(vars_, int):
        vars_ = [vars_]
    coeffs = coeffs if coeffs is not None else [1] * len(vars_)
    return cp_model_pb2.LinearExpressionProto(
        vars=vars_, coeffs=coeffs, offset=offset)


def const(value):
    return cp_model_pb2.LinearExpressionProto(offset=value)


def add_linear(m, vars_, coeffs, domain, enforce=()):
    ct = m.constraints.add(enforcement_literal=list(enforce))
    ct.linear.vars.extend(vars_)
    ct.linear.coeffs.extend(coeffs)
    ct.linear.domain.extend(domain)
    return ct


def params(**kw):
    return sat_parameters_pb2.SatParameters(**kw)


def solve(m, **kw):
    w = glimbar.SolveWrapper()
    if kw:
        w.set_parameters(params(**kw))
    return w.solve(m)


class Collector(glimbar.SolutionCallback):
    def __init__(self, num_vars):
        super().__init__()
        self.num_vars = num_vars
        self.solutions = []

    def OnSolutionCallback(self):
        self.solutions.append(
            tuple(self.SolutionIntegerValue(i) for i in range(self.num_vars)))


def all_solutions(m, **kw):
    w = glimbar.SolveWrapper()
    w.set_parameters(params(enumerate_all_solutions=True, **kw))
    cb = Collector(len(m.variables))
    w.add_solution_callback(cb)
    response = w.solve(m)
    assert response.status == OPTIMAL or (
        response.status == INFEASIBLE and not cb.solutions)
    return cb.solutions


def queens(n):
    m = new_model(*[[0, n - 1]] * n)
    for sign in (0, 1, -1):
        ct = m.constraints.add()
        for i in range(n):
            ct.all_diff.exprs.append(expr(i, offset=sign * i))
    return m


# --- the constraint kinds, each against brute force ---------------------------


def case_linear_holey():
    m = new_model([0, 4], [0, 4])
    add_linear(m, [0, 1], [1, 2], [3, 4, 7, 7])
    return m


def case_linear_enforced():
    m = new_model([0, 4], [0, 4], [0, 1])
    add_linear(m, [0, 1], [1, -1], [2, 100], enforce=[2])
    add_linear(m, [0, 1], [1, 1], [-100, 1], enforce=[~2])
    return m


def case_linear_negated_literal():
    m = new_model([0, 1], [0, 5])
    add_linear(m, [~0, 1], [3, 1], [4, 4])
    return m


def case_linear_two_enforcement_literals_holey():
    m = new_model([0, 1], [0, 1], [-3, 3])
    add_linear(m, [2], [2], [-6, -3, 0, 0, 3, 6], enforce=[0, ~1])
    return m


def case_holey_variable():
    m = new_model([0, 1, 5, 6], [0, 9])
    add_linear(m, [0, 1], [1, -1], [0, 0])
    return m


def case_boolean_kinds():
    m = new_model(*[[0, 1]] * 5)
    ct = m.constraints.add(enforcement_literal=[4])
    ct.bool_or.literals.extend([0, ~1])
    ct = m.constraints.add(enforcement_literal=[~4])
    ct.bool_and.literals.extend([~0, 2])
    ct = m.constraints.add()
    ct.at_most_one.literals.extend([0, ~2, 3])
    ct = m.constraints.add(enforcement_literal=[1])
    ct.exactly_one.literals.extend([2, ~3])
    return m


def case_repeated_literals():
    m = new_model(*[[0, 1]] * 4)
    m.constraints.add().at_most_one.literals.extend([0, 0, 1, 3])
    m.constraints.add(enforcement_literal=[2, 2]).bool_xor.literals.extend(
        [1, ~1, 2])
    m.constraints.add(enforcement_literal=[3, ~3]).bool_or.literals.append(0)
    m.constraints.add().bool_or.literals.extend([1, ~1])
    add_linear(m, [3, 3, ~1], [1, 1, 1], [1, 2], enforce=[0, 0])
    return m


def case_xor(enforce=()):
    m = new_model(*[[0, 1]] * 4)
    ct = m.constraints.add(enforcement_literal=list(enforce))
    ct.bool_xor.literals.extend([0, ~1, 2])
    return m


def case_all_diff_affine():
    m = new_model([0, 3], [0, 3], [0, 2])
    ct = m.constraints.add()
    ct.all_diff.exprs.extend([expr(0), expr(1, offset=1), expr(2, [2])])
    return m


def case_all_diff_enforced():
    m = new_model([0, 2], [0, 2], [0, 2], [0, 1])
    ct = m.constraints.add(enforcement_literal=[3])
    ct.all_diff.exprs.extend([expr(0), expr(1), expr(2, offset=-1)])
    return m


def case_element():
    m = new_model([-1, 3], [0, 5], [0, 3], [1, 2])
    ct = m.constraints.add()
    ct.element.index.CopyFrom(expr(0))
    ct.element.target.CopyFrom(expr(1))
    ct.element.exprs.extend([expr(2), const(4), expr(3, [2]), const(0)])
    return m


def case_element_constants():
    m = new_model([0, 4], [-5, 5])
    ct = m.constraints.add()
    ct.element.index.CopyFrom(expr(0, offset=-1))
    ct.element.target.CopyFrom(expr(1))
    ct.element.exprs.extend([const(3), const(-2), const(3)])
    return m


def case_table(negated=False, enforce=()):
    m = new_model([0, 3], [0, 3], [0, 1])
    ct = m.constraints.add(enforcement_literal=list(enforce))
    ct.table.exprs.extend([expr(0), expr(1, offset=1)])
    ct.table.values.extend([0, 1, 1, 3, 2, 2, 3, 4, 9, 9])
    ct.table.negated = negated
    return m


def case_functional(kind, n_exprs, enforce=()):
    def make():
        m = new_model([-3, 3], [-2, 3], [-3, 2], [-20, 20], [0, 1])
        ct = m.constraints.add(enforcement_literal=list(enforce))
        arg = getattr(ct, kind)
        arg.target.CopyFrom(expr(3))
        arg.exprs.extend([expr(0), expr(1, [2], 1), expr(2)][:n_exprs])
        return m
    return make


def case_intervals(kind):
    def make():
        # Three intervals [s, s + z) with presence literals for two.
        m = new_model([0, 3], [0, 2], [0, 3], [1, 2], [0, 3], [0, 1],
                      [0, 1], [0, 1], [1, 2])
        refs = []
        for s, z, p in ((0, 1, 5), (2, 3, 6), (4, 7, None)):
            ct = m.constraints.add(
                enforcement_literal=[] if p is None else [p])
            ct.interval.start.CopyFrom(expr(s))
            ct.interval.size.CopyFrom(expr(z))
            ct.interval.end.CopyFrom(expr([s, z]))
            refs.append(len(m.constraints) - 1)
        ct = m.constraints.add()
        if kind == "no_overlap":
            ct.no_overlap.intervals.extend(refs)
        else:
            ct.cumulative.intervals.extend(refs)
            ct.cumulative.demands.extend([const(1), const(2), const(1)])
            ct.cumulative.capacity.CopyFrom(expr(8, offset=1))
        return m
    return make


def case_shared_variables(kind):
    def make():
        # Two intervals share their start, a third is listed twice, and an
        # all_diff names one variable twice.
        m = new_model([0, 3], [0, 2], [0, 2], [0, 4], [0, 1], [0, 1])
        refs = []
        for s, z in ((0, 1), (0, 2), (3, 4)):
            ct = m.constraints.add()
            ct.interval.start.CopyFrom(expr(s))
            ct.interval.size.CopyFrom(expr(z))
            ct.interval.end.CopyFrom(expr([s, z]))
            refs.append(len(m.constraints) - 1)
        ct = m.constraints.add()
        if kind == "no_overlap":
            ct.no_overlap.intervals.extend(refs + [refs[2]])
        elif kind == "cumulative":
            ct.cumulative.intervals.extend(refs + [refs[2]])
            ct.cumulative.demands.extend([const(1)] * 4)
            ct.cumulative.capacity.CopyFrom(const(2))
        else:
            ct.all_diff.exprs.extend([expr(4), expr(5), expr(4, offset=1)])
        return m
    return make


KIND_CASES = {
    "linear_holey": case_linear_holey,
    "linear_enforced": case_linear_enforced,
    "linear_negated_literal": case_linear_negated_literal,
    "linear_holey_two_enforcement": case_linear_two_enforcement_literals_holey,
    "holey_variable": case_holey_variable,
    "boolean_kinds": case_boolean_kinds,
    "repeated_literals": case_repeated_literals,
    "xor": lambda: case_xor([]),
    "xor_enforced": lambda: case_xor([3]),
    "xor_enforced_negated": lambda: case_xor([~3]),
    "all_diff_affine": case_all_diff_affine,
    "all_diff_enforced": case_all_diff_enforced,
    "element": case_element,
    "element_constants": case_element_constants,
    "table": lambda: case_table(False),
    "table_negated": lambda: case_table(True),
    "table_enforced": lambda: case_table(False, [2]),
    "lin_max": case_functional("lin_max", 3),
    "lin_min_enforced": case_functional("lin_min", 3, [4]),
    "abs": case_functional("abs", 1),
    "abs_enforced": case_functional("abs", 1, [~4]),
    "int_prod": case_functional("int_prod", 3),
    "int_prod_enforced": case_functional("int_prod", 2, [4]),
    "int_div": case_functional("int_div", 2),
    "int_mod": case_functional("int_mod", 2),
    "no_overlap": case_intervals("no_overlap"),
    "cumulative": case_intervals("cumulative"),
    "no_overlap_shared": case_shared_variables("no_overlap"),
    "cumulative_shared": case_shared_variables("cumulative"),
    "all_diff_shared": case_shared_variables("all_diff"),
}


@pytest.mark.parametrize("name", sorted(KIND_CASES))
@pytest.mark.parametrize("workers", [1, 4])
def test_constraint_kind_matches_brute_force(name, workers, cp_random_models):
    m = KIND_CASES[name]()
    expected = cp_random_models.brute_force(m)
    assert expected, "the case should have solutions"
    found = all_solutions(m, num_workers=workers)
    assert len(found) == len(set(found)), "a solution was reported twice"
    assert sorted(found) == sorted(expected)


# --- statuses, objective and parameters -----------------------------------------


def knapsack():
    weights = [12, 7, 11, 8, 9, 6, 14, 5]
    values = [24, 13, 23, 15, 16, 11, 27, 9]
    capacity = 33
    m = new_model(*[[0, 1]] * len(weights))
    add_linear(m, list(range(len(weights))), weights, [0, capacity])
    # Maximisation in minimisation form: minimise -value, scaled back by -1.
    m.objective.vars.extend(range(len(weights)))
    m.objective.coeffs.extend([-v for v in values])
    m.objective.scaling_factor = -1
    best = max(
        sum(v for v, t in zip(values, take) if t)
        for take in itertools.product([0, 1], repeat=len(weights))
        if sum(w for w, t in zip(weights, take) if t) <= capacity)
    return m, weights, values, capacity, best


@pytest.mark.parametrize("workers", [1, 3])
def test_knapsack_optimum_matches_brute_force(workers):
    m, weights, values, capacity, best = knapsack()
    response = solve(m, num_workers=workers)
    assert response.status == OPTIMAL
    assert response.objective_value == best
    assert response.best_objective_bound == best
    take = response.solution
    assert sum(w * t for w, t in zip(weights, take)) <= capacity
    assert sum(v * t for v, t in zip(values, take)) == best


def test_optimal_solve_read_directly_and_through_response_wrapper():
    # minimise 2 * (3x + y + 2z + 1) + 0.5 subject to x + y + z == 12.
    m = new_model([0, 10], [0, 10], [0, 10])
    add_linear(m, [0, 1, 2], [1, 1, 1], [12, 12])
    m.objective.vars.extend([0, 1, 2])
    m.objective.coeffs.extend([3, 1, 2])
    m.objective.offset = 1.25
    m.objective.scaling_factor = 2
    response = solve(m, num_workers=1)
    assert response.status == OPTIMAL
    assert list(response.solution) == [0, 10, 2]
    assert response.objective_value == 2 * (14 + 1.25)
    assert response.best_objective_bound == response.objective_value
    assert response.num_branches > 0
    assert response.num_integer_propagations > 0
    assert response.wall_time > 0
    assert response.solution_info

    w = glimbar.SolveWrapper()
    wrapper = w.solve_and_return_response_wrapper(m)
    assert isinstance(wrapper, glimbar.ResponseWrapper)
    assert wrapper.status() == OPTIMAL
    assert wrapper.objective_value() == response.objective_value
    assert wrapper.value(10) == 10
    assert list(wrapper.response().solution) == [0, 10, 2]
    assert wrapper.num_branches() > 0
    assert "OPTIMAL" in wrapper.response_stats()


def test_eight_queens_has_92_solutions():
    m = queens(8)
    solutions = all_solutions(m)
    assert len(solutions) == 92
    assert len(set(solutions)) == 92
    for q in solutions:
        assert len({q[i] + i for i in range(8)}) == 8
        assert len({q[i] - i for i in range(8)}) == 8


def test_queens_diagonals_propagate_at_domain_consistency():
    # x[i] + i and x[i] - i, all different: with the matching over values
    # the first solution of 200 queens takes a dozen failures (value
    # propagation alone took some 150,000).
    response = solve(queens(200), num_workers=1)
    assert response.status == OPTIMAL
    assert response.num_conflicts < 100


def test_enforced_linear_constraint():
    # b => x >= 7, ~b => x <= 2; minimise x - 10 b.
    m = new_model([0, 10], [0, 1])
    add_linear(m, [0], [1], [7, 10], enforce=[1])
    add_linear(m, [0], [1], [0, 2], enforce=[~1])
    m.objective.vars.extend([0, 1])
    m.objective.coeffs.extend([1, -10])
    response = solve(m)
    assert response.status == OPTIMAL
    assert list(response.solution) == [7, 1]
    assert response.objective_value == -3
    # With b forced false the constraint on x >= 7 must not apply.
    m.constraints.add().bool_and.literals.append(~1)
    response = solve(m)
    assert list(response.solution) == [0, 0]


def _infeasible_sum():
    m = new_model([0, 3], [0, 3])
    add_linear(m, [0, 1], [1, 1], [7, 9])
    return m


def _empty_clause():
    m = new_model([0, 1])
    m.constraints.add().bool_or.SetInParent()
    return m


def _same_variable_twice_in_all_diff():
    m = new_model([0, 3])
    m.constraints.add().all_diff.exprs.extend([expr(0), expr(0)])
    return m


def _negative_capacity():
    m = new_model([0, 3])
    iv = m.constraints.add().interval
    iv.start.CopyFrom(expr(0))
    iv.size.CopyFrom(const(1))
    iv.end.CopyFrom(expr(0, offset=1))
    cu = m.constraints.add().cumulative
    cu.intervals.append(0)
    cu.demands.append(const(0))
    cu.capacity.CopyFrom(const(-1))
    return m


def _infeasible_objective():
    m = _infeasible_sum()
    m.objective.vars.append(0)
    m.objective.coeffs.append(1)
    return m


@pytest.mark.parametrize("model", [
    pytest.param(_infeasible_sum, id="sum-out-of-reach"),
    pytest.param(lambda: queens(3), id="three-queens"),
    pytest.param(_empty_clause, id="empty-clause"),
    pytest.param(_infeasible_objective, id="with-objective"),
    pytest.param(_same_variable_twice_in_all_diff, id="all-diff-x-x"),
    pytest.param(_negative_capacity, id="negative-capacity"),
])
def test_infeasible_models(model):
    m = model()
    response = solve(m)
    assert response.status == INFEASIBLE
    assert list(response.solution) == []
    if not m.HasField("objective"):
        assert all_solutions(m) == []


def test_infeasible_assumptions_are_reported():
    m = new_model([0, 1], [0, 1])
    m.constraints.add().bool_or.literals.extend([~0, ~1])
    m.assumptions.extend([0, 1])
    response = solve(m)
    assert response.status == INFEASIBLE
    assert set(response.sufficient_assumptions_for_infeasibility) <= {0, 1}
    assert response.sufficient_assumptions_for_infeasibility


def _model_with(build):
    m = new_model([0, 5], [0, 1])
    build(m)
    return m


def _element_enforced(m):
    ct = m.constraints.add(enforcement_literal=[1])
    ct.element.index.CopyFrom(expr(0))
    ct.element.target.CopyFrom(expr(0))
    ct.element.exprs.append(const(1))


def _no_overlap_enforced(m):
    m.constraints.add(enforcement_literal=[1]).no_overlap.SetInParent()


def _div_arity(m):
    ct = m.constraints.add()
    ct.int_div.target.CopyFrom(expr(0))
    ct.int_div.exprs.append(expr(0))


def _variable_demand(m):
    iv = m.constraints.add()
    iv.interval.start.CopyFrom(expr(0))
    iv.interval.size.CopyFrom(const(1))
    iv.interval.end.CopyFrom(expr(0, offset=1))
    ct = m.constraints.add()
    ct.cumulative.intervals.append(0)
    ct.cumulative.demands.append(expr(1))
    ct.cumulative.capacity.CopyFrom(const(1))


@pytest.mark.parametrize("build, words", [
    (lambda m: m.variables.add(domain=[3, 1]), "start > end"),
    (lambda m: m.variables.add(domain=[0]), "odd length"),
    (lambda m: add_linear(m, [7], [1], [0, 1]), "invalid variable"),
    (lambda m: add_linear(m, [~0], [1], [0, 1]), "invalid variable"),
    (lambda m: add_linear(m, [0, 0], [2**61, 2**61], [0, 1]),
     "overflow"),
    (lambda m: m.constraints.add().bool_or.literals.append(0),
     "invalid literal"),
    (lambda m: m.constraints.add().no_overlap.intervals.append(0),
     "interval"),
    (_element_enforced, "enforcement"),
    (_no_overlap_enforced, "enforcement"),
    (_div_arity, "two expressions"),
    (_variable_demand, "demands"),
    # Numbers the engine cannot hold: refused, never silently clipped.
    (lambda m: m.variables.add(domain=[0, 2**40]), "range"),
    (lambda m: add_linear(m, [0], [2**40], [0, 1]), "range"),
])
def test_invalid_models(build, words):
    m = new_model([0, 5], [0, 1])
    build(m)
    response = solve(m)
    assert response.status == MODEL_INVALID
    assert words in response.solution_info
    assert list(response.solution) == []


def test_unbounded_sides_of_a_linear_constraint():
    # int64 limits stand for "no bound" and must not be taken as numbers.
    m = new_model([-5, 5], [0, 1])
    add_linear(m, [0, 1], [3, 2], [-2**63, 2**63 - 1])
    add_linear(m, [0], [1], [2, 2**63 - 1])
    add_linear(m, [0, 1], [1, -1], [-2**63, 4], enforce=[1])
    m.objective.vars.extend([0, 1])
    m.objective.coeffs.extend([-1, -1])
    response = solve(m)
    assert response.status == OPTIMAL
    assert list(response.solution) == [5, 1]
    assert response.objective_value == -6


def test_satisfaction_without_objective_is_optimal_with_one_solution():
    response = solve(queens(12))
    assert response.status == OPTIMAL
    q = response.solution
    assert len(set(q)) == len({q[i] + i for i in range(12)}) == 12


def test_solution_limit_ends_an_enumeration_as_feasible():
    w = glimbar.SolveWrapper()
    w.set_parameters(params(enumerate_all_solutions=True, solution_limit=5,
                            num_workers=1))
    cb = Collector(8)
    w.add_solution_callback(cb)
    assert w.solve(queens(8)).status == FEASIBLE
    assert len(cb.solutions) == 5


def test_time_limit_without_solution_is_unknown():
    # Pigeon-hole: 11 pigeons in 10 holes, pairwise different, proven
    # infeasible only after a huge search.
    n = 11
    m = new_model(*[[0, n - 2]] * n)
    for i in range(n):
        for j in range(i + 1, n):
            add_linear(m, [i, j], [1, -1], [-100, -1, 1, 100])
    start = time.monotonic()
    response = solve(m, max_time_in_seconds=0.2, num_workers=1)
    assert time.monotonic() - start < 5
    assert response.status == UNKNOWN


def test_time_limit_with_solution_is_feasible():
    m = queens(30)
    m.objective.vars.extend(range(30))
    m.objective.coeffs.extend(range(1, 31))
    response = solve(m, max_time_in_seconds=0.3, num_workers=2)
    assert response.status == FEASIBLE
    assert len(response.solution) == 30
    assert response.best_objective_bound <= response.objective_value


def test_random_seed_gives_a_valid_solution_and_is_repeatable():
    first = solve(queens(20), random_seed=7, num_workers=1).solution
    again = solve(queens(20), random_seed=7, num_workers=1).solution
    assert list(first) == list(again)
    assert len(set(first)) == 20


def test_stop_search_from_another_thread_ends_a_long_enumeration():
    w = glimbar.SolveWrapper()
    w.set_parameters(params(enumerate_all_solutions=True, num_workers=1))
    cb = Collector(14)
    w.add_solution_callback(cb)
    result = {}
    thread = threading.Thread(target=lambda: result.update(r=w.solve(
        queens(14))))
    thread.start()
    # This thread keeps running Python while the solve is on: the
    # interpreter lock is released around it.
    deadline = time.monotonic() + 10
    while len(cb.solutions) < 10 and time.monotonic() < deadline:
        time.sleep(0.01)
    w.stop_search()
    thread.join(10)
    assert not thread.is_alive()
    # 14 queens have 365596 solutions.
    assert 10 <= len(cb.solutions) < 365596
    assert result["r"].status == FEASIBLE
    # The stop does not carry over to the next solve.
    w.clear_solution_callback(cb)
    assert w.solve(queens(6)).status == OPTIMAL


def test_python_runs_while_a_solve_without_callbacks_runs():
    # Enumerating the 14-queens solutions takes seconds and calls no Python:
    # this thread can only count meanwhile if the solve let the lock go.
    w = glimbar.SolveWrapper()
    w.set_parameters(params(enumerate_all_solutions=True, num_workers=1))
    result = {}
    thread = threading.Thread(target=lambda: result.update(r=w.solve(
        queens(14))))
    thread.start()
    time.sleep(0.05)
    counted, end = 0, time.monotonic() + 0.2
    while time.monotonic() < end:
        counted += 1
    assert thread.is_alive() and counted > 1000
    stopped_at = time.monotonic()
    w.stop_search()
    thread.join(10)
    assert time.monotonic() - stopped_at < 2
    assert result["r"].status == FEASIBLE


def test_log_lines_and_best_bounds():
    m, _, _, _, best = knapsack()
    w = glimbar.SolveWrapper()
    lines, bounds = [], []
    w.add_log_callback(lines.append)
    w.add_best_bound_callback(bounds.append)
    w.set_parameters(params(log_search_progress=True, num_workers=1))
    w.solve(m)
    assert lines[0].startswith("Starting search")
    assert any(line.startswith("#1 ") for line in lines)
    assert lines[-1].startswith("Done: status OPTIMAL")
    # Maximisation: each new bound is lower, and the last one is the optimum.
    assert bounds[-1] == best
    assert bounds == sorted(bounds, reverse=True)

    quiet = glimbar.SolveWrapper()
    quiet.add_log_callback(lines.append)
    count = len(lines)
    quiet.solve(m)
    assert len(lines) == count


@pytest.mark.parametrize("call, error", [
    (lambda w, m: w.solve(None), RuntimeError),
    (lambda w, m: w.solve(params()), TypeError),
    (lambda w, m: w.solve(model_proto=m), TypeError),
    (lambda w, m: w.solve_and_return_response_wrapper(None), RuntimeError),
    (lambda w, m: w.solve_and_return_response_wrapper(model_proto=m),
     TypeError),
    (lambda w, m: w.set_parameters(None), RuntimeError),
    (lambda w, m: w.set_parameters(m), TypeError),
    (lambda w, m: w.add_log_callback(None), TypeError),
    (lambda w, m: w.add_log_callback(42), TypeError),
    (lambda w, m: w.add_best_bound_callback(None), TypeError),
    (lambda w, m: w.add_solution_callback(None), RuntimeError),
    (lambda w, m: w.clear_solution_callback(None), RuntimeError),
    (lambda w, m: w.clear_solution_callback(callback=Collector(0)),
     TypeError),
    (lambda w, m: w.stop_search(1), TypeError),
])
def test_argument_rules(call, error):
    w = glimbar.SolveWrapper()
    with pytest.raises(error) as info:
        call(w, new_model([0, 1]))
    if error is RuntimeError:
        assert str(info.value) == ""


def test_keyword_arguments_that_exist():
    w = glimbar.SolveWrapper()
    cb = Collector(1)
    w.add_solution_callback(callback=cb)
    w.add_log_callback(log_callback=lambda line: None)
    w.add_best_bound_callback(best_bound_callback=lambda b: None)
    w.set_parameters(parameters=params(num_workers=1))
    assert w.solve(new_model([4, 4])).status == OPTIMAL
    assert cb.solutions == [(4,)]
    w.clear_solution_callback(cb)
    w.solve(new_model([4, 4]))
    assert cb.solutions == [(4,)]


def test_empty_model():
    response = solve(cp_model_pb2.CpModelProto())
    assert response.status == OPTIMAL
    assert list(response.solution) == []
