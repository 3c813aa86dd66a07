#ifndef KELVANE_SCHEDULING_WENDREL_PARSER_H_
#define KELVANE_SCHEDULING_WENDREL_PARSER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "kelvane/scheduling/wendrel.pb.h"

namespace velmora::scheduling::wendrel {

// Reads the text formats of resource-constrained project scheduling,
// recognised by their content:
//  - PSPLIB single-mode (.sm) and multi-mode (.mm): the sectioned format
//    with "PRECEDENCE RELATIONS:", "REQUESTS/DURATIONS:" and so on;
//  - Patterson (.rcp): job and resource counts, capacities, then per job
//    its duration, demands and 1-based successors;
//  - RCPSP/max (.sch): counts, per activity its modes, 0-based successors
//    and bracketed time lags, then per mode its duration and demands, then
//    the capacities.
// Every count in a file must agree with what follows it, and every value
// must fit the message's field; anything else is refused with the line (or
// the token) where the text went wrong.  Nothing is allocated ahead from a
// count, so a hostile count costs no memory.
absl::StatusOr<WendrelProblem> ParseWendrelData(std::string_view data);

class WendrelParser {
 public:
  WendrelParser() = default;

  // The largest file that ParseFile takes: 1 GiB.
  static constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

  // Reads the named file.  Each call starts from an empty problem; on
  // failure (unreadable file, a name holding a NUL byte, a file of more
  // than kMaxFileBytes, refused before it is read, malformed text) it
  // returns false and leaves the problem empty.
  bool ParseFile(const std::string& file_name);

  // A copy of the problem read by the last call of ParseFile.
  WendrelProblem problem() const { return problem_; }

 private:
  WendrelProblem problem_;
};

}  // namespace velmora::scheduling::wendrel

#endif  // KELVANE_SCHEDULING_WENDREL_PARSER_H_
