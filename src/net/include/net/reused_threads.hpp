// Threads that run one job after another: a thread whose job is done waits a while for the next
// instead of ending, since starting a thread costs more than serving a short request (many times
// more under Wine). The threads at work are as many as the jobs given them; the idle ones are
// bounded in count and in how long they wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "os/thread_wait.hpp"

namespace velmor::net {

class ReusedThreads : public std::enable_shared_from_this<ReusedThreads> {
 public:
  // At most `idle_limit` threads wait for work, each for at most `idle_time`.
  static std::shared_ptr<ReusedThreads> make(std::size_t idle_limit,
                                             std::chrono::nanoseconds idle_time);

  // Runs `job` on a waiting thread, or on a new one. False when there was none waiting and no new
  // one could be started: the job is not run. `job` must not throw.
  bool run(std::function<void()> job);

  // Threads waiting for a job now.
  std::size_t idle() const;

  // Private to make(): the threads hold the pool they belong to.
  ReusedThreads(std::size_t idle_limit, std::chrono::nanoseconds idle_time)
      : idle_limit_(idle_limit), idle_time_(idle_time) {}

 private:
  void work(std::function<void()> job);

  const std::size_t idle_limit_;
  const std::chrono::nanoseconds idle_time_;
  mutable os::Lock mutex_;
  os::Signal arrived_;
  std::deque<std::function<void()>> waiting_jobs_;  // given to idle threads, not yet taken
  std::size_t idle_ = 0;                            // threads waiting, counting those woken
};

}  // namespace velmor::net
