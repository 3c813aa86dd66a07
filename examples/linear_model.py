"""Builds a small production-planning MIP with fennix, writes it as LP text,
and solves it with CBC (and its LP relaxation with CLP, to read duals)."""

import fennix

builder = fennix.Fennix()
builder.set_name("production")
# Two products, integer quantities, limited machine and labour hours.
chairs = fennix.Variable(builder, 0.0, 40.0, True, "chairs")
tables = fennix.Variable(builder, 0.0, 30.0, True, "tables")

for name, (a, b, hours) in {"machine": (1.0, 2.0, 70.0), "labour": (3.0, 2.0, 120.0)}.items():
    ct = builder.add_linear_constraint()
    builder.set_constraint_name(ct, name)
    builder.add_terms_to_constraint(ct, [chairs, tables], [a, b])
    builder.set_constraint_upper_bound(ct, hours)

builder.set_maximize(True)
builder.set_var_objective_coefficient(chairs.index, 45.0)
builder.set_var_objective_coefficient(tables.index, 80.0)

print(builder.export_to_lp_string())

mip = fennix.ModelSolverHelper("cbc")
mip.solve(builder)
print("CBC:", mip.status(), "objective", mip.objective_value(),
      "chairs", mip.variable_value(chairs.index), "tables", mip.variable_value(tables.index))

for v in (chairs, tables):
    builder.set_var_integrality(v.index, False)
lp = fennix.ModelSolverHelper("clp")
lp.solve(builder)
print("CLP relaxation:", lp.status(), "objective", lp.objective_value())
print("duals (machine, labour):", [round(float(d), 6) for d in lp.dual_values()])
