"""Small hand-written files of each format that wendrel reads."""

import pytest

SM = """\
************************************************************************
file with basedata            : j30_17.bas
initial value random generator: 28123
************************************************************************
projects                      :  1
jobs (incl. supersource/sink ):  5
horizon                       :  21
RESOURCES
  - renewable                 :  2   R
  - nonrenewable              :  0   N
  - doubly constrained        :  0   D
************************************************************************
PROJECT INFORMATION:
pronr.  #jobs rel.date duedate tardcost  MPM-Time
    1      3      0       12        4       11
************************************************************************
PRECEDENCE RELATIONS:
jobnr.    #modes  #successors   successors
   1        1          2           2   3
   2        1          1           4
   3        1          1           4
   4        1          1           5
   5        1          0
************************************************************************
REQUESTS/DURATIONS:
jobnr. mode duration  R 1  R 2
------------------------------------------------------------------------
  1      1     0       0    0
  2      1     3       2    1
  3      1     5       1    0
  4      1     4       0    3
  5      1     0       0    0
************************************************************************
RESOURCEAVAILABILITIES:
  R 1  R 2
    3    4
************************************************************************
"""

MM = """\
************************************************************************
file with basedata            : mm1_.bas
initial value random generator: 1787221316
************************************************************************
projects                      :  1
jobs (incl. supersource/sink ):  4
horizon                       :  30
RESOURCES
  - renewable                 :  1   R
  - nonrenewable              :  1   N
  - doubly constrained        :  1   D
************************************************************************
PROJECT INFORMATION:
pronr.  #jobs rel.date duedate tardcost  MPM-Time
    1      2      1       15        3       14
************************************************************************
PRECEDENCE RELATIONS:
jobnr.    #modes  #successors   successors
   1        1          2           2   3
   2        3          1           4
   3        2          1           4
   4        1          0
************************************************************************
REQUESTS/DURATIONS:
jobnr. mode duration  R 1  N 1  D 1
------------------------------------------------------------------------
  1      1     0       0    0    0
  2      1     2       4    0    1
         2     5       2    3    0
         3     9       1    0    2
  3      1     4       3    6    0
         2     7       1    2    1
  4      1     0       0    0    0
************************************************************************
RESOURCEAVAILABILITIES:
  R 1  N 1  D 1
    5   10    3
************************************************************************
"""

# Patterson: jobs and resources, capacities, then per job its duration,
# demands, number of successors and successors (1-based).  The last job's
# successor list wraps onto a second line.
RCP = """\
   4    2
   6    3

    0    0    0    2    2    3
    5    2    1    1    4
    3    4    0    1
  4
    0    0    0    0
"""

# RCPSP/max: 2 real activities, 1 renewable resource; time lags in brackets.
SCH = """\
2\t1\t0\t0
0\t1\t2\t1\t2\t[0]\t[0]
1\t1\t2\t2\t3\t[4]\t[-2]
2\t1\t1\t3\t[6]
3\t1\t0
0\t1\t0\t0
1\t1\t4\t2
2\t1\t6\t3
3\t1\t0\t0
4
"""

# Multi-mode RCPSP/max: activity 1 has two modes, so its lag to the sink
# (one mode) has two values and the source's lag to it has two too.
SCH_MULTI = """\
1 1 1 0
0 1 1 1 [0 1]
1 2 1 2 [3 5]
2 1 0
0 1 0 0 0
1 1 3 2 1
1 2 5 1 0
2 1 0 0 0
4 7
"""


TEXTS = {"a.sm": SM, "b.mm": MM, "c.rcp": RCP, "d.sch": SCH, "e.sch": SCH_MULTI}


@pytest.fixture
def sample(tmp_path):
    """sample(name) -> path of that hand-written file; sample(name, text)
    writes `text` (str or bytes) under that name instead."""

    def write(name, text=None):
        path = tmp_path / name
        text = TEXTS[name] if text is None else text
        if isinstance(text, str):
            path.write_text(text)
        else:
            path.write_bytes(text)
        return str(path)

    write.texts = TEXTS
    return write
