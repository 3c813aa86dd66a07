"""Timing shared by the benchmark scripts (run them as `python bench/<script>`,
which puts this folder on the import path)."""

import time


def best_of(runs, fn, stop_after=float("inf")):
    """Runs fn up to `runs` times; returns (best seconds, fn's last result).

    Stops early once a run took longer than `stop_after` seconds: one run of a
    slow case is enough."""
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
        if best > stop_after:
            break
    return best, result
