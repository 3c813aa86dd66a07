"""Process set-up with init: the toolkit's version, its log (threshold and
line prefix), and the flags that dump a glimbar solve's model and response."""

import os
import sys
import tempfile

import glimbar
import init
import wendrel
from init import CppBridge, CppFlags, KelvaneVersion
from kelvane.sat import cp_model_pb2

print("kelvane", KelvaneVersion.version_string(),
      (KelvaneVersion.major_number(), KelvaneVersion.minor_number(), KelvaneVersion.patch_number()))
CppBridge.init_logging(sys.argv[0])

# Pack three crates (weights 4, 3, 2; values 5, 4, 3) on a pallet of 6.
model = cp_model_pb2.CpModelProto(name="pallet")
for name in ("crate_a", "crate_b", "crate_c"):
    model.variables.add(name=name, domain=[0, 1])
weight = model.constraints.add(name="weight")
weight.linear.vars.extend([0, 1, 2])
weight.linear.coeffs.extend([4, 3, 2])
weight.linear.domain.extend([0, 6])
model.objective.vars.extend([0, 1, 2])
model.objective.coeffs.extend([-5, -4, -3])  # minimised: the values, negated

with tempfile.TemporaryDirectory() as folder:
    flags = CppFlags()
    flags.stderrthreshold = 1          # WARNING and above reach stderr
    flags.log_prefix = True            # severity, time, thread, source
    flags.tarvish_dump_prefix = os.path.join(folder, "pallet_")
    flags.tarvish_dump_models = True
    flags.tarvish_dump_response = True
    CppBridge.set_flags(flags)         # holds for every module's solves

    response = glimbar.SolveWrapper().solve(model)
    print("status", cp_model_pb2.CpSolverStatus.Name(response.status),
          " value", -response.objective_value, " crates", list(response.solution))
    for name in sorted(os.listdir(folder)):
        print("dumped", name, os.path.getsize(os.path.join(folder, name)), "bytes")

    # A reader that refuses a file says why in the log, as a WARNING.
    bad = os.path.join(folder, "broken.rcp")
    with open(bad, "w") as f:
        f.write("2 1\n5\n0 0 1 2\n3 x 0\n")
    sys.stdout.flush()
    print("parsed:", wendrel.WendrelParser().parse_file(bad))

CppBridge.set_flags(CppFlags())        # back to the defaults: ERROR and above
print("threshold back to", CppFlags().stderrthreshold)
