// The program's one pool of worker threads, which every split of work over processors shares:
// starting threads for each call costs more than the work of a small picture or a short list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/result.hpp"

namespace velmor {

// How many threads a split of work may use: the processors this process may run on, unless a
// WorkerCountOverride is in force. The count comes from the source the platform installs, or
// from the standard library's count of hardware threads until one is installed.
std::uint32_t worker_count();

// Makes `count` the source of worker_count()'s processor count (null: the standard library's).
void install_processor_count(std::uint32_t (*count)());

// Holds worker_count() at `threads` (at least 1) while it lives; for comparing results across
// thread counts in tests and benchmarks.
class WorkerCountOverride {
 public:
  explicit WorkerCountOverride(std::uint32_t threads);
  ~WorkerCountOverride();
  WorkerCountOverride(const WorkerCountOverride&) = delete;
  WorkerCountOverride& operator=(const WorkerCountOverride&) = delete;

 private:
  std::optional<std::uint32_t> previous_;
};

// How many threads the pool holds now (it grows as calls ask for more, and never shrinks).
std::size_t worker_pool_threads();

// Starts the threads a call asking for `threads` would start, without giving them work, so that a
// later call finds them waiting: for a program that can start them while it waits on something
// else. Does nothing while the pool is busy; a thread the system refuses is left for that call.
void start_worker_threads(std::size_t threads);

// While one lives, the `nth` start of a pool thread from its making on (1 for the next) is
// refused as the system refuses a thread it cannot make; for testing that refusal.
class RefuseThreadStart {
 public:
  explicit RefuseThreadStart(std::size_t nth);
  ~RefuseThreadStart();
  RefuseThreadStart(const RefuseThreadStart&) = delete;
  RefuseThreadStart& operator=(const RefuseThreadStart&) = delete;
};

// Calls task(0) to task(count - 1), each once, on at most `threads` threads at a time (the
// calling thread among them, which works tasks too), and returns once every task has ended. Tasks
// are handed out one at a time as threads come free, so which thread runs which task is not
// fixed. A task that fails does not stop the others; once all have ended the answer is the
// failure of the lowest-numbered failed task. The pool makes no exception of its own: one thrown
// by a task (a node's own fault, for the runner to catch) is carried to the calling thread and
// thrown again there, in the same task order. A call made while the pool is busy (from another
// thread, or from inside a task) works its tasks in order on the calling thread. When the pool
// must grow and the system refuses a new thread, no task runs and the answer is the failure
// "failed to spawn thread"; the threads already started stay in the pool for later calls.
Status run_on_worker_pool(std::size_t count, std::size_t threads,
                          const std::function<Status(std::size_t)>& task);

}  // namespace velmor
