// What both systems' bodies of child processes share: a start that fails with its error number,
// handing a pipe over, and the runs that start a program and wait for it at most a limit.
#include <utility>

#include "base/error.hpp"
#include "child_runs.hpp"
#include "os/error_text.hpp"
#include "platform/child_process.hpp"

namespace velmor::platform {

Result<ContainedChild> ContainedChild::start(const ChildSpec& spec) {
  ContainedChild child;
  // launch returns 0 on success and otherwise the error number, which is worded at once, before
  // another call on this thread can replace the system error behind it.
  if (const int rc = launch(spec, child)) return start_error(not_started_end(rc));
  return child;
}

ChildEnd not_started_end(int rc) {
  return {ChildEnd::Kind::not_started, rc, start_failure_words(rc)};
}

Error start_error(const ChildEnd& end) {
  // A reason already worded wins, since on Windows it can say what the number loses; the number
  // still travels as the detail.
  return Error(end.reason.empty() ? os::error_text(end.code) : end.reason, ErrorKind::Io)
      .detail(StartFailure(end.code));
}

// The caller now owns the descriptor; the -1 left behind keeps the child's clean-up from closing
// it too.
int ContainedChild::release_input() {
  return std::exchange(input_, -1);
}
int ContainedChild::release_output() {
  return std::exchange(output_, -1);
}
int ContainedChild::release_errors() {
  return std::exchange(errors_, -1);
}

ChildEnd run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                   bool search_path) {
  ChildSpec spec;
  spec.argv = argv;
  spec.search_path = search_path;
  spec.tethered = false;
  ContainedChild child;
  if (const int rc = ContainedChild::launch(spec, child)) return not_started_end(rc);
  const std::optional<ChildEnd> end = child.wait_for(limit);
  // Done even after a normal end, to take down whatever the program left running. `end` was taken
  // before the kill, so a child stopped at the limit still has none and is reported as timed_out.
  child.kill_group();
  return end ? *end : ChildEnd{ChildEnd::Kind::timed_out, 0};
}

CapturedRun run_child_capturing(const std::vector<std::string>& argv,
                                std::chrono::milliseconds limit, bool search_path) {
  ChildSpec spec;
  spec.argv = argv;
  spec.search_path = search_path;
  return run_child_capturing(std::move(spec), limit);
}

ChildSpec capturing_spec(ChildSpec spec) {
  spec.input = ChildStream::null;
  spec.output = ChildStream::pipe;
  spec.errors = ChildStream::pipe;
  spec.output_file = -1;
  spec.errors_file = -1;
  spec.detached = false;
  spec.tethered = false;
  return spec;
}

}  // namespace velmor::platform
