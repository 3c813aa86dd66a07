"""Random edits checked against a plain-Python model of the store.

Each run applies random element and attribute operations to a store and to a
dictionary model of it, then checks that every listing of the store agrees
with the dictionary model, that slices agree with the non-default keys, that
no listing names a deleted element, and that applying the exported update of
a diff to the export taken at the diff's checkpoint gives the current export.
tools/zeltrap_random_check.py runs the same check over many more seeds.
"""

import math
import random

import numpy as np
import pytest

import zeltrap
from kelvane.trellum.elemental.python.enums import (
    ALL_ATTR_ENUMS, BoolAttr0, BoolAttr1, DoubleAttr0, DoubleAttr1, DoubleAttr2,
    ElementType, IntAttr0, IntAttr1, SymmetricDoubleAttr2, SymmetricDoubleAttr3,
    VariableAttr1)

T = ElementType
V, C, A, Q, I = (T.VARIABLE, T.LINEAR_CONSTRAINT, T.AUXILIARY_OBJECTIVE,
                 T.QUADRATIC_CONSTRAINT, T.INDICATOR_CONSTRAINT)
KEY_TYPES = {
    BoolAttr0.OBJECTIVE_MAXIMIZE: (),
    BoolAttr1.VARIABLE_INTEGER: (V,),
    BoolAttr1.AUXILIARY_OBJECTIVE_MAXIMIZE: (A,),
    BoolAttr1.INDICATOR_CONSTRAINT_ACTIVATE_ON_ZERO: (I,),
    IntAttr0.OBJECTIVE_PRIORITY: (),
    IntAttr1.AUXILIARY_OBJECTIVE_PRIORITY: (A,),
    DoubleAttr0.OBJECTIVE_OFFSET: (),
    DoubleAttr1.VARIABLE_LOWER_BOUND: (V,),
    DoubleAttr1.VARIABLE_UPPER_BOUND: (V,),
    DoubleAttr1.OBJECTIVE_LINEAR_COEFFICIENT: (V,),
    DoubleAttr1.LINEAR_CONSTRAINT_LOWER_BOUND: (C,),
    DoubleAttr1.LINEAR_CONSTRAINT_UPPER_BOUND: (C,),
    DoubleAttr1.AUXILIARY_OBJECTIVE_OFFSET: (A,),
    DoubleAttr1.QUADRATIC_CONSTRAINT_LOWER_BOUND: (Q,),
    DoubleAttr1.QUADRATIC_CONSTRAINT_UPPER_BOUND: (Q,),
    DoubleAttr1.INDICATOR_CONSTRAINT_LOWER_BOUND: (I,),
    DoubleAttr1.INDICATOR_CONSTRAINT_UPPER_BOUND: (I,),
    DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT: (C, V),
    DoubleAttr2.AUXILIARY_OBJECTIVE_LINEAR_COEFFICIENT: (A, V),
    DoubleAttr2.QUADRATIC_CONSTRAINT_LINEAR_COEFFICIENT: (Q, V),
    DoubleAttr2.INDICATOR_CONSTRAINT_LINEAR_COEFFICIENT: (I, V),
    SymmetricDoubleAttr2.OBJECTIVE_QUADRATIC_COEFFICIENT: (V, V),
    SymmetricDoubleAttr3.QUADRATIC_CONSTRAINT_QUADRATIC_COEFFICIENT: (Q, V, V),
    VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR: (I,),
}
INF = math.inf


def default(attr):
    name = attr.name
    if type(attr) in (BoolAttr0, BoolAttr1):
        return False
    if type(attr) in (IntAttr0, IntAttr1):
        return 0
    if type(attr) is VariableAttr1:
        return -1
    if name.endswith("LOWER_BOUND"):
        return -INF
    if name.endswith("UPPER_BOUND"):
        return INF
    return 0.0


def canonical(attr, key):
    key = tuple(key)
    if type(attr) is SymmetricDoubleAttr2:
        return tuple(sorted(key))
    if type(attr) is SymmetricDoubleAttr3:
        return (key[0],) + tuple(sorted(key[1:]))
    return key


class Reference:
    """The store as dictionaries: elements by type, values by attribute."""

    def __init__(self):
        self.elements = {t: {} for t in T}
        self.next_id = {t: 0 for t in T}
        self.values = {a: {} for a in KEY_TYPES}

    def add(self, t, name):
        i = self.next_id[t]
        self.elements[t][i] = name
        self.next_id[t] += 1
        return i

    def delete(self, t, i):
        if i not in self.elements[t]:
            return False
        del self.elements[t][i]
        for a, types in KEY_TYPES.items():
            self.values[a] = {k: v for k, v in self.values[a].items()
                              if not any(tt == t and kk == i
                                         for tt, kk in zip(types, k))}
        if t == V:
            ind = VariableAttr1.INDICATOR_CONSTRAINT_INDICATOR
            self.values[ind] = {k: v for k, v in self.values[ind].items()
                                if v != i}
        return True

    def set(self, a, key, value):
        key = canonical(a, key)
        if value == default(a):  # NaN never equals the default
            self.values[a].pop(key, None)
        else:
            self.values[a][key] = value


def model_dict(m):
    """A ModelProto as comparable dictionaries."""
    def sparse(v):
        return dict(zip(v.ids, v.values))

    def matrix(mm):
        return {(r, c): x for r, c, x in zip(mm.row_ids, mm.column_ids,
                                             mm.coefficients)}

    def names(block, n):
        return list(block.names) if block.names else [""] * n

    def objective(o):
        return dict(maximize=o.maximize, offset=o.offset, priority=o.priority,
                    linear=sparse(o.linear_coefficients),
                    quadratic=matrix(o.quadratic_coefficients), name=o.name)

    vs, cs = m.variables, m.linear_constraints
    return dict(
        variables={i: (lb, ub, it, n) for i, lb, ub, it, n in zip(
            vs.ids, vs.lower_bounds, vs.upper_bounds, vs.integers,
            names(vs, len(vs.ids)))},
        objective=objective(m.objective),
        aux={k: objective(o) for k, o in m.auxiliary_objectives.items()},
        constraints={i: (lb, ub, n) for i, lb, ub, n in zip(
            cs.ids, cs.lower_bounds, cs.upper_bounds, names(cs, len(cs.ids)))},
        matrix=matrix(m.linear_constraint_matrix),
        quadratic={k: dict(linear=sparse(q.linear_terms),
                           quadratic=matrix(q.quadratic_terms),
                           lb=q.lower_bound, ub=q.upper_bound, name=q.name)
                   for k, q in m.quadratic_constraints.items()},
        indicator={k: dict(indicator=c.indicator_id if c.HasField(
            "indicator_id") else -1, zero=c.activate_on_zero,
            expression=sparse(c.expression), lb=c.lower_bound,
            ub=c.upper_bound, name=c.name)
            for k, c in m.indicator_constraints.items()},
    )


def put(d, key, value):
    if value == 0:
        d.pop(key, None)
    else:
        d[key] = value


def apply_update(d, u):
    """Applies a ModelUpdateProto to model_dict form, as its fields say."""
    for i in u.deleted_variable_ids:
        del d["variables"][i]
    for i in u.deleted_linear_constraint_ids:
        del d["constraints"][i]
    vu = u.variable_updates
    for field, pos in ((vu.lower_bounds, 0), (vu.upper_bounds, 1),
                       (vu.integers, 2)):
        for i, x in zip(field.ids, field.values):
            row = list(d["variables"][i])
            row[pos] = x
            d["variables"][i] = tuple(row)
    nv = u.new_variables
    for k, i in enumerate(nv.ids):
        d["variables"][i] = (nv.lower_bounds[k], nv.upper_bounds[k],
                             nv.integers[k], nv.names[k] if nv.names else "")
    cu = u.linear_constraint_updates
    for field, pos in ((cu.lower_bounds, 0), (cu.upper_bounds, 1)):
        for i, x in zip(field.ids, field.values):
            row = list(d["constraints"][i])
            row[pos] = x
            d["constraints"][i] = tuple(row)
    nc = u.new_linear_constraints
    for k, i in enumerate(nc.ids):
        d["constraints"][i] = (nc.lower_bounds[k], nc.upper_bounds[k],
                               nc.names[k] if nc.names else "")
    m = u.linear_constraint_matrix_updates
    for r, c, x in zip(m.row_ids, m.column_ids, m.coefficients):
        put(d["matrix"], (r, c), x)
    gone_v, gone_c = set(u.deleted_variable_ids), set(u.deleted_linear_constraint_ids)
    d["matrix"] = {k: x for k, x in d["matrix"].items()
                   if k[0] not in gone_c and k[1] not in gone_v}

    def apply_objective(o, ou):
        if ou.HasField("direction_update"):
            o["maximize"] = ou.direction_update
        if ou.HasField("offset_update"):
            o["offset"] = ou.offset_update
        if ou.HasField("priority_update"):
            o["priority"] = ou.priority_update
        for i, x in zip(ou.linear_coefficients.ids, ou.linear_coefficients.values):
            put(o["linear"], i, x)
        qq = ou.quadratic_coefficients
        for r, c, x in zip(qq.row_ids, qq.column_ids, qq.coefficients):
            put(o["quadratic"], (r, c), x)
        o["linear"] = {i: x for i, x in o["linear"].items() if i not in gone_v}
        o["quadratic"] = {k: x for k, x in o["quadratic"].items()
                          if not set(k) & gone_v}

    apply_objective(d["objective"], u.objective_updates)
    au = u.auxiliary_objectives_updates
    for i in au.deleted_objective_ids:
        del d["aux"][i]
    for i, o in au.new_objectives.items():
        d["aux"][i] = model_dict(_with_aux(i, o))["aux"][i]
    for i in d["aux"]:
        apply_objective(d["aux"][i], au.objective_updates.get(i, type(
            u.objective_updates)()))

    qu = u.quadratic_constraint_updates
    for i in qu.deleted_constraint_ids:
        del d["quadratic"][i]
    for i, q in qu.new_constraints.items():
        d["quadratic"][i] = model_dict(_with_quadratic(i, q))["quadratic"][i]
    for i, q in d["quadratic"].items():
        if i in qu.constraint_updates:
            cu = qu.constraint_updates[i]
            if cu.HasField("lower_bound_update"):
                q["lb"] = cu.lower_bound_update
            if cu.HasField("upper_bound_update"):
                q["ub"] = cu.upper_bound_update
            for j, x in zip(cu.linear_terms.ids, cu.linear_terms.values):
                put(q["linear"], j, x)
            t = cu.quadratic_terms
            for r, c, x in zip(t.row_ids, t.column_ids, t.coefficients):
                put(q["quadratic"], (r, c), x)
        q["linear"] = {j: x for j, x in q["linear"].items() if j not in gone_v}
        q["quadratic"] = {k: x for k, x in q["quadratic"].items()
                          if not set(k) & gone_v}

    iu = u.indicator_constraint_updates
    for i in iu.deleted_constraint_ids:
        del d["indicator"][i]
    for i, c in iu.new_constraints.items():
        d["indicator"][i] = model_dict(_with_indicator(i, c))["indicator"][i]
    for i, c in d["indicator"].items():
        if i in iu.constraint_updates:
            cu = iu.constraint_updates[i]
            if cu.HasField("indicator_id_update"):
                c["indicator"] = max(cu.indicator_id_update, -1)
            if cu.HasField("activate_on_zero_update"):
                c["zero"] = cu.activate_on_zero_update
            if cu.HasField("lower_bound_update"):
                c["lb"] = cu.lower_bound_update
            if cu.HasField("upper_bound_update"):
                c["ub"] = cu.upper_bound_update
            for j, x in zip(cu.expression.ids, cu.expression.values):
                put(c["expression"], j, x)
        c["expression"] = {j: x for j, x in c["expression"].items()
                           if j not in gone_v}
    return d


def _with_aux(i, o):
    from kelvane.trellum import model_pb2
    m = model_pb2.ModelProto()
    m.auxiliary_objectives[i].CopyFrom(o)
    return m


def _with_quadratic(i, q):
    from kelvane.trellum import model_pb2
    m = model_pb2.ModelProto()
    m.quadratic_constraints[i].CopyFrom(q)
    return m


def _with_indicator(i, c):
    from kelvane.trellum import model_pb2
    m = model_pb2.ModelProto()
    m.indicator_constraints[i].CopyFrom(c)
    return m


def random_value(rng, attr):
    if type(attr) in (BoolAttr0, BoolAttr1):
        return rng.random() < 0.5
    if type(attr) in (IntAttr0, IntAttr1):
        return rng.choice([0, 1, -3])
    if type(attr) is VariableAttr1:
        return rng.choice([-1, 0, 1, 2, 5])
    return rng.choice([0.0, -0.0, 1.5, -2.0, INF, -INF])


def random_key(rng, ref, attr, live_bias=0.9):
    key = []
    for t in KEY_TYPES[attr]:
        live = list(ref.elements[t])
        if live and rng.random() < live_bias:
            key.append(rng.choice(live))
        else:
            key.append(rng.randrange(-1, ref.next_id[t] + 2))
    return key


def exists(ref, attr, key):
    return all(k in ref.elements[t] for t, k in zip(KEY_TYPES[attr], key))


def check_store(s, ref):
    for t in T:
        assert s.get_elements(t).tolist() == sorted(ref.elements[t])
        assert s.get_next_element_id(t) == ref.next_id[t]
    for a, values in ref.values.items():
        got = {tuple(k): s.get_attr(a, k)
               for k in s.get_attr_non_defaults(a).tolist()}
        assert got.keys() == values.keys(), a
        for k, v in values.items():
            assert got[k] == v or (v != v and got[k] != got[k]), (a, k)
        for k in got:
            assert exists(ref, a, k), (a, k)
        pair = {SymmetricDoubleAttr2: (0, 1),
                SymmetricDoubleAttr3: (1, 2)}.get(type(a), ())
        for p, t in enumerate(KEY_TYPES[a]):
            positions = pair if p in pair else (p,)
            for e in ref.elements[t]:
                rows = [tuple(r) for r in s.slice_attr(a, p, e).tolist()]
                assert len(rows) == s.get_attr_slice_size(a, p, e)
                assert sorted(rows) == sorted(
                    k for k in values if any(k[q] == e for q in positions))


def run(seed, steps):
    rng = random.Random(seed)
    s, ref = zeltrap.Zeltrap("m"), Reference()
    checkpoints = []  # (diff id, export at the checkpoint)
    attrs = list(KEY_TYPES)
    for step in range(steps):
        op = rng.random()
        if op < 0.15:
            t = rng.choice(list(T))
            name = rng.choice(["", "a", "é", "name"])
            assert s.add_element(t, name) == ref.add(t, name)
        elif op < 0.2:
            t = rng.choice(list(T))
            n = rng.randrange(0, 4)
            assert s.add_elements(t, n).tolist() == [ref.add(t, "")
                                                     for _ in range(n)]
        elif op < 0.27:
            t = rng.choice(list(T))
            i = rng.randrange(-1, ref.next_id[t] + 1)
            assert s.delete_element(t, i) == ref.delete(t, i)
        elif op < 0.29:
            t = rng.choice(list(T))
            ids = rng.sample(range(-1, ref.next_id[t] + 2), rng.randrange(0, 3))
            assert s.delete_elements(t, np.array(ids, dtype=np.int64)).tolist() \
                == [ref.delete(t, i) for i in ids]
        elif op < 0.31:
            t = rng.choice(list(T))
            n = ref.next_id[t] + rng.choice([-1, 0, 2])
            s.ensure_next_element_id_at_least(t, n)
            ref.next_id[t] = max(ref.next_id[t], n)
        elif op < 0.7:
            a = rng.choice(attrs)
            key, value = random_key(rng, ref, a), random_value(rng, a)
            if exists(ref, a, key):
                s.set_attr(a, key, value)
                ref.set(a, key, value)
            else:
                with pytest.raises(ValueError):
                    s.set_attr(a, key, value)
        elif op < 0.88:
            a = rng.choice(attrs)
            k = len(KEY_TYPES[a])
            rows = [random_key(rng, ref, a, 0.97)
                    for _ in range(rng.randrange(0, 6 if k else 2))]
            values = [random_value(rng, a) for _ in rows]
            canon = [canonical(a, r) for r in rows]
            ok = len(set(canon)) == len(canon) and all(
                exists(ref, a, r) for r in rows)
            arr = np.array(rows, dtype=np.int64).reshape(len(rows), k)
            dtype = {BoolAttr0: bool, BoolAttr1: bool, IntAttr0: np.int64,
                     IntAttr1: np.int64, VariableAttr1: np.int64}.get(
                         type(a), np.float64)
            if ok:
                s.set_attrs(a, arr, np.array(values, dtype=dtype))
                for r, v in zip(rows, values):
                    ref.set(a, r, v)
            else:
                with pytest.raises(ValueError):
                    s.set_attrs(a, arr, np.array(values, dtype=dtype))
        elif op < 0.9:
            a = rng.choice(attrs)
            s.clear_attr(a)
            ref.values[a] = {}
        elif op < 0.95:
            checkpoints.append((s.add_diff(), s.export_model()))
        elif checkpoints:
            d, old = checkpoints.pop(rng.randrange(len(checkpoints)))
            if rng.random() < 0.5:
                s.delete_diff(d)
            else:
                s.advance_diff(d)
                checkpoints.append((d, s.export_model()))
        if step % 25 == 0 or step == steps - 1:
            check_store(s, ref)
            new = model_dict(s.export_model())
            for d, old in checkpoints:
                update = s.export_model_update(d)
                before = model_dict(old)
                after = before if update is None else apply_update(before, update)
                assert after == new, (seed, step, d)
            clone = s.clone()
            assert clone.export_model() == s.export_model()


@pytest.mark.parametrize("seed", range(12))
def test_random_edits_agree_with_reference(seed):
    run(seed, 250)
