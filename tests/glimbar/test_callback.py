"""Solution, log and best-bound callbacks, and how their errors travel."""

import gc
import weakref

import pytest

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

PURE_VIRTUAL = ('Tried to call pure virtual function '
                '"SolutionCallback::OnSolutionCallback"')

needs_expressions = pytest.mark.skipif(
    not hasattr(glimbar, "BaseIntVar"),
    reason="the expression classes are not built yet")


def queens(n):
    m = cp_model_pb2.CpModelProto()
    for _ in range(n):
        m.variables.add(domain=[0, n - 1])
    for sign in (0, 1, -1):
        ct = m.constraints.add()
        for i in range(n):
            ct.all_diff.exprs.add(vars=[i], coeffs=[1], offset=sign * i)
    return m


def knapsack():
    m = cp_model_pb2.CpModelProto()
    weights, values = [5, 4, 6, 3, 7], [10, 7, 12, 4, 13]
    for _ in weights:
        m.variables.add(domain=[0, 1])
    ct = m.constraints.add()
    ct.linear.vars.extend(range(5))
    ct.linear.coeffs.extend(weights)
    ct.linear.domain.extend([0, 14])
    m.objective.vars.extend(range(5))
    m.objective.coeffs.extend([-v for v in values])
    m.objective.scaling_factor = -1
    return m


def wrapper(**params):
    w = glimbar.SolveWrapper()
    params.setdefault("num_workers", 1)
    w.set_parameters(sat_parameters_pb2.SatParameters(**params))
    return w


class Recorder(glimbar.SolutionCallback):
    def __init__(self, action=None):
        super().__init__()
        self.calls = 0
        self.action = action
        self.objectives = []

    def OnSolutionCallback(self):
        self.calls += 1
        self.objectives.append(self.ObjectiveValue())
        if self.action:
            self.action(self)


class Boom(Exception):
    pass


def raise_new(*_):
    raise Boom()


# --- the trampoline ------------------------------------------------------------


def test_base_class_has_no_override():
    with pytest.raises(RuntimeError) as info:
        glimbar.SolutionCallback().OnSolutionCallback()
    assert str(info.value) == PURE_VIRTUAL


def test_solve_with_a_callback_without_override_raises_and_recovers():
    class NoOverride(glimbar.SolutionCallback):
        pass

    w = wrapper()
    cb = NoOverride()
    w.add_solution_callback(cb)
    with pytest.raises(RuntimeError, match="pure virtual"):
        w.solve(queens(5))
    w.clear_solution_callback(cb)
    assert w.solve(queens(5)).status == cp_model_pb2.OPTIMAL


def test_callback_sees_each_improving_solution():
    w = wrapper()
    seen = []

    def check(cb):
        r = cb.Response()
        seen.append((cb.HasResponse(), r.status, cb.ObjectiveValue(),
                     cb.BestObjectiveBound(), cb.NumBranches(),
                     cb.WallTime()))
        # A copy: changing it changes nothing in the callback.
        r.objective_value = 1e9
        assert cb.ObjectiveValue() != 1e9

    cb = Recorder(check)
    w.add_solution_callback(cb)
    response = w.solve(knapsack())
    assert cb.calls >= 1
    assert cb.objectives == sorted(cb.objectives)  # maximisation
    assert cb.objectives[-1] == response.objective_value == 26
    for has, status, obj, bound, branches, wall in seen:
        assert has and status == cp_model_pb2.FEASIBLE
        assert bound >= obj and branches >= 0 and wall >= 0


def test_stop_search_inside_the_callback():
    w = wrapper(enumerate_all_solutions=True)
    cb = Recorder(lambda cb: cb.StopSearch() if cb.calls == 3 else None)
    w.add_solution_callback(cb)
    response = w.solve(queens(8))
    assert cb.calls == 3
    assert response.status == cp_model_pb2.FEASIBLE


def test_values_inside_the_callback():
    w = wrapper()
    seen = {}

    def read(cb):
        seen["ints"] = [cb.SolutionIntegerValue(i) for i in range(6)]
        seen["bools"] = [cb.SolutionBooleanValue(i) for i in range(6)]
        seen["negated"] = [cb.SolutionBooleanValue(~i) for i in range(6)]
        seen["consts"] = (cb.Value(3), cb.FloatValue(2.5),
                          cb.BooleanValue(True), cb.BooleanValue(False),
                          cb.Value(True))
        for bad, error in ((6, IndexError), (-7, IndexError), (-1, IndexError),
                           (2**31, TypeError), (1.0, TypeError)):
            with pytest.raises(error):
                cb.SolutionIntegerValue(bad)
        for bad, error in ((6, IndexError), (~6, IndexError),
                           (2**31, TypeError), (-2**31 - 1, TypeError)):
            with pytest.raises(error):
                cb.SolutionBooleanValue(bad)
        with pytest.raises(IndexError):
            cb.SolutionBooleanValue(-2**31)

    w.add_solution_callback(Recorder(read))
    w.solve(queens(6))
    assert 0 <= min(seen["ints"]) and max(seen["ints"]) <= 5
    assert seen["bools"] == [v != 0 for v in seen["ints"]]
    assert seen["negated"] == [v == 0 for v in seen["ints"]]
    assert seen["consts"] == (3, 2.5, True, False, 1)


@pytest.mark.parametrize("call", [
    lambda cb: cb.Value(None),
    lambda cb: cb.FloatValue(None),
    lambda cb: cb.BooleanValue(None),
    lambda cb: cb.Value(1.5),
    lambda cb: cb.Value(expr=3),
    lambda cb: cb.FloatValue(value=2.5),
    lambda cb: cb.BooleanValue(lit=True),
    lambda cb: cb.SolutionIntegerValue(None),
])
def test_argument_rules(call):
    with pytest.raises(TypeError):
        call(Recorder())


@needs_expressions
def test_expressions_inside_the_callback():
    x, b = glimbar.BaseIntVar(0), glimbar.BaseIntVar(1, True)
    m = cp_model_pb2.CpModelProto()
    m.variables.add(domain=[3, 3])
    m.variables.add(domain=[1, 1])
    seen = []

    def read(cb):
        seen.append((cb.Value(x * 2 + 1), cb.Value(x + b), cb.FloatValue(
            x * 0.5), cb.BooleanValue(b), cb.BooleanValue(~b), cb.Value(~b)))
        with pytest.raises(ValueError,
                           match="^Failed to evaluate linear expression: "):
            cb.Value(x * 0.5)

    w = wrapper()
    w.add_solution_callback(Recorder(read))
    w.solve(m)
    assert seen == [(7, 4, 1.5, True, False, 0)]


# --- error capture ---------------------------------------------------------------


def test_solution_callback_error_is_raised_as_the_same_object():
    raised = []

    def fail(cb):
        raised.append(Boom("first"))
        raise raised[-1]

    w = wrapper(enumerate_all_solutions=True)
    cb = Recorder(fail)
    w.add_solution_callback(cb)
    with pytest.raises(Boom) as info:
        w.solve(queens(8))
    assert info.value is raised[0]
    assert cb.calls == 1  # the search stopped at the first error
    # The next solve on the same wrapper starts clean.
    cb.action = None
    assert w.solve(queens(8)).status == cp_model_pb2.OPTIMAL
    assert cb.calls == 93


def test_first_error_wins_among_callbacks():
    w = wrapper()
    first, second = Boom("solution"), Boom("log")

    def fail(_):
        raise first

    w.add_solution_callback(Recorder(fail))

    def log(line):
        if line.startswith("Done"):
            raise second

    w.add_log_callback(log)
    w.set_parameters(sat_parameters_pb2.SatParameters(
        log_search_progress=True, num_workers=1))
    with pytest.raises(Boom) as info:
        w.solve(queens(6))
    assert info.value is first


def test_two_raising_solution_callbacks_keep_the_first_error():
    w = wrapper()
    errors = [Boom("a"), Boom("b")]
    cbs = [Recorder(lambda _, e=e: (_ for _ in ()).throw(e)) for e in errors]
    for cb in cbs:
        w.add_solution_callback(cb)
    with pytest.raises(Boom) as info:
        w.solve(queens(6))
    assert info.value is errors[0]


@pytest.mark.parametrize("register", [
    lambda w, f: w.add_log_callback(f),
    lambda w, f: w.add_best_bound_callback(f),
])
def test_log_and_bound_callback_errors(register):
    raised = []
    armed = [True]

    def fail(_):
        if armed[0]:
            raised.append(ValueError("from a callback"))
            raise raised[-1]

    w = wrapper(log_search_progress=True)
    register(w, fail)
    with pytest.raises(ValueError) as info:
        w.solve(knapsack())
    assert info.value is raised[0]
    # The stored error does not carry over: the next solve is clean.
    armed[0] = False
    assert w.solve(knapsack()).status == cp_model_pb2.OPTIMAL
    # Later errors of one solve are dropped; the solve raises its own first
    # error and returns no ResponseWrapper.
    armed[0] = True
    count = len(raised)
    with pytest.raises(ValueError) as info:
        w.solve_and_return_response_wrapper(knapsack())
    assert info.value is raised[count]


def test_log_callback_with_wrong_arity_is_captured():
    w = wrapper(log_search_progress=True)
    w.add_log_callback(lambda: None)
    with pytest.raises(TypeError):
        w.solve(queens(4))


def test_error_reaches_the_solve_that_caused_it():
    calls = []

    def maybe_fail(cb):
        calls.append(cb)
        if len(calls) == 1:
            raise Boom()

    cb = Recorder(maybe_fail)
    first, second = wrapper(), wrapper()
    # Registered with `second` last: the error of a solve of `first` must
    # still be raised by that solve, not kept for `second`.
    first.add_solution_callback(cb)
    second.add_solution_callback(cb)
    with pytest.raises(Boom):
        first.solve(queens(5))
    assert second.solve(queens(5)).status == cp_model_pb2.OPTIMAL
    # Outside any solve the callback's StopSearch has nothing to stop.
    cb.StopSearch()


def test_override_raising_outside_a_solve_reaches_the_caller():
    cb = Recorder(raise_new)
    with pytest.raises(Boom):
        glimbar.SolutionCallback.OnSolutionCallback(cb)


# --- lifetime --------------------------------------------------------------------


def test_a_temporary_callback_is_kept_alive_while_registered():
    seen = []
    w = wrapper()
    w.add_solution_callback(Recorder(lambda cb: seen.append(cb.calls)))
    gc.collect()
    w.solve(queens(5))
    assert seen == [1]


def test_clearing_releases_the_callback():
    w = wrapper()
    cb = Recorder()
    ref = weakref.ref(cb)
    w.add_solution_callback(cb)
    w.add_solution_callback(cb)
    w.solve(queens(5))
    assert cb.calls == 2  # registered twice, called twice
    w.clear_solution_callback(cb)
    del cb
    gc.collect()
    assert ref() is None
    assert w.solve(queens(5)).status == cp_model_pb2.OPTIMAL


def test_dropping_the_wrapper_releases_its_callables():
    w = wrapper()
    cb = Recorder()

    def log(line):
        pass

    refs = [weakref.ref(cb), weakref.ref(log)]
    w.add_solution_callback(cb)
    w.add_log_callback(log)
    del cb, log, w
    gc.collect()
    assert [r() for r in refs] == [None, None]

