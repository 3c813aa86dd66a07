#ifndef KELVANE_SAT_GECODE_TABLE_H_
#define KELVANE_SAT_GECODE_TABLE_H_

#include <vector>

#include "gecode/int.hh"
#include "kelvane/sat/gecode_interrupt.h"

namespace velmora::sat {

// The rows of a table in the engine's integers, row after row, `arity`
// values each.
struct TableRows {
  int arity = 0;
  std::vector<int> values;

  int num_rows() const {
    return arity == 0 ? 0 : static_cast<int>(values.size() / arity);
  }
};

// Whether the engine's table propagators can take the rows within a memory
// near the table's own.  They keep, for every value a column holds, one bit
// per row: rows times distinct values, which for 100,000 rows of distinct
// values comes to gigabytes.
bool SupportBitsFit(const TableRows& rows);

// Posts "x equals one of the rows" (only while `enforcement` holds, when
// given; the literal is set to false once no row can match) with a
// propagator whose memory is linear in the table: it removes from each
// x[k] every value that no row still matching the domains holds, as the
// engine's table propagators do (for a column of more than 65,536 such
// values, only beyond the least and the greatest).  The rows must not be
// empty.
//
// Reading the rows and each propagation look at `interrupt` (when given)
// as they go: once it is due they fail the space and note a cut.
void PostTableByRows(Gecode::Home home, const Gecode::IntVarArgs& x,
                     const TableRows& rows,
                     const Gecode::BoolVar* enforcement,
                     SearchInterrupt* interrupt = nullptr);

}  // namespace velmora::sat

#endif  // KELVANE_SAT_GECODE_TABLE_H_
