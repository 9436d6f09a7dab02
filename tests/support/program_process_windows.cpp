#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "os/file.hpp"
#include "platform/child_process.hpp"
#include "support/program_process.hpp"

namespace velmor::test {

// The program in a job of its own; a thread reads its standard output as it comes, since a pipe
// here cannot be waited on with a time limit.
struct ProgramProcess::Running {
  std::optional<platform::ContainedChild> child;
  int out = -1;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable came;
  std::string printed;
  bool ended = false;

  void read_all() {
    char chunk[512];
    for (;;) {
      const std::ptrdiff_t got = os::read(out, chunk, sizeof chunk);
      const std::lock_guard lock(mutex);
      if (got <= 0) {
        ended = true;
        came.notify_all();
        return;
      }
      printed.append(chunk, static_cast<std::size_t>(got));
      came.notify_all();
    }
  }
};

ProgramProcess::ProgramProcess(const std::vector<std::string>& args,
                               const std::vector<std::string>& launcher)
    : running_(std::make_unique<Running>()) {
  platform::ChildSpec spec;
  spec.argv = launcher;
  spec.argv.push_back(VELMOR_BIN_DIR "/velmor.exe");
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::console;
  spec.tethered = false;
  Result<platform::ContainedChild> started = platform::ContainedChild::start(spec);
  if (!started.ok()) return;
  running_->child.emplace(std::move(*started));
  running_->out = running_->child->release_output();
  running_->reader = std::thread([running = running_.get()] { running->read_all(); });
}

ProgramProcess::~ProgramProcess() {
  // Ending the job closes every holder of the pipe, which ends the reader.
  if (running_->child) running_->child->kill_group();
  if (running_->reader.joinable()) running_->reader.join();
  if (running_->out >= 0) (void)os::close(running_->out);
}

int ProgramProcess::pid() const {
  return running_->child && !running_->child->ended() ? running_->child->pid() : -1;
}

int ProgramProcess::end_with(int /*signal*/, std::chrono::milliseconds /*limit*/) {
  if (!running_->child || running_->child->ended()) return -1;
  platform::ContainedChild& child = *running_->child;
  // Ctrl+Break, then the job ended when the program has not stopped 5 s later.
  child.terminate_group();
  const std::optional<platform::ChildEnd>& end = child.ended();
  if (!end || end->kind == platform::ChildEnd::Kind::timed_out) return -1;
  return end->kind == platform::ChildEnd::Kind::exited ? end->code : 128 + end->code;
}

std::string ProgramProcess::line(std::chrono::milliseconds limit) {
  std::unique_lock lock(running_->mutex);
  std::string& printed = running_->printed;
  running_->came.wait_for(
      lock, limit, [&] { return printed.find('\n') != std::string::npos || running_->ended; });
  const std::size_t feed = printed.find('\n');
  if (feed == std::string::npos) return {};
  std::string line = printed.substr(0, feed);
  printed.erase(0, feed + 1);
  return line;
}

}  // namespace velmor::test
