"""Generators and local searches on small seeded instances, checked against
brute force: each gives a feasible cover, consistent at its own level, no
cheaper than the optimum; local searches never worsen a cover and stop."""

import pytest

import harrowin
from harrowin import consistency_level as CL

GENERATORS = [
    (harrowin.TrivialSolutionGenerator, CL.FREE_AND_UNCOVERED),
    (harrowin.RandomSolutionGenerator, CL.FREE_AND_UNCOVERED),
    (harrowin.GreedySolutionGenerator, CL.FREE_AND_UNCOVERED),
    (harrowin.ElementDegreeSolutionGenerator, CL.FREE_AND_UNCOVERED),
    (harrowin.LazyElementDegreeSolutionGenerator, CL.COST_AND_COVERAGE),
]
SEARCHES = [
    (harrowin.SteepestSearch, CL.FREE_AND_UNCOVERED),
    (harrowin.GuidedLocalSearch, CL.REDUNDANCY),
    (harrowin.GuidedTabuSearch, CL.FREE_AND_UNCOVERED),
]
SEEDS = range(12)



def selection_cost(model, selected):
    return sum(c for c, s in zip(model.subset_costs, selected) if s)


@pytest.mark.parametrize("seed", SEEDS)
def test_generators_and_searches_against_brute_force(seed, make_model, brute_force_optimum, is_cover):
    model = make_model(num_elements=10, num_subsets=12, seed=seed, density=0.2)
    optimum = brute_force_optimum(model)
    for gen_cls, gen_level in GENERATORS:
        inv = harrowin.HarrowinInvariant(model)
        assert gen_cls(inv).next_solution() is True, gen_cls.__name__
        assert inv.check_consistency(gen_level), gen_cls.__name__
        assert inv.num_uncovered_elements() == 0
        assert is_cover(model, inv.is_selected())
        assert inv.cost() == pytest.approx(selection_cost(model, inv.is_selected()))
        assert inv.cost() >= optimum - 1e-9
        for search_cls, search_level in SEARCHES:
            before = inv.cost()
            assert search_cls(inv).next_solution() is True, search_cls.__name__
            assert inv.check_consistency(search_level), search_cls.__name__
            assert is_cover(model, inv.is_selected())
            assert optimum - 1e-9 <= inv.cost() <= before + 1e-9, search_cls.__name__


def test_guided_searches_find_the_optimum_of_small_instances(make_model, brute_force_optimum):
    found = {cls.__name__: 0 for cls, _ in SEARCHES[1:]}
    for seed in SEEDS:
        model = make_model(num_elements=10, num_subsets=12, seed=100 + seed, density=0.2)
        optimum = brute_force_optimum(model)
        for cls, _ in SEARCHES[1:]:
            inv = harrowin.HarrowinInvariant(model)
            harrowin.GreedySolutionGenerator(inv).next_solution()
            cls(inv).next_solution()
            found[cls.__name__] += inv.cost() == pytest.approx(optimum)
    assert all(n >= len(SEEDS) - 2 for n in found.values()), found


def test_infeasible_model_gives_false():
    m = harrowin.HarrowinModel()
    m.add_empty_subset(1.0)
    m.add_element_to_last_subset(0)
    m.add_empty_subset(1.0)
    m.add_element_to_last_subset(2)  # element 1 lies in no subset
    for cls, _ in GENERATORS + SEARCHES:
        inv = harrowin.HarrowinInvariant(m)
        assert cls(inv).next_solution() is False
    inv = harrowin.HarrowinInvariant(m)
    # With a focus, only the elements of the focus subsets count.
    assert harrowin.GreedySolutionGenerator(inv).next_solution([True]) is True
    assert inv.is_selected() == [True, False]


@pytest.mark.parametrize("cls, level", GENERATORS)
def test_generators_work_on_their_focus(small, cls, level):
    inv = harrowin.HarrowinInvariant(small)
    assert cls(inv).next_solution([False, True, True]) is True
    assert inv.is_selected()[0] is False
    assert inv.coverage()[0] == 0
    assert inv.check_consistency(level)


def test_trivial_selects_every_focus_subset(small):
    inv = harrowin.HarrowinInvariant(small)
    harrowin.TrivialSolutionGenerator(inv).next_solution([True, False, True])
    assert inv.is_selected() == [True, False, True]
    assert [d.subset() for d in inv.trace()] == [0, 2]


@pytest.mark.parametrize("cls, level", GENERATORS + SEARCHES)
def test_empty_focus_changes_nothing(small, cls, level):
    inv = harrowin.HarrowinInvariant(small)
    cls(inv).next_solution([])
    assert inv.is_selected() == [False, False, False]


@pytest.mark.parametrize("cls, level", GENERATORS)
def test_iteration_limit(make_model, cls, level):
    model = make_model(num_elements=30, num_subsets=20, seed=3, density=0.1)
    inv = harrowin.HarrowinInvariant(model)
    cls(inv).set_max_iterations(2).next_solution()
    assert sum(inv.is_selected()) <= 2
    inv.initialize()
    cls(inv).set_max_iterations(0).next_solution()
    assert sum(inv.is_selected()) == 0


@pytest.mark.parametrize("cls, level", SEARCHES)
def test_searches_stop_and_keep_the_best_cover(make_model, cls, level):
    model = make_model(num_elements=60, num_subsets=80, seed=7, density=0.08)
    inv = harrowin.HarrowinInvariant(model)
    harrowin.TrivialSolutionGenerator(inv).next_solution()
    trivial = inv.cost()
    search = cls(inv)
    assert search.next_solution() is True
    first = inv.cost()
    assert first < trivial
    assert search.next_solution() is True  # runs again from there, stops again
    assert inv.cost() <= first + 1e-9
    assert inv.check_consistency(level)
    inv.initialize()
    harrowin.TrivialSolutionGenerator(inv).next_solution()
    search.set_max_iterations(1).next_solution()
    assert inv.cost() <= trivial


def test_steepest_search_removes_costliest_redundant_first(small):
    small.add_empty_subset(10.0)
    for e in range(4):
        small.add_element_to_last_subset(e)
    inv = harrowin.HarrowinInvariant(small)
    harrowin.TrivialSolutionGenerator(inv).next_solution()
    harrowin.SteepestSearch(inv).next_solution()
    assert inv.is_selected() == [True, False, True, False]
    assert inv.cost() == 4.0


def test_invariant_levels_and_removability(small):
    inv = harrowin.HarrowinInvariant(small)
    for s in range(3):
        inv.select(s, CL.REDUNDANCY)
    # {1, 2} is covered by {0, 1} and {2, 3}: removable.
    assert inv.is_redundant() == [False, True, False]
    assert inv.newly_removable_subsets() == [1]
    assert inv.coverage() == [1, 2, 2, 1]
    assert inv.num_coverage_le_1_elements() == [1, 0, 1]
    assert inv.num_free_elements() == [0, 0, 0]
    assert inv.check_consistency(CL.REDUNDANCY)
    inv.deselect(0, CL.REDUNDANCY)
    assert inv.newly_non_removable_subsets() == [1]
    assert inv.num_uncovered_elements() == 1
    inv.clear_removability_information()
    assert inv.newly_removable_subsets() == inv.newly_non_removable_subsets() == []
    # Selecting twice changes nothing.
    inv.select(1, CL.COST_AND_COVERAGE)
    assert inv.cost() == 5.0 and inv.check_consistency(CL.COST_AND_COVERAGE)
    inv.recompute(CL.REDUNDANCY)
    assert inv.check_consistency(CL.REDUNDANCY)
    assert [(d.subset(), d.decision()) for d in inv.trace()] == [(0, True), (1, True), (2, True), (0, False)]
    inv.compress_trace()
    assert [(d.subset(), d.decision()) for d in inv.trace()] == [(1, True), (2, True)]
    inv.clear_trace()
    assert inv.trace() == []
    inv.clear()
    assert inv.cost() == 0 and inv.is_selected() == [False] * 3 and inv.num_uncovered_elements() == 4


def test_initialize_clears_the_selection(small):
    inv = harrowin.HarrowinInvariant(small)
    inv.select(0, CL.REDUNDANCY)
    inv.initialize()
    assert inv.is_selected() == [False] * 3 and inv.cost() == 0.0


@pytest.mark.parametrize("call", [
    lambda inv: inv.select(3, CL.REDUNDANCY),
    lambda inv: inv.deselect(-1, CL.REDUNDANCY),
    lambda inv: inv.compute_is_redundant(3),
    lambda inv: harrowin.GreedySolutionGenerator(inv).next_solution([False, False, False, True]),
    lambda inv: harrowin.SteepestSearch(inv).next_solution([True] * 4),
])
def test_indices_outside_the_model_raise(small, call):
    inv = harrowin.HarrowinInvariant(small)
    with pytest.raises(IndexError):
        call(inv)
    assert inv.check_consistency(CL.REDUNDANCY)


@pytest.mark.parametrize("mutate", [
    lambda m: m.add_empty_subset(1.0),
    lambda m: m.add_element_to_subset(7, 0),
    lambda m: m.resize_num_subsets(1),
])
@pytest.mark.parametrize("cls, level", GENERATORS + SEARCHES)
def test_stale_invariant_raises(small, mutate, cls, level):
    inv = harrowin.HarrowinInvariant(small)
    gen = cls(inv)
    mutate(small)
    with pytest.raises(RuntimeError, match="initialize"):
        gen.next_solution()
    inv.initialize()
    if cls is harrowin.GuidedLocalSearch or cls is harrowin.GuidedTabuSearch:
        gen.initialize()
    gen.next_solution()


@pytest.mark.parametrize("level", [CL(0), CL(4)])
def test_unknown_levels_raise(small, level):
    inv = harrowin.HarrowinInvariant(small)
    for call in (lambda: inv.select(0, level), lambda: inv.recompute(level),
                 lambda: inv.check_consistency(level)):
        with pytest.raises(ValueError):
            call()


def test_keep_alive(make_model):
    import gc

    def build():
        model = make_model(num_elements=20, num_subsets=15, seed=1)
        return harrowin.GuidedTabuSearch(harrowin.HarrowinInvariant(model))

    search = build()
    gc.collect()
    assert search.next_solution() is True


def test_clearing_functions(make_model):
    model = make_model(num_elements=20, num_subsets=15, seed=2)
    inv = harrowin.HarrowinInvariant(model)
    harrowin.TrivialSolutionGenerator(inv).next_solution()
    assert harrowin.clear_random_subsets(0, inv) == []
    cleared = harrowin.clear_random_subsets(4, inv)
    assert len(cleared) == 4 and len(set(cleared)) == 4
    assert all(not inv.is_selected()[s] for s in cleared)
    assert sum(inv.is_selected()) == 11
    assert sorted(harrowin.clear_random_subsets(100, inv) + cleared) == list(range(15))
    assert not any(inv.is_selected())
    harrowin.TrivialSolutionGenerator(inv).next_solution()
    coverage = inv.coverage()
    most = max(range(20), key=lambda e: (coverage[e], -e))
    cleared = harrowin.clear_most_covered_elements(1, inv)
    assert sorted(cleared) == sorted(s for s in range(15) if most in model.columns[s])
    assert inv.check_consistency(CL.FREE_AND_UNCOVERED)
    with pytest.raises(ValueError):
        harrowin.clear_random_subsets(-1, inv)
    with pytest.raises(ValueError):
        harrowin.clear_most_covered_elements(-1, inv)


def test_random_moves_keep_the_invariant_consistent(make_model):
    import random

    rng = random.Random(0)
    for trial in range(60):
        model = make_model(num_elements=8, num_subsets=6, seed=trial, density=0.3)
        inv = harrowin.HarrowinInvariant(model)
        for _ in range(40):
            level = CL(rng.randint(1, 3))
            (inv.select if rng.random() < 0.5 else inv.deselect)(rng.randrange(6), level)
            assert inv.check_consistency(level)
        # Whatever the moves, recomputing everything gives the same state.
        inv.recompute(CL.REDUNDANCY)
        removable = [s for s in range(6) if inv.compute_is_redundant(s)]
        assert [s for s, r in enumerate(inv.is_redundant()) if r] == removable


@pytest.mark.parametrize("cost", [1e308, 0.0, -5.0])
def test_extreme_costs(small, cost):
    for s in range(3):
        small.set_subset_cost(s, cost)
    for cls, level in GENERATORS + SEARCHES:
        inv = harrowin.HarrowinInvariant(small)
        harrowin.GreedySolutionGenerator(inv).next_solution()
        assert cls(inv).next_solution() is True
        assert inv.num_uncovered_elements() == 0


def test_search_parameters_that_are_not_numbers(small):
    inv = harrowin.HarrowinInvariant(small)
    gts = harrowin.GuidedTabuSearch(inv)
    gts.set_penalty_factor(float("nan"))
    gts.set_epsilon(-1.0)
    gts.set_lagrangian_factor(float("inf"))
    gts.initialize()
    assert gts.next_solution() is True
