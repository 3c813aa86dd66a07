#ifndef KELVANE_TRELLUM_ELEMENTAL_PYTHON_STATUS_H_
#define KELVANE_TRELLUM_ELEMENTAL_PYTHON_STATUS_H_

#include <stdexcept>
#include <string>

#include "absl/status/status.h"

namespace velmora::trellum::python {

// OK returns; INVALID_ARGUMENT throws std::invalid_argument (ValueError),
// any other code std::runtime_error (RuntimeError), both with the status
// message alone.
inline void StatusToException(const absl::Status& status) {
  if (status.ok()) return;
  const std::string message(status.message());
  if (status.code() == absl::StatusCode::kInvalidArgument) {
    throw std::invalid_argument(message);
  }
  throw std::runtime_error(message);
}

}  // namespace velmora::trellum::python

#endif  // KELVANE_TRELLUM_ELEMENTAL_PYTHON_STATUS_H_
