"""Counts the solutions of the 8-queens problem with glimbar's solver and a
solution callback, then prints one board."""

import glimbar
from kelvane.sat import cp_model_pb2, sat_parameters_pb2

N = 8
model = cp_model_pb2.CpModelProto(name=f"{N}-queens")
for i in range(N):
    model.variables.add(name=f"q{i}", domain=[0, N - 1])
for offset in (0, 1, -1):
    ct = model.constraints.add()
    for i in range(N):
        ct.all_diff.exprs.add(vars=[i], coeffs=[1], offset=offset * i)

queens = [glimbar.BaseIntVar(i) for i in range(N)]


class Counter(glimbar.SolutionCallback):
    def __init__(self):
        super().__init__()
        self.count = 0
        self.first = None

    def OnSolutionCallback(self):
        self.count += 1
        if self.first is None:
            self.first = [self.Value(q) for q in queens]


counter = Counter()
solver = glimbar.SolveWrapper()
solver.set_parameters(sat_parameters_pb2.SatParameters(enumerate_all_solutions=True))
solver.add_solution_callback(counter)
response = solver.solve(model)
print(f"{N}-queens: {counter.count} solutions, status",
      cp_model_pb2.CpSolverStatus.Name(response.status))
for row in range(N):
    print(" ".join("Q" if counter.first[col] == row else "." for col in range(N)))
