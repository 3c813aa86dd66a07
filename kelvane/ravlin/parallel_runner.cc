#include "kelvane/ravlin/parallel_runner.h"

#include <functional>
#include <mutex>
#include <thread>

namespace velmora::ravlin {
namespace {

// Spins this many rounds (some tens of microseconds) before sleeping: the
// solver hands out work twice per iteration, and a sleeping thread takes
// longer to wake; but a longer spin, on a machine busy with other work,
// takes the core from a thread that still holds a chunk (measured on 10^6-
// entry LPs at a load of 22 on 8 cores: 4 threads 13.3 / 8.3 / 9.3 ms per
// iteration against 17.5 / 10.9 / 10.2 with ten times the spin).
constexpr int kSpinRounds = 2000;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

ParallelRunner::ParallelRunner(int num_threads)
    : num_threads_(num_threads < 1 ? 1 : num_threads) {
  workers_.reserve(num_threads_ - 1);
  for (int id = 1; id < num_threads_; ++id) {
    workers_.emplace_back([this, id] { WorkerLoop(id); });
  }
}

ParallelRunner::~ParallelRunner() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ParallelRunner::Run(const std::function<void(int)>& task) {
  if (num_threads_ == 1) {
    task(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    pending_.store(num_threads_ - 1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  task(0);
  for (int i = 0; i < kSpinRounds; ++i) {
    if (pending_.load(std::memory_order_acquire) == 0) return;
    CpuRelax();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] {
    return pending_.load(std::memory_order_acquire) == 0;
  });
}

void ParallelRunner::WorkerLoop(int id) {
  uint64_t seen = 0;
  while (true) {
    bool ready = false;
    for (int i = 0; i < kSpinRounds; ++i) {
      if (generation_.load(std::memory_order_acquire) != seen) {
        ready = true;
        break;
      }
      CpuRelax();
    }
    const std::function<void(int)>* task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!ready) {
        start_.wait(lock, [&] {
          return generation_.load(std::memory_order_acquire) != seen;
        });
      }
      seen = generation_.load(std::memory_order_acquire);
      if (stop_) return;
      task = task_;
    }
    (*task)(id);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace velmora::ravlin
