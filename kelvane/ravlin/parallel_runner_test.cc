/*
 * Checks that ParallelRunner calls each task index exactly once per Run and returns only after all
 * have finished, for one, two and five threads, and that a request for zero threads becomes one
 * thread running task 0 alone.
 */
#include "kelvane/ravlin/parallel_runner.h"

#include <atomic>
#include <vector>

#include "gtest/gtest.h"

namespace velmora::ravlin {
namespace {

TEST(ParallelRunner, RunsEveryTaskOncePerCall) {
  for (int threads : {1, 2, 5}) {
    ParallelRunner runner(threads);
    EXPECT_EQ(runner.num_threads(), threads);
    std::vector<int> counts(threads, 0);
    std::atomic<int> total{0};
    for (int round = 0; round < 2000; ++round) {
      runner.Run([&](int t) {
        ++counts[t];  // Each task owns its slot.
        total.fetch_add(1, std::memory_order_relaxed);
      });
    }
    // Each slot reaching 2000 needs every Run to wait for all its tasks before the next round
    // starts.
    for (int c : counts) EXPECT_EQ(c, 2000);
    EXPECT_EQ(total.load(), 2000 * threads);
  }
}

TEST(ParallelRunner, ClampsTheThreadCount) {
  ParallelRunner runner(0);
  EXPECT_EQ(runner.num_threads(), 1);
  int calls = 0;
  runner.Run([&](int t) {
    EXPECT_EQ(t, 0);
    ++calls;
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velmora::ravlin
