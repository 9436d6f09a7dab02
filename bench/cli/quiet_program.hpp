// Starts the built program as a child process with its output thrown away, as the editor and the
// agent start it, for benchmarks that time whole processes. VELMOR_PROGRAM names the program.
// The children's per-user folder is one of the benchmark's own (unless VELMOR_HOME names one),
// so that no run makes or reads the user's ~/.velmor.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_folder.hpp"

extern char** environ;

namespace velmor::bench {

// Sets VELMOR_HOME, for this process and its children, to a folder removed at the process's end.
inline void use_own_home() {
  static const BenchFolder home;
  static const bool set = ::setenv("VELMOR_HOME", home.path.c_str(), 0) == 0;
  (void)set;
}

// How a child ended: its exit code (-1 when it did not start or end) and its peak resident
// memory in kilobytes.
struct ChildEnd {
  int code = -1;
  long peak_kb = 0;
};

// Runs `program` with `args` and waits for it, its standard input read from the file `input`.
inline ChildEnd run_child(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = "/dev/null") {
  use_own_home();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ChildEnd end;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
      end.code = WEXITSTATUS(status);
      end.peak_kb = usage.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return end;
}

// Runs the program under test and waits for it; gives its exit code.
inline int run_program(const std::vector<std::string>& args) {
  return run_child(VELMOR_PROGRAM, args).code;
}

// Runs the program under test as `run_program` does; the wall time in seconds, the exit code
// in `code`.
inline double timed_program(const std::vector<std::string>& args, int& code) {
  const auto start = std::chrono::steady_clock::now();
  code = run_program(args);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velmor::bench
