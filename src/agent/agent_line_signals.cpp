// The agent's answer to SIGTERM (a service manager's stop) and SIGINT (Ctrl-C): its line's
// child group is ended before the agent exits, so no `watch` run outlives the agent that started
// it. No stopped marker is written: the next agent starts the line again.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "agent/line_runtime.hpp"

namespace velmor {

namespace {

// The pipe the signal handler writes to and the watching thread reads; -1 until installed.
int signal_pipe[2] = {-1, -1};

void on_stop_signal(int /*signal*/) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

[[noreturn]] void end_line_when_signalled() {
  char byte = 0;
  while (::read(signal_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  agent_line_shutdown();
  std::_Exit(0);
}

}  // namespace

Status end_line_on_stop_signals() {
  if (signal_pipe[0] >= 0) return ok();
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return os_error(errno).context("making a pipe");
  std::thread watcher;
  try {
    watcher = std::thread(end_line_when_signalled);
  } catch (const std::system_error& error) {
    return os_error(error.code().value()).context("starting the thread that ends the line");
  }
  watcher.detach();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT}) {
    if (::sigaction(signal, &action, nullptr) != 0) {
      return os_error(errno).context("handling the stop signals");
    }
  }
  return ok();
}

}  // namespace velmor
