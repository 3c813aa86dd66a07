/*
 * Wraps an MPModelProto held in model_ behind index-checked accessors for variables, linear
 * constraints and indicator-enforced constraints, and adds import and export in MPS, LP and
 * protocol-buffer form. Every accessor validates its indices through CheckIndex, which throws
 * std::out_of_range, before it reads or changes the message. Every import goes through
 * ReplaceModel, which checks a parsed copy with IsConsistentModel and then IsImportable and only
 * then overwrites model_, so a failed or refused import leaves the current model as it was. String
 * exports throw std::runtime_error on failure, while the file writers return false.
 */
#include "kelvane/linear_solver/model_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "google/protobuf/text_format.h"
#include "kelvane/linear_solver/lp_parser.h"
#include "kelvane/linear_solver/model_exporter.h"
#include "kelvane/linear_solver/mps_reader.h"
#include "kelvane/base/logging.h"
#include "kelvane/util/file_util.h"
#include "kelvane/util/utf8.h"

namespace velmora::tesk {
namespace {

// Rejects negative indices as well as indices at or past size, so an empty collection (size 0)
// rejects every index. `what` only labels the message.
void CheckIndex(int index, int size, const char* what) {
  if (index < 0 || index >= size) {
    throw std::out_of_range(absl::StrCat(what, " index ", index,
                                         " is out of range [0, ", size, ")"));
  }
}

// Only these two suffixes select text format; any other name, with or without an extension, is
// read or written as binary wire format.
bool IsTextProtoFile(const std::string& filename) {
  return absl::EndsWith(filename, ".txt") ||
         absl::EndsWith(filename, ".textproto");
}

bool WriteFile(const std::string& filename, const std::string& contents) {
  return WriteStringToFile(filename, contents).ok();
}

// Appends the term, or does nothing for a zero coefficient.
void AppendTerm(MPConstraintProto* ct, int var_index, double coeff) {
  // Exact comparison: a tiny nonzero coefficient such as 1e-300 is still appended.
  if (coeff == 0.0) return;
  ct->add_var_index(var_index);
  ct->add_coefficient(coeff);
}

// Adds `coeff` to the variable's first term, or appends a term.
void AddToTerm(MPConstraintProto* ct, int var_index, double coeff) {
  // Taking the smaller size keeps the loop within both repeated fields even if they differ in
  // length.
  const int size = std::min(ct->var_index_size(), ct->coefficient_size());
  for (int i = 0; i < size; ++i) {
    // Only the first matching term is updated; later duplicates of the same variable stay as they
    // are. If the sum cancels to 0.0, the term is kept with a zero coefficient.
    if (ct->var_index(i) == var_index) {
      ct->set_coefficient(i, ct->coefficient(i) + coeff);
      return;
    }
  }
  // No existing term: falls back to AppendTerm, so a zero `coeff` adds nothing.
  AppendTerm(ct, var_index, coeff);
}

// Makes `coeff` the coefficient of the variable's only term.
void ReplaceTerm(MPConstraintProto* ct, int var_index, double coeff) {
  // Compacts the term list in place. For example, terms (2,1.0) (5,3.0) (2,4.0) with var 2 and
  // coeff 7 become (2,7.0) (5,3.0): the first occurrence stays at position 0, the duplicate is
  // skipped and both fields are cut to 2 entries.
  const int size = std::min(ct->var_index_size(), ct->coefficient_size());
  int kept = -1;
  int out = 0;
  for (int i = 0; i < size; ++i) {
    if (ct->var_index(i) == var_index) {
      if (kept >= 0) continue;  // A later duplicate: dropped.
      kept = out;
    }
    // `out` never passes `i`, so each copy only moves an entry to the same or an earlier slot that
    // has already been read.
    ct->set_var_index(out, ct->var_index(i));
    ct->set_coefficient(out, ct->coefficient(i));
    ++out;
  }
  // Truncating both fields to `out` also drops any unpaired tail when the two fields had different
  // lengths.
  ct->mutable_var_index()->Truncate(out);
  ct->mutable_coefficient()->Truncate(out);
  if (kept >= 0) {
    // An existing term is overwritten even with 0.0, so it stays in the list. Only an absent term
    // goes through AppendTerm, which skips a zero.
    ct->set_coefficient(kept, coeff);
  } else {
    AppendTerm(ct, var_index, coeff);
  }
}

// Returns copies, so later edits to the model do not change vectors already handed out.
std::vector<int> VarIndices(const MPConstraintProto& ct) {
  return {ct.var_index().begin(), ct.var_index().end()};
}

std::vector<double> Coefficients(const MPConstraintProto& ct) {
  return {ct.coefficient().begin(), ct.coefficient().end()};
}

// Writes `error` only when it returns false. It reads var_index(k) for each coefficient k, so the
// caller must first ensure both fields have the same length, as CheckTerms does.
bool CheckCoefficients(const MPConstraintProto& ct, const char* what,
                       int index, std::string* error) {
  for (int k = 0; k < ct.coefficient_size(); ++k) {
    if (!std::isfinite(ct.coefficient(k))) {
      *error = absl::StrCat(what, " ", index, " has coefficient ",
                            ct.coefficient(k), " for variable ",
                            ct.var_index(k));
      return false;
    }
  }
  // Infinite bounds pass, since they express a missing limit; only NaN is refused for bounds,
  // while coefficients must be finite.
  if (std::isnan(ct.lower_bound()) || std::isnan(ct.upper_bound())) {
    *error = absl::StrCat(what, " ", index, " has a NaN bound");
    return false;
  }
  if (!IsValidUtf8(ct.name())) {
    *error = absl::StrCat(what, " ", index, " has a name that is not UTF-8");
    return false;
  }
  return true;
}

// What an import must not let in although the model message can hold it:
// coefficients that are not finite (the writers cannot express them, so the
// model could never be written back) and names that are not UTF-8 (Python
// could read none of them back).
bool IsImportable(const MPModelProto& model, std::string* error) {
  // Stops at the first problem found, checking the model, then variables, constraints, enforced
  // constraints and the hint in that order; `error` describes only that first problem.
  if (!IsValidUtf8(model.name())) {
    *error = "the model's name is not UTF-8";
    return false;
  }
  if (!std::isfinite(model.objective_offset())) {
    *error = absl::StrCat("the objective offset is ",
                          model.objective_offset());
    return false;
  }
  for (int j = 0; j < model.variable_size(); ++j) {
    const MPVariableProto& var = model.variable(j);
    if (!std::isfinite(var.objective_coefficient())) {
      *error = absl::StrCat("variable ", j, " has objective coefficient ",
                            var.objective_coefficient());
      return false;
    }
    if (std::isnan(var.lower_bound()) || std::isnan(var.upper_bound())) {
      *error = absl::StrCat("variable ", j, " has a NaN bound");
      return false;
    }
    if (!IsValidUtf8(var.name())) {
      *error = absl::StrCat("variable ", j, " has a name that is not UTF-8");
      return false;
    }
  }
  for (int c = 0; c < model.constraint_size(); ++c) {
    if (!CheckCoefficients(model.constraint(c), "constraint", c, error)) {
      return false;
    }
  }
  for (int g = 0; g < model.general_constraint_size(); ++g) {
    const MPGeneralConstraintProto& gen = model.general_constraint(g);
    if (!IsValidUtf8(gen.name())) {
      *error = absl::StrCat("enforced constraint ", g,
                            " has a name that is not UTF-8");
      return false;
    }
    // General constraints without an indicator are not checked here beyond their name.
    if (gen.has_indicator_constraint() &&
        !CheckCoefficients(gen.indicator_constraint().constraint(),
                           "enforced constraint", g, error)) {
      return false;
    }
  }
  // Only hint values are checked here; hint indices are checked by IsConsistentModel.
  for (double v : model.solution_hint().var_value()) {
    if (!std::isfinite(v)) {
      *error = absl::StrCat("the solution hint holds the value ", v);
      return false;
    }
  }
  return true;
}

// Replaces `model` by the result when it holds a consistent model that can
// be written back.  A refused import returns false, as a failed parse does;
// the reason goes to the toolkit's log (a warning), since the caller sees
// only the bool.
void LogRefusal(absl::string_view reason) {
  // The reason may quote the input: only printable ASCII reaches the log.
  std::string text(reason);
  // Works byte by byte, so each byte of a multibyte UTF-8 character becomes its own '?', as do
  // tabs and newlines.
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) c = '?';
  }
  KELVANE_LOG(WARNING) << "Import refused: " << text;
}

// `result` is taken by value, so clearing the objective name below changes only this copy and
// never model_.
bool ReplaceModel(absl::StatusOr<MPModelProto> result, MPModelProto* model) {
  // (A text that does not parse is logged by its reader.)
  if (!result.ok()) return false;
  // The builder and its solvers are linear: a quadratic objective would be
  // silently lost, so such a model is refused.
  if (result->has_quadratic_objective()) {
    LogRefusal("the model has a quadratic objective, which fennix's solvers "
               "do not take.");
    return false;
  }
  // The objective's name has no accessor here; one that is not UTF-8 (which
  // Python could not read in the message) is dropped rather than refused.
  if (!IsValidUtf8(result->objective_name())) result->clear_objective_name();
  std::string error;
  // The order matters: IsImportable's CheckCoefficients reads var_index(k) for each coefficient,
  // which is only within bounds once IsConsistentModel has shown that both fields have equal
  // length. Both write to the same `error`, and short-circuiting ensures only one of them can set
  // it.
  if (!IsConsistentModel(*result, &error) || !IsImportable(*result, &error)) {
    LogRefusal(absl::StrCat(error, "."));
    return false;
  }
  *model = *std::move(result);
  return true;
}

bool CheckTerms(const MPConstraintProto& ct, int num_vars, const char* what,
                int index, std::string* error) {
  // A length mismatch is reported before any index is examined.
  if (ct.var_index_size() != ct.coefficient_size()) {
    *error = absl::StrCat(what, " ", index, " has ", ct.var_index_size(),
                          " variable indices and ", ct.coefficient_size(),
                          " coefficients");
    return false;
  }
  for (int v : ct.var_index()) {
    // The valid range is [0, num_vars); a model with no variables makes any term inconsistent.
    if (v < 0 || v >= num_vars) {
      *error = absl::StrCat(what, " ", index, " refers to variable ", v,
                            " of ", num_vars);
      return false;
    }
  }
  return true;
}

}  // namespace

// Checks only structure (term lengths and variable indices), not values; value checks are in
// IsImportable. Returns true on the first call for an empty model.
bool IsConsistentModel(const MPModelProto& model, std::string* error) {
  const int num_vars = model.variable_size();
  for (int c = 0; c < model.constraint_size(); ++c) {
    if (!CheckTerms(model.constraint(c), num_vars, "constraint", c, error)) {
      return false;
    }
  }
  for (int g = 0; g < model.general_constraint_size(); ++g) {
    const MPGeneralConstraintProto& gen = model.general_constraint(g);
    // A general constraint with no indicator is skipped entirely.
    if (!gen.has_indicator_constraint()) continue;
    const MPIndicatorConstraint& ind = gen.indicator_constraint();
    // An indicator variable is range-checked only when the field is set; an unset one passes.
    if (ind.has_var_index() &&
        (ind.var_index() < 0 || ind.var_index() >= num_vars)) {
      *error = absl::StrCat("enforced constraint ", g,
                            " has indicator variable ", ind.var_index(),
                            " of ", num_vars);
      return false;
    }
    if (!CheckTerms(ind.constraint(), num_vars, "enforced constraint", g,
                    error)) {
      return false;
    }
  }
  const PartialVariableAssignment& hint = model.solution_hint();
  if (hint.var_index_size() != hint.var_value_size()) {
    *error = "the solution hint has as many indices as values";
    return false;
  }
  for (int v : hint.var_index()) {
    if (v < 0 || v >= num_vars) {
      *error = absl::StrCat("the solution hint refers to variable ", v,
                            " of ", num_vars);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Model, import and export.

void Fennix::OverwriteModel(const Fennix& other) {
  // The self-check skips a pointless assignment of the message to itself.
  if (&other != this) model_ = other.model_;
}

std::string Fennix::ExportToMpsString(
    const MPModelExportOptions& options) const {
  // The same export as WriteToMpsFile, but a failure here throws with the exporter's message
  // instead of returning false.
  absl::StatusOr<std::string> text = ExportModelAsMpsFormat(model_, options);
  if (!text.ok()) {
    throw std::runtime_error(std::string(text.status().message()));
  }
  return *std::move(text);
}

std::string Fennix::ExportToLpString(
    const MPModelExportOptions& options) const {
  absl::StatusOr<std::string> text = ExportModelAsLpFormat(model_, options);
  if (!text.ok()) {
    throw std::runtime_error(std::string(text.status().message()));
  }
  return *std::move(text);
}

bool Fennix::WriteToMpsFile(const std::string& filename,
                            const MPModelExportOptions& options) const {
  absl::StatusOr<std::string> text = ExportModelAsMpsFormat(model_, options);
  // The exporter's status message is dropped; the caller sees only false.
  if (!text.ok()) return false;
  return WriteFile(filename, *text);
}

bool Fennix::ReadModelFromProtoFile(const std::string& filename) {
  absl::StatusOr<std::string> contents = ReadFileToString(filename);
  if (!contents.ok()) {
    // Only a read failure is logged; a parse failure below returns false without a log entry.
    KELVANE_LOG(WARNING) << "Cannot read " << filename << ": "
                         << contents.status();
    return false;
  }
  // Parsed into a local message, so model_ is changed only if ReplaceModel accepts it.
  MPModelProto model;
  if (IsTextProtoFile(filename)) {
    if (!google::protobuf::TextFormat::ParseFromString(*contents, &model)) {
      return false;
    }
  } else if (!model.ParseFromString(*contents)) {
    return false;
  }
  // The message becomes an OK StatusOr, so ReplaceModel's checks and refusal logging apply to
  // proto files just as they do to MPS and LP input.
  return ReplaceModel(std::move(model), &model_);
}

bool Fennix::WriteModelToProtoFile(const std::string& filename) const {
  std::string contents;
  if (IsTextProtoFile(filename)) {
    // Writes model_ as it stands, with no consistency or importability check, so a file written
    // here may be refused when read back.
    if (!google::protobuf::TextFormat::PrintToString(model_, &contents)) {
      return false;
    }
  } else if (!model_.SerializeToString(&contents)) {
    return false;
  }
  return WriteFile(filename, contents);
}

bool Fennix::ImportFromMpsString(const std::string& mps_string) {
  // Parse errors come back as a non-OK status, which ReplaceModel turns into false with model_
  // unchanged.
  return ReplaceModel(MpsDataToMPModelProto(mps_string), &model_);
}
bool Fennix::ImportFromMpsFile(const std::string& mps_file) {
  return ReplaceModel(MpsFileToMPModelProto(mps_file), &model_);
}
bool Fennix::ImportFromLpString(const std::string& lp_string) {
  return ReplaceModel(LpDataToMPModelProto(lp_string), &model_);
}
bool Fennix::ImportFromLpFile(const std::string& lp_file) {
  return ReplaceModel(LpFileToMPModelProto(lp_file), &model_);
}

// ---------------------------------------------------------------------------
// Element access.

void Fennix::CheckVarIndex(int var_index) const {
  CheckIndex(var_index, model_.variable_size(), "variable");
}

MPVariableProto& Fennix::Var(int var_index) {
  // Checked before mutable_variable, so an out-of-range index throws instead of reaching the
  // repeated field.
  CheckVarIndex(var_index);
  return *model_.mutable_variable(var_index);
}
const MPVariableProto& Fennix::Var(int var_index) const {
  CheckVarIndex(var_index);
  return model_.variable(var_index);
}
MPConstraintProto& Fennix::Ct(int ct_index) {
  CheckIndex(ct_index, model_.constraint_size(), "constraint");
  return *model_.mutable_constraint(ct_index);
}
const MPConstraintProto& Fennix::Ct(int ct_index) const {
  CheckIndex(ct_index, model_.constraint_size(), "constraint");
  return model_.constraint(ct_index);
}
MPIndicatorConstraint& Fennix::Indicator(int ct_index) {
  CheckIndex(ct_index, model_.general_constraint_size(),
             "enforced constraint");
  // Mutable access creates an empty indicator message if the general constraint has none, so this
  // call can change the model.
  return *model_.mutable_general_constraint(ct_index)
              ->mutable_indicator_constraint();
}
const MPIndicatorConstraint& Fennix::Indicator(int ct_index) const {
  CheckIndex(ct_index, model_.general_constraint_size(),
             "enforced constraint");
  // The const version does not create anything: for a constraint without an indicator it returns
  // the default message, whose fields read as their defaults.
  return model_.general_constraint(ct_index).indicator_constraint();
}

// ---------------------------------------------------------------------------
// Variables.

int Fennix::AddVar() {
  // Checked before add_variable so that the returned index, size minus one, always fits in an int.
  if (model_.variable_size() == std::numeric_limits<int>::max()) {
    throw std::length_error("the model holds the largest number of variables");
  }
  model_.add_variable();
  // Indices are dense and follow creation order: the first variable is 0.
  return model_.variable_size() - 1;
}
void Fennix::SetVarLowerBound(int var_index, double lb) {
  Var(var_index).set_lower_bound(lb);
}
void Fennix::SetVarUpperBound(int var_index, double ub) {
  Var(var_index).set_upper_bound(ub);
}
void Fennix::SetVarIntegrality(int var_index, bool is_integer) {
  Var(var_index).set_is_integer(is_integer);
}
void Fennix::SetVarObjectiveCoefficient(int var_index, double coeff) {
  Var(var_index).set_objective_coefficient(coeff);
}
void Fennix::SetVarName(int var_index, const std::string& name) {
  Var(var_index).set_name(name);
}
double Fennix::VarLowerBound(int var_index) const {
  return Var(var_index).lower_bound();
}
double Fennix::VarUpperBound(int var_index) const {
  return Var(var_index).upper_bound();
}
bool Fennix::VarIsIntegral(int var_index) const {
  return Var(var_index).is_integer();
}
double Fennix::VarObjectiveCoefficient(int var_index) const {
  return Var(var_index).objective_coefficient();
}
std::string Fennix::VarName(int var_index) const {
  // Returns a copy of the name.
  return Var(var_index).name();
}

// ---------------------------------------------------------------------------
// Linear constraints.

int Fennix::AddLinearConstraint() {
  if (model_.constraint_size() == std::numeric_limits<int>::max()) {
    throw std::length_error(
        "the model holds the largest number of constraints");
  }
  model_.add_constraint();
  // Counted separately from enforced constraints, which have their own index range starting at 0.
  return model_.constraint_size() - 1;
}
void Fennix::SetConstraintLowerBound(int ct_index, double lb) {
  Ct(ct_index).set_lower_bound(lb);
}
void Fennix::SetConstraintUpperBound(int ct_index, double ub) {
  Ct(ct_index).set_upper_bound(ub);
}
void Fennix::AddConstraintTerm(int ct_index, int var_index, double coeff) {
  // The constraint index is checked first, then the variable index; nothing is changed unless both
  // pass.
  MPConstraintProto& ct = Ct(ct_index);
  CheckVarIndex(var_index);
  // No merging: a second call for the same variable adds a second term, and a zero coefficient
  // adds nothing.
  AppendTerm(&ct, var_index, coeff);
}
void Fennix::SafeAddConstraintTerm(int ct_index, int var_index, double coeff) {
  MPConstraintProto& ct = Ct(ct_index);
  CheckVarIndex(var_index);
  // Merges with the variable's first existing term, so repeated calls sum their coefficients.
  AddToTerm(&ct, var_index, coeff);
}
void Fennix::SetConstraintName(int ct_index, const std::string& name) {
  Ct(ct_index).set_name(name);
}
void Fennix::SetConstraintCoefficient(int ct_index, int var_index,
                                      double coeff) {
  MPConstraintProto& ct = Ct(ct_index);
  CheckVarIndex(var_index);
  // Leaves exactly one term for the variable, removing any duplicates that AddConstraintTerm
  // created.
  ReplaceTerm(&ct, var_index, coeff);
}
double Fennix::ConstraintLowerBound(int ct_index) const {
  return Ct(ct_index).lower_bound();
}
double Fennix::ConstraintUpperBound(int ct_index) const {
  return Ct(ct_index).upper_bound();
}
std::string Fennix::ConstraintName(int ct_index) const {
  return Ct(ct_index).name();
}
std::vector<int> Fennix::ConstraintVarIndices(int ct_index) const {
  return VarIndices(Ct(ct_index));
}
std::vector<double> Fennix::ConstraintCoefficients(int ct_index) const {
  return Coefficients(Ct(ct_index));
}

// ---------------------------------------------------------------------------
// Enforced linear constraints.

int Fennix::AddEnforcedLinearConstraint() {
  if (model_.general_constraint_size() == std::numeric_limits<int>::max()) {
    throw std::length_error(
        "the model holds the largest number of enforced constraints");
  }
  // The indicator starts out present, so that the new constraint counts as
  // an enforced one before any of its fields is set.
  model_.add_general_constraint()->mutable_indicator_constraint();
  return model_.general_constraint_size() - 1;
}
bool Fennix::IsEnforcedConstraint(int ct_index) const {
  CheckIndex(ct_index, model_.general_constraint_size(),
             "enforced constraint");
  // Can be false only for a general constraint that came from an import; ones made by
  // AddEnforcedLinearConstraint always have an indicator.
  return model_.general_constraint(ct_index).has_indicator_constraint();
}
void Fennix::SetEnforcedConstraintLowerBound(int ct_index, double lb) {
  Indicator(ct_index).mutable_constraint()->set_lower_bound(lb);
}
void Fennix::SetEnforcedConstraintUpperBound(int ct_index, double ub) {
  Indicator(ct_index).mutable_constraint()->set_upper_bound(ub);
}
void Fennix::AddEnforcedConstraintTerm(int ct_index, int var_index,
                                       double coeff) {
  MPIndicatorConstraint& ind = Indicator(ct_index);
  CheckVarIndex(var_index);
  AppendTerm(ind.mutable_constraint(), var_index, coeff);
}
void Fennix::SafeAddEnforcedConstraintTerm(int ct_index, int var_index,
                                           double coeff) {
  MPIndicatorConstraint& ind = Indicator(ct_index);
  CheckVarIndex(var_index);
  AddToTerm(ind.mutable_constraint(), var_index, coeff);
}
void Fennix::SetEnforcedConstraintName(int ct_index, const std::string& name) {
  CheckIndex(ct_index, model_.general_constraint_size(),
             "enforced constraint");
  // The name belongs to the general constraint, not to the inner linear constraint, and this does
  // not create an indicator.
  model_.mutable_general_constraint(ct_index)->set_name(name);
}
void Fennix::SetEnforcedConstraintCoefficient(int ct_index, int var_index,
                                              double coeff) {
  MPIndicatorConstraint& ind = Indicator(ct_index);
  CheckVarIndex(var_index);
  ReplaceTerm(ind.mutable_constraint(), var_index, coeff);
}
double Fennix::EnforcedConstraintLowerBound(int ct_index) const {
  return Indicator(ct_index).constraint().lower_bound();
}
double Fennix::EnforcedConstraintUpperBound(int ct_index) const {
  return Indicator(ct_index).constraint().upper_bound();
}
std::string Fennix::EnforcedConstraintName(int ct_index) const {
  CheckIndex(ct_index, model_.general_constraint_size(),
             "enforced constraint");
  return model_.general_constraint(ct_index).name();
}
std::vector<int> Fennix::EnforcedConstraintVarIndices(int ct_index) const {
  return VarIndices(Indicator(ct_index).constraint());
}
std::vector<double> Fennix::EnforcedConstraintCoefficients(
    int ct_index) const {
  return Coefficients(Indicator(ct_index).constraint());
}
void Fennix::SetEnforcedIndicatorVariableIndex(int ct_index, int var_index) {
  MPIndicatorConstraint& ind = Indicator(ct_index);
  // Checked after Indicator(), which may already have created an empty indicator before an invalid
  // variable index throws.
  CheckVarIndex(var_index);
  ind.set_var_index(var_index);
}
void Fennix::SetEnforcedIndicatorValue(int ct_index, bool positive) {
  // Stored as 1 or 0; any nonzero stored value reads back as true in EnforcedIndicatorValue.
  Indicator(ct_index).set_var_value(positive ? 1 : 0);
}
int Fennix::EnforcedIndicatorVariableIndex(int ct_index) const {
  // When the variable was never set, this returns the field's default.
  return Indicator(ct_index).var_index();
}
bool Fennix::EnforcedIndicatorValue(int ct_index) const {
  return Indicator(ct_index).var_value() != 0;
}

// ---------------------------------------------------------------------------
// Model.

int Fennix::num_variables() const { return model_.variable_size(); }
// Counts only linear constraints; enforced constraints are not included.
int Fennix::num_constraints() const { return model_.constraint_size(); }
std::string Fennix::name() const { return model_.name(); }
void Fennix::SetName(const std::string& name) { model_.set_name(name); }
void Fennix::ClearObjective() {
  // Clears only the per-variable coefficients and the offset; the optimization direction set by
  // SetMaximize is kept.
  for (MPVariableProto& var : *model_.mutable_variable()) {
    var.clear_objective_coefficient();
  }
  model_.clear_objective_offset();
}
bool Fennix::maximize() const { return model_.maximize(); }
void Fennix::SetMaximize(bool maximize) { model_.set_maximize(maximize); }
void Fennix::SetObjectiveOffset(double offset) {
  model_.set_objective_offset(offset);
}
double Fennix::ObjectiveOffset() const { return model_.objective_offset(); }
void Fennix::ClearHints() { model_.clear_solution_hint(); }
// Appends without checking for an existing entry, so hinting the same variable twice leaves two
// entries; the value is not checked here.
void Fennix::AddHint(int var_index, double var_value) {
  CheckVarIndex(var_index);
  PartialVariableAssignment* hint = model_.mutable_solution_hint();
  hint->add_var_index(var_index);
  hint->add_var_value(var_value);
}

}  // namespace velmora::tesk
