"""Seeded random small models, solved with one and with several workers and
compared with brute-force enumeration (tools/cp_random_models.py, which
runs any number of seeds by hand)."""

import pytest

SEEDS_PER_BATCH = 50


@pytest.mark.parametrize("batch", range(6))
def test_random_models_match_brute_force(batch, cp_random_models):
    failures = {}
    for seed in range(batch * SEEDS_PER_BATCH, (batch + 1) * SEEDS_PER_BATCH):
        problems = cp_random_models.check(seed, workers=(1, 3))
        if problems:
            failures[seed] = problems
    assert not failures


@pytest.mark.parametrize("batch", range(4))
def test_large_number_models_match_brute_force(batch, cp_random_models):
    # Values, coefficients and bounds at and near the 32-bit limit.
    failures = {}
    for seed in range(batch * SEEDS_PER_BATCH, (batch + 1) * SEEDS_PER_BATCH):
        problems = cp_random_models.check(seed, workers=(1, 3), profile="large")
        if problems:
            failures[seed] = problems
    assert not failures


def test_the_models_cover_every_kind(cp_random_models):
    kinds = set()
    for seed in range(6 * SEEDS_PER_BATCH):
        m = cp_random_models.random_model(seed)
        kinds.update(ct.WhichOneof("constraint") for ct in m.constraints)
        assert cp_random_models.size(m) <= 4000
    assert kinds == set(cp_random_models.KINDS) | {"interval"}
