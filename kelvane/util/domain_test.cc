/*
 * Checks Domain at its edges: normalising unsorted, duplicate, overlapping and adjacent input,
 * refusing malformed lists, complement and negation next to the int64 limits, the set and
 * arithmetic operations with saturation, and the queries and printed form.
 */
#include "kelvane/util/domain.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "gtest/gtest.h"

namespace velmora {
namespace {

constexpr int64_t kMin = Domain::kMin;
constexpr int64_t kMax = Domain::kMax;

TEST(DomainTest, NormalizesValuesAndIntervals) {
  EXPECT_EQ(Domain::FromValues({5, 1, 2, 3, 3, 9}).FlattenedIntervals(),
            (std::vector<int64_t>{1, 3, 5, 5, 9, 9}));
  // [0,3], [2,5] and [6,6] overlap or touch and merge into [0,6], while [8,9] stays apart because
  // 7 is missing.
  EXPECT_EQ(Domain::FromFlatIntervals({8, 9, 0, 3, 2, 5, 6, 6})
                .FlattenedIntervals(),
            (std::vector<int64_t>{0, 6, 8, 9}));
  EXPECT_TRUE(Domain(3, 2).IsEmpty());
  EXPECT_THROW(Domain::FromFlatIntervals({1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(Domain::FromVectorIntervals({{1, 2, 3}}), std::invalid_argument);
}

TEST(DomainTest, ComplementAndNegationAtTheLimits) {
  EXPECT_TRUE(Domain::AllValues().Complement().IsEmpty());
  EXPECT_EQ(Domain().Complement(), Domain::AllValues());
  EXPECT_EQ(Domain(kMin, 0).Complement(), Domain(1, kMax));
  EXPECT_EQ(Domain(0, kMax).Complement(), Domain(kMin, -1));
  // -kMin saturates to kMax.
  EXPECT_EQ(Domain(kMin, -5).Negation(), Domain(5, kMax));
  EXPECT_EQ(Domain::FromValues({1, 4}).Negation(), Domain::FromValues({-4, -1}));
}

TEST(DomainTest, SetOperations) {
  const Domain a = Domain::FromFlatIntervals({0, 4, 10, 20});
  const Domain b = Domain::FromFlatIntervals({3, 12});
  EXPECT_EQ(a.IntersectionWith(b).FlattenedIntervals(),
            (std::vector<int64_t>{3, 4, 10, 12}));
  EXPECT_EQ(a.UnionWith(b), Domain(0, 20));
  EXPECT_EQ(Domain(1, 2).AdditionWith(Domain::FromValues({0, 10})),
            Domain::FromFlatIntervals({1, 2, 11, 12}));
  // Both sums saturate, since kMax-1 + 5 and kMax + 6 each cap at kMax, so a single value remains.
  EXPECT_EQ(Domain(kMax - 1, kMax).AdditionWith(Domain(5, 6)),
            Domain(kMax, kMax));
  EXPECT_EQ(Domain(0, 2).MultiplicationBy(3), Domain::FromValues({0, 3, 6}));
}

TEST(DomainTest, Queries) {
  const Domain d = Domain::FromFlatIntervals({-3, -1, 4, 7});
  EXPECT_EQ(d.Min(), -3);
  EXPECT_EQ(d.Max(), 7);
  // Three values in [-3,-1] plus four in [4,7].
  EXPECT_EQ(d.Size(), 7);
  EXPECT_TRUE(d.Contains(5));
  EXPECT_FALSE(d.Contains(0));
  // The full range's width overflows, and Size saturates to kMax.
  EXPECT_EQ(Domain::AllValues().Size(), kMax);
  EXPECT_THROW(Domain().Min(), std::out_of_range);
  EXPECT_EQ(d.ToString(), "[-3,-1][4,7]");
  EXPECT_EQ(Domain(2).ToString(), "[2]");
}

}  // namespace
}  // namespace velmora
