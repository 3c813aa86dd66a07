#ifndef KELVANE_LINEAR_SOLVER_MODEL_BUILDER_H_
#define KELVANE_LINEAR_SOLVER_MODEL_BUILDER_H_

// A linear and mixed-integer model builder over one MPModelProto.
//
// Variables, linear constraints and enforced (indicator) linear constraints
// are addressed by their index in the model; every member that takes an index
// checks it and throws std::out_of_range when it names nothing.  Enforced
// constraints are the model's general constraints that carry an indicator
// constraint; their index is the index in the list of general constraints.

#include <string>
#include <vector>

#include "kelvane/linear_solver/linear_solver.pb.h"
#include "kelvane/linear_solver/model_exporter.h"

namespace velmora::tesk {

class Fennix {
 public:
  Fennix() = default;
  Fennix(const Fennix&) = delete;
  Fennix& operator=(const Fennix&) = delete;

  const MPModelProto& model() const { return model_; }
  MPModelProto* mutable_model() { return &model_; }

  // Makes this model a copy of `other`'s.
  void OverwriteModel(const Fennix& other);

  // Text forms.  A model that the writer cannot express throws
  // std::runtime_error with the writer's message.
  std::string ExportToMpsString(const MPModelExportOptions& options) const;
  std::string ExportToLpString(const MPModelExportOptions& options) const;
  bool WriteToMpsFile(const std::string& filename,
                      const MPModelExportOptions& options) const;

  // Protobuf model files: text format when the name ends in ".txt" or
  // ".textproto", binary otherwise.  Reading replaces the model only when the
  // file parses into a consistent model; false otherwise.
  bool ReadModelFromProtoFile(const std::string& filename);
  bool WriteModelToProtoFile(const std::string& filename) const;

  // Each import replaces the model on success and leaves it unchanged on
  // any error (returning false).
  bool ImportFromMpsString(const std::string& mps_string);
  bool ImportFromMpsFile(const std::string& mps_file);
  bool ImportFromLpString(const std::string& lp_string);
  bool ImportFromLpFile(const std::string& lp_file);

  // Variables.
  int AddVar();
  void SetVarLowerBound(int var_index, double lb);
  void SetVarUpperBound(int var_index, double ub);
  void SetVarIntegrality(int var_index, bool is_integer);
  void SetVarObjectiveCoefficient(int var_index, double coeff);
  void SetVarName(int var_index, const std::string& name);
  double VarLowerBound(int var_index) const;
  double VarUpperBound(int var_index) const;
  bool VarIsIntegral(int var_index) const;
  double VarObjectiveCoefficient(int var_index) const;
  std::string VarName(int var_index) const;

  // Linear constraints.  The three term adders differ:
  //   AddConstraintTerm appends the term (a zero coefficient adds nothing),
  //   SafeAddConstraintTerm adds `coeff` to the variable's existing term, or
  //     appends one,
  //   SetConstraintCoefficient makes `coeff` the variable's only term.
  int AddLinearConstraint();
  void SetConstraintLowerBound(int ct_index, double lb);
  void SetConstraintUpperBound(int ct_index, double ub);
  void AddConstraintTerm(int ct_index, int var_index, double coeff);
  void SafeAddConstraintTerm(int ct_index, int var_index, double coeff);
  void SetConstraintName(int ct_index, const std::string& name);
  void SetConstraintCoefficient(int ct_index, int var_index, double coeff);
  double ConstraintLowerBound(int ct_index) const;
  double ConstraintUpperBound(int ct_index) const;
  std::string ConstraintName(int ct_index) const;
  std::vector<int> ConstraintVarIndices(int ct_index) const;
  std::vector<double> ConstraintCoefficients(int ct_index) const;

  // Enforced linear constraints: the linear constraint holds when the
  // indicator variable takes the indicator value.
  int AddEnforcedLinearConstraint();
  bool IsEnforcedConstraint(int ct_index) const;
  void SetEnforcedConstraintLowerBound(int ct_index, double lb);
  void SetEnforcedConstraintUpperBound(int ct_index, double ub);
  void AddEnforcedConstraintTerm(int ct_index, int var_index, double coeff);
  void SafeAddEnforcedConstraintTerm(int ct_index, int var_index,
                                     double coeff);
  void SetEnforcedConstraintName(int ct_index, const std::string& name);
  void SetEnforcedConstraintCoefficient(int ct_index, int var_index,
                                        double coeff);
  double EnforcedConstraintLowerBound(int ct_index) const;
  double EnforcedConstraintUpperBound(int ct_index) const;
  std::string EnforcedConstraintName(int ct_index) const;
  std::vector<int> EnforcedConstraintVarIndices(int ct_index) const;
  std::vector<double> EnforcedConstraintCoefficients(int ct_index) const;
  void SetEnforcedIndicatorVariableIndex(int ct_index, int var_index);
  void SetEnforcedIndicatorValue(int ct_index, bool positive);
  int EnforcedIndicatorVariableIndex(int ct_index) const;
  bool EnforcedIndicatorValue(int ct_index) const;

  // Model.
  int num_variables() const;
  int num_constraints() const;
  std::string name() const;
  void SetName(const std::string& name);
  // Clears every objective coefficient and the objective offset.
  void ClearObjective();
  bool maximize() const;
  void SetMaximize(bool maximize);
  void SetObjectiveOffset(double offset);
  double ObjectiveOffset() const;
  void ClearHints();
  void AddHint(int var_index, double var_value);

  // Throws std::out_of_range unless 0 <= var_index < num_variables().
  void CheckVarIndex(int var_index) const;

 private:
  MPVariableProto& Var(int var_index);
  const MPVariableProto& Var(int var_index) const;
  MPConstraintProto& Ct(int ct_index);
  const MPConstraintProto& Ct(int ct_index) const;
  // The linear constraint inside enforced constraint `ct_index`.
  MPIndicatorConstraint& Indicator(int ct_index);
  const MPIndicatorConstraint& Indicator(int ct_index) const;

  MPModelProto model_;
};

// True when every index in `model` names an element of it (terms,
// indicators, hints) and every constraint has as many coefficients as
// variable indices.  Fills `error` with the first problem found.
bool IsConsistentModel(const MPModelProto& model, std::string* error);

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_MODEL_BUILDER_H_
