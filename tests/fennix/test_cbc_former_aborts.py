"""Models on which "cbc" once aborted the process inside CBC or CLP; each is
solved in a child process, so that a return of the fault fails the test
instead of killing pytest."""

import math
import subprocess
import sys

import pytest

INF = math.inf

# name: (maximize, columns (lb, ub, objective, integer), rows (lb, ub, [(column, coefficient)])).
MODELS = {
    "pump's sub-search, badly scaled": (
        True,
        [(2.5, 5.0, -690500.0, True), (0.0, 1.0, 924.7, True), (0.0, 1.0, -1.0, False), (-5.0,
         INF, 67.41, False), (0.0, 1.0, 676.7, True), (0.0, 1.0, -4.0, True), (-INF, INF, -5.0,
         True), (-INF, 10.0, 0.01093, False), (0.0, 1.0, 0.0, True), (-INF, INF, 0.0, True),
         (-INF, 5.0, 0.0, True), (0.0, 1.0, 0.0, False), (-2.0, INF, 0.0, True), (-2.0, INF,
         62.53, False), (-INF, 9.264, -0.5, True), (-0.062000000000000055, 4.777, -0.00129,
         True), (0.0, 1.0, 4.0, False), (-4.584, 5.345, -0.003807, False), (0.0, 1.0, -2.0,
         False), (-INF, INF, 0.0, True), (-INF, 10.0, 0.03601, True), (3.342, 3.342, 569300.0,
         False), (-9.903, 11.094, 5.0, False), (1.6219999999999999, INF, -4.0, True), (4.0, INF,
         0.0, False)],
        [
            (-1702809.29529939, -1702809.29529939, [(16, -0.01943), (20, -567800.0), (21,
             -0.05606), (4, 8593.0), (1, 590.9)]),
            (276837.412, 338357.948, [(18, -67.32), (21, 92040.0)]),
            (-INF, -0.0007673999999999999, [(6, -0.0001279)]),
            (-INF, 46461.481873078, [(16, 0.001571), (20, -0.002622), (12, -19990.0), (9,
             -2.987), (14, -0.02992), (17, -859.0)]),
            (44815.4796029, 44815.4796029, [(0, 25.87), (2, -0.1393), (6, 7452.0), (1,
             -0.0003971)]),
            (-3.0, INF, [(2, -5904.0)]),
            (-INF, -2113907.935412614, [(8, -84220.0), (16, -463300.0), (6, 2007.0), (0,
             -0.04572), (5, -0.0002341), (12, 822200.0), (3, -7895.0), (14, 0.3211), (20,
             -3291.0), (18, 74030.0), (19, 0.5192), (17, 0.001426), (23, -102500.0), (11,
             -534.9), (13, 0.02902), (7, 0.01606), (4, -0.3366)]),
            (-1253207.145003609, -1253207.145003609, [(24, 0.0009784), (22, 39640.0), (19,
             50.45), (1, 46.18), (18, 18.43), (6, 1814.0), (23, 0.002782), (7, 822.3), (4,
             -179100.0), (10, 169.2), (9, -6021.0), (8, 0.004422), (13, -203600.0), (12,
             -8.079)]),
            (387830.10000000003, 387830.10000000003, [(17, -102900.0)]),
            (-68.76141272, INF, [(22, -10.09)]),
            (1831961.5134531215, INF, [(13, 482400.0), (12, -107.0), (18, 25160.0), (15,
             -9283.0), (9, 7458.0), (6, 29.71), (0, -0.0615), (3, 0.09893), (23, 0.002742), (5,
             274.7), (20, -0.0008701), (24, 86.31), (8, 0.3413), (2, -0.03764), (17, 0.9314),
             (11, 0.3985), (1, -0.001479), (4, 0.2465), (16, 3817.0), (14, -794000.0), (21,
             -0.0007742), (10, 158.3), (22, 510.1), (19, -0.004048), (7, 0.3039)]),
            (-INF, 0.5, [(18, -48550.0)]),
            (-10.0, 0.0, [(9, -0.0003992), (3, 13220.0)]),
            (-3.0, INF, [(18, -0.1502), (7, 6197.0), (23, 0.4027), (22, 260700.0), (0, 65950.0),
             (13, 4.488)]),
            (-INF, 1395588.412, [(3, -0.5794), (6, 116300.0)]),
            (-2138.7366, INF, [(20, -712.2)]),
            (-INF, -1439356.2, [(0, -360200.0)]),
            (-INF, -167558.04611, [(22, -19470.0), (10, 19110.0), (20, -0.003934), (9, -3212.0),
             (16, 1.388), (6, -0.307)]),
            (0.0, 0.0, [(4, -0.09935)]),
            (125.27923999999999, 131.27924, [(18, -0.0007147), (9, -2.933), (12, -0.01096), (22,
             18.41)]),
            (-2.0, 1.0, [(11, -0.0002177), (9, 96.17), (7, -18.6), (19, 123400.0), (1, 857.2),
             (4, -132800.0), (2, 3257.0), (20, -10390.0), (15, -4891.0), (13, 0.0133), (22,
             24.86), (8, 76130.0), (21, -0.0577), (0, -1.37), (24, 109.4), (16, -1.976)]),
        ]),
    "strong branching beside x <= 1e6 z": (
        False,
        [(-INF, INF, -4.0, True), (3.06, 6.6690000000000005, 1.0, False), (-INF, INF, 0.25,
         True), (-2.5, INF, 0.0, True), (3.07, 12.994, -1.5, False), (0.0, 1.0, 0.0, True),
         (-0.5800000000000001, 15.657, 7.0, False), (0.0, 1.0, 0.0, False), (-4.157, 10.515,
         7.0, False), (0.0, 1.0, 0.0, False), (-10.0, INF, -1.5, True), (0.0, INF, 4.0, False),
         (-9.304, INF, 7.0, False), (-INF, INF, 0.5, True), (0.0, 1.0, 0.25, True), (0.0, 1.0,
         2.0, True), (0.0, 1.0, 0.5, True), (0.0, 1.0, 0.25, True), (0.0, 1.0, -2.0, True)],
        [
            (-65.35, -65.35, [(2, -4), (0, -3), (4, -5), (3, -22.0), (10, 1.0)]),
            (22.51, 22.51, [(10, 0.25), (6, 5), (11, 1), (3, -2)]),
            (11.557000929999997, INF, [(9, 33.217), (12, -5), (0, -0.5), (11, -1.5), (7, 12.4),
             (4, 1), (10, 2)]),
            (-INF, -473.97125, [(8, 0.25), (10, -33.7), (2, 42.0), (3, 0.5)]),
            (-INF, 0.0, [(10, 1.0), (14, -1000000.0)]),
            (-INF, 0.0, [(5, 1.0), (15, -1000000.0)]),
            (0.0, INF, [(5, 1.0), (15, 1000000.0)]),
            (-INF, 0.0, [(1, 1.0), (16, -10000.0)]),
            (-INF, 0.0, [(16, 1.0), (16, -10000.0)]),
            (-INF, 0.0, [(13, 1.0), (17, -1000000.0)]),
            (-INF, 0.0, [(17, 1.0), (17, -10000.0)]),
            (-INF, 0.0, [(9, 1.0), (18, -1000.0)]),
            (0.0, INF, [(9, 1.0), (18, 1000.0)]),
            (-INF, 0.0, [(18, 1.0), (18, -1000.0)]),
        ]),
}

# Builds and solves MODELS[name] with "cbc" and prints the status, then
# whether the point meets its bounds, integrality and rows (1e-6 (1 + |side|)).
CHILD = """
import math, sys
import fennix
INF = math.inf
maximize, cols, rows = eval(sys.stdin.read())
b = fennix.Fennix()
for lb, ub, obj, integer in cols:
    j = b.add_var()
    b.set_var_lower_bound(j, lb)
    b.set_var_upper_bound(j, ub)
    b.set_var_integrality(j, integer)
    b.set_var_objective_coefficient(j, obj)
for lb, ub, terms in rows:
    i = b.add_linear_constraint()
    b.set_constraint_lower_bound(i, lb)
    b.set_constraint_upper_bound(i, ub)
    for j, a in terms:
        b.add_term_to_constraint(i, j, a)
b.set_maximize(maximize)
h = fennix.ModelSolverHelper("cbc")
h.set_time_limit_in_seconds(30)
h.solve(b)
x = list(h.variable_values()) if h.status().name in ("OPTIMAL", "FEASIBLE") else []
holds = bool(x) and all(lb <= v <= ub and (not integer or v == round(v))
                        for (lb, ub, _, integer), v in zip(cols, x))
for lb, ub, terms in rows:
    if not x:
        break
    activity = sum(a * x[j] for j, a in terms)
    holds = holds and lb - 1e-6 * (1 + abs(lb)) <= activity <= ub + 1e-6 * (1 + abs(ub))
print(h.status().name, holds)
"""


# What each model's answer is: the first has points (HiGHS finds one); the
# second has points and an improving ray from them (HiGHS says unbounded
# too).
EXPECTED = {
    "pump's sub-search, badly scaled": ("OPTIMAL", "FEASIBLE"),
    "strong branching beside x <= 1e6 z": ("UNBOUNDED",),
}


@pytest.mark.parametrize("name", list(MODELS))
def test_former_abort_gives_a_verdict(name):
    maximize, cols, rows = MODELS[name]
    data = repr((maximize, cols, rows)).replace("inf", "INF")
    result = subprocess.run([sys.executable, "-c", CHILD], input=data, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    status, holds = result.stdout.split()
    assert status in EXPECTED[name]
    if status in ("OPTIMAL", "FEASIBLE"):
        assert holds == "True"
