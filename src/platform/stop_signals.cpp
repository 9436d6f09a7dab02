#include "platform/stop_signals.hpp"

#include <atomic>
#include <cerrno>

namespace velmor::platform {
namespace {

std::atomic<pid_t> guarded_group{0};

// Only async-signal-safe calls: the group is asked to end, then the signal is raised again with
// its default action, which ends this process once the handler returns.
void on_stop_signal(int signal) {
  const int saved = errno;
  const pid_t group = guarded_group.load();
  if (group > 0 && ::kill(-group, SIGTERM) != 0) ::kill(group, SIGTERM);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  ::raise(signal);
  errno = saved;
}

}  // namespace

GroupEndsWithUs::GroupEndsWithUs(pid_t group) {
  guarded_group.store(group);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previous_interrupt_);
  ::sigaction(SIGTERM, &action, &previous_terminate_);
}

GroupEndsWithUs::~GroupEndsWithUs() {
  ::sigaction(SIGINT, &previous_interrupt_, nullptr);
  ::sigaction(SIGTERM, &previous_terminate_, nullptr);
  guarded_group.store(0);
}

}  // namespace velmor::platform
