/*
 * Turns a model and a solver response into text summaries and forwards validation to
 * ValidateCpModel. It also builds a Domain from a variable's flat interval list and writes a model
 * to a file, in binary or text form by the file name's suffix. Each method reads only its
 * arguments and shares nothing with the others.
 */
#include "kelvane/sat/drovak_helper.h"

#include <map>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "google/protobuf/text_format.h"
#include "kelvane/sat/cp_model_checker.h"
#include "kelvane/util/file_util.h"

namespace velmora::sat {

std::string DrovakHelper::ModelStats(const CpModelProto& model_proto) {
  int num_bools = 0;
  int num_fixed = 0;
  for (const IntegerVariableProto& v : model_proto.variables()) {
    const auto& d = v.domain();
    // Counts only single-interval domains: [0, 1] is a bool, [5, 5] is fixed, and [0, 0] or [1, 1]
    // counts as both. A domain with several intervals counts as neither.
    if (d.size() == 2 && d[0] >= 0 && d[1] <= 1) ++num_bools;
    if (d.size() == 2 && d[0] == d[1]) ++num_fixed;
  }
  // A std::map lists the kinds in name order, so the report's lines come out in the same order for
  // the same model.
  std::map<std::string, int> by_kind;
  int num_enforced = 0;
  const auto* oneof =
      ConstraintProto::descriptor()->FindOneofByName("constraint");
  for (const ConstraintProto& ct : model_proto.constraints()) {
    const auto* field =
        ct.GetReflection()->GetOneofFieldDescriptor(ct, oneof);
    // The set member of the constraint oneof names the kind; a constraint with none set is counted
    // as "empty".
    ++by_kind[field == nullptr ? "empty" : field->name()];
    if (!ct.enforcement_literal().empty()) ++num_enforced;
  }
  std::string s = absl::StrCat(
      "#Model '", model_proto.name(), "'\n",
      "#Variables: ", model_proto.variables_size(), " (#bools: ", num_bools,
      " #fixed: ", num_fixed, ")\n",
      "#Constraints: ", model_proto.constraints_size(),
      " (#enforced: ", num_enforced, ")\n");
  for (const auto& [kind, count] : by_kind) {
    absl::StrAppend(&s, "#", kind, ": ", count, "\n");
  }
  if (model_proto.has_objective()) {
    const CpObjectiveProto& obj = model_proto.objective();
    // A negative scaling factor marks the model as maximizing; the term count is the length of the
    // objective's variable list.
    absl::StrAppend(&s, "Objective: minimize over ", obj.vars_size(),
                    " terms", obj.scaling_factor() < 0 ? " (maximization)" : "",
                    "\n");
  } else {
    absl::StrAppend(&s, "Objective: none\n");
  }
  return s;
}

std::string DrovakHelper::SolverResponseStats(
    const CpSolverResponse& response) {
  std::string s = "CpSolverResponse summary:\n";
  absl::StrAppend(&s, "status: ", CpSolverStatus_Name(response.status()), "\n");
  // %.17g prints enough significant digits for the printed value to read back as the same double.
  absl::StrAppendFormat(&s, "objective: %.17g\n", response.objective_value());
  absl::StrAppendFormat(&s, "best_bound: %.17g\n",
                        response.best_objective_bound());
  absl::StrAppend(&s, "booleans: ", response.num_booleans(), "\n");
  absl::StrAppend(&s, "conflicts: ", response.num_conflicts(), "\n");
  absl::StrAppend(&s, "branches: ", response.num_branches(), "\n");
  absl::StrAppend(&s, "propagations: ", response.num_binary_propagations(),
                  "\n");
  absl::StrAppend(&s, "integer_propagations: ",
                  response.num_integer_propagations(), "\n");
  absl::StrAppend(&s, "restarts: ", response.num_restarts(), "\n");
  absl::StrAppendFormat(&s, "walltime: %g\n", response.wall_time());
  absl::StrAppendFormat(&s, "usertime: %g\n", response.user_time());
  absl::StrAppendFormat(&s, "deterministic_time: %g\n",
                        response.deterministic_time());
  if (!response.solution_info().empty()) {
    absl::StrAppend(&s, "solution_info: ", response.solution_info(), "\n");
  }
  return s;
}

std::string DrovakHelper::ValidateModel(const CpModelProto& model_proto) {
  return ValidateCpModel(model_proto);
}

Domain DrovakHelper::VariableDomain(
    const IntegerVariableProto& variable_proto) {
  // The flat list of interval ends is copied into a vector and handed to Domain as is; nothing is
  // checked here.
  return Domain::FromFlatIntervals(std::vector<int64_t>(
      variable_proto.domain().begin(), variable_proto.domain().end()));
}

bool DrovakHelper::WriteModelToFile(const CpModelProto& model_proto,
                                    const std::string& filename) {
  // A name ending in ".pb" selects the binary form, as in model.pb. Names like model.pbtxt or
  // model.pb.txt, and names shorter than three characters, get text format.
  const bool binary =
      filename.size() >= 3 && filename.compare(filename.size() - 3, 3, ".pb") == 0;
  std::string data;
  if (binary) {
    if (!model_proto.SerializePartialToString(&data)) return false;
  } else if (!google::protobuf::TextFormat::PrintToString(model_proto, &data)) {
    return false;
  }
  // The write's status is reduced to a bool, so the failure's reason does not reach the caller.
  return WriteStringToFile(filename, data).ok();
}

}  // namespace velmora::sat
