#include "kelvane/ravlin/infeasibility.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "Eigen/Core"
#include "gtest/gtest.h"
#include "kelvane/ravlin/scaled_program.h"

namespace velmora::ravlin {
namespace {

using Vec = Eigen::VectorXd;
constexpr double kInf = std::numeric_limits<double>::infinity();

// An unscaled program from a dense matrix given row by row.
ScaledProgram Program(const std::vector<std::vector<double>>& rows,
                      const Vec& c, const Vec& var_lower, const Vec& var_upper,
                      const Vec& con_lower, const Vec& con_upper) {
  ScaledProgram p;
  p.m = static_cast<int64_t>(rows.size());
  p.n = c.size();
  p.a.rows = p.m;
  p.a.cols = p.n;
  p.a.start.push_back(0);
  for (int64_t j = 0; j < p.n; ++j) {
    for (int64_t i = 0; i < p.m; ++i) {
      if (rows[i][j] == 0.0) continue;
      p.a.index.push_back(static_cast<int32_t>(i));
      p.a.value.push_back(rows[i][j]);
    }
    p.a.start.push_back(static_cast<int64_t>(p.a.index.size()));
  }
  p.at = Transpose(p.a);
  p.c = c;
  p.q = Vec::Zero(p.n);
  p.var_lower = var_lower;
  p.var_upper = var_upper;
  p.con_lower = con_lower;
  p.con_upper = con_upper;
  p.col_scale = Vec::Ones(p.n);
  p.row_scale = Vec::Ones(p.m);
  KeepOriginal(p);
  return p;
}

Vec DualProduct(const ScaledProgram& p, const Vec& y) {
  Vec out(p.n);
  p.a.Gather(0, p.n, y.data(), out.data());
  return out;
}

Vec PrimalProduct(const ScaledProgram& p, const Vec& x) {
  Vec out(p.m);
  p.at.Gather(0, p.m, x.data(), out.data());
  return out;
}

// x >= 1 and x <= 0 as two rows over a free column.
ScaledProgram Contradiction() {
  return Program({{1.0}, {1.0}}, Vec::Zero(1), Vec::Constant(1, -kInf),
                 Vec::Constant(1, kInf), Vec{{1.0, -kInf}}, Vec{{kInf, 0.0}});
}

TEST(Infeasibility, ExactDualRayCertifies) {
  const ScaledProgram p = Contradiction();
  const Vec y{{1.0, -1.0}};
  RayTest t = TestDualRay(p, y, DualProduct(p, y), 1e-8, 1.0);
  ASSERT_TRUE(t.certificate.has_value());
  EXPECT_EQ(t.certificate->ray, y);
  EXPECT_EQ(t.certificate->product, Vec::Zero(1));
}

TEST(Infeasibility, WrongSignsAreCleanedAway) {
  // A multiplier on the side of an infinite bound carries no proof: it is
  // dropped, and what is left (with its own product) is judged.
  const ScaledProgram p = Contradiction();
  const Vec y{{1.0, 0.5}};  // y_1 > 0 needs a finite lower bound on row 1.
  RayTest t = TestDualRay(p, y, DualProduct(p, y), 1e-8, 1.0);
  EXPECT_FALSE(t.certificate.has_value());
  // The cleaned [1, 0] leaves reduced cost -1 on a free column.
  EXPECT_EQ(t.closeness, 1.0);
}

TEST(Infeasibility, ACandidateOfNoPositiveRowValueIsJudgedWithoutItsProduct) {
  // x >= 0 (every column's bounds have 0 between them) with
  // 1 <= x1 + x2 <= 4: no reduced cost adds a positive term, so a
  // multiplier whose row terms are not positive is no ray, product or not.
  const ScaledProgram p =
      Program({{1.0, 1.0}}, Vec{{1.0, 2.0}}, Vec::Zero(2),
              Vec::Constant(2, kInf), Vec::Ones(1), Vec::Constant(1, 4.0));
  ASSERT_TRUE(p.bounds_straddle_zero);
  for (double v : {-1.0, 1.0}) {
    const Vec y = Vec::Constant(1, v);
    int products = 0;
    const RayTest lazy = TestDualCandidate(
        p, y,
        [&] {
          ++products;
          return DualProduct(p, y);
        },
        1e-8, 1.0);
    const RayTest full = TestDualRay(p, y, DualProduct(p, y), 1e-8, 1.0);
    // Row terms -4 (y = -1, upper bound) and +1 (y = 1, lower bound).
    EXPECT_EQ(products, v < 0.0 ? 0 : 1);
    EXPECT_EQ(lazy.closeness, full.closeness);
    EXPECT_FALSE(lazy.certificate.has_value());
  }
  // A finite lower bound above 0 can pay for a multiplier of negative row
  // terms: its product is formed.
  const ScaledProgram q =
      Program({{1.0, 1.0}}, Vec{{1.0, 2.0}}, Vec::Ones(2),
              Vec::Constant(2, kInf), Vec::Ones(1), Vec::Constant(1, 4.0));
  ASSERT_FALSE(q.bounds_straddle_zero);
  int products = 0;
  TestDualCandidate(
      q, Vec::Constant(1, -1.0),
      [&] {
        ++products;
        return DualProduct(q, Vec::Constant(1, -1.0));
      },
      1e-8, 1.0);
  EXPECT_EQ(products, 1);
}

TEST(Infeasibility, PolishTurnsANearDualRayIntoACertificate) {
  const ScaledProgram p = Contradiction();
  const Vec y{{1.0, -0.999}};
  RayTest t = TestDualRay(p, y, DualProduct(p, y), 1e-8, 1.0);
  ASSERT_FALSE(t.certificate.has_value());
  EXPECT_NEAR(t.closeness, 1e-3, 1e-9);
  double spent = 0.0;
  t = PolishDualRay(p, y, 1e-8, 1.0, 100.0, &spent);
  ASSERT_TRUE(t.certificate.has_value());
  EXPECT_GT(spent, 0.0);
  EXPECT_LE(spent, 110.0);
  const Certificate& ray = *t.certificate;
  EXPECT_GT(ray.ray[0], 0.0);
  EXPECT_LT(ray.ray[1], 0.0);
  EXPECT_NEAR(ray.product[0], 0.0, 1e-15);
  EXPECT_EQ(ray.product, DualProduct(p, ray.ray));
}

TEST(Infeasibility, PolishTurnsANearPrimalRayIntoACertificate) {
  // min -x1 with x1 - x2 = 0, x >= 0: d = (1, 1) runs off.
  const ScaledProgram p =
      Program({{1.0, -1.0}}, Vec{{-1.0, 0.0}}, Vec::Zero(2),
              Vec::Constant(2, kInf), Vec::Zero(1), Vec::Zero(1));
  const Vec d{{1.0, 0.99}};
  RayTest t = TestPrimalRay(p, d, PrimalProduct(p, d), 1e-8, 1.0);
  ASSERT_FALSE(t.certificate.has_value());
  double spent = 0.0;
  t = PolishPrimalRay(p, d, 1e-8, 1.0, 100.0, &spent);
  ASSERT_TRUE(t.certificate.has_value());
  EXPECT_NEAR(t.certificate->product[0], 0.0, 1e-15);
  EXPECT_GE(t.certificate->ray.minCoeff(), 0.0);
}

TEST(Infeasibility, FeasibleProgramsGetNoCertificate) {
  // x in [0, 1] with x >= 0.5: every candidate fails, polished or not.
  const ScaledProgram p =
      Program({{1.0}}, Vec{{1.0}}, Vec::Zero(1), Vec::Ones(1),
              Vec::Constant(1, 0.5), Vec::Constant(1, kInf));
  for (double v : {1.0, -1.0, 1e-3}) {
    const Vec y = Vec::Constant(1, v);
    EXPECT_FALSE(
        TestDualRay(p, y, DualProduct(p, y), 1e-8, 1.0).certificate.has_value());
    double spent = 0.0;
    EXPECT_FALSE(
        PolishDualRay(p, y, 1e-8, 1.0, 100.0, &spent).certificate.has_value());
    const Vec d = Vec::Constant(1, v);
    EXPECT_FALSE(TestPrimalRay(p, d, PrimalProduct(p, d), 1e-8, 1.0)
                     .certificate.has_value());
    EXPECT_FALSE(PolishPrimalRay(p, d, 1e-8, 1.0, 100.0, &spent)
                     .certificate.has_value());
  }
}

// x_{i+1} - x_i = 1 (i < n), x_0 >= 0, x_n <= n + gap, the others free:
// infeasible for gap < 0, with the exact ray y = 1.
ScaledProgram Chain(int n, double gap) {
  ScaledProgram p;
  p.m = n;
  p.n = n + 1;
  p.a.rows = p.m;
  p.a.cols = p.n;
  p.a.start.push_back(0);
  for (int j = 0; j <= n; ++j) {
    if (j > 0) {
      p.a.index.push_back(j - 1);
      p.a.value.push_back(1.0);
    }
    if (j < n) {
      p.a.index.push_back(j);
      p.a.value.push_back(-1.0);
    }
    p.a.start.push_back(static_cast<int64_t>(p.a.index.size()));
  }
  p.at = Transpose(p.a);
  p.c = Vec::Zero(p.n);
  p.c[n] = -1.0;
  p.q = Vec::Zero(p.n);
  p.var_lower = Vec::Constant(p.n, -kInf);
  p.var_upper = Vec::Constant(p.n, kInf);
  p.var_lower[0] = 0.0;
  p.var_upper[n] = n + gap;
  p.con_lower = Vec::Ones(p.m);
  p.con_upper = Vec::Ones(p.m);
  p.col_scale = Vec::Ones(p.n);
  p.row_scale = Vec::Ones(p.m);
  KeepOriginal(p);
  return p;
}

TEST(Infeasibility, AnExactRayCertifiesHoweverSmallItsValue) {
  const ScaledProgram p = Chain(5000, -1e-9);
  RayTest t = CertifyDualRay(p, Vec::Ones(5000), 1e-8);
  ASSERT_TRUE(t.certificate.has_value());
  // Nothing but the error bounds of exact sums.
  EXPECT_LT(t.certificate->unbalanced, 1e-20);
  EXPECT_GT(t.certificate->value, 0.0);
  EXPECT_NEAR(t.certificate->value, 1e-9, 1e-12);
  // The same ray on the feasible chain has a negative value.
  EXPECT_FALSE(CertifyDualRay(Chain(5000, 1e-9), Vec::Ones(5000), 1e-8)
                   .certificate.has_value());
}

TEST(Infeasibility, UnbalancedPartsCountTogether) {
  // y_i = 1 - 1e-9 i on a feasible chain: a value of about 4e-4, and 1e-9
  // unbalanced on each of 999 free columns.
  const ScaledProgram p = Chain(1000, 1e-4);
  Vec y(1000);
  for (int i = 0; i < 1000; ++i) y[i] = 1.0 - 1e-9 * i;
  RayTest t = CertifyDualRay(p, y, 1e-8);
  EXPECT_FALSE(t.certificate.has_value());
  EXPECT_GT(t.closeness, 1e-8);
}

TEST(Infeasibility, RoundingDustOnAZeroGainDirectionIsNoRay) {
  // A bounded LP whose column 0 has cost 0 and may grow (its row has no
  // upper bound): e_0 gains nothing, and 1.1e-16 e_1 beside it is dust.
  ScaledProgram p = Program(
      {{0.0, 0.0, 5.0, 0.0},
       {203.8586582561778, 0.0, 3.35, 11.036},
       {0.0, -6.617, 0.0, 0.0},
       {0.0, 2.0, 0.0, 0.0}},
      Vec{{0.0, -1.982, -6055.278366900987, -0.000166760988778444}},
      Vec{{0.0, -kInf, -5.0, -6.69}}, Vec{{kInf, kInf, kInf, -6.69}},
      Vec{{-0.5, -3.028, -kInf, -0.00038839083858779335}},
      Vec{{5.0, kInf, 10.401, 2.8486116091614124}});
  for (const Vec& d : {Vec{{1.0, 1.12914292734281e-16, 0.0, 0.0}},
                       Vec{{1.0, 0.0, 0.0, 0.0}}}) {
    for (double eps : {1e-8, 1.0}) {
      EXPECT_FALSE(CertifyPrimalRay(p, d, eps).certificate.has_value());
    }
  }
}

}  // namespace
}  // namespace velmora::ravlin
