#ifndef KELVANE_RAVLIN_PARALLEL_RUNNER_H_
#define KELVANE_RAVLIN_PARALLEL_RUNNER_H_

// A fixed team of threads that runs one task per thread and waits for all of
// them, many thousand times a second: the solver's matrix-vector products
// are split this way.  Written here because a task group per call (or a
// general pool with a queue) costs more than the products it would split.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::ravlin {

class ParallelRunner {
 public:
  // The calling thread counts as one of the num_threads.
  explicit ParallelRunner(int num_threads);
  ~ParallelRunner();
  ParallelRunner(const ParallelRunner&) = delete;
  ParallelRunner& operator=(const ParallelRunner&) = delete;

  int num_threads() const { return num_threads_; }

  // Calls task(t) for every t in [0, num_threads), task 0 on the calling
  // thread, and returns when all have returned.  Tasks must not throw.
  void Run(const std::function<void(int)>& task);

 private:
  void WorkerLoop(int id);

  const int num_threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* task_ = nullptr;
  bool stop_ = false;
  // On cache lines of their own: the idle workers spin on generation_,
  // which must not be evicted by every finishing worker's write to
  // pending_ (nor by the mutex).
  alignas(64) std::atomic<uint64_t> generation_{0};
  alignas(64) std::atomic<int> pending_{0};
};

}  // namespace velmora::ravlin

#endif  // KELVANE_RAVLIN_PARALLEL_RUNNER_H_
