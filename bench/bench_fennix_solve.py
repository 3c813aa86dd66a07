"""Solve times of fennix.ModelSolverHelper ("clp" for LPs, "cbc" for MIPs)
beside HiGHS (the highspy package) on COIN-OR's sample models.

Usage: PYTHONPATH=build/<you>/python .venv/bin/python bench/bench_fennix_solve.py [repeats]

Each model is read once per side (fennix's MPS reader, HiGHS's own) and
solved `repeats` times; the table shows the median solve time of each side,
their ratio (fennix / HiGHS, below 1 means fennix is faster) and the
objective values, which must agree to 1e-6 relative.  HiGHS runs with one
thread, as CLP and CBC do here, and its default gap (1e-4 relative: its
optimum of retail3 is 508.29975636 with a bound of 508.2802), where fennix
runs CBC without a gap.  Each solve gets LIMIT seconds;
one cut by it shows its time with ">" and counts at that time.  The closing
lines give the geometric mean of the ratios per solver and over the six
sample MIPs that the target is set on (within 1.5x HiGHS, none past 5x).
"""

import statistics
import sys
import time

import fennix

try:
    import highspy
except ImportError:  # pragma: no cover - the peer is optional
    sys.exit("highspy is needed for the comparison: pip install highspy")

SAMPLES = "/usr/share/coin/Data/Sample"
MODELS = [
    ("afiro.mps", "clp"),
    ("brandy.mps", "clp"),
    ("finnis.mps", "clp"),
    ("e226.mps", "clp"),
    ("p0033.mps", "cbc"),
    ("lseu.mps", "cbc"),
    ("p0201.mps", "cbc"),
    ("p0548.mps", "cbc"),
    ("retail3.mps", "cbc"),
    ("wedding_16.mps", "cbc"),
    ("nw460.mps", "cbc"),
]
TARGET = ("p0033.mps", "lseu.mps", "p0201.mps", "p0548.mps", "retail3.mps",
          "wedding_16.mps")
LIMIT = 60.0


def time_fennix(path, solver, repeats):
    builder = fennix.Fennix()
    if not builder.import_from_mps_file(path):
        raise RuntimeError(f"fennix could not read {path}")
    helper = fennix.ModelSolverHelper(solver)
    helper.set_time_limit_in_seconds(LIMIT)
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        helper.solve(builder)
        times.append(time.perf_counter() - start)
    return statistics.median(times), helper.status().name, helper.objective_value()


def time_highs(path, repeats):
    times = []
    for _ in range(repeats):
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.setOptionValue("threads", 1)
        h.setOptionValue("time_limit", LIMIT)
        h.readModel(path)
        start = time.perf_counter()
        h.run()
        times.append(time.perf_counter() - start)
    status = h.modelStatusToString(h.getModelStatus())
    return statistics.median(times), status, h.getInfo().objective_function_value


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    header = (f"{'model':<14} {'solver':<6} {'fennix s':>10} {'HiGHS s':>10} "
              f"{'ratio':>7}  {'fennix objective':>18} {'HiGHS objective':>18}  agree")
    print(header)
    print("-" * len(header))
    ratios = {"clp": [], "cbc": []}
    target = []
    all_agree = True
    for name, solver in MODELS:
        path = f"{SAMPLES}/{name}"
        ft, fstatus, fobj = time_fennix(path, solver, repeats)
        ht, hstatus, hobj = time_highs(path, repeats)
        agree = (fstatus == "OPTIMAL" and hstatus == "Optimal"
                 and abs(fobj - hobj) <= 1e-6 * max(1.0, abs(hobj)))
        all_agree &= agree
        ratio = ft / ht if ht > 0 else float("inf")
        ratios[solver].append(ratio)
        if name in TARGET:
            target.append(ratio)
        cut = ">" if fstatus != "OPTIMAL" and ft >= LIMIT else " "
        print(f"{name:<14} {solver:<6} {cut}{ft:>9.4f} {ht:>10.4f} {ratio:>7.2f}  "
              f"{fobj:>18.8g} {hobj:>18.8g}  {'yes' if agree else 'NO ' + fstatus}")
    print()
    for solver, values in ratios.items():
        if values:
            print(f"geometric mean ratio, {solver}: "
                  f"{statistics.geometric_mean(values):.2f}")
    print(f"geometric mean ratio, the six sample MIPs: "
          f"{statistics.geometric_mean(target):.2f} (largest {max(target):.2f})")
    return 0 if all_agree else 1


if __name__ == "__main__":
    sys.exit(main())
