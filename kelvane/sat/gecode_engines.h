#ifndef KELVANE_SAT_GECODE_ENGINES_H_
#define KELVANE_SAT_GECODE_ENGINES_H_

#include "gecode/search.hh"
#include "kelvane/sat/gecode_model.h"

namespace velmora::sat {

// Depth-first or branch-and-bound search from a space, on options.threads
// workers.  One worker runs Gecode's sequential engine; several run
// Gecode's parallel engine, built here with its hand-over of work made
// safe (see gecode_engines.cc): a search that ends without being stopped
// has explored the whole tree.
class GecodeEngine : public Gecode::Search::Base<GecodeCpSpace> {
 public:
  // The root is cloned (options.clone must hold) and stays the caller's.
  GecodeEngine(GecodeCpSpace* root, bool branch_and_bound,
               const Gecode::Search::Options& options);
};

}  // namespace velmora::sat

#endif  // KELVANE_SAT_GECODE_ENGINES_H_
