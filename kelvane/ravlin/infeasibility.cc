#include "kelvane/ravlin/infeasibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "Eigen/Core"
#include "kelvane/ravlin/scaled_program.h"
#include "kelvane/util/compensated_sum.h"

namespace velmora::ravlin {
namespace {

using Vec = Eigen::VectorXd;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative size below which a screened value is rounding noise of its
// terms (screening only: a claim is decided by the compensated check).
constexpr double kNoise = 1e-14;
// Relative size below which a difference of iterates is rounding noise.
constexpr double kRayFloor = 1e-8;
// Rounds of correction and cleaning of a polish.
constexpr int kPolishRounds = 12;
// A polish holds at zero the parts of the product below this fraction of
// its largest that one more step could turn violating.
constexpr double kHoldNearZero = 1e-6;
// A screened candidate this near (unbalanced / value against eps) is
// checked in full.
constexpr double kScreenSlack = 4.0;
// The work of a certification, in matrix-vector products: a product with
// compensated sums.
constexpr double kCertifyWork = 3.0;
// The grids of a polished ray's rounding: whole multiples of 2^-k of its
// largest entry.
constexpr int kRoundingBits[] = {12, 24, 36};
constexpr double kUnit = 0x1p-53;

// Relative rounding noise of a ray's screened value: a difference of
// iterates of size `reference` is exact only to about 1e-16 * reference /
// scale of its own size (kept with a margin of 100).
double NoiseLevel(double scale, double reference) {
  return std::max(kNoise, 1e-14 * std::max(1.0, reference) / scale);
}

// The largest entry of `ray` in original units (times `unscale`), or 0 when
// that is rounding noise (see above) or not finite.
// The largest entry `scale` (original units) of a ray, or 0 when that is
// rounding noise (see above) or not finite.
double ScaleOrZero(double scale, double reference) {
  if (!(scale > kRayFloor * std::max(1.0, reference)) ||
      !std::isfinite(scale)) {
    return 0.0;
  }
  return scale;
}

double RayScale(const Vec& ray, const Vec& unscale, double reference) {
  double scale = 0.0;
  for (int64_t i = 0; i < ray.size(); ++i) {
    scale = std::max(scale, std::abs(ray[i] * unscale[i]));
  }
  return ScaleOrZero(scale, reference);
}

// Drops the multipliers whose sign only an infinite row bound could pay
// for; true when any was.
bool CleanDual(const ScaledProgram& p, Vec& y) {
  bool cleaned = false;
  for (int64_t i = 0; i < p.m; ++i) {
    if ((y[i] > 0.0 && !std::isfinite(p.con_lower[i])) ||
        (y[i] < 0.0 && !std::isfinite(p.con_upper[i]))) {
      y[i] = 0.0;
      cleaned = true;
    }
  }
  return cleaned;
}

// Drops the entries that run into a finite bound or along a curved
// objective; true when any was.
bool CleanPrimal(const ScaledProgram& p, Vec& d) {
  bool cleaned = false;
  for (int64_t j = 0; j < p.n; ++j) {
    if ((d[j] < 0.0 && std::isfinite(p.var_lower[j])) ||
        (d[j] > 0.0 && std::isfinite(p.var_upper[j])) ||
        (d[j] != 0.0 && p.q[j] != 0.0)) {
      d[j] = 0.0;
      cleaned = true;
    }
  }
  return cleaned;
}

void DualProduct(const ScaledProgram& p, Ray& r) {
  r.product.resize(p.n);
  p.a.Gather(0, p.n, r.ray.data(), r.product.data());
}

void PrimalProduct(const ScaledProgram& p, Ray& r) {
  r.product.resize(p.m);
  p.at.Gather(0, p.m, r.ray.data(), r.product.data());
}

// Whether reduced cost rc of column j has a sign no finite bound takes.
bool ViolatingColumn(const ScaledProgram& p, int64_t j, double rc) {
  return (rc > 0.0 && !std::isfinite(p.var_lower[j])) ||
         (rc < 0.0 && !std::isfinite(p.var_upper[j]));
}

// Whether row activity change v (scaled) of row i leaves a finite bound.
bool ViolatingRow(const ScaledProgram& p, int64_t i, double v) {
  return (v < 0.0 && std::isfinite(p.con_lower[i])) ||
         (v > 0.0 && std::isfinite(p.con_upper[i]));
}

// The value of a screened ray and the sum of its terms' sizes.
struct ScreenSums {
  double value = 0.0;
  double magnitude = 0.0;
  void Add(double term) {
    value += term;
    magnitude += std::abs(term);
  }
};

// A dual multiplier's term of y'b: y'b is unit-free, scaled y times scaled
// bound.
void AddRowTerm(const ScaledProgram& p, int64_t i, double v, ScreenSums& s) {
  if (v > 0.0) s.Add(v * p.con_lower[i]);
  if (v < 0.0) s.Add(v * p.con_upper[i]);
}

// ScreenDual past its row terms (`sums`) and its scale.
double ScreenDualColumns(const ScaledProgram& p, const Ray& r, double scale,
                         double reference, ScreenSums sums) {
  double unbalanced = 0.0;
  for (int64_t j = 0; j < p.n; ++j) {
    const double rc = -r.product[j];
    if (ViolatingColumn(p, j, rc)) {
      unbalanced += std::abs(rc) / p.col_scale[j];
    } else if (rc > 0.0) {
      sums.Add(rc * p.var_lower[j]);
    } else if (rc < 0.0) {
      sums.Add(rc * p.var_upper[j]);
    }
  }
  if (!(sums.value > NoiseLevel(scale, reference) * sums.magnitude)) {
    return kInf;
  }
  const double closeness = unbalanced * p.primal_size / sums.value;
  return std::isfinite(closeness) ? closeness : kInf;
}

// Screens a cleaned dual ray in scaled units: how near its unbalanced part
// (1-norm, original units) comes to its value.  Infinity when the value is
// not positive beyond the rounding noise of its terms.
double ScreenDual(const ScaledProgram& p, const Ray& r, double reference) {
  const double scale = RayScale(r.ray, p.row_scale, reference);
  if (scale == 0.0) return kInf;
  // For a feasible program the value of any such ray is <= 0; a value above
  // 0 must stand out of the rounding noise of its terms.
  ScreenSums sums;
  for (int64_t i = 0; i < p.m; ++i) AddRowTerm(p, i, r.ray[i], sums);
  return ScreenDualColumns(p, r, scale, reference, sums);
}

// ScreenPrimal past its column terms (`sums`) and its scale.
double ScreenPrimalRows(const ScaledProgram& p, const Ray& r, double scale,
                        double reference, const ScreenSums& sums) {
  double unbalanced = 0.0;
  for (int64_t i = 0; i < p.m; ++i) {
    if (ViolatingRow(p, i, r.product[i])) {
      unbalanced += std::abs(r.product[i]) / p.row_scale[i];
    }
  }
  if (!(sums.value > NoiseLevel(scale, reference) * sums.magnitude)) {
    return kInf;
  }
  const double closeness = unbalanced * p.dual_size / sums.value;
  return std::isfinite(closeness) ? closeness : kInf;
}

// A primal ray's term of its gain -c'd.
void AddColumnTerm(const ScaledProgram& p, int64_t j, double d,
                   ScreenSums& s) {
  s.value -= p.c[j] * d;
  s.magnitude += std::abs(p.c[j] * d);
}

// Screens a cleaned primal ray in scaled units (see ScreenDual).
double ScreenPrimal(const ScaledProgram& p, const Ray& r, double reference) {
  const double scale = RayScale(r.ray, p.col_scale, reference);
  if (scale == 0.0) return kInf;
  // For a program with a feasible dual, c'd >= 0 on every such ray.
  ScreenSums sums;
  for (int64_t j = 0; j < p.n; ++j) AddColumnTerm(p, j, r.ray[j], sums);
  return ScreenPrimalRows(p, r, scale, reference, sums);
}

// The ray in original units.
Vec DualInOriginalUnits(const ScaledProgram& p, const Vec& y) {
  return y.cwiseProduct(p.row_scale);
}
Vec PrimalInOriginalUnits(const ScaledProgram& p, const Vec& d) {
  return d.cwiseProduct(p.col_scale);
}

// Scales v (not zero, finite) to a largest entry of exactly 1; false when
// it cannot be.
bool ToUnitScale(Vec& v) {
  const double scale = v.size() == 0 ? 0.0 : v.cwiseAbs().maxCoeff();
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  if (scale != 1.0) v /= scale;
  // A division may round the largest entry off 1.
  for (double& e : v) {
    if (std::abs(e) >= 1.0) e = e > 0.0 ? 1.0 : -1.0;
  }
  return true;
}

RayTest Judged(std::optional<Certificate> certificate, double closeness) {
  RayTest t;
  t.closeness = closeness;
  t.certificate = std::move(certificate);
  return t;
}

// Tries the ray as it is, then rounded to the grids of kRoundingBits;
// *spent counts the certifications.
RayTest CertifyRounded(const ScaledProgram& p, Vec ray, bool dual,
                       double eps, double* spent) {
  auto certify = [&](const Vec& v) {
    *spent += kCertifyWork;
    return dual ? CertifyDualRay(p, v, eps) : CertifyPrimalRay(p, v, eps);
  };
  RayTest best = certify(ray);
  if (best.certificate.has_value() || !ToUnitScale(ray)) return best;
  for (int bits : kRoundingBits) {
    const double grid = std::ldexp(1.0, bits);
    Vec rounded = ray;
    for (double& e : rounded) e = std::round(e * grid) / grid;
    RayTest t = certify(rounded);
    if (t.certificate.has_value()) return t;
    if (t.closeness < best.closeness) best.closeness = t.closeness;
  }
  return best;
}

// out = A[rows, cols] z (z indexed by column, out by row).
void ScatterBlock(const Csc& a, const std::vector<char>& cols,
                  const std::vector<char>& rows, const Vec& z, Vec& out) {
  out.setZero(a.rows);
  for (int64_t j = 0; j < a.cols; ++j) {
    if (!cols[j] || z[j] == 0.0) continue;
    for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const int32_t i = a.index[k];
      if (rows[i]) out[i] += a.value[k] * z[j];
    }
  }
}

// out = A[rows, cols]' w (w indexed by row, out by column).
void GatherBlock(const Csc& a, const std::vector<char>& cols,
                 const std::vector<char>& rows, const Vec& w, Vec& out) {
  out.setZero(a.cols);
  for (int64_t j = 0; j < a.cols; ++j) {
    if (!cols[j]) continue;
    double sum = 0.0;
    for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const int32_t i = a.index[k];
      if (rows[i]) sum += a.value[k] * w[i];
    }
    out[j] = sum;
  }
}

// The work of a product over the block of columns `cols`, in full
// products of the matrix.
double BlockWork(const Csc& a, const std::vector<char>& cols) {
  int64_t entries = 0;
  for (int64_t j = 0; j < a.cols; ++j) {
    if (cols[j]) entries += a.start[j + 1] - a.start[j] + 1;
  }
  return static_cast<double>(entries) /
         static_cast<double>(a.start[a.cols] + a.cols);
}

// Conjugate gradients for K z = rhs, K positive semi-definite and rhs in
// its range, from z = 0; each application of K costs `work` (in full
// products), and *spent stays within max_work.
Vec ConjugateGradients(const std::function<void(const Vec&, Vec&)>& apply_k,
                       const Vec& rhs, double work, double max_work,
                       double* spent) {
  Vec z = Vec::Zero(rhs.size());
  Vec r = rhs;
  Vec d = r;
  Vec kd;
  double rs = r.squaredNorm();
  const double stop = 1e-30 * rs;
  while (rs > stop && *spent + work <= max_work) {
    apply_k(d, kd);
    *spent += work;
    const double dkd = d.dot(kd);
    if (!(dkd > 0.0) || !std::isfinite(dkd)) break;
    const double alpha = rs / dkd;
    z += alpha * d;
    r -= alpha * kd;
    const double next = r.squaredNorm();
    d = r + (next / rs) * d;
    rs = next;
  }
  return z;
}

}  // namespace

RayTest CertifyDualRay(const ScaledProgram& p, Vec y, double eps) {
  const RayTest none = Judged(std::nullopt, kInf);
  if (y.size() != p.m) return none;
  for (int64_t i = 0; i < p.m; ++i) {
    if ((y[i] > 0.0 && !std::isfinite(p.original_con_lower[i])) ||
        (y[i] < 0.0 && !std::isfinite(p.original_con_upper[i])) ||
        std::isnan(y[i])) {
      y[i] = 0.0;
    }
  }
  if (!ToUnitScale(y)) return none;
  CompensatedSum value;
  CompensatedSum unbalanced;
  // The bound on the error that the rounding of r = -A'y brings into the
  // value.
  double r_rounding = 0.0;
  for (int64_t i = 0; i < p.m; ++i) {
    if (y[i] > 0.0) value.AddProduct(y[i], p.original_con_lower[i]);
    if (y[i] < 0.0) value.AddProduct(y[i], p.original_con_upper[i]);
  }
  Vec product(p.n);
  const Csc& a = p.a;
  for (int64_t j = 0; j < p.n; ++j) {
    CompensatedSum s;
    for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      s.AddProduct(p.original_value[k], y[a.index[k]]);
    }
    product[j] = s.value();
    // The exact r_j lies within err of r; its term counts at the worst
    // value there.
    const double r = -product[j];
    const double err = s.ErrorBound();
    const double lo = p.original_var_lower[j];
    const double up = p.original_var_upper[j];
    if (r > err) {
      if (std::isfinite(lo)) {
        value.AddProduct(r, lo);
        r_rounding += err * std::abs(lo);
      } else {
        unbalanced.Add(r + err);
      }
    } else if (r < -err) {
      if (std::isfinite(up)) {
        value.AddProduct(r, up);
        r_rounding += err * std::abs(up);
      } else {
        unbalanced.Add(-r + err);
      }
    } else if (std::isfinite(lo) && std::isfinite(up)) {
      if (r > 0.0) value.AddProduct(r, lo);
      if (r < 0.0) value.AddProduct(r, up);
      r_rounding += err * (std::abs(lo) + std::abs(up));
    } else {
      unbalanced.Add(std::abs(r) + err);
    }
  }
  const double v = value.value() - value.ErrorBound() -
                   r_rounding * (1.0 + 4.0 * p.n * kUnit);
  const double e = unbalanced.value() + unbalanced.ErrorBound();
  if (!(v > 0.0) || !std::isfinite(v) || !std::isfinite(e)) return none;
  // The radius v / e against the size of a point the data speaks of.
  const double closeness = e * p.primal_size * (1.0 + 4.0 * kUnit) / v;
  if (!(closeness <= eps)) return Judged(std::nullopt, closeness);
  return Judged(Certificate{std::move(y), std::move(product), v, e},
                closeness);
}

RayTest CertifyPrimalRay(const ScaledProgram& p, Vec d, double eps) {
  const RayTest none = Judged(std::nullopt, kInf);
  if (d.size() != p.n) return none;
  for (int64_t j = 0; j < p.n; ++j) {
    if ((d[j] < 0.0 && std::isfinite(p.original_var_lower[j])) ||
        (d[j] > 0.0 && std::isfinite(p.original_var_upper[j])) ||
        (d[j] != 0.0 && p.original_q[j] != 0.0) || std::isnan(d[j])) {
      d[j] = 0.0;
    }
  }
  if (!ToUnitScale(d)) return none;
  CompensatedSum gain;
  double c_norm = 0.0;
  double terms = 0.0;
  for (int64_t j = 0; j < p.n; ++j) {
    const double c = p.original_c[j];
    c_norm += std::abs(c);
    if (d[j] != 0.0 && c != 0.0) {
      gain.AddProduct(-c, d[j]);
      terms += 1.0;
    }
  }
  // The gain must stand out of what rounding alone makes of c'd.
  const double g = gain.value() - gain.ErrorBound();
  if (!(g > terms * 2.0 * kUnit * c_norm) || !std::isfinite(g)) return none;
  std::vector<CompensatedSum> rows(p.m);
  const Csc& a = p.a;
  for (int64_t j = 0; j < p.n; ++j) {
    if (d[j] == 0.0) continue;
    for (int64_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      rows[a.index[k]].AddProduct(p.original_value[k], d[j]);
    }
  }
  Vec product(p.m);
  CompensatedSum unbalanced;
  for (int64_t i = 0; i < p.m; ++i) {
    const double ad = rows[i].value();
    const double err = rows[i].ErrorBound();
    product[i] = ad;
    // The exact (A d)_i lies within err of ad.
    if (std::isfinite(p.original_con_lower[i]) && ad - err < 0.0) {
      unbalanced.Add(err - ad);
    }
    if (std::isfinite(p.original_con_upper[i]) && ad + err > 0.0) {
      unbalanced.Add(ad + err);
    }
  }
  const double e = unbalanced.value() + unbalanced.ErrorBound();
  if (!std::isfinite(e)) return none;
  // The radius g / e against the size of a dual point the data speaks of.
  const double closeness = e * p.dual_size * (1.0 + 4.0 * kUnit) / g;
  if (!(closeness <= eps)) return Judged(std::nullopt, closeness);
  return Judged(Certificate{std::move(d), std::move(product), g, e},
                closeness);
}

RayTest TestDualCandidate(const ScaledProgram& p, Vec dy,
                          const std::function<Vec()>& product, double eps,
                          double reference) {
  Ray r{std::move(dy), Vec()};
  // One pass over the rows: the scale of the ray as given (a ray of
  // rounding noise is no candidate at all), the cleaning, and the scale and
  // row terms of the cleaned ray.
  double given_scale = 0.0, scale = 0.0;
  ScreenSums sums;
  std::vector<std::pair<int64_t, double>> dropped;
  for (int64_t i = 0; i < p.m; ++i) {
    const double v = r.ray[i];
    const double size = std::abs(v * p.row_scale[i]);
    given_scale = std::max(given_scale, size);
    if ((v > 0.0 && !std::isfinite(p.con_lower[i])) ||
        (v < 0.0 && !std::isfinite(p.con_upper[i]))) {
      dropped.emplace_back(i, v);
      r.ray[i] = 0.0;
    } else {
      scale = std::max(scale, size);
      AddRowTerm(p, i, v, sums);
    }
  }
  if (ScaleOrZero(given_scale, reference) == 0.0) {
    return Judged(std::nullopt, kInf);
  }
  scale = ScaleOrZero(scale, reference);
  if (scale == 0.0) return Judged(std::nullopt, kInf);
  // With every column's bounds on both sides of 0, no column term is
  // positive: a ray whose row terms add up to no more than 0 has no
  // positive value, whatever its product.
  if (p.bounds_straddle_zero && !(sums.value > 0.0)) {
    return Judged(std::nullopt, kInf);
  }
  // The dropped multipliers' part of the product is taken out entry by
  // entry (rows of A), cheaper than a new product when they are few.
  r.product = product();
  for (const auto& [i, v] : dropped) {
    for (int64_t k = p.at.start[i]; k < p.at.start[i + 1]; ++k) {
      r.product[p.at.index[k]] -= p.at.value[k] * v;
    }
  }
  // A difference of products is exact only relative to the iterates'
  // size: the screening only picks the candidates worth a full check.
  const double closeness = ScreenDualColumns(p, r, scale, reference, sums);
  if (!(closeness <= kScreenSlack * eps)) return Judged(std::nullopt, closeness);
  return CertifyDualRay(p, DualInOriginalUnits(p, r.ray), eps);
}

RayTest TestDualRay(const ScaledProgram& p, Vec dy, Vec daty, double eps,
                    double reference) {
  return TestDualCandidate(
      p, std::move(dy), [&daty] { return std::move(daty); }, eps, reference);
}

RayTest TestPrimalRay(const ScaledProgram& p, Vec dx, Vec dax, double eps,
                      double reference) {
  Ray r{std::move(dx), std::move(dax)};
  // One pass over the columns (see TestDualRay); the dropped entries' part
  // of the product is taken out column by column.
  double given_scale = 0.0, scale = 0.0;
  ScreenSums sums;
  for (int64_t j = 0; j < p.n; ++j) {
    const double d = r.ray[j];
    const double size = std::abs(d * p.col_scale[j]);
    given_scale = std::max(given_scale, size);
    if ((d < 0.0 && std::isfinite(p.var_lower[j])) ||
        (d > 0.0 && std::isfinite(p.var_upper[j])) ||
        (d != 0.0 && p.q[j] != 0.0)) {
      for (int64_t k = p.a.start[j]; k < p.a.start[j + 1]; ++k) {
        r.product[p.a.index[k]] -= p.a.value[k] * d;
      }
      r.ray[j] = 0.0;
      AddColumnTerm(p, j, 0.0, sums);
    } else {
      scale = std::max(scale, size);
      AddColumnTerm(p, j, d, sums);
    }
  }
  if (ScaleOrZero(given_scale, reference) == 0.0) {
    return Judged(std::nullopt, kInf);
  }
  scale = ScaleOrZero(scale, reference);
  const double closeness =
      scale == 0.0 ? kInf : ScreenPrimalRows(p, r, scale, reference, sums);
  if (!(closeness <= kScreenSlack * eps)) return Judged(std::nullopt, closeness);
  return CertifyPrimalRay(p, PrimalInOriginalUnits(p, r.ray), eps);
}

RayTest PolishDualRay(const ScaledProgram& p, const Vec& dy, double eps,
                      double reference, double max_work,
                      double* spent) {
  Ray r{dy, Vec()};
  CleanDual(p, r.ray);
  DualProduct(p, r);
  *spent += 1.0;
  std::vector<char> cols(p.n), rows(p.m);
  Vec rhs(p.n), correction;
  for (int round = 0; round < kPolishRounds; ++round) {
    const double closeness = ScreenDual(p, r, reference);
    if (closeness <= kScreenSlack * eps) {
      *spent += kCertifyWork;
      RayTest t = CertifyDualRay(p, DualInOriginalUnits(p, r.ray), eps);
      if (t.certificate.has_value()) return t;
    }
    if (RayScale(r.ray, p.row_scale, reference) == 0.0 ||
        *spent >= max_work) {
      break;
    }
    // The least change of y on its support (and on rows that take either
    // sign) that makes the violating reduced costs zero.
    // Reduced costs near zero on a column with an infinite bound are
    // held at zero as well: the correction would otherwise push some of
    // them to the violating side.
    const double near = kHoldNearZero * r.product.cwiseAbs().maxCoeff();
    for (int64_t j = 0; j < p.n; ++j) {
      cols[j] = ViolatingColumn(p, j, -r.product[j]) ||
                ((!std::isfinite(p.var_lower[j]) ||
                  !std::isfinite(p.var_upper[j])) &&
                 std::abs(r.product[j]) <= near);
      rhs[j] = cols[j] ? r.product[j] : 0.0;
    }
    for (int64_t i = 0; i < p.m; ++i) {
      rows[i] = r.ray[i] != 0.0 || (std::isfinite(p.con_lower[i]) &&
                                    std::isfinite(p.con_upper[i]));
    }
    Vec z = ConjugateGradients(
        [&](const Vec& v, Vec& out) {
          Vec w;
          ScatterBlock(p.a, cols, rows, v, w);
          GatherBlock(p.a, cols, rows, w, out);
        },
        rhs, 2.0 * BlockWork(p.a, cols), max_work, spent);
    ScatterBlock(p.a, cols, rows, z, correction);
    r.ray -= correction;
    CleanDual(p, r.ray);
    DualProduct(p, r);
    *spent += 2.0;
  }
  if (RayScale(r.ray, p.row_scale, reference) == 0.0) {
    return Judged(std::nullopt, kInf);
  }
  return CertifyRounded(p, DualInOriginalUnits(p, r.ray), /*dual=*/true, eps,
                        spent);
}

RayTest PolishPrimalRay(const ScaledProgram& p, const Vec& dx, double eps,
                        double reference, double max_work,
                        double* spent) {
  Ray r{dx, Vec()};
  CleanPrimal(p, r.ray);
  PrimalProduct(p, r);
  *spent += 1.0;
  std::vector<char> cols(p.n), rows(p.m);
  Vec rhs(p.m), correction;
  for (int round = 0; round < kPolishRounds; ++round) {
    const double closeness = ScreenPrimal(p, r, reference);
    if (closeness <= kScreenSlack * eps) {
      *spent += kCertifyWork;
      RayTest t = CertifyPrimalRay(p, PrimalInOriginalUnits(p, r.ray), eps);
      if (t.certificate.has_value()) return t;
    }
    if (RayScale(r.ray, p.col_scale, reference) == 0.0 ||
        *spent >= max_work) {
      break;
    }
    // The least change of d on its support (and on free columns) that
    // makes the violating row activities zero.
    const double near = kHoldNearZero * r.product.cwiseAbs().maxCoeff();
    for (int64_t i = 0; i < p.m; ++i) {
      rows[i] = ViolatingRow(p, i, r.product[i]) ||
                ((std::isfinite(p.con_lower[i]) ||
                  std::isfinite(p.con_upper[i])) &&
                 std::abs(r.product[i]) <= near);
      rhs[i] = rows[i] ? r.product[i] : 0.0;
    }
    for (int64_t j = 0; j < p.n; ++j) {
      cols[j] = p.q[j] == 0.0 &&
                (r.ray[j] != 0.0 || (!std::isfinite(p.var_lower[j]) &&
                                     !std::isfinite(p.var_upper[j])));
    }
    Vec z = ConjugateGradients(
        [&](const Vec& v, Vec& out) {
          Vec w;
          GatherBlock(p.a, cols, rows, v, w);
          ScatterBlock(p.a, cols, rows, w, out);
        },
        rhs, 2.0 * BlockWork(p.a, cols), max_work, spent);
    GatherBlock(p.a, cols, rows, z, correction);
    r.ray -= correction;
    CleanPrimal(p, r.ray);
    PrimalProduct(p, r);
    *spent += 2.0;
  }
  if (RayScale(r.ray, p.col_scale, reference) == 0.0) {
    return Judged(std::nullopt, kInf);
  }
  return CertifyRounded(p, PrimalInOriginalUnits(p, r.ray), /*dual=*/false,
                        eps, spent);
}

}  // namespace velmora::ravlin
