/*
 * Implements Domain, a set of int64 values kept as sorted, disjoint, non-adjacent intervals, along
 * with the saturating helpers its arithmetic uses. Builders and operations that can yield unsorted
 * or overlapping pieces pass raw intervals through Normalize, which restores that form;
 * IntersectionWith and Complement emit pieces already in order. Since kMin and kMax stand for the
 * infinities, steps that shift or scale an endpoint either saturate or test for a limit first.
 */
#include "kelvane/util/domain.h"

#include <algorithm>
#include <stdexcept>

#include "absl/strings/str_cat.h"

namespace velmora {

int64_t CapAdd(int64_t a, int64_t b) {
  int64_t r;
  // Overflow needs both operands of one sign, so the sign of a tells which limit was passed; a ==
  // 0 never overflows.
  if (__builtin_add_overflow(a, b, &r)) return a > 0 ? Domain::kMax : Domain::kMin;
  return r;
}

int64_t CapSub(int64_t a, int64_t b) {
  int64_t r;
  // a - b can only overflow upward when a >= 0 and b < 0 (0 - kMin is one case), and downward when
  // a < 0 and b > 0.
  if (__builtin_sub_overflow(a, b, &r)) return a >= 0 ? Domain::kMax : Domain::kMin;
  return r;
}

int64_t CapProd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) {
    // The exact product is positive when the signs agree and negative when they differ, which
    // picks the limit.
    return ((a < 0) != (b < 0)) ? Domain::kMin : Domain::kMax;
  }
  return r;
}

Domain::Domain(int64_t lo, int64_t hi) {
  if (lo <= hi) intervals_.push_back({lo, hi});
}

Domain Domain::Normalize(std::vector<ClosedInterval> intervals) {
  intervals.erase(std::remove_if(intervals.begin(), intervals.end(),
                                 [](const ClosedInterval& i) {
                                   return i.start > i.end;
                                 }),
                  intervals.end());
  std::sort(intervals.begin(), intervals.end(),
            [](const ClosedInterval& a, const ClosedInterval& b) {
              return a.start < b.start || (a.start == b.start && a.end < b.end);
            });
  Domain d;
  for (const ClosedInterval& i : intervals) {
    // Sorted by start, each interval extends the last kept one when it starts at or before that
    // one's end + 1 (so [0,3] and [4,6] become [0,6]); the kMax test comes first so that end + 1
    // is never computed at the limit.
    if (!d.intervals_.empty() &&
        (d.intervals_.back().end == kMax ||
         i.start <= d.intervals_.back().end + 1)) {
      d.intervals_.back().end = std::max(d.intervals_.back().end, i.end);
    } else {
      d.intervals_.push_back(i);
    }
  }
  return d;
}

Domain Domain::FromValues(std::vector<int64_t> values) {
  std::vector<ClosedInterval> intervals;
  intervals.reserve(values.size());
  for (int64_t v : values) intervals.push_back({v, v});
  return Normalize(std::move(intervals));
}

Domain Domain::FromIntervals(const std::vector<ClosedInterval>& intervals) {
  return Normalize(intervals);
}

Domain Domain::FromFlatIntervals(const std::vector<int64_t>& flat) {
  if (flat.size() % 2 != 0) {
    throw std::invalid_argument(
        "Domain.from_flat_intervals: the list must hold an even number of "
        "values [start0, end0, start1, end1, ...]");
  }
  std::vector<ClosedInterval> intervals;
  intervals.reserve(flat.size() / 2);
  for (size_t i = 0; i < flat.size(); i += 2) {
    intervals.push_back({flat[i], flat[i + 1]});
  }
  return Normalize(std::move(intervals));
}

Domain Domain::FromVectorIntervals(
    const std::vector<std::vector<int64_t>>& intervals) {
  std::vector<ClosedInterval> result;
  result.reserve(intervals.size());
  for (const auto& pair : intervals) {
    if (pair.size() != 2) {
      throw std::invalid_argument(
          "Domain.from_intervals: each interval must be [start, end]");
    }
    result.push_back({pair[0], pair[1]});
  }
  return Normalize(std::move(result));
}

int64_t Domain::Size() const {
  int64_t total = 0;
  for (const ClosedInterval& i : intervals_) {
    // Each interval holds end - start + 1 values; the saturating steps make AllValues, whose width
    // overflows, count as kMax.
    total = CapAdd(total, CapAdd(CapSub(i.end, i.start), 1));
  }
  return total;
}

int64_t Domain::Min() const {
  if (intervals_.empty()) throw std::out_of_range("Domain.min: empty domain");
  return intervals_.front().start;
}

int64_t Domain::Max() const {
  if (intervals_.empty()) throw std::out_of_range("Domain.max: empty domain");
  return intervals_.back().end;
}

bool Domain::Contains(int64_t value) const {
  auto it = std::upper_bound(
      intervals_.begin(), intervals_.end(), value,
      [](int64_t v, const ClosedInterval& i) { return v < i.start; });
  // upper_bound finds the first interval starting after value, so only the one just before it can
  // hold value, and there is none when value precedes every start.
  if (it == intervals_.begin()) return false;
  --it;
  return value <= it->end;
}

bool Domain::IsIncludedIn(const Domain& other) const {
  // The intersection equals this domain exactly when none of its values lies outside other.
  return IntersectionWith(other) == *this;
}

Domain Domain::Complement() const {
  Domain result;
  int64_t next = kMin;
  bool open = true;  // whether [next, ...] is still to be emitted
  for (const ClosedInterval& i : intervals_) {
    if (i.start > next) result.intervals_.push_back({next, i.start - 1});
    // An interval reaching kMax leaves no gap after it, and end + 1 would overflow there, so the
    // trailing piece is skipped; [0, kMax] leaves only [kMin, -1].
    if (i.end == kMax) {
      open = false;
      break;
    }
    next = i.end + 1;
  }
  if (open) result.intervals_.push_back({next, kMax});
  return result;
}

Domain Domain::Negation() const {
  std::vector<ClosedInterval> result;
  result.reserve(intervals_.size());
  for (auto it = intervals_.rbegin(); it != intervals_.rend(); ++it) {
    // -kMin does not exist: it saturates to kMax.
    const int64_t lo = it->end == kMin ? kMax : -it->end;
    const int64_t hi = it->start == kMin ? kMax : -it->start;
    result.push_back({lo, hi});
  }
  return Normalize(std::move(result));
}

Domain Domain::IntersectionWith(const Domain& other) const {
  Domain result;
  size_t i = 0, j = 0;
  while (i < intervals_.size() && j < other.intervals_.size()) {
    const ClosedInterval& a = intervals_[i];
    const ClosedInterval& b = other.intervals_[j];
    const int64_t lo = std::max(a.start, b.start);
    const int64_t hi = std::min(a.end, b.end);
    if (lo <= hi) result.intervals_.push_back({lo, hi});
    // The interval that ends first cannot meet anything further in the other sorted list, so it is
    // the one passed over.
    if (a.end < b.end) {
      ++i;
    } else {
      ++j;
    }
  }
  return result;
}

Domain Domain::UnionWith(const Domain& other) const {
  std::vector<ClosedInterval> all = intervals_;
  all.insert(all.end(), other.intervals_.begin(), other.intervals_.end());
  return Normalize(std::move(all));
}

Domain Domain::AdditionWith(const Domain& other) const {
  std::vector<ClosedInterval> result;
  result.reserve(intervals_.size() * other.intervals_.size());
  for (const ClosedInterval& a : intervals_) {
    for (const ClosedInterval& b : other.intervals_) {
      // Each pair of pieces gives the piece of their sums, m*n pieces before Normalize merges
      // them: [1,2] plus {0, 10} gives [1,2] and [11,12].
      result.push_back({CapAdd(a.start, b.start), CapAdd(a.end, b.end)});
    }
  }
  return Normalize(std::move(result));
}

Domain Domain::MultiplicationBy(int64_t coeff) const {
  if (IsEmpty()) return Domain();
  if (coeff == 0) return Domain(0);
  // Up to 1024 values are scaled one by one, so gaps between multiples remain: [0,2] times 3 gives
  // {0, 3, 6}.
  constexpr int64_t kMaxEnumerated = 1024;
  if (Size() <= kMaxEnumerated) {
    std::vector<int64_t> values;
    for (const ClosedInterval& i : intervals_) {
      for (int64_t v = i.start;; ++v) {
        values.push_back(CapProd(v, coeff));
        // Stopping on v == end, not on v <= end, keeps an interval ending at kMax from
        // incrementing past it.
        if (v == i.end) break;
      }
    }
    return FromValues(std::move(values));
  }
  // Larger domains scale each interval as a whole, ordering the ends because a negative coeff
  // swaps them; the result then also holds the values between the products.
  std::vector<ClosedInterval> result;
  for (const ClosedInterval& i : intervals_) {
    const int64_t a = CapProd(i.start, coeff);
    const int64_t b = CapProd(i.end, coeff);
    result.push_back({std::min(a, b), std::max(a, b)});
  }
  return Normalize(std::move(result));
}

std::vector<int64_t> Domain::FlattenedIntervals() const {
  std::vector<int64_t> flat;
  flat.reserve(intervals_.size() * 2);
  for (const ClosedInterval& i : intervals_) {
    flat.push_back(i.start);
    flat.push_back(i.end);
  }
  return flat;
}

std::string Domain::ToString() const {
  std::string s;
  for (const ClosedInterval& i : intervals_) {
    if (i.start == i.end) {
      absl::StrAppend(&s, "[", i.start, "]");
    } else {
      absl::StrAppend(&s, "[", i.start, ",", i.end, "]");
    }
  }
  return s;
}

}  // namespace velmora
