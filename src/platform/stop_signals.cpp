#include "platform/stop_signals.hpp"

#include <atomic>

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#endif

namespace velmor::platform {
namespace {

std::atomic<int> guarded_group{0};

#ifdef _WIN32

// Runs on a thread the system starts for the console event. The group (started as a process
// group of its own) is sent Ctrl+Break, the one console event such a group receives; then this
// process ends as the console's default handler would end it, with no other handler consulted.
BOOL WINAPI on_console_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  const int group = guarded_group.load();
  if (group > 0) ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(group));
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

#else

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

#endif

}  // namespace

#ifdef _WIN32

// The console keeps its handlers in a list of its own: adding ours in front and taking it out
// again restores the others as they were.
struct GroupEndsWithUs::Previous {};

GroupEndsWithUs::GroupEndsWithUs(int group) : previous_(std::make_unique<Previous>()) {
  guarded_group.store(group);
  ::SetConsoleCtrlHandler(on_console_stop, TRUE);
}

GroupEndsWithUs::~GroupEndsWithUs() {
  ::SetConsoleCtrlHandler(on_console_stop, FALSE);
  guarded_group.store(0);
}

#else

struct GroupEndsWithUs::Previous {
  struct sigaction interrupt {};
  struct sigaction terminate {};
};

GroupEndsWithUs::GroupEndsWithUs(int group) : previous_(std::make_unique<Previous>()) {
  guarded_group.store(group);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previous_->interrupt);
  ::sigaction(SIGTERM, &action, &previous_->terminate);
}

GroupEndsWithUs::~GroupEndsWithUs() {
  ::sigaction(SIGINT, &previous_->interrupt, nullptr);
  ::sigaction(SIGTERM, &previous_->terminate, nullptr);
  guarded_group.store(0);
}

#endif

}  // namespace velmor::platform
