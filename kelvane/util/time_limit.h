#ifndef KELVANE_UTIL_TIME_LIMIT_H_
#define KELVANE_UTIL_TIME_LIMIT_H_

// A wall-clock budget that a search consults while it runs.  The clock
// starts when the object is made.

#include <chrono>
#include <cmath>
#include <limits>

namespace velmora {

class TimeLimit {
 public:
  // `limit_in_seconds`: the budget from now; +infinity or NaN means none,
  // zero or less means it is already spent.  `deterministic_limit` is kept
  // for the callers that account work in deterministic units; no solver here
  // uses it.
  explicit TimeLimit(
      double limit_in_seconds,
      double deterministic_limit = std::numeric_limits<double>::infinity())
      : start_(Clock::now()),
        limit_in_seconds_(limit_in_seconds),
        deterministic_limit_(deterministic_limit) {}

  double limit_in_seconds() const { return limit_in_seconds_; }
  double deterministic_limit() const { return deterministic_limit_; }

  double ElapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }
  // True once the budget is spent.
  bool LimitReached() const {
    if (!(limit_in_seconds_ < kNoLimit)) return false;  // inf, NaN
    return limit_in_seconds_ <= 0.0 || ElapsedSeconds() >= limit_in_seconds_;
  }
  // Seconds left: +infinity without a limit, 0 once it is spent.
  double GetTimeLeft() const {
    if (!(limit_in_seconds_ < kNoLimit)) return kNoLimit;
    const double left = limit_in_seconds_ - ElapsedSeconds();
    return left > 0.0 ? left : 0.0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr double kNoLimit = std::numeric_limits<double>::infinity();

  Clock::time_point start_;
  double limit_in_seconds_;
  double deterministic_limit_;
};

}  // namespace velmora

#endif  // KELVANE_UTIL_TIME_LIMIT_H_
