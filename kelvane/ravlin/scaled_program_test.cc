#include "kelvane/ravlin/scaled_program.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace velmora::ravlin {
namespace {

TEST(Csc, GatherSumsEveryColumnAsDotDoesToTheBit) {
  // Gather may sum four entries at a time in vector lanes; Dot sums them
  // one by one in four interleaved parts.  Columns of every length from 0
  // to 13 (whole groups of four and a rest), values and vector entries of
  // both signs over many magnitudes, so that any change of order would
  // round differently.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  auto value = [&] { return std::ldexp(unit(rng), exponent(rng)); };
  Csc a;
  a.rows = 64;
  a.start.push_back(0);
  for (int repeat = 0; repeat < 20; ++repeat) {
    for (int length = 0; length <= 13; ++length) {
      for (int k = 0; k < length; ++k) {
        a.index.push_back(static_cast<int32_t>(rng() % a.rows));
        a.value.push_back(value());
      }
      a.start.push_back(static_cast<int64_t>(a.index.size()));
    }
  }
  a.cols = static_cast<int64_t>(a.start.size()) - 1;
  std::vector<double> v(a.rows);
  for (double& e : v) e = value();
  std::vector<double> out(a.cols);
  a.Gather(0, a.cols, v.data(), out.data());
  for (int64_t c = 0; c < a.cols; ++c) {
    const double dot = a.Dot(c, v.data());
    EXPECT_EQ(std::memcmp(&dot, &out[c], sizeof(double)), 0)
        << "column " << c << ": " << dot << " vs " << out[c];
  }
}

}  // namespace
}  // namespace velmora::ravlin
