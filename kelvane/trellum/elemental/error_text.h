#ifndef KELVANE_TRELLUM_ELEMENTAL_ERROR_TEXT_H_
#define KELVANE_TRELLUM_ELEMENTAL_ERROR_TEXT_H_

// Builds a status from streamed text:
//   return ErrorTextBuilder() << "no element with id " << id;
// A new builder has code INVALID_ARGUMENT and an empty message.  A builder
// started from a status keeps its code; a non-empty starting message is
// followed by "; " and the streamed text.  With nothing streamed, the status
// is the starting one unchanged.

#include <sstream>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"

namespace velmora::trellum {

class ErrorTextBuilder {
 public:
  ErrorTextBuilder() : status_(absl::StatusCode::kInvalidArgument, "") {}
  explicit ErrorTextBuilder(absl::Status status) : status_(std::move(status)) {}

  template <typename T>
  ErrorTextBuilder& operator<<(const T& value) & {
    stream_ << value;
    return *this;
  }
  template <typename T>
  ErrorTextBuilder&& operator<<(const T& value) && {
    stream_ << value;
    return std::move(*this);
  }

  absl::Status status() const {
    const std::string text = stream_.str();
    if (text.empty()) return status_;
    if (status_.message().empty()) return absl::Status(status_.code(), text);
    return absl::Status(status_.code(),
                        absl::StrCat(status_.message(), "; ", text));
  }
  operator absl::Status() const { return status(); }  // NOLINT
  template <typename T>
  operator absl::StatusOr<T>() const {  // NOLINT
    return status();
  }

 private:
  absl::Status status_;
  std::ostringstream stream_;
};

}  // namespace velmora::trellum

#endif  // KELVANE_TRELLUM_ELEMENTAL_ERROR_TEXT_H_
