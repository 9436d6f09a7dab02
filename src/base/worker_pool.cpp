#include "base/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velmor {
namespace {

// The processor count source the platform installed; null until then.
std::atomic<std::uint32_t (*)()>& count_source() {
  static std::atomic<std::uint32_t (*)()> source{nullptr};
  return source;
}

// 0 when no override is in force.
std::atomic<std::uint32_t>& count_override() {
  static std::atomic<std::uint32_t> threads{0};
  return threads;
}

// Thread starts counted while a RefuseThreadStart lives, and the one it refuses (0: none).
std::atomic<std::size_t> starts_seen{0};
std::atomic<std::size_t> refused_start{0};

template <typename Body>
std::thread start_thread(Body&& body) {
  const std::size_t refuse = refused_start.load();
  if (refuse != 0 && ++starts_seen == refuse)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::thread(std::forward<Body>(body));
}

// What one task left behind: its failure, or the exception it threw.
struct TaskEnd {
  Status status;
  std::exception_ptr thrown;
};

void work_task(const std::function<Status(std::size_t)>& task, std::size_t i, TaskEnd& end) {
  try {
    end.status = task(i);
  } catch (...) {
    end.thrown = std::current_exception();
  }
}

// How a job asked of the pool went.
enum class PoolRun {
  ran,      // every task has ended
  busy,     // another job holds the pool; no task ran
  refused,  // the system refused a thread the job needed; no task ran
};

// Worker threads kept for the life of the program. One job runs at a time; its tasks are handed
// out by a counter.
class WorkerPool {
 public:
  // Runs the job on the pool, or returns at once when another job holds it.
  PoolRun run(std::size_t count, std::size_t helpers,
              const std::function<Status(std::size_t)>& task, std::vector<TaskEnd>& ends) {
    // A flag rather than a mutex: the thread running a job may ask again from inside a task.
    if (running_.exchange(true)) return PoolRun::busy;
    struct Release {
      std::atomic<bool>& flag;
      ~Release() { flag = false; }
    } release{running_};
    std::unique_lock lock(mutex_);
    // A worker that woke late for the last job may still be looking at its task counter.
    done_.wait(lock, [&] { return active_ == 0; });
    // No task has been handed out when a thread is refused: the threads started so far wait
    // for the next job.
    if (!grow(std::min(helpers, count - 1))) return PoolRun::refused;
    job_ = Job{&task, &ends, count, helpers};
    joined_ = 0;
    next_ = 0;
    finished_ = 0;
    ++generation_;
    lock.unlock();
    // Wake no more workers than may join: the others would only queue for the lock.
    for (std::size_t wanted = std::min(helpers, count - 1); wanted > 0; --wanted)
      wake_.notify_one();
    const std::size_t mine = work_tasks(job_, next_++);
    lock.lock();
    finished_ += mine;
    done_.wait(lock, [&] { return finished_ == job_.count && active_ == 0; });
    return PoolRun::ran;
  }

  // Starts workers up to `helpers` while no job holds the pool.
  void start(std::size_t helpers) {
    if (running_.exchange(true)) return;
    const std::lock_guard lock(mutex_);
    (void)grow(helpers);
    running_ = false;
  }

  std::size_t threads() {
    const std::lock_guard lock(mutex_);
    return workers_;
  }

 private:
  struct Job {
    const std::function<Status(std::size_t)>* task = nullptr;
    std::vector<TaskEnd>* ends = nullptr;  // one slot per task
    std::size_t count = 0;
    std::size_t helpers = 0;  // how many workers may join
  };

  // Starts workers until there are `helpers`; false when the system refuses one. Called with the
  // lock held and the pool taken.
  bool grow(std::size_t helpers) {
    while (workers_ < helpers) {
      try {
        // The next job posted is the first one the new thread may join.
        start_thread([this, seen = generation_] { serve(seen); }).detach();
      } catch (const std::system_error&) {
        return false;
      }
      ++workers_;
    }
    return true;
  }

  // Works task `first` and the next ones until none is left; returns how many.
  std::size_t work_tasks(const Job& job, std::size_t first) {
    std::size_t done = 0;
    for (std::size_t i = first; i < job.count; i = next_++, ++done)
      work_task(*job.task, i, (*job.ends)[i]);
    return done;
  }

  void serve(std::uint64_t seen) {
    {
      // A thread's first allocation sets up its own heap: done now, while it waits for its first
      // job, rather than in that job's first task. Through a volatile pointer, which the compiler
      // may not leave out.
      void* volatile block = std::malloc(1);
      std::free(block);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (joined_ == job_.helpers) continue;
      // A worker joins only with a task in hand. One that woke after every task was handed out
      // stays out, so a worker the system runs late never holds up the caller for nothing.
      const std::size_t first = next_++;
      if (first >= job_.count) continue;
      ++joined_;
      const Job job = job_;
      ++active_;
      lock.unlock();
      const std::size_t mine = work_tasks(job, first);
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

void install_processor_count(std::uint32_t (*count)()) {
  count_source().store(count);
}

std::uint32_t worker_count() {
  const std::uint32_t forced = count_override().load();
  if (forced != 0) return forced;
  if (std::uint32_t(*source)() = count_source().load()) return std::max(source(), 1u);
  return std::max(std::thread::hardware_concurrency(), 1u);
}

WorkerCountOverride::WorkerCountOverride(std::uint32_t threads) {
  const std::uint32_t before = count_override().exchange(std::max(threads, 1u));
  if (before != 0) previous_ = before;
}

WorkerCountOverride::~WorkerCountOverride() {
  count_override().store(previous_.value_or(0));
}

std::size_t worker_pool_threads() {
  return worker_pool().threads();
}

void start_worker_threads(std::size_t threads) {
  if (threads >= 2) worker_pool().start(threads - 1);
}

RefuseThreadStart::RefuseThreadStart(std::size_t nth) {
  starts_seen = 0;
  refused_start = nth;
}

RefuseThreadStart::~RefuseThreadStart() {
  refused_start = 0;
}

Status run_on_worker_pool(std::size_t count, std::size_t threads,
                          const std::function<Status(std::size_t)>& task) {
  if (count == 0) return ok();
  std::vector<TaskEnd> ends(count);
  // Worked here, in order, unless the pool takes the job.
  PoolRun pooled = PoolRun::busy;
  if (threads >= 2 && count >= 2) pooled = worker_pool().run(count, threads - 1, task, ends);
  if (pooled == PoolRun::refused) return Error("failed to spawn thread");
  if (pooled == PoolRun::busy) {
    for (std::size_t i = 0; i < count; ++i) work_task(task, i, ends[i]);
  }
  for (TaskEnd& end : ends) {
    // A task's exception is its own fault, passed on unchanged to the caller's thread.
    if (end.thrown) std::rethrow_exception(end.thrown);
    if (!end.status.ok()) return std::move(end.status);
  }
  return ok();
}

}  // namespace velmor
