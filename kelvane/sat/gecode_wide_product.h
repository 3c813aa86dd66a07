#ifndef KELVANE_SAT_GECODE_WIDE_PRODUCT_H_
#define KELVANE_SAT_GECODE_WIDE_PRODUCT_H_

#include "gecode/int.hh"

namespace velmora::sat {

// Posts target == x[0] * x[1] * ... (1 for no factor) with bounds
// reasoning computed in 128-bit integers, so that factors whose products
// leave the engine's integers (2^31 - 2 times itself) still narrow each
// other through the target: t == x * y with t = 5 leaves x and y in
// [-5, 5] at once.  With `reif`, only when that literal holds (and the
// literal is set to false once the product cannot reach the target).
void PostWideProduct(Gecode::Home home, const Gecode::IntVarArgs& x,
                     Gecode::IntVar target, const Gecode::BoolVar* reif);

}  // namespace velmora::sat

#endif  // KELVANE_SAT_GECODE_WIDE_PRODUCT_H_
