/*
 * Tests SolveWrapper end to end on n-queens models: enumeration counts, callback exceptions, stop
 * requests and their reset, log and bound callbacks, index checks on solution values, and model
 * validation. Counter counts its calls, can throw or request a stop at a chosen count, and records
 * the wrapper linked during the call.
 */
#include "kelvane/sat/solve_wrapper.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/sat/sat_parameters.pb.h"

namespace velmora::sat {
namespace {

// Variable i takes a value in [0, n-1]. Three all-different constraints, over x_i, x_i + i and x_i
// - i, forbid equal values and shared diagonals.
CpModelProto Queens(int n) {
  CpModelProto m;
  for (int i = 0; i < n; ++i) {
    auto* v = m.add_variables();
    v->add_domain(0);
    v->add_domain(n - 1);
  }
  for (int sign : {0, 1, -1}) {
    auto* ad = m.add_constraints()->mutable_all_diff();
    for (int i = 0; i < n; ++i) {
      auto* e = ad->add_exprs();
      e->add_vars(i);
      e->add_coeffs(1);
      e->set_offset(sign * i);
    }
  }
  return m;
}

SatParameters EnumerateAll(int workers) {
  SatParameters p;
  p.set_enumerate_all_solutions(true);
  p.set_num_workers(workers);
  return p;
}

class Counter : public SolutionCallback {
 public:
  void OnSolutionCallback() const override {
    ++count;
    // The throw comes after counting, so the count includes the failing call; -1 never matches a
    // count, which disables it.
    if (count == throw_at) throw std::runtime_error("callback failed");
    if (count == stop_at) StopSearch();
    // Not reached on the call that throws.
    last_wrapper = wrapper();
  }
  mutable int count = 0;
  int throw_at = -1;
  int stop_at = -1;
  mutable SolveWrapper* last_wrapper = nullptr;
};

TEST(SolveWrapperTest, EnumeratesAllQueensSolutions) {
  // 8-queens has 92 solutions, and the count must match with both 1 and 4 workers.
  for (int workers : {1, 4}) {
    SolveWrapper w;
    w.SetParameters(EnumerateAll(workers));
    Counter cb;
    w.AddSolutionCallback(cb);
    const CpSolverResponse r = w.Solve(Queens(8));
    EXPECT_EQ(r.status(), OPTIMAL);
    EXPECT_EQ(cb.count, 92);
    EXPECT_EQ(cb.last_wrapper, &w);
    // The link lasts only as long as the solve.
    EXPECT_EQ(cb.wrapper(), nullptr);
  }
}

TEST(SolveWrapperTest, CallbackExceptionStopsAndIsRethrown) {
  SolveWrapper w;
  w.SetParameters(EnumerateAll(1));
  Counter cb;
  cb.throw_at = 2;
  w.AddSolutionCallback(cb);
  // Solve rethrows after the second solution, and a count of 2 shows that no further solution was
  // reported.
  EXPECT_THROW(w.Solve(Queens(8)), std::runtime_error);
  EXPECT_EQ(cb.count, 2);
  cb.throw_at = -1;
  cb.count = 0;
  // The same wrapper and callback work again after the exception.
  EXPECT_EQ(w.Solve(Queens(8)).status(), OPTIMAL);
  EXPECT_EQ(cb.count, 92);
}

TEST(SolveWrapperTest, StopIsResetAtTheNextSolve) {
  SolveWrapper w;
  w.SetParameters(EnumerateAll(1));
  Counter cb;
  cb.stop_at = 5;
  w.AddSolutionCallback(cb);
  // Stopping at the fifth solution ends the enumeration early, so the status is FEASIBLE rather
  // than OPTIMAL.
  EXPECT_EQ(w.Solve(Queens(8)).status(), FEASIBLE);
  EXPECT_EQ(cb.count, 5);
  w.StopSearch();  // outside a solve: forgotten when the next one starts
  cb.stop_at = -1;
  cb.count = 0;
  EXPECT_EQ(w.Solve(Queens(8)).status(), OPTIMAL);
  EXPECT_EQ(cb.count, 92);
  w.ClearSolutionCallback(cb);
  cb.count = 0;
  // The callback has been cleared, so the solve runs but calls nobody.
  w.Solve(Queens(8));
  EXPECT_EQ(cb.count, 0);
}

TEST(SolveWrapperTest, LogAndBoundCallbacks) {
  CpModelProto m = Queens(6);
  // A coefficient of -1 on x0 makes the optimum the largest feasible x0, hence the expected value
  // -4.
  m.mutable_objective()->add_vars(0);
  m.mutable_objective()->add_coeffs(-1);
  SatParameters p;
  p.set_log_search_progress(true);
  p.set_num_workers(1);
  SolveWrapper w;
  w.SetParameters(p);
  std::vector<std::string> lines;
  std::vector<double> bounds;
  w.AddLogCallback([&](const std::string& line) { lines.push_back(line); });
  w.AddBestBoundCallback([&](double b) { bounds.push_back(b); });
  const CpSolverResponse r = w.Solve(m);
  ASSERT_EQ(r.status(), OPTIMAL);
  EXPECT_EQ(r.objective_value(), -4);  // no 6-queens solution has q0 = 5
  ASSERT_FALSE(lines.empty());
  // rfind(prefix, 0) returns 0 only when the line starts with the prefix.
  EXPECT_EQ(lines.front().rfind("Starting search", 0), 0u);
  EXPECT_EQ(lines.back().rfind("Done: status OPTIMAL", 0), 0u);
  ASSERT_FALSE(bounds.empty());
  EXPECT_EQ(bounds.back(), -4);
}

TEST(SolutionCallbackTest, ValuesAreBoundChecked) {
  SolveWrapper w;
  Counter cb;
  w.AddSolutionCallback(cb);
  w.Solve(Queens(4));
  ASSERT_TRUE(cb.HasResponse());
  EXPECT_NO_THROW(cb.SolutionIntegerValue(3));
  EXPECT_THROW(cb.SolutionIntegerValue(4), std::out_of_range);
  EXPECT_THROW(cb.SolutionIntegerValue(-1), std::out_of_range);
  // ~0 is -1, the negation of variable 0, which is true exactly when that variable's value is 0.
  EXPECT_EQ(cb.SolutionBooleanValue(~0), cb.SolutionIntegerValue(0) == 0);
  EXPECT_THROW(cb.SolutionBooleanValue(~4), std::out_of_range);
  // INT32_MIN exercises the 64-bit complement: it maps to variable 2147483647, far outside a
  // 4-value solution.
  EXPECT_THROW(cb.SolutionBooleanValue(INT32_MIN), std::out_of_range);
}

TEST(SolveWrapperTest, InvalidAndOutOfRangeModels) {
  SolveWrapper w;
  CpModelProto m;
  m.add_variables()->add_domain(0);  // odd length
  EXPECT_EQ(w.Solve(m).status(), MODEL_INVALID);
  // The domain is now the pair [0, 2^40], which is rejected with "range" in solution_info.
  m.mutable_variables(0)->add_domain(int64_t{1} << 40);
  const CpSolverResponse r = w.Solve(m);
  EXPECT_EQ(r.status(), MODEL_INVALID);
  EXPECT_NE(r.solution_info().find("range"), std::string::npos);
}

}  // namespace
}  // namespace velmora::sat
