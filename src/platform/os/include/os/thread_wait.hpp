// A lock and a signal for threads that hand work to each other. Elsewhere they are std::mutex and
// std::condition_variable. On Windows those come from winpthreads, whose waits are kernel event
// and semaphore waits, each a round trip to Wine's server when run under Wine; these are the
// system's slim reader/writer lock and condition variable instead, which wait without one.
#pragma once

#include <chrono>
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

namespace velmor::os {

#ifdef _WIN32

// A lock (BasicLockable): std::lock_guard and std::unique_lock take it.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void lock();
  void unlock();
  bool try_lock();

 private:
  friend class Signal;
  void* state_ = nullptr;  // the SRWLOCK, unlocked when all zero
};

// A condition variable for a Lock held in a std::unique_lock.
class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void notify_one();
  void notify_all();

  template <typename Ready>
  void wait(std::unique_lock<Lock>& held, Ready ready) {
    while (!ready()) (void)wait_ms(*held.mutex(), kForever);
  }

  // Waits until `ready()` or `limit` has passed: ready()'s last answer.
  template <typename Rep, typename Period, typename Ready>
  bool wait_for(std::unique_lock<Lock>& held, std::chrono::duration<Rep, Period> limit,
                Ready ready) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::ceil<std::chrono::steady_clock::duration>(limit);
    while (!ready()) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return ready();
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      (void)wait_ms(*held.mutex(), ms >= kForever ? kForever - 1 : static_cast<unsigned long>(ms));
    }
    return true;
  }

 private:
  static constexpr unsigned long kForever = 0xFFFFFFFFUL;
  // Releases `lock`, waits for a notice or `ms` milliseconds, takes `lock` again.
  bool wait_ms(Lock& lock, unsigned long ms);

  void* state_ = nullptr;  // the CONDITION_VARIABLE, with no waiter when all zero
};

#else

using Lock = std::mutex;
using Signal = std::condition_variable;

#endif

}  // namespace velmor::os
