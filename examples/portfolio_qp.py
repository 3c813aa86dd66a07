"""A small portfolio problem written as an MPS file with a QUADOBJ section,
read with ravlin and solved by its first-order method (PDHG)."""

import os
import tempfile

import numpy as np

import ravlin
from kelvane.ravlin import solve_log_pb2, solvers_pb2

# Five uncorrelated assets: expected returns (%) and variances.  Minimise
# risk/2 - return:  sum(var_i x_i^2)/2 - sum(ret_i x_i), all money invested,
# at most 30% in one asset.
assets = ["bonds", "utilities", "banks", "tech", "mining"]
returns = [2.0, 4.0, 6.0, 9.0, 11.0]
variances = [4.0, 10.0, 25.0, 60.0, 90.0]

lines = ["NAME          portfolio", "ROWS", " N  risk", " E  budget", "COLUMNS"]
lines += [f"    {a:10s} risk {-r:g}   budget 1" for a, r in zip(assets, returns)]
lines += ["RHS", "    rhs        budget 1", "BOUNDS"]
lines += [f" UP bnd        {a:10s} 0.3" for a in assets]
lines += ["QUADOBJ"] + [f"    {a:10s} {a:10s} {v:g}" for a, v in zip(assets, variances)]
lines += ["ENDATA"]

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "portfolio.mps")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    qp = ravlin.read_quadratic_program_or_die(path, include_names=True)

print("variables:", qp.variable_names, " linear program:", ravlin.is_linear_program(qp))
params = solvers_pb2.PrimalDualHybridGradientParams(
    eps_optimal_absolute=1e-8, eps_optimal_relative=1e-8)
result = ravlin.primal_dual_hybrid_gradient(qp, params)
log = result.solve_log
print("termination:", solve_log_pb2.TerminationReason.Name(log.termination_reason),
      f"after {log.iteration_count} iterations")
for name, share in zip(qp.variable_names, result.primal_solution):
    print(f"  {name:10s} {100 * share:6.2f} %")
print(f"objective {log.primal_objective:.6f}  gap {log.relative_gap:.1e}",
      f" budget dual {result.dual_solution[0]:.6f}")
print("invested:", round(float(np.sum(result.primal_solution)), 6))
