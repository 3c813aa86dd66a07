/*
 * Recomputes a primal-dual point's objectives, gap and residuals in original units, using the
 * original data the program keeps. VerifyPoint unscales x_s and y_s by the column and row factors.
 * It then walks A's columns once: each column yields a reduced cost and its bound term, and adds
 * its products into per-row compensated sums. A second pass over the rows turns those sums into
 * bound violations and dual bound terms. SafeNorm then gives the l2 norms of the two residual
 * vectors.
 */
#include "kelvane/ravlin/verified_point.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Eigen/Core"
#include "kelvane/ravlin/scaled_program.h"
#include "kelvane/util/compensated_sum.h"

namespace velmora::ravlin {

using Vec = Eigen::VectorXd;

// Dividing by the largest magnitude keeps every square at most 1, so no square overflows. For
// (3e200, 4e200) the scaled squares 0.5625 and 1 sum to 1.5625, whose root 1.25 times 4e200 gives
// 5e200.
double SafeNorm(const Vec& v) {
  double largest = 0.0;
  for (double e : v) largest = std::max(largest, std::abs(e));
  if (largest == 0.0 || !std::isfinite(largest)) return largest;
  CompensatedSum sum;
  for (double e : v) {
    const double s = e / largest;
    sum.AddProduct(s, s);
  }
  return largest * std::sqrt(sum.value());
}

VerifiedPoint VerifyPoint(const ScaledProgram& p, const Vec& x_s,
                          const Vec& y_s) {
  VerifiedPoint out;
  out.x = x_s.cwiseProduct(p.col_scale);
  out.y = y_s.cwiseProduct(p.row_scale);
  const Vec& x = out.x;
  const Vec& y = out.y;
  const Csc& a = p.a;
  std::vector<CompensatedSum> ax(p.m);
  CompensatedSum primal, dual, quad;
  // primal - dual, term by term.
  CompensatedSum difference;
  out.r.resize(p.n);
  Vec dual_res = Vec::Zero(p.n);
  for (int64_t j = 0; j < p.n; ++j) {
    const double q = p.original_q[j];
    const double c = p.original_c[j];
    CompensatedSum r;
    r.Add(c);
    if (q != 0.0) {
      r.AddProduct(q, x[j]);
      quad.AddProduct(0.5 * q * x[j], x[j]);
    }
    primal.AddProduct(c, x[j]);
    difference.AddProduct(c, x[j]);
    for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const double v = p.original_value[k];
      r.AddProduct(-v, y[a.index[k]]);
      if (x[j] != 0.0) ax[a.index[k]].AddProduct(v, x[j]);
    }
    const double rc = r.value();
    // A reduced cost of 1e8 (duals of 1e9 are no rarity) is off by 1e-8
    // once rounded: its bound term takes the remainder as well.
    const double rc_rest = r.remainder();
    out.r[j] = rc;
    const double lo = p.original_var_lower[j];
    const double up = p.original_var_upper[j];
    // A positive reduced cost pairs with the lower bound and a negative one with the upper, as in
    // the dual objective. When that bound is infinite the reduced cost cannot be priced, and it
    // counts as dual residual instead.
    const double bound = rc > 0.0 ? lo : up;
    if (rc != 0.0 && std::isfinite(bound)) {
      for (double part : {rc, rc_rest}) {
        dual.AddProduct(part, bound);
        difference.AddProduct(-part, bound);
      }
    } else if (rc != 0.0) {
      dual_res[j] = rc;
    }
  }
  Vec primal_res(p.m);
  for (int64_t i = 0; i < p.m; ++i) {
    const double lo = p.original_con_lower[i];
    const double up = p.original_con_upper[i];
    const double v = ax[i].value();
    // The distance from the bound as one more compensated term, so that a
    // row just outside a large bound is not rounded inside it.
    CompensatedSum viol;
    if (v < lo) {
      viol = ax[i];
      viol.Add(-lo);
    } else if (v > up) {
      viol = ax[i];
      viol.Add(-up);
    }
    primal_res[i] = viol.value();
    // The same sign rule holds for rows: a positive multiplier prices the lower row bound, a
    // negative one the upper.
    if (y[i] > 0.0) {
      dual.AddProduct(y[i], lo);
      difference.AddProduct(-y[i], lo);
    }
    if (y[i] < 0.0) {
      dual.AddProduct(y[i], up);
      difference.AddProduct(-y[i], up);
    }
  }
  primal.Add(quad.value());
  dual.Add(-quad.value());
  difference.Add(quad.value());
  // The quadratic term enters the primal with + and the dual with -, so their difference carries
  // it twice.
  difference.Add(quad.value());
  out.gap = std::abs(difference.value());
  out.primal_objective = primal.value();
  out.dual_objective = dual.value();
  out.primal_residual = SafeNorm(primal_res);
  out.dual_residual = SafeNorm(dual_res);
  // maxCoeff is not defined on an empty vector, hence the guards for m or n of zero.
  out.l_inf_primal_residual =
      p.m > 0 ? primal_res.cwiseAbs().maxCoeff() : 0.0;
  out.l_inf_dual_residual = p.n > 0 ? dual_res.cwiseAbs().maxCoeff() : 0.0;
  return out;
}

}  // namespace velmora::ravlin
