#include "net/reused_threads.hpp"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace velmor::net {

std::shared_ptr<ReusedThreads> ReusedThreads::make(std::size_t idle_limit,
                                                   std::chrono::nanoseconds idle_time) {
  return std::make_shared<ReusedThreads>(idle_limit, idle_time);
}

bool ReusedThreads::run(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    // Each idle thread takes one job: hand this one over only if one is left without.
    if (idle_ > waiting_jobs_.size()) {
      waiting_jobs_.push_back(std::move(job));
      arrived_.notify_one();
      return true;
    }
  }
  try {
    std::thread([self = shared_from_this(), job = std::move(job)]() mutable {
      self->work(std::move(job));
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::size_t ReusedThreads::idle() const {
  const std::lock_guard lock(mutex_);
  return idle_ - waiting_jobs_.size();
}

void ReusedThreads::work(std::function<void()> job) {
  for (;;) {
    job();
    job = nullptr;  // what the job held goes now, not when the next one comes
    std::unique_lock lock(mutex_);
    if (idle_ >= idle_limit_) return;
    ++idle_;
    const bool given = arrived_.wait_for(lock, idle_time_, [&] { return !waiting_jobs_.empty(); });
    --idle_;
    if (!given) return;
    job = std::move(waiting_jobs_.front());
    waiting_jobs_.pop_front();
  }
}

}  // namespace velmor::net
