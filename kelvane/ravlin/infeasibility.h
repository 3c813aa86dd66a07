#ifndef KELVANE_RAVLIN_INFEASIBILITY_H_
#define KELVANE_RAVLIN_INFEASIBILITY_H_

// Infeasibility certificates of the first-order solver.  A candidate ray
// (a difference or an average of iterates) only approaches a certificate:
// it is first cleaned onto the cones the bounds allow (entries whose sign
// no finite bound pays for are set to zero, and its product recomputed), so
// that the only violation left is the part of its product that no bound
// cancels.  A candidate whose direction is right but whose violation is
// still large against its value (it shrinks only like 1/k with the
// iterations) is polished: the least change of its entries that cancels
// the violating part of the product (conjugate gradients on the normal
// equations of the violating block) and a new cleaning, a few rounds, then
// the ray with its entries rounded to whole multiples of 2^-12, 2^-24 and
// 2^-36 of its largest (a program of integer data often has an exact ray
// of such entries, which no iterate reaches).
//
// Screening uses the solver's scaled units and plain sums; a claim is made
// only on a certificate checked on the program as given (CertifyDualRay,
// CertifyPrimalRay), with compensated sums and their error bounds, so that
// it holds for the exact values of the vectors returned.

#include <cstdint>
#include <functional>
#include <optional>

#include "Eigen/Core"
#include "kelvane/ravlin/scaled_program.h"

namespace velmora::ravlin {

// A ray in the solver's (scaled) units and its product with the matrix:
// A_s' y for a dual ray, A_s x for a primal ray.
struct Ray {
  Eigen::VectorXd ray;
  Eigen::VectorXd product;
};

// A certificate in the program's own units, as the caller gets it: the ray
// scaled to a largest entry of exactly 1, and its product (A'y for a dual
// ray, A d for a primal ray, each entry a compensated sum).  `value` is a
// lower bound of the exact value (dual ray) or gain -c'd (primal ray), and
// `unbalanced` an upper bound of the exact 1-norm of the parts that no
// bound cancels.
struct Certificate {
  Eigen::VectorXd ray;
  Eigen::VectorXd product;
  double value = 0.0;
  double unbalanced = 0.0;
};

// What testing a candidate found.
struct RayTest {
  // Set when the ray certifies.
  std::optional<Certificate> certificate;
  // unbalanced * size / value of the candidate (size: the program's
  // primal_size for a dual ray, dual_size for a primal ray) when its value
  // is positive beyond rounding noise, otherwise infinity: how near it came
  // (a certificate needs at most eps).
  double closeness = 0.0;
};

// A dual ray y (largest entry 1) proves that no primal point x with
// ||x||_inf < v / e exists, where, with r = -A'y exactly:
//   y_i > 0 only where l_i is finite, y_i < 0 only where u_i is finite;
//   v = sum_i y_i (y_i > 0 ? l_i : u_i) + sum over the columns whose bound
//       on r_j's side is finite of r_j (r_j > 0 ? lv_j : uv_j);
//   e = sum of |r_j| over the other columns (r_j > 0 with lv_j = -inf,
//       r_j < 0 with uv_j = +inf).
// For every x in the bounds with l <= Ax <= u, v <= e ||x||_inf.  It is a
// certificate when that radius is large against the size of a point the
// data speaks of (p.primal_size): e * primal_size <= eps * v (e = 0 rules
// out every point).  Nothing is compared with 1: the program with its
// bounds, rows or columns scaled alike gets the same answer.
RayTest CertifyDualRay(const ScaledProgram& p, Eigen::VectorXd y, double eps);

// A primal ray d (largest entry 1, d_j < 0 only where lv_j = -inf, d_j > 0
// only where uv_j = +inf, d_j = 0 where Q_jj > 0) of gain g = -c'd proves
// that no dual point y with ||y||_inf < g / e exists (so the program has no
// optimum), e the 1-norm of the parts of A d that leave a finite row bound
// (below a finite l_i, above a finite u_i).  It is a certificate when
// e * dual_size <= eps * g (p.dual_size: the size of a dual point the data
// speaks of) and g stands out of the rounding of c'd,
// g > k 2^-52 ||c||_1 ||d||_inf for the k non-zero terms of c'd.
RayTest CertifyPrimalRay(const ScaledProgram& p, Eigen::VectorXd d,
                         double eps);

// Screens a candidate dual ray dy (scaled units, product A_s'dy) and
// certifies it (CertifyDualRay) when it looks like a certificate.
// `reference` is the largest entry (original units) of the iterate the ray
// comes from: a ray below 1e-8 of it is a rounding difference, never a
// certificate.
RayTest TestDualRay(const ScaledProgram& p, Eigen::VectorXd dy,
                    Eigen::VectorXd daty, double eps, double reference);
// The same with the product made by `product()` only when the screening
// needs it (a ray whose value cannot be positive is rejected before).
RayTest TestDualCandidate(const ScaledProgram& p, Eigen::VectorXd dy,
                          const std::function<Eigen::VectorXd()>& product,
                          double eps, double reference);

// The same for a candidate primal ray dx (scaled units, product A_s dx),
// certified by CertifyPrimalRay.
RayTest TestPrimalRay(const ScaledProgram& p, Eigen::VectorXd dx,
                      Eigen::VectorXd dax, double eps, double reference);

// Polishes a candidate (see the top of this file) and tests the result.
// Work is counted in full matrix-vector products (a product over the
// violating block counts its share of the entries, a certification three);
// *spent (not null) is increased by the work done, which stops at about
// max_work.
RayTest PolishDualRay(const ScaledProgram& p, const Eigen::VectorXd& dy,
                      double eps, double reference, double max_work,
                      double* spent);
RayTest PolishPrimalRay(const ScaledProgram& p, const Eigen::VectorXd& dx,
                        double eps, double reference, double max_work,
                        double* spent);

}  // namespace velmora::ravlin

#endif  // KELVANE_RAVLIN_INFEASIBILITY_H_
