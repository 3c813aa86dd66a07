#include "kelvane/linear_solver/coin_claims.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::tesk {
namespace {

// Neumaier's compensated sum.
class Sum {
 public:
  void Add(double value) {
    const double t = sum_ + value;
    compensation_ += std::abs(sum_) >= std::abs(value) ? (sum_ - t) + value
                                                       : (value - t) + sum_;
    sum_ = t;
  }
  // a * b, both parts of the exact product.
  void AddProduct(double a, double b) {
    const double product = a * b;
    Add(product);
    Add(std::fma(a, b, -product));
  }
  double value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

double Objective(const CoinLinearModel& model, const std::vector<double>& x) {
  Sum sum;
  sum.Add(model.objective_offset);
  for (int j = 0; j < model.num_columns; ++j) {
    sum.AddProduct(model.objective[j], x[j]);
  }
  return sum.value();
}

// True when a search ended on its own with neither a point nor a verdict
// (CBC's root LP unbounded).
bool EndedWithoutVerdict(const CbcResult& found) {
  return !found.stopped && !found.hit_limit && found.unproven.empty() &&
         found.best.empty() && !found.proven_infeasible;
}

// `result`, an optimum of `value` found beside a relaxation not proven
// bounded, once the search for a better point ended without a verdict: its
// root LP, unbounded, ends it at once (an optimum of -6.2e12 stood so while
// points of any value were there).  So the question is asked without the
// objective, and of points better by the optimum's own magnitude: a search
// that proves there is none confirms it, a point that holds refutes it and
// is returned without proof, and anything else leaves it without proof.
// Points only a little better would not settle it: leaning on the
// tolerance of a row with a side of 2.8e6, a point beat a true optimum by 4
// a step, and a search for them finds one after another.
CbcResult WithFarOptimumChecked(const CoinLinearModel& model, CbcResult result,
                                double value, const CbcPlainSearch& search) {
  CoinLinearModel probe =
      WithObjectiveCut(model, value, 1.0 + std::abs(value));
  probe.objective.assign(model.num_columns, 0.0);
  CbcResult found = search(probe);
  if (found.stopped) {
    result.stopped = true;
    return result;
  }
  if (found.best.empty() && found.proven_infeasible && !found.hit_limit) {
    return result;
  }
  // CBC's bound stood on the optimum: it goes with the proof.
  result.proven_optimal = false;
  result.best_bound = (model.maximize ? 1.0 : -1.0) *
                      std::numeric_limits<double>::infinity();
  if (!found.best.empty() &&
      CheckedPoint(model, found.best.data(), /*integrality=*/true,
                   kRefutingRowTolerance)
          .has_value()) {
    result.best = std::move(found.best);
    result.unproven =
        "CBC's optimum was beaten by far (its LP relaxation was not proven "
        "bounded, and no ray proves the model unbounded)";
    return result;
  }
  result.unproven =
      "CBC's optimum could not be confirmed (its LP relaxation was not "
      "proven bounded, and points far better were not ruled out)";
  return result;
}

}  // namespace

double RowActivity(const CoinLinearModel& model, int row, const double* x) {
  Sum sum;
  for (int k = model.row_starts[row]; k < model.row_starts[row + 1]; ++k) {
    sum.AddProduct(model.row_values[k], x[model.row_columns[k]]);
  }
  return sum.value();
}

std::optional<std::vector<double>> CheckedPoint(
    const CoinLinearModel& model, const double* x, bool integrality,
    double row_tolerance) {
  constexpr double kTolerance = kPointRowTolerance;
  constexpr double kHugeValue = 1e15;
  auto slack = [](double bound) {
    return kTolerance * (1.0 + std::abs(bound));
  };
  auto row_slack = [&](double side) {
    return row_tolerance * (1.0 + std::abs(side));
  };
  std::vector<double> point(x, x + model.num_columns);
  for (int j = 0; j < model.num_columns; ++j) {
    double& v = point[j];
    const double lower = model.column_lower[j];
    const double upper = model.column_upper[j];
    if (!std::isfinite(v) || std::abs(v) >= kHugeValue ||
        v < lower - slack(lower) || v > upper + slack(upper)) {
      return std::nullopt;
    }
    if (integrality && model.is_integer[j]) {
      const double r = std::round(v);
      if (std::abs(v - r) > kTolerance) return std::nullopt;
      v = r;
    }
    v = std::clamp(v, lower, upper) + 0.0;  // + 0.0 turns -0.0 into 0.0
  }
  // Rows are checked at the moved point, so that a value that a solver left
  // just outside its bound cannot buy a row's feasibility; and against their
  // side alone, so that a point of huge values cannot hide a violation of
  // whole units behind the size of its terms.
  for (int i = 0; i < model.num_rows; ++i) {
    const double activity = RowActivity(model, i, point.data());
    if (activity < model.row_lower[i] - row_slack(model.row_lower[i]) ||
        activity > model.row_upper[i] + row_slack(model.row_upper[i])) {
      return std::nullopt;
    }
  }
  return point;
}

bool IsOptimalityProven(const CoinLinearModel& model,
                        const std::vector<double>& x, const double* y,
                        bool* needs_confirmation) {
  constexpr double kGapTolerance = 1e-7;
  constexpr double kNegligible = 1e-9;
  // The largest value of a point (CheckedPoint refuses larger ones).
  constexpr double kLargestValue = 1e15;
  // The rounding of a reduced cost computed from terms of a given size.
  constexpr double kRounding = 1e-14;
  constexpr double kDualNoise = 1e-12;
  // What the forgiven terms could add to the objective at such a point.
  double forgiven = 0.0;
  // Everything in the minimising sense.
  const double sense = model.maximize ? -1.0 : 1.0;
  std::vector<Sum> reduced(model.num_columns);
  std::vector<double> scale(model.num_columns);
  for (int j = 0; j < model.num_columns; ++j) {
    reduced[j].Add(sense * model.objective[j]);
    scale[j] = std::abs(model.objective[j]);
  }
  Sum bound;
  Sum primal;
  double magnitude = 0.0;  // of the terms of `bound`, for their rounding
  for (int i = 0; i < model.num_rows; ++i) {
    const double dual = sense * y[i];
    if (!std::isfinite(dual)) return false;
    double row_scale = 0.0;
    double row_sum = 0.0;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const int j = model.row_columns[k];
      reduced[j].AddProduct(-model.row_values[k], dual);
      scale[j] += std::abs(model.row_values[k] * dual);
      row_scale = std::max(row_scale, std::abs(model.row_values[k]));
      row_sum += std::abs(model.row_values[k]);
    }
    if (dual == 0.0) continue;
    const double activity = RowActivity(model, i, x.data());
    // A point that holds a row only within its tolerance is judged on the
    // rows it holds: the side is moved to its activity.
    const double side = dual > 0.0 ? std::min(model.row_lower[i], activity)
                                   : std::max(model.row_upper[i], activity);
    if (!std::isfinite(side)) {
      if (std::abs(dual) * row_scale <= kNegligible) {
        // Duals of 1e-14 on unit rows are the noise of the simplex's own
        // arithmetic, and are left out.
        if (std::abs(dual) * row_scale > kDualNoise) {
          forgiven += std::abs(dual) * row_sum * kLargestValue;
        }
        continue;
      }
      return false;
    }
    bound.AddProduct(dual, side);
    magnitude += std::abs(dual * side);
  }
  for (int j = 0; j < model.num_columns; ++j) {
    primal.AddProduct(sense * model.objective[j], x[j]);
    const double d = reduced[j].value();
    if (d == 0.0) continue;
    const double at = d > 0.0 ? model.column_lower[j] : model.column_upper[j];
    if (!std::isfinite(at)) {
      if (std::abs(d) <= kNegligible * (1.0 + scale[j])) {
        // A residue at the rounding of the sum it comes from is no
        // solver's: it is left out.
        if (std::abs(d) > kRounding * (1.0 + scale[j])) {
          forgiven += std::abs(d) * kLargestValue;
        }
        continue;
      }
      return false;
    }
    bound.AddProduct(d, at);
    magnitude += std::abs(d * at);
  }
  const double objective = primal.value();
  const double gap = objective - bound.value();
  const double tolerance = kGapTolerance * (1.0 + std::abs(objective));
  if (needs_confirmation != nullptr) *needs_confirmation = forgiven > tolerance;
  return gap <= tolerance + 1e-12 * magnitude;
}

bool HasWideRow(const CoinLinearModel& model) {
  constexpr double kWide = 1e4;
  for (int i = 0; i < model.num_rows; ++i) {
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const double a = std::abs(model.row_values[k]);
      if (a == 0.0) continue;
      smallest = std::min(smallest, a);
      largest = std::max(largest, a);
    }
    if (largest >= kWide * smallest) return true;
  }
  return false;
}

bool HasInexactIntegerRow(const CoinLinearModel& model) {
  for (int i = 0; i < model.num_rows; ++i) {
    bool all_integer_columns = true;
    bool inexact = false;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const double a = model.row_values[k];
      if (a == 0.0) continue;
      if (!model.is_integer[model.row_columns[k]]) {
        all_integer_columns = false;
        break;
      }
      if (a != std::nearbyint(a)) inexact = true;
    }
    if (all_integer_columns && inexact) return true;
  }
  return false;
}

std::vector<double> CleanedRay(const std::vector<double>& r) {
  constexpr double kNoise = 1e-12;
  double largest = 0.0;
  for (double v : r) largest = std::max(largest, std::abs(v));
  std::vector<double> out(r);
  for (double& v : out) {
    if (std::abs(v) <= kNoise * largest) v = 0.0;
  }
  return out;
}

CoinLinearModel WithObjectiveCut(const CoinLinearModel& model, double value,
                                 double margin) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  CoinLinearModel probe = model;
  probe.hint.clear();
  for (int j = 0; j < model.num_columns; ++j) {
    if (model.objective[j] == 0.0) continue;
    probe.row_columns.push_back(j);
    probe.row_values.push_back(model.objective[j]);
  }
  probe.row_starts.push_back(static_cast<int>(probe.row_columns.size()));
  const double target = value - model.objective_offset;
  probe.row_lower.push_back(model.maximize ? target + margin : -kInf);
  probe.row_upper.push_back(model.maximize ? kInf : target - margin);
  ++probe.num_rows;
  return probe;
}

bool RelaxationStaysNear(const CoinLinearModel& model,
                         const LpOptimum& optimum) {
  CoinLinearModel probe = model;
  probe.hint.clear();
  probe.objective_offset = 0.0;
  probe.is_integer.assign(model.num_columns, false);
  for (int j = 0; j < model.num_columns; ++j) {
    if (std::abs(model.column_lower[j]) <= kFarValue &&
        std::abs(model.column_upper[j]) <= kFarValue) {
      continue;
    }
    probe.objective.assign(model.num_columns, 0.0);
    probe.objective[j] = 1.0;
    for (const bool maximize : {false, true}) {
      probe.maximize = maximize;
      const std::optional<double> value = optimum(probe);
      if (!value.has_value() || std::abs(*value) > kFarValue) return false;
    }
  }
  return true;
}

CbcResult CheckCbcClaim(const CoinLinearModel& model, CbcResult result,
                        bool check_optimum, bool bounded,
                        const CbcPlainSearch& search,
                        const CbcPlainSearch& strict_search) {
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    if (result.stopped) return result;
    CbcResult found;
    CoinLinearModel probe;  // the model with its objective cut
    double value = 0.0;     // the claim's objective
    double margin = 0.0;    // how much better a refuting point must be
    // A search that ends with no point and no verdict (CBC's root LP
    // unbounded, with or without a proven bound of the relaxation) is asked
    // the same question.
    const bool no_verdict = result.best.empty() &&
                            !result.proven_infeasible && !result.hit_limit;
    const bool no_point =
        result.best.empty() && (result.proven_infeasible || no_verdict);
    if (no_point) {
      // Whether there is a point at all: without the objective, so that a
      // relaxation that was not proven bounded cannot pass for infeasible
      // (nor a root LP that CBC took for unbounded end without a verdict
      // again).
      if (bounded && !no_verdict) {
        found = search(model);
      } else {
        CoinLinearModel probe = model;
        probe.objective.assign(model.num_columns, 0.0);
        found = search(probe);
        found.proven_optimal = false;
      }
    } else if ((check_optimum || !bounded) && result.proven_optimal &&
               !result.best.empty()) {
      value = Objective(model, result.best);
      margin = kOptimumMargin * (1.0 + std::abs(value));
      probe = WithObjectiveCut(model, value, margin);
      found = search(probe);
      if (!bounded && EndedWithoutVerdict(found)) {
        return WithFarOptimumChecked(model, std::move(result), value, search);
      }
    } else {
      return result;
    }
    if (found.stopped) {
      result.stopped = true;
      return result;
    }
    // A search that finds no point leaves the claim as it stands, unless a
    // limit cut it short: then it proves nothing either way, and the claim
    // is left unconfirmed (a model whose first search took the whole time
    // limit was still called optimal).
    if (found.best.empty()) {
      if (found.hit_limit) {
        result.proven_optimal = false;
        result.proven_infeasible = false;
        result.hit_limit = true;
      } else if (!found.unproven.empty()) {
        // Nor does one that gave up a node LP.
        result.proven_optimal = false;
        result.proven_infeasible = false;
        result.unproven = std::move(found.unproven);
      } else if (no_point && (no_verdict || !bounded) &&
                 found.proven_infeasible) {
        // A search that proves there is no point answers a claim that came
        // without a verdict (CBC's root LP unbounded, with or without a
        // proven bound of the relaxation), and confirms one on a relaxation
        // not proven bounded.
        result.proven_infeasible = true;
      }
      return result;
    }
    auto holds_strictly = [&](const CbcResult& r) {
      return CheckedPoint(model, r.best.data(), /*integrality=*/true,
                          kRefutingRowTolerance)
          .has_value();
    };
    // The search holds the objective row within kPointRowTolerance, which
    // is more than the margin on objectives of modest size: the claim's own
    // point (10.157 against a margin of 5.6e-6) can come back, and it
    // refutes nothing.
    const double sense = model.maximize ? -1.0 : 1.0;
    if (!result.best.empty() &&
        !(sense * (Objective(model, found.best) - value) <= -margin)) {
      return result;
    }
    if (!result.best.empty() && !holds_strictly(found)) {
      // A better point that leans on the looser tolerance: the search under
      // tight tolerances may find one that does not lean.
      if (!strict_search) return result;
      CbcResult again = strict_search(probe);
      if (again.stopped) {
        result.stopped = true;
        return result;
      }
      if (again.best.empty() || !holds_strictly(again) ||
          !(sense * (Objective(model, again.best) - value) <= -margin)) {
        return result;
      }
      found = std::move(again);
    }
    // Refuted: the plain search's answer is the claim to check next.
    // (Without a proof of its own it keeps the reason why the first one
    // proved nothing.)
    if (!found.proven_optimal && found.unproven.empty()) {
      found.unproven = std::move(result.unproven);
    }
    result = std::move(found);
  }
  // Still refuted after every round: the best point found, without proof.
  result.proven_optimal = false;
  result.proven_infeasible = false;
  return result;
}

}  // namespace velmora::tesk
