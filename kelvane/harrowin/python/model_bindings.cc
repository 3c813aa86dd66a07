// HarrowinModelStats and HarrowinModel.

#include <string>
#include <vector>

#include "kelvane/harrowin/harrowin_model.h"
#include "kelvane/harrowin/python/harrowin_casters.h"
#include "kelvane/harrowin/python/harrowin_registration.h"
#include "kelvane/python/proto_caster.h"
#include "kelvane/python/stl.h"
#include "pybind11/pybind11.h"

namespace py = pybind11;

namespace velmora::harrowin::python {

namespace {

// The integers 0 .. n-1, for the model's index ranges.
class IntIterator {
 public:
  // bound_ stays fixed while current_ counts up from its start value.
  IntIterator(int32_t bound, int32_t current)
      : bound_(bound), current_(current) {}
  int32_t operator*() const { return current_; }
  IntIterator& operator++() {
    ++current_;
    return *this;
  }
  // Equality compares both fields, so the end iterator IntIterator(n, n) matches begin only after
  // exactly n increments.
  bool operator==(const IntIterator& other) const {
    return bound_ == other.bound_ && current_ == other.current_;
  }
  // pybind11's iterator loop stops when this returns false.
  bool operator!=(const IntIterator& other) const { return !(*this == other); }

 private:
  // bound_ is never read except in comparisons; it only keeps iterators of different ranges apart.
  int32_t bound_;
  int32_t current_;
};

// Yields 0 to n-1; for n = 3 that is 0, 1 and 2, and for n = 0 begin already equals end, so
// nothing is produced.
py::iterator Range(int32_t n) {
  return py::make_iterator(IntIterator(n, 0), IntIterator(n, n));
}

}  // namespace

// Stats is registered first because the compute_*_stats methods of the model return it.
void RegisterModel(py::module_& m) {
  using Model = HarrowinModel;
  using Stats = HarrowinModel::Stats;
  // Every field is read-write, so Python can edit a returned Stats before formatting it.
  py::class_<Stats>(m, "HarrowinModelStats")
      .def_readwrite("min", &Stats::min)
      .def_readwrite("max", &Stats::max)
      .def_readwrite("median", &Stats::median)
      .def_readwrite("mean", &Stats::mean)
      .def_readwrite("stddev", &Stats::stddev)
      .def("to_string",
           [](const Stats& s, const std::string& sep) {
             // The separator string is passed straight to ToString.
             return s.ToString(sep);
           })
      .def("to_verbose_string", [](const Stats& s, const std::string& sep) {
        return s.ToVerboseString(sep);
      });

  // The list properties use the copy policy, so Python gets its own copy that later model changes
  // do not update. SubsetRange and ElementRange build a fresh iterator on every call, from the
  // count at that moment.
  py::class_<Model>(m, "HarrowinModel")
      .def(py::init<>())
      .def_property_readonly("name", &Model::name)
      .def_property_readonly("num_elements", &Model::num_elements)
      .def_property_readonly("num_subsets", &Model::num_subsets)
      .def_property_readonly("num_nonzeros", &Model::num_nonzeros)
      .def_property_readonly("fill_rate", &Model::FillRate)
      .def_property_readonly("subset_costs", &Model::subset_costs,
                             py::return_value_policy::copy)
      .def_property_readonly("columns", &Model::columns,
                             py::return_value_policy::copy)
      .def_property_readonly("rows", &Model::rows,
                             py::return_value_policy::copy)
      .def_property_readonly("row_view_is_valid", &Model::row_view_is_valid)
      .def("SubsetRange",
           [](const Model& model) { return Range(model.num_subsets()); })
      .def("ElementRange",
           [](const Model& model) { return Range(model.num_elements()); })
      .def_property_readonly("all_subsets", &Model::all_subsets,
                             py::return_value_policy::copy)
      .def("set_name",
           [](Model& model, const std::string& name) { model.SetName(name); })
      .def("add_empty_subset", &Model::AddEmptySubset, py::arg("cost"))
      .def("add_element_to_last_subset", &Model::AddElementToLastSubset,
           py::arg("element"))
      .def("set_subset_cost", &Model::SetSubsetCost, py::arg("subset"),
           py::arg("cost"))
      .def("add_element_to_subset", &Model::AddElementToSubset,
           py::arg("element"), py::arg("subset"))
      .def("create_sparse_row_view", &Model::CreateSparseRowView)
      .def("sort_elements_in_subsets", &Model::SortElementsInSubsets)
      .def("compute_feasibility", &Model::ComputeFeasibility)
      .def("resize_num_subsets", &Model::ResizeNumSubsets,
           py::arg("num_subsets"))
      .def("reserve_num_elements_in_subset",
           &Model::ReserveNumElementsInSubset, py::arg("num_elements"),
           py::arg("subset"))
      .def("export_model_as_proto", &Model::ExportModelAsProto)
      .def("import_model_from_proto", &Model::ImportModelFromProto)
      .def("compute_cost_stats", &Model::ComputeCostStats)
      .def("compute_row_stats", &Model::ComputeRowStats)
      .def("compute_column_stats", &Model::ComputeColumnStats)
      .def("compute_row_deciles", &Model::ComputeRowDeciles)
      .def("compute_column_deciles", &Model::ComputeColumnDeciles);
}

}  // namespace velmora::harrowin::python
