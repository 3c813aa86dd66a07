#ifndef KELVANE_BASE_LOGGING_H_
#define KELVANE_BASE_LOGGING_H_

// The toolkit's log: one line per message, written to stderr.
//
//   KELVANE_LOG(WARNING) << "Could not write " << path << ": " << reason;
//
// Severities are INFO, WARNING, ERROR and FATAL (0 to 3).  A message reaches
// stderr when its severity is at least the process-wide threshold (ERROR by
// default); below it, the stream arguments are not even evaluated.  FATAL
// only logs: nothing that a caller passes in may end the process.
//
// With the prefix setting on, each line starts with the severity's letter,
// the local time, the thread id and the source location, as in
//   W1214 10:17:40.123456 4711 solve_dump.cc:42] Could not write ...
//
// The settings are atomics: solves running on threads of their own (and
// without the Python interpreter lock) read them while another thread may
// change them.  abseil's own logging is newer than the abseil we build on,
// hence this small facility.

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "absl/base/log_severity.h"

namespace velmora {

// Messages below this severity (an absl::LogSeverity value, 0 to 3) are
// dropped.  Any int is taken: a negative one shows everything, one above 3
// nothing.
void SetStderrThreshold(int threshold);
int StderrThreshold();

// Whether lines carry the time and source prefix.
void SetLogPrefix(bool log_prefix);
bool LogPrefix();

// True when a message of `severity` would be written.
bool LogEnabled(absl::LogSeverity severity);

// Marks the log as started for this program; `usage` is kept for
// ProgramUsage().  Thread-safe; only the first call has an effect.  Messages
// logged before it are written all the same.
void InitLogging(std::string_view usage);
bool IsLoggingInitialized();
std::string ProgramUsage();

namespace logging_internal {

inline constexpr absl::LogSeverity kINFO = absl::LogSeverity::kInfo;
inline constexpr absl::LogSeverity kWARNING = absl::LogSeverity::kWarning;
inline constexpr absl::LogSeverity kERROR = absl::LogSeverity::kError;
inline constexpr absl::LogSeverity kFATAL = absl::LogSeverity::kFatal;

// Collects one message and writes it, as one line, when destroyed.
class LogMessage {
 public:
  LogMessage(const char* file, int line, absl::LogSeverity severity);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  std::ostream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  absl::LogSeverity severity_;
  std::ostringstream stream_;
};

// Turns the streaming expression into void for the conditional in
// KELVANE_LOG.
struct Voidify {
  void operator&(std::ostream&) {}
};

}  // namespace logging_internal
}  // namespace velmora

#define KELVANE_LOG(severity)                                                \
  !::velmora::LogEnabled(::velmora::logging_internal::k##severity)           \
      ? (void)0                                                              \
      : ::velmora::logging_internal::Voidify() &                             \
            ::velmora::logging_internal::LogMessage(                         \
                __FILE__, __LINE__, ::velmora::logging_internal::k##severity) \
                .stream()

#endif  // KELVANE_BASE_LOGGING_H_
