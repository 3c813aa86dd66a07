/*
 * Tests for the element-storage layer: status text building, key printing and canonical order,
 * dense-to-sparse element ids, attribute default handling and slice indexes, the diff registry,
 * and whole-model move, clone and delete behaviour. Each test builds its own store, drives it
 * through one sequence of calls and checks the observable counts, values and returned statuses at
 * each step.
 */
#include "kelvane/trellum/elemental/elemental.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "gtest/gtest.h"
#include "kelvane/trellum/elemental/attr_storage.h"
#include "kelvane/trellum/elemental/diff.h"
#include "kelvane/trellum/elemental/elements.h"
#include "kelvane/trellum/elemental/error_text.h"

namespace velmora::trellum {
namespace {

using D2 = DoubleAttr2TypeDescriptor;
using S2 = SymmetricDoubleAttr2TypeDescriptor;
constexpr auto kLb = DoubleAttr1TypeDescriptor::AttrType::kVariableLowerBound;
constexpr auto kCoef = D2::AttrType::kLinearConstraintCoefficient;
constexpr auto kIndicator =
    VariableAttr1TypeDescriptor::AttrType::kIndicatorConstraintIndicator;

// Copies the keys in the order ForEach visits them, so tests can check slice ordering and not just
// membership.
std::vector<AttrKey<1>> Entries(const AttrSlice<1>& slice) {
  std::vector<AttrKey<1>> entries;
  slice.ForEach([&](const AttrKey<1>& e) { entries.push_back(e); });
  return entries;
}

TEST(ErrorTextBuilderTest, ComposesMessages) {
  // A fresh builder starts as INVALID_ARGUMENT with an empty message, so the streamed text becomes
  // the whole message.
  absl::Status fresh = ErrorTextBuilder() << "no element with id " << 7;
  EXPECT_EQ(fresh, absl::InvalidArgumentError("no element with id 7"));
  absl::Status prefixed =
      ErrorTextBuilder(absl::NotFoundError("base")) << "more";
  // The starting message is non-empty, so "; " joins it to the streamed text, and the NOT_FOUND
  // code is kept.
  EXPECT_EQ(prefixed, absl::NotFoundError("base; more"));
  // Nothing streamed: the starting status comes back unchanged.
  EXPECT_EQ(ErrorTextBuilder(absl::NotFoundError("x")).status(),
            absl::NotFoundError("x"));
}

TEST(AttrKeyTest, TextAndCanonicalForm) {
  std::ostringstream os;
  os << AttrKey<2>(2, 5) << " " << AttrKey<0>();
  EXPECT_EQ(os.str(), "AttrKey(2, 5) AttrKey()");
  // Symmetric two-index keys order both indices ascending, so (5, 2) becomes (2, 5).
  EXPECT_EQ(S2::Symmetry::Canonical(AttrKey<2>(5, 2)), AttrKey<2>(2, 5));
  // For this three-index descriptor the test expects the first index kept and only the last two
  // sorted: (9, 5, 3) becomes (9, 3, 5).
  EXPECT_EQ(SymmetricDoubleAttr3TypeDescriptor::Symmetry::Canonical(
                AttrKey<3>(9, 5, 3)),
            AttrKey<3>(9, 3, 5));
}

TEST(ElementStorageTest, DenseUntilAGap) {
  ElementStorage s;
  EXPECT_EQ(s.Add("a"), 0);
  EXPECT_EQ(s.Add("b"), 1);
  // With two elements the next id is already 2, so no gap appears and the storage stays dense.
  s.EnsureNextIdAtLeast(2);
  EXPECT_TRUE(s.is_dense());
  // Jumping the next id from 2 to 5 leaves ids 2 to 4 unused, which switches the storage to
  // sparse.
  s.EnsureNextIdAtLeast(5);
  EXPECT_FALSE(s.is_dense());
  EXPECT_EQ(s.Add("c"), 5);
  // AllIds is ascending even though the sparse storage is a hash map.
  EXPECT_EQ(s.AllIds(), (std::vector<int64_t>{0, 1, 5}));
  EXPECT_EQ(*s.GetName(1), "b");
  // Id 3 was skipped, so there is no name to return.
  EXPECT_FALSE(s.GetName(3).ok());
}

TEST(ElementStorageTest, DeletingKeepsTheNextId) {
  ElementStorage s;
  s.Add("");
  s.Add("");
  // The erase turns the storage sparse, with the next id carried over as 2.
  EXPECT_TRUE(s.Erase(1));
  EXPECT_FALSE(s.Erase(1));
  EXPECT_EQ(s.next_id(), 2);
  // Id 1 is never handed out again; the next Add gets 2.
  EXPECT_EQ(s.Add(""), 2);
}

TEST(ElementStorageTest, IdsNeverOverflow) {
  ElementStorage s;
  // Forces the storage sparse with the next id at INT64_MAX, leaving no id to give out.
  s.EnsureNextIdAtLeast(std::numeric_limits<int64_t>::max());
  EXPECT_THROW(s.Add(""), std::overflow_error);
  // Reserve(1) needs one id above INT64_MAX minus INT64_MAX, i.e. more than zero are left, so it
  // throws.
  EXPECT_THROW(s.Reserve(1), std::overflow_error);
  EXPECT_EQ(s.size(), 0);
}

TEST(AttrStorageTest, DefaultRule) {
  AttrStorage<D2> s(0.0);
  const AttrKey<2> key(1, 2);
  // Set returns the previous value only when the stored value changes; writing the default 0.0 to
  // an absent key changes nothing.
  EXPECT_FALSE(s.Set(key, 0.0).has_value());
  // -0.0 compares equal to 0.0, so it also counts as the default.
  EXPECT_FALSE(s.Set(key, -0.0).has_value());
  EXPECT_EQ(s.Set(key, 3.0), 0.0);
  EXPECT_FALSE(s.Set(key, 3.0).has_value());
  // Writing -0.0 restores the default, so the entry is dropped and the old 3.0 is returned.
  EXPECT_EQ(s.Set(key, -0.0), 3.0);
  EXPECT_EQ(s.NumNonDefaults(), 0);
  const double nan = std::nan("");
  // NaN never compares equal, so each NaN write, even a repeated one, is reported as a change.
  EXPECT_TRUE(s.Set(key, nan).has_value());
  EXPECT_TRUE(s.Set(key, nan).has_value());
}

TEST(AttrStorageTest, SlicesKeepInsertionOrderUntilARemoval) {
  AttrStorage<D2> s(0.0);
  // Three keys share first index 7, so the dimension-0 slice for 7 holds their second indices.
  for (int64_t v : {1, 2, 3}) s.Set(AttrKey<2>(7, v), 1.0);
  EXPECT_EQ(Entries(s.GetSlice(0, 7)),
            (std::vector<AttrKey<1>>{AttrKey<1>(1), AttrKey<1>(2),
                                     AttrKey<1>(3)}));
  EXPECT_TRUE(s.GetSlice(0, 7).is_array_form());
  // Setting a key back to the default removes it, and the slice leaves array form.
  s.Set(AttrKey<2>(7, 2), 0.0);
  EXPECT_FALSE(s.GetSlice(0, 7).is_array_form());
  EXPECT_EQ(s.GetSlice(0, 7).size(), 2);
  s.Set(AttrKey<2>(7, 1), 0.0);
  s.Set(AttrKey<2>(7, 3), 0.0);
  EXPECT_EQ(s.GetSlice(0, 7).size(), 0);
  EXPECT_TRUE(s.GetSlice(0, 7).is_array_form());  // The shared empty slice.
}

// Tables past 2 MiB come from the huge-page allocator: growth, copies,
// clearing and refilling must keep every value.
TEST(AttrStorageTest, LargeTablesKeepTheirValues) {
  AttrStorage<D2> s(0.0);
  constexpr int64_t kRows = 400, kCols = 500;
  for (int64_t r = 0; r < kRows; ++r) {
    for (int64_t c = 0; c < kCols; ++c) s.Set(AttrKey<2>(r, c), r + c + 1.0);
  }
  // The copy must stay independent of the source once the source is cleared and refilled.
  const AttrStorage<D2> copy = s;
  s.Clear();
  EXPECT_EQ(s.NumNonDefaults(), 0);
  s.Reserve(kRows * kCols);
  for (int64_t r = 0; r < kRows; ++r) s.Set(AttrKey<2>(r, r), 2.0);
  // The refill wrote only the 400 diagonal keys.
  EXPECT_EQ(s.NumNonDefaults(), kRows);
  EXPECT_EQ(copy.NumNonDefaults(), kRows * kCols);
  for (int64_t r = 0; r < kRows; ++r) {
    for (int64_t c = 0; c < kCols; ++c) {
      ASSERT_EQ(copy.Get(AttrKey<2>(r, c)), r + c + 1.0);
    }
  }
  // Every row has a key with column 7, so the dimension-1 slice for 7 has 400 entries.
  EXPECT_EQ(copy.GetSlice(1, 7).size(), kRows);
}

TEST(AttrStorageTest, DiagonalKeysAreIndexedOnce) {
  AttrStorage<S2> s(0.0);
  s.Set(AttrKey<2>(4, 4), 1.0);
  s.Set(AttrKey<2>(2, 4), 1.0);
  // The test expects the diagonal (4, 4) in the dimension-0 slice only and the canonical (2, 4) in
  // the dimension-1 slice only, giving one entry each.
  EXPECT_EQ(s.GetSlice(0, 4).size(), 1);
  EXPECT_EQ(s.GetSlice(1, 4).size(), 1);
  s.Set(AttrKey<2>(4, 4), 0.0);
  EXPECT_EQ(s.GetSlice(0, 4).size(), 0);
  EXPECT_EQ(s.GetSlice(1, 4).size(), 1);
}

TEST(DiffRegistryTest, DeletedBeforeFoldingStaysDeleted) {
  DiffRegistry registry;
  const int64_t a = registry.Add(std::make_unique<ElementalDiff>(
      std::array<int64_t, kNumElementTypes>{}));
  const int64_t b = registry.Add(std::make_unique<ElementalDiff>(
      std::array<int64_t, kNumElementTypes>{}));
  EXPECT_NE(a, b);
  EXPECT_TRUE(registry.Delete(a));
  // A second delete of the same id reports false.
  EXPECT_FALSE(registry.Delete(a));
  EXPECT_EQ(registry.Find(a), nullptr);
  ASSERT_EQ(registry.LiveDiffs().size(), 1);
  EXPECT_EQ(registry.LiveDiffs()[0].first, b);
  EXPECT_TRUE(registry.Delete(b));
  EXPECT_EQ(registry.Find(b), nullptr);  // Pending removal: gone already.
  EXPECT_TRUE(registry.LiveDiffs().empty());
}

TEST(ElementalTest, MovedFromAndClonedStoresWork) {
  Elemental e("m");
  e.AddElementUntyped(ElementType::kVariable, "x");
  e.SetAttr(kLb, AttrKey<1>(0), 1.0);
  Elemental moved(std::move(e));
  EXPECT_EQ(moved.model_name(), "m");
  // The moved-from model is expected to be empty yet still usable, as the following AddDiff shows.
  EXPECT_EQ(e.NumElements(ElementType::kVariable), 0);  // NOLINT: reused.
  const int64_t d = e.AddDiff();
  EXPECT_TRUE(e.GetDiffHandle(d).has_value());
  Elemental clone = moved.Clone("c");
  EXPECT_EQ(clone.GetAttr(kLb, AttrKey<1>(0)), 1.0);
  // Cloning copies attribute values but not diffs, so id 0 has no handle in the clone.
  EXPECT_FALSE(clone.GetDiffHandle(0).has_value());
  EXPECT_TRUE(clone.GetDiffHandle(clone.AddDiff()).has_value());
}

TEST(ElementalTest, DeletingAVariableResetsEveryValueNamingIt) {
  Elemental e;
  e.AddElementUntyped(ElementType::kVariable, "");
  e.AddElementUntyped(ElementType::kLinearConstraint, "");
  e.AddElementUntyped(ElementType::kIndicatorConstraint, "");
  e.SetAttr(kCoef, AttrKey<2>(0, 0), 2.0);
  // The indicator constraint 0 points at variable 0, so deleting that variable must reset it.
  e.SetAttr(kIndicator, AttrKey<1>(0), 0);
  // The diff is added before the deletion so the exported update records it.
  const int64_t d = e.AddDiff();
  EXPECT_TRUE(e.DeleteElementUntyped(ElementType::kVariable, 0));
  // The coefficient keyed by variable 0 is gone, leaving no non-default coefficients.
  EXPECT_EQ(e.AttrNumNonDefaults(kCoef), 0);
  EXPECT_EQ(e.GetAttr(kIndicator, AttrKey<1>(0)), kNoVariable);
  const auto update = e.ExportModelUpdate(*e.GetDiffHandle(d));
  ASSERT_TRUE(update.ok() && update->has_value());
  EXPECT_EQ((*update)->deleted_variable_ids_size(), 1);
  EXPECT_EQ((*update)
                ->indicator_constraint_updates()
                .constraint_updates()
                .at(0)
                .indicator_id_update(),
            kNoVariable);
}

}  // namespace
}  // namespace velmora::trellum
