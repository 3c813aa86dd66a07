/*
 * Tests the MPS conversion on one small model with integer and infinite bounds, a maximised
 * objective with an offset, one linear constraint and one indicator constraint. A write and a read
 * must give back the same serialized bytes, the MPModelProto mapping must carry names, integrality
 * and the indicator, and refusals must name their cause.
 */
#include "kelvane/trellum/model_proto_mps.h"

#include <cmath>
#include <limits>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "gtest/gtest.h"

namespace velmora::trellum {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The model's elements carry no names, so the writer emits V0, V1, C0 and I0 and the reader turns
// those back into no names; with ids 0..n-1 this is what lets RoundTrip compare serialized bytes.
ModelProto SmallModel() {
  ModelProto model;
  model.set_name("small");
  VariablesProto* v = model.mutable_variables();
  for (int j = 0; j < 2; ++j) {
    v->add_ids(j);
    // Variable 0 is integer in [0, 1], and variable 1 is continuous in (-inf, 4].
    v->add_lower_bounds(j == 0 ? 0.0 : -kInf);
    v->add_upper_bounds(j == 0 ? 1.0 : 4.0);
    v->add_integers(j == 0);
  }
  model.mutable_objective()->set_maximize(true);
  model.mutable_objective()->set_offset(1.5);
  model.mutable_objective()->mutable_linear_coefficients()->add_ids(1);
  model.mutable_objective()->mutable_linear_coefficients()->add_values(2.0);
  LinearConstraintsProto* c = model.mutable_linear_constraints();
  c->add_ids(0);
  c->add_lower_bounds(-1.0);
  c->add_upper_bounds(3.0);
  SparseDoubleMatrixProto* a = model.mutable_linear_constraint_matrix();
  for (int j = 0; j < 2; ++j) {
    a->add_row_ids(0);
    a->add_column_ids(j);
    a->add_coefficients(j + 1.0);
  }
  // Indicator 0 enforces x1 <= 2 when variable 0 equals 0, because activate_on_zero is set.
  IndicatorConstraintProto& ic = (*model.mutable_indicator_constraints())[0];
  ic.set_indicator_id(0);
  ic.set_activate_on_zero(true);
  ic.mutable_expression()->add_ids(1);
  ic.mutable_expression()->add_values(1.0);
  ic.set_lower_bound(-kInf);
  ic.set_upper_bound(2.0);
  return model;
}

TEST(ModelProtoMpsTest, RoundTrip) {
  const ModelProto model = SmallModel();
  absl::StatusOr<std::string> text = ModelProtoToMps(model);
  ASSERT_TRUE(text.ok()) << text.status();
  // The indicator row names I0, its indicator V0 and the value 0 that activate_on_zero maps to.
  EXPECT_TRUE(absl::StrContains(*text, "INDICATORS\n IF I0 V0 0\n")) << *text;
  absl::StatusOr<ModelProto> back = MpsToModelProto(*text);
  ASSERT_TRUE(back.ok()) << back.status();
  EXPECT_EQ(back->SerializeAsString(), model.SerializeAsString())
      << back->DebugString();
}

TEST(ModelProtoMpsTest, MapsToTheLinearModel) {
  absl::StatusOr<MPModelProto> mp = ModelProtoToMPModelProto(SmallModel());
  ASSERT_TRUE(mp.ok()) << mp.status();
  ASSERT_EQ(mp->variable_size(), 2);
  EXPECT_EQ(mp->variable(0).name(), "V0");
  EXPECT_TRUE(mp->variable(0).is_integer());
  EXPECT_EQ(mp->variable(1).objective_coefficient(), 2.0);
  EXPECT_TRUE(mp->maximize());
  ASSERT_EQ(mp->general_constraint_size(), 1);
  EXPECT_EQ(mp->general_constraint(0).indicator_constraint().var_value(), 0);
}

TEST(ModelProtoMpsTest, RefusalsNameTheCause) {
  ModelProto model = SmallModel();
  model.mutable_variables()->set_lower_bounds(1, std::nan(""));
  absl::StatusOr<std::string> text = ModelProtoToMps(model);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(text.status().message(), "lower bound of variable 1: NaN");

  // The third line is the first one the reader cannot parse, and the message must point at it.
  absl::StatusOr<ModelProto> read = MpsToModelProto("NAME\nROWS\n X c\n");
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(absl::StrContains(read.status().message(), "MPS line 3"))
      << read.status();
}

}  // namespace
}  // namespace velmora::trellum
