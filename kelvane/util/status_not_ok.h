#ifndef KELVANE_UTIL_STATUS_NOT_OK_H_
#define KELVANE_UTIL_STATUS_NOT_OK_H_

// The exception that carries a failed absl::Status across a language
// boundary.  Modules that report failures this way throw it; the Python
// module kelvane.util.python.status translates it into its Python exception
// of the same name, and without that module it reaches Python as a
// RuntimeError with what().
//
// The class has default visibility and its key function lives in the
// toolkit library, so every module of a process throws and catches the one
// type (one type_info), not a hidden copy of its own.

#include <exception>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace velmora {

class __attribute__((visibility("default"))) StatusNotOk
    : public std::exception {
 public:
  explicit StatusNotOk(absl::Status status);
  ~StatusNotOk() override;

  const absl::Status& status() const { return status_; }
  // The status's text form: "CODE: message" (and payloads, if any).
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  absl::Status status_;
  std::string what_;
};

// The value of `result`, or StatusNotOk with its status.
template <typename T>
T ValueOrThrowStatusNotOk(absl::StatusOr<T> result) {
  if (!result.ok()) throw StatusNotOk(std::move(result).status());
  return *std::move(result);
}

}  // namespace velmora

#endif  // KELVANE_UTIL_STATUS_NOT_OK_H_
