/*
 * Keeps the log settings in relaxed atomics and the InitLogging state in a mutex-guarded
 * singleton. KELVANE_LOG calls LogEnabled first and builds a LogMessage only when the severity
 * passes. The LogMessage destructor puts the optional prefix, the streamed text and one final
 * newline into a single string. It hands that string to WriteToStderr, which holds a second mutex
 * while it writes.
 */
#include "kelvane/base/logging.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "absl/base/log_severity.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace velmora {
namespace {

// The defaults are those of a fresh CppFlags: ERROR and FATAL, no prefix.
std::atomic<int> stderr_threshold{
    static_cast<int>(absl::LogSeverity::kError)};
std::atomic<bool> log_prefix{false};

struct LoggingState {
  absl::Mutex mutex;
  bool initialized ABSL_GUARDED_BY(mutex) = false;
  std::string usage ABSL_GUARDED_BY(mutex);
};

LoggingState& State() {
  // Allocated once and never deleted, so the state outlives static destruction and stays usable by
  // code that runs then.
  static LoggingState* const state = new LoggingState;
  return *state;
}

// Serialises lines, so that messages of different threads never interleave
// even when a line is longer than what one write() keeps together.
absl::Mutex& WriteMutex() {
  static absl::Mutex* const mutex = new absl::Mutex;
  return *mutex;
}

// Keeps what follows the last slash: "a/b/c.cc" gives "c.cc", and a path without a slash comes
// back whole.
absl::string_view Basename(absl::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == absl::string_view::npos ? path : path.substr(slash + 1);
}

void WriteToStderr(std::string_view text) {
  absl::MutexLock lock(&WriteMutex());
  // write() may take only part of the text, so the loop moves past what was written until nothing
  // is left. It retries on EINTR and gives up on any other failure or on a zero-byte write.
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // Nowhere to report that stderr is gone.
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void SetStderrThreshold(int threshold) {
  stderr_threshold.store(threshold, std::memory_order_relaxed);
}

int StderrThreshold() {
  return stderr_threshold.load(std::memory_order_relaxed);
}

void SetLogPrefix(bool prefix) {
  log_prefix.store(prefix, std::memory_order_relaxed);
}

bool LogPrefix() { return log_prefix.load(std::memory_order_relaxed); }

// Compares the enum's int value: at the default threshold 2, WARNING (1) is dropped while ERROR
// (2) and FATAL (3) pass.
bool LogEnabled(absl::LogSeverity severity) {
  return static_cast<int>(severity) >= StderrThreshold();
}

void InitLogging(std::string_view usage) {
  LoggingState& state = State();
  absl::MutexLock lock(&state.mutex);
  // Later calls return here, so the first usage text is the one kept.
  if (state.initialized) return;
  state.initialized = true;
  state.usage = std::string(usage);
}

bool IsLoggingInitialized() {
  LoggingState& state = State();
  absl::MutexLock lock(&state.mutex);
  return state.initialized;
}

std::string ProgramUsage() {
  LoggingState& state = State();
  absl::MutexLock lock(&state.mutex);
  return state.usage;
}

namespace logging_internal {

LogMessage::LogMessage(const char* file, int line, absl::LogSeverity severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::~LogMessage() {
  std::string text;
  if (LogPrefix()) {
    const char letter = absl::LogSeverityName(severity_)[0];
    // The prefix is the severity letter, then month and day, then the time to microseconds, then
    // the kernel thread id, then basename:line, then "] ".
    text = absl::StrCat(
        absl::string_view(&letter, 1),
        absl::FormatTime("%m%d %H:%M:%E6S", absl::Now(),
                         absl::LocalTimeZone()),
        " ", static_cast<long>(::syscall(SYS_gettid)), " ", Basename(file_),
        ":", line_, "] ");
  }
  // A message's own line breaks stay; the line ends with exactly one.
  std::string message = stream_.str();
  // "a" becomes "a\n", "a\n" stays as it is, and an empty message becomes a bare newline.
  if (message.empty() || message.back() != '\n') message.push_back('\n');
  text += message;
  WriteToStderr(text);
}

}  // namespace logging_internal
}  // namespace velmora
