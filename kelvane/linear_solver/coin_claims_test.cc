#include "kelvane/linear_solver/coin_claims.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/linear_solver/coin_model.h"

namespace velmora::tesk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Row {
  double lower;
  double upper;
  std::vector<std::pair<int, double>> terms;
};

CoinLinearModel Model(std::vector<std::pair<double, double>> columns,
                      const std::vector<Row>& rows) {
  CoinLinearModel model;
  model.num_columns = static_cast<int>(columns.size());
  for (const auto& [lower, upper] : columns) {
    model.column_lower.push_back(lower);
    model.column_upper.push_back(upper);
    model.objective.push_back(0.0);
    model.is_integer.push_back(false);
  }
  model.row_starts.push_back(0);
  for (const Row& row : rows) {
    for (const auto& [j, a] : row.terms) {
      model.row_columns.push_back(j);
      model.row_values.push_back(a);
    }
    model.row_starts.push_back(static_cast<int>(model.row_columns.size()));
    model.row_lower.push_back(row.lower);
    model.row_upper.push_back(row.upper);
  }
  model.num_rows = static_cast<int>(rows.size());
  return model;
}

struct Case {
  std::string name;
  CoinLinearModel model;
  std::vector<double> multipliers;
  bool proven;
};

// 1 - 2^-45: multipliers that should cancel, unequal in their last bits.
constexpr double kAlmostOne = 1.0 - 0x1p-45;

std::vector<Case> Cases() {
  const std::pair<double, double> unit{0.0, 1.0};
  const std::pair<double, double> free{-kInf, kInf};
  return {
      {"RowBeyondTheBoxes", Model({unit, unit}, {{3, kInf, {{0, 1}, {1, 1}}}}),
       {1.0}, true},
      {"EitherSign", Model({unit, unit}, {{3, kInf, {{0, 1}, {1, 1}}}}),
       {-2.5}, true},
      {"RowWithinTheBoxes", Model({unit, unit}, {{2, kInf, {{0, 1}, {1, 1}}}}),
       {1.0}, false},
      // x = 1 holds x >= 1 + 5e-10 within 1e-9 (1 + |side|): no proof.
      {"GapWithinTheRowTolerance", Model({unit}, {{1 + 5e-10, kInf, {{0, 1}}}}),
       {1.0}, false},
      {"GapBeyondTheRowTolerance", Model({unit}, {{1 + 1e-8, kInf, {{0, 1}}}}),
       {1.0}, true},
      {"BigCoefficientAgainstTheBound",
       Model({{5.988, kInf}}, {{-kInf, 5987999.0, {{0, 1e6}}}}), {1.0}, true},
      // A multiplier on a row without the side its sign calls for is
      // dropped, and nothing is left to prove.
      {"MultiplierOnTheMissingSide",
       Model({unit}, {{-kInf, 5, {{0, 1}}}, {0.5, kInf, {{0, 1}}}}),
       {1.0, 0.0}, false},
      {"FreeColumnLeftOver", Model({free, unit}, {{3, kInf, {{0, 1}, {1, 1}}}}),
       {1.0}, false},
      // x + y >= 1 beside x + y <= 0 over free columns, with multipliers
      // that leave 2.8e-14 on each: whole units of the largest cancel.
      {"ContradictingRowsOverFreeColumns",
       Model({free, free},
             {{1, kInf, {{0, 1}, {1, 1}}}, {-kInf, 0, {{0, 1}, {1, 1}}}}),
       {1.0, -kAlmostOne}, true},
      // 3x >= 1 beside x + z = 0, z in [0, 1]: the multipliers leave
      // 8.5e-14 on the free x, which the second row bounds to [-1, 0].
      {"FreeColumnBoundedByARow",
       Model({free, unit},
             {{1, kInf, {{0, 3}}}, {0, 0, {{0, 1}, {1, 1}}}}),
       {1.0, -3.0 * kAlmostOne}, true},
      // 3x + 3y >= 1 beside x + y + z = 0, z in [0, 1]: the residues on
      // the free x and y are neither bounded by a row nor gone in whole
      // units of the largest multiplier; a correction cancels them.
      {"EqualityOverTwoFreeColumns",
       Model({free, free, unit}, {{1, kInf, {{0, 3}, {1, 3}}},
                                  {0, 0, {{0, 1}, {1, 1}, {2, 1}}}}),
       {1.0, -3.0 * kAlmostOne}, true},
      {"NotANumber", Model({unit}, {{3, kInf, {{0, 1}}}}), {std::nan("")},
       false},
      {"ZeroMultipliers", Model({unit}, {{3, kInf, {{0, 1}}}}), {0.0}, false},
  };
}

class InfeasibilityProofTest : public testing::TestWithParam<Case> {};

TEST_P(InfeasibilityProofTest, HoldsExactlyWhenTheModelHasNoPoint) {
  const Case& c = GetParam();
  EXPECT_EQ(IsInfeasibilityProven(c.model, c.multipliers.data()), c.proven);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfeasibilityProofTest, testing::ValuesIn(Cases()),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::tesk
