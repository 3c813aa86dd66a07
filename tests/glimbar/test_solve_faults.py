"""Models that once aborted the process, leaked, or got a wrong answer.

The abort and the leak are checked in a child process: the first would end
the test run, the second is only visible as the growth of a whole process.
"""

import os

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

OPTIMAL = cp_model_pb2.OPTIMAL
INFEASIBLE = cp_model_pb2.INFEASIBLE
MODEL_INVALID = cp_model_pb2.MODEL_INVALID


def new_model(*domains):
    m = cp_model_pb2.CpModelProto()
    for d in domains:
        m.variables.add(domain=list(d))
    return m


def expr(vars_, coeffs=None, offset=0):
    vars_ = [vars_] if isinstance(vars_, int) else vars_
    coeffs = coeffs if coeffs is not None else [1] * len(vars_)
    return cp_model_pb2.LinearExpressionProto(vars=vars_, coeffs=coeffs, offset=offset)


def const(value):
    return cp_model_pb2.LinearExpressionProto(offset=value)


def add_linear(m, vars_, coeffs, domain):
    ct = m.constraints.add()
    ct.linear.vars.extend(vars_)
    ct.linear.coeffs.extend(coeffs)
    ct.linear.domain.extend(domain)


def solve(m, **parameters):
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(**parameters))
    return w.solve(m)


@pytest.mark.parametrize("workers", [100000, 2**31 - 1, -3])
def test_a_huge_worker_count_is_clamped_to_the_machine(workers, run_python):
    result = run_python(f"""
        import glimbar
        from kelvane.sat import cp_model_pb2, sat_parameters_pb2
        m = cp_model_pb2.CpModelProto()
        m.variables.add(domain=[0, 3])
        w = glimbar.SolveWrapper()
        w.set_parameters(sat_parameters_pb2.SatParameters(
            num_workers={workers}, log_search_progress=True))
        lines = []
        w.add_log_callback(lines.append)
        print(w.solve(m).status, lines[0])
        """)
    assert result.returncode == 0, result.stderr
    status, first_line = result.stdout.split(" ", 1)
    assert int(status) == OPTIMAL
    workers_used = int(first_line.split(" workers")[0].rsplit(" ", 1)[1])
    assert 1 <= workers_used <= os.cpu_count()


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer keeps freed memory in quarantine",
)
@pytest.mark.parametrize(
    "parameters",
    [
        "num_workers=2",
        # An enumeration always runs in parallel: stopped after one solution.
        "num_workers=2, enumerate_all_solutions=True, solution_limit=1",
    ],
)
def test_repeated_satisfaction_solves_with_several_workers_do_not_grow(parameters, run_python):
    # Each solve used to keep about 100 KB (solutions the parallel engine had
    # queued when the search stopped at the first one).
    result = run_python("""
        import os
        import glimbar
        from kelvane.sat import cp_model_pb2, sat_parameters_pb2

        def rss_kb():
            pages = int(open("/proc/self/statm").read().split()[1])
            return pages * os.sysconf("SC_PAGE_SIZE") // 1024

        m = cp_model_pb2.CpModelProto()
        for _ in range(8):
            m.variables.add(domain=[0, 7])
        ct = m.constraints.add()
        for i in range(8):
            ct.all_diff.exprs.add(vars=[i], coeffs=[1])
        w = glimbar.SolveWrapper()
        w.set_parameters(sat_parameters_pb2.SatParameters(PARAMETERS))
        for i in range(800):
            assert w.solve(m).status in (cp_model_pb2.OPTIMAL, cp_model_pb2.FEASIBLE)
            if i == 299:
                base = rss_kb()
        print(rss_kb() - base)
        """.replace("PARAMETERS", parameters))
    assert result.returncode == 0, result.stderr
    growth_kb = int(result.stdout)
    # Over these 500 solves the leak came to about 250 MB; what remains is
    # the allocator's own breathing (thread arenas), a few MB at most.
    assert growth_kb < 30_000


@pytest.mark.parametrize("kind", ["no_overlap", "cumulative"])
@pytest.mark.parametrize("size_domain", [[-2, -2], [-3, -1], [-2, 1]])
def test_an_absent_interval_of_any_size_constrains_nothing(kind, size_domain):
    # Variables: start, size, presence (fixed false), and a present task.
    m = new_model([0, 3], size_domain, [0, 0], [0, 2])
    for start, size, presence in ((0, 1, [2]), (3, None, [])):
        iv = m.constraints.add(enforcement_literal=presence)
        iv.interval.start.CopyFrom(expr(start))
        if size is None:
            iv.interval.size.CopyFrom(const(2))
            iv.interval.end.CopyFrom(expr(start, offset=2))
        else:
            iv.interval.size.CopyFrom(expr(size))
            iv.interval.end.CopyFrom(expr([start, size]))
    ct = m.constraints.add()
    if kind == "no_overlap":
        ct.no_overlap.intervals.extend([0, 1])
    else:
        ct.cumulative.intervals.extend([0, 1])
        ct.cumulative.demands.extend([const(1), const(1)])
        ct.cumulative.capacity.CopyFrom(const(1))
    assert solve(m, num_workers=1).status == OPTIMAL


def test_a_table_naming_one_variable_twice_needs_equal_entries():
    m = new_model([-2, 1], [2, 4])
    ct = m.constraints.add()
    ct.table.exprs.extend([expr(0), expr(0), expr(1)])
    ct.table.values.extend([-1, 2, 2, 1, -2, -1, 2, 0, 2, -2, -1, 3])
    assert solve(m, num_workers=1).status == INFEASIBLE
    # A row whose two entries agree is taken.
    ct.table.values.extend([1, 1, 4])
    response = solve(m, num_workers=1)
    assert response.status == OPTIMAL
    assert list(response.solution) == [1, 4]


@pytest.mark.parametrize("failing_first", [True, False])
@pytest.mark.parametrize(
    "too_big",
    [
        lambda m: add_linear(m, [0], [2**40], [0, 10]),
        lambda m: m.constraints.add().all_diff.exprs.extend([expr(0, [2**33]), expr(1)]),
    ],
    ids=["coefficient", "expression"],
)
def test_a_number_beyond_the_engine_is_invalid_wherever_it_stands(failing_first, too_big):
    m = new_model([0, 3], [0, 3])
    infeasible = lambda: add_linear(m, [0, 1], [1, 1], [7, 9])  # noqa: E731
    if failing_first:
        infeasible()
        too_big(m)
    else:
        too_big(m)
        infeasible()
    response = solve(m, num_workers=1)
    assert response.status == MODEL_INVALID
    assert "range" in response.solution_info


def golomb(n, top):
    m = new_model([0, 0], *[[1, top]] * (n - 1))
    ct = m.constraints.add()
    for i in range(n):
        for j in range(i + 1, n):
            ct.all_diff.exprs.append(expr([j, i], [1, -1]))
    for i in range(n - 1):
        add_linear(m, [i + 1, i], [1, -1], [1, top])
    m.objective.vars.append(n - 1)
    m.objective.coeffs.append(1)
    return m


class Objectives(glimbar.SolutionCallback):
    def __init__(self):
        super().__init__()
        self.values = []

    def OnSolutionCallback(self):
        self.values.append(self.ObjectiveValue())


@pytest.mark.parametrize("workers", [1, 3])
def test_searches_longer_than_the_single_thread_start(workers):
    # Several workers start on one thread for a thousand nodes, then go on in
    # parallel from the best solution found: these need more than that.
    w = glimbar.SolveWrapper()
    w.set_parameters(sat_parameters_pb2.SatParameters(num_workers=workers))
    cb = Objectives()
    w.add_solution_callback(cb)
    response = w.solve(golomb(8, 40))
    assert response.status == OPTIMAL
    assert response.objective_value == 34
    assert cb.values == sorted(cb.values, reverse=True)
    assert len(set(cb.values)) == len(cb.values)
    assert response.num_branches > 1000
    # Eight pigeons, seven holes: infeasible, proven after a long search.
    m = new_model(*[[0, 6]] * 8)
    for i in range(8):
        for j in range(i + 1, 8):
            add_linear(m, [i, j], [1, -1], [-100, -1, 1, 100])
    response = solve(m, num_workers=workers)
    assert response.status == INFEASIBLE
    assert response.num_branches > 1000
