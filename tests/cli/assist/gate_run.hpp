// A gate run as Claude Code runs its hook: the hook input written to a pipe on the child's
// standard input, its decision read from a pipe on its standard output.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "base/fd_io.hpp"

namespace velmor::cli {

// The gate's decision line (without its line feed) asking about the command `name`.
inline std::string ask_decision(std::string_view name) {
  return "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\",\"permissionDecision\":"
         "\"ask\",\"permissionDecisionReason\":\"`" +
         std::string(name) + "` changes a running line, and the person has not said yes to it\"}}";
}

struct GateRun {
  int exit_code = -1;
  std::string out;
};

// Writes `input` to the child's standard input (`to_child`, more than a pipe holds if need be:
// the child reads as it comes), closes it, reads the child's standard output (`from_child`) to
// its end and waits for the child to exit.
inline GateRun feed_and_collect(pid_t child, int to_child, int from_child,
                                const std::string& input) {
  // A child that ends before it has read everything must fail the test, not end it with SIGPIPE.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  write_all_fd(to_child, input);
  ::close(to_child);
  ::sigaction(SIGPIPE, &before, nullptr);
  GateRun run;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(from_child, chunk, sizeof chunk)) > 0) {
    run.out.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(from_child);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace velmor::cli
