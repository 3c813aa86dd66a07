#include "kelvane/ravlin/infeasibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Eigen/Core"
#include "kelvane/ravlin/scaled_program.h"

namespace velmora::ravlin {
namespace {

using Vec = Eigen::VectorXd;

// Relative size below which a certificate's value is rounding noise.
constexpr double kNoise = 1e-9;
// Relative size below which a difference of iterates is rounding noise.
constexpr double kRayFloor = 1e-8;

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

}  // namespace

std::optional<Ray> CertifyPrimalInfeasible(const ScaledProgram& p,
                                           const Vec& dy, const Vec& daty,
                                           double eps, double reference) {
  if (RayScale(dy, p.row_scale, reference) == 0.0) return std::nullopt;
  // A multiplier whose sign only an infinite row bound could pay for is
  // dropped, and A'y recomputed when anything was.
  Ray out{dy, Vec()};
  bool cleaned = false;
  for (int64_t i = 0; i < p.m; ++i) {
    double& v = out.ray[i];
    if ((v > 0.0 && !std::isfinite(p.con_lower[i])) ||
        (v < 0.0 && !std::isfinite(p.con_upper[i]))) {
      v = 0.0;
      cleaned = true;
    }
  }
  if (cleaned) {
    out.product.resize(p.n);
    p.a.Gather(0, p.n, out.ray.data(), out.product.data());
  } else {
    out.product = daty;
  }
  const double scale = RayScale(out.ray, p.row_scale, reference);
  if (scale == 0.0) return std::nullopt;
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
    const double v = out.ray[i];
    if (v > 0.0) add(v * p.con_lower[i]);
    if (v < 0.0) add(v * p.con_upper[i]);
  }
  for (int64_t j = 0; j < p.n; ++j) {
    const double rc = -out.product[j];
    if (rc > 0.0) {
      if (std::isfinite(p.var_lower[j])) {
        add(rc * p.var_lower[j]);
      } else {
        violation = std::max(violation, rc / p.col_scale[j]);
      }
    } else if (rc < 0.0) {
      if (std::isfinite(p.var_upper[j])) {
        add(rc * p.var_upper[j]);
      } else {
        violation = std::max(violation, -rc / p.col_scale[j]);
      }
    }
  }
  if (!(value > NoiseLevel(scale, reference) * magnitude)) return std::nullopt;
  value /= scale;
  violation /= scale;
  if (!(violation <= eps * std::max(1.0, value))) return std::nullopt;
  return out;
}

std::optional<Ray> CertifyDualInfeasible(const ScaledProgram& p,
                                         const Vec& dx, const Vec& dax,
                                         double eps, double reference) {
  if (RayScale(dx, p.col_scale, reference) == 0.0) return std::nullopt;
  // Entries that run into a finite bound, or along a curved objective,
  // are dropped, and A d recomputed when anything was.
  Ray out{dx, Vec()};
  bool cleaned = false;
  for (int64_t j = 0; j < p.n; ++j) {
    double& d = out.ray[j];
    if ((d < 0.0 && std::isfinite(p.var_lower[j])) ||
        (d > 0.0 && std::isfinite(p.var_upper[j])) ||
        (d != 0.0 && p.q[j] != 0.0)) {
      d = 0.0;
      cleaned = true;
    }
  }
  if (cleaned) {
    out.product.resize(p.m);
    p.at.Gather(0, p.m, out.ray.data(), out.product.data());
  } else {
    out.product = dax;
  }
  const double scale = RayScale(out.ray, p.col_scale, reference);
  if (scale == 0.0) return std::nullopt;
  // For a program with a feasible dual, c'd >= 0 on every such ray.
  double value = 0.0;
  double magnitude = 0.0;
  for (int64_t j = 0; j < p.n; ++j) {
    value += p.c[j] * out.ray[j];
    magnitude += std::abs(p.c[j] * out.ray[j]);
  }
  double violation = 0.0;
  for (int64_t i = 0; i < p.m; ++i) {
    const double orig = out.product[i] / p.row_scale[i];
    if (orig < 0.0 && std::isfinite(p.con_lower[i])) {
      violation = std::max(violation, -orig);
    }
    if (orig > 0.0 && std::isfinite(p.con_upper[i])) {
      violation = std::max(violation, orig);
    }
  }
  if (!(-value > NoiseLevel(scale, reference) * magnitude)) return std::nullopt;
  value /= scale;
  violation /= scale;
  if (!(violation <= eps * std::max(1.0, -value))) return std::nullopt;
  return out;
}

}  // namespace velmora::ravlin
