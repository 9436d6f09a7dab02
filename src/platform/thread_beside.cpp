/*
 * Runs a body on a thread of its own, started by the constructor and waited for by the destructor.
 * On Linux the thread is kept off its creator's current processor at the start, then takes back
 * the creator's full set before the body runs. Both threads use the same heap-held record, which
 * the join keeps alive until the body returns.
 */
#include "platform/thread_beside.hpp"

#include <thread>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <system_error>
#endif

namespace velmor::platform {

#if defined(__linux__)

struct ThreadBeside::Started {
  std::function<void()> body;
  cpu_set_t allowed{};  // the processors the starting thread may use
  pthread_t thread{};

  static void* serve(void* self) {
    auto* started = static_cast<Started*>(self);
    // Free to go anywhere the process may, now that it has begun elsewhere.
    (void)::pthread_setaffinity_np(::pthread_self(), sizeof started->allowed, &started->allowed);
    started->body();
    return nullptr;
  }
};

ThreadBeside::ThreadBeside(std::function<void()> body) : started_(std::make_unique<Started>()) {
  started_->body = std::move(body);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  const int here = ::sched_getcpu();
  if (::pthread_getaffinity_np(::pthread_self(), sizeof started_->allowed, &started_->allowed) ==
          0 &&
      here >= 0 && CPU_ISSET(here, &started_->allowed) && CPU_COUNT(&started_->allowed) > 1) {
    // With processors 0, 1 and 2 allowed and the creator on 1, the thread starts on 0 or 2. A set
    // of one is left alone, since clearing it would leave no processor.
    cpu_set_t elsewhere = started_->allowed;
    CPU_CLR(here, &elsewhere);
    (void)::pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere);
  }
  const int failed =
      ::pthread_create(&started_->thread, &attributes, &Started::serve, started_.get());
  ::pthread_attr_destroy(&attributes);
  // Throwing from the constructor means the destructor does not run, so a thread that never began
  // is not joined.
  if (failed != 0) throw std::system_error(failed, std::generic_category(), "starting a thread");
}

ThreadBeside::~ThreadBeside() {
  (void)::pthread_join(started_->thread, nullptr);
}

#else

struct ThreadBeside::Started {
  std::thread thread;
};

ThreadBeside::ThreadBeside(std::function<void()> body)
    : started_(std::make_unique<Started>(Started{std::thread(std::move(body))})) {}

ThreadBeside::~ThreadBeside() {
  started_->thread.join();
}

#endif

}  // namespace velmor::platform
