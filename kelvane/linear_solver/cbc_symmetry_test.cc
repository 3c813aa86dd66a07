#include "kelvane/linear_solver/cbc_symmetry.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/mps_reader.h"

namespace velmora::tesk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void AddRow(CoinLinearModel* model, const std::vector<int>& columns,
            const std::vector<double>& values, double lower, double upper) {
  for (size_t k = 0; k < columns.size(); ++k) {
    model->row_columns.push_back(columns[k]);
    model->row_values.push_back(values[k]);
  }
  model->row_starts.push_back(static_cast<int>(model->row_columns.size()));
  model->row_lower.push_back(lower);
  model->row_upper.push_back(upper);
  ++model->num_rows;
}

int AddColumn(CoinLinearModel* model, double lower, double upper,
              double objective, bool integer) {
  model->column_lower.push_back(lower);
  model->column_upper.push_back(upper);
  model->objective.push_back(objective);
  model->is_integer.push_back(integer);
  model->has_integers = model->has_integers || integer;
  return model->num_columns++;
}

// A small seating plan: `guests` guests at `tables` tables of `seats`
// seats; x[g][t] = 1 seats guest g at table t, and pair (a, b) seated
// together at a table costs dislike[a][b] through y[a][b][t] >= x[a][t] +
// x[b][t] - 1.  `capacity` gives each table's seats (all `seats` unless
// set).  Columns: x first (guest-major), then y.
struct Seating {
  CoinLinearModel model;
  std::vector<std::vector<int>> x;
};

Seating SmallSeating(int guests, int tables, const std::vector<double>& seats,
                     const std::vector<std::vector<double>>& dislike) {
  Seating out;
  CoinLinearModel& model = out.model;
  model.row_starts.push_back(0);
  out.x.assign(guests, std::vector<int>(tables));
  for (int g = 0; g < guests; ++g) {
    for (int t = 0; t < tables; ++t) {
      out.x[g][t] = AddColumn(&model, 0, 1, 0, true);
    }
  }
  for (int g = 0; g < guests; ++g) {
    AddRow(&model, out.x[g], std::vector<double>(tables, 1.0), 1, 1);
  }
  for (int t = 0; t < tables; ++t) {
    std::vector<int> columns;
    for (int g = 0; g < guests; ++g) columns.push_back(out.x[g][t]);
    AddRow(&model, columns, std::vector<double>(guests, 1.0), -kInf,
           seats[t]);
  }
  for (int a = 0; a < guests; ++a) {
    for (int b = a + 1; b < guests; ++b) {
      if (dislike[a][b] == 0.0) continue;
      for (int t = 0; t < tables; ++t) {
        const int y = AddColumn(&model, 0, 1, dislike[a][b], true);
        AddRow(&model, {y, out.x[a][t], out.x[b][t]}, {1, -1, -1}, -1, kInf);
      }
    }
  }
  return out;
}

// Dislikes that tell the guests apart, or (`alike`) the same for every
// pair but those of the last guest, so that the other guests are
// interchangeable too.
std::vector<std::vector<double>> Dislikes(int guests, bool alike = false) {
  std::vector<std::vector<double>> dislike(guests,
                                           std::vector<double>(guests, 0));
  for (int a = 0; a < guests; ++a) {
    for (int b = a + 1; b < guests; ++b) {
      dislike[a][b] = alike ? (b == guests - 1 ? 3 : 1) : 1 + (3 * a + b) % 5;
    }
  }
  return dislike;
}

// True when `x` meets every row and bound of `model` exactly (the points
// here are integral, and so are the data).
bool Holds(const CoinLinearModel& model, const std::vector<double>& x) {
  for (int j = 0; j < model.num_columns; ++j) {
    if (x[j] < model.column_lower[j] || x[j] > model.column_upper[j]) {
      return false;
    }
  }
  for (int i = 0; i < model.num_rows; ++i) {
    double activity = 0;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      activity += model.row_values[k] * x[model.row_columns[k]];
    }
    if (activity < model.row_lower[i] || activity > model.row_upper[i]) {
      return false;
    }
  }
  return true;
}

double Objective(const CoinLinearModel& model, const std::vector<double>& x) {
  double value = 0;
  for (int j = 0; j < model.num_columns; ++j) value += model.objective[j] * x[j];
  return value;
}

// Every seating of the guests as a point (y as small as the rows allow).
std::vector<std::vector<double>> AllSeatings(const Seating& seating,
                                             int tables) {
  const CoinLinearModel& model = seating.model;
  const int guests = static_cast<int>(seating.x.size());
  int count = 1;
  for (int g = 0; g < guests; ++g) count *= tables;
  std::vector<std::vector<double>> out;
  for (int code = 0; code < count; ++code) {
    std::vector<double> x(model.num_columns, 0.0);
    int rest = code;
    for (int g = 0; g < guests; ++g) {
      x[seating.x[g][rest % tables]] = 1;
      rest /= tables;
    }
    // y: each row y - xa - xb >= -1 raises its y to what the row needs.
    for (int i = 0; i < model.num_rows; ++i) {
      const int begin = model.row_starts[i];
      if (model.row_starts[i + 1] - begin != 3) continue;
      const int y = model.row_columns[begin];
      const double need =
          x[model.row_columns[begin + 1]] + x[model.row_columns[begin + 2]] - 1;
      x[y] = std::max(x[y], need);
    }
    out.push_back(x);
  }
  return out;
}

class ColumnBlocksTest : public ::testing::TestWithParam<bool> {};

TEST_P(ColumnBlocksTest, FindsInterchangeableTables) {
  const Seating seating =
      SmallSeating(5, 3, {2, 2, 2}, Dislikes(5, /*alike=*/GetParam()));
  const std::vector<ColumnBlocks> groups = FindColumnBlocks(seating.model);
  ASSERT_EQ(groups.size(), 1u);
  const ColumnBlocks& group = groups[0];
  ASSERT_EQ(group.blocks.size(), 3u);
  // Each block is one table: its x and its y columns.
  const int pairs = 10;
  for (const std::vector<int>& block : group.blocks) {
    EXPECT_EQ(block.size(), static_cast<size_t>(5 + pairs));
  }
  for (int s = 0; s < 3; ++s) {
    for (int t = s + 1; t < 3; ++t) {
      std::vector<int> image(seating.model.num_columns);
      std::iota(image.begin(), image.end(), 0);
      for (size_t r = 0; r < group.blocks[s].size(); ++r) {
        image[group.blocks[s][r]] = group.blocks[t][r];
        image[group.blocks[t][r]] = group.blocks[s][r];
      }
      EXPECT_TRUE(IsModelSymmetry(seating.model, image));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(GuestsApartOrAlike, ColumnBlocksTest,
                         ::testing::Bool());

// Near-symmetries: the tables differ in one datum each time.
TEST(NearSymmetryTest, NearSymmetryIsNoSymmetry) {
  // One table has a seat fewer.
  EXPECT_TRUE(
      FindColumnBlocks(SmallSeating(5, 3, {2, 2, 1}, Dislikes(5)).model)
          .empty() ||
      FindColumnBlocks(SmallSeating(5, 3, {2, 2, 1}, Dislikes(5)).model)[0]
              .blocks.size() == 2);
  // One dislike term at one table is off by an ulp.
  Seating seating = SmallSeating(4, 2, {2, 2}, Dislikes(4));
  const int last = seating.model.num_rows - 1;
  const int k = seating.model.row_starts[last + 1] - 1;
  seating.model.row_values[k] = std::nextafter(-1.0, 0.0);
  EXPECT_TRUE(FindColumnBlocks(seating.model).empty());
  // The swap of the two tables is refused by the exact check.
  std::vector<int> image(seating.model.num_columns);
  std::iota(image.begin(), image.end(), 0);
  const Seating exact = SmallSeating(4, 2, {2, 2}, Dislikes(4));
  const std::vector<ColumnBlocks> groups = FindColumnBlocks(exact.model);
  ASSERT_EQ(groups.size(), 1u);
  for (size_t r = 0; r < groups[0].blocks[0].size(); ++r) {
    image[groups[0].blocks[0][r]] = groups[0].blocks[1][r];
    image[groups[0].blocks[1][r]] = groups[0].blocks[0][r];
  }
  EXPECT_TRUE(IsModelSymmetry(exact.model, image));
  EXPECT_FALSE(IsModelSymmetry(seating.model, image));
  // An objective that prices one table otherwise.
  Seating priced = SmallSeating(4, 2, {2, 2}, Dislikes(4));
  priced.model.objective[priced.x[0][1]] = 1e-9;
  EXPECT_FALSE(IsModelSymmetry(priced.model, image));
}

TEST(IsModelSymmetryTest, RefusesBadPermutations) {
  const Seating seating = SmallSeating(3, 2, {2, 2}, Dislikes(3));
  const int n = seating.model.num_columns;
  std::vector<int> identity(n);
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_TRUE(IsModelSymmetry(seating.model, identity));
  std::vector<int> repeated = identity;
  repeated[0] = 1;
  EXPECT_FALSE(IsModelSymmetry(seating.model, repeated));
  std::vector<int> outside = identity;
  outside[0] = n;
  EXPECT_FALSE(IsModelSymmetry(seating.model, outside));
  EXPECT_FALSE(IsModelSymmetry(seating.model, {0}));
  // Two guests swapped: their dislikes differ.
  std::vector<int> guests = identity;
  for (int t = 0; t < 2; ++t) {
    guests[seating.x[0][t]] = seating.x[1][t];
    guests[seating.x[1][t]] = seating.x[0][t];
  }
  EXPECT_FALSE(IsModelSymmetry(seating.model, guests));
}

// Every seating has an image, of the same cost, that meets the added rows;
// so the optimum over the broken model is the model's, and it cuts points.
TEST(BreakSymmetryTest, KeepsAnImageOfEverySolution) {
  for (const auto& [tables, alike] : std::vector<std::pair<int, bool>>{
           {2, false}, {3, false}, {4, false}, {2, true}, {3, true},
           {4, true}}) {
    SCOPED_TRACE(testing::Message() << tables << " tables, alike " << alike);
    const int guests = 5;
    const Seating seating = SmallSeating(
        guests, tables,
        std::vector<double>(tables, (guests + tables - 1) / tables),
        Dislikes(guests, alike));
    const BrokenSymmetry broken = BreakSymmetry(seating.model);
    ASSERT_EQ(broken.groups.size(), 1u);
    EXPECT_GT(broken.model.num_rows, seating.model.num_rows);
    double best = kInf;
    double best_broken = kInf;
    int feasible = 0;
    int kept = 0;
    for (const std::vector<double>& x : AllSeatings(seating, tables)) {
      if (!Holds(seating.model, x)) continue;
      ++feasible;
      const double value = Objective(seating.model, x);
      best = std::min(best, value);
      if (Holds(broken.model, x)) {
        ++kept;
        best_broken = std::min(best_broken, value);
      }
      const std::vector<double> image = OrderedImage(broken, x);
      EXPECT_TRUE(Holds(broken.model, image));
      EXPECT_EQ(Objective(seating.model, image), value);
    }
    ASSERT_GT(feasible, 0);
    EXPECT_EQ(best_broken, best);
    EXPECT_LT(kept, feasible);
  }
}

TEST(BreakSymmetryTest, LeavesAModelWithoutSymmetryAlone) {
  const Seating seating = SmallSeating(5, 3, {2, 2, 1}, Dislikes(5));
  const BrokenSymmetry broken = BreakSymmetry(seating.model);
  // Two tables of two seats may still be swapped; none with the third.
  for (const ColumnBlocks& group : broken.groups) {
    EXPECT_EQ(group.blocks.size(), 2u);
  }
  for (const std::vector<double>& x : AllSeatings(seating, 3)) {
    if (!Holds(seating.model, x)) continue;
    EXPECT_TRUE(Holds(broken.model, OrderedImage(broken, x)));
  }
}

TEST(BreakSymmetryTest, OrderedImageLeavesOtherPointsAlone) {
  const Seating seating = SmallSeating(3, 2, {2, 2}, Dislikes(3));
  const BrokenSymmetry broken = BreakSymmetry(seating.model);
  ASSERT_EQ(broken.groups.size(), 1u);
  std::vector<double> fractional(seating.model.num_columns, 0.5);
  EXPECT_EQ(OrderedImage(broken, fractional), fractional);
  EXPECT_TRUE(OrderedImage(broken, {}).empty());
}

// COIN-OR's sample seating plan: sixteen guests at five tables of four.
TEST(BreakSymmetryTest, SampleWeddingTables) {
  const std::string path = "/usr/share/coin/Data/Sample/wedding_16.mps";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample data";
  const absl::StatusOr<MPModelProto> proto = MpsFileToMPModelProto(path);
  ASSERT_TRUE(proto.ok());
  const absl::StatusOr<CoinLinearModel> model = BuildCoinLinearModel(*proto);
  ASSERT_TRUE(model.ok());
  const std::vector<ColumnBlocks> groups = FindColumnBlocks(*model);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].blocks.size(), 5u);
  // A table's sixteen seats and its happiness.
  EXPECT_EQ(groups[0].blocks[0].size(), 17u);
  const BrokenSymmetry broken = BreakSymmetry(*model);
  ASSERT_EQ(broken.positions.size(), 1u);
  EXPECT_EQ(broken.positions[0].size(), 16u);
}

}  // namespace
}  // namespace velmora::tesk
