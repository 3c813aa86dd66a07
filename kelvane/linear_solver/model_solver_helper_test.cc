/*
 * Exercises the helper end to end with CLP and CBC, together with the model builder and parameter
 * parser it depends on. Small hand-solved models fix the expected objective, values, duals and
 * activities. Parameterized suites push one invalid edit of a base LP, or one enforced-constraint
 * variant, through both solver names. Further tests cover the rows BuildCoinLinearModel proves
 * infeasible before solving, the key=value parameter list, unknown names, a throwing log callback,
 * and the solver chosen by a request.
 */
#include "kelvane/linear_solver/model_solver_helper.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/linear_solver/coin_model.h"
#include "kelvane/linear_solver/coin_solvers.h"
#include "kelvane/linear_solver/linear_solver.pb.h"

namespace velmora::tesk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

MPVariableProto* AddVar(MPModelProto* m, double lb, double ub, double obj,
                        bool integer = false) {
  MPVariableProto* v = m->add_variable();
  v->set_lower_bound(lb);
  v->set_upper_bound(ub);
  v->set_objective_coefficient(obj);
  v->set_is_integer(integer);
  return v;
}

// Indices and coefficients are appended as given, without checking that their counts match.
MPConstraintProto* AddRow(MPModelProto* m, std::vector<int> vars,
                          std::vector<double> coeffs, double lb, double ub) {
  MPConstraintProto* c = m->add_constraint();
  for (int v : vars) c->add_var_index(v);
  for (double a : coeffs) c->add_coefficient(a);
  c->set_lower_bound(lb);
  c->set_upper_bound(ub);
  return c;
}

// max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x <= 3,  y >= 0.
MPModelProto SmallLp() {
  // Optimum x = 3, y = 1: x sits at its bound and both rows are tight (3 + 1 = 4, 3 + 3 = 6), so
  // the objective is 9 + 2 = 11.
  MPModelProto m;
  m.set_maximize(true);
  AddVar(&m, 0, 3, 3);
  AddVar(&m, 0, kInf, 2);
  AddRow(&m, {0, 1}, {1, 1}, -kInf, 4);
  AddRow(&m, {0, 1}, {1, 3}, -kInf, 6);
  return m;
}

TEST(ModelSolverHelperTest, LpValuesDualsAndActivities) {
  // Uppercase works because the constructor lowercases the name.
  ModelSolverHelper helper("CLP");
  ASSERT_TRUE(helper.SolverIsSupported());
  helper.SolveModel(SmallLp());
  ASSERT_EQ(helper.status(), OPTIMAL);
  EXPECT_NEAR(helper.objective_value(), 11.0, 1e-9);
  EXPECT_NEAR(helper.variable_value(0), 3.0, 1e-9);
  EXPECT_NEAR(helper.variable_value(1), 1.0, 1e-9);
  // The objective gains 2/3 per unit of the second row's right-hand side.
  EXPECT_NEAR(helper.dual_value(1), 2.0 / 3.0, 1e-9);
  // y is basic, so its cost 2 equals 3 times the second row's dual when the first row's dual is 0;
  // x's reduced cost is then 3 - 2/3.
  EXPECT_NEAR(helper.reduced_cost(0), 3.0 - 2.0 / 3.0, 1e-9);
  EXPECT_NEAR(helper.activity(0), 4.0, 1e-9);
  EXPECT_NEAR(helper.activity(1), 6.0, 1e-9);
  // Index 2 is past the two variables; -1 checks the lower end for activities.
  EXPECT_THROW(helper.variable_value(2), std::out_of_range);
  EXPECT_THROW(helper.activity(-1), std::out_of_range);
}

TEST(ModelSolverHelperTest, NoSolutionAccessorsThrow) {
  // Before any solve there is no response, status is UNKNOWN_STATUS, and accessors throw
  // std::logic_error, not std::out_of_range.
  ModelSolverHelper helper("cbc");
  EXPECT_FALSE(helper.has_response());
  EXPECT_EQ(helper.status(), UNKNOWN_STATUS);
  EXPECT_THROW(helper.variable_value(0), std::logic_error);
  MPModelProto m;
  AddVar(&m, 0, 1, 1);
  AddRow(&m, {0}, {1}, 2, kInf);  // infeasible
  // x in [0, 1] cannot reach 2; an INFEASIBLE response holds no solution, so even index 0 throws
  // std::logic_error.
  helper.SolveModel(m);
  EXPECT_EQ(helper.status(), INFEASIBLE);
  EXPECT_THROW(helper.variable_value(0), std::logic_error);
  EXPECT_THROW(helper.activity(0), std::logic_error);
}

// One named edit of SmallLp that must make it invalid; name becomes the test suffix.
struct InvalidCase {
  const char* name;
  void (*edit)(MPModelProto*);
};

class InvalidModelTest : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidModelTest, GivesModelInvalid) {
  MPModelProto m = SmallLp();
  GetParam().edit(&m);
  // The builder itself must reject the edit; the build check precedes the split by solver, so both
  // names must then report MODEL_INVALID with non-empty text.
  EXPECT_FALSE(BuildCoinLinearModel(m).ok());
  for (const char* solver : {"clp", "cbc"}) {
    ModelSolverHelper helper(solver);
    helper.SolveModel(m);
    EXPECT_EQ(helper.status(), MODEL_INVALID) << solver;
    EXPECT_FALSE(helper.status_string().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidModelTest,
    testing::Values(
        InvalidCase{"index",
                    [](MPModelProto* m) {
                      // Variable 7 does not exist in a two-variable model.
                      m->mutable_constraint(0)->set_var_index(1, 7);
                    }},
        InvalidCase{"negative_index",
                    [](MPModelProto* m) {
                      m->mutable_constraint(0)->set_var_index(0, -1);
                    }},
        InvalidCase{"sizes",
                    [](MPModelProto* m) {
                      // Row 0 then has three coefficients for two indices.
                      m->mutable_constraint(0)->add_coefficient(1.0);
                    }},
        InvalidCase{"nan_bound",
                    [](MPModelProto* m) {
                      m->mutable_variable(0)->set_lower_bound(std::nan(""));
                    }},
        InvalidCase{"crossed_bounds",
                    [](MPModelProto* m) {
                      m->mutable_variable(1)->set_lower_bound(5);
                      m->mutable_variable(1)->set_upper_bound(1);
                    }},
        InvalidCase{"crossed_row",
                    [](MPModelProto* m) {
                      // Row 1 becomes 9 <= x + 3y <= 6.
                      m->mutable_constraint(1)->set_lower_bound(9);
                    }},
        InvalidCase{"inf_lower",
                    [](MPModelProto* m) {
                      m->mutable_variable(0)->set_lower_bound(kInf);
                    }},
        InvalidCase{"nan_coefficient",
                    [](MPModelProto* m) {
                      m->mutable_constraint(1)->set_coefficient(0,
                                                                std::nan(""));
                    }},
        InvalidCase{"inf_objective",
                    [](MPModelProto* m) {
                      m->mutable_variable(0)->set_objective_coefficient(kInf);
                    }},
        InvalidCase{"huge_coefficient",
                    [](MPModelProto* m) {
                      // This and the next two cases set magnitudes (a 1e13 coefficient, a -1e29
                      // cost, a 1e12 integer bound) that the builder must refuse.
                      m->mutable_constraint(0)->set_coefficient(0, 1e13);
                    }},
        InvalidCase{"huge_objective",
                    [](MPModelProto* m) {
                      m->mutable_variable(1)->set_objective_coefficient(-1e29);
                    }},
        InvalidCase{"huge_integer_bound",
                    [](MPModelProto* m) {
                      m->mutable_variable(1)->set_is_integer(true);
                      m->mutable_variable(1)->set_upper_bound(1e12);
                    }},
        InvalidCase{"hint_index",
                    [](MPModelProto* m) {
                      // The hint names variable 4 of two.
                      m->mutable_solution_hint()->add_var_index(4);
                      m->mutable_solution_hint()->add_var_value(1);
                    }},
        InvalidCase{
            "indicator_not_boolean",
            [](MPModelProto* m) {
              auto* ind =
                  m->add_general_constraint()->mutable_indicator_constraint();
              ind->set_var_index(1);  // continuous, unbounded
              ind->set_var_value(1);
            }},
        InvalidCase{
            "indicator_unbounded_activity",
            [](MPModelProto* m) {
              // Adds Boolean z as variable 2; the enforced row y <= 2 is over y, which has no
              // upper bound, so the row's activity has no finite range.
              AddVar(m, 0, 1, 0, true);
              auto* ind =
                  m->add_general_constraint()->mutable_indicator_constraint();
              ind->set_var_index(2);
              ind->set_var_value(1);
              ind->mutable_constraint()->add_var_index(1);  // y >= 0
              ind->mutable_constraint()->add_coefficient(1);
              ind->mutable_constraint()->set_upper_bound(2);
            }}),
    [](const testing::TestParamInfo<InvalidCase>& info) {
      // The case name becomes the test suffix.
      return std::string(info.param.name);
    });

// Enforced constraints over x in [0, 10] and a Boolean z, for each value at
// which they are enforced and each side, checked against the optimum found
// by hand.
struct IndicatorCase {
  const char* name;
  int var_value;
  double lb, ub;        // enforced bounds on x
  double x_obj, z_obj;  // minimised
  // Objective at the optimum, worked out in each case's comment.
  double optimum;
};

class IndicatorTest : public testing::TestWithParam<IndicatorCase> {};

TEST_P(IndicatorTest, BigMReformulationIsExact) {
  const IndicatorCase& c = GetParam();
  MPModelProto m;
  // Bounding x in [0, 10] gives every enforced row a finite activity range; z being integer also
  // makes CLP refuse the model.
  AddVar(&m, 0, 10, c.x_obj);
  AddVar(&m, 0, 1, c.z_obj, /*integer=*/true);
  auto* ind = m.add_general_constraint()->mutable_indicator_constraint();
  ind->set_var_index(1);
  ind->set_var_value(c.var_value);
  ind->mutable_constraint()->add_var_index(0);
  ind->mutable_constraint()->add_coefficient(1.0);
  ind->mutable_constraint()->set_lower_bound(c.lb);
  ind->mutable_constraint()->set_upper_bound(c.ub);
  ModelSolverHelper helper("cbc");
  helper.SolveModel(m);
  ASSERT_EQ(helper.status(), OPTIMAL) << helper.status_string();
  EXPECT_NEAR(helper.objective_value(), c.optimum, 1e-6);
  ModelSolverHelper clp("clp");
  clp.SolveModel(m);
  // z is an integer column, so CLP stops with INCOMPATIBLE_OPTIONS before any solve.
  EXPECT_EQ(clp.status(), INCOMPATIBLE_OPTIONS);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndicatorTest,
    testing::Values(
        // z = 1 forces x >= 5; z is rewarded: min x - 8z -> x=5, z=1: -3.
        IndicatorCase{"on_one_lower", 1, 5, kInf, 1, -8, -3},
        // z = 1 forces x <= 2; max x + 3z (as min -x - 3z) -> x=10, z=0.
        IndicatorCase{"on_one_upper", 1, -kInf, 2, -1, -3, -10},
        // z = 0 forces x >= 5; min x + 10z -> x=5, z=0: 5.
        IndicatorCase{"on_zero_lower", 0, 5, kInf, 1, 10, 5},
        // z = 0 forces 3 <= x <= 4; min -x + 7z -> z=0, x=4: -4.
        IndicatorCase{"on_zero_range", 0, 3, 4, -1, 7, -4}),
    [](const testing::TestParamInfo<IndicatorCase>& info) {
      return std::string(info.param.name);
    });

// What BuildCoinLinearModel settles before any solver runs.
TEST(CoinModelTest, RowsThatNoPointSatisfies) {
  {  // -2x + 2x cancels: an empty row that excludes 0.
    MPModelProto m;
    AddVar(&m, 0, 10, 1);
    // Both terms are on x and sum to 0, so the row reads 0 >= 4; row_starts[1] = 0 means row 0
    // kept no entries.
    AddRow(&m, {0, 0}, {-2.0, 2.0}, 4, kInf);
    absl::StatusOr<CoinLinearModel> c = BuildCoinLinearModel(m);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->infeasible_empty_row, 0);
    EXPECT_EQ(c->row_starts[1], 0);  // no explicit zero reaches the solvers
  }
  {  // 2x - 2y = 1 over integers: only even values.
    MPModelProto m;
    AddVar(&m, -kInf, kInf, 0, true);
    AddVar(&m, -kInf, kInf, 0, true);
    // Both coefficients are multiples of 2, so 2x - 2y is always even and can never equal the odd
    // bound 1.
    AddRow(&m, {0, 1}, {2.0, -2.0}, 1, 1);
    absl::StatusOr<CoinLinearModel> c = BuildCoinLinearModel(m);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->infeasible_integer_row, 0);
    EXPECT_EQ(c->integer_row_step, 2.0);
  }
  {  // 3x + 0.5y <= 7.9 over integers rounds to 7.5; a continuous z in
     // [0, 0.25] beside 5 <= x + z <= 5.1 is fine (x = 5).
    MPModelProto m;
    AddVar(&m, -kInf, kInf, 0, true);
    AddVar(&m, -kInf, kInf, 0, true);
    AddVar(&m, 0, 0.25, 0);
    // With step 0.5, the largest multiple not above 7.9 is 7.5; row 1 keeps 5.1 because z is
    // continuous.
    AddRow(&m, {0, 1}, {3.0, 0.5}, -kInf, 7.9);
    AddRow(&m, {0, 2}, {1.0, 1.0}, 5, 5.1);
    absl::StatusOr<CoinLinearModel> c = BuildCoinLinearModel(m);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->infeasible_integer_row, -1);
    EXPECT_EQ(c->row_upper[0], 7.5);
    EXPECT_EQ(c->row_upper[1], 5.1);
  }
  {  // 1e8 x <= -2.5 beside x >= 0; and two rows over y that miss.
    MPModelProto m;
    AddVar(&m, 0, 3, -5);
    // 1e8 x <= -2.5 means x <= -2.5e-8, below x's lower bound 0, so row 0 is flagged.
    AddRow(&m, {0}, {1e8}, -kInf, -2.5);
    absl::StatusOr<CoinLinearModel> c = BuildCoinLinearModel(m);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->infeasible_singleton_row, 0);
    MPModelProto two;
    AddVar(&two, -5, 0, 0);
    // Row 0 forces -5x = 0, so x = 0; row 1 allows only x in [-1e-5, -5e-6], which excludes 0, so
    // row 1 is flagged even though each row alone fits x's bounds [-5, 0].
    AddRow(&two, {0}, {-5.0}, 0, 0);
    AddRow(&two, {0}, {1e6}, -10, -5);
    c = BuildCoinLinearModel(two);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->infeasible_singleton_row, 1);
  }
  {  // 1e9 x >= 1 over an integer x is x >= 1.
    MPModelProto m;
    AddVar(&m, -2, 2, -1, true);
    // 1e9 x >= 1 gives x >= 1e-9, and the smallest integer above that is 1, so the column's lower
    // bound becomes 1.
    AddRow(&m, {0}, {1e9}, 1, kInf);
    absl::StatusOr<CoinLinearModel> c = BuildCoinLinearModel(m);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->column_lower[0], 1.0);
  }
}

TEST(CoinParametersTest, WhitelistOnly) {
  // Commas, spaces and newlines all separate settings.
  auto clp =
      ParseCoinParameters("presolve=off, algorithm=primal\nmax_iterations=5",
                          /*for_cbc=*/false);
  ASSERT_TRUE(clp.ok()) << clp.status();
  EXPECT_EQ(clp->presolve, false);
  EXPECT_TRUE(clp->primal_simplex);
  EXPECT_EQ(clp->max_iterations, 5);
  auto cbc = ParseCoinParameters("max_nodes=10 relative_gap=0.01 cuts=off",
                                 /*for_cbc=*/true);
  ASSERT_TRUE(cbc.ok()) << cbc.status();
  EXPECT_EQ(cbc->max_nodes, 10);
  EXPECT_FALSE(cbc->cuts);
  // Each must be rejected for CLP: text not in key=value form, a key outside the list, an
  // out-of-range or non-numeric value, a key without a value, and max_nodes, which the CBC case
  // above accepts.
  for (const char* bad : {"-import /etc/passwd", "writeMps=x.mps",
                          "max_nodes=-1", "primal_tolerance=nan",
                          "relative_gap=abc", "presolve", "max_nodes=10"}) {
    EXPECT_FALSE(ParseCoinParameters(bad, /*for_cbc=*/false).ok()) << bad;
  }
  // algorithm is accepted for CLP above but not for CBC.
  EXPECT_FALSE(ParseCoinParameters("algorithm=primal", /*for_cbc=*/true).ok());
}

TEST(ModelSolverHelperTest, BadParametersAndUnknownSolver) {
  ModelSolverHelper helper("cbc");
  // Text outside the key=value list stops the solve at the parameter check.
  helper.SetSolverSpecificParameters("solve\nwriteSolution=/tmp/x");
  helper.SolveModel(SmallLp());
  EXPECT_EQ(helper.status(), INVALID_SOLVER_PARAMETERS);

  ModelSolverHelper other("simplex9");
  EXPECT_FALSE(other.SolverIsSupported());
  // InterruptSolve reports false for an unsupported name.
  EXPECT_FALSE(other.InterruptSolve());
  other.SolveModel(SmallLp());
  EXPECT_EQ(other.status(), SOLVER_TYPE_UNAVAILABLE);
}

TEST(ModelSolverHelperTest, ThrowingLogCallbackStopsAndRethrows) {
  ModelSolverHelper helper("clp");
  int calls = 0;
  // Throws on the first line it receives; calls counts how many lines reached it.
  helper.SetLogCallback([&calls](const std::string&) {
    ++calls;
    throw std::runtime_error("log failed");
  });
  helper.EnableOutput(true);
  // With output enabled, the first line throws, and the exception stops the solve and reaches
  // SolveModel's caller.
  EXPECT_THROW(helper.SolveModel(SmallLp()), std::runtime_error);
  EXPECT_EQ(calls, 1);  // no line after the failure
  // The response was stored before the rethrow.
  EXPECT_TRUE(helper.has_response());
  // The callback alone gets the lines, so it fails again without output.
  helper.EnableOutput(false);
  // With output off, the callback still receives lines through SolveWith's forwarding slot.
  EXPECT_THROW(helper.SolveModel(SmallLp()), std::runtime_error);
  EXPECT_EQ(calls, 2);
  // Cleared, the helper solves as before.
  helper.ClearLogCallback();
  helper.SolveModel(SmallLp());
  EXPECT_EQ(helper.status(), OPTIMAL);
}

TEST(ModelSolverHelperTest, RequestNamesItsSolver) {
  MPModelRequest request;
  *request.mutable_model() = SmallLp();
  // Making y integer keeps the same optimum x = 3, y = 1, with objective 11.
  request.mutable_model()->mutable_variable(1)->set_is_integer(true);
  // No solver_name is set, so solver_type picks "cbc" even though the helper was built with "clp".
  request.set_solver_type(MPModelRequest::CBC_MIXED_INTEGER_PROGRAMMING);
  ModelSolverHelper helper("clp");
  auto response = helper.SolveRequest(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status(), MPSOLVER_OPTIMAL);
  EXPECT_NEAR(response->objective_value(), 11.0, 1e-9);
  // solver_name now overrides solver_type and is lowercased to "clp", which refuses the integer y.
  request.set_solver_name("Clp");
  response = helper.SolveRequest(request);
  EXPECT_EQ(response->status(), MPSOLVER_INCOMPATIBLE_OPTIONS);
}

}  // namespace
}  // namespace velmora::tesk
