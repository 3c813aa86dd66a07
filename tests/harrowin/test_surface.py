"""The module's surface: the enumeration, argument conventions, the model's
properties and copies, statistics, decisions, the invariant's model property,
the tabu list and the heuristics' small members."""

import math

import pytest

import harrowin
from harrowin import consistency_level as CL


def test_consistency_level_is_a_scoped_enumeration():
    assert CL.REDUNDANCY.value == 3
    assert int(CL.COST_AND_COVERAGE) == 1
    assert CL(2) == CL.FREE_AND_UNCOVERED
    assert CL.COST_AND_COVERAGE != 1
    assert list(CL.__members__) == ["COST_AND_COVERAGE", "FREE_AND_UNCOVERED", "REDUNDANCY"]
    assert not hasattr(harrowin, "REDUNDANCY")
    assert CL(0).value == 0  # names no member
    with pytest.raises(TypeError):
        CL.COST_AND_COVERAGE < CL.REDUNDANCY


def test_registration_order():
    names = [n for n in vars(harrowin) if not n.startswith("_")]
    assert names == [
        "HarrowinModelStats", "HarrowinModel", "HarrowinDecision", "consistency_level",
        "HarrowinInvariant", "TrivialSolutionGenerator", "RandomSolutionGenerator",
        "GreedySolutionGenerator", "ElementDegreeSolutionGenerator",
        "LazyElementDegreeSolutionGenerator", "SteepestSearch", "GuidedLocalSearch",
        "TabuList", "GuidedTabuSearch", "clear_random_subsets",
        "clear_most_covered_elements", "read_orlib_scp", "read_orlib_rail", "read_fimi_dat",
        "read_harrowin_proto", "write_orlib_scp", "write_orlib_rail", "write_harrowin_proto",
        "write_harrowin_solution_text", "write_harrowin_solution_proto",
        "read_harrowin_solution_text", "read_harrowin_solution_proto",
    ]


def test_new_model():
    m = harrowin.HarrowinModel()
    assert m.name == "HarrowinModel"
    assert (m.num_elements, m.num_subsets, m.num_nonzeros) == (0, 0, 0)
    assert m.row_view_is_valid is False
    assert m.subset_costs == m.columns == m.rows == m.all_subsets == []
    assert math.isnan(m.fill_rate)
    assert list(m.SubsetRange()) == list(m.ElementRange()) == []
    assert m.compute_feasibility()


@pytest.mark.parametrize("call", [
    lambda m: harrowin.HarrowinModelStats(),
    lambda m: m.set_name(name="abc"),              # positional only
    lambda m: m.add_element_to_last_subset(1.0),
    lambda m: m.add_element_to_subset(2**31, 0),
    lambda m: m.add_element_to_subset(element=0, subsett=0),
    lambda m: m.compute_cost_stats().to_string(),
    lambda m: harrowin.HarrowinDecision(2**31, True),
    lambda m: m.set_subset_cost(0, "1"),
    lambda m: harrowin.HarrowinInvariant(None),
    lambda m: harrowin.GreedySolutionGenerator(None),
    lambda m: harrowin.GreedySolutionGenerator(m),
    lambda m: harrowin.clear_random_subsets(1, None),
    lambda m: harrowin.TabuList(1.0),
    lambda m: harrowin.HarrowinInvariant(m).select(0, 2),  # an int is no level
])
def test_arguments_that_match_no_overload(small, call):
    with pytest.raises(TypeError):
        call(small)


def test_keywords_where_named(small):
    small.add_element_to_subset(element=4, subset=0)
    small.set_subset_cost(subset=1, cost=5)  # an int converts to a float
    assert small.subset_costs == [1.0, 5.0, 3.0]
    assert small.columns[0] == [0, 1, 4]
    inv = harrowin.HarrowinInvariant(small)
    inv.select(subset=1, consistency=CL.FREE_AND_UNCOVERED)
    assert inv.compute_is_redundant(subset=1) is False
    assert harrowin.HarrowinDecision(subset=True, value=1).subset() == 1


def test_names_and_text(small):
    small.set_name("abc")
    assert small.name == "abc"
    small.set_name(b"abc")
    assert small.name == "abc"
    small.set_name(bytearray(b"\xff"))
    with pytest.raises(UnicodeDecodeError):
        small.name


def test_ranges_are_snapshots():
    m = harrowin.HarrowinModel()
    early = m.SubsetRange()
    m.add_empty_subset(1.0)
    m.add_empty_subset(1.0)
    assert list(early) == []
    it = m.SubsetRange()
    assert iter(it) is it
    assert list(it) == [0, 1]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    m.add_element_to_subset(2, 1)
    assert list(m.ElementRange()) == [0, 1, 2]


def test_properties_are_copies(small):
    small.subset_costs.append(1.0)
    small.columns[0].append(9)
    small.all_subsets.clear()
    assert small.subset_costs == [1.0, 2.0, 3.0]
    assert small.columns == [[0, 1], [1, 2], [2, 3]]
    assert small.all_subsets == [0, 1, 2]


def test_counts_rows_and_fill_rate(small):
    assert (small.num_subsets, small.num_elements, small.num_nonzeros) == (3, 4, 6)
    assert small.fill_rate == 6 / 12
    assert small.rows == []
    small.create_sparse_row_view()
    assert small.row_view_is_valid
    assert small.rows == [[0], [0, 1], [1, 2], [2]]
    small.add_element_to_subset(0, 2)
    assert not small.row_view_is_valid


def test_sort_removes_repeated_elements():
    m = harrowin.HarrowinModel()
    m.add_empty_subset(1.0)
    for e in [3, 1, 3, 0]:
        m.add_element_to_last_subset(e)
    with pytest.raises(ValueError, match="twice"):
        harrowin.HarrowinInvariant(m)
    m.sort_elements_in_subsets()
    assert m.columns == [[0, 1, 3]] and m.num_nonzeros == 3
    harrowin.HarrowinInvariant(m)


def test_resize(small):
    small.resize_num_subsets(5)
    assert small.subset_costs == [1.0, 2.0, 3.0, 0.0, 0.0]
    assert small.all_subsets == [0, 1, 2, 3, 4]
    small.resize_num_subsets(1)
    assert (small.num_subsets, small.num_elements, small.num_nonzeros) == (1, 2, 2)
    small.reserve_num_elements_in_subset(100, 0)


def test_statistics(small):
    stats = small.compute_cost_stats()
    assert (stats.min, stats.max, stats.median, stats.mean) == (1.0, 3.0, 2.0, 2.0)
    assert stats.stddev == pytest.approx(math.sqrt(2 / 3))
    stats.min = 2
    assert stats.min == 2.0 and isinstance(stats.min, float)
    assert stats.to_string(",").split(",")[:4] == ["2", "3", "2", "2"]
    assert stats.to_verbose_string("; ").startswith("min = 2; max = 3; median = 2")
    # Per element: how many subsets cover it; per subset: its size.
    rows = small.compute_row_stats()
    assert (rows.min, rows.max, rows.mean) == (1.0, 2.0, 1.5)
    assert small.compute_column_stats().mean == 2.0
    assert small.compute_row_deciles() == [1, 1, 1, 1, 1, 2, 2, 2, 2]  # nearest rank
    assert small.compute_column_deciles() == [2] * 9
    assert harrowin.HarrowinModel().compute_row_deciles() == []


def test_stats_are_independent_of_the_model(small):
    stats = small.compute_cost_stats()
    small.set_subset_cost(0, 100.0)
    assert stats.max == 3.0


@pytest.mark.parametrize("args, encoded_subset, value", [
    ((), 0, True),
    ((5, False), 5, False),
    ((5, True), 5, True),
    ((-1, True), 0, False),  # -1 is the complement of 0
    ((3, None), 3, False),   # None is false in the conversion pass
])
def test_decision_encoding(args, encoded_subset, value):
    d = harrowin.HarrowinDecision(*args)
    assert (d.subset(), d.decision()) == (encoded_subset, value)


def test_invariant_model_property_copies_into_the_same_model(small):
    inv = harrowin.HarrowinInvariant(small)
    assert inv.model is small
    other = harrowin.HarrowinModel()
    other.set_name("other")
    other.add_empty_subset(7.0)
    other.add_element_to_last_subset(0)
    inv.model = other
    assert inv.model is small
    assert small.name == "other" and small.subset_costs == [7.0]
    other.set_subset_cost(0, 1.0)
    assert small.subset_costs == [7.0]
    for _ in range(3):
        assert inv.model.num_subsets == 1
    # The invariant no longer matches its model until initialised again.
    with pytest.raises(RuntimeError, match="initialize"):
        inv.select(0, CL.COST_AND_COVERAGE)
    assert not inv.check_consistency(CL.COST_AND_COVERAGE)
    inv.initialize()
    inv.select(0, CL.COST_AND_COVERAGE)
    assert inv.cost() == 7.0


def test_tabu_list_ring_buffer():
    t = harrowin.TabuList(3)
    assert t.size() == 3 and not t.contains(-1)
    t.add(7)
    assert t.contains(7)
    t = harrowin.TabuList(3)
    for v in [1, 2, 3, 4]:
        t.add(v)
    assert [t.contains(v) for v in [1, 2, 3, 4]] == [False, True, True, True]
    t.init(5)
    assert t.size() == 5 and not t.contains(4)
    t.add(4)
    assert t.contains(4)
    t.init(2)
    assert t.size() == 2 and not t.contains(2)


def test_tabu_list_sizes():
    with pytest.raises(ValueError, match="^vector$"):
        harrowin.TabuList(-1)
    t = harrowin.TabuList(2)
    t.add(5)
    with pytest.raises(ValueError, match="^vector$"):
        t.init(-1)
    assert t.size() == 2 and t.contains(5)
    with pytest.raises(ValueError):
        harrowin.TabuList(2**31 - 1)
    empty = harrowin.TabuList(0)
    empty.add(1)  # nothing to overwrite: nothing happens
    assert empty.size() == 0 and not empty.contains(1)


HEURISTICS = [
    harrowin.TrivialSolutionGenerator, harrowin.RandomSolutionGenerator,
    harrowin.GreedySolutionGenerator, harrowin.ElementDegreeSolutionGenerator,
    harrowin.LazyElementDegreeSolutionGenerator, harrowin.SteepestSearch,
    harrowin.GuidedLocalSearch, harrowin.GuidedTabuSearch,
]


@pytest.mark.parametrize("cls", HEURISTICS)
def test_heuristic_members(small, cls):
    gen = cls(harrowin.HarrowinInvariant(small))
    assert gen.set_max_iterations(10) is gen
    assert hasattr(gen, "name") == (cls is harrowin.TrivialSolutionGenerator)
    assert hasattr(gen, "initialize") == (cls in (harrowin.GuidedLocalSearch, harrowin.GuidedTabuSearch))
    with pytest.raises(TypeError):
        gen.set_max_iterations(2**63)
    with pytest.raises(TypeError):
        gen.set_max_iterations(max_iteration=1)


def test_trivial_name(small):
    assert harrowin.TrivialSolutionGenerator(harrowin.HarrowinInvariant(small)).name() == "TrivialGenerator"


def test_guided_tabu_search_parameters(small):
    gts = harrowin.GuidedTabuSearch(harrowin.HarrowinInvariant(small))
    assert gts.get_tabu_list_size() == 17
    assert (gts.get_lagrangian_factor(), gts.get_penalty_factor(), gts.get_epsilon()) == (100.0, 0.3, 1e-6)
    gts.set_tabu_list_size(size=4)
    gts.set_lagrangian_factor(factor=2.5)
    gts.set_penalty_factor(factor=0.5)
    gts.set_epsilon(r=1e-3)
    assert gts.get_tabu_list_size() == 4
    assert (gts.get_lagrangian_factor(), gts.get_penalty_factor(), gts.get_epsilon()) == (2.5, 0.5, 1e-3)
    with pytest.raises(ValueError, match="^vector$"):
        gts.set_tabu_list_size(-1)
    assert gts.get_tabu_list_size() == 4


@pytest.mark.parametrize("call, error", [
    (lambda m: harrowin.HarrowinModel().add_element_to_last_subset(0), IndexError),
    (lambda m: m.add_element_to_subset(-1, 0), ValueError),
    (lambda m: m.add_element_to_subset(0, 3), IndexError),
    (lambda m: m.add_element_to_subset(0, -1), IndexError),
    (lambda m: m.add_element_to_subset(2**31 - 1, 0), ValueError),  # widened: no overflow
    (lambda m: m.add_element_to_last_subset(2**24), ValueError),
    (lambda m: m.set_subset_cost(3, 1.0), IndexError),
    (lambda m: m.set_subset_cost(0, float("nan")), ValueError),
    (lambda m: m.add_empty_subset(float("inf")), ValueError),
    (lambda m: m.resize_num_subsets(-1), ValueError),
    (lambda m: m.resize_num_subsets(2**31 - 1), ValueError),  # bounded before allocating
    (lambda m: m.reserve_num_elements_in_subset(-1, 0), ValueError),
    (lambda m: m.reserve_num_elements_in_subset(2**31 - 1, 0), ValueError),
    (lambda m: m.reserve_num_elements_in_subset(1, 3), IndexError),
    (lambda m: m.import_model_from_proto(None), RuntimeError),
])
def test_model_argument_errors_change_nothing(small, call, error):
    before = (small.subset_costs, small.columns, small.num_elements, small.num_subsets, small.num_nonzeros)
    with pytest.raises(error):
        call(small)
    assert (small.subset_costs, small.columns, small.num_elements, small.num_subsets, small.num_nonzeros) == before


@pytest.mark.parametrize("call", [
    lambda inv: setattr(inv, "model", None),
    lambda inv: inv.select(0, None),
    lambda inv: inv.deselect(0, None),
    lambda inv: inv.recompute(None),
    lambda inv: inv.check_consistency(None),
    lambda inv: inv.import_solution_from_proto(None),
    lambda inv: inv.model.import_model_from_proto(None),
    lambda inv: harrowin.write_orlib_rail(None, "unused"),
])
def test_none_for_an_object_taken_by_reference(small, call):
    inv = harrowin.HarrowinInvariant(small)
    with pytest.raises(RuntimeError, match="^$"):
        call(inv)
