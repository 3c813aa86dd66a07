#ifndef KELVANE_TRELLUM_MODEL_PROTO_MPS_H_
#define KELVANE_TRELLUM_MODEL_PROTO_MPS_H_

// MPS text to and from the modelling layer's ModelProto, through the MPS
// reader and writer of the linear solver and a ModelProto <-> MPModelProto
// mapping.
//
// A model whose ids run 0..n-1 comes back equal from a write and a read.
// Names: an element without a name is written under a generated one (the
// variable of id 7 as "V7", linear constraint 7 as "C7", indicator
// constraint 7 as "I7"), and a name read back that equals the generated one
// of its position is read as no name.  The objective's name is the N row's;
// without one the N row is "COST" (with '_' appended while a row has that
// name), which is read back as no name.

#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/trellum/model.pb.h"

namespace velmora::trellum {

// Free-format MPS text of `model`.  INVALID_ARGUMENT, with a message naming
// the cause, for whatever MPS cannot hold: names with blanks or control
// characters, names that collide (an objective name that a row has
// included), an objective priority, auxiliary objectives, quadratic
// constraints, inactive indicator constraints, NaN; and for malformed
// messages (ids out of order, unknown ids, fields of different lengths).
absl::StatusOr<std::string> ModelProtoToMps(const ModelProto& model);

// The model of MPS text (free or fixed format).  Unparsable text gives
// INVALID_ARGUMENT with the line number.
absl::StatusOr<ModelProto> MpsToModelProto(std::string_view mps);

// The two halves of the mapping, for callers that hold an MPModelProto.
absl::StatusOr<MPModelProto> ModelProtoToMPModelProto(const ModelProto& model);
absl::StatusOr<ModelProto> MPModelProtoToModelProto(const MPModelProto& model);

}  // namespace velmora::trellum

#endif  // KELVANE_TRELLUM_MODEL_PROTO_MPS_H_
