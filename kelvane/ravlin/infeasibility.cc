#include "kelvane/ravlin/infeasibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "Eigen/Core"
#include "kelvane/ravlin/scaled_program.h"

namespace velmora::ravlin {
namespace {

using Vec = Eigen::VectorXd;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative size below which a certificate's value is rounding noise.
constexpr double kNoise = 1e-9;
// Relative size below which a difference of iterates is rounding noise.
constexpr double kRayFloor = 1e-8;
// Rounds of correction and cleaning of a polish.
constexpr int kPolishRounds = 4;

// Relative rounding noise of a ray's value: a difference of iterates of
// size `reference` is exact only to about 1e-16 * reference / scale of its
// own size (kept with a margin of 100).
double NoiseLevel(double scale, double reference) {
  return std::max(kNoise, 1e-14 * std::max(1.0, reference) / scale);
}

// The largest entry of `ray` in original units (times `unscale`), or 0 when
// that is rounding noise (see above) or not finite.
double RayScale(const Vec& ray, const Vec& unscale, double reference) {
  double scale = 0.0;
  for (int64_t i = 0; i < ray.size(); ++i) {
    scale = std::max(scale, std::abs(ray[i] * unscale[i]));
  }
  if (!(scale > kRayFloor * std::max(1.0, reference)) ||
      !std::isfinite(scale)) {
    return 0.0;
  }
  return scale;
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

RayTest JudgeDual(const ScaledProgram& p, Ray r, double eps,
                  double reference) {
  RayTest t;
  t.closeness = kInf;
  const double scale = RayScale(r.ray, p.row_scale, reference);
  if (scale == 0.0) return t;
  // For a feasible program the value of any such ray is <= 0; a value above
  // 0 must stand out of the rounding noise of its terms.
  double value = 0.0;
  double magnitude = 0.0;
  double violation = 0.0;
  auto add = [&](double term) {
    value += term;
    magnitude += std::abs(term);
  };
  for (int64_t i = 0; i < p.m; ++i) {
    // y'b is unit-free: scaled y times scaled bound.
    const double v = r.ray[i];
    if (v > 0.0) add(v * p.con_lower[i]);
    if (v < 0.0) add(v * p.con_upper[i]);
  }
  for (int64_t j = 0; j < p.n; ++j) {
    const double rc = -r.product[j];
    if (ViolatingColumn(p, j, rc)) {
      violation = std::max(violation, std::abs(rc) / p.col_scale[j]);
    } else if (rc > 0.0) {
      add(rc * p.var_lower[j]);
    } else if (rc < 0.0) {
      add(rc * p.var_upper[j]);
    }
  }
  if (!(value > NoiseLevel(scale, reference) * magnitude)) return t;
  value /= scale;
  violation /= scale;
  t.closeness = violation / std::max(1.0, value);
  if (violation <= eps * std::max(1.0, value)) t.certificate = std::move(r);
  return t;
}

RayTest JudgePrimal(const ScaledProgram& p, Ray r, double eps,
                    double reference) {
  RayTest t;
  t.closeness = kInf;
  const double scale = RayScale(r.ray, p.col_scale, reference);
  if (scale == 0.0) return t;
  // For a program with a feasible dual, c'd >= 0 on every such ray.
  double value = 0.0;
  double magnitude = 0.0;
  for (int64_t j = 0; j < p.n; ++j) {
    value -= p.c[j] * r.ray[j];
    magnitude += std::abs(p.c[j] * r.ray[j]);
  }
  double violation = 0.0;
  for (int64_t i = 0; i < p.m; ++i) {
    if (ViolatingRow(p, i, r.product[i])) {
      violation = std::max(violation, std::abs(r.product[i]) / p.row_scale[i]);
    }
  }
  if (!(value > NoiseLevel(scale, reference) * magnitude)) return t;
  value /= scale;
  violation /= scale;
  t.closeness = violation / std::max(1.0, value);
  if (violation <= eps * std::max(1.0, value)) t.certificate = std::move(r);
  return t;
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

RayTest TestDualRay(const ScaledProgram& p, const Vec& dy, const Vec& daty,
                    double eps, double reference) {
  if (RayScale(dy, p.row_scale, reference) == 0.0) {
    return RayTest{std::nullopt, kInf};
  }
  Ray r{dy, daty};
  // The dropped multipliers' part of the product is taken out entry by
  // entry (rows of A), cheaper than a new product when they are few.
  for (int64_t i = 0; i < p.m; ++i) {
    const double v = r.ray[i];
    if ((v > 0.0 && !std::isfinite(p.con_lower[i])) ||
        (v < 0.0 && !std::isfinite(p.con_upper[i]))) {
      for (int64_t k = p.at.start[i]; k < p.at.start[i + 1]; ++k) {
        r.product[p.at.index[k]] -= p.at.value[k] * v;
      }
      r.ray[i] = 0.0;
    }
  }
  // A difference of products, or one corrected so, is exact only relative
  // to the iterates' size: a certificate gets its own product, and must
  // hold with it.
  RayTest t = JudgeDual(p, std::move(r), eps, reference);
  if (!t.certificate.has_value()) return t;
  DualProduct(p, *t.certificate);
  return JudgeDual(p, std::move(*t.certificate), eps, reference);
}

RayTest TestPrimalRay(const ScaledProgram& p, const Vec& dx, const Vec& dax,
                      double eps, double reference) {
  if (RayScale(dx, p.col_scale, reference) == 0.0) {
    return RayTest{std::nullopt, kInf};
  }
  Ray r{dx, dax};
  // The dropped entries' part of the product is taken out column by
  // column (see TestDualRay).
  for (int64_t j = 0; j < p.n; ++j) {
    const double d = r.ray[j];
    if ((d < 0.0 && std::isfinite(p.var_lower[j])) ||
        (d > 0.0 && std::isfinite(p.var_upper[j])) ||
        (d != 0.0 && p.q[j] != 0.0)) {
      for (int64_t k = p.a.start[j]; k < p.a.start[j + 1]; ++k) {
        r.product[p.a.index[k]] -= p.a.value[k] * d;
      }
      r.ray[j] = 0.0;
    }
  }
  RayTest t = JudgePrimal(p, std::move(r), eps, reference);
  if (!t.certificate.has_value()) return t;
  PrimalProduct(p, *t.certificate);
  return JudgePrimal(p, std::move(*t.certificate), eps, reference);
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
    RayTest t = JudgeDual(p, r, eps, reference);
    if (t.certificate.has_value() || t.closeness == kInf ||
        *spent >= max_work) {
      return t;
    }
    // The least change of y on its support (and on rows that take either
    // sign) that makes the violating reduced costs zero.
    for (int64_t j = 0; j < p.n; ++j) {
      cols[j] = ViolatingColumn(p, j, -r.product[j]);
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
  return JudgeDual(p, std::move(r), eps, reference);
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
    RayTest t = JudgePrimal(p, r, eps, reference);
    if (t.certificate.has_value() || t.closeness == kInf ||
        *spent >= max_work) {
      return t;
    }
    // The least change of d on its support (and on free columns) that
    // makes the violating row activities zero.
    for (int64_t i = 0; i < p.m; ++i) {
      rows[i] = ViolatingRow(p, i, r.product[i]);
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
  return JudgePrimal(p, std::move(r), eps, reference);
}

}  // namespace velmora::ravlin
