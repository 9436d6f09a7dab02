#include "platform/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velmor {
namespace {

// Worker threads kept for the life of the program. One job runs at a time; its tasks are handed
// out by a counter.
class WorkerPool {
 public:
  // Runs the job on the pool, or returns false at once when another job holds it.
  bool run(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& task,
           std::vector<std::exception_ptr>& failures) {
    // A flag rather than a mutex: the thread running a job may ask again from inside a task.
    if (running_.exchange(true)) return false;
    struct Release {
      std::atomic<bool>& flag;
      ~Release() { flag = false; }
    } release{running_};
    std::unique_lock lock(mutex_);
    // A worker that woke late for the last job may still be looking at its task counter.
    done_.wait(lock, [&] { return active_ == 0; });
    while (workers_ < std::min(helpers, count - 1)) {
      std::thread(&WorkerPool::serve, this).detach();
      ++workers_;
    }
    job_ = Job{&task, &failures, count, helpers};
    joined_ = 0;
    next_ = 0;
    finished_ = 0;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    const std::size_t mine = work_tasks(job_);
    lock.lock();
    finished_ += mine;
    done_.wait(lock, [&] { return finished_ == job_.count && active_ == 0; });
    return true;
  }

 private:
  struct Job {
    const std::function<void(std::size_t)>* task = nullptr;
    std::vector<std::exception_ptr>* failures = nullptr;  // one slot per task
    std::size_t count = 0;
    std::size_t helpers = 0;  // how many workers may join
  };

  // Works tasks until none is left; returns how many.
  std::size_t work_tasks(const Job& job) {
    std::size_t done = 0;
    for (std::size_t i = next_++; i < job.count; i = next_++, ++done) {
      try {
        (*job.task)(i);
      } catch (...) {
        (*job.failures)[i] = std::current_exception();
      }
    }
    return done;
  }

  void serve() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = generation_;
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (joined_ == job_.helpers) continue;
      ++joined_;
      const Job job = job_;
      ++active_;
      lock.unlock();
      const std::size_t mine = work_tasks(job);
      lock.lock();
      finished_ += mine;
      --active_;
      if (active_ == 0) done_.notify_all();
    }
  }

  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::size_t workers_ = 0;
  Job job_;
  std::atomic<std::size_t> next_{0};
  std::size_t finished_ = 0;
  std::size_t active_ = 0;
  std::size_t joined_ = 0;
  std::uint64_t generation_ = 0;
};

// Never destroyed: its threads wait on it until the program ends.
WorkerPool& worker_pool() {
  static auto* pool = new WorkerPool;
  return *pool;
}

}  // namespace

void run_on_worker_pool(std::size_t count, std::size_t threads,
                        const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  std::vector<std::exception_ptr> failures(count);
  if (threads < 2 || count < 2 || !worker_pool().run(count, threads - 1, task, failures)) {
    for (std::size_t i = 0; i < count; ++i) {
      try {
        task(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace velmor
