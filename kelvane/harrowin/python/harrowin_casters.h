#ifndef KELVANE_HARROWIN_PYTHON_HARROWIN_CASTERS_H_
#define KELVANE_HARROWIN_PYTHON_HARROWIN_CASTERS_H_

// Python conversions of the set-covering types:
// - SubsetIndex <-> int (the rules of a 32-bit int argument);
// - a solution (StrongVector<SubsetIndex, bool>) <-> list of bool;
// - a solution mask (absl::Span<const bool>) <- any sequence of bools.
// Focus lists (absl::Span<const int>) deliberately have no conversion: with
// one, a list of bools would be taken as a list of subset indices by the
// focus overloads of next_solution, which come before the mask overload.
//
// The module's classes also get a caster that refuses an instance whose
// __init__ never ran (made by `cls.__new__(cls)`), as `self` and as an
// argument alike: pybind11 would otherwise hand uninitialised memory to the
// native code.

#include <Python.h>

#include <memory>
#include <vector>

#include "absl/types/span.h"
#include "kelvane/harrowin/harrowin_heuristics.h"
#include "kelvane/harrowin/harrowin_invariant.h"
#include "kelvane/harrowin/harrowin_model.h"
#include "kelvane/harrowin/strong_vector.h"
#include "kelvane/python/stl.h"
#include "pybind11/pybind11.h"

namespace pybind11::detail {

template <typename T>
struct initialised_instance_caster : type_caster_base<T> {
  bool load(handle src, bool convert) {
    if (src && !src.is_none()) {
      const type_info* info = get_type_info(typeid(T));
      if (info != nullptr && PyObject_TypeCheck(src.ptr(), info->type)) {
        value_and_holder v_h = reinterpret_cast<instance*>(src.ptr())
                                   ->get_value_and_holder(info, false);
        if (!v_h || !v_h.holder_constructed()) return false;
      }
    }
    return type_caster_base<T>::load(src, convert);
  }
};

#define HARROWIN_INITIALISED_CASTER(T) \
  template <>                          \
  struct type_caster<T> : initialised_instance_caster<T> {}

HARROWIN_INITIALISED_CASTER(velmora::HarrowinModel);
HARROWIN_INITIALISED_CASTER(velmora::HarrowinModel::Stats);
HARROWIN_INITIALISED_CASTER(velmora::HarrowinDecision);
HARROWIN_INITIALISED_CASTER(velmora::HarrowinInvariant);
HARROWIN_INITIALISED_CASTER(velmora::TrivialSolutionGenerator);
HARROWIN_INITIALISED_CASTER(velmora::RandomSolutionGenerator);
HARROWIN_INITIALISED_CASTER(velmora::GreedySolutionGenerator);
HARROWIN_INITIALISED_CASTER(velmora::ElementDegreeSolutionGenerator);
HARROWIN_INITIALISED_CASTER(velmora::LazyElementDegreeSolutionGenerator);
HARROWIN_INITIALISED_CASTER(velmora::SteepestSearch);
HARROWIN_INITIALISED_CASTER(velmora::GuidedLocalSearch);
HARROWIN_INITIALISED_CASTER(velmora::TabuList<velmora::SubsetIndex>);
HARROWIN_INITIALISED_CASTER(velmora::GuidedTabuSearch);

#undef HARROWIN_INITIALISED_CASTER

template <>
struct type_caster<velmora::SubsetIndex> {
  PYBIND11_TYPE_CASTER(velmora::SubsetIndex, const_name("int"));

  bool load(handle src, bool convert) {
    make_caster<int32_t> inner;
    if (!inner.load(src, convert)) return false;
    value = velmora::SubsetIndex(cast_op<int32_t>(inner));
    return true;
  }
  static handle cast(velmora::SubsetIndex src, return_value_policy, handle) {
    return PyLong_FromLong(src.value());
  }
};

template <>
struct type_caster<velmora::SubsetBoolVector> {
  PYBIND11_TYPE_CASTER(velmora::SubsetBoolVector, const_name("list[bool]"));

  bool load(handle src, bool convert) {
    make_caster<std::vector<bool>> inner;
    if (!inner.load(src, convert)) return false;
    value = velmora::SubsetBoolVector(
        cast_op<std::vector<bool>&&>(std::move(inner)));
    return true;
  }
  static handle cast(const velmora::SubsetBoolVector& src, return_value_policy,
                     handle) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(src.size()));
    if (list == nullptr) throw error_already_set();
    Py_ssize_t i = 0;
    for (bool b : src) {
      PyObject* item = b ? Py_True : Py_False;
      Py_INCREF(item);
      PyList_SET_ITEM(list, i++, item);
    }
    return list;
  }
};

template <>
struct type_caster<absl::Span<const bool>> {
  PYBIND11_TYPE_CASTER(absl::Span<const bool>, const_name("list[bool]"));

  bool load(handle src, bool convert) {
    make_caster<std::vector<bool>> inner;
    if (!inner.load(src, convert)) return false;
    const std::vector<bool>& flags = cast_op<const std::vector<bool>&>(inner);
    storage_ = std::make_unique<bool[]>(flags.size());
    for (size_t i = 0; i < flags.size(); ++i) storage_[i] = flags[i];
    value = absl::Span<const bool>(storage_.get(), flags.size());
    return true;
  }
  static handle cast(absl::Span<const bool> src, return_value_policy, handle) {
    list result(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
      result[i] = bool_(src[i]);
    }
    return result.release();
  }

 private:
  std::unique_ptr<bool[]> storage_;
};

}  // namespace pybind11::detail

#endif  // KELVANE_HARROWIN_PYTHON_HARROWIN_CASTERS_H_
