// A fixed set of worker threads that a plan's kernels split their work over. Work is cut into
// items whose number and bounds do not depend on how many workers there are, and each item is
// computed the same way on any worker, so results are identical for any worker count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmor::nn {

class Workers {
 public:
  // `threads` workers in all, the calling thread counted: 1 runs everything on the caller.
  explicit Workers(unsigned threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned threads() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Calls job(i) once for every i in [0, count) and returns when all calls are done. Calls may
  // run on any worker, side by side; a job must not throw. One caller at a time: two runs side
  // by side each take a Workers of their own.
  void for_each(std::int64_t count, const std::function<void(std::int64_t)>& job);

 private:
  void work();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::int64_t)>* job_ = nullptr;
  std::int64_t count_ = 0;
  std::int64_t next_ = 0;
  std::int64_t finished_ = 0;
  std::uint64_t round_ = 0;
  bool stop_ = false;
};

// Runs job(i) for i in [0, count) on `workers`, or in order on the caller when there are none.
inline void for_each_item(Workers* workers, std::int64_t count,
                          const std::function<void(std::int64_t)>& job) {
  if (workers == nullptr || workers->threads() == 1 || count <= 1) {
    for (std::int64_t i = 0; i < count; ++i) job(i);
    return;
  }
  workers->for_each(count, job);
}

}  // namespace velmor::nn
