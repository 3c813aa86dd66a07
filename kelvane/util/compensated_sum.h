#ifndef KELVANE_UTIL_COMPENSATED_SUM_H_
#define KELVANE_UTIL_COMPENSATED_SUM_H_

// Neumaier's compensated sum: the terms are added as if in twice the
// precision, and a product enters with both parts of its exact value (the
// rounded product and its error, by a fused multiply-add).  A claim that
// rests on a sum can then be checked against ErrorBound(), a bound on the
// distance between value() and the exact sum of the terms.

#include <cmath>
#include <cstdint>

namespace velmora {

class CompensatedSum {
 public:
  void Add(double value) {
    const double t = sum_ + value;
    compensation_ += std::abs(sum_) >= std::abs(value) ? (sum_ - t) + value
                                                       : (value - t) + sum_;
    sum_ = t;
    magnitude_ += std::abs(value);
    ++count_;
  }
  // a * b, both parts of the exact product.
  void AddProduct(double a, double b) {
    const double product = a * b;
    Add(product);
    Add(std::fma(a, b, -product));
  }
  double value() const { return sum_ + compensation_; }
  // What value() leaves out of the sum as kept: value() + remainder()
  // carries the sum to about twice the precision, for a term that must
  // enter a product with its rounding.
  double remainder() const {
    const double v = value();
    return (sum_ - v) + compensation_;
  }
  // The sum of the terms' sizes.
  double magnitude() const { return magnitude_; }

  // A bound on |value() - exact sum|: the rounding of the result, the
  // second-order error of the compensation (at most (2 k u)^2 times the
  // terms' sizes for k terms, u = 2^-53), and a margin for products whose
  // error part falls below the normal range.  Infinite or NaN when the
  // terms are.
  double ErrorBound() const {
    constexpr double u = 0x1p-53;
    const double k = static_cast<double>(count_);
    const double second = 2.0 * k * u;
    return (2.0 * u * std::abs(value()) + second * second * magnitude_ +
            k * 0x1p-1000) *
           (1.0 + 8.0 * u);
  }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
  double magnitude_ = 0.0;
  int64_t count_ = 0;
};

}  // namespace velmora

#endif  // KELVANE_UTIL_COMPENSATED_SUM_H_
