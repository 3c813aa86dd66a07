#ifndef KELVANE_LINEAR_SOLVER_LP_CONVENTIONS_H_
#define KELVANE_LINEAR_SOLVER_LP_CONVENTIONS_H_

#include <string_view>

namespace velmora {

// What the LP writer and reader agree on beyond the common syntax.  The
// usual LP readers have no ranged row, so one is written as two rows with
// the same terms: "<name>_low: ... >= lb" and right after it
// "<name>: ... <= ub"; the reader joins such a pair back into one row.
inline constexpr std::string_view kLpLowSuffix = "_low";
// The label of a ranged row without a name is this prefix and the row's
// index among the rows of its kind (linear or indicator); the joined row
// gets no name back.
inline constexpr std::string_view kLpUnnamedRangePrefix = "_R";
// The side of a free row: the usual readers know no infinite right-hand
// side, and take this value for one.  Ours reads a row side of exactly
// +-kLpInfinity as infinite.
inline constexpr double kLpInfinity = 1e30;

}  // namespace velmora

#endif  // KELVANE_LINEAR_SOLVER_LP_CONVENTIONS_H_
