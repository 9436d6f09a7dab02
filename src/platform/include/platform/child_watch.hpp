// Waiting for a child while reading its two output pipes, all on the calling thread: where the
// system can wait on the pipes and on the child's end at once, a short run costs no thread
// hand-offs at all.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/child_process.hpp"

namespace velmor::platform {

// What bounds a watch: an end by which it gives up (none: it waits as long as the child runs), a
// question asked every `period` while the child runs, true once nobody waits for it any more.
struct ChildWatchBounds {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::function<bool()> gone;
  std::chrono::milliseconds period{20};
};

struct ChildWatched {
  enum class Outcome {
    finished,   // the child ended and both pipes were read to their ends
    timed_out,  // the deadline came first: the group was killed
    abandoned,  // `gone` answered true: the group was killed
    failed,     // the system could not be asked about the child: `failure` says why
  };
  Outcome outcome = Outcome::failed;
  std::string output;  // raw bytes of standard output, as far as they were read
  std::string errors;  // the same of standard error
  ChildEnd end;        // how the child ended, once finished
  std::string failure;
};

// Reads `child`'s output and error pipes (both must be pipes this process holds) to their ends
// and waits for it, within `bounds`. After the child ends the pipes are still read to their ends
// (a process it started may hold them), within the deadline but without asking `gone`. A
// reader that runs out of memory keeps that stream empty. None on systems that cannot wait on
// pipes and a child together (Windows): there the caller reads each pipe on a thread of its own.
std::optional<ChildWatched> watch_child_here(ContainedChild& child, const ChildWatchBounds& bounds);

}  // namespace velmor::platform
