"""Random linear and mixed-integer ModelProto messages: the MPS that plonquet
writes, read and solved by fennix (CLP, CBC), against scipy's HiGHS on the
message itself."""

import math
import random

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import fennix
import plonquet
from kelvane.trellum import model_pb2

INF = math.inf


def random_model(rng, integer):
    n, m = rng.randint(1, 6), rng.randint(0, 5)
    model = model_pb2.ModelProto(name="random")
    v = model.variables
    for j in range(n):
        lb = rng.choice([-INF, -3.0, 0.0, 0.0, 1.5])
        ub = rng.choice([INF, 2.0, 4.0, 10.0, lb if lb > -INF else 0.0])
        if ub < lb:
            lb, ub = ub, lb
        v.ids.append(j)
        v.lower_bounds.append(lb)
        v.upper_bounds.append(ub)
        v.integers.append(integer and rng.random() < 0.6)
    obj = model.objective
    obj.maximize = rng.random() < 0.5
    obj.offset = rng.choice([0.0, 2.5, -1.0])
    for j in range(n):
        c = rng.choice([0, 0, 1, -1, 2, -3, 0.5])
        if c:
            obj.linear_coefficients.ids.append(j)
            obj.linear_coefficients.values.append(c)
    for i in range(m):
        kind = rng.randrange(5)
        lo, hi = sorted([rng.randint(-6, 12) * 1.0, rng.randint(-6, 12) * 1.0])
        lb, ub = {0: (-INF, hi), 1: (lo, INF), 2: (lo, lo), 3: (lo, hi), 4: (-INF, INF)}[kind]
        model.linear_constraints.ids.append(i)
        model.linear_constraints.lower_bounds.append(lb)
        model.linear_constraints.upper_bounds.append(ub)
        for j in sorted(rng.sample(range(n), rng.randint(1, n))):
            model.linear_constraint_matrix.row_ids.append(i)
            model.linear_constraint_matrix.column_ids.append(j)
            model.linear_constraint_matrix.coefficients.append(rng.choice([1.0, -1.0, 2.0, 3.0, -0.5]))
    # Setting a field of a sub-message makes it present even when it holds
    # nothing; a message read back has only the sub-messages that hold
    # something.
    if model.objective.ByteSize() == 0:
        model.ClearField("objective")
    return model


def reference(model):
    """scipy's HiGHS on the message: (status, objective)."""
    v = model.variables
    n = len(v.ids)
    c = np.zeros(n)
    for j, value in zip(model.objective.linear_coefficients.ids, model.objective.linear_coefficients.values):
        c[j] = value
    sign = -1.0 if model.objective.maximize else 1.0
    constraints = []
    if model.linear_constraints.ids:
        a = np.zeros((len(model.linear_constraints.ids), n))
        mat = model.linear_constraint_matrix
        for i, j, value in zip(mat.row_ids, mat.column_ids, mat.coefficients):
            a[i, j] = value
        constraints.append(LinearConstraint(a, list(model.linear_constraints.lower_bounds),
                                            list(model.linear_constraints.upper_bounds)))
    res = milp(sign * c, integrality=np.array(v.integers, dtype=int), bounds=Bounds(list(v.lower_bounds),
               list(v.upper_bounds)), constraints=constraints)
    status = {0: "optimal", 2: "infeasible", 3: "unbounded"}.get(res.status, f"other: {res.message}")
    if "infeasible or unbounded" in res.message.lower():
        status = "infeasible or unbounded"
    return status, (sign * res.fun + model.objective.offset) if res.status == 0 else None


@pytest.mark.parametrize("integer", [False, True], ids=["lp", "mip"])
def test_random_models_solve_like_scipy(integer):
    rng = random.Random(11 + integer)
    counts = {"optimal": 0, "infeasible": 0, "unbounded": 0}
    for _ in range(120):
        model = random_model(rng, integer)
        text = plonquet.model_proto_to_mps(model)
        assert plonquet.mps_to_model_proto(text) == model
        builder = fennix.Fennix()
        assert builder.import_from_mps_string(text)
        helper = fennix.ModelSolverHelper("cbc" if integer else "clp")
        helper.solve(builder)
        status, objective = reference(model)
        counts[status] = counts.get(status, 0) + 1
        if status == "optimal":
            assert helper.status() == fennix.OPTIMAL, text
            assert helper.objective_value() == pytest.approx(objective, rel=1e-7, abs=1e-7), text
        elif status == "infeasible":
            assert helper.status() == fennix.INFEASIBLE, text
        else:
            assert status in ("unbounded", "infeasible or unbounded"), status
            # The verdict on an unbounded MIP belongs to the solver layer
            # (CBC may answer OPTIMAL with a huge objective); the text is
            # checked by the LP case.
            if not integer:
                assert helper.status() in (fennix.UNBOUNDED, fennix.INFEASIBLE), text
    # The random models reach every outcome.
    assert counts["optimal"] >= 20 and counts["infeasible"] >= 10, counts
    assert counts["unbounded"] + counts.get("infeasible or unbounded", 0) >= 3, counts
