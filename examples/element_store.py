"""A small model in the element store zeltrap: bulk loading, a change
tracked by a diff, and the model and update messages."""

import numpy as np

import zeltrap
from kelvane.trellum.elemental.python.enums import (BoolAttr0, DoubleAttr1,
                                                    DoubleAttr2, ElementType)

# max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x, y <= 3
s = zeltrap.Zeltrap("toy", "profit")
x = s.add_named_elements(ElementType.VARIABLE, np.array(["x", "y"]))
rows = s.add_named_elements(ElementType.LINEAR_CONSTRAINT,
                            np.array(["capacity", "labour"]))
keys = x.reshape(-1, 1)
s.set_attrs(DoubleAttr1.VARIABLE_LOWER_BOUND, keys, np.zeros(2))
s.set_attrs(DoubleAttr1.VARIABLE_UPPER_BOUND, keys, np.full(2, 3.0))
s.set_attrs(DoubleAttr1.OBJECTIVE_LINEAR_COEFFICIENT, keys, np.array([3.0, 2.0]))
s.set_attr(BoolAttr0.OBJECTIVE_MAXIMIZE, [], True)
s.set_attrs(DoubleAttr1.LINEAR_CONSTRAINT_UPPER_BOUND, rows.reshape(-1, 1),
            np.array([4.0, 6.0]))
s.set_attrs(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT,
            np.array([[0, 0], [0, 1], [1, 0], [1, 1]]),
            np.array([1.0, 1.0, 1.0, 3.0]))
print(s)

diff = s.add_diff()
s.set_attr(DoubleAttr1.LINEAR_CONSTRAINT_UPPER_BOUND, [0], 5.0)
z = s.add_element(ElementType.VARIABLE, "z")
s.set_attr(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT, [1, z], 2.0)
print("row 1:", s.slice_attr(DoubleAttr2.LINEAR_CONSTRAINT_COEFFICIENT, 0, 1).tolist())
print("update:\n", s.export_model_update(diff), sep="")
print("model:", s.export_model(remove_names=True).ByteSize(), "bytes")
