"""Reads a PSPLIB single-mode project file with wendrel and computes the
earliest start of every job and the critical path, ignoring resources."""

import os
import tempfile

from wendrel import WendrelParser

PROJECT = """\
************************************************************************
file with basedata            : house.bas
initial value random generator: 4711
************************************************************************
projects                      :  1
jobs (incl. supersource/sink ):  8
horizon                       :  40
RESOURCES
  - renewable                 :  2   R
  - nonrenewable              :  0   N
  - doubly constrained        :  0   D
************************************************************************
PROJECT INFORMATION:
pronr.  #jobs rel.date duedate tardcost  MPM-Time
    1      6      0       20        3       17
************************************************************************
PRECEDENCE RELATIONS:
jobnr.    #modes  #successors   successors
   1        1          1           2
   2        1          2           3   4
   3        1          1           5
   4        1          1           6
   5        1          1           7
   6        1          1           7
   7        1          1           8
   8        1          0
************************************************************************
REQUESTS/DURATIONS:
jobnr. mode duration  R 1  R 2
------------------------------------------------------------------------
  1      1     0       0    0
  2      1     3       2    0
  3      1     5       3    1
  4      1     4       1    2
  5      1     6       2    2
  6      1     2       0    1
  7      1     3       1    1
  8      1     0       0    0
************************************************************************
RESOURCE AVAILABILITIES:
  R 1  R 2
    4    3
************************************************************************
"""
JOBS = ["start", "foundation", "walls", "plumbing", "roof", "wiring", "finish", "end"]

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "house.sm")
    with open(path, "w") as f:
        f.write(PROJECT)
    parser = WendrelParser()
    assert parser.parse_file(path), "not a valid project file"
    problem = parser.problem()

print(f"{problem.name}: {len(problem.tasks)} jobs, horizon {problem.horizon}, "
      f"due {problem.due_date}, capacities {[r.max_capacity for r in problem.resources]}")

# Jobs are listed in an order where every successor comes later.
durations = [task.modes[0].duration for task in problem.tasks]
start = [0] * len(problem.tasks)
via = [None] * len(problem.tasks)
for job, task in enumerate(problem.tasks):
    for successor in task.successors:
        if via[successor] is None or start[job] + durations[job] > start[successor]:
            start[successor] = start[job] + durations[job]
            via[successor] = job
for job, task in enumerate(problem.tasks):
    print(f"  {JOBS[job]:10s} start {start[job]:2d}  duration {durations[job]}  "
          f"demands {list(task.modes[0].demands)}")

path, job = [], len(problem.tasks) - 1
while job is not None:
    path.append(JOBS[job])
    job = via[job]
print("makespan without resources:", start[-1], " critical path:", " -> ".join(reversed(path)))
