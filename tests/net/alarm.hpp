// An alarm that rings once, 20 ms from now, calling a handler installed without SA_RESTART, so
// that a call blocked when it rings comes back with EINTR. The earlier handler is put back when
// the alarm goes.
#pragma once

#include <signal.h>
#include <sys/time.h>

namespace velmor::net::test {

class AlarmOnce {
 public:
  explicit AlarmOnce(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    installed_ = ::sigaction(SIGALRM, &action, &previous_) == 0;
    itimerval once{};
    once.it_value.tv_usec = 20'000;
    armed_ = installed_ && ::setitimer(ITIMER_REAL, &once, nullptr) == 0;
  }
  ~AlarmOnce() {
    if (installed_) ::sigaction(SIGALRM, &previous_, nullptr);
  }
  AlarmOnce(const AlarmOnce&) = delete;
  AlarmOnce& operator=(const AlarmOnce&) = delete;

  bool armed() const { return armed_; }

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
  bool armed_ = false;
};

}  // namespace velmor::net::test
