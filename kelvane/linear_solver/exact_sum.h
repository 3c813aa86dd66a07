#ifndef KELVANE_LINEAR_SOLVER_EXACT_SUM_H_
#define KELVANE_LINEAR_SOLVER_EXACT_SUM_H_

// Sums of products as the checks of the solvers' claims take them: each
// product split exactly (fused multiply-add), the parts added with
// Neumaier's compensation, so that terms of 1e15 that cancel leave the true
// remainder and not the rounding of their sum.

#include <cmath>

namespace velmora::tesk {

class ExactSum {
 public:
  void Add(double value) {
    const double t = sum_ + value;
    compensation_ += std::abs(sum_) >= std::abs(value) ? (sum_ - t) + value
                                                       : (value - t) + sum_;
    sum_ = t;
  }
  // a * b, both parts of the exact product.
  void AddProduct(double a, double b) {
    const double product = a * b;
    Add(product);
    Add(std::fma(a, b, -product));
  }
  double value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

}  // namespace velmora::tesk

#endif  // KELVANE_LINEAR_SOLVER_EXACT_SUM_H_
