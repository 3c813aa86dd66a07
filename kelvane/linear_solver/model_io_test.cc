// Tests of the MPS and LP readers and writers: exact round trips, the
// meaning of each section, export options, real models and hostile text.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/linear_solver/lp_parser.h"
#include "kelvane/linear_solver/model_exporter.h"
#include "kelvane/linear_solver/mps_reader.h"

namespace velmora {
namespace {

// Infinite bounds are IEEE infinity, so tests compare bounds against kInf with exact equality
// rather than against a large finite value.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Sample model files are read from this directory. A test whose file is absent skips itself rather
// than failing.
constexpr char kSampleDir[] = "/usr/share/coin/Data/Sample";

using ::google::protobuf::util::MessageDifferencer;

// Short test names for parameter tables (the default would print whole
// inputs, some of them a megabyte long).
std::string CaseName(const std::string& text, size_t index) {
  // Builds a short, unique gtest case name. Every non-alphanumeric byte of the first 32 characters
  // becomes '_', and the parameter index goes in front: " UP B x 4\n" at index 0 gives
  // 0__UP_B_x_4_. The index keeps names unique when two inputs share a prefix.
  std::string name;
  for (char c : text.substr(0, 32)) {
    // The cast to unsigned char keeps isalnum defined for bytes above 127.
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return absl::StrCat(index, "_", name);
}

void ExpectSameModel(const MPModelProto& expected, const MPModelProto& actual) {
  MessageDifferencer differencer;
  std::string differences;
  differencer.ReportDifferencesToString(&differences);
  // Uses MessageDifferencer's defaults: doubles must compare equal, and a field set in one message
  // but unset in the other counts as a difference. That is why model builders here set even empty
  // names and false flags explicitly. The collected differences are printed on failure.
  EXPECT_TRUE(differencer.Compare(expected, actual)) << differences;
}

MPVariableProto* AddVariable(MPModelProto* model, const std::string& name,
                             double lb, double ub, double objective,
                             bool is_integer) {
  // Sets all five fields, including a false is_integer and an empty name, so the variable matches
  // what the readers return field for field.
  MPVariableProto* v = model->add_variable();
  v->set_lower_bound(lb);
  v->set_upper_bound(ub);
  v->set_objective_coefficient(objective);
  v->set_is_integer(is_integer);
  v->set_name(name);
  return v;
}

void SetRow(MPConstraintProto* c, double lb, double ub,
            const std::vector<std::pair<int, double>>& terms) {
  c->set_lower_bound(lb);
  c->set_upper_bound(ub);
  // Appends terms in the given order without sorting or merging repeats, so tests can hand writers
  // unsorted and repeated terms.
  for (const auto& [var, coefficient] : terms) {
    c->add_var_index(var);
    c->add_coefficient(coefficient);
  }
}

MPConstraintProto* AddRow(MPModelProto* model, const std::string& name,
                          double lb, double ub,
                          const std::vector<std::pair<int, double>>& terms) {
  MPConstraintProto* c = model->add_constraint();
  c->set_name(name);
  SetRow(c, lb, ub, terms);
  return c;
}

// Builds an indicator: the row [lb, ub] over terms must hold when variable var equals value.
// Neither argument is checked, so tests can also build indicators the writers must refuse, such as
// value 2 or var -1.
void AddIndicator(MPModelProto* model, const std::string& name, int var,
                  int value, double lb, double ub,
                  const std::vector<std::pair<int, double>>& terms) {
  MPGeneralConstraintProto* g = model->add_general_constraint();
  g->set_name(name);
  MPIndicatorConstraint* indicator = g->mutable_indicator_constraint();
  indicator->set_var_index(var);
  indicator->set_var_value(value);
  // The indicator's row carries no name of its own; only the general constraint is named.
  SetRow(indicator->mutable_constraint(), lb, ub, terms);
}

// Every field both formats carry, in the form the readers produce: all
// fields present, terms of a row in variable order (MPS stores columns).
MPModelProto RichModel() {
  // Ten variables, eight rows and two indicators. The renaming test below relies on these counts:
  // variables become V0 to V9, rows C0 to C7, indicators C8 and C9.
  MPModelProto model;
  model.set_name("rich model");
  model.set_objective_name("profit");
  model.set_maximize(true);
  model.set_objective_offset(-2.5);
  AddVariable(&model, "x", 0.0, kInf, 1.0, false);
  // Covers the bound shapes one by one: upper only, negative integer box, binary, free, fixed and
  // an upper bound below the lower.
  AddVariable(&model, "y", -kInf, 4.0, -0.1, false);
  AddVariable(&model, "z", -3.0, -1.0, 0.0, true);
  AddVariable(&model, "b", 0.0, 1.0, 0.0, true);
  AddVariable(&model, "free_var", -kInf, kInf, 1.0 / 3.0, false);
  AddVariable(&model, "fixed", 2.0, 2.0, 0.0, false);
  // A variable with ub < lb (here and crossed below) must be written by both formats. A row with
  // lb > ub is refused by MPS further down.
  AddVariable(&model, "neg_ub", 0.0, -2.0, 0.0, false);
  AddVariable(&model, "unused", 0.0, kInf, 0.0, false);
  // 5e-324 is the smallest positive subnormal double and 1.7976931348623157e308 the largest finite
  // one. Both must survive printing and parsing bit for bit, as must the objective 1e-300.
  AddVariable(&model, "tiny", 5e-324, 1.7976931348623157e308, 1e-300, true);
  AddVariable(&model, "crossed", 3.0, 1.0, 0.0, false);
  AddRow(&model, "le", -kInf, 10.0, {{0, 1.0}, {1, 2.0}, {4, -1.0}});
  // An explicit zero coefficient stays a term and must not be dropped by either writer.
  AddRow(&model, "ge", 0.1, kInf, {{0, 3.0}, {2, 0.0}});
  AddRow(&model, "eq", 7.25, 7.25, {{1, 1.0}, {5, 1.0}});
  AddRow(&model, "range", 0.1, 0.3, {{0, 1.0}, {8, 1.0}});
  // -1e20 is finite here and must not read back as infinity.
  AddRow(&model, "wide_range", -1e20, 1.0, {{2, 1.0}});
  // A free row: both bounds infinite. It must survive as a row, not vanish or turn into an
  // objective.
  AddRow(&model, "free_row", -kInf, kInf, {{4, 1.0}, {6, 1.0}});
  // A row with no terms must still be written and read back with its bound.
  AddRow(&model, "empty", 1.0, kInf, {});
  // The lower bound is negative zero, written on a row whose only term belongs to the crossed
  // variable.
  AddRow(&model, "neg_zero", -0.0, 5.0, {{9, -2.0}});
  // Indicator b == 1 with a one-sided row. The next uses b == 0 with a two-sided row, covering
  // both values and both bound shapes.
  AddIndicator(&model, "on", 3, 1, -kInf, 3.0, {{0, 1.0}, {1, 1.0}});
  AddIndicator(&model, "off", 3, 0, 1.0, 2.0, {{4, 2.0}});
  return model;
}

TEST(ModelIoRoundTrip, MpsGivesBackEveryField) {
  const MPModelProto model = RichModel();
  absl::StatusOr<std::string> text = ExportModelAsMpsFormat(model);
  ASSERT_TRUE(text.ok()) << text.status();
  // Parses the writer's own output. The text is printed on failure so the offending line can be
  // seen.
  absl::StatusOr<MPModelProto> back = MpsDataToMPModelProto(*text);
  ASSERT_TRUE(back.ok()) << back.status() << "\n" << *text;
  ExpectSameModel(model, *back);
}

TEST(ModelIoRoundTrip, LpGivesBackEveryFieldAndTermOrder) {
  MPModelProto model = RichModel();
  // LP keeps the order of terms and repeated terms as they are.
  AddRow(&model, "unsorted", -kInf, 1.0, {{4, 1.0}, {0, -1.0}, {4, 2.0}});
  absl::StatusOr<std::string> text = ExportModelAsLpFormat(model);
  ASSERT_TRUE(text.ok()) << text.status();
  // Unlike MPS, which regroups entries by column, the LP reader must return the unsorted row with
  // its terms in written order, including the repeated variable 4.
  absl::StatusOr<MPModelProto> back = LpDataToMPModelProto(*text);
  ASSERT_TRUE(back.ok()) << back.status() << "\n" << *text;
  ExpectSameModel(model, *back);
}

TEST(ModelIoRoundTrip, UnnamedLpRowsStayUnnamed) {
  MPModelProto model;
  // Empty name, false maximize and zero offset are set explicitly because the readers set these
  // fields and ExpectSameModel counts presence.
  model.set_name("");
  model.set_maximize(false);
  model.set_objective_offset(0.0);
  AddVariable(&model, "x", 0.0, kInf, 0.0, false);
  AddVariable(&model, "y", 0.0, kInf, 0.0, false);
  // Rows that the parser must not run together: an empty row followed by a
  // row that starts with a sign, and rows without a label.
  AddRow(&model, "", 0.0, 1.0, {});
  AddRow(&model, "", -kInf, 3.0, {{1, -1.0}, {0, 1.0}});
  AddRow(&model, "", 2.0, kInf, {});
  AddRow(&model, "", -kInf, 4.0, {{0, -2.0}});
  // Unnamed indicator: x == 0 whenever y is 1. It must be written without a label, and the reader
  // must not invent one.
  AddIndicator(&model, "", 1, 1, 0.0, 0.0, {{0, 1.0}});
  absl::StatusOr<std::string> text = ExportModelAsLpFormat(model);
  ASSERT_TRUE(text.ok()) << text.status();
  absl::StatusOr<MPModelProto> back = LpDataToMPModelProto(*text);
  ASSERT_TRUE(back.ok()) << back.status() << "\n" << *text;
  ExpectSameModel(model, *back);
}

TEST(ModelIoRoundTrip, MpsSumsRepeatedTermsOfARow) {
  MPModelProto model;
  AddVariable(&model, "x", 0.0, kInf, 0.0, false);
  AddVariable(&model, "y", 0.0, kInf, 0.0, false);
  AddRow(&model, "c", -kInf, 1.0, {{1, 1.0}, {0, 2.0}, {1, 3.0}});
  absl::StatusOr<MPModelProto> back =
      MpsDataToMPModelProto(*ExportModelAsMpsFormat(model));
  ASSERT_TRUE(back.ok()) << back.status();
  // Expects two terms: x first, then y with its entries summed, 1 + 3 = 4. The writer lists
  // entries column by column, and an MPS file holds one entry per column and row.
  ASSERT_EQ(back->constraint(0).var_index_size(), 2);
  EXPECT_EQ(back->constraint(0).var_index(0), 0);
  EXPECT_EQ(back->constraint(0).coefficient(0), 2.0);
  EXPECT_EQ(back->constraint(0).var_index(1), 1);
  EXPECT_EQ(back->constraint(0).coefficient(1), 4.0);
}

// Ranges whose width is not exact in floating point still come back exactly.
class MpsRangeTest : public testing::TestWithParam<std::pair<double, double>> {
};

// Each pair becomes one MPS row with a RANGES entry. Both bounds must come back exactly, with no
// tolerance.
TEST_P(MpsRangeTest, BoundsComeBackExactly) {
  const auto [lb, ub] = GetParam();
  MPModelProto model;
  AddVariable(&model, "x", 0.0, kInf, 0.0, false);
  AddRow(&model, "r", lb, ub, {{0, 1.0}});
  absl::StatusOr<std::string> text = ExportModelAsMpsFormat(model);
  ASSERT_TRUE(text.ok()) << text.status();
  absl::StatusOr<MPModelProto> back = MpsDataToMPModelProto(*text);
  ASSERT_TRUE(back.ok()) << back.status();
  EXPECT_EQ(back->constraint(0).lower_bound(), lb);
  EXPECT_EQ(back->constraint(0).upper_bound(), ub);
}

// The pairs include a width that is not exact in binary (0.1 to 0.3), subnormal bounds, and widths
// near the largest double. In -1.7976931348623157e308 to 0, the width equals the largest finite
// double and still fits.
INSTANTIATE_TEST_SUITE_P(
    Ranges, MpsRangeTest,
    testing::Values(std::make_pair(0.1, 0.3), std::make_pair(-1e20, 1.0),
                    std::make_pair(1.0, 1e20), std::make_pair(-0.7, 1e-17),
                    std::make_pair(1e-310, 3e-310),
                    std::make_pair(-1e300, 1e308),
                    std::make_pair(-1.7976931348623157e308, 0.0)),
    [](const auto& info) { return absl::StrCat("case", info.index); });

// Every other range is written: the side nearer to zero comes back exactly,
// the other one within one unit in the last place, and the text read back
// is written again byte for byte.
TEST(ModelIoExport, EveryRangeIsWrittenWithinOneUlp) {
  // Fixed seed, so the same 100000 draws repeat on every run and a failure reproduces.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 30);
  int moved = 0;
  for (int k = 0; k < 100000; ++k) {
    double a;
    double b;
    if (k % 2 == 0) {  // Two decimals, as a modeller writes them.
      // Even rounds give two-decimal values in [-10, 10]: a draw of 0.12345 gives round(123.45) /
      // 100 = 1.23.
      a = std::round(unit(rng) * 1000.0) / 100.0;
      b = std::round(unit(rng) * 1000.0) / 100.0;
    } else {
      // Odd rounds span magnitudes from about 1e-12 to 1e30, so the far bound can dwarf the near
      // one.
      a = unit(rng) * std::pow(10.0, exponent(rng));
      b = unit(rng) * std::pow(10.0, exponent(rng));
    }
    // Equal draws are skipped; only ranges with lb < ub are tested.
    if (a == b) continue;
    const double lb = std::min(a, b);
    const double ub = std::max(a, b);
    MPModelProto model;
    AddVariable(&model, "x", 0.0, kInf, 0.0, false);
    AddRow(&model, "r", lb, ub, {{0, 1.0}});
    absl::StatusOr<std::string> text = ExportModelAsMpsFormat(model);
    ASSERT_TRUE(text.ok()) << text.status();
    absl::StatusOr<MPModelProto> back = MpsDataToMPModelProto(*text);
    ASSERT_TRUE(back.ok()) << back.status();
    const double got_lb = back->constraint(0).lower_bound();
    const double got_ub = back->constraint(0).upper_bound();
    // The bound with the larger magnitude is the far one, the only one allowed to drift. For lb =
    // -0.3, ub = 0.1 the far bound is lb.
    const bool lower_is_far = std::fabs(lb) > std::fabs(ub);
    const double near = lower_is_far ? ub : lb;
    const double far = lower_is_far ? lb : ub;
    const double got_near = lower_is_far ? got_ub : got_lb;
    const double got_far = lower_is_far ? got_lb : got_ub;
    // An exact round trip passes outright. Only ranges that moved get the ulp and re-export
    // checks.
    if (got_lb == lb && got_ub == ub) continue;
    ++moved;
    ASSERT_EQ(got_near, near) << lb << " " << ub;
    // got_far must be exactly one representable step from far, in got_far's direction.
    ASSERT_EQ(std::nextafter(far, got_far), got_far) << lb << " " << ub;
    // Writing the read-back model must give the same bytes. The one-ulp drift happens once and
    // does not grow over repeated round trips.
    absl::StatusOr<std::string> again = ExportModelAsMpsFormat(*back);
    ASSERT_TRUE(again.ok()) << again.status();
    ASSERT_EQ(*again, *text);
  }
  // Some ranges have no exact width (-0.3 <= x <= 0.1 among them).
  EXPECT_GT(moved, 100);
}

TEST(ModelIoExport, RefusesWhatItCannotWrite) {
  MPModelProto model;
  model.set_name("");
  model.set_maximize(false);
  model.set_objective_offset(0.0);
  AddVariable(&model, "x", 0.0, kInf, 0.0, false);
  // Each case copies the base model and adds one row, so it differs from the base in that row
  // alone.
  MPModelProto crossed = model;
  AddRow(&crossed, "c", 2.0, 1.0, {{0, 1.0}});
  // MPS ranges cannot express lb > ub, nor a width beyond the largest
  // double; LP can.
  MPModelProto too_wide = model;
  // The width 1e308 - (-1e308) = 2e308 exceeds the largest double, about 1.8e308, so no finite
  // RANGES value describes it.
  AddRow(&too_wide, "c", -1e308, 1e308, {{0, 1.0}});
  // Both rows must be refused by the MPS writer, yet written by LP and read back unchanged.
  for (const MPModelProto* m : {&crossed, &too_wide}) {
    EXPECT_FALSE(ExportModelAsMpsFormat(*m).ok());
    absl::StatusOr<std::string> lp = ExportModelAsLpFormat(*m);
    ASSERT_TRUE(lp.ok()) << lp.status();
    absl::StatusOr<MPModelProto> back = LpDataToMPModelProto(*lp);
    ASSERT_TRUE(back.ok()) << back.status();
    ExpectSameModel(*m, *back);
  }

  // Each entry breaks the model in one way. Both writers must refuse every one with a non-ok
  // status rather than write text for it.
  std::vector<MPModelProto> bad;
  bad.push_back(model);
  AddRow(&bad.back(), "c", 0.0, 1.0, {{5, 1.0}});  // No variable 5.
  bad.push_back(model);
  // A NaN bound has no number form that either reader accepts.
  bad.back().mutable_variable(0)->set_upper_bound(std::nan(""));
  bad.push_back(model);
  AddRow(&bad.back(), "c", 0.0, 1.0, {{0, std::nan("")}});
  bad.push_back(model);
  AddRow(&bad.back(), "c", 0.0, 1.0, {{0, 1.0}});
  bad.back().mutable_constraint(0)->add_coefficient(2.0);  // Lengths differ.
  bad.push_back(model);
  AddIndicator(&bad.back(), "i", 0, 2, 0.0, 1.0, {{0, 1.0}});  // Value 2.
  bad.push_back(model);
  // Indicator on variable index -1.
  AddIndicator(&bad.back(), "i", -1, 1, 0.0, 1.0, {{0, 1.0}});
  bad.push_back(model);
  // An infinite objective constant is refused by both writers.
  bad.back().set_objective_offset(kInf);
  for (const MPModelProto& m : bad) {
    EXPECT_FALSE(ExportModelAsMpsFormat(m).ok()) << m.DebugString();
    EXPECT_FALSE(ExportModelAsLpFormat(m).ok()) << m.DebugString();
  }
}

// ---------------------------------------------------------------------------
// MPS sections.

constexpr char kFreeMps[] = R"(* A comment line
NAME          sample model
OBJSENSE MAX
ROWS
 N  obj
 L  lim
 G  low
 E  bal
 N  other
 E  ind
COLUMNS
    x  obj  1  lim  1
    x  other  5
    MARKER  'MARKER'  'INTORG'
    k  obj  2  low  1
    k  bal  1
    MARKER  'MARKER'  'INTEND'
    y  lim  1  ind  1
RHS
    RHS  obj  -4  lim  10
    RHS  low  1  bal  2
    RHS  ind  3
RANGES
    RNG  bal  -1.5
BOUNDS
 UP BND k 5
 MI BND y
INDICATORS
 IF ind k 1
ENDATA
)";

// Reads kFreeMps, which uses every section the reader supports, in free format with
// blank-separated fields.
TEST(MpsReader, ReadsEverySection) {
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(kFreeMps);
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->name(), "sample model");
  EXPECT_TRUE(model->maximize());
  EXPECT_EQ(model->objective_offset(), 4.0);  // The objective RHS is -offset.
  // Columns are x, k and y in order of first appearance. Only k lies between INTORG and INTEND, so
  // only k is integer, and its UP line gives it upper bound 5.
  ASSERT_EQ(model->variable_size(), 3);
  EXPECT_EQ(model->variable(0).objective_coefficient(), 1.0);
  EXPECT_FALSE(model->variable(0).is_integer());
  EXPECT_TRUE(model->variable(1).is_integer());
  EXPECT_EQ(model->variable(1).upper_bound(), 5.0);
  // MI frees y's lower bound and leaves its upper bound at the default.
  EXPECT_EQ(model->variable(2).lower_bound(), -kInf);
  // The second N row is dropped with its entries.
  ASSERT_EQ(model->constraint_size(), 3);
  EXPECT_EQ(model->constraint(0).name(), "lim");
  // lim holds entries from x and y.
  EXPECT_EQ(model->constraint(0).var_index_size(), 2);
  EXPECT_EQ(model->constraint(0).upper_bound(), 10.0);
  EXPECT_EQ(model->constraint(1).lower_bound(), 1.0);
  // bal is an E row with rhs 2 and range -1.5, so it becomes [2 - 1.5, 2] = [0.5, 2].
  EXPECT_EQ(model->constraint(2).lower_bound(), 0.5);
  EXPECT_EQ(model->constraint(2).upper_bound(), 2.0);
  // Because the INDICATORS section names row ind, that row leaves the constraint list. It becomes
  // the only general constraint, keeping its name and its E bounds [3, 3].
  ASSERT_EQ(model->general_constraint_size(), 1);
  const MPGeneralConstraintProto& g = model->general_constraint(0);
  EXPECT_EQ(g.name(), "ind");
  // Index 1 is k, the variable named on the IF line.
  EXPECT_EQ(g.indicator_constraint().var_index(), 1);
  EXPECT_EQ(g.indicator_constraint().var_value(), 1);
  EXPECT_EQ(g.indicator_constraint().constraint().lower_bound(), 3.0);
  EXPECT_EQ(g.indicator_constraint().constraint().upper_bound(), 3.0);
}

TEST(MpsReader, ObjectiveSenseAndNameSections) {
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(
      "NAME\nOBJSENSE\n    MAXIMIZE\nOBJNAME\n    second\nROWS\n N first\n"
      " N second\nCOLUMNS\n x first 1 second 2\nENDATA\n");
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_TRUE(model->maximize());
  // OBJNAME picks the N row named second, so x's objective coefficient is the 2 given there, not
  // the 1 in first. OBJSENSE and OBJNAME each take their value from the line below.
  EXPECT_EQ(model->variable(0).objective_coefficient(), 2.0);
  EXPECT_EQ(model->objective_name(), "second");
}

// The objective's name is the N row's (MPS) or the objective's label (LP).
// Writers name an objective without one "COST" (with '_' appended while a
// row has it) and "obj", and read back, those are no name.  A name the
// format cannot carry, or that a row has in MPS, is replaced the same way:
// writing never fails for it.
TEST(ModelIoObjectiveName, TravelsThroughBothFormats) {
  MPModelProto model;
  AddVariable(&model, "x", 0.0, 1.0, 1.0, false);
  // Rows named COST and COST_ take the first two names the MPS writer tries, so its default N row
  // name here is COST__.
  AddRow(&model, "COST", -kInf, 1.0, {{0, 1.0}});
  AddRow(&model, "COST_", -kInf, 1.0, {{0, 1.0}});
  struct Case {
    std::string name;         // Given.
    std::string mps_row;      // The N row written.
    std::string mps_back;     // Read back from MPS.
    std::string lp_label;     // The LP objective label written.
    std::string lp_back;      // Read back from LP.
  };
  // A leading digit (3x) is legal in MPS but not as an LP label, so LP writes obj and reads back
  // no name. MARKER is refused by MPS only. A name with a blank is refused by both.
  const Case cases[] = {
      {"", "COST__", "", "obj", ""},
      {"profit", "profit", "profit", "profit", "profit"},
      {"Δ_z", "Δ_z", "Δ_z", "Δ_z", "Δ_z"},
      {"COST", "COST__", "", "COST", "COST"},  // A row has it in MPS.
      {"a b", "COST__", "", "obj", ""},
      {"MARKER", "COST__", "", "MARKER", "MARKER"},
      {"3x", "3x", "3x", "obj", ""},
      {"obj", "obj", "obj", "obj", ""},
      {std::string("bad\xff"), "COST__", "", "obj", ""},
  };
  // Logging replaced names must neither change the output nor turn a replacement into an error.
  MPModelExportOptions log;
  log.log_invalid_names = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.set_objective_name(c.name);
    absl::StatusOr<std::string> mps = ExportModelAsMpsFormat(model, log);
    ASSERT_TRUE(mps.ok()) << mps.status();
    // Matches the whole N row line, from newline to newline, so a longer name containing c.mps_row
    // does not pass.
    EXPECT_TRUE(absl::StrContains(*mps, absl::StrCat("\n N  ", c.mps_row,
                                                     "\n")))
        << *mps;
    absl::StatusOr<MPModelProto> back = MpsDataToMPModelProto(*mps);
    ASSERT_TRUE(back.ok()) << back.status();
    EXPECT_EQ(back->objective_name(), c.mps_back);
    // Re-exporting what was read must give the same bytes, so a dropped name is replaced the same
    // way again.
    EXPECT_EQ(*ExportModelAsMpsFormat(*back), *mps);

    absl::StatusOr<std::string> lp = ExportModelAsLpFormat(model, log);
    ASSERT_TRUE(lp.ok()) << lp.status();
    // The LP objective label follows a newline and one blank and ends with ": ".
    EXPECT_TRUE(absl::StrContains(*lp, absl::StrCat("\n ", c.lp_label, ": ")))
        << *lp;
    back = LpDataToMPModelProto(*lp);
    ASSERT_TRUE(back.ok()) << back.status();
    EXPECT_EQ(back->objective_name(), c.lp_back);
    EXPECT_EQ(*ExportModelAsLpFormat(*back), *lp);
  }
}

TEST(ModelIoObjectiveName, MpsReadsTheNameOfTheChosenNRow) {
  const std::pair<const char*, const char*> cases[] = {
      {"NAME\nROWS\n N first\n N second\nCOLUMNS\n x first 1\nENDATA\n",
       "first"},
      {"NAME\nOBJNAME second\nROWS\n N first\n N second\nENDATA\n", "second"},
      // "COST" is no name, unless a constraint has it: then "COST_" is.
      {"NAME\nROWS\n N COST\n L c\nENDATA\n", ""},
      {"NAME\nROWS\n L COST\n N COST_\nENDATA\n", ""},
      {"NAME\nROWS\n L COST\n N COST\n", nullptr},  // Duplicate row.
      {"NAME\nROWS\n N COST_\n L c\nENDATA\n", "COST_"},
      {"NAME\nROWS\n N COST\n N other\nOBJNAME other\nENDATA\n", nullptr},
      {"NAME\nROWS\n L c\nENDATA\n", ""},
  };
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(text);
    absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(text);
    // A null expected name marks text that must be refused: a duplicate row COST, or OBJNAME
    // placed after ROWS.
    if (name == nullptr) {
      EXPECT_FALSE(model.ok());
      continue;
    }
    ASSERT_TRUE(model.ok()) << model.status();
    EXPECT_EQ(model->objective_name(), name);
    // An unnamed objective must leave the field unset, not set to an empty string, since
    // ExpectSameModel counts presence.
    EXPECT_EQ(model->has_objective_name(), *name != '\0');
  }
}

// QUADOBJ gives one triangle of Q, QMATRIX both; either way the model holds
// one term per pair: 1/2 Q_ii x_i^2 and Q_ij x_i x_j.
TEST(MpsReader, QuadraticObjectiveSections) {
  // Columns x, y and z (indices 0, 1, 2) each appear in row c, so the quadratic lines name only
  // known columns.
  constexpr char kHead[] =
      "NAME q\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n y c 1\n z c 1\n"
      "RHS\n rhs c 4\n";
  // Both sections describe the same Q: diagonal 2, 0, 6 and an off-diagonal -1 between x and y.
  for (const std::string& section :
       {std::string("QUADOBJ\n x x 2\n y x -1\n z z 6\n"),
        std::string("QMATRIX\n x x 2\n x y -1\n y x -1\n z z 6\n")}) {
    absl::StatusOr<MPModelProto> model =
        MpsDataToMPModelProto(absl::StrCat(kHead, section, "ENDATA\n"));
    ASSERT_TRUE(model.ok()) << model.status();
    const MPQuadraticObjective& q = model->quadratic_objective();
    ASSERT_EQ(q.coefficient_size(), 3) << section;
    // Expected terms: x x 2 halves to 1; the x-y pair appears once with the smaller index first
    // and keeps -1; z z 6 halves to 3.
    EXPECT_EQ(std::vector<int>(q.qvar1_index().begin(), q.qvar1_index().end()),
              (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(std::vector<int>(q.qvar2_index().begin(), q.qvar2_index().end()),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<double>(q.coefficient().begin(),
                                  q.coefficient().end()),
              (std::vector<double>{1.0, -1.0, 3.0}));
  }
  // With no quadratic section, the field must stay unset rather than present and empty.
  absl::StatusOr<MPModelProto> linear = MpsDataToMPModelProto(
      absl::StrCat(kHead, "ENDATA\n"));
  ASSERT_TRUE(linear.ok());
  EXPECT_FALSE(linear->has_quadratic_objective());

  // QUADOBJ lists each pair once, so y x after x y is a duplicate. QMATRIX needs both halves with
  // equal values.
  const std::pair<std::string, std::string> kHostile[] = {
      {"QUADOBJ\n x w 1\n", "unknown column"},
      {"QUADOBJ\n x y nan\n", "invalid number"},
      {"QUADOBJ\n x y inf\n", "infinite"},
      {"QUADOBJ\n x y\n", "column column value"},
      {"QUADOBJ\n x y 1\n y x 1\n", "duplicate quadratic"},
      {"QMATRIX\n x y 1\n", "not symmetric"},
      {"QMATRIX\n x y 1\n y x 2\n", "not symmetric"},
      {"QMATRIX\n y x 1\n", "not symmetric"},
      {"QUADOBJ\n x x 1\nQMATRIX\n x x 1\n", "cannot both"},
  };
  for (const auto& [section, message] : kHostile) {
    absl::StatusOr<MPModelProto> model =
        MpsDataToMPModelProto(absl::StrCat(kHead, section, "ENDATA\n"));
    ASSERT_FALSE(model.ok()) << section;
    EXPECT_TRUE(absl::StrContains(model.status().message(), message))
        << model.status();
  }
  // A quadratic section before COLUMNS cannot name any column and is refused for its position.
  absl::StatusOr<MPModelProto> early =
      MpsDataToMPModelProto("NAME\nROWS\n N o\nQUADOBJ\nENDATA\n");
  ASSERT_FALSE(early.ok());
  EXPECT_TRUE(absl::StrContains(early.status().message(), "before COLUMNS"));
}

// RHS and RANGES: (row type, rhs, range) -> (lower, upper).
class MpsRangeRuleTest
    : public testing::TestWithParam<
          std::tuple<const char*, double, double, double, double>> {};

TEST_P(MpsRangeRuleTest, FollowsTheSignRules) {
  const auto [type, rhs, range, lower, upper] = GetParam();
  // One row of the given type with one rhs and one range value, so each case tests one sign rule.
  const std::string text =
      absl::StrCat("NAME t\nROWS\n N obj\n ", type, " r\nCOLUMNS\n x r 1\n",
                   "RHS\n RHS r ", rhs, "\nRANGES\n RNG r ", range,
                   "\nENDATA\n");
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(text);
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->constraint(0).lower_bound(), lower);
  EXPECT_EQ(model->constraint(0).upper_bound(), upper);
}

// E rows widen upward for a positive range and downward for a negative one: rhs 4 with range -2
// gives [2, 4]. L and G use the range's magnitude, below rhs for L and above for G, so its sign
// has no effect. A zero range keeps an E row at [4, 4].
INSTANTIATE_TEST_SUITE_P(
    Rules, MpsRangeRuleTest,
    testing::Values(std::make_tuple("E", 4.0, 2.0, 4.0, 6.0),
                    std::make_tuple("E", 4.0, -2.0, 2.0, 4.0),
                    std::make_tuple("E", 4.0, 0.0, 4.0, 4.0),
                    std::make_tuple("L", 4.0, 2.0, 2.0, 4.0),
                    std::make_tuple("L", 4.0, -2.0, 2.0, 4.0),
                    std::make_tuple("G", 4.0, 2.0, 4.0, 6.0),
                    std::make_tuple("G", 4.0, -2.0, 4.0, 6.0)),
    [](const auto& info) {
      return CaseName(std::get<0>(info.param), info.index);
    });

// BOUNDS lines -> (lower, upper, integer).
class MpsBoundTest
    : public testing::TestWithParam<
          std::tuple<const char*, double, double, bool>> {};

TEST_P(MpsBoundTest, SetsTheBounds) {
  const auto [lines, lower, upper, integer] = GetParam();
  const std::string text = absl::StrCat(
      "NAME\nROWS\n N obj\nCOLUMNS\n x obj 1\nBOUNDS\n", lines, "ENDATA\n");
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(text);
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->variable(0).lower_bound(), lower);
  EXPECT_EQ(model->variable(0).upper_bound(), upper);
  EXPECT_EQ(model->variable(0).is_integer(), integer);
}

// PL after UP restores an infinite upper bound. BV, LI and UI also make the column integer.
// Lowercase types are accepted, 1e30 stays a finite bound, and Inf and -infinity spelled out read
// as infinities.
INSTANTIATE_TEST_SUITE_P(
    Types, MpsBoundTest,
    testing::Values(
        std::make_tuple(" UP B x 4\n", 0.0, 4.0, false),
        std::make_tuple(" LO B x -1\n", -1.0, kInf, false),
        std::make_tuple(" FX B x 3\n", 3.0, 3.0, false),
        std::make_tuple(" FR B x\n", -kInf, kInf, false),
        std::make_tuple(" MI B x\n", -kInf, kInf, false),
        std::make_tuple(" UP B x 4\n PL B x\n", 0.0, kInf, false),
        std::make_tuple(" BV B x\n", 0.0, 1.0, true),
        std::make_tuple(" LI B x 2\n", 2.0, kInf, true),
        std::make_tuple(" UI B x 9\n", 0.0, 9.0, true),
        // A negative upper bound without a lower bound frees the lower one.
        std::make_tuple(" UP B x -5\n", -kInf, -5.0, false),
        std::make_tuple(" UI B x -5\n", -kInf, -5.0, true),
        std::make_tuple(" LO B x 0\n UP B x -5\n", 0.0, -5.0, false),
        std::make_tuple(" UP B x -5\n LO B x -7\n", -7.0, -5.0, false),
        // Without a set name, and with a value after a type that takes none.
        std::make_tuple(" UP x 4\n", 0.0, 4.0, false),
        std::make_tuple(" FR x\n", -kInf, kInf, false),
        std::make_tuple(" BV B x 1\n", 0.0, 1.0, true),
        std::make_tuple(" up B x 1e30\n", 0.0, 1e30, false),
        std::make_tuple(" UP B x Inf\n LO B x -infinity\n", -kInf, kInf,
                        false)),
    [](const auto& info) {
      return CaseName(std::get<0>(info.param), info.index);
    });

TEST(MpsReader, FixedFormatKeepsNamesWithSpaces) {
  // Fixed-format fields sit at fixed columns, so the blanks inside MY COL and MY ROW belong to the
  // names. The RHS line leaves its set-name field blank.
  constexpr char kFixed[] =
      "NAME          FIXED\n"
      "ROWS\n"
      " N  COST\n"
      " L  MY ROW\n"
      "COLUMNS\n"
      "    MY COL    COST               1.0   MY ROW             2.0\n"
      "RHS\n"
      "              MY ROW             4.0\n"
      "BOUNDS\n"
      " UP           MY COL             3.0\n"
      "ENDATA\n";
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(kFixed);
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->variable(0).name(), "MY COL");
  EXPECT_EQ(model->variable(0).upper_bound(), 3.0);
  EXPECT_EQ(model->constraint(0).name(), "MY ROW");
  EXPECT_EQ(model->constraint(0).upper_bound(), 4.0);
  EXPECT_EQ(model->constraint(0).coefficient(0), 2.0);
}

TEST(MpsReader, WindowsLineEndsAndOpenIntegerBlock) {
  // The carriage returns must not end up in names: the model name must read back as plain t.
  // INTORG without INTEND leaves the block open to the end of COLUMNS, so x is integer.
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(
      "NAME t\r\nROWS\r\n N obj\r\nCOLUMNS\r\n M 'MARKER' 'INTORG'\r\n"
      " x obj 1\r\nRHS\r\nENDATA\r\n");
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->name(), "t");
  EXPECT_TRUE(model->variable(0).is_integer());
}

// Rows and columns with short names and long ones that share a long prefix,
// named in scrambled order in COLUMNS, RHS and BOUNDS: each entry lands on
// its own row, and a repeated long name is still a duplicate.
TEST(MpsReader, ManyNamesLongAndShortInAnyOrder) {
  constexpr int kRows = 3000;
  constexpr int kColumns = 500;
  // Even rows get short names; odd rows get a name sharing a 25-character prefix. Many names
  // therefore differ only after a long common start.
  auto row_name = [](int i) {
    return i % 2 == 0 ? absl::StrCat("r", i)
                      : absl::StrCat("a_long_shared_row_prefix_", i);
  };
  // Every third column gets a short name; the rest share a long prefix.
  auto column_name = [](int j) {
    return j % 3 == 0 ? absl::StrCat("x", j)
                      : absl::StrCat("column_with_a_long_name_", j);
  };
  std::string text = "NAME t\nROWS\n N obj\n";
  for (int i = 0; i < kRows; ++i) {
    absl::StrAppend(&text, " L ", row_name(i), "\n");
  }
  text += "COLUMNS\n";
  std::mt19937 random(3);
  std::vector<std::vector<std::pair<int, double>>> expected(kRows);
  for (int j = 0; j < kColumns; ++j) {
    // The first line of column j gives it objective coefficient j.
    absl::StrAppend(&text, " ", column_name(j), " obj ", j, "\n");
    std::vector<int> rows(kRows);
    for (int i = 0; i < kRows; ++i) rows[i] = i;
    // Shuffling picks 7 distinct rows per column, so no column names a row twice, which would be a
    // duplicate entry.
    std::shuffle(rows.begin(), rows.end(), random);
    for (int k = 0; k < 7; ++k) {
      const int i = rows[k];
      absl::StrAppend(&text, " ", column_name(j), " ", row_name(i), " ",
                      k + 1, "\n");
      // expected[i] fills in column order. The test expects this order for each row's terms after
      // reading MPS.
      expected[i].emplace_back(j, k + 1.0);
    }
  }
  text += "RHS\n";
  // RHS lines run from the last row down in steps of 7 (2999, 2992, ...), out of row order.
  // Unlisted L rows keep upper bound 0.
  for (int i = kRows - 1; i >= 0; i -= 7) {
    absl::StrAppend(&text, " RHS ", row_name(i), " ", i, "\n");
  }
  text += "BOUNDS\n";
  // Every other column from the last (499, 497, ...) gets upper bound j + 0.5.
  for (int j = kColumns - 1; j >= 0; j -= 2) {
    absl::StrAppend(&text, " UP BND ", column_name(j), " ", j + 0.5, "\n");
  }
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(text + "ENDATA\n");
  ASSERT_TRUE(model.ok()) << model.status();
  ASSERT_EQ(model->constraint_size(), kRows);
  ASSERT_EQ(model->variable_size(), kColumns);
  for (int i = 0; i < kRows; ++i) {
    const MPConstraintProto& c = model->constraint(i);
    EXPECT_EQ(c.name(), row_name(i));
    std::vector<std::pair<int, double>> got;
    for (int k = 0; k < c.var_index_size(); ++k) {
      got.emplace_back(c.var_index(k), c.coefficient(k));
    }
    EXPECT_EQ(got, expected[i]) << i;
    // Row i has rhs i only when it lies a multiple of 7 below the last row, matching the RHS loop.
    EXPECT_EQ(c.upper_bound(), (kRows - 1 - i) % 7 == 0 ? i : 0.0) << i;
  }
  for (int j = 0; j < kColumns; ++j) {
    EXPECT_EQ(model->variable(j).name(), column_name(j));
    EXPECT_EQ(model->variable(j).objective_coefficient(), j);
    EXPECT_EQ(model->variable(j).upper_bound(),
              (kColumns - 1 - j) % 2 == 0 ? j + 0.5 : kInf);
  }
  // A long-named row listed twice, with another row between the two lines, must still be caught as
  // a duplicate.
  const std::string again = absl::StrCat(
      "NAME t\nROWS\n N obj\n", " L ", row_name(1), "\n L ", row_name(2),
      "\n L ", row_name(1), "\nENDATA\n");
  model = MpsDataToMPModelProto(again);
  ASSERT_FALSE(model.ok());
  EXPECT_TRUE(absl::StrContains(model.status().message(), "duplicate row"));
}

// Malformed MPS text: an error naming the problem, never a crash.
class MpsHostileTest
    : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(MpsHostileTest, FailsCleanly) {
  const auto& [text, message] = GetParam();
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(text);
  ASSERT_FALSE(model.ok());
  // Every rejection must be InvalidArgument, not another status code and not a crash.
  EXPECT_EQ(model.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_TRUE(absl::StrContains(model.status().message(), message))
      << model.status();
}

std::string MpsWith(const std::string& columns, const std::string& tail = "") {
  return absl::StrCat("NAME t\nROWS\n N obj\n L c\nCOLUMNS\n", columns, tail,
                      "ENDATA\n");
}

// Covers empty text, a missing ENDATA, non-text bytes, bad numbers (nan, 1e999 overflowing, two
// points, two signs), unknown names, duplicates, misplaced sections and a megabyte-long column
// name. When a file holds two errors, the earlier line must be the one reported.
INSTANTIATE_TEST_SUITE_P(
    Inputs, MpsHostileTest,
    testing::Values(
        std::make_pair(std::string(), "empty input"),
        std::make_pair(std::string("NAME t\nROWS\n N obj\n"), "ENDATA"),
        std::make_pair(std::string("ENDATA\n"), "missing ROWS"),
        std::make_pair(std::string("\x7f\x45LF\x02\x01\x01\0\0\0", 10),
                       "invalid character"),
        std::make_pair(std::string("NAME\nROWS\n N o\x01\n"),
                       "invalid character"),
        std::make_pair(MpsWith(" x c nan\n"), "invalid number"),
        std::make_pair(MpsWith(" x c 1e999\n"), "invalid number"),
        std::make_pair(MpsWith(" x c 1.5.5\n"), "invalid number"),
        std::make_pair(MpsWith(" x c +-1\n"), "invalid number"),
        std::make_pair(MpsWith(" x d 1\n"), "unknown row"),
        // The first problem of the file is the one reported, whatever comes
        // after it on later lines or in later sections.
        std::make_pair(MpsWith(" x d 1\n x c 1 c\n"), "line 6: unknown row"),
        std::make_pair(MpsWith(" x c 1\n y d 1\n", "RHS\n c\n"),
                       "line 7: unknown row"),
        std::make_pair(std::string("NAME\nROWS\n N o\nCOLUMNS\n x d 1\n"),
                       "line 5: unknown row"),
        std::make_pair(MpsWith(" x c 1 d 1\n y c nan\n"),
                       "line 6: unknown row"),
        std::make_pair(MpsWith(" x obj 1\n x obj 2\n"),
                       "line 7: duplicate entry for column \"x\" in the "
                       "objective"),
        std::make_pair(MpsWith(" x c 1\n x obj 1 c 2\n"),
                       "line 7: duplicate entry for column \"x\" in row"),
        std::make_pair(MpsWith(" x c 1\n y c 1\n x obj 1\n"),
                       "appears again"),
        std::make_pair(MpsWith(" x c 1 c 2\n"), "duplicate entry"),
        std::make_pair(MpsWith(" x c 1\n", "BOUNDS\n SC B x 1\n"),
                       "semi-continuous"),
        std::make_pair(MpsWith(" x c 1\n", "BOUNDS\n ZZ B x 1\n"),
                       "unknown bound type"),
        std::make_pair(MpsWith(" x c 1\n", "BOUNDS\n UP B y 1\n"),
                       "unknown column"),
        std::make_pair(MpsWith(" x c 1\n", "BOUNDS\n UP x\n"),
                       "needs a value"),
        std::make_pair(MpsWith(" x c 1\n", "RHS\n R1 c 1\n R2 c 2\n"),
                       "second RHS set"),
        std::make_pair(MpsWith(" x c 1\n", "RHS\n c 1\n c 2\n"),
                       "second right-hand side"),
        std::make_pair(MpsWith(" x c 1\n", "RANGES\n R obj 1\n"),
                       "range on objective"),
        std::make_pair(MpsWith(" x c 1\n", "RANGES\n R c inf\n"),
                       "infinite range"),
        std::make_pair(MpsWith(" x c 1\n", "INDICATORS\n IF c x 2\n"),
                       "0 or 1"),
        std::make_pair(MpsWith(" M 'MARKER' 'INTORG'\n M 'MARKER' 'INTORG'\n"),
                       "nested INTORG"),
        std::make_pair(MpsWith(" M 'MARKER' 'INTEND'\n"), "without INTORG"),
        std::make_pair(MpsWith(" x c 1 c\n"), "row/value"),
        std::make_pair(MpsWith(" a b c d e f g h\n"), "too many fields"),
        std::make_pair(std::string("NAME\nROWS\n N o\n N o\nENDATA\n"),
                       "duplicate row"),
        std::make_pair(std::string("NAME\nROWS\n Q o\nENDATA\n"),
                       "invalid row type"),
        std::make_pair(std::string("NAME\nROWS\nROWS\nENDATA\n"),
                       "appears twice"),
        std::make_pair(std::string("NAME\nROWS\n N o\nQSECTION\nENDATA\n"),
                       "not supported"),
        std::make_pair(std::string("NAME\nOBJSENSE SIDEWAYS\nENDATA\n"),
                       "objective sense"),
        std::make_pair(std::string("NAME\nCOLUMNS\n x o 1\nENDATA\n"),
                       "before ROWS"),
        std::make_pair(std::string(" x o 1\nENDATA\n"), "outside"),
        std::make_pair(std::string("NAME\nROWS\n N o\nOBJNAME o\nENDATA\n"),
                       "before ROWS"),
        std::make_pair(std::string("NAME\nOBJNAME p\nROWS\n N o\nENDATA\n"),
                       "not an N row"),
        std::make_pair(
            MpsWith(absl::StrCat(" ", std::string(1 << 20, 'x'), " c 1e\n")),
            "invalid number")),
    [](const auto& info) { return CaseName(info.param.second, info.index); });

// ---------------------------------------------------------------------------
// LP sections.

constexpr char kLp[] = R"(\ A comment
\Problem name: lp sample
Maximize
 profit: 3 x + 2 y - z + 10
Subject To
 cap: x + y + z <= 4
 low: x - y >= -2 \ trailing comment
 -1 <= x + z <= 2.5
 eq: 2 x
   + 3 y = 6
 rev: 8 >= y
 on: b = 1 -> x + y <= 3
 b = 0 -> z >= 1
Bounds
 x <= 40
 -inf <= y <= +inf
 z free
 -5 <= w
 v = 2
Generals
 x
Binary
 b
End
)";

TEST(LpParser, ReadsEverySection) {
  absl::StatusOr<MPModelProto> model = LpDataToMPModelProto(kLp);
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->name(), "lp sample");
  EXPECT_TRUE(model->maximize());
  EXPECT_EQ(model->objective_offset(), 10.0);
  // Variables are numbered by first appearance: x, y, z in the objective, b in an indicator, then
  // w and v, which appear only in Bounds.
  ASSERT_EQ(model->variable_size(), 6);
  const std::vector<std::string> names = {"x", "y", "z", "b", "w", "v"};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(model->variable(j).name(), names[j]);
  EXPECT_EQ(model->variable(2).objective_coefficient(), -1.0);
  EXPECT_EQ(model->variable(0).upper_bound(), 40.0);
  EXPECT_TRUE(model->variable(0).is_integer());
  EXPECT_EQ(model->variable(1).lower_bound(), -kInf);
  EXPECT_EQ(model->variable(2).lower_bound(), -kInf);
  EXPECT_EQ(model->variable(2).upper_bound(), kInf);
  EXPECT_TRUE(model->variable(3).is_integer());
  EXPECT_EQ(model->variable(3).upper_bound(), 1.0);
  EXPECT_EQ(model->variable(4).lower_bound(), -5.0);
  EXPECT_EQ(model->variable(5).lower_bound(), 2.0);
  EXPECT_EQ(model->variable(5).upper_bound(), 2.0);

  // Indicator lines do not count as rows. The unlabeled ranged row keeps an empty name, and eq,
  // split over two lines, reads as one row with coefficient 3 on y.
  ASSERT_EQ(model->constraint_size(), 5);
  EXPECT_EQ(model->constraint(0).name(), "cap");
  EXPECT_EQ(model->constraint(0).upper_bound(), 4.0);
  EXPECT_EQ(model->constraint(1).lower_bound(), -2.0);
  EXPECT_EQ(model->constraint(1).coefficient(1), -1.0);
  EXPECT_EQ(model->constraint(2).name(), "");
  EXPECT_EQ(model->constraint(2).lower_bound(), -1.0);
  EXPECT_EQ(model->constraint(2).upper_bound(), 2.5);
  EXPECT_EQ(model->constraint(3).lower_bound(), 6.0);
  EXPECT_EQ(model->constraint(3).coefficient(1), 3.0);
  // rev: 8 >= y reads as y <= 8 with no lower bound.
  EXPECT_EQ(model->constraint(4).upper_bound(), 8.0);
  EXPECT_EQ(model->constraint(4).lower_bound(), -kInf);

  // The two indicators keep their text order; the unlabeled second one tests value 0.
  ASSERT_EQ(model->general_constraint_size(), 2);
  const MPIndicatorConstraint& on =
      model->general_constraint(0).indicator_constraint();
  EXPECT_EQ(model->general_constraint(0).name(), "on");
  EXPECT_EQ(on.var_index(), 3);
  EXPECT_EQ(on.var_value(), 1);
  EXPECT_EQ(on.constraint().upper_bound(), 3.0);
  EXPECT_EQ(model->general_constraint(1).indicator_constraint().var_value(),
            0);
}

TEST(LpParser, ConstantsMoveToTheRightHandSide) {
  absl::StatusOr<MPModelProto> model = LpDataToMPModelProto(
      "min\n obj: x\nst\n c: x + 2 <= 5\n d: 1 <= 3 + x <= 4\nend\n");
  ASSERT_TRUE(model.ok()) << model.status();
  // x + 2 <= 5 becomes x <= 3. 1 <= 3 + x <= 4 subtracts 3 from both sides, giving [-2, 1].
  EXPECT_EQ(model->constraint(0).upper_bound(), 3.0);
  EXPECT_EQ(model->constraint(1).lower_bound(), -2.0);
  EXPECT_EQ(model->constraint(1).upper_bound(), 1.0);
}

// A section of a kind the model cannot hold, left empty, declares nothing:
// other writers end every MIP with an empty "semi" section.
class LpEmptySectionTest : public testing::TestWithParam<std::string> {};

TEST_P(LpEmptySectionTest, IsAccepted) {
  absl::StatusOr<MPModelProto> model = LpDataToMPModelProto(GetParam());
  ASSERT_TRUE(model.ok()) << model.status();
  // In each input x stays continuous, and y becomes integer from gen with bound 5. The empty bin,
  // semi, semis and sos sections add no variable and no constraint.
  ASSERT_EQ(model->variable_size(), 2);
  EXPECT_EQ(model->constraint_size(), 1);
  EXPECT_FALSE(model->variable(0).is_integer());
  EXPECT_TRUE(model->variable(1).is_integer());
  EXPECT_EQ(model->variable(1).upper_bound(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LpEmptySectionTest,
    testing::Values(
        "max\n obj: +1 x +1 y\nst\n c1: +1 x +2 y <= +7\nbounds\n x <= 3\n"
        " y <= 5\nbin\ngen\n y\nsemi\nend\n",
        "max\n x + y\nst\n x + 2 y <= 7\nbounds\n x <= 3\n y <= 5\n"
        "gen\n y\nSEMI-CONTINUOUS\nend\n",
        "max\n x + y\nst\n x + 2 y <= 7\nsos\nbounds\n x <= 3\n y <= 5\n"
        "semis\ngen\n y\nsemi\nend\n"));

class LpHostileTest
    : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(LpHostileTest, FailsCleanly) {
  const auto& [text, message] = GetParam();
  absl::StatusOr<MPModelProto> model = LpDataToMPModelProto(text);
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_TRUE(absl::StrContains(model.status().message(), message))
      << model.status();
}

// Each pair is an input and a fragment of its error. nan fails as no number at all, while 1e999
// fails as an invalid number. With several unsupported sections, the first non-empty one is named:
// sos after an empty semi.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LpHostileTest,
    testing::Values(
        std::make_pair(std::string(), "empty input"),
        std::make_pair(std::string("\\ only a comment\n"), "empty input"),
        std::make_pair(std::string("Subject To\n c: x <= 1\nEnd\n"),
                       "Minimize or Maximize"),
        std::make_pair(std::string("min\n x\nst\n c: x <= 1\n"), "End"),
        std::make_pair(std::string("min\n x\nst\n c: x <= nan\nend\n"),
                       "expected a number"),
        std::make_pair(std::string("min\n x\nst\n c: x <= 1e999\nend\n"),
                       "invalid number"),
        std::make_pair(std::string("min\n x\nst\n c: x + y\nend\n"),
                       "expected <="),
        std::make_pair(std::string("min\n x\nst\n c: x <= 1\n c: x >= 0\n"
                                   "end\n"),
                       "duplicate row"),
        std::make_pair(std::string("min\n x\nst\n c: 1 <= x >= 2\nend\n"),
                       "two <= or two >="),
        std::make_pair(std::string("min\n x\nst\n c: b = 2 -> x <= 1\nend\n"),
                       "0 or 1"),
        std::make_pair(std::string("min\n [ x ^ 2 ]\nend\n"), "quadratic"),
        std::make_pair(std::string("min\n x\nst\n c: x + <= 1\nend\n"),
                       "after a sign"),
        std::make_pair(std::string("min\n x +\nst\nend\n"), "after a sign"),
        std::make_pair(std::string("min\n x\nbounds\n x <=\nend\n"),
                       "expected a number"),
        std::make_pair(std::string("min\n x\nbounds\n 3 x\nend\n"),
                       "expected <="),
        std::make_pair(std::string("min\n x\nsos\n s1: x:1\nend\n"),
                       "not supported"),
        std::make_pair(std::string("min\n x\nsemi\n x\nend\n"),
                       "section \"semi\" is not supported"),
        std::make_pair(std::string("min\n x\nsemi-continuous\n x\nend\n"),
                       "not supported"),
        std::make_pair(std::string("min\n x\nsemi\nbin\n x\nsos\n s\nend\n"),
                       "section \"sos\" is not supported"),
        std::make_pair(std::string("min\n x\nmax\n y\nend\n"),
                       "second objective"),
        std::make_pair(std::string("min\n x\nst\n c: x <= 1\n\x01\nend\n"),
                       "invalid character"),
        std::make_pair(std::string("min\n x + inf\nend\n"), "not finite"),
        std::make_pair(std::string("min\n x\ngenerals\n 3\nend\n"),
                       "expected a variable"),
        std::make_pair(
            absl::StrCat("min\n x\nst\n c: x <= ",
                         std::string(1 << 20, '9'), "e\nend\n"),
            "invalid number")),
    [](const auto& info) { return CaseName(info.param.second, info.index); });

// ---------------------------------------------------------------------------
// Export options.

TEST(ModelIoExport, ObfuscateRenamesEverything) {
  MPModelExportOptions options;
  options.obfuscate = true;
  const MPModelProto model = RichModel();
  for (bool lp : {false, true}) {
    absl::StatusOr<std::string> text =
        lp ? ExportModelAsLpFormat(model, options)
           : ExportModelAsMpsFormat(model, options);
    ASSERT_TRUE(text.ok()) << text.status();
    // No given name may appear anywhere in the text, including the model title and the objective
    // label.
    EXPECT_FALSE(absl::StrContains(*text, "free_var")) << *text;
    EXPECT_FALSE(absl::StrContains(*text, "rich model")) << *text;
    EXPECT_FALSE(absl::StrContains(*text, "profit")) << *text;
    absl::StatusOr<MPModelProto> back =
        lp ? LpDataToMPModelProto(*text) : MpsDataToMPModelProto(*text);
    ASSERT_TRUE(back.ok()) << back.status();
    // Expected model: title and objective name dropped, variables V0 to V9, rows C0 to C7, and
    // indicators numbered on after the rows, C8 and C9.
    MPModelProto expected = model;
    expected.set_name("");
    // The title is expected present but empty and the objective name absent, hence set_name on one
    // and clear on the other.
    expected.clear_objective_name();
    for (int j = 0; j < expected.variable_size(); ++j) {
      expected.mutable_variable(j)->set_name(absl::StrCat("V", j));
    }
    for (int i = 0; i < expected.constraint_size(); ++i) {
      expected.mutable_constraint(i)->set_name(absl::StrCat("C", i));
    }
    for (int i = 0; i < expected.general_constraint_size(); ++i) {
      // General constraint i becomes C(8 + i), with 8 being RichModel's row count.
      expected.mutable_general_constraint(i)->set_name(
          absl::StrCat("C", expected.constraint_size() + i));
    }
    ExpectSameModel(expected, *back);
  }
}

TEST(ModelIoExport, ShowUnusedVariablesListsThem) {
  const MPModelProto model = RichModel();
  MPModelExportOptions options;
  for (bool lp : {false, true}) {
    auto write = [&](const MPModelExportOptions& o) {
      return lp ? *ExportModelAsLpFormat(model, o)
                : *ExportModelAsMpsFormat(model, o);
    };
    options.show_unused_variables = false;
    EXPECT_FALSE(absl::StrContains(write(options), "Unused variable"));
    options.show_unused_variables = true;
    const std::string text = write(options);
    // The variable named unused is in no row and has a zero objective coefficient, so it must be
    // listed. x is in rows and must not be.
    EXPECT_TRUE(absl::StrContains(text, "Unused variable: unused")) << text;
    EXPECT_FALSE(absl::StrContains(text, "Unused variable: x\n")) << text;
    // The listing is a comment: the model reads back the same.
    absl::StatusOr<MPModelProto> back =
        lp ? LpDataToMPModelProto(text) : MpsDataToMPModelProto(text);
    ASSERT_TRUE(back.ok()) << back.status();
    ExpectSameModel(model, *back);
  }
}

class LpLineLengthTest : public testing::TestWithParam<int> {};

TEST_P(LpLineLengthTest, WrapsAndStillReadsBack) {
  const int max_line_length = GetParam();
  MPModelProto model = RichModel();
  std::vector<std::pair<int, double>> many;
  // 50 terms cycle over the 10 variables, so each appears five times, with coefficients 1.5, 2.5,
  // ..., 50.5. This builds one long row to wrap.
  for (int k = 0; k < 50; ++k) {
    many.emplace_back(k % model.variable_size(), k + 1.5);
  }
  AddRow(&model, "long", -kInf, 100.0, many);
  MPModelExportOptions options;
  options.max_line_length = max_line_length;
  absl::StatusOr<std::string> text = ExportModelAsLpFormat(model, options);
  ASSERT_TRUE(text.ok()) << text.status();
  size_t longest = 0;
  size_t longest_piece = 0;
  for (absl::string_view line : absl::StrSplit(*text, '\n')) {
    // Comment lines start with a backslash and are left out of the length check.
    if (!line.empty() && line[0] == '\\') continue;
    longest = std::max(longest, line.size());
    for (absl::string_view piece : absl::StrSplit(line, " + ")) {
      longest_piece = std::max(longest_piece, piece.size());
    }
  }
  // A length of zero or below turns wrapping off, so the long row must stay on one line.
  if (max_line_length <= 0) {
    EXPECT_GT(longest, 400u);  // The long row stays on one line.
  } else if (max_line_length >= 40) {
    EXPECT_LE(longest, static_cast<size_t>(max_line_length)) << *text;
  }
  absl::StatusOr<MPModelProto> back = LpDataToMPModelProto(*text);
  ASSERT_TRUE(back.ok()) << back.status() << "\n" << *text;
  // Wrapping must not change the model, including the repeated terms of the long row.
  ExpectSameModel(model, *back);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LpLineLengthTest,
                         testing::Values(-1, 0, 1, 10, 40, 80, 10000));

TEST(ModelIoExport, NamesTheFormatCannotCarryAreReplaced) {
  MPModelProto model;
  model.set_maximize(false);
  model.set_objective_offset(0.0);
  // A title with a newline cannot go on the title line and must read back empty.
  model.set_name("two\nlines");
  // Empty, with a blank, repeated, a section word, a leading digit, and a
  // name that a generated one would collide with.
  for (const char* name : {"", "a b", "dup", "dup", "End", "3x", "V0", "ok"}) {
    AddVariable(&model, name, 0.0, kInf, 1.0, false);
  }
  // MARKER is refused as an MPS name; c d has a blank.
  AddRow(&model, "MARKER", -kInf, 1.0, {{0, 1.0}});
  AddRow(&model, "c d", -kInf, 1.0, {{1, 1.0}});
  MPModelExportOptions options;
  options.log_invalid_names = true;
  for (bool lp : {false, true}) {
    absl::StatusOr<std::string> text =
        lp ? ExportModelAsLpFormat(model, options)
           : ExportModelAsMpsFormat(model, options);
    ASSERT_TRUE(text.ok()) << text.status();
    absl::StatusOr<MPModelProto> back =
        lp ? LpDataToMPModelProto(*text) : MpsDataToMPModelProto(*text);
    ASSERT_TRUE(back.ok()) << back.status() << "\n" << *text;
    ASSERT_EQ(back->variable_size(), model.variable_size()) << *text;
    ASSERT_EQ(back->constraint_size(), model.constraint_size()) << *text;
    EXPECT_EQ(back->name(), "");
    // The first dup keeps its name; the second must be renamed.
    EXPECT_EQ(back->variable(2).name(), "dup");
    EXPECT_NE(back->variable(3).name(), "dup");
    // V0 is kept as given, so a generated name must be chosen around it.
    EXPECT_EQ(back->variable(6).name(), "V0");
    EXPECT_EQ(back->variable(7).name(), "ok");
    // All read-back names must differ, so replacements collide neither with each other nor with
    // kept names.
    absl::flat_hash_set<std::string> seen;
    for (const MPVariableProto& v : back->variable()) {
      EXPECT_TRUE(seen.insert(v.name()).second) << v.name();
    }
    // Renaming changes nothing else.
    for (int j = 0; j < model.variable_size(); ++j) {
      EXPECT_EQ(back->variable(j).objective_coefficient(), 1.0);
    }
    // Row c d must still refer to variable 1 after both were renamed.
    EXPECT_EQ(back->constraint(1).var_index(0), 1);
  }
}

TEST(ModelIoExport, EmptyModel) {
  MPModelProto model;
  model.set_name("");
  model.set_maximize(false);
  model.set_objective_offset(0.0);
  // Both formats must write and read a model with no variables or rows and give back the three
  // fields set above.
  for (bool lp : {false, true}) {
    absl::StatusOr<std::string> text =
        lp ? ExportModelAsLpFormat(model) : ExportModelAsMpsFormat(model);
    ASSERT_TRUE(text.ok());
    absl::StatusOr<MPModelProto> back =
        lp ? LpDataToMPModelProto(*text) : MpsDataToMPModelProto(*text);
    ASSERT_TRUE(back.ok()) << back.status() << "\n" << *text;
    ExpectSameModel(model, *back);
  }
}

// ---------------------------------------------------------------------------
// Files, real models, damaged text.

TEST(ModelIoFiles, ReadWhatWasWrittenAndRefuseMissingFiles) {
  // Files go to the system temp directory and are removed after both reads.
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string mps_path = (dir / "kelvane_model_io_test.mps").string();
  const std::string lp_path = (dir / "kelvane_model_io_test.lp").string();
  const MPModelProto model = RichModel();
  for (const auto& [path, text] :
       {std::make_pair(mps_path, *ExportModelAsMpsFormat(model)),
        std::make_pair(lp_path, *ExportModelAsLpFormat(model))}) {
    // Binary mode writes the bytes unchanged, with no line-end translation.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  absl::StatusOr<MPModelProto> from_mps = MpsFileToMPModelProto(mps_path);
  ASSERT_TRUE(from_mps.ok()) << from_mps.status();
  ExpectSameModel(model, *from_mps);
  absl::StatusOr<MPModelProto> from_lp = LpFileToMPModelProto(lp_path);
  ASSERT_TRUE(from_lp.ok()) << from_lp.status();
  ExpectSameModel(model, *from_lp);
  std::remove(mps_path.c_str());
  std::remove(lp_path.c_str());

  EXPECT_FALSE(MpsFileToMPModelProto("/nonexistent/model.mps").ok());
  EXPECT_FALSE(LpFileToMPModelProto("/nonexistent/model.lp").ok());
  // A directory path must give an error status, like a missing file.
  EXPECT_FALSE(MpsFileToMPModelProto(dir.string()).ok());
  EXPECT_FALSE(LpFileToMPModelProto(dir.string()).ok());
}

// Counts expected from one sample file under kSampleDir.
struct SampleCase {
  const char* file;
  int constraints;
  int variables;
  int integers;
  double objective_offset;
};

class CoinSampleTest : public testing::TestWithParam<SampleCase> {};

TEST_P(CoinSampleTest, ReadsWithTheRightCountsAndRoundTrips) {
  const SampleCase& c = GetParam();
  const std::string path = absl::StrCat(kSampleDir, "/", c.file);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " missing";
  const bool is_lp = absl::EndsWith(path, ".lp");
  absl::StatusOr<MPModelProto> model =
      is_lp ? LpFileToMPModelProto(path) : MpsFileToMPModelProto(path);
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->constraint_size(), c.constraints);
  EXPECT_EQ(model->variable_size(), c.variables);
  int integers = 0;
  // Adding a bool counts 1 for each integer variable.
  for (const MPVariableProto& v : model->variable()) integers += v.is_integer();
  EXPECT_EQ(integers, c.integers);
  // The offset is compared exactly; the file named e226.mps further down is checked with a
  // tolerance instead.
  EXPECT_EQ(model->objective_offset(), c.objective_offset);

  absl::StatusOr<MPModelProto> via_mps =
      MpsDataToMPModelProto(*ExportModelAsMpsFormat(*model));
  ASSERT_TRUE(via_mps.ok()) << via_mps.status();
  absl::StatusOr<MPModelProto> via_lp =
      LpDataToMPModelProto(*ExportModelAsLpFormat(*model));
  ASSERT_TRUE(via_lp.ok()) << via_lp.status();
  // Only models read from MPS are compared with their MPS round trip. A model read from LP may
  // hold row terms out of variable order or repeated, and MPS gives those back sorted and merged.
  if (!is_lp) ExpectSameModel(*model, *via_mps);
  // "obj", LP's label for an objective without a name, reads back as none.
  MPModelProto expected_via_lp = *model;
  if (expected_via_lp.objective_name() == "obj") {
    expected_via_lp.clear_objective_name();
  }
  ExpectSameModel(expected_via_lp, *via_lp);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CoinSampleTest,
    testing::Values(SampleCase{"afiro.mps", 27, 32, 0, 0.0},
                    SampleCase{"p0033.mps", 16, 33, 33, 0.0},
                    SampleCase{"exmip1.mps", 5, 8, 2, 0.0},
                    SampleCase{"lseu.mps", 28, 89, 89, 0.0},
                    SampleCase{"nw460.mps", 2, 9, 9, 0.0},
                    SampleCase{"galenetbnds.mps", 26, 8, 0, 0.0},
                    SampleCase{"exmip1.lp", 5, 10, 2, 0.0},
                    SampleCase{"block_milp.lp", 20, 40, 40, 0.0}),
    [](const testing::TestParamInfo<SampleCase>& info) {
      // Test names may hold only letters, digits and '_', so exmip1.mps becomes exmip1_mps.
      std::string name = info.param.file;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(CoinSamples, ObjectiveConstantComesFromTheObjectiveRhs) {
  const std::string path = absl::StrCat(kSampleDir, "/e226.mps");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " missing";
  absl::StatusOr<MPModelProto> model = MpsFileToMPModelProto(path);
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->constraint_size(), 223);
  EXPECT_EQ(model->variable_size(), 282);
  // EXPECT_DOUBLE_EQ allows a few ulps, since the offset is the negated objective RHS parsed from
  // the file.
  EXPECT_DOUBLE_EQ(model->objective_offset(), 7.113);
}

// Damaged versions of valid text (bytes replaced, lines cut or repeated)
// either read or fail; whatever reads must also export.
TEST(ModelIoHostile, DamagedTextNeverCrashes) {
  const MPModelProto model = RichModel();
  // The two writers' texts for RichModel plus the two hand-written samples. Rounds cycle through
  // the four.
  const std::vector<std::string> sources = {
      *ExportModelAsMpsFormat(model), *ExportModelAsLpFormat(model), kFreeMps,
      kLp};
  std::mt19937 random(12345);
  const std::string alphabet = " \n\t:+-<>=.e019xXNAME'[]\\\0\xff";
  int parsed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = sources[round % sources.size()];
    // One to four edits per round. An edit that empties the text ends the loop.
    const int edits = 1 + random() % 4;
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t pos = random() % text.size();
      // An edit replaces one byte, cuts the text at pos, repeats up to 39 bytes starting at pos,
      // or erases up to 19.
      switch (random() % 4) {
        case 0:
          text[pos] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.resize(pos);
          break;
        case 2:
          text.insert(pos, text.substr(pos, random() % 40));
          break;
        default:
          text.erase(pos, random() % 20);
          break;
      }
    }
    // Each damaged text goes to both readers, so MPS text given to the LP reader, and the reverse,
    // must also fail cleanly.
    for (bool lp : {false, true}) {
      absl::StatusOr<MPModelProto> back =
          lp ? LpDataToMPModelProto(text) : MpsDataToMPModelProto(text);
      // Only parsed models are exported; the export results are ignored, since only not crashing
      // is tested.
      if (!back.ok()) continue;
      ++parsed;
      (void)ExportModelAsMpsFormat(*back);
      (void)ExportModelAsLpFormat(*back);
    }
  }
  EXPECT_GT(parsed, 0);  // Some damage is harmless; the rest must fail.
}

// Not a timed test: prints the reading speed of a generated MPS model for
// the record; the benchmark proper lives in bench/.
TEST(MpsReaderSpeed, PrintsMegabytesPerSecond) {
  std::string text = "NAME big\nROWS\n N obj\n";
  constexpr int kRows = 20000;
  constexpr int kColumns = 100000;
  // 20000 L rows, then 100000 columns with 9 lines each (objective plus 8 entries), about 900000
  // COLUMNS lines.
  for (int i = 0; i < kRows; ++i) absl::StrAppend(&text, " L r", i, "\n");
  text += "COLUMNS\n";
  std::mt19937 random(7);
  for (int j = 0; j < kColumns; ++j) {
    absl::StrAppend(&text, "    column_", j, " obj ", j % 7, "\n");
    for (int k = 0; k < 8; ++k) {
      // For each column, rows (j * 8 + k) % 20000 are 8 distinct rows, so no duplicate entry is
      // written. Values 0.5 + n / 7.0, with n below 1000, need many digits to print.
      absl::StrAppend(&text, "    column_", j, " r", (j * 8 + k) % kRows,
                      " ", 0.5 + random() % 1000 / 7.0, "\n");
    }
  }
  text += "RHS\n";
  for (int i = 0; i < kRows; ++i) {
    absl::StrAppend(&text, "    RHS r", i, " 1\n");
  }
  text += "ENDATA\n";
  // Only the read is timed, not building the text.
  const auto start = std::chrono::steady_clock::now();
  absl::StatusOr<MPModelProto> model = MpsDataToMPModelProto(text);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(model->variable_size(), kColumns);
  // Prints the speed without asserting on it, so a slow machine does not fail the test.
  std::cout << "MPS read: " << text.size() / 1e6 << " MB in " << seconds
            << " s = " << text.size() / 1e6 / seconds << " MB/s\n";
}

}  // namespace
}  // namespace velmora
