/*
 * Exercises the set-covering invariant, the heuristics and TabuList on small models built from
 * fixed seeds. RandomModel gives each test a reproducible model that every element can be covered
 * in. One test drives an invariant with random Select and Deselect calls and rechecks it after
 * each one. Another runs the greedy generator, then guided local search, then guided tabu search
 * on one shared invariant, so each search starts from the cover the previous one left.
 */
#include <random>
#include <stdexcept>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/harrowin/harrowin_heuristics.h"
#include "kelvane/harrowin/harrowin_invariant.h"
#include "kelvane/harrowin/harrowin_model.h"

namespace velmora {
namespace {

using CL = HarrowinInvariant::ConsistencyLevel;

// Each subset costs 1 to 20, and each element joins it with odd 1 in 5 (random() % 5 == 0).
HarrowinModel RandomModel(int num_elements, int num_subsets, unsigned seed) {
  std::mt19937 random(seed);
  HarrowinModel model;
  for (int s = 0; s < num_subsets; ++s) {
    model.AddEmptySubset(1 + random() % 20);
    for (int e = 0; e < num_elements; ++e) {
      if (random() % 5 == 0) model.AddElementToLastSubset(e);
    }
  }
  // Puts every element in at least one subset, so a full cover exists; for example, with 40
  // elements and 30 subsets, element 35 goes to subset 5. num_subsets must be positive here
  // whenever num_elements is.
  for (int e = 0; e < num_elements; ++e) {
    model.AddElementToSubset(e, e % num_subsets);
  }
  model.SortElementsInSubsets();
  return model;
}

TEST(HarrowinInvariantTest, IncrementalStateMatchesRecomputation) {
  HarrowinModel model = RandomModel(40, 30, 1);
  HarrowinInvariant inv(&model);
  std::mt19937 random(2);
  for (int step = 0; step < 2000; ++step) {
    const SubsetIndex s(random() % 30);
    // Casts the values 1 to 3 to levels, so the test depends on those being the enum's values.
    const CL level = static_cast<CL>(1 + random() % 3);
    if (random() % 2) {
      inv.Select(s, level);
    } else {
      inv.Deselect(s, level);
    }
    // Checks at the same level that was used for the update, on every step rather than only at the
    // end.
    ASSERT_TRUE(inv.CheckConsistency(level)) << "step " << step;
  }
}

TEST(HarrowinInvariantTest, IndicesOutsideTheModelThrow) {
  HarrowinModel model = RandomModel(5, 4, 3);
  HarrowinInvariant inv(&model);
  // With 4 subsets the valid indices are 0 to 3, so 4 is the first out-of-range index.
  EXPECT_THROW(inv.Select(SubsetIndex(4), CL::kRedundancy), std::out_of_range);
  EXPECT_THROW(inv.Deselect(SubsetIndex(-1), CL::kRedundancy),
               std::out_of_range);
  // Growing the model after the invariant was built is expected to make even index 0 throw
  // logic_error.
  model.AddEmptySubset(1.0);
  EXPECT_THROW(inv.Select(SubsetIndex(0), CL::kRedundancy), std::logic_error);
}

TEST(HarrowinHeuristicsTest, GuidedSearchesNeverWorsenTheGreedyCover) {
  for (unsigned seed = 0; seed < 5; ++seed) {
    HarrowinModel model = RandomModel(60, 50, seed);
    HarrowinInvariant inv(&model);
    GreedySolutionGenerator greedy(&inv);
    ASSERT_TRUE(greedy.NextSolution());
    // The greedy cost is the baseline; only guided local search is compared against it.
    const double start = inv.cost();
    GuidedLocalSearch gls(&inv);
    ASSERT_TRUE(gls.NextSolution());
    EXPECT_LE(inv.cost(), start);
    EXPECT_TRUE(inv.CheckConsistency(CL::kRedundancy));
    GuidedTabuSearch gts(&inv);
    ASSERT_TRUE(gts.NextSolution());
    // After tabu search, only the free-and-uncovered level and full coverage are checked.
    EXPECT_TRUE(inv.CheckConsistency(CL::kFreeAndUncovered));
    EXPECT_EQ(inv.num_uncovered_elements(), 0);
  }
}

TEST(TabuListTest, RingBuffer) {
  // With capacity 3, adding 1, 2, 3 and 4 pushes out 1, the oldest entry.
  TabuList<SubsetIndex> list(3);
  for (int v : {1, 2, 3, 4}) list.Add(SubsetIndex(v));
  EXPECT_FALSE(list.Contains(SubsetIndex(1)));
  EXPECT_TRUE(list.Contains(SubsetIndex(4)));
  // A failed Init is expected to leave the size at 3.
  EXPECT_THROW(list.Init(-1), std::length_error);
  EXPECT_EQ(list.size(), 3);
  // A list of size 0 keeps nothing, so Contains is false right after Add.
  TabuList<SubsetIndex> empty(0);
  empty.Add(SubsetIndex(1));
  EXPECT_FALSE(empty.Contains(SubsetIndex(1)));
}

}  // namespace
}  // namespace velmora
