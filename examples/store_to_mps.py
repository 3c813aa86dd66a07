"""A diet model kept in the element store zeltrap, exported as a ModelProto
and written as MPS with plonquet; the file is read back and solved with
fennix's CLP.  A model that MPS cannot hold raises StatusNotOk."""

import os
import tempfile

import numpy as np

import fennix
import plonquet
import zeltrap
from kelvane.trellum.elemental.python.enums import (DoubleAttr1, DoubleAttr2,
                                                    ElementType)
from kelvane.util.python import status

foods = ["oats", "milk", "beans", "bread"]
cost = [0.30, 0.25, 0.45, 0.20]           # per serving
nutrients = {"protein": ([5, 8, 9, 4], 40.0), "fibre": ([4, 0, 7, 2], 25.0)}

store = zeltrap.Zeltrap("diet", "cost")
x = store.add_named_elements(ElementType.VARIABLE, np.array(foods))
keys = x.reshape(-1, 1)
store.set_attrs(DoubleAttr1.VARIABLE_LOWER_BOUND, keys, np.zeros(len(foods)))
store.set_attrs(DoubleAttr1.VARIABLE_UPPER_BOUND, keys, np.full(len(foods), 6.0))
store.set_attrs(DoubleAttr1.OBJECTIVE_LINEAR_COEFFICIENT, keys, np.array(cost))
for name, (amounts, least) in nutrients.items():
    row = store.add_element(ElementType.LINEAR_CONSTRAINT, name)
    store.set_attr(DoubleAttr1.LINEAR_CONSTRAINT_LOWER_BOUND, [row], least)
    store.set_attrs(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT,
                    np.array([[row, v] for v in x]), np.array(amounts, dtype=float))

text = plonquet.model_proto_to_mps(store.export_model())
print(text)

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "diet.mps")
    with open(path, "w") as f:
        f.write(text)
    with open(path) as f:
        again = plonquet.mps_to_model_proto(f.read())
    builder = fennix.Fennix()
    assert builder.import_from_mps_file(path)
print("read back equal to the export:", again == store.export_model())

clp = fennix.ModelSolverHelper("clp")
clp.solve(builder)
print("CLP:", clp.status(), f"cost {clp.objective_value():.4f}")
for i, food in enumerate(foods):
    print(f"  {food:6s} {clp.variable_value(i):.3f} servings")

# A name with a blank cannot be written as MPS.
store.add_element(ElementType.VARIABLE, "brown rice")
try:
    plonquet.model_proto_to_mps(store.export_model())
except status.StatusNotOk as e:
    print("refused:", e.status.code().name, "-", e.message)
