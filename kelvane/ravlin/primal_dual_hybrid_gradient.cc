#include "kelvane/ravlin/primal_dual_hybrid_gradient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Eigen/Core"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "kelvane/ravlin/infeasibility.h"
#include "kelvane/ravlin/parallel_runner.h"
#include "kelvane/ravlin/quadratic_program.h"
#include "kelvane/ravlin/scaled_program.h"
#include "kelvane/ravlin/verified_point.h"

namespace velmora::ravlin {
namespace {

using Vec = Eigen::VectorXd;
using Clock = std::chrono::steady_clock;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Below this many matrix entries per thread a product is not worth
// splitting: the hand-over costs more than the work.
constexpr int64_t kEntriesPerThread = 60000;
// The products and their reductions run over chunks of about this many
// entries, at most kMaxChunks of them, whatever the thread count: partial
// sums are added in chunk order, so the result does not depend on how many
// threads share the chunks (or which thread took which).
constexpr int64_t kEntriesPerChunk = 16384;
constexpr int kMaxChunks = 256;
// Columns of up to this many entries have a primal pass of their own
// length when a whole chunk has it (see FixedLengthProduct).
constexpr int kMaxFixedLength = 4;
// A candidate ray whose violation is within this fraction of its value is
// polished (see infeasibility.h), with work of about this many products.
constexpr double kPolishCloseness = 1e-3;
constexpr double kPolishWork = 400.0;
// After a polish, the solver waits this many iterations per product of
// work spent before the next: an iteration costs two products, so
// polishing a program that is not infeasible after all adds at most about
// 1/(2 kPolishWait) to its run.
constexpr double kPolishWait = 8.0;

// One primal-dual point in scaled units, with its products.
struct Point {
  Vec x, y, ax, aty;
  void Resize(int64_t n, int64_t m) {
    x.setZero(n);
    aty.setZero(n);
    y.setZero(m);
    ax.setZero(m);
  }
};

// Objectives and residuals of a point, scaled and original units.
struct Measures {
  double primal_objective = 0.0;  // Without offset and scaling factor.
  double dual_objective = 0.0;
  double scaled_primal_residual = 0.0;  // l2
  double scaled_dual_residual = 0.0;
  double primal_residual = 0.0;  // l2, original units
  double dual_residual = 0.0;
  double l_inf_primal_residual = 0.0;
  double l_inf_dual_residual = 0.0;
  // Set (not NaN) when the measures are a VerifiedPoint's.
  double verified_gap = std::numeric_limits<double>::quiet_NaN();
  double gap() const {
    return std::isnan(verified_gap) ? std::abs(primal_objective - dual_objective)
                                    : verified_gap;
  }
  bool finite() const {
    return std::isfinite(primal_objective) && std::isfinite(dual_objective) &&
           std::isfinite(primal_residual) && std::isfinite(dual_residual);
  }
};

class Solver {
 public:
  Solver(QuadraticProgram& qp, const PrimalDualHybridGradientParams& params,
         const std::atomic<bool>* interrupt,
         std::function<void(const std::string&)> message_callback,
         std::function<void(const IterationCallbackInfo&)> iteration_callback)
      : qp_(qp),
        params_(params),
        interrupt_(interrupt),
        message_callback_(std::move(message_callback)),
        iteration_callback_(std::move(iteration_callback)) {}

  SolverResult Solve(std::optional<PrimalAndDualSolution> initial_solution);

 private:
  void Log(const std::string& text) const {
    if (message_callback_) {
      message_callback_(text);
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  }
  double Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }
  SolverResult Failed(TerminationReason reason, const std::string& text);
  void Setup();
  void InitialPoint(const std::optional<PrimalAndDualSolution>& initial);
  Measures Measure(const Point& p) const;
  double Kkt(const Measures& m) const {
    return std::sqrt(omega_ * m.scaled_primal_residual * m.scaled_primal_residual +
                     m.scaled_dual_residual * m.scaled_dual_residual / omega_ +
                     m.gap() * m.gap());
  }
  bool IsOptimal(const Measures& m) const;
  double MaxDual(const Vec& y) const {
    return y.size() == 0 ? 0.0 : y.cwiseProduct(p_.row_scale).cwiseAbs().maxCoeff();
  }
  double MaxPrimal(const Vec& x) const {
    return x.size() == 0 ? 0.0 : x.cwiseProduct(p_.col_scale).cwiseAbs().maxCoeff();
  }
  // One accepted PDHG step (with as many rejected tries as it takes);
  // false when the step size broke down.
  bool Step();
  // The primal update of columns [begin, end) into next_.x; returns the
  // squared length of the move.  product(j): column j's part of A'y of
  // cur_ (see PrimalPass).  kAverage: the two pending iterates (next_ and
  // cur_) go into the average as it goes.
  template <bool kAverage, typename Product, typename Lower, typename Upper>
  double PrimalChunk(int64_t begin, int64_t end, double tau, const double* c,
                     const double* q, Product product, Lower lo, Upper up);
  // The primal pass over column chunk t, with A'y of cur_ stored or
  // summed (sum_aty) as the chunk's columns allow.
  template <bool kAverage, typename Lower, typename Upper>
  double PrimalPass(int t, bool sum_aty, double tau, const double* c,
                    const double* q, Lower lo, Upper up);
  // After an accepted step, the averages' update is pending.  The
  // iterates go in two at a time, in every other primal pass, column chunk
  // by column chunk: the previous iterate (next_) is read just before the
  // pass overwrites it, which costs no memory traffic of its own, so the
  // average is read and written once per two iterations (and no pass over
  // the columns or hand-over to the threads of its own).  Settle() puts in
  // what is pending before a check looks at the iterates.  The updates are
  // the same, in the same order, as one per iteration would be.
  // Between checks A'y of the iterates is not stored at all (aty_stored_
  // false): the primal pass sums each column's part as it uses it, which
  // saves writing a long vector and reading it back every iteration.
  // Settle() stores it, for the current iterate and the previous one (the
  // checks' candidates use both).
  void AverageChunk(int t);
  // The dual half of the two-iterate update (the primal pass does x).
  void AverageDualChunk(int t);
  void Settle();
  // Iterates pending: 0, 1 (cur_) or 2 (next_, then cur_); the weight of
  // cur_'s is pending_weight_[1], of next_'s pending_weight_[0].
  int pending_ = 0;
  bool aty_stored_ = true;
  double pending_weight_[2] = {0.0, 0.0};
  void Restart(const Point& to);
  SolverResult Finish(TerminationReason reason, const std::string& text,
                      const Point& point, const Measures& measures,
                      const char* type);
  // OPTIMAL with the vectors and measures that were verified.
  SolverResult FinishOptimal(const VerifiedPoint& verified, const Point& point,
                             const char* type);
  // The verified measures of a point that looks optimal (or nullopt when
  // they do not meet the tolerances after all).
  std::optional<VerifiedPoint> VerifyOptimal(const Point& point) const;
  // An infeasibility claim: the certificate (original units, scaled to a
  // largest entry of 1) in place of the iterate, measures of `at`.
  SolverResult FinishWithRay(TerminationReason reason, const std::string& text,
                             const Certificate& ray, bool dual,
                             const Point& at, const Measures& measures);
  // The first candidate ray that certifies infeasibility, primal rays
  // when `dual` is false.
  std::optional<Certificate> FindRay(bool dual);
  // The average's products, A x_avg and A'y_avg: computed at the checks
  // only, which saves two long vector updates per iteration.
  void AverageProducts();
  // Per kind (primal ray 0, dual ray 1): the iteration from which a polish
  // may run again.
  int64_t next_polish_iteration_[2] = {0, 0};

  QuadraticProgram& qp_;
  const PrimalDualHybridGradientParams& params_;
  const std::atomic<bool>* interrupt_;
  std::function<void(const std::string&)> message_callback_;
  std::function<void(const IterationCallbackInfo&)> iteration_callback_;
  Clock::time_point start_ = Clock::now();
  double preprocessing_sec_ = 0.0;

  ScaledProgram p_;
  std::unique_ptr<ParallelRunner> runner_;
  std::vector<int64_t> col_parts_, row_parts_;
  double bound_norm_ = 0.0;      // ||combined bounds||_2, original
  double objective_norm_ = 0.0;  // ||c||_2, original

  Point cur_, next_, avg_, anchor_;  // anchor_: the last restart point.
  double avg_weight_ = 0.0;
  bool last_step_valid_ = false;  // next_ holds the iterate before cur_.
  double eta_ = 1.0;
  double omega_ = 1.0;
  int64_t iterations_ = 0;
  int64_t step_count_ = 0;  // accepted and rejected
  int64_t rejected_ = 0;
  int64_t restarts_ = 0;
  int64_t last_restart_iteration_ = 0;
  double anchor_kkt_ = 0.0;
  double previous_candidate_kkt_ = kInf;
  std::vector<double> partial_;  // per-chunk reductions, 64 bytes apart
  int num_chunks_ = 1;
  // Per column chunk: whether all its variables have the same bounds (most
  // often x >= 0), which the primal pass then takes as two constants
  // instead of streaming two long vectors.
  struct ChunkBounds {
    bool uniform = false;
    double lower = 0.0, upper = 0.0;
    // The number of entries of each of its columns when they all have
    // the same, from 1 to kMaxFixedLength (else 0).
    int column_length = 0;
  };
  std::vector<ChunkBounds> chunk_bounds_;

  // Calls work(chunk) for every chunk, spread over the threads.
  template <typename Work>
  void ForEachChunk(const Work& work) {
    if (num_chunks_ == 1) {
      work(0);
      return;
    }
    next_chunk_.store(0, std::memory_order_relaxed);
    runner_->Run([&](int) {
      for (int c = next_chunk_.fetch_add(1, std::memory_order_relaxed);
           c < num_chunks_;
           c = next_chunk_.fetch_add(1, std::memory_order_relaxed)) {
        work(c);
      }
    });
  }
  // The chunk counter on a cache line of its own: every thread writes it.
  alignas(64) std::atomic<int> next_chunk_{0};
};

SolverResult Solver::Failed(TerminationReason reason, const std::string& text) {
  SolverResult result;
  result.solve_log.set_termination_reason(reason);
  result.solve_log.set_termination_string(text);
  result.solve_log.set_iteration_count(0);
  result.solve_log.set_solve_time_sec(Elapsed());
  if (qp_.problem_name.has_value()) {
    result.solve_log.set_instance_name(*qp_.problem_name);
  }
  if (params_.verbosity_level() > 0) Log(absl::StrCat("ravlin: ", text));
  return result;
}

absl::Status ValidateParams(const PrimalDualHybridGradientParams& p) {
  auto bad = [](const std::string& what) {
    return absl::InvalidArgumentError(what);
  };
  for (const auto& [name, value] :
       {std::pair<const char*, double>{"eps_optimal_absolute",
                                       p.eps_optimal_absolute()},
        {"eps_optimal_relative", p.eps_optimal_relative()},
        {"eps_primal_infeasible", p.eps_primal_infeasible()},
        {"eps_dual_infeasible", p.eps_dual_infeasible()}}) {
    if (!(value >= 0.0) || !std::isfinite(value)) {
      return bad(absl::StrCat(name, " must be finite and >= 0"));
    }
  }
  if (p.iteration_limit() < 0) return bad("iteration_limit must be >= 0");
  if (!(p.time_sec_limit() >= 0.0)) return bad("time_sec_limit must be >= 0");
  if (p.num_threads() < 0) return bad("num_threads must be >= 0");
  if (p.termination_check_frequency() < 1) {
    return bad("termination_check_frequency must be >= 1");
  }
  if (p.l_inf_ruiz_iterations() < 0 || p.l_inf_ruiz_iterations() > 100) {
    return bad("l_inf_ruiz_iterations must be in [0, 100]");
  }
  if (std::isnan(p.pock_chambolle_alpha()) || p.pock_chambolle_alpha() > 2.0) {
    return bad("pock_chambolle_alpha must be <= 2 (negative to skip)");
  }
  if (!(p.sufficient_reduction_for_restart() > 0.0 &&
        p.sufficient_reduction_for_restart() < 1.0)) {
    return bad("sufficient_reduction_for_restart must be in (0, 1)");
  }
  if (!(p.necessary_reduction_for_restart() >= p.sufficient_reduction_for_restart() &&
        p.necessary_reduction_for_restart() < 1.0)) {
    return bad(
        "necessary_reduction_for_restart must be in "
        "[sufficient_reduction_for_restart, 1)");
  }
  if (!(p.artificial_restart_fraction() >= 0.0) ||
      !std::isfinite(p.artificial_restart_fraction())) {
    return bad("artificial_restart_fraction must be finite and >= 0");
  }
  if (!(p.primal_weight_update_smoothing() >= 0.0 &&
        p.primal_weight_update_smoothing() <= 1.0)) {
    return bad("primal_weight_update_smoothing must be in [0, 1]");
  }
  if (std::isnan(p.initial_primal_weight()) ||
      std::isinf(p.initial_primal_weight())) {
    return bad("initial_primal_weight must be finite");
  }
  if (std::isnan(p.initial_step_size()) || std::isinf(p.initial_step_size())) {
    return bad("initial_step_size must be finite");
  }
  return absl::OkStatus();
}

// The iteration squares its steps and values: data beyond this size could
// overflow them and end in a numerical error however the program is
// scaled, so it is refused up front.
constexpr double kMaxMagnitude = 1e150;

absl::Status ValidateMagnitudes(const QuadraticProgram& qp) {
  auto too_large = [](const Eigen::VectorXd& v) -> int64_t {
    for (int64_t i = 0; i < v.size(); ++i) {
      if (std::isfinite(v[i]) && std::abs(v[i]) > kMaxMagnitude) return i;
    }
    return -1;
  };
  const struct {
    const char* what;
    const Eigen::VectorXd* values;
  } checks[] = {{"objective_vector", &qp.objective_vector},
                {"constraint_lower_bounds", &qp.constraint_lower_bounds},
                {"constraint_upper_bounds", &qp.constraint_upper_bounds},
                {"variable_lower_bounds", &qp.variable_lower_bounds},
                {"variable_upper_bounds", &qp.variable_upper_bounds}};
  for (const auto& check : checks) {
    if (const int64_t i = too_large(*check.values); i >= 0) {
      return absl::InvalidArgumentError(absl::StrFormat(
          "%s[%d] is %g: finite bounds and objective coefficients must be "
          "at most 1e150 in magnitude (use infinity for no bound)",
          check.what, i, (*check.values)[i]));
    }
  }
  return absl::OkStatus();
}

// ||y|| / ||x|| of a point whose dual for each row is the cost per unit
// of the row of its cheapest costly column (min |c_j| / |a_ij| over the
// row's columns with c_j != 0), and whose primal meets the row's bound
// with its largest entry (|b_i| / max |a_ij|), over the rows that have
// both.  0 when no row has.  A column of zero cost (a slack) says only the
// dual's sign, not its size, so it is left out.
double CheapestColumnWeight(const ScaledProgram& p, const Vec& bounds) {
  std::vector<double> dual_size, primal_size;
  for (int64_t i = 0; i < p.m; ++i) {
    if (!(bounds[i] > 0.0)) continue;
    double cheapest = kInf, largest = 0.0;
    for (int64_t k = p.at.start[i]; k < p.at.start[i + 1]; ++k) {
      const double a = std::abs(p.at.value[k]);
      largest = std::max(largest, a);
      const double c = std::abs(p.c[p.at.index[k]]);
      if (c > 0.0) cheapest = std::min(cheapest, c / a);
    }
    if (!std::isfinite(cheapest) || !(largest > 0.0)) continue;
    dual_size.push_back(cheapest);
    primal_size.push_back(bounds[i] / largest);
  }
  if (dual_size.empty()) return 0.0;
  const int64_t rows = static_cast<int64_t>(dual_size.size());
  const double y = SafeNorm(Vec(Eigen::Map<const Vec>(dual_size.data(), rows)));
  const double x = SafeNorm(Vec(Eigen::Map<const Vec>(primal_size.data(), rows)));
  const double ratio = y / x;
  return std::isfinite(ratio) && ratio > 0.0 ? ratio : 0.0;
}

void Solver::Setup() {
  const int64_t n = qp_.objective_vector.size();
  const int64_t m = qp_.constraint_lower_bounds.size();
  p_.n = n;
  p_.m = m;
  // The working matrix: A with 32-bit indices, explicit zeros dropped.
  ConstraintMatrix& a = qp_.constraint_matrix;
  a.makeCompressed();
  p_.a.rows = m;
  p_.a.cols = n;
  p_.a.start.assign(n + 1, 0);
  p_.a.index.reserve(a.nonZeros());
  p_.a.value.reserve(a.nonZeros());
  for (int64_t j = 0; j < n; ++j) {
    // Entries of a column may come unsorted or repeated from a caller's
    // matrix; the gathers do not care.
    for (ConstraintMatrix::InnerIterator it(a, j); it; ++it) {
      if (it.value() == 0.0) continue;
      p_.a.index.push_back(static_cast<int32_t>(it.row()));
      p_.a.value.push_back(it.value());
    }
    p_.a.start[j + 1] = static_cast<int64_t>(p_.a.index.size());
  }
  p_.c = qp_.objective_vector;
  p_.has_q = qp_.objective_matrix.has_value();
  p_.q = p_.has_q ? Vec(qp_.objective_matrix->diagonal()) : Vec::Zero(n);
  p_.var_lower = qp_.variable_lower_bounds;
  p_.var_upper = qp_.variable_upper_bounds;
  p_.con_lower = qp_.constraint_lower_bounds;
  p_.con_upper = qp_.constraint_upper_bounds;
  p_.col_scale = Vec::Ones(n);
  p_.row_scale = Vec::Ones(m);

  // Norms without overflow: a finite bound of 1e200 is a bound, and its
  // square must not turn the tolerances infinite.
  objective_norm_ = SafeNorm(p_.c);
  Vec combined_bounds = Vec::Zero(m);
  for (int64_t i = 0; i < m; ++i) {
    double b = 0.0;
    if (std::isfinite(p_.con_lower[i])) b = std::abs(p_.con_lower[i]);
    if (std::isfinite(p_.con_upper[i])) b = std::max(b, std::abs(p_.con_upper[i]));
    combined_bounds[i] = b;
  }
  bound_norm_ = SafeNorm(combined_bounds);

  // The working copies hold everything the iteration needs.
  qp_.constraint_matrix = ConstraintMatrix();
  Rescale(p_, params_);
  p_.at = Transpose(p_.a);

  int threads = params_.num_threads();
  if (threads == 0) {
    threads = static_cast<int>(std::min(16u, std::max(1u, std::thread::hardware_concurrency())));
  }
  const int64_t nnz = static_cast<int64_t>(p_.a.value.size());
  threads = static_cast<int>(
      std::max<int64_t>(1, std::min<int64_t>(threads, nnz / kEntriesPerThread)));
  runner_ = std::make_unique<ParallelRunner>(threads);
  // Chunks handed out on demand: a thread that the system holds back
  // delays one small chunk, not a whole share.  Their number depends on
  // the program alone (see kEntriesPerChunk).
  num_chunks_ = static_cast<int>(std::clamp<int64_t>(
      (nnz + p_.n + p_.m) / kEntriesPerChunk, 1, kMaxChunks));
  col_parts_ = Partition(p_.a, num_chunks_);
  row_parts_ = Partition(p_.at, num_chunks_);
  partial_.assign(static_cast<size_t>(num_chunks_) * 8, 0.0);
  chunk_bounds_.assign(num_chunks_, ChunkBounds());
  for (int t = 0; t < num_chunks_; ++t) {
    const int64_t begin = col_parts_[t];
    const int64_t end = col_parts_[t + 1];
    if (begin == end) continue;
    ChunkBounds& b = chunk_bounds_[t];
    const int64_t length = p_.a.start[begin + 1] - p_.a.start[begin];
    bool same_length = length >= 1 && length <= kMaxFixedLength;
    for (int64_t j = begin; j < end && same_length; ++j) {
      same_length = p_.a.start[j + 1] - p_.a.start[j] == length;
    }
    if (same_length) b.column_length = static_cast<int>(length);
    b.lower = p_.var_lower[begin];
    b.upper = p_.var_upper[begin];
    b.uniform = true;
    for (int64_t j = begin; j < end && b.uniform; ++j) {
      // Compared bit for bit, so that the constant gives exactly what the
      // vector would (signed zeros included).
      b.uniform = std::memcmp(&p_.var_lower[j], &b.lower, sizeof(double)) == 0 &&
                  std::memcmp(&p_.var_upper[j], &b.upper, sizeof(double)) == 0;
    }
  }

  // Step size and primal weight.
  double max_abs = 0.0;
  for (double v : p_.a.value) max_abs = std::max(max_abs, std::abs(v));
  eta_ = params_.initial_step_size() > 0.0
             ? params_.initial_step_size()
             : (max_abs > 0.0 ? 1.0 / max_abs : 1.0);
  if (params_.initial_primal_weight() > 0.0) {
    omega_ = params_.initial_primal_weight();
  } else {
    double scaled_bound_sq = 0.0;
    Vec scaled_bounds(m);
    for (int64_t i = 0; i < m; ++i) {
      double b = 0.0;
      if (std::isfinite(p_.con_lower[i])) b = std::abs(p_.con_lower[i]);
      if (std::isfinite(p_.con_upper[i])) b = std::max(b, std::abs(p_.con_upper[i]));
      scaled_bounds[i] = b;
      scaled_bound_sq += b * b;
    }
    // The ratio of the root-mean-square objective and bound entries, not of
    // the norms: a vertex has about as many non-zero primal values as dual
    // values (one per active constraint), so ||y*|| / ||x*|| goes with the
    // typical entries, and a program of many more columns than rows (or
    // the other way round) does not start with a weight far off that
    // takes most of the run to come back.
    double c_rms =
        n > 0 ? p_.c.norm() / std::sqrt(static_cast<double>(n)) : 0.0;
    double b_rms =
        m > 0 ? std::sqrt(scaled_bound_sq / static_cast<double>(m)) : 0.0;
    // Squares of entries beyond 1e154 overflow: then the norms on the way
    // that does not square them.
    if (!std::isfinite(c_rms)) {
      c_rms = SafeNorm(p_.c) / std::sqrt(static_cast<double>(n));
    }
    if (!std::isfinite(b_rms)) {
      b_rms = SafeNorm(scaled_bounds) / std::sqrt(static_cast<double>(m));
    }
    omega_ = c_rms > 0.0 && b_rms > 0.0 ? c_rms / b_rms : 1.0;
    // The mean cost overstates the duals when a row can be met by many
    // columns of very different costs (a sink of a transportation LP, a
    // cover row): with non-negative entries and duals, A'y <= c caps each
    // y_i at the row's cheapest c_j / a_ij, and starting from the mean
    // costs most of the run in walking the weight down.  Where signs mix,
    // a dual may add up a few such costs (a path's in a flow), hence the
    // factor; the estimate only lowers the weight.  With a quadratic
    // objective a column's marginal cost is c_j + q_j x_j, of which c_j
    // says little: LPs only.
    const double cheapest =
        p_.has_q ? 0.0 : CheapestColumnWeight(p_, scaled_bounds);
    if (cheapest > 0.0) omega_ = std::min(omega_, 2.0 * cheapest);
  }
}

void Solver::InitialPoint(const std::optional<PrimalAndDualSolution>& initial) {
  const int64_t n = p_.n;
  const int64_t m = p_.m;
  for (Point* pt : {&cur_, &next_, &avg_, &anchor_}) pt->Resize(n, m);
  bool warm = false;
  if (initial.has_value() && initial->primal_solution.size() == n &&
      initial->dual_solution.size() == m &&
      initial->primal_solution.allFinite() && initial->dual_solution.allFinite()) {
    warm = true;
    cur_.x = initial->primal_solution.cwiseQuotient(p_.col_scale);
    // Duals come in the caller's objective sense.
    cur_.y = initial->dual_solution.cwiseQuotient(p_.row_scale) *
             qp_.objective_scaling_factor;
    for (int64_t i = 0; i < m; ++i) {
      if (cur_.y[i] > 0.0 && !std::isfinite(p_.con_lower[i])) cur_.y[i] = 0.0;
      if (cur_.y[i] < 0.0 && !std::isfinite(p_.con_upper[i])) cur_.y[i] = 0.0;
    }
  } else if (initial.has_value() && params_.verbosity_level() > 0) {
    Log("ravlin: the initial solution's sizes do not fit; starting from zero");
  }
  if (!warm) cur_.x.setZero();
  cur_.x = cur_.x.cwiseMax(p_.var_lower).cwiseMin(p_.var_upper);
  ForEachChunk([&](int t) {
    for (int64_t i = row_parts_[t]; i < row_parts_[t + 1]; ++i) {
      cur_.ax[i] = p_.at.Dot(i, cur_.x.data());
    }
    for (int64_t j = col_parts_[t]; j < col_parts_[t + 1]; ++j) {
      cur_.aty[j] = p_.a.Dot(j, cur_.y.data());
    }
  });
  anchor_ = cur_;
  avg_ = cur_;
  avg_weight_ = 0.0;
}

Measures Solver::Measure(const Point& pt) const {
  Measures r;
  const int64_t n = p_.n;
  const int64_t m = p_.m;
  double pr_s = 0.0, pr = 0.0, pr_inf = 0.0, dual_obj = 0.0;
  for (int64_t i = 0; i < m; ++i) {
    const double v = pt.ax[i];
    const double lo = p_.con_lower[i];
    const double up = p_.con_upper[i];
    const double viol = v < lo ? v - lo : (v > up ? v - up : 0.0);
    pr_s += viol * viol;
    const double orig = viol / p_.row_scale[i];
    pr += orig * orig;
    pr_inf = std::max(pr_inf, std::abs(orig));
    const double y = pt.y[i];
    if (y > 0.0) {
      dual_obj += y * lo;
    } else if (y < 0.0) {
      dual_obj += y * up;
    }
  }
  double dr_s = 0.0, dr = 0.0, dr_inf = 0.0, primal_obj = 0.0, quad = 0.0;
  for (int64_t j = 0; j < n; ++j) {
    const double x = pt.x[j];
    const double qx = p_.q[j] * x;
    quad += qx * x;
    primal_obj += p_.c[j] * x;
    const double rc = p_.c[j] + qx - pt.aty[j];
    const double lo = p_.var_lower[j];
    const double up = p_.var_upper[j];
    double res = 0.0;
    if (rc > 0.0) {
      if (std::isfinite(lo)) {
        dual_obj += rc * lo;
      } else {
        res = rc;
      }
    } else if (rc < 0.0) {
      if (std::isfinite(up)) {
        dual_obj += rc * up;
      } else {
        res = rc;
      }
    }
    dr_s += res * res;
    const double orig = res / p_.col_scale[j];
    dr += orig * orig;
    dr_inf = std::max(dr_inf, std::abs(orig));
  }
  r.primal_objective = primal_obj + 0.5 * quad;
  r.dual_objective = dual_obj - 0.5 * quad;
  r.scaled_primal_residual = std::sqrt(pr_s);
  r.scaled_dual_residual = std::sqrt(dr_s);
  r.primal_residual = std::sqrt(pr);
  r.dual_residual = std::sqrt(dr);
  r.l_inf_primal_residual = pr_inf;
  r.l_inf_dual_residual = dr_inf;
  return r;
}

bool Solver::IsOptimal(const Measures& r) const {
  const double abs_eps = params_.eps_optimal_absolute();
  const double rel_eps = params_.eps_optimal_relative();
  // The gap is relative to the objective values as the caller sees them,
  // offset included.
  const double offset = qp_.objective_offset;
  return r.primal_residual <= abs_eps + rel_eps * bound_norm_ &&
         r.dual_residual <= abs_eps + rel_eps * objective_norm_ &&
         r.gap() <= abs_eps + rel_eps * (std::abs(r.primal_objective + offset) +
                                         std::abs(r.dual_objective + offset));
}

void Solver::AverageChunk(int t) {
  const int64_t begin = col_parts_[t];
  const int64_t len = col_parts_[t + 1] - begin;
  const int64_t row_begin = row_parts_[t];
  const int64_t row_len = row_parts_[t + 1] - row_begin;
  auto add = [&](const Point& pt, double w) {
    avg_.x.segment(begin, len) +=
        w * (pt.x.segment(begin, len) - avg_.x.segment(begin, len));
    avg_.y.segment(row_begin, row_len) +=
        w * (pt.y.segment(row_begin, row_len) -
             avg_.y.segment(row_begin, row_len));
  };
  if (pending_ == 2) add(next_, pending_weight_[0]);
  add(cur_, pending_weight_[1]);
}

void Solver::AverageDualChunk(int t) {
  const double* older = next_.y.data();
  const double* newer = cur_.y.data();
  double* avg = avg_.y.data();
  const double w0 = pending_weight_[0];
  const double w1 = pending_weight_[1];
  for (int64_t i = row_parts_[t]; i < row_parts_[t + 1]; ++i) {
    double a = avg[i];
    a += w0 * (older[i] - a);
    a += w1 * (newer[i] - a);
    avg[i] = a;
  }
}

void Solver::Settle() {
  const bool average = pending_ > 0;
  const bool aty = !aty_stored_;
  if (!average && !aty) return;
  ForEachChunk([&](int t) {
    if (average) AverageChunk(t);
    if (aty) {
      const int64_t begin = col_parts_[t];
      const int64_t end = col_parts_[t + 1];
      p_.a.Gather(begin, end, cur_.y.data(), cur_.aty.data());
      if (last_step_valid_) {
        p_.a.Gather(begin, end, next_.y.data(), next_.aty.data());
      }
    }
  });
  pending_ = 0;
  aty_stored_ = true;
}

// A chunk's variable bounds: one constant, or one entry per variable.
struct UniformBound {
  double value;
  double operator[](int64_t) const { return value; }
};
struct VectorBound {
  const double* values;
  double operator[](int64_t j) const { return values[j]; }
};

// The two pending iterates' update of the average's entry j (older: the
// entry of next_, about to be overwritten).
inline void AverageTwo(double* avg, int64_t j, double older, double newer,
                       double w0, double w1) {
  double a = avg[j];
  a += w0 * (older - a);
  a += w1 * (newer - a);
  avg[j] = a;
}

// Column j's part of A'y, for the primal pass: stored (after a check), or
// summed where it is used, over the column's entries as they start, or for
// a chunk whose columns all hold kLength entries (the columns of a network
// or transportation LP hold two or three) with loops of that constant
// length and no column start read.
struct StoredProduct {
  const double* aty;
  double operator()(int64_t j) const { return aty[j]; }
};
struct SummedProduct {
  const Csc* a;
  const double* y;
  double operator()(int64_t j) const { return a->Dot(j, y); }
};
template <int kLength>
struct FixedLengthProduct {
  const Csc* a;
  const double* y;
  int64_t offset;  // Column j's entries start at offset + kLength * j.
  double operator()(int64_t j) const {
    return a->DotAt<kLength>(offset + kLength * j, y);
  }
};

template <bool kAverage, typename Product, typename Lower, typename Upper>
double Solver::PrimalChunk(int64_t begin, int64_t end, double tau,
                           const double* c, const double* q, Product product,
                           Lower lo, Upper up) {
  const double* x = cur_.x.data();
  double* xn = next_.x.data();
  double* avg = avg_.x.data();
  const double w0 = pending_weight_[0];
  const double w1 = pending_weight_[1];
  double dx2 = 0.0;
  for (int64_t j = begin; j < end; ++j) {
    if (kAverage) AverageTwo(avg, j, xn[j], x[j], w0, w1);
    const double a = product(j);
    double v = x[j] - tau * (c[j] - a);
    if (p_.has_q) v /= 1.0 + tau * q[j];
    v = std::min(std::max(v, lo[j]), up[j]);
    xn[j] = v;
    const double d = v - x[j];
    dx2 += d * d;
  }
  return dx2;
}

template <bool kAverage, typename Lower, typename Upper>
double Solver::PrimalPass(int t, bool sum_aty, double tau, const double* c,
                          const double* q, Lower lo, Upper up) {
  const int64_t begin = col_parts_[t];
  const int64_t end = col_parts_[t + 1];
  if (kAverage) AverageDualChunk(t);
  auto run = [&](auto product) {
    return PrimalChunk<kAverage>(begin, end, tau, c, q, product, lo, up);
  };
  if (!sum_aty) return run(StoredProduct{cur_.aty.data()});
  const double* y = cur_.y.data();
  const int length = chunk_bounds_[t].column_length;
  const int64_t offset = p_.a.start[begin] - length * begin;
  switch (length) {
    case 1:
      return run(FixedLengthProduct<1>{&p_.a, y, offset});
    case 2:
      return run(FixedLengthProduct<2>{&p_.a, y, offset});
    case 3:
      return run(FixedLengthProduct<3>{&p_.a, y, offset});
    case 4:
      return run(FixedLengthProduct<4>{&p_.a, y, offset});
    default:
      return run(SummedProduct{&p_.a, y});
  }
}

bool Solver::Step() {
  const int chunks = num_chunks_;
  const double* c = p_.c.data();
  const double* q = p_.q.data();
  while (true) {
    const double tau = eta_ / omega_;
    const double sigma = eta_ * omega_;
    double* part = partial_.data();
    // Primal step (columns), then A x' with the dual step (rows).
    // With one iterate pending, its update waits for the next pass.
    const bool average = pending_ == 2;
    const bool sum_aty = !aty_stored_;
    ForEachChunk([&](int t) {
      const ChunkBounds& b = chunk_bounds_[t];
      const UniformBound lo{b.lower}, up{b.upper};
      const VectorBound lo_v{p_.var_lower.data()}, up_v{p_.var_upper.data()};
      auto pass = [&](auto lower, auto upper) {
        return average
                   ? PrimalPass<true>(t, sum_aty, tau, c, q, lower, upper)
                   : PrimalPass<false>(t, sum_aty, tau, c, q, lower, upper);
      };
      part[8 * t] = b.uniform ? pass(lo, up) : pass(lo_v, up_v);
    });
    if (average) pending_ = 0;
    double dx2 = 0.0;
    for (int t = 0; t < chunks; ++t) dx2 += part[8 * t];
    ForEachChunk([&](int t) {
      const double* xn = next_.x.data();
      const double* ax = cur_.ax.data();
      const double* y = cur_.y.data();
      const double* lo = p_.con_lower.data();
      const double* up = p_.con_upper.data();
      double* axn = next_.ax.data();
      double* yn = next_.y.data();
      const int64_t begin = row_parts_[t];
      const int64_t end = row_parts_[t + 1];
      // The gathers alone first: a tight loop keeps many cache misses in
      // flight, which the branches of the dual update would cut short.
      p_.at.Gather(begin, end, xn, axn);
      double dy2 = 0.0, inter = 0.0;
      for (int64_t i = begin; i < end; ++i) {
        const double a = axn[i];
        const double s = y[i] - sigma * (2.0 * a - ax[i]);
        // The dual projection without branches: at most one term is
        // non-zero, and an infinite bound gives 0.
        const double v = std::max(s + sigma * lo[i], 0.0) +
                         std::min(s + sigma * up[i], 0.0);
        yn[i] = v;
        const double d = v - y[i];
        dy2 += d * d;
        inter += d * (a - ax[i]);
      }
      part[8 * t] = dy2;
      part[8 * t + 1] = inter;
    });
    double dy2 = 0.0, inter = 0.0;
    for (int t = 0; t < chunks; ++t) {
      dy2 += part[8 * t];
      inter += part[8 * t + 1];
    }
    ++step_count_;
    const double movement = 0.5 * omega_ * dx2 + 0.5 * dy2 / omega_;
    const double interaction = std::abs(inter);
    if (!std::isfinite(movement) || std::isnan(interaction)) return false;
    const double limit = interaction > 0.0 ? movement / interaction : kInf;
    const double k = static_cast<double>(step_count_ + 1);
    const double proposal = std::min((1.0 - std::pow(k, -0.3)) * limit,
                                     (1.0 + std::pow(k, -0.6)) * eta_);
    const bool accepted = eta_ <= limit;
    const double used = eta_;
    eta_ = proposal;
    if (!(eta_ > 0.0) || !std::isfinite(eta_)) {
      // Nothing moved at all (a solved or empty program): keep the step.
      if (accepted && movement == 0.0) eta_ = used;
      else return false;
    }
    if (!accepted) {
      ++rejected_;
      if (rejected_ > params_.iteration_limit() + 1000) return false;
      continue;
    }
    // The running averages (weights: the step sizes) wait for a later
    // primal pass or check, and A'y' is summed where it is used (see
    // AverageChunk).
    avg_weight_ += used;
    pending_weight_[0] = pending_weight_[1];
    pending_weight_[1] = used / avg_weight_;
    std::swap(cur_, next_);  // next_ keeps the previous iterate.
    ++pending_;
    aty_stored_ = false;
    last_step_valid_ = true;
    ++iterations_;
    return true;
  }
}

void Solver::Restart(const Point& to) {
  if (&to != &cur_) cur_ = to;
  const double theta = params_.primal_weight_update_smoothing();
  const double dx = (cur_.x - anchor_.x).norm();
  const double dy = (cur_.y - anchor_.y).norm();
  if (dx > 1e-10 && dy > 1e-10 && std::isfinite(dx) && std::isfinite(dy)) {
    const double proposed =
        std::exp(theta * std::log(dy / dx) + (1.0 - theta) * std::log(omega_));
    if (std::isfinite(proposed) && proposed > 0.0) omega_ = proposed;
  }
  anchor_ = cur_;
  avg_ = cur_;
  avg_weight_ = 0.0;
  last_step_valid_ = false;
  last_restart_iteration_ = iterations_;
  ++restarts_;
}

void FillConvergence(const Measures& r, const QuadraticProgram& qp,
                     ConvergenceInformation* info) {
  const double p = qp.ApplyObjectiveScalingAndOffset(r.primal_objective);
  const double d = qp.ApplyObjectiveScalingAndOffset(r.dual_objective);
  info->set_primal_objective(p);
  info->set_dual_objective(d);
  info->set_l2_primal_residual(r.primal_residual);
  info->set_l2_dual_residual(r.dual_residual);
  info->set_l_inf_primal_residual(r.l_inf_primal_residual);
  info->set_l_inf_dual_residual(r.l_inf_dual_residual);
  // A verified gap is one compensated sum; p - d would round it again.
  const double gap =
      std::isnan(r.verified_gap)
          ? std::abs(p - d)
          : r.verified_gap * std::abs(qp.objective_scaling_factor);
  info->set_absolute_gap(gap);
  const double denom = std::abs(p) + std::abs(d);
  info->set_relative_gap(denom > 0.0 ? gap / denom : 0.0);
}

SolverResult Solver::Finish(TerminationReason reason, const std::string& text,
                            const Point& pt, const Measures& r,
                            const char* type) {
  SolverResult result;
  const double sign = qp_.objective_scaling_factor;
  result.primal_solution = pt.x.cwiseProduct(p_.col_scale);
  result.dual_solution = pt.y.cwiseProduct(p_.row_scale) * sign;
  result.reduced_costs =
      (p_.c + p_.q.cwiseProduct(pt.x) - pt.aty).cwiseQuotient(p_.col_scale) *
      sign;
  SolveLog& log = result.solve_log;
  if (qp_.problem_name.has_value()) log.set_instance_name(*qp_.problem_name);
  log.set_termination_reason(reason);
  log.set_termination_string(text);
  log.set_iteration_count(iterations_);
  log.set_solve_time_sec(Elapsed());
  log.set_preprocessing_time_sec(preprocessing_sec_);
  FillConvergence(r, qp_, log.mutable_convergence_information());
  const ConvergenceInformation& info = log.convergence_information();
  log.set_primal_objective(info.primal_objective());
  log.set_dual_objective(info.dual_objective());
  log.set_l2_primal_residual(info.l2_primal_residual());
  log.set_l2_dual_residual(info.l2_dual_residual());
  log.set_relative_l2_primal_residual(
      info.l2_primal_residual() / std::max(1.0, bound_norm_));
  log.set_relative_l2_dual_residual(
      info.l2_dual_residual() / std::max(1.0, objective_norm_));
  log.set_absolute_gap(info.absolute_gap());
  log.set_relative_gap(info.relative_gap());
  log.set_num_restarts(restarts_);
  log.set_num_rejected_steps(rejected_);
  log.set_final_step_size(eta_);
  log.set_final_primal_weight(omega_);
  log.set_num_threads(runner_ ? runner_->num_threads() : 1);
  log.set_solution_type(type);
  if (params_.verbosity_level() > 0) {
    Log(absl::StrFormat(
        "ravlin: %s after %d iterations, %.3f s: primal %.10g dual %.10g "
        "residuals %.3g %.3g, %d restarts",
        text, iterations_, log.solve_time_sec(), log.primal_objective(),
        log.dual_objective(), log.l2_primal_residual(), log.l2_dual_residual(),
        restarts_));
  }
  return result;
}

void Solver::AverageProducts() {
  ForEachChunk([&](int t) {
    p_.at.Gather(row_parts_[t], row_parts_[t + 1], avg_.x.data(),
                 avg_.ax.data());
    p_.a.Gather(col_parts_[t], col_parts_[t + 1], avg_.y.data(),
                avg_.aty.data());
  });
}

std::optional<Certificate> Solver::FindRay(bool dual) {
  // Candidates, each of which tends to the ray of an infeasible program:
  // the movement since the last restart and the movement of the average
  // over the same span (both grow along the ray while the iterate's
  // bounded part stays put), the last step (which tends to the ray
  // without that bounded part) and the iterate itself.
  const Point* other[] = {&anchor_, avg_weight_ > 0.0 ? &avg_ : nullptr,
                          last_step_valid_ ? &next_ : nullptr, nullptr};
  const double size = dual ? MaxDual(cur_.y) : MaxPrimal(cur_.x);
  const double eps =
      dual ? params_.eps_primal_infeasible() : params_.eps_dual_infeasible();
  // Candidate k's ray, or its product: one pass over the vectors each.
  // Candidate 1 is the average's movement: avg - anchor.
  auto candidate = [&](int k, bool product) {
    const Point& from = k == 1 ? avg_ : cur_;
    const Point* to = k == 1 ? &anchor_ : other[k];
    const Vec& a = dual ? (product ? from.aty : from.y)
                        : (product ? from.ax : from.x);
    if (to == nullptr) return Vec(a);
    return Vec(a - (dual ? (product ? to->aty : to->y)
                         : (product ? to->ax : to->x)));
  };
  double best = kInf;
  int best_k = -1;
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && k < 3 && other[k] == nullptr) continue;
    RayTest t = dual ? TestDualCandidate(
                           p_, candidate(k, false),
                           [&] { return candidate(k, true); }, eps, size)
                     : TestPrimalRay(p_, candidate(k, false),
                                     candidate(k, true), eps, size);
    if (t.certificate.has_value()) return t.certificate;
    if (t.closeness < best) {
      best = t.closeness;
      best_k = k;
    }
  }
  // The nearest candidate, when its direction already looks right, gets a
  // polish (see kPolishWait for its cost).
  // Its direction is judged by unbalanced part against value alone: the
  // data's size (which the certificate's radius must exceed) says nothing
  // of how far the polish can take it (an exact ray has none at all).
  int64_t& next = next_polish_iteration_[dual ? 1 : 0];
  const double data_size = dual ? p_.primal_size : p_.dual_size;
  const double direction = data_size > 0.0 ? best / data_size : best;
  if (!(direction <= kPolishCloseness) || iterations_ < next) {
    return std::nullopt;
  }
  double spent = 0.0;
  const Vec best_ray = candidate(best_k, false);
  RayTest t = dual ? PolishDualRay(p_, best_ray, eps, size, kPolishWork,
                                   &spent)
                   : PolishPrimalRay(p_, best_ray, eps, size, kPolishWork,
                                     &spent);
  next = iterations_ + static_cast<int64_t>(std::ceil(kPolishWait * spent));
  return t.certificate;
}

Measures OfVerified(const VerifiedPoint& v) {
  Measures m;
  m.primal_objective = v.primal_objective;
  m.dual_objective = v.dual_objective;
  m.primal_residual = v.primal_residual;
  m.dual_residual = v.dual_residual;
  m.l_inf_primal_residual = v.l_inf_primal_residual;
  m.l_inf_dual_residual = v.l_inf_dual_residual;
  m.verified_gap = v.gap;
  return m;
}

std::optional<VerifiedPoint> Solver::VerifyOptimal(const Point& pt) const {
  VerifiedPoint v = VerifyPoint(p_, pt.x, pt.y);
  const Measures m = OfVerified(v);
  if (!m.finite() || !std::isfinite(m.gap()) || !IsOptimal(m)) {
    return std::nullopt;
  }
  return v;
}

SolverResult Solver::FinishOptimal(const VerifiedPoint& v, const Point& pt,
                                   const char* type) {
  SolverResult result =
      Finish(TERMINATION_REASON_OPTIMAL, "optimal", pt, OfVerified(v), type);
  const double sign = qp_.objective_scaling_factor;
  result.primal_solution = v.x;
  result.dual_solution = v.y * sign;
  result.reduced_costs = v.r * sign;
  return result;
}

SolverResult Solver::FinishWithRay(TerminationReason reason,
                                   const std::string& text,
                                   const Certificate& ray, bool dual,
                                   const Point& at, const Measures& measures) {
  SolverResult result =
      Finish(reason, text, at, measures, dual ? "dual_ray" : "primal_ray");
  // A ray proves a property of the constraints alone: it is returned in the
  // minimisation's signs whatever the objective's sense, and the vectors
  // that are not part of the certificate are zero.
  if (dual) {
    result.dual_solution = ray.ray;
    result.reduced_costs = -ray.product;
    result.primal_solution = Vec::Zero(p_.n);
  } else {
    result.primal_solution = ray.ray;
    result.dual_solution = Vec::Zero(p_.m);
    result.reduced_costs = Vec::Zero(p_.n);
  }
  return result;
}

SolverResult Solver::Solve(std::optional<PrimalAndDualSolution> initial) {
  if (absl::Status s = ValidateParams(params_); !s.ok()) {
    return Failed(TERMINATION_REASON_INVALID_PARAMETER, std::string(s.message()));
  }
  if (absl::Status s = ValidateQuadraticProgramDimensions(qp_); !s.ok()) {
    return Failed(TERMINATION_REASON_INVALID_PROBLEM, std::string(s.message()));
  }
  if (absl::Status s = ValidateQuadraticProgramData(qp_); !s.ok()) {
    return Failed(TERMINATION_REASON_INVALID_PROBLEM, std::string(s.message()));
  }
  if (absl::Status s = ValidateMagnitudes(qp_); !s.ok()) {
    return Failed(TERMINATION_REASON_INVALID_PROBLEM, std::string(s.message()));
  }
  constexpr int64_t kMaxDimension = std::numeric_limits<int32_t>::max();
  if (qp_.objective_vector.size() > kMaxDimension ||
      qp_.constraint_lower_bounds.size() > kMaxDimension) {
    return Failed(TERMINATION_REASON_INVALID_PROBLEM,
                  "the program has more than 2^31 - 1 variables or constraints");
  }
  Setup();
  InitialPoint(initial);
  preprocessing_sec_ = Elapsed();

  Measures cur_m = Measure(cur_);
  anchor_kkt_ = Kkt(cur_m);
  const int64_t limit = params_.iteration_limit();
  const int frequency = params_.termination_check_frequency();
  const bool restarts =
      params_.restart_strategy() != PrimalDualHybridGradientParams::NO_RESTARTS;
  while (true) {
    // Termination and restart checks.
    Settle();
    cur_m = Measure(cur_);
    const bool have_avg = avg_weight_ > 0.0;
    if (have_avg) AverageProducts();
    const Measures avg_m = have_avg ? Measure(avg_) : cur_m;
    if (!cur_m.finite() || !cur_.x.allFinite() || !cur_.y.allFinite()) {
      return Finish(TERMINATION_REASON_NUMERICAL_ERROR,
                    "the iterates are no longer finite", anchor_,
                    Measure(anchor_), "restart");
    }
    if (iteration_callback_) {
      IterationCallbackInfo info;
      info.iteration = iterations_;
      info.elapsed_sec = Elapsed();
      FillConvergence(cur_m, qp_, &info.convergence_information);
      iteration_callback_(info);
    }
    if (params_.verbosity_level() >= 2) {
      Log(absl::StrFormat(
          "ravlin: it %8d  %8.3fs  primal %.8g dual %.8g  res %.3g %.3g  "
          "step %.3g weight %.3g",
          iterations_, Elapsed(), qp_.ApplyObjectiveScalingAndOffset(cur_m.primal_objective),
          qp_.ApplyObjectiveScalingAndOffset(cur_m.dual_objective),
          cur_m.primal_residual, cur_m.dual_residual, eta_, omega_));
    }
    // A point that looks optimal by the iteration's own measures is called
    // so only when its returned vectors, measured with compensated sums on
    // the program as given, meet the tolerances.
    std::optional<VerifiedPoint> optimal;
    bool optimal_is_cur = true;
    if (IsOptimal(cur_m)) optimal = VerifyOptimal(cur_);
    if (!optimal.has_value() && have_avg && avg_m.finite() &&
        IsOptimal(avg_m)) {
      optimal = VerifyOptimal(avg_);
      optimal_is_cur = false;
    }
    if (optimal.has_value()) {
      const Point& pt = optimal_is_cur ? cur_ : avg_;
      const Measures& pt_m = optimal_is_cur ? cur_m : avg_m;
      const char* type = optimal_is_cur ? "current" : "average";
      if (!std::isfinite(qp_.ApplyObjectiveScalingAndOffset(optimal->primal_objective)) ||
          !std::isfinite(qp_.ApplyObjectiveScalingAndOffset(optimal->dual_objective))) {
        return Finish(TERMINATION_REASON_NUMERICAL_ERROR,
                      "the objective value overflows", pt, pt_m, type);
      }
      return FinishOptimal(*optimal, pt, type);
    }
    if (iterations_ > 0) {
      if (std::optional<Certificate> ray = FindRay(/*dual=*/true)) {
        return FinishWithRay(TERMINATION_REASON_PRIMAL_INFEASIBLE,
                             "primal infeasible (a dual ray certifies it)",
                             *ray, /*dual=*/true, cur_, cur_m);
      }
      if (std::optional<Certificate> ray = FindRay(/*dual=*/false)) {
        return FinishWithRay(TERMINATION_REASON_DUAL_INFEASIBLE,
                             "dual infeasible (a primal ray certifies it)",
                             *ray, /*dual=*/false, cur_, cur_m);
      }
    }
    const bool avg_better = have_avg && avg_m.finite() && Kkt(avg_m) < Kkt(cur_m);
    if (iterations_ >= limit) {
      return avg_better ? Finish(TERMINATION_REASON_ITERATION_LIMIT,
                                 "iteration limit", avg_, avg_m, "average")
                        : Finish(TERMINATION_REASON_ITERATION_LIMIT,
                                 "iteration limit", cur_, cur_m, "current");
    }
    if (Elapsed() >= params_.time_sec_limit()) {
      return avg_better ? Finish(TERMINATION_REASON_TIME_LIMIT, "time limit",
                                 avg_, avg_m, "average")
                        : Finish(TERMINATION_REASON_TIME_LIMIT, "time limit",
                                 cur_, cur_m, "current");
    }
    if (interrupt_ != nullptr && interrupt_->load()) {
      return Finish(TERMINATION_REASON_INTERRUPTED_BY_USER, "interrupted",
                    cur_, cur_m, "current");
    }
    if (restarts && iterations_ > last_restart_iteration_) {
      const double candidate_kkt = avg_better ? Kkt(avg_m) : Kkt(cur_m);
      const bool restart =
          candidate_kkt <=
              params_.sufficient_reduction_for_restart() * anchor_kkt_ ||
          (candidate_kkt <=
               params_.necessary_reduction_for_restart() * anchor_kkt_ &&
           candidate_kkt > previous_candidate_kkt_) ||
          static_cast<double>(iterations_ - last_restart_iteration_) >=
              params_.artificial_restart_fraction() *
                  static_cast<double>(iterations_);
      previous_candidate_kkt_ = candidate_kkt;
      if (restart) {
        Restart(avg_better ? avg_ : cur_);
        anchor_kkt_ = Kkt(avg_better ? avg_m : cur_m);
        previous_candidate_kkt_ = kInf;
      }
    }
    // A batch of iterations up to the next check.
    const int64_t batch = std::min<int64_t>(frequency, limit - iterations_);
    for (int64_t k = 0; k < batch; ++k) {
      // A large program takes long per batch: the time limit and the
      // interrupt are also checked between iterations.
      if (k > 0 && (Elapsed() >= params_.time_sec_limit() ||
                    (interrupt_ != nullptr && interrupt_->load()))) {
        break;
      }
      if (!Step()) {
        return Finish(TERMINATION_REASON_NUMERICAL_ERROR,
                      "the step size broke down", anchor_, Measure(anchor_),
                      "restart");
      }
    }
  }
}

}  // namespace

SolverResult PrimalDualHybridGradient(
    QuadraticProgram qp, const PrimalDualHybridGradientParams& params,
    std::optional<PrimalAndDualSolution> initial_solution,
    const std::atomic<bool>* interrupt_solve,
    std::function<void(const std::string&)> message_callback,
    std::function<void(const IterationCallbackInfo&)> iteration_callback) {
  Solver solver(qp, params, interrupt_solve, std::move(message_callback),
                std::move(iteration_callback));
  return solver.Solve(std::move(initial_solution));
}

}  // namespace velmora::ravlin
