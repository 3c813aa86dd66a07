// Model-level and diff methods of Zeltrap.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "kelvane/python/proto_caster.h"
#include "kelvane/python/stl.h"
#include "kelvane/trellum/elemental/elemental.h"
#include "kelvane/trellum/elemental/error_text.h"
#include "kelvane/trellum/elemental/python/registration.h"
#include "kelvane/trellum/elemental/python/status.h"
#include "kelvane/trellum/model.pb.h"
#include "kelvane/trellum/model_update.pb.h"
#include "pybind11/pybind11.h"

namespace velmora::trellum::python {

namespace py = pybind11;

namespace {

// Python None calls the no-argument Clone, while any string, including an empty one, is passed on
// as the new name.
Elemental CloneStore(const Elemental& e,
                     const std::optional<std::string>& new_model_name) {
  if (!new_model_name.has_value()) return e.Clone();
  return e.Clone(absl::string_view(*new_model_name));
}

ModelProto ExportModel(const Elemental& e, bool remove_names) {
  absl::StatusOr<ModelProto> model = e.ExportModel(remove_names);
  // A failed export raises ValueError for INVALID_ARGUMENT and RuntimeError for any other code,
  // through StatusToException.
  StatusToException(model.status());
  return *std::move(model);
}

Elemental::DiffHandle LookUpDiff(const Elemental& e, int64_t id) {
  std::optional<Elemental::DiffHandle> handle = e.GetDiffHandle(id);
  // An unknown id raises through StatusToException, so no store method that takes a handle ever
  // sees one.
  if (!handle.has_value()) {
    StatusToException(ErrorTextBuilder() << "no diff with id: " << id);
  }
  // Reached only when the handle is present, because the branch above throws.
  return *handle;
}

void DeleteDiff(Elemental& e, int64_t id) {
  // Cannot fail for a handle just looked up; a failure is reported, never
  // fatal.
  if (!e.DeleteDiff(LookUpDiff(e, id))) {
    throw std::logic_error("e.DeleteDiff(h)");
  }
}

void AdvanceDiff(Elemental& e, int64_t id) {
  // Raises logic_error, not a fatal stop, if Advance fails for a handle just looked up.
  if (!e.Advance(LookUpDiff(e, id))) throw std::logic_error("e.Advance(h)");
}

std::optional<ModelUpdateProto> ExportModelUpdate(const Elemental& e,
                                                  int64_t diff_handle,
                                                  bool remove_names) {
  absl::StatusOr<std::optional<ModelUpdateProto>> update =
      e.ExportModelUpdate(LookUpDiff(e, diff_handle), remove_names);
  StatusToException(update.status());
  // A present status holding nullopt returns Python None.
  return *std::move(update);
}

}  // namespace

void RegisterModelMethods(ZeltrapClass& c) {
  c.def(py::init([](std::string model_name,
                    std::string primary_objective_name) {
          // Both names default to empty strings through the py::arg defaults below.
          return std::make_unique<Elemental>(std::move(model_name),
                                             std::move(primary_objective_name));
        }),
        py::arg("model_name") = "", py::arg("primary_objective_name") = "");
  // Members are bound through reference parameters: an instance that was
  // never initialised then raises TypeError instead of reaching a null store.
  c.def_property_readonly(
      "model_name", [](const Elemental& e) { return e.model_name(); });
  c.def_property_readonly("primary_objective_name", [](const Elemental& e) {
    return e.primary_objective_name();
  });
  c.def("__repr__",
        [](const Elemental& e) { return e.DebugString(/*print_diffs=*/true); });
  // The None default leads CloneStore to the no-argument Clone.
  c.def("clone", &CloneStore, py::arg("new_model_name") = py::none());
  c.def("export_model", &ExportModel, py::arg("remove_names") = false);
}

void RegisterDiffMethods(ZeltrapClass& c) {
  c.def("add_diff", [](Elemental& e) { return e.AddDiff(); });
  c.def("delete_diff", &DeleteDiff);
  c.def("advance_diff", &AdvanceDiff);
  // diff_handle is the int64 id that LookUpDiff resolves, not a DiffHandle object.
  c.def("export_model_update", &ExportModelUpdate, py::arg("diff_handle"),
        py::arg("remove_names") = false);
}

}  // namespace velmora::trellum::python
