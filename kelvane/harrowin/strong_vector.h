#ifndef KELVANE_HARROWIN_STRONG_VECTOR_H_
#define KELVANE_HARROWIN_STRONG_VECTOR_H_

// A strongly typed integer and a vector indexed by it, so that a subset index
// is never mixed up with an element index or a count.  Written here because
// abseil has no strong integer type.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace util_intops {

template <typename Tag, typename T>
class StrongInt {
 public:
  using ValueType = T;

  constexpr StrongInt() : value_(0) {}
  constexpr explicit StrongInt(T value) : value_(value) {}

  constexpr T value() const { return value_; }

  StrongInt& operator++() {
    ++value_;
    return *this;
  }

  friend constexpr bool operator==(StrongInt a, StrongInt b) {
    return a.value_ == b.value_;
  }
  friend constexpr bool operator!=(StrongInt a, StrongInt b) {
    return a.value_ != b.value_;
  }
  friend constexpr bool operator<(StrongInt a, StrongInt b) {
    return a.value_ < b.value_;
  }
  friend constexpr bool operator<=(StrongInt a, StrongInt b) {
    return a.value_ <= b.value_;
  }
  friend constexpr bool operator>(StrongInt a, StrongInt b) {
    return a.value_ > b.value_;
  }
  friend constexpr bool operator>=(StrongInt a, StrongInt b) {
    return a.value_ >= b.value_;
  }

  template <typename H>
  friend H AbslHashValue(H h, StrongInt i) {
    return H::combine(std::move(h), i.value_);
  }

 private:
  T value_;
};

// A std::vector whose positions are StrongInt indices.  A class of its own
// (not an alias), so that conversions written for it never apply to plain
// vectors.
template <typename Index, typename T>
class StrongVector {
 public:
  using value_type = T;
  using reference = typename std::vector<T>::reference;
  using const_reference = typename std::vector<T>::const_reference;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  StrongVector() = default;
  explicit StrongVector(size_t n) : v_(n) {}
  StrongVector(size_t n, const T& value) : v_(n, value) {}
  explicit StrongVector(std::vector<T> v) : v_(std::move(v)) {}

  reference operator[](Index i) { return v_[static_cast<size_t>(i.value())]; }
  const_reference operator[](Index i) const {
    return v_[static_cast<size_t>(i.value())];
  }

  size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  void resize(size_t n) { v_.resize(n); }
  void assign(size_t n, const T& value) { v_.assign(n, value); }
  void clear() { v_.clear(); }
  void push_back(const T& value) { v_.push_back(value); }
  iterator begin() { return v_.begin(); }
  iterator end() { return v_.end(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }

  const std::vector<T>& get() const { return v_; }
  std::vector<T>& get() { return v_; }

  friend bool operator==(const StrongVector& a, const StrongVector& b) {
    return a.v_ == b.v_;
  }
  friend bool operator!=(const StrongVector& a, const StrongVector& b) {
    return a.v_ != b.v_;
  }

 private:
  std::vector<T> v_;
};

}  // namespace util_intops

namespace velmora {

struct SubsetIndexTag {};
using SubsetIndex = util_intops::StrongInt<SubsetIndexTag, int32_t>;
using ElementIndex = int32_t;
// One flag per subset: a selection, a solution, a focus mask.
using SubsetBoolVector = util_intops::StrongVector<SubsetIndex, bool>;

}  // namespace velmora

#endif  // KELVANE_HARROWIN_STRONG_VECTOR_H_
