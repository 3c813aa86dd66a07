#include "kelvane/util/status_not_ok.h"

#include <utility>

namespace velmora {

StatusNotOk::StatusNotOk(absl::Status status)
    : status_(std::move(status)), what_(status_.ToString()) {}

// Defined here, out of line, so that the class's type_info and vtable are
// emitted once, in the toolkit library.
StatusNotOk::~StatusNotOk() = default;

}  // namespace velmora
