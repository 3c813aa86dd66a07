#ifndef KELVANE_SAT_GECODE_WIDE_LINEAR_H_
#define KELVANE_SAT_GECODE_WIDE_LINEAR_H_

#include <cstdint>
#include <vector>

#include "gecode/int.hh"

namespace velmora::sat {

// Whether the engine's own linear propagators can take
// sum(a[i] * x[i]) + c over x[i] in [lo[i], hi[i]]: they compute terms and
// partial sums in 32-bit integers, so a single term such as 2 * 2^30 wraps
// around although the whole sum stays in range.
bool FitsEngineLinear(const std::vector<int64_t>& a,
                      const std::vector<int64_t>& lo,
                      const std::vector<int64_t>& hi, int64_t c);

// Posts lo <= sum(a[i] * x[i]) <= hi, computed in 64-bit integers (bounds
// propagation); with `reif`, only when that literal holds (and the literal
// is set to false once the sum cannot reach the range).  The sum's extremes
// must stay within +/-2^62, as model validation ensures.
void PostWideLinear(Gecode::Home home, const std::vector<int64_t>& a,
                    const Gecode::IntVarArgs& x, int64_t lo, int64_t hi,
                    const Gecode::BoolVar* reif);

}  // namespace velmora::sat

#endif  // KELVANE_SAT_GECODE_WIDE_LINEAR_H_
