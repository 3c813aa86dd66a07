#ifndef KELVANE_SAT_GECODE_SEARCH_H_
#define KELVANE_SAT_GECODE_SEARCH_H_

#include <chrono>
#include <functional>
#include <string>

#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/sat/sat_parameters.pb.h"

namespace velmora::sat {

// What the search reports while it runs, and how it learns that it must
// stop.  Every hook is called on the thread that runs SearchWithGecode().
struct GecodeSearchHooks {
  // Polled at every search node (possibly from the engine's worker threads)
  // and before each solution is reported; must not block.
  std::function<bool()> stop_requested;
  // Each solution (each improving one with an objective), the response
  // filled as for the final answer but with status FEASIBLE.  Called for
  // every solution the answer may hold, also after stop_requested() turned
  // true from outside; the search ends right after a call during which it
  // turned true.
  std::function<void(const CpSolverResponse&)> on_solution;
  // Each improvement of the proven objective bound, in the model's scaled
  // units.
  std::function<void(double)> on_best_bound;
  // Log lines; not called when empty.
  std::function<void(const std::string&)> log;
  // When the solve began: the time limit and the wall time count from
  // here (from the search's own start when left at the clock's epoch), so
  // that reading and checking a large model spend the limit too.
  std::chrono::steady_clock::time_point start{};
};

// Solves a model that passed ValidateCpModel().  A model that leaves the
// engine's integer range comes back as MODEL_INVALID with the reason in
// solution_info.  Exceptions thrown by the hooks propagate.
CpSolverResponse SearchWithGecode(const CpModelProto& model,
                                  const SatParameters& parameters,
                                  const GecodeSearchHooks& hooks);

}  // namespace velmora::sat

#endif  // KELVANE_SAT_GECODE_SEARCH_H_
