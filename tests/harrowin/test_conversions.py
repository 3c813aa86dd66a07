"""Conversions: subset indices to and from int, solutions to and from lists of
bool, solution masks from lists of bool; focus lists have none."""

import numpy as np
import pytest

import harrowin
from harrowin import consistency_level as CL


def test_subset_indices_come_back_as_ints(small):
    assert small.all_subsets == [0, 1, 2]
    assert all(type(s) is int for s in small.all_subsets)
    small.create_sparse_row_view()
    assert all(type(s) is int for row in small.rows for s in row)
    inv = harrowin.HarrowinInvariant(small)
    for s in range(3):
        inv.select(s, CL.REDUNDANCY)
    assert inv.newly_removable_subsets() == [1]
    inv.deselect(2, CL.REDUNDANCY)
    assert inv.newly_non_removable_subsets() == [1]


def test_solutions_both_ways(small, tmp_path):
    inv = harrowin.HarrowinInvariant(small)
    inv.load_solution([True, False, True])
    assert inv.is_selected() == [True, False, True]
    assert all(type(b) is bool for b in inv.is_selected())
    assert inv.cost() == 4.0 and inv.num_uncovered_elements() == 0
    assert inv.check_consistency(CL.COST_AND_COVERAGE)
    path = str(tmp_path / "s.txt")
    harrowin.write_harrowin_solution_text(small, inv.is_selected(), path)
    assert harrowin.read_harrowin_solution_text(path) == [True, False, True]


@pytest.mark.parametrize("flags", [
    [True, False, True],
    (1, 0, 1),
    np.array([True, False, True]),
    [np.bool_(True), np.bool_(False), np.bool_(True)],
    (x for x in [True, False, True]),
])
def test_masks_from_sequences_of_bool(small, flags):
    inv = harrowin.HarrowinInvariant(small)
    inv.load_solution(flags)
    assert inv.is_selected() == [True, False, True]


@pytest.mark.parametrize("flags", [[True, False], [True] * 4, []])
def test_solution_of_the_wrong_length_raises(small, flags):
    inv = harrowin.HarrowinInvariant(small)
    inv.select(0, CL.REDUNDANCY)
    with pytest.raises(ValueError, match="solution of"):
        inv.load_solution(flags)
    assert inv.is_selected() == [True, False, False]
    with pytest.raises(ValueError):
        harrowin.write_harrowin_solution_text(small, flags, "unused")


@pytest.mark.parametrize("bad", [None, "abc", b"\x01", [True, "x"], 3])
def test_non_masks_are_type_errors(small, bad):
    inv = harrowin.HarrowinInvariant(small)
    with pytest.raises(TypeError):
        inv.load_solution(bad)


def test_focus_lists_have_no_conversion(small):
    inv = harrowin.HarrowinInvariant(small)
    with pytest.raises(TypeError):
        inv.compute_coverage_in_focus([0, 1])
    with pytest.raises(TypeError):
        harrowin.clear_random_subsets([0], 1, inv)
    # A list of ints reaches the mask overload: nonzero means in the focus.
    harrowin.TrivialSolutionGenerator(inv).next_solution([0, 2, 0])
    assert inv.is_selected() == [False, True, False]
    with pytest.raises(TypeError):
        harrowin.GuidedLocalSearch(inv).next_solution([0], 1)


@pytest.mark.parametrize("cls", [harrowin.TrivialSolutionGenerator, harrowin.SteepestSearch])
def test_mask_overload_for_both_families(small, cls):
    inv = harrowin.HarrowinInvariant(small)
    inv.load_solution([True, True, True])
    inv.recompute(CL.REDUNDANCY)
    cls(inv).next_solution([True, False, True])
    # Trivial keeps everything selected; steepest may not touch subset 1.
    assert inv.is_selected() == [True, True, True]
    # A shorter mask means the missing flags are false.
    cls(inv).next_solution([False])


def test_proto_messages(small):
    inv = harrowin.HarrowinInvariant(small)
    inv.load_solution([True, False, True])
    message = inv.export_solution_as_proto()
    assert type(message).DESCRIPTOR.full_name == "velmora.HarrowinSolutionResponse"
    assert list(message.subset) == [0, 2] and message.cost == 4.0
    assert message.num_subsets == 3
    other = harrowin.HarrowinInvariant(small)
    other.import_solution_from_proto(message)
    assert other.is_selected() == [True, False, True] and other.cost() == 4.0
    message.subset.append(7)
    with pytest.raises(ValueError, match="subset 7"):
        other.import_solution_from_proto(message)
    assert other.is_selected() == [True, False, True]
    del message.subset[:]
    message.num_subsets = 5
    with pytest.raises(ValueError):
        other.import_solution_from_proto(message)
    with pytest.raises(TypeError):
        other.import_solution_from_proto(small.export_model_as_proto())


def test_model_messages(small):
    message = small.export_model_as_proto()
    assert type(message).DESCRIPTOR.full_name == "velmora.HarrowinProto"
    copy = harrowin.HarrowinModel()
    copy.import_model_from_proto(message)
    assert (copy.name, copy.subset_costs, copy.columns) == (small.name, small.subset_costs, small.columns)
    message.subset[0].element.append(-1)
    with pytest.raises(ValueError, match="negative"):
        copy.import_model_from_proto(message)
    assert copy.columns == small.columns  # unchanged
    message.subset[0].element[-1] = 2**31 - 1
    with pytest.raises(ValueError, match="limit"):
        copy.import_model_from_proto(message)
    message.subset[0].element.pop()
    message.subset[0].cost = float("nan")
    with pytest.raises(ValueError, match="finite"):
        copy.import_model_from_proto(message)
