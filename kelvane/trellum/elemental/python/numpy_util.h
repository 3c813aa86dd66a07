#ifndef KELVANE_TRELLUM_ELEMENTAL_PYTHON_NUMPY_UTIL_H_
#define KELVANE_TRELLUM_ELEMENTAL_PYTHON_NUMPY_UTIL_H_

// Strided read access to the int64 arrays the store takes, with the
// dimension and shape checks of its methods.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"

namespace velmora::trellum::python {

// "array has incorrect number of dimensions: <ndim>; expected <expected>"
inline std::string DimensionMessage(pybind11::ssize_t ndim, int expected) {
  return "array has incorrect number of dimensions: " + std::to_string(ndim) +
         "; expected " + std::to_string(expected);
}

// A one-dimensional array of T, read in place through its stride.
template <typename T>
class Column {
 public:
  // Throws std::invalid_argument unless `a` has one dimension.
  static Column Of(const pybind11::array& a) {
    if (a.ndim() != 1) {
      throw std::invalid_argument(DimensionMessage(a.ndim(), 1));
    }
    return Column(static_cast<const char*>(a.data()), a.shape(0), a.strides(0));
  }
  pybind11::ssize_t size() const { return size_; }
  T operator[](pybind11::ssize_t i) const {
    T v;
    std::memcpy(&v, data_ + i * stride_, sizeof(T));
    return v;
  }

 private:
  Column(const char* data, pybind11::ssize_t size, pybind11::ssize_t stride)
      : data_(data), size_(size), stride_(stride) {}
  const char* data_;
  pybind11::ssize_t size_;
  pybind11::ssize_t stride_;
};

using Int64Column = Column<int64_t>;

// A key array: int64, shape (n, k), read in place through its strides.
template <int k>
class KeyRows {
 public:
  // The key-array checks: two dimensions, k columns (std::invalid_argument).
  static KeyRows Of(const pybind11::array& a) {
    if (a.ndim() != 2) {
      throw std::invalid_argument(DimensionMessage(a.ndim(), 2));
    }
    if (a.shape(1) != k) {
      throw std::invalid_argument(
          "expected array shape (..., " + std::to_string(k) + "), got (" +
          std::to_string(a.shape(0)) + ", " + std::to_string(a.shape(1)) +
          ")");
    }
    return KeyRows(static_cast<const char*>(a.data()), a.shape(0),
                   a.strides(0), a.strides(1));
  }
  pybind11::ssize_t size() const { return rows_; }
  int64_t at(pybind11::ssize_t row, int column) const {
    int64_t v;
    std::memcpy(&v, data_ + row * row_stride_ + column * column_stride_,
                sizeof(v));
    return v;
  }

 private:
  KeyRows(const char* data, pybind11::ssize_t rows, pybind11::ssize_t rs,
          pybind11::ssize_t cs)
      : data_(data), rows_(rows), row_stride_(rs), column_stride_(cs) {}
  const char* data_;
  pybind11::ssize_t rows_;
  pybind11::ssize_t row_stride_;
  pybind11::ssize_t column_stride_;
};

}  // namespace velmora::trellum::python

#endif  // KELVANE_TRELLUM_ELEMENTAL_PYTHON_NUMPY_UTIL_H_
