// The search over a translated model with Gecode's depth-first and
// branch-and-bound engines, and the response, log lines and callbacks that
// the driver expects from it.

#include "kelvane/sat/gecode_search.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "gecode/search.hh"
#include "kelvane/sat/gecode_engines.h"
#include "kelvane/sat/gecode_model.h"

namespace velmora::sat {
namespace {

using Clock = std::chrono::steady_clock;

// The most search threads one solve starts, whatever the machine offers.
constexpr unsigned kMaxWorkers = 256;

// The engine's parallel workers wait a few milliseconds before they start
// (time for the first one to make work to share), and every parallel search
// pays that wait.  So a search with several workers first runs on one
// thread for this many nodes: most small models are done by then.
constexpr unsigned long kSingleThreadNodes = 1000;

// Ends the search when the interrupt is due, or on the conflict limit.
// The engine asks at every node, from each of its workers.
class StopControl : public Gecode::Search::Stop {
 public:
  StopControl(SearchInterrupt& interrupt, const SatParameters& p)
      : interrupt_(interrupt), max_conflicts_(p.max_number_of_conflicts()) {}

  bool stop(const Gecode::Search::Statistics& s,
            const Gecode::Search::Options&) override {
    if (interrupt_.Due()) return true;
    if (max_conflicts_ > 0 &&
        earlier_fails_ + s.fail >= static_cast<unsigned long>(max_conflicts_)) {
      return true;
    }
    if (node_budget_ > 0 && s.node >= node_budget_) {
      budget_spent_.store(true, std::memory_order_relaxed);
      return true;
    }
    return false;
  }

  // Stops the next engine after `nodes` nodes (0: no budget); `fails` are
  // the failures of the engines before it, which count for the limit.
  void StartPass(unsigned long nodes, unsigned long fails) {
    node_budget_ = nodes;
    earlier_fails_ = fails;
    budget_spent_.store(false, std::memory_order_relaxed);
    interrupt_.Resume();
  }
  // Whether the engine stopped because its node budget was spent.
  bool budget_spent() const {
    return budget_spent_.load(std::memory_order_relaxed);
  }

  // Stops every worker at its next node (or within its propagation), for
  // good.
  void Halt() { interrupt_.Halt(); }

 private:
  SearchInterrupt& interrupt_;
  const int64_t max_conflicts_;
  std::atomic<bool> budget_spent_{false};
  unsigned long node_budget_ = 0;
  unsigned long earlier_fails_ = 0;
};

// The parallel engines queue the solutions their workers find and free only
// the ones handed out: those still queued when the search ends early would
// be lost with the engine.  Halts the workers and takes back the rest.
void DrainSolutions(GecodeEngine& engine, StopControl& stop) {
  stop.Halt();
  while (Gecode::Space* left = engine.next()) delete left;
}

class Search {
 public:
  Search(const CpModelProto& model, const SatParameters& params,
         const GecodeSearchHooks& hooks)
      : model_(model), params_(params), hooks_(hooks) {
    const double scale = model.objective().scaling_factor();
    scale_ = scale == 0 ? 1.0 : scale;
    offset_ = model.objective().offset();
    for (const IntegerVariableProto& v : model.variables()) {
      const auto& d = v.domain();
      if (!d.empty() && d[0] >= 0 && d[d.size() - 1] <= 1) ++num_booleans_;
    }
    // More threads than the machine runs only slow the search down, and a
    // count the system cannot start would end the process.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    workers_ = params.num_workers() > 0
                   ? std::min(static_cast<unsigned>(params.num_workers()),
                              std::min(hardware, kMaxWorkers))
                   : std::min(hardware, kMaxWorkers);
  }

  CpSolverResponse Run() {
    Log(absl::StrCat("Starting search: model '", model_.name(), "', ",
                     model_.variables_size(), " variables, ",
                     model_.constraints_size(), " constraints, ",
                     model_.has_objective() ? "minimisation" : "satisfaction",
                     ", ", workers_, " workers, seed ", params_.random_seed(),
                     params_.enumerate_all_solutions()
                         ? ", enumerating all solutions"
                         : ""));
    std::unique_ptr<GecodeCpSpace> root;
    try {
      root = std::make_unique<GecodeCpSpace>(
          model_, static_cast<uint32_t>(params_.random_seed()), &interrupt_);
      root->WatchInterrupt(&interrupt_);
    } catch (const std::invalid_argument& e) {
      return Invalid(e.what());
    } catch (const Gecode::Exception& e) {
      return Invalid(e.what());
    }
    if (root->status() == Gecode::SS_FAILED) {
      // A propagation cut short by the interrupt proves nothing.
      if (interrupt_.cut()) {
        response_.set_status(UNKNOWN);
      } else {
        response_.set_status(INFEASIBLE);
        FillAssumptions();
      }
      return Finish();
    }
    if (root->has_objective()) {
      ReportBound(Scaled(root->ObjectiveLowerBound()));
    }
    return Explore(*root);
  }

 private:
  double Scaled(int64_t internal) const {
    return scale_ * (static_cast<double>(internal) + offset_);
  }
  double Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }

  void Log(const std::string& line) const {
    if (params_.log_search_progress() && hooks_.log) hooks_.log(line);
  }

  void ReportBound(double bound) {
    if (has_bound_ && bound == bound_) return;
    has_bound_ = true;
    bound_ = bound;
    Log(absl::StrFormat("#Bound %.3fs best_bound:%.17g", Elapsed(), bound));
    if (hooks_.on_best_bound) hooks_.on_best_bound(bound);
  }

  CpSolverResponse Invalid(const std::string& reason) {
    response_.set_status(MODEL_INVALID);
    response_.set_solution_info(reason);
    Log(absl::StrCat("Invalid model: ", reason));
    return Finish();
  }

  void FillAssumptions() {
    // All assumptions together are a sufficient (if not minimal) reason.
    for (int lit : model_.assumptions()) {
      response_.add_sufficient_assumptions_for_infeasibility(lit);
    }
  }

  void FillStatistics(CpSolverResponse* r) const {
    r->set_num_booleans(num_booleans_);
    r->set_num_branches(static_cast<int64_t>(stats_.node));
    r->set_num_conflicts(static_cast<int64_t>(stats_.fail));
    r->set_num_integer_propagations(static_cast<int64_t>(stats_.propagate));
    r->set_num_binary_propagations(0);
    r->set_num_restarts(static_cast<int64_t>(stats_.restart));
    r->set_wall_time(Elapsed());
    r->set_user_time(static_cast<double>(std::clock() - cpu_start_) /
                     CLOCKS_PER_SEC);
    // Work measured in propagator runs and nodes: 10^7 of them count as one
    // second, on every machine and every run.
    r->set_deterministic_time(
        static_cast<double>(stats_.propagate + stats_.node) * 1e-7);
    if (has_bound_) r->set_best_objective_bound(bound_);
  }

  CpSolverResponse Explore(GecodeCpSpace& root) {
    StopControl stop(interrupt_, params_);
    const bool optimise = root.has_objective();
    const bool all = params_.enumerate_all_solutions();
    bool complete = false;
    // An enumeration would hear of the first pass's solutions twice.
    bool go_on = true;
    if (workers_ > 1 && !all) {
      stop.StartPass(kSingleThreadNodes, 0);
      go_on = Pass(root, 1, stop, &complete);
    }
    if (go_on) {
      // What the first pass found stands: only better solutions from here.
      if (best_ != nullptr) root.constrain(*best_);
      stop.StartPass(0, stats_.fail);
      Pass(root, workers_, stop, &complete);
    }
    if (num_solutions_ == 0) {
      response_.set_status(complete ? INFEASIBLE : UNKNOWN);
      if (complete) FillAssumptions();
    } else if (!optimise && !all) {
      response_.set_status(OPTIMAL);
    } else {
      response_.set_status(complete ? OPTIMAL : FEASIBLE);
    }
    if (optimise && response_.status() == OPTIMAL) {
      ReportBound(Scaled(best_internal_));
    }
    return Finish();
  }

  // One search from `root` with `threads` workers, reporting its solutions.
  // Sets *complete when it explored everything it had to; returns true when
  // it only spent its node budget, so that the search must go on.
  bool Pass(GecodeCpSpace& root, unsigned threads, StopControl& stop,
            bool* complete) {
    Gecode::Search::Options options;
    options.threads = threads;
    options.stop = &stop;
    const bool optimise = root.has_objective();
    GecodeEngine engine(&root, optimise, options);
    const Gecode::Search::Statistics before = stats_;
    const bool all = params_.enumerate_all_solutions();
    bool ended_early = false;
    bool found = false;
    while (GecodeCpSpace* next = engine.next()) {
      std::unique_ptr<GecodeCpSpace> s(next);
      found = true;
      stats_ = before;
      stats_ += engine.statistics();
      response_.clear_solution();
      for (int i = 0; i < s->num_variables(); ++i) {
        response_.add_solution(s->Value(i));
      }
      ++num_solutions_;
      if (optimise) {
        best_internal_ = s->ObjectiveValue();
        response_.set_objective_value(Scaled(best_internal_));
      }
      Log(optimise ? absl::StrFormat("#%d %.3fs obj:%.17g", num_solutions_,
                                     Elapsed(), Scaled(best_internal_))
                   : absl::StrFormat("#%d %.3fs", num_solutions_, Elapsed()));
      if (optimise) best_ = std::move(s);
      // Every solution the answer may hold is reported first, also one
      // that arrives after a stop was asked for from outside (the parallel
      // engines queue what their workers found meanwhile).
      if (hooks_.on_solution) {
        CpSolverResponse current = response_;
        current.set_status(FEASIBLE);
        FillStatistics(&current);
        hooks_.on_solution(current);
      }
      // Checked right after the report: a callback that asked to stop is
      // the last to hear of a solution, and the answer holds that one.
      if (hooks_.stop_requested && hooks_.stop_requested()) {
        ended_early = true;
        break;
      }
      if (params_.solution_limit() > 0 &&
          num_solutions_ >= params_.solution_limit()) {
        ended_early = true;
        break;
      }
      if (!optimise && !all) break;  // one solution answers the question
    }
    stats_ = before;
    stats_ += engine.statistics();
    // A node whose propagation the interrupt cut short counts as failed
    // in the engine, which may then end as if it had explored everything.
    const bool stopped = engine.stopped() || interrupt_.cut();
    const bool budget_only = stopped && !ended_early && stop.budget_spent() &&
                             !(hooks_.stop_requested && hooks_.stop_requested());
    *complete = !ended_early && !stopped &&
                (optimise || all || (num_solutions_ == 0 && !found));
    DrainSolutions(engine, stop);
    return budget_only && (optimise || !found);
  }

  CpSolverResponse Finish() {
    if (interrupt_.timed_out()) Log("Time limit reached.");
    FillStatistics(&response_);
    response_.set_solution_info(
        response_.solution_info().empty()
            ? absl::StrCat("gecode ",
                           model_.has_objective() ? "branch-and-bound"
                                                  : "depth-first",
                           " search, ", workers_, " workers")
            : response_.solution_info());
    Log(absl::StrFormat(
        "Done: status %s, objective %.17g, best bound %.17g, branches %d, "
        "conflicts %d, propagations %d, wall time %.3fs",
        CpSolverStatus_Name(response_.status()), response_.objective_value(),
        response_.best_objective_bound(), response_.num_branches(),
        response_.num_conflicts(), response_.num_integer_propagations(),
        response_.wall_time()));
    return std::move(response_);
  }

  const CpModelProto& model_;
  const SatParameters& params_;
  const GecodeSearchHooks& hooks_;
  const Clock::time_point start_ =
      hooks_.start == Clock::time_point{} ? Clock::now() : hooks_.start;
  SearchInterrupt interrupt_{hooks_.stop_requested,
                             params_.max_time_in_seconds(), start_};
  const std::clock_t cpu_start_ = std::clock();
  double scale_ = 1.0;
  double offset_ = 0.0;
  int64_t num_booleans_ = 0;
  unsigned workers_ = 1;
  bool has_bound_ = false;
  double bound_ = 0.0;
  Gecode::Search::Statistics stats_;
  CpSolverResponse response_;
  int64_t num_solutions_ = 0;
  int64_t best_internal_ = 0;
  // The best solution so far, when optimising.
  std::unique_ptr<GecodeCpSpace> best_;
};

}  // namespace

CpSolverResponse SearchWithGecode(const CpModelProto& model,
                                  const SatParameters& parameters,
                                  const GecodeSearchHooks& hooks) {
  return Search(model, parameters, hooks).Run();
}

}  // namespace velmora::sat
