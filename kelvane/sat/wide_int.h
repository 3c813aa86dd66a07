#ifndef KELVANE_SAT_WIDE_INT_H_
#define KELVANE_SAT_WIDE_INT_H_

// The 128-bit arithmetic of our propagators over values beyond 32 bits:
// sums and products of 32-bit values and 64-bit coefficients fit without
// overflow, and bounds are rounded by exact floor and ceiling division.

namespace velmora::sat {

using Wide = __int128;

// Floor and ceiling of n / d, for d != 0 of either sign.
inline Wide FloorDiv(Wide n, Wide d) {
  if (d < 0) n = -n, d = -d;
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}
inline Wide CeilDiv(Wide n, Wide d) {
  if (d < 0) n = -n, d = -d;
  return n >= 0 ? (n + d - 1) / d : -((-n) / d);
}

}  // namespace velmora::sat

#endif  // KELVANE_SAT_WIDE_INT_H_
