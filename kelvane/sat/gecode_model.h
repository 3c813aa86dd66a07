#ifndef KELVANE_SAT_GECODE_MODEL_H_
#define KELVANE_SAT_GECODE_MODEL_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "gecode/int.hh"
#include "gecode/kernel.hh"
#include "kelvane/sat/cp_model.pb.h"
#include "kelvane/sat/gecode_interrupt.h"

namespace velmora::sat {

// The linear objective in the engine's terms: minimise
// constant + sum(coeffs[i] * x[vars[i]]).  Shared, unchanged, by every copy
// of a space.
struct GecodeObjective {
  std::vector<int> vars;
  std::vector<int> coeffs;
  // The variables' bounds in the model, which tell whether the engine's
  // own linear propagators can take "objective < best".
  std::vector<int64_t> lo, hi;
  int64_t constant = 0;
  // For each model variable, the sign of its coefficient (0 when it is
  // not in the objective): the direction in which its values improve.
  std::vector<int8_t> direction;
};

// A constraint model posted into a Gecode space.  The model's variables come
// first in branching order, then the helper variables that translation
// introduces (which the model's variables determine).
//
// The model must have passed ValidateCpModel().  The constructor throws
// std::invalid_argument when a number of the model leaves the engine's
// 32-bit integer range; the space may be failed after construction (an
// infeasibility found while posting).
class GecodeCpSpace : public Gecode::Space {
 public:
  // A long translation (tables of millions of rows) looks at `interrupt`
  // (when given) and ends once it is due, with the space failed and the
  // cut noted.
  GecodeCpSpace(const CpModelProto& model, uint32_t random_seed,
                SearchInterrupt* interrupt = nullptr);
  GecodeCpSpace(GecodeCpSpace& other);

  Gecode::Space* copy() override;
  // Branch and bound: the next solution must have a smaller objective.
  void constrain(const Gecode::Space& best) override;

  int num_variables() const { return vars_.size(); }
  // Value of a model variable; the space must be solved.
  int64_t Value(int var) const { return vars_[var].val(); }
  bool has_objective() const { return objective_ != nullptr; }
  // The objective in the engine's terms (without the model's offset and
  // scaling); the space must be solved.
  int64_t ObjectiveValue() const;
  // The smallest objective the current domains allow.
  int64_t ObjectiveLowerBound() const;

  // Makes the propagation of this space and its copies end (failing the
  // space) once `interrupt` is due.  Watches the variables of wide domains:
  // only their bounds can move long enough to matter.
  void WatchInterrupt(SearchInterrupt* interrupt);

 private:
  class Builder;

  Gecode::IntVarArray vars_;
  Gecode::IntVarArray aux_;
  Gecode::BoolVarArray bools_;
  std::shared_ptr<const GecodeObjective> objective_;
  // Set where the search must end at the first solution (its other part
  // improves on it): such a space fails when it must improve.
  bool first_solution_only_ = false;
};

}  // namespace velmora::sat

#endif  // KELVANE_SAT_GECODE_MODEL_H_
