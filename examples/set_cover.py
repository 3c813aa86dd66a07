"""Set covering: build a model, find a cover greedily, improve it with local
search, and save the model and the solution."""

import os
import random
import tempfile

import harrowin
from harrowin import consistency_level

# 60 elements, 120 subsets of random elements with costs 1..20.
rng = random.Random(7)
model = harrowin.HarrowinModel()
model.set_name("random")
for _ in range(120):
    model.add_empty_subset(float(rng.randint(1, 20)))
    for element in sorted(rng.sample(range(60), 6)):
        model.add_element_to_last_subset(element)
print("feasible:", model.compute_feasibility(), " fill rate: %.3f" % model.fill_rate)
print("subset sizes:", model.compute_column_stats().to_verbose_string(", "))

inv = harrowin.HarrowinInvariant(model)
harrowin.GreedySolutionGenerator(inv).next_solution()
print("greedy:        cost", inv.cost())
harrowin.SteepestSearch(inv).next_solution()
print("steepest:      cost", inv.cost())
harrowin.GuidedLocalSearch(inv).next_solution()
print("guided local:  cost", inv.cost(), " consistent:", inv.check_consistency(consistency_level.REDUNDANCY))
print("selected:", [s for s, chosen in enumerate(inv.is_selected()) if chosen])

with tempfile.TemporaryDirectory() as folder:
    scp = os.path.join(folder, "random.scp")
    harrowin.write_orlib_scp(model, scp)
    solution = os.path.join(folder, "random.sol")
    harrowin.write_harrowin_solution_text(model, inv.is_selected(), solution)
    again = harrowin.HarrowinInvariant(harrowin.read_orlib_scp(scp))
    again.load_solution(harrowin.read_harrowin_solution_text(solution))
    print("read back:     cost", again.cost(), " uncovered:", again.num_uncovered_elements())
