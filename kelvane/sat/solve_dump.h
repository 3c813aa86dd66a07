#ifndef KELVANE_SAT_SOLVE_DUMP_H_
#define KELVANE_SAT_SOLVE_DUMP_H_

// Dump files of constraint-model solves, for debugging.
//
// Process-wide settings say what a solve writes, in protobuf text format:
// with `models`, the input model to <prefix>model.pbtxt; with `response`, the
// final response to <prefix>response.pbtxt.  The prefix is a plain file-name
// prefix ("/tmp/run1/" or "/tmp/run1_").  Our solver has no presolve and no
// large-neighbourhood search, so there are no presolved, mapping or LNS
// models to write; `submodels` is kept for the day there are.
//
// A file that cannot be written is logged as a WARNING and the solve goes on.

#include <string>

#include "kelvane/sat/cp_model.pb.h"

namespace velmora::sat {

struct DumpFlags {
  std::string prefix;
  bool models = false;
  bool submodels = false;
  bool response = false;
};

// Thread-safe: solves take a copy when they start.
void SetDumpFlags(const DumpFlags& flags);
DumpFlags GetDumpFlags();

// The hook of one solve: constructed when the solve starts (takes the flags
// and writes the model), told the response when it ends.
class SolveDump {
 public:
  explicit SolveDump(const CpModelProto& model);
  void Response(const CpSolverResponse& response) const;

 private:
  DumpFlags flags_;
};

}  // namespace velmora::sat

#endif  // KELVANE_SAT_SOLVE_DUMP_H_
