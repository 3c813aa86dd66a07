/*
 * Tests for the Fennix model builder and IsConsistentModel: index checks throwing
 * std::out_of_range, how the three term adders differ, enforced constraints stored as indicator
 * general constraints, refusal of inconsistent protos, proto file round trips and ClearObjective.
 * Each test builds its own builder or proto, so no state is shared between them.
 */
#include "kelvane/linear_solver/model_builder.h"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora::tesk {
namespace {

void AddTwoVariables(Fennix* b) {
  b->AddVar();
  b->AddVar();
}

// With one variable, index 1 and -1 name nothing. With no constraints yet, index 0 names nothing.
// The new constraint c is valid, but the term's variable 1 still is not.
TEST(FennixTest, IndicesAreChecked) {
  Fennix b;
  b.AddVar();
  EXPECT_THROW(b.SetVarLowerBound(1, 0.0), std::out_of_range);
  EXPECT_THROW(b.VarName(-1), std::out_of_range);
  EXPECT_THROW(b.ConstraintName(0), std::out_of_range);
  const int c = b.AddLinearConstraint();
  EXPECT_THROW(b.AddConstraintTerm(c, 1, 1.0), std::out_of_range);
  EXPECT_THROW(b.EnforcedConstraintName(0), std::out_of_range);
  EXPECT_THROW(b.AddHint(3, 1.0), std::out_of_range);
}

// Trace: the two appends on variable 0 keep both terms and the zero term on variable 1 is dropped,
// giving {0, 0}. SafeAdd then folds 0.5 into the first of them (1.0 becomes 1.5).
// SetConstraintCoefficient merges both into a single term 7.0 before variable 1 is added.
TEST(FennixTest, TermAddersAppendAddOrReplace) {
  Fennix b;
  b.AddVar();
  b.AddVar();
  const int c = b.AddLinearConstraint();
  b.AddConstraintTerm(c, 0, 1.0);
  b.AddConstraintTerm(c, 0, 2.0);
  b.AddConstraintTerm(c, 1, 0.0);
  EXPECT_EQ(b.ConstraintVarIndices(c), (std::vector<int>{0, 0}));
  b.SafeAddConstraintTerm(c, 0, 0.5);
  EXPECT_EQ(b.ConstraintCoefficients(c), (std::vector<double>{1.5, 2.0}));
  b.SetConstraintCoefficient(c, 0, 7.0);
  b.SetConstraintCoefficient(c, 1, 3.0);
  EXPECT_EQ(b.ConstraintVarIndices(c), (std::vector<int>{0, 1}));
  EXPECT_EQ(b.ConstraintCoefficients(c), (std::vector<double>{7.0, 3.0}));
}

// The enforced constraint is general constraint 0, and an indicator value of true is stored as
// var_value 1. A general constraint appended without an indicator is not reported as enforced.
TEST(FennixTest, EnforcedConstraintsAreIndicators) {
  Fennix b;
  b.AddVar();
  const int e = b.AddEnforcedLinearConstraint();
  EXPECT_TRUE(b.IsEnforcedConstraint(e));
  b.SetEnforcedIndicatorVariableIndex(e, 0);
  b.SetEnforcedIndicatorValue(e, true);
  b.SafeAddEnforcedConstraintTerm(e, 0, 2.0);
  const MPIndicatorConstraint& ind =
      b.model().general_constraint(e).indicator_constraint();
  EXPECT_EQ(ind.var_index(), 0);
  EXPECT_EQ(ind.var_value(), 1);
  EXPECT_EQ(ind.constraint().coefficient(0), 2.0);
  b.mutable_model()->add_general_constraint();  // No indicator.
  EXPECT_FALSE(b.IsEnforcedConstraint(1));
}

// Each step flips the verdict: variable 1 is out of range with one variable, then the coefficient
// count is missing, then the negative indicator index.
TEST(FennixTest, InconsistentModelsAreRefused) {
  MPModelProto model;
  model.add_variable();
  std::string error;
  EXPECT_TRUE(IsConsistentModel(model, &error));
  model.add_constraint()->add_var_index(1);
  EXPECT_FALSE(IsConsistentModel(model, &error));
  model.mutable_constraint(0)->set_var_index(0, 0);
  EXPECT_FALSE(IsConsistentModel(model, &error));  // No coefficient.
  model.mutable_constraint(0)->add_coefficient(1.0);
  EXPECT_TRUE(IsConsistentModel(model, &error));
  model.add_general_constraint()->mutable_indicator_constraint()->set_var_index(
      -1);
  EXPECT_FALSE(IsConsistentModel(model, &error));
}

// The ".pb" and ".textproto" suffixes exercise the binary and text paths. Equal serialized bytes
// show the round trip is exact. A failed read must leave both variables in place.
TEST(FennixTest, ProtoFileRoundTripAndFailedReadKeepsTheModel) {
  Fennix b;
  AddTwoVariables(&b);
  b.SetVarName(1, "y");
  b.SetMaximize(true);
  for (const std::string suffix : {".pb", ".textproto"}) {
    const std::string path = ::testing::TempDir() + "/model_builder" + suffix;
    ASSERT_TRUE(b.WriteModelToProtoFile(path));
    Fennix other;
    ASSERT_TRUE(other.ReadModelFromProtoFile(path));
    EXPECT_EQ(other.model().SerializeAsString(), b.model().SerializeAsString());
    std::remove(path.c_str());
  }
  EXPECT_FALSE(b.ReadModelFromProtoFile("/nonexistent/model.pb"));
  EXPECT_EQ(b.num_variables(), 2);
}

TEST(FennixTest, ClearObjective) {
  Fennix b;
  AddTwoVariables(&b);
  b.SetVarObjectiveCoefficient(0, 3.0);
  b.SetObjectiveOffset(1.0);
  b.ClearObjective();
  EXPECT_FALSE(b.model().variable(0).has_objective_coefficient());
  EXPECT_EQ(b.ObjectiveOffset(), 0.0);
}

}  // namespace
}  // namespace velmora::tesk
