"""Random models through the MPS and LP writers and back through two readers.

Usage:
  PYTHONPATH=build/dev/python .venv/bin/python tools/mps_lp_random_check.py \
      [--count N] [--start SEED]

Each seed makes one random model (3-40 columns, 1-30 rows; ranged rows with
two-decimal and awkward sides, equal ends, empty rows with every kind of
side, free rows, fixed, free and boxed columns, huge bounds, a few integer
columns; named and unnamed rows and columns, now and then a row name that
ends in "_low", names with brackets or a slash, rows named RHS and RNG).  It
is written by fennix (MPS and LP text) and by plonquet (MPS text), and each
text is read back

- by our readers (fennix's import, and plonquet's for its MPS): the same
  model, where a ranged row's side may be one unit in the last place off in
  MPS (the side farther from zero) and an LP row side of +-1e30 reads as
  infinite;
- by HiGHS (highspy's readModel on the written file).

Then the original model, each model that our reader gave back, and each
model that HiGHS read are solved by HiGHS: statuses must agree and optimal
objectives match to 1e-7 relative.  A HiGHS solve that ends in "Solve
error" (HiGHS 1.15's MIP solver rejecting its own optimum, seen on the
original models as on the read ones) is counted apart and not compared.
HiGHS's reading is also compared row by row with the model.  The other way
round, HiGHS writes the model (MPS and LP files) and our readers read them:
the same columns, and the optimum of HiGHS's own reading of its file.  In
LP text, names other readers refuse must have been replaced by unique
ones.  The closing
line counts refused exports, failed reads, models that came back different,
and optimum mismatches; the exit code is 1 when any of them is not zero.
"""

import argparse
import math
import os
import random
import struct
import sys
import tempfile

import highspy
import numpy as np

import fennix
import plonquet
from kelvane.linear_solver import linear_solver_pb2
from kelvane.trellum import model_pb2

INF = math.inf
HUGE = [1e30, 1e25, 1e21]
_COEFFICIENTS = [-5, -3, -2, -1, -0.5, 0.25, 0.5, 1, 1, 2, 3, 7, 0.1, -0.3, 1.7]


def two_decimals(rng, low=-10, high=10):
    return round(rng.uniform(low, high), 2)


def awkward(rng):
    """A side that is rarely exact as a sum: thirds, tiny and large values."""
    return rng.choice([1 / 3, -2 / 3, 0.1, -0.3, 1e-9, 123456.789, -1e6 / 7,
                       2 ** -30, 0.7, 1e15 / 3])


def random_model(seed):
    rng = random.Random(seed)
    n = rng.randint(3, 40)
    m = rng.randint(1, 30)
    mip = rng.random() < 0.1
    cols = []
    for j in range(n):
        kind = rng.random()
        a, b = sorted((two_decimals(rng), two_decimals(rng)))
        if kind < 0.12:
            lb, ub = -INF, INF
        elif kind < 0.2:
            lb = ub = two_decimals(rng)
        elif kind < 0.28:
            lb, ub = -rng.choice(HUGE), rng.choice(HUGE + [INF])
        elif kind < 0.45:
            lb, ub = a, INF
        elif kind < 0.55:
            lb, ub = -INF, b
        else:
            lb, ub = a, b
        integer = mip and rng.random() < 0.3 and math.isfinite(lb) and math.isfinite(ub) \
            and abs(lb) < 1e6 and abs(ub) < 1e6
        if integer:
            lb, ub = float(math.ceil(lb)), float(math.floor(ub))
            if lb > ub:
                lb, ub = ub, lb
        obj = rng.choice(_COEFFICIENTS) if rng.random() < 0.7 else 0.0
        name = rng.choice(["", "", f"x{j}", f"col_{j}", f"x[{j}]", f"a/b{j}"])
        cols.append((float(lb), float(ub), float(obj), integer, name))
    # Most rows hold at a point within the column bounds, so that most
    # models have an optimum to compare.
    point = []
    for lb, ub, _, integer, _ in cols:
        low = lb if lb > -1e20 else min(ub, 0.0) - 5
        high = ub if ub < 1e20 else max(lb, 0.0) + 5
        x = rng.uniform(low, high)
        point.append(min(max(round(x) if integer else x, lb), ub))
    rows = []
    names_used = set()
    for i in range(m):
        shape = rng.random()
        terms = []
        if shape >= 0.1:
            for j in sorted(rng.sample(range(n), rng.randint(1, min(n, 8)))):
                terms.append((j, float(rng.choice(_COEFFICIENTS))))
        kind = rng.random()
        a, b = sorted((two_decimals(rng), two_decimals(rng)))
        activity = 0.0
        if rng.random() < 0.85:
            activity = sum(point[j] * c for j, c in terms)
            a = round(activity - rng.uniform(0, 3), 2)
            b = round(activity + rng.uniform(0, 3), 2)
        if kind < 0.3:
            lb, ub = a, b  # ranged, two decimals
        elif kind < 0.4:
            x, y = activity + awkward(rng), activity + awkward(rng)
            lb, ub = min(x, y), max(x, y)
        elif kind < 0.5:
            lb = ub = rng.choice([round(activity, 2), activity])
        elif kind < 0.6:
            lb, ub = -INF, INF
        elif kind < 0.75:
            lb, ub = a, INF
        elif kind < 0.9:
            lb, ub = -INF, b
        elif kind < 0.95:
            lb, ub = -rng.choice(HUGE), b
        else:
            lb, ub = a, rng.choice(HUGE)
        if not terms and rng.random() < 0.6:
            # Empty rows mostly admit 0, else the model is just infeasible.
            lb = min(lb, 0.0) if lb != ub else 0.0
            ub = max(ub, 0.0) if lb != 0.0 or ub != 0.0 else ub
        name = rng.choice(["", "", f"r{i}", f"row_{i}", f"cap[{i}]", "RHS", "RNG"])
        if name and rng.random() < 0.1:
            name = f"r{i + 1}_low"  # might face a ranged row named r<i+1>
        if name in names_used:
            name = ""
        names_used.add(name)
        rows.append((float(lb), float(ub), terms, name))
    # Costs only where the column's bound stops them, so that most feasible
    # models have an optimum.
    maximize = rng.random() < 0.5
    for j, (lb, ub, obj, integer, name) in enumerate(cols):
        improving = -obj if maximize else obj
        if (improving > 0 and lb <= -1e20) or (improving < 0 and ub >= 1e20):
            cols[j] = (lb, ub, 0.0, integer, name)
    return {"cols": cols, "rows": rows, "maximize": maximize,
            "offset": rng.choice([0.0, 0.0, 1.5, -0.1])}


def to_mpmodel(model):
    p = linear_solver_pb2.MPModelProto()
    p.maximize = model["maximize"]
    p.objective_offset = model["offset"]
    for lb, ub, obj, integer, name in model["cols"]:
        v = p.variable.add(lower_bound=lb, upper_bound=ub, objective_coefficient=obj,
                           is_integer=integer)
        if name:
            v.name = name
    for lb, ub, terms, name in model["rows"]:
        c = p.constraint.add(lower_bound=lb, upper_bound=ub)
        if name:
            c.name = name
        for j, a in terms:
            c.var_index.append(j)
            c.coefficient.append(a)
    return p


def build_fennix(model):
    b = fennix.Fennix()
    for lb, ub, obj, integer, name in model["cols"]:
        j = b.add_var()
        b.set_var_lower_bound(j, lb)
        b.set_var_upper_bound(j, ub)
        b.set_var_integrality(j, integer)
        b.set_var_objective_coefficient(j, obj)
        if name:
            b.set_var_name(j, name)
    for lb, ub, terms, name in model["rows"]:
        i = b.add_linear_constraint()
        b.set_constraint_lower_bound(i, lb)
        b.set_constraint_upper_bound(i, ub)
        if name:
            b.set_constraint_name(i, name)
        for j, a in terms:
            b.add_term_to_constraint(i, j, a)
    b.set_maximize(model["maximize"])
    b.set_objective_offset(model["offset"])
    return b


def to_model_proto(model):
    """The same model as a ModelProto for plonquet (zeros are not kept)."""
    cols, rows = model["cols"], model["rows"]
    m = model_pb2.ModelProto()
    v = m.variables
    v.ids.extend(range(len(cols)))
    v.lower_bounds.extend(c[0] for c in cols)
    v.upper_bounds.extend(c[1] for c in cols)
    v.integers.extend(c[3] for c in cols)
    if any(c[4] for c in cols):
        v.names.extend(c[4] for c in cols)
    o = m.objective
    o.maximize = model["maximize"]
    o.offset = model["offset"]
    for j, c in enumerate(cols):
        if c[2] != 0.0:
            o.linear_coefficients.ids.append(j)
            o.linear_coefficients.values.append(c[2])
    lc = m.linear_constraints
    lc.ids.extend(range(len(rows)))
    lc.lower_bounds.extend(r[0] for r in rows)
    lc.upper_bounds.extend(r[1] for r in rows)
    if any(r[3] for r in rows):
        lc.names.extend(r[3] for r in rows)
    for i, r in enumerate(rows):
        for j, a in r[2]:
            m.linear_constraint_matrix.row_ids.append(i)
            m.linear_constraint_matrix.column_ids.append(j)
            m.linear_constraint_matrix.coefficients.append(a)
    return m


def ulps(a, b):
    """Units in the last place between two finite doubles of one sign."""
    def key(x):
        (i,) = struct.unpack("<q", struct.pack("<d", x))
        return i if i >= 0 else -(i & 0x7FFFFFFFFFFFFFFF)
    return abs(key(a) - key(b))


def lp_renames(name):
    """Names the LP writer replaces because other readers refuse them
    (brackets and slashes among these models' names)."""
    return any(c in name for c in "[]/")


def relabelled(rows, i, got):
    """The LP writer's documented renames: a ranged row whose "<name>_low"
    another row has, and a ">=" row "<name>_low" right before a "<=" row
    "<name>" with the same terms."""
    name = rows[i].name
    names = {r.name for r in rows}
    return got.startswith("C") and (name + "_low" in names or name.endswith("_low"))


def compare_rows(expected, got, fmt, errors):
    """Row sides as the format promises; names where the format keeps them."""
    if len(expected) != len(got):
        errors.append(f"{fmt}: {len(got)} rows, expected {len(expected)}")
        return
    for i, (e, g) in enumerate(zip(expected, got)):
        lb, ub = e.lower_bound, e.upper_bound
        if fmt == "lp":
            lb = -INF if lb == -1e30 else lb
            ub = INF if ub == 1e30 else ub
            if (g.lower_bound, g.upper_bound) != (lb, ub):
                errors.append(f"lp row {i}: [{g.lower_bound}, {g.upper_bound}] for [{lb}, {ub}]")
        else:
            ranged = lb != ub and math.isfinite(lb) and math.isfinite(ub)
            moved = [(s, x, y) for s, x, y in (("lower", lb, g.lower_bound),
                                              ("upper", ub, g.upper_bound)) if x != y]
            if moved and not ranged:
                errors.append(f"{fmt} row {i}: [{g.lower_bound}, {g.upper_bound}] for [{lb}, {ub}]")
            elif len(moved) > 1:
                errors.append(f"{fmt} row {i}: both sides moved")
            elif moved:
                side, x, y = moved[0]
                far = "lower" if abs(lb) > abs(ub) else "upper"
                if side != far or ulps(x, y) > 1:
                    errors.append(f"{fmt} row {i}: {side} side {y!r} for {x!r}")
        terms_e = [(j, a) for j, a in zip(e.var_index, e.coefficient)]
        terms_g = [(j, a) for j, a in zip(g.var_index, g.coefficient)]
        if sorted(terms_e) != sorted(terms_g):
            errors.append(f"{fmt} row {i}: terms differ")
        if fmt == "lp" and e.name != g.name and not relabelled(expected, i, g.name) \
                and not lp_renames(e.name):
            errors.append(f"lp row {i}: name {g.name!r} for {e.name!r}")


def compare_models(expected, got, fmt, errors):
    if len(expected.variable) != len(got.variable):
        errors.append(f"{fmt}: {len(got.variable)} columns, expected {len(expected.variable)}")
        return
    for j, (e, g) in enumerate(zip(expected.variable, got.variable)):
        same = (e.lower_bound, e.upper_bound, e.objective_coefficient, e.is_integer) == \
            (g.lower_bound, g.upper_bound, g.objective_coefficient, g.is_integer)
        if not same:
            errors.append(f"{fmt} column {j}: differs")
        if e.name and e.name != g.name and not (fmt == "lp" and lp_renames(e.name)):
            errors.append(f"{fmt} column {j}: name {g.name!r} for {e.name!r}")
    for kind, items in (("column", got.variable), ("row", got.constraint)):
        names = [x.name for x in items if x.name]
        if len(set(names)) != len(names):
            errors.append(f"{fmt}: {kind} names repeat")
        if fmt == "lp" and any(lp_renames(n) for n in names):
            errors.append(f"lp: a {kind} name other readers refuse was written")
    if (expected.maximize, expected.objective_offset) != (got.maximize, got.objective_offset):
        errors.append(f"{fmt}: sense or offset differs")
    compare_rows(expected.constraint, got.constraint, fmt, errors)


def mpmodel_of_model_proto(m):
    """plonquet's ModelProto back in MPModelProto terms, for comparison."""
    p = linear_solver_pb2.MPModelProto()
    p.maximize = m.objective.maximize
    p.objective_offset = m.objective.offset
    v = m.variables
    for k in range(len(v.ids)):
        p.variable.add(lower_bound=v.lower_bounds[k], upper_bound=v.upper_bounds[k],
                       is_integer=v.integers[k], name=v.names[k] if v.names else "")
    for j, a in zip(m.objective.linear_coefficients.ids, m.objective.linear_coefficients.values):
        p.variable[j].objective_coefficient = a
    lc = m.linear_constraints
    for k in range(len(lc.ids)):
        p.constraint.add(lower_bound=lc.lower_bounds[k], upper_bound=lc.upper_bounds[k],
                         name=lc.names[k] if lc.names else "")
    a = m.linear_constraint_matrix
    for i, j, x in zip(a.row_ids, a.column_ids, a.coefficients):
        p.constraint[i].var_index.append(j)
        p.constraint[i].coefficient.append(x)
    return p


def highs_solve(h):
    """("Optimal", objective), or ("Unbounded"/"Infeasible", None).  Without
    an optimum, feasibility is settled by a solve with no objective and no
    presolve: HiGHS's presolve calls some unbounded models infeasible."""
    h.setOptionValue("output_flag", False)
    h.setOptionValue("threads", 1)
    h.run()
    status = h.modelStatusToString(h.getModelStatus())
    if status == "Optimal":
        return status, h.getInfo().objective_function_value
    if status == "Solve error":
        return status, None
    # HiGHS's presolve now and then gives up or calls a feasible model
    # infeasible (2 in 17,000 of these models) where the simplex alone finds
    # the optimum: that optimum is the answer.
    h.clearSolver()
    h.setOptionValue("presolve", "off")
    h.run()
    if h.modelStatusToString(h.getModelStatus()) == "Optimal":
        return "Optimal", h.getInfo().objective_function_value
    lp = h.getLp()
    h.changeColsCost(lp.num_col_, np.arange(lp.num_col_, dtype=np.int32),
                     np.zeros(lp.num_col_))
    h.setOptionValue("presolve", "off")
    h.run()
    feasible = h.modelStatusToString(h.getModelStatus()) == "Optimal"
    return ("Unbounded" if feasible else "Infeasible"), None


def highs_of_mpmodel(p):
    """HiGHS solve of an MPModelProto passed as arrays."""
    return highs_solve(highs_model(p))


def highs_model(p):
    """An MPModelProto passed to HiGHS as arrays, names included."""
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    inf = highspy.kHighsInf
    lp = highspy.HighsLp()
    lp.num_col_ = len(p.variable)
    lp.num_row_ = len(p.constraint)
    lp.col_cost_ = np.array([v.objective_coefficient for v in p.variable])
    lp.col_lower_ = np.array([max(v.lower_bound, -inf) for v in p.variable])
    lp.col_upper_ = np.array([min(v.upper_bound, inf) for v in p.variable])
    lp.row_lower_ = np.array([max(c.lower_bound, -inf) for c in p.constraint])
    lp.row_upper_ = np.array([min(c.upper_bound, inf) for c in p.constraint])
    starts, index, value = [0], [], []
    for c in p.constraint:
        for j, a in sorted(zip(c.var_index, c.coefficient)):
            if a != 0.0:
                index.append(j)
                value.append(a)
        starts.append(len(index))
    lp.a_matrix_.format_ = highspy.MatrixFormat.kRowwise
    lp.a_matrix_.start_ = np.array(starts, dtype=np.int32)
    lp.a_matrix_.index_ = np.array(index, dtype=np.int32)
    lp.a_matrix_.value_ = np.array(value)
    lp.offset_ = p.objective_offset
    lp.sense_ = highspy.ObjSense.kMaximize if p.maximize else highspy.ObjSense.kMinimize
    if any(v.is_integer for v in p.variable):
        lp.integrality_ = [highspy.HighsVarType.kInteger if v.is_integer
                           else highspy.HighsVarType.kContinuous for v in p.variable]
    h.passModel(lp)
    if all(v.name for v in p.variable):
        for j, v in enumerate(p.variable):
            h.passColName(j, v.name)
    if all(c.name for c in p.constraint):
        for i, c in enumerate(p.constraint):
            h.passRowName(i, c.name)
    return h


def highs_read(text, suffix, directory):
    path = os.path.join(directory, "model" + suffix)
    with open(path, "w") as f:
        f.write(text)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if h.readModel(path) == highspy.HighsStatus.kError:
        return None
    return h


def highs_structure_errors(expected, h, fmt):
    """HiGHS's reading against the model: the same columns, and the same
    rows (a ranged row as its two halves in LP; its sides within one unit
    in the last place in MPS), with sides beyond 1e20 taken as infinite."""
    lp = h.getLp()
    big = lambda x: -INF if x <= -1e20 else INF if x >= 1e20 else x  # noqa: E731
    errors = []
    cols = [(big(v.lower_bound), big(v.upper_bound), v.objective_coefficient)
            for v in expected.variable]
    got = list(zip(lp.col_lower_, lp.col_upper_, lp.col_cost_))
    if cols != [tuple(float(x) for x in g) for g in got]:
        errors.append(f"highs {fmt}: columns differ")
    terms = [[] for _ in range(lp.num_row_)]
    a = lp.a_matrix_
    for j in range(lp.num_col_):
        for k in range(a.start_[j], a.start_[j + 1]):
            if a.value_[k] != 0.0:
                terms[a.index_[k]].append((j, float(a.value_[k])))
    rows = []
    for c in expected.constraint:
        t = sorted((j, x) for j, x in zip(c.var_index, c.coefficient) if x != 0.0)
        lb, ub = big(c.lower_bound), big(c.upper_bound)
        raw_lb, raw_ub = c.lower_bound, c.upper_bound
        if fmt == "lp" and raw_lb != raw_ub and raw_lb != -INF and raw_ub != INF:
            rows += [(lb, INF, t), (-INF, ub, t)]
        else:
            rows.append((lb, ub, t))
    if len(rows) != lp.num_row_:
        return errors + [f"highs {fmt}: {lp.num_row_} rows, expected {len(rows)}"]
    for i, (lb, ub, t) in enumerate(rows):
        glb, gub = float(lp.row_lower_[i]), float(lp.row_upper_[i])
        if sorted(terms[i]) != t:
            errors.append(f"highs {fmt} row {i}: terms differ")
        for x, y in ((lb, glb), (ub, gub)):
            if x != y and not (math.isfinite(x) and math.isfinite(y) and ulps(x, y) <= 1
                               and fmt != "lp"):
                errors.append(f"highs {fmt} row {i}: side {y!r} for {x!r}")
    return errors


def same_answer(a, b):
    if a[0] != b[0]:
        return False
    if a[1] is None:
        return True
    return abs(a[1] - b[1]) <= 1e-7 * max(1.0, abs(a[1]), abs(b[1]))


def check(seed, directory, counts):
    model = random_model(seed)
    expected = to_mpmodel(model)
    reference = highs_of_mpmodel(expected)
    b = build_fennix(model)
    options = fennix.MPModelExportOptions()
    texts = {}
    for fmt, export in (("mps", b.export_to_mps_string), ("lp", b.export_to_lp_string)):
        try:
            texts[fmt] = export(options)
        except Exception as e:  # noqa: BLE001 - every refusal is counted
            counts["refused"] += 1
            print(f"seed {seed}: {fmt} export refused: {e}")
    try:
        texts["plonquet"] = plonquet.model_proto_to_mps(to_model_proto(model))
    except Exception as e:  # noqa: BLE001
        counts["refused"] += 1
        print(f"seed {seed}: plonquet export refused: {e}")
    for fmt, text in texts.items():
        errors = []
        back = fennix.Fennix()
        ok = back.import_from_lp_string(text) if fmt == "lp" else back.import_from_mps_string(text)
        if not ok:
            counts["read_failed"] += 1
            print(f"seed {seed}: our reader refused the {fmt} text")
            continue
        ours = fennix.to_mpmodel_proto(back)
        compare_models(expected, ours, "lp" if fmt == "lp" else "mps", errors)
        if fmt == "plonquet":
            try:
                proto = plonquet.mps_to_model_proto(text)
            except Exception as e:  # noqa: BLE001
                counts["read_failed"] += 1
                print(f"seed {seed}: plonquet refused its own text: {e}")
                continue
            again = mpmodel_of_model_proto(proto)
            compare_models(expected, again, "plonquet", errors)
        if errors:
            counts["different"] += 1
            print(f"seed {seed}: {fmt} read back differs: {errors[:3]}")
        if reference[0] == "Solve error":
            pass  # counted once below
        elif not same_answer(highs_of_mpmodel(ours), reference):
            counts["mismatch"] += 1
            print(f"seed {seed}: our {fmt} model solves to {highs_of_mpmodel(ours)}, "
                  f"the original to {reference}")
        h = highs_read(text, ".lp" if fmt == "lp" else ".mps", directory)
        if h is None:
            counts["read_failed"] += 1
            print(f"seed {seed}: HiGHS refused the {fmt} text")
            continue
        structure = highs_structure_errors(expected, h, "lp" if fmt == "lp" else "mps")
        if structure:
            counts["different"] += 1
            print(f"seed {seed}: HiGHS's reading of the {fmt} text differs: {structure[:3]}")
        answer = highs_solve(h)
        if reference[0] == "Solve error":
            pass
        elif answer[0] == "Solve error":
            counts["highs_solve_error"] += 1
            print(f"seed {seed}: HiGHS's solve of its {fmt} reading ended in an error")
        elif not same_answer(answer, reference):
            counts["mismatch"] += 1
            print(f"seed {seed}: HiGHS's {fmt} model solves to {answer}, the original to {reference}")
        counts["reads"] += 2
    # What HiGHS writes of the model, read by our readers: as many columns
    # and rows as HiGHS's own reading of the file has, and the same optimum
    # (HiGHS writes 15 digits, so its file is not always the model to the
    # bit; its LP file leaves out free rows and columns it never names, and
    # splits ranged rows).
    for suffix in (".mps", ".lp"):
        path = os.path.join(directory, "highs" + suffix)
        h = highs_model(expected)
        h.writeModel(path)
        back = fennix.Fennix()
        ok = back.import_from_lp_file(path) if suffix == ".lp" else \
            back.import_from_mps_file(path)
        if not ok:
            counts["read_failed"] += 1
            print(f"seed {seed}: our reader refused HiGHS's {suffix} file")
            continue
        counts["reads"] += 1
        ours = fennix.to_mpmodel_proto(back)
        own = highspy.Highs()
        own.setOptionValue("output_flag", False)
        own.readModel(path)
        shape = (own.getNumCol(), own.getNumRow())
        if (len(ours.variable), len(ours.constraint)) != shape:
            counts["different"] += 1
            print(f"seed {seed}: HiGHS's {suffix} file read as {len(ours.variable)} columns, "
                  f"{len(ours.constraint)} rows; HiGHS reads {shape}")
            continue
        theirs = highs_solve(own)
        answer = highs_of_mpmodel(ours)
        if "Solve error" in (theirs[0], answer[0]):
            counts["highs_solve_error"] += 1
        elif not same_answer(answer, theirs):
            counts["mismatch"] += 1
            print(f"seed {seed}: our reading of HiGHS's {suffix} file solves to "
                  f"{answer}, HiGHS's reading to {theirs}")
    counts["models"] += 1
    counts[reference[0]] = counts.get(reference[0], 0) + 1
    if reference[0] == "Solve error":
        counts["highs_solve_error"] += 1
        print(f"seed {seed}: HiGHS's solve of the original ended in an error")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--start", type=int, default=0)
    args = parser.parse_args()
    counts = {"models": 0, "reads": 0, "refused": 0, "read_failed": 0, "different": 0,
              "mismatch": 0, "highs_solve_error": 0}
    with tempfile.TemporaryDirectory() as directory:
        for seed in range(args.start, args.start + args.count):
            check(seed, directory, counts)
    statuses = {k: v for k, v in counts.items() if k[0].isupper()}
    print(f"statuses of the originals: {statuses}")
    print(f"{counts['models']} models, {counts['reads']} reads, {counts['refused']} refused "
          f"exports, {counts['read_failed']} failed reads, {counts['different']} changed "
          f"models, {counts['mismatch']} optimum mismatches "
          f"({counts['highs_solve_error']} HiGHS solves that ended in an error)")
    bad = counts["refused"] + counts["read_failed"] + counts["different"] + counts["mismatch"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
