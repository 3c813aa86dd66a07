"""Long run of the random-edit check of tests/zeltrap/test_random_models.py:
random element and attribute operations on a store and on a dictionary model
of it, diffs whose updates are applied to old exports and compared with new
exports.  One process; prints the number of seeds and operations checked.

  PYTHONPATH=build/<dir>/python .venv/bin/python tools/zeltrap_random_check.py \
      [--seeds 400] [--steps 600]
"""

import argparse
import importlib.util
import pathlib
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seeds", type=int, default=400)
    parser.add_argument("--steps", type=int, default=600)
    parser.add_argument("--first-seed", type=int, default=1000)
    args = parser.parse_args()
    path = (pathlib.Path(__file__).resolve().parent.parent / "tests" / "zeltrap"
            / "test_random_models.py")
    spec = importlib.util.spec_from_file_location("zeltrap_random", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    start = time.perf_counter()
    for seed in range(args.first_seed, args.first_seed + args.seeds):
        module.run(seed, args.steps)
    print(f"{args.seeds} seeds x {args.steps} operations agree with the "
          f"dictionary model ({time.perf_counter() - start:.0f} s)")


if __name__ == "__main__":
    main()
