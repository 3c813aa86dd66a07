"""Builds a small constraint model as a message, validates it and prints its
statistics."""

import glimbar
from kelvane.sat import cp_model_pb2

model = cp_model_pb2.CpModelProto(name="example")
for name in ("x", "y", "z"):
    model.variables.add(name=name, domain=[0, 10])
ct = model.constraints.add(name="sum")
ct.linear.vars.extend([0, 1, 2])
ct.linear.coeffs.extend([1, 2, 3])
ct.linear.domain.extend([0, 15])
model.constraints.add().all_diff.exprs.extend(
    [cp_model_pb2.LinearExpressionProto(vars=[i], coeffs=[1]) for i in range(3)]
)
model.objective.vars.extend([0, 1, 2])
model.objective.coeffs.extend([-1, -1, -1])

problem = glimbar.DrovakHelper.validate_model(model)
print("validation:", problem or "ok")
print(glimbar.DrovakHelper.model_stats(model))
print("domain of y:", glimbar.DrovakHelper.variable_domain(model.variables[1]))
