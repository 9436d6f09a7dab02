#include "platform/stop_action.hpp"

#include <string>

#ifdef _WIN32
#include "os/windows_api.hpp"

#include <atomic>

#include "platform/win32_text.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#endif

namespace velmor::platform {

#ifdef _WIN32

namespace {

std::atomic<void (*)()> stop_action{nullptr};

// Runs on the thread the system starts for the console event, which is free to wait.
BOOL WINAPI run_stop_action(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  void (*const action)() = stop_action.load();
  if (action == nullptr) return FALSE;
  action();
  return TRUE;
}

}  // namespace

Status run_on_stop_signals(void (*action)(), std::string_view /*action_words*/) {
  void (*none)() = nullptr;
  if (!stop_action.compare_exchange_strong(none, action)) return ok();
  if (!::SetConsoleCtrlHandler(run_stop_action, TRUE)) {
    stop_action.store(nullptr);
    return win32::last_error().context("handling the stop signals");
  }
  return ok();
}

#else

namespace {

// The pipe the signal handler writes to and the acting thread reads; -1 until installed.
int stop_pipe[2] = {-1, -1};

void wake_stop_action(int /*signal*/) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

void run_stop_action(void (*action)()) {
  char byte = 0;
  while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  action();
}

}  // namespace

Status run_on_stop_signals(void (*action)(), std::string_view action_words) {
  if (stop_pipe[0] >= 0) return ok();
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return os_error(errno).context("making a pipe");
  std::thread acting;
  try {
    acting = std::thread(run_stop_action, action);
  } catch (const std::system_error& error) {
    return os_error(error.code().value())
        .context("starting the thread that " + std::string(action_words));
  }
  acting.detach();
  struct sigaction handler {};
  handler.sa_handler = wake_stop_action;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT}) {
    if (::sigaction(signal, &handler, nullptr) != 0) {
      return os_error(errno).context("handling the stop signals");
    }
  }
  return ok();
}

#endif

}  // namespace velmor::platform
