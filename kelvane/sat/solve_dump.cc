/*
 * Writes a solve's input model and final response as protobuf text files when process-wide dump
 * settings ask for it. The settings live in a heap object behind a mutex, and both are allocated
 * once and never destroyed. SolveDump copies the settings once in its constructor, so a change
 * made while a solve runs applies only from the next solve. Each file goes through Dump, which
 * prints the text form, writes it under a temporary name and renames it over the target, logging a
 * warning and returning on any failure.
 */
#include "kelvane/sat/solve_dump.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "google/protobuf/message.h"
#include "google/protobuf/text_format.h"
#include "kelvane/base/logging.h"
#include "kelvane/util/file_util.h"

namespace velmora::sat {
namespace {

absl::Mutex& FlagsMutex() {
  static absl::Mutex* const mutex = new absl::Mutex;
  return *mutex;
}

// Callers must hold FlagsMutex(), as SetDumpFlags and GetDumpFlags do; the annotation lets the
// thread-safety analysis check this.
DumpFlags& Flags() ABSL_EXCLUSIVE_LOCKS_REQUIRED(FlagsMutex()) {
  static DumpFlags* const flags = new DumpFlags;
  return *flags;
}

void Dump(const google::protobuf::Message& message, const char* what,
          const std::string& path) {
  std::string text;
  if (!google::protobuf::TextFormat::PrintToString(message, &text)) {
    KELVANE_LOG(WARNING) << "Could not dump the " << what << " to " << path
                         << ": it has no text form.";
    return;
  }
  // Written aside and renamed into place, so that solves running at the same
  // time with the same prefix leave one complete file, never a mix.
  static std::atomic<uint64_t> next_id{0};
  // Example: path /tmp/run1_model.pbtxt in process 42 with counter 3 gives
  // /tmp/run1_model.pbtxt.42.3.tmp; the pid keeps processes apart and the counter keeps threads of
  // one process apart.
  const std::string temporary =
      absl::StrCat(path, ".", getpid(), ".", next_id.fetch_add(1), ".tmp");
  if (absl::Status s = WriteStringToFile(temporary, text); !s.ok()) {
    std::remove(temporary.c_str());
    KELVANE_LOG(WARNING) << "Could not dump the " << what << " to " << path
                         << ": " << s.message();
    return;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // errno is saved first because the remove and the logging that follow may overwrite it.
    const int error = errno;
    std::remove(temporary.c_str());
    KELVANE_LOG(WARNING) << "Could not dump the " << what << " to " << path
                         << ": " << std::strerror(error);
  }
}

}  // namespace

void SetDumpFlags(const DumpFlags& flags) {
  absl::MutexLock lock(&FlagsMutex());
  Flags() = flags;
}

DumpFlags GetDumpFlags() {
  absl::MutexLock lock(&FlagsMutex());
  return Flags();
}

// flags_ is filled before the body runs, so the model dump and the later Response() use the same
// snapshot.
SolveDump::SolveDump(const CpModelProto& model) : flags_(GetDumpFlags()) {
  if (flags_.models) {
    Dump(model, "model", absl::StrCat(flags_.prefix, "model.pbtxt"));
  }
}

void SolveDump::Response(const CpSolverResponse& response) const {
  if (flags_.response) {
    Dump(response, "response", absl::StrCat(flags_.prefix, "response.pbtxt"));
  }
}

}  // namespace velmora::sat
