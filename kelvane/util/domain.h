#ifndef KELVANE_UTIL_DOMAIN_H_
#define KELVANE_UTIL_DOMAIN_H_

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct ClosedInterval {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const ClosedInterval& o) const {
    return start == o.start && end == o.end;
  }
};

// A set of int64 values, stored as a sorted list of disjoint, non-adjacent
// closed intervals.  Every operation saturates at the int64 limits:
// kint64min and kint64max stand for minus and plus infinity.
class Domain {
 public:
  static constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  static constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

  // The empty domain.
  Domain() = default;
  // The single value v.
  explicit Domain(int64_t v) : intervals_({{v, v}}) {}
  // The interval [lo, hi]; empty when lo > hi.
  Domain(int64_t lo, int64_t hi);

  static Domain AllValues() { return Domain(kMin, kMax); }
  // Any order, duplicates allowed.
  static Domain FromValues(std::vector<int64_t> values);
  // Any order, overlaps allowed; an interval with start > end is empty.
  static Domain FromIntervals(const std::vector<ClosedInterval>& intervals);
  // Pairs [a0, b0, a1, b1, ...]; throws std::invalid_argument on odd length.
  static Domain FromFlatIntervals(const std::vector<int64_t>& flat);
  // Same, from a vector of [a, b] pairs; throws std::invalid_argument when a
  // pair does not hold exactly two values.
  static Domain FromVectorIntervals(
      const std::vector<std::vector<int64_t>>& intervals);

  bool IsEmpty() const { return intervals_.empty(); }
  bool IsFixed() const {
    return intervals_.size() == 1 && intervals_[0].start == intervals_[0].end;
  }
  // Number of values, saturated at kint64max.
  int64_t Size() const;
  // Throw std::out_of_range on an empty domain.
  int64_t Min() const;
  int64_t Max() const;
  bool Contains(int64_t value) const;
  bool IsIncludedIn(const Domain& other) const;

  Domain Complement() const;
  Domain Negation() const;
  Domain IntersectionWith(const Domain& other) const;
  Domain UnionWith(const Domain& other) const;
  // {a + b : a in this, b in other}, saturated.
  Domain AdditionWith(const Domain& other) const;
  // {a * c : a in this}; exact for small domains, else the convex hull of
  // the scaled intervals.
  Domain MultiplicationBy(int64_t coeff) const;

  std::vector<int64_t> FlattenedIntervals() const;
  const std::vector<ClosedInterval>& intervals() const { return intervals_; }
  int NumIntervals() const { return static_cast<int>(intervals_.size()); }

  // "[0,3][5,7]" style; a single value prints as "[v]".
  std::string ToString() const;

  bool operator==(const Domain& o) const { return intervals_ == o.intervals_; }
  bool operator!=(const Domain& o) const { return !(*this == o); }

 private:
  // Sorts and merges overlapping or adjacent intervals.
  static Domain Normalize(std::vector<ClosedInterval> intervals);

  std::vector<ClosedInterval> intervals_;
};

// Saturating arithmetic used by domain and bound computations.
int64_t CapAdd(int64_t a, int64_t b);
int64_t CapSub(int64_t a, int64_t b);
int64_t CapProd(int64_t a, int64_t b);

}  // namespace velmora

#endif  // KELVANE_UTIL_DOMAIN_H_
