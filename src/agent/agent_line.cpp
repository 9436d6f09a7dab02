// The agent's own line: one line folder supervised for the whole life of the agent, behind one
// lock, stepped every 500 ms by the agent's supervisor thread.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "agent/line_runtime.hpp"
#include "agent/trust_desk.hpp"
#include "base/files.hpp"
#include "line_files.hpp"
#include "os/file_system.hpp"
#include "platform/other_process.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kStepEvery{500};
// How long a line run an earlier agent left is given to end before this agent goes on.
constexpr std::chrono::seconds kPreviousLineEnds{10};

struct AgentLine {
  std::mutex mutex;
  std::optional<Line> line;
  // Set once the agent is told to stop: from then on nothing starts or steps the line, so no
  // line run begins in the moment between the stop ending the child and the process ending.
  bool ended = false;
};

// Never destroyed: the supervisor thread steps the line until the process has ended.
AgentLine& agent_line() {
  static auto* const slot = new AgentLine;
  return *slot;
}

std::atomic<bool>& switched_over() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Ends the line run `pid` an earlier agent left: its group when it leads one, else itself, and
// waits a while for it to go (it is no child of this process, so it cannot be waited for).
void end_line_run(int pid) {
  if (Status asked = platform::ask_process_to_end(pid); !asked.ok()) {
    fmt::print(stderr, "could not end the line a previous agent left running: {}\n",
               asked.error().message());
    return;
  }
  const auto until = std::chrono::steady_clock::now() + kPreviousLineEnds;
  while (platform::process_running(pid) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A line that has never been deployed to gets the list of trusted desks with nobody on it, so
// its first switch-over needs a desk trusted (pairing trusts the pairing desk) rather than
// taking any unsigned slot. A line that has a state or a list already keeps what it has.
void close_fresh_line(const fs::path& folder) {
  std::error_code error;
  const bool has_state = os::exists(folder / "target.toml", error) || error;
  if (has_state) return;
  if (Result<bool> written = start_trust_list(folder); !written.ok()) {
    fmt::print(stderr, "could not write the empty list of trusted desks: {}\n",
               written.error().text());
  }
}

[[noreturn]] void supervise_agent_line() {
  for (;;) {
    {
      AgentLine& slot = agent_line();
      const std::lock_guard<std::mutex> lock(slot.mutex);
      if (slot.line && !slot.ended) (void)line_restart(*slot.line, take_switched_over());
    }
    std::this_thread::sleep_for(kStepEvery);
  }
}

}  // namespace

Result<LineAnswer> agent_stop_line() {
  AgentLine& slot = agent_line();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.line) return Error(std::string(kNoLineRuns));
  return stop_from_desk(*slot.line);
}

Result<LineAnswer> agent_start_line() {
  AgentLine& slot = agent_line();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.line || slot.ended) return Error(std::string(kNoLineRuns));
  return start_from_desk(*slot.line);
}

LineState line_status() {
  AgentLine& slot = agent_line();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.line) {
    LineState none;
    none.idle = std::string(kNoLineRuns);
    return none;
  }
  return line_state(*slot.line);
}

void agent_line_shutdown() {
  AgentLine& slot = agent_line();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  slot.ended = true;
  if (slot.line) line_stop_child(*slot.line);
}

bool agent_runs_line() {
  AgentLine& slot = agent_line();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.line.has_value();
}

void raise_switched_over() {
  switched_over().exchange(true);
}

bool take_switched_over() {
  return switched_over().exchange(false);
}

void end_line_left_running(const fs::path& folder) {
  if (const std::optional<std::uint32_t> pid = line_pid_file(folder)) {
    const auto id = static_cast<int>(*pid);
    if (id > 0 && is_line_process(id, folder)) {
      end_line_run(id);
      append_line_log(folder,
                      fmt::format("ended the line a previous agent left running (pid {})", *pid));
    }
    std::error_code ignored;
    os::remove(folder / "runtime.pid", ignored);
  }
}

void end_previous_line(const fs::path& folder) {
  end_line_left_running(folder);
  close_fresh_line(folder);
  {
    AgentLine& slot = agent_line();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.line || slot.ended) return;
    slot.line.emplace(folder, false);
  }
  try {
    std::thread(supervise_agent_line).detach();
  } catch (const std::system_error&) {
    fmt::print(stderr, "failed to spawn thread\n");
    std::abort();
  }
}

}  // namespace velmor
