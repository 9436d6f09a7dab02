// Running a helper program that must not outlive its welcome: its output discarded, its whole
// process group killed when it takes longer than allowed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace velmor::platform {

struct ChildEnd {
  enum class Kind {
    exited,       // `code` is the exit status
    signalled,    // `code` is the signal that ended it
    timed_out,    // it was killed at the limit
    not_started,  // `code` is the system's error number
  };
  Kind kind = Kind::not_started;
  int code = 0;

  bool succeeded() const { return kind == Kind::exited && code == 0; }
};

// Starts `argv` (the program first: a path, or with `search_path` a name looked up on PATH) with
// standard input, output and error on /dev/null, in a process group of its own, and waits for it
// at most `limit`; past that the whole group is killed and waited for.
ChildEnd run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                   bool search_path = false);

}  // namespace velmor::platform
