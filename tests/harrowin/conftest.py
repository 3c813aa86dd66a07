import itertools
import random

import pytest

import harrowin


def make_model(num_elements, num_subsets, seed, density=0.3, max_cost=10):
    """A random feasible model: every element lies in at least one subset."""
    rng = random.Random(seed)
    model = harrowin.HarrowinModel()
    columns = [set() for _ in range(num_subsets)]
    for e in range(num_elements):
        columns[rng.randrange(num_subsets)].add(e)
        for s in range(num_subsets):
            if rng.random() < density:
                columns[s].add(e)
    for column in columns:
        model.add_empty_subset(float(rng.randint(1, max_cost)))
        for e in sorted(column):
            model.add_element_to_last_subset(e)
    return model


def brute_force_optimum(model):
    """The least cost of a cover, by enumeration (small models only)."""
    n, columns, costs = model.num_subsets, model.columns, model.subset_costs
    everything = set(range(model.num_elements))
    best = float("inf")
    for k in range(n + 1):
        for combo in itertools.combinations(range(n), k):
            cost = sum(costs[s] for s in combo)
            if cost >= best:
                continue
            if set().union(*(columns[s] for s in combo)) >= everything:
                best = cost
    return best


def is_cover(model, selected):
    covered = set()
    for s, chosen in enumerate(selected):
        if chosen:
            covered.update(model.columns[s])
    return covered >= set(range(model.num_elements))


@pytest.fixture
def small():
    """Three subsets over four elements: {0, 1} cost 1, {1, 2} cost 2, {2, 3} cost 3."""
    m = harrowin.HarrowinModel()
    for cost, elements in [(1.0, [0, 1]), (2.0, [1, 2]), (3.0, [2, 3])]:
        m.add_empty_subset(cost)
        for e in elements:
            m.add_element_to_last_subset(e)
    return m


@pytest.fixture(name="make_model")
def make_model_fixture():
    return make_model


@pytest.fixture(name="brute_force_optimum")
def brute_force_optimum_fixture():
    return brute_force_optimum


@pytest.fixture(name="is_cover")
def is_cover_fixture():
    return is_cover
