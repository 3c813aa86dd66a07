#include "kelvane/linear_solver/coin_claims.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "kelvane/util/compensated_sum.h"

namespace velmora::tesk {
namespace {

using Sum = CompensatedSum;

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

// True when a point has a value beyond `magnitude`.
bool ReachesBeyond(const std::vector<double>& x, double magnitude) {
  for (double v : x) {
    if (std::abs(v) > magnitude) return true;
  }
  return false;
}

// True when a point has a value beyond kFarValue, where a branch and cut
// cannot rule points out.
bool ReachesFar(const std::vector<double>& x) {
  return ReachesBeyond(x, kFarValue);
}

// `result`, an optimum of `value` found beside a relaxation not proven
// bounded, once the search for a better point ended without a verdict: its
// root LP, unbounded, ends it at once (an optimum of -6.2e12 stood so while
// points of any value were there).  So the question is asked without the
// objective, and of points better by the optimum's own magnitude: a search
// that proves there is none confirms it (unless the optimum itself lies
// beyond kFarValue, where better points lie farther still: an optimum of
// 1.004e17 with a column at 5.3e11 stood so, while one at 5.32e11 beat it
// by 1e12), a point that holds refutes it and is returned without proof,
// and anything else leaves it without proof.  Points only a little better
// would not settle it: leaning on the tolerance of a row with a side of
// 2.8e6, a point beat a true optimum by 4 a step, and a search for them
// finds one after another.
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
  const bool none_better =
      found.best.empty() && found.proven_infeasible && !found.hit_limit;
  if (none_better && !ReachesFar(result.best)) return result;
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
      none_better
          ? "CBC's optimum could not be confirmed (it lies beyond 1e9 and its "
            "LP relaxation was not proven bounded)"
          : "CBC's optimum could not be confirmed (its LP relaxation was not "
            "proven bounded, and points far better were not ruled out)";
  return result;
}

}  // namespace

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

namespace {

// True when row `i` is an integer row (see IsIntegerRow) whose terms, and
// their sums, stay below 2^53 in magnitude at every point that holds it:
// each term within the range its column's bounds give it, and within what
// a finite side leaves it once the other terms take their least (or
// greatest) values.  At an integer point such a row's activity is computed
// exactly, in CBC's checks as here.
bool IsExactIntegerRow(const CoinLinearModel& model, int i) {
  constexpr double kExact = 0x1p53;
  if (!IsIntegerRow(model, i)) return false;
  const int begin = model.row_starts[i];
  const int end = model.row_starts[i + 1];
  std::vector<double> low(end - begin);
  std::vector<double> high(end - begin);
  double least = 0.0;     // of all terms (infinite where one is unbounded)
  double greatest = 0.0;
  for (int k = begin; k < end; ++k) {
    const double a = model.row_values[k];
    const int j = model.row_columns[k];
    const double at_lower = a * model.column_lower[j];
    const double at_upper = a * model.column_upper[j];
    low[k - begin] = std::min(at_lower, at_upper);
    high[k - begin] = std::max(at_lower, at_upper);
    least += low[k - begin];
    greatest += high[k - begin];
  }
  double sum = 0.0;
  for (int k = 0; k < end - begin; ++k) {
    double lo = low[k];
    double hi = high[k];
    if (std::isfinite(model.row_upper[i]) && std::isfinite(least)) {
      hi = std::min(hi, model.row_upper[i] - (least - low[k]));
    }
    if (std::isfinite(model.row_lower[i]) && std::isfinite(greatest)) {
      lo = std::max(lo, model.row_lower[i] - (greatest - high[k]));
    }
    const double size = std::max(std::abs(lo), std::abs(hi));
    if (!(size < kExact)) return false;
    sum += size;
  }
  return sum < kExact;
}

}  // namespace

bool HasLargeSideRow(const CoinLinearModel& model) {
  constexpr double kLargeSide = 1e6;
  for (int i = 0; i < model.num_rows; ++i) {
    if (IsExactIntegerRow(model, i)) continue;
    for (const double side : {model.row_lower[i], model.row_upper[i]}) {
      if (std::isfinite(side) && std::abs(side) >= kLargeSide) return true;
    }
  }
  return false;
}

bool RootFallsShort(const CoinLinearModel& model, const CbcResult& found,
                    double relaxation_optimum, double target) {
  constexpr double kShort = 1e-6;
  const double sense = model.maximize ? -1.0 : 1.0;
  const double tolerance = kShort * (1.0 + std::abs(relaxation_optimum));
  if (!std::isfinite(relaxation_optimum) ||
      !(sense * (relaxation_optimum - target) < -tolerance)) {
    return false;
  }
  return !found.root_value.has_value() ||
         sense * (*found.root_value - relaxation_optimum) > tolerance;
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

CoinLinearModel WithRowsWidened(const CoinLinearModel& model) {
  CoinLinearModel widened = model;
  widened.hint.clear();
  for (int i = 0; i < widened.num_rows; ++i) {
    double& lower = widened.row_lower[i];
    double& upper = widened.row_upper[i];
    if (std::isfinite(lower)) {
      lower -= kWidenedRowTolerance * (1.0 + std::abs(lower));
    }
    if (std::isfinite(upper)) {
      upper += kWidenedRowTolerance * (1.0 + std::abs(upper));
    }
  }
  return widened;
}

CbcResult WithInfeasibilityChecked(const CoinLinearModel& model,
                                   CbcResult result, bool bounded,
                                   const CbcPlainSearch& search,
                                   const PointPolisher& polish,
                                   const CbcPlainSearch& second_search) {
  // A search that ended without a point and without a verdict (a node it
  // dropped holds points) is asked the same way for a point.
  const bool unsettled = !result.proven_infeasible && !result.hit_limit &&
                         !result.unproven.empty();
  if (result.stopped || !result.best.empty() ||
      !(result.proven_infeasible || unsettled)) {
    return result;
  }
  CoinLinearModel probe = WithRowsWidened(model);
  if (!bounded) probe.objective.assign(model.num_columns, 0.0);
  CbcResult found = search(probe);
  if (found.stopped) {
    result.stopped = true;
    return result;
  }
  const bool leaning =
      found.dropped_leaning_node || result.dropped_leaning_node;
  if (found.best.empty() && leaning && second_search) {
    found = second_search(probe);
    if (found.stopped) {
      result.stopped = true;
      return result;
    }
  }
  if (found.best.empty()) {
    if (leaning && result.proven_infeasible) {
      result.proven_infeasible = false;
      result.unproven =
          "CBC's search for a solution dropped a node whose LP CLP called "
          "infeasible without a ray that proves it, while that LP has points "
          "within 1e-9 (1 + |side|) of its rows";
    }
    return result;
  }
  std::optional<std::vector<double>> point =
      CheckedPoint(model, found.best.data(), /*integrality=*/true,
                   kRefutingRowTolerance);
  if (!point.has_value() && polish) {
    // The point may lean on the widening through its continuous columns
    // while its integers are those of a true point.
    if (const std::optional<std::vector<double>> polished =
            polish(found.best)) {
      point = CheckedPoint(model, polished->data(), /*integrality=*/true,
                           kRefutingRowTolerance);
    }
  }
  if (!point.has_value()) return result;
  CbcResult refuted;
  refuted.status = found.status;
  refuted.best = *std::move(point);
  refuted.best_bound = (model.maximize ? 1.0 : -1.0) *
                       std::numeric_limits<double>::infinity();
  refuted.unproven =
      "CBC's searches found no solution under their LP tolerances, while one "
      "holds every row within 1e-9 (1 + |side|), so their verdicts prove "
      "nothing";
  return refuted;
}

bool HoldsToRounding(const CoinLinearModel& model,
                     const std::vector<double>& x, double rounding) {
  for (int i = 0; i < model.num_rows; ++i) {
    double size = 0.0;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      size += std::abs(model.row_values[k] * x[model.row_columns[k]]);
    }
    const double activity = RowActivity(model, i, x.data());
    const double lower = model.row_lower[i];
    const double upper = model.row_upper[i];
    if ((std::isfinite(lower) &&
         activity < lower - rounding * (1.0 + std::abs(lower) + size)) ||
        (std::isfinite(upper) &&
         activity > upper + rounding * (1.0 + std::abs(upper) + size))) {
      return false;
    }
  }
  return true;
}

CbcResult WithOptimumCheckedOnWidenedRows(const CoinLinearModel& model,
                                          CbcResult result,
                                          const CbcPlainSearch& search,
                                          const PointPolisher& polish) {
  if (result.stopped || !result.proven_optimal || result.best.empty()) {
    return result;
  }
  // The optimum's own point may meet its rows only within the tolerance, as
  // it stands and polished alike: the searches then lose the points beside
  // it, which lean as far.
  auto leans = [&](const std::vector<double>& x) {
    return CheckedPoint(model, x.data(), /*integrality=*/true,
                        kRefutingRowTolerance)
               .has_value() &&
           !HoldsToRounding(model, x);
  };
  bool claim_leans = leans(result.best);
  if (claim_leans && polish) {
    const std::optional<std::vector<double>> polished = polish(result.best);
    claim_leans = !polished.has_value() || leans(*polished);
  }
  if (!claim_leans && !HasInexactIntegerRow(model)) return result;
  const double value = Objective(model, result.best);
  const double margin = kOptimumMargin * (1.0 + std::abs(value));
  CbcResult found =
      search(WithRowsWidened(WithObjectiveCut(model, value, margin)));
  if (found.stopped) {
    result.stopped = true;
    return result;
  }
  if (found.best.empty()) return result;
  const double sense = model.maximize ? -1.0 : 1.0;
  auto refutes = [&](const std::optional<std::vector<double>>& x) {
    return x.has_value() &&
           CheckedPoint(model, x->data(), /*integrality=*/true,
                        kRefutingRowTolerance)
               .has_value() &&
           (claim_leans || HoldsToRounding(model, *x)) &&
           sense * (Objective(model, *x) - value) <= -margin;
  };
  // The search's LPs hold the rows to their tolerance only: its point as it
  // stands, or with its integers kept and the other columns chosen again on
  // the model.
  std::optional<std::vector<double>> point = CheckedPoint(
      model, found.best.data(), /*integrality=*/true, kRefutingRowTolerance);
  if (!refutes(point) && polish) point = polish(found.best);
  if (!refutes(point)) return result;
  CbcResult refuted;
  refuted.status = found.status;
  refuted.best = *std::move(point);
  refuted.best_bound = -sense * std::numeric_limits<double>::infinity();
  refuted.unproven =
      "CBC's optimum was beaten by a solution found once the rows were "
      "widened by 1e-10 (1 + |side|) (its integers meet a row only to the "
      "rounding of its terms, or the optimum's own solution meets its rows "
      "only within the tolerance), so no search here rules out better ones";
  return refuted;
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

CoinLinearModel WithinBox(const CoinLinearModel& model, double box) {
  CoinLinearModel boxed = model;
  for (int j = 0; j < model.num_columns; ++j) {
    double& lower = boxed.column_lower[j];
    double& upper = boxed.column_upper[j];
    if (lower > box || upper < -box) continue;
    lower = std::max(lower, -box);
    upper = std::min(upper, box);
  }
  return boxed;
}

namespace {

// `found` without proof (FEASIBLE), for the reason `why`: its bound is the
// relaxation's optimum where that is known.
CbcResult WithoutProof(CbcResult found, std::optional<double> relaxation_optimum,
                       bool maximize, const char* why) {
  found.proven_optimal = false;
  found.proven_infeasible = false;
  found.best_bound =
      relaxation_optimum.has_value()
          ? *relaxation_optimum
          : (maximize ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
  found.unproven = why;
  return found;
}

}  // namespace

CbcResult BetterPointUnrefuted(CbcResult found,
                               std::optional<double> relaxation_optimum,
                               bool maximize) {
  return WithoutProof(
      std::move(found), relaxation_optimum, maximize,
      "CBC's optimum could not be confirmed (it lies beyond 1e9, a search "
      "found a better solution that holds every row within 1e-6 (1 + |side|), "
      "and the same search under tight LP tolerances found none)");
}

namespace {

// True when a search that found no point proved that there is none: it
// ended on its own, with no limit and no node LP given up.
bool RulesOutBetterPoints(const CbcResult& found) {
  return found.proven_infeasible && !found.hit_limit && found.unproven.empty();
}

// True when `found`, a search for points better than `value` by `margin`,
// leaves a claim of `value` standing: it ruled them out, or came back with
// a point no better than that (its objective row holds only within its
// tolerance).
bool ConfirmsClaim(const CoinLinearModel& model, const CbcResult& found,
                   double value, double margin) {
  if (found.stopped) return false;
  if (found.best.empty()) return RulesOutBetterPoints(found);
  const double sense = model.maximize ? -1.0 : 1.0;
  return !(sense * (Objective(model, found.best) - value) <= -margin);
}

// What stands when the plain search found a point better than a claimed
// optimum that holds every row within kPointRowTolerance (1 + |side|), as
// fennix promises of its points, but not within kRefutingRowTolerance, and
// the search under tight LP tolerances was cut short before it could rule
// such points out: neither confirms the claim, so `found` is returned
// without proof (FEASIBLE), its bound the relaxation's optimum where that is
// known.  An optimum of 157053.69 stood so, its proof intact, while the
// plain search (stopped by the time limit after a dropped node) had found
// -104762.71 and a point of -132984.91 holds every row (an integer column at
// 6.2e7 beside coefficients of 1e-4 to 1e6).
CbcResult BetterPointUnconfirmed(CbcResult found,
                                 std::optional<double> relaxation_optimum,
                                 bool maximize) {
  return WithoutProof(
      std::move(found), relaxation_optimum, maximize,
      "CBC's optimum could not be confirmed (a search found a better solution "
      "that holds every row within 1e-6 (1 + |side|), and the same search "
      "under tight LP tolerances stopped before ruling such solutions out)");
}

}  // namespace

CbcResult CheckCbcClaim(const CoinLinearModel& model, CbcResult result,
                        bool check_optimum, bool bounded,
                        const CbcPlainSearch& search,
                        const CbcPlainSearch& strict_search,
                        std::optional<double> relaxation_optimum,
                        const CbcPlainSearch& boxed_search) {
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
      // The search holds the objective row within its tolerance only, so
      // the claim's own point may come back from it.  Where CBC's proof of
      // the claim has a gap at a leaf (see CbcResult::unsearched_leaf), the
      // leaf of such a point ends that search the same way, and the
      // question is asked once more of points better by what that
      // tolerance leaves out too.  So it is where the relaxation was not
      // proven bounded, whatever came back: its LPs may stop short of its
      // points (a root LP that ended at 2.49, integral, while points of -12
      // hold with columns at 9e10), and so may the search's bounds, so
      // there it is a question of points alone.  A point or no verdict
      // there goes on as the search's answer.
      if (ConfirmsClaim(model, found, value, margin) &&
          (!bounded || (result.unsearched_leaf && !found.best.empty()))) {
        CoinLinearModel points = WithObjectiveCut(
            model, value,
            margin + kPointRowTolerance * (1.0 + std::abs(value)));
        if (!bounded) points.objective.assign(model.num_columns, 0.0);
        CbcResult again = search(points);
        if (again.stopped || !again.best.empty() ||
            !RulesOutBetterPoints(again)) {
          again.proven_optimal = again.proven_optimal && bounded;
          found = std::move(again);
        }
      }
      if (!bounded && EndedWithoutVerdict(found)) {
        return WithFarOptimumChecked(model, std::move(result), value, search);
      }
      if (!bounded && found.best.empty() && found.proven_infeasible &&
          !found.hit_limit && ReachesFar(result.best)) {
        // An optimum that lies far out beside a relaxation not proven
        // bounded: the search's "no better point" proves nothing, since
        // the better points lie farther still (an optimum of -3.28e7 with
        // a column at -2.9e9 stood so while a point with one at -1.0e11
        // beat it by 328, and the relaxation had an improving ray).
        result.proven_optimal = false;
        result.best_bound = (model.maximize ? 1.0 : -1.0) *
                            std::numeric_limits<double>::infinity();
        result.unproven =
            "CBC's optimum could not be confirmed (it lies beyond 1e9 and "
            "its LP relaxation was not proven bounded)";
        return result;
      }
    } else {
      return result;
    }
    if (found.stopped) {
      result.stopped = true;
      return result;
    }
    auto holds_strictly = [&](const CbcResult& r) {
      return CheckedPoint(model, r.best.data(), /*integrality=*/true,
                          kRefutingRowTolerance)
          .has_value();
    };
    const double sense = model.maximize ? -1.0 : 1.0;
    const double target = value - sense * margin;
    // CBC's usual branch and cut, kept within a box of kBoxedSearchValue,
    // asked for points better than the claim: one that holds strictly,
    // without proof (its proof and bound cover the box only, and the search
    // that would rule out points beyond has just been shown wrong), or
    // nothing.
    auto boxed_refutation = [&](const char* why) -> std::optional<CbcResult> {
      CbcResult boxed = boxed_search(WithinBox(probe, kBoxedSearchValue));
      if (boxed.stopped) {
        result.stopped = true;
        return std::nullopt;
      }
      if (boxed.best.empty() || !holds_strictly(boxed) ||
          !(sense * (Objective(model, boxed.best) - value) <= -margin)) {
        return std::nullopt;
      }
      boxed.proven_optimal = false;
      boxed.proven_infeasible = false;
      boxed.best_bound = relaxation_optimum.has_value()
                             ? *relaxation_optimum
                             : -sense * std::numeric_limits<double>::infinity();
      boxed.unproven = why;
      return boxed;
    };
    if (!no_point && found.best.empty() && !found.hit_limit &&
        found.unproven.empty() && relaxation_optimum.has_value() &&
        RootFallsShort(model, found, *relaxation_optimum, target)) {
      // A search whose root LP ended short of the relaxation's optimum
      // confirms nothing.  The same question under tight LP tolerances
      // reaches it where the usual ones stop short (a search's root ended
      // at 2354.820 beside an optimum of 2354.834): its "no better point"
      // counts where its own root reached the optimum, and a point of it
      // that holds strictly and beats the claim refutes it.  Otherwise the
      // claim is left without proof.
      CbcResult again;
      if (strict_search) again = strict_search(probe);
      if (again.stopped) {
        result.stopped = true;
        return result;
      }
      if (again.best.empty() && again.proven_infeasible && !again.hit_limit &&
          again.unproven.empty() &&
          !RootFallsShort(model, again, *relaxation_optimum, target)) {
        return result;
      }
      if (again.best.empty() || !holds_strictly(again) ||
          !(sense * (Objective(model, again.best) - value) <= -margin)) {
        result.proven_optimal = false;
        result.best_bound = *relaxation_optimum;
        result.unproven =
            "CBC's optimum could not be confirmed (the LPs of the search for "
            "a better point ended short of the LP relaxation's optimum, so "
            "that search cannot rule better points out)";
        return result;
      }
      found = std::move(again);
    }
    if (boxed_search && !no_point && found.best.empty() &&
        found.proven_infeasible && !found.hit_limit &&
        found.unproven.empty() &&
        ReachesBeyond(result.best, kBoxedSearchValue)) {
      // An optimum far out may be all that a search could reach: with free
      // columns and coefficients from 1e-4 to 1e6, the plain search called a
      // maximum of -1940006 (a column at 8.4e8) optimal and every better
      // point absent, and did so within a box of 1e4 too, while 941082.6
      // (every value within 2390) holds each row within 1e-10 (its equality
      // rows of 471400 beside 0.0002676 met only at the integers); CBC's
      // usual branch and cut, kept within a box, finds it.
      std::optional<CbcResult> boxed = boxed_refutation(
          "CBC's optimum was beaten by a solution found within a box of 1e6 "
          "that its search had missed, so no search here rules out better "
          "ones");
      if (result.stopped) return result;
      if (boxed.has_value()) found = *std::move(boxed);
    }
    // A search that finds no point leaves the claim as it stands, unless a
    // limit cut it short: then it proves nothing either way, and the claim
    // is left unconfirmed (a model whose first search took the whole time
    // limit was still called optimal).
    if (found.best.empty()) {
      // (Where it dropped a node whose LP leans on the rows' tolerance,
      // WithInfeasibilityChecked asks once more.)
      result.dropped_leaning_node |= found.dropped_leaning_node;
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
    // The search holds the objective row within kPointRowTolerance, which
    // is more than the margin on objectives of modest size: the claim's own
    // point (10.157 against a margin of 5.6e-6) can come back, and it
    // refutes nothing.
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
      if (again.best.empty() && !RulesOutBetterPoints(again)) {
        // Its "none" was cut short (a limit, a node LP given up) and rules
        // nothing out, so the better point stands, without proof.
        return BetterPointUnconfirmed(std::move(found), relaxation_optimum,
                                      model.maximize);
      }
      if (again.best.empty() &&
          (ReachesFar(result.best) || ReachesFar(found.best))) {
        // Its "none", among points beyond kFarValue, contradicts a point
        // that holds as fennix promises.
        return BetterPointUnrefuted(std::move(found), relaxation_optimum,
                                    model.maximize);
      }
      bool again_refutes =
          !again.best.empty() && holds_strictly(again) &&
          sense * (Objective(model, again.best) - value) <= -margin;
      if (!again_refutes && boxed_search &&
          (ReachesBeyond(found.best, kBoxedSearchValue) ||
           (!again.best.empty() &&
            ReachesBeyond(again.best, kBoxedSearchValue)))) {
        // The better points both searches found lie far out and lean on
        // the tolerance there, and each search ended on one: the points
        // near the origin between them and the claim went unsearched (a
        // claim of -4.564 stood so beside a leaning point of 0 at values of
        // 1e9, while -4.4615 holds with every value within 41).  CBC's
        // usual branch and cut, kept within a box, asks for those.
        std::optional<CbcResult> boxed = boxed_refutation(
            "CBC's optimum was beaten by a solution found within a box of "
            "1e6, beside better ones far out that lean on the rows' "
            "tolerance, so no search here rules out better ones");
        if (result.stopped) return result;
        if (boxed.has_value()) {
          again = *std::move(boxed);
          again_refutes = true;
        }
      }
      if (!again_refutes) return result;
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
  // Still refuted after every round: the best point found, without proof,
  // and without the bound of the last search (each round's search had just
  // been refuted; with points far out, four rounds crept up by 1e-6 each
  // on a maximum of 1.27 while 2.5 holds, and the last bound met the
  // point).
  result.proven_optimal = false;
  result.proven_infeasible = false;
  result.best_bound =
      relaxation_optimum.has_value()
          ? *relaxation_optimum
          : (model.maximize ? 1.0 : -1.0) *
                std::numeric_limits<double>::infinity();
  return result;
}

}  // namespace velmora::tesk
