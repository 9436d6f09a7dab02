// The children the child process tests start: this same test program, told by the environment
// which role to play. The role runs before the test framework starts (while this program's
// statics are made), so that what it writes on its standard streams is its own alone, and the
// process ends when the role is done.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/fd_io.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "os/standard_streams.hpp"
#include "platform/child_process.hpp"
#include "platform/other_process.hpp"

namespace velmor::platform::test_roles {

using namespace std::chrono_literals;

inline constexpr const char* kRoleVariable = "VELMOR_CHILD_ROLE";
// The file a role writes a process id into, where it has one to tell.
inline constexpr const char* kFileVariable = "VELMOR_CHILD_ROLE_FILE";

// This test program started in `role`.
inline ChildSpec role_spec(const std::string& role) {
  ChildSpec spec;
  spec.argv = {own_executable().value().string()};
  spec.environment = {{kRoleVariable, role}};
  return spec;
}

inline std::string environment_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "-" : value;
}

inline void put(int fd, std::string_view bytes) {
  write_all_fd(fd, bytes);
}

inline void sleep_a_minute() {
  std::this_thread::sleep_for(60s);
}

// Starts this program in `role` as a child with this process's standard output (tethered and
// detached as asked), and hands it back running.
inline ContainedChild start_role(const std::string& role, bool tethered, bool detached = false) {
  ChildSpec spec = role_spec(role);
  spec.output = ChildStream::console;
  spec.tethered = tethered;
  spec.detached = detached;
  Result<ContainedChild> child = ContainedChild::start(spec);
  if (!child.ok()) std::_Exit(120);
  return std::move(child).value();
}

// Plays `role`: the exit status of the process.
inline int play(std::string_view role) {
  start_tether_watch();
  os::write_standard_streams_as_bytes();
  if (role == "exit") return 0;
  if (role == "print") {
    // Bytes that are no text, and a line end that must stay one byte.
    put(1, "out\xff\xfe\n");
    put(2, "err");
    return 3;
  }
  if (role == "place") {
    // Its folder, three variables, then its input.
    put(1, std::filesystem::current_path().string() + "\n");
    put(1, environment_text("VELMOR_CHILD_GIVEN") + " " +
               environment_text("VELMOR_CHILD_REPLACED") + " " +
               environment_text("VELMOR_CHILD_REMOVED") + "\n");
    std::string input;
    read_to_end_fd(os::standard_input(), input);
    put(1, input);
    return 0;
  }
  if (role == "sleep") {
    sleep_a_minute();
    return 0;
  }
  if (role == "fill") {
    // More than a pipe holds, on both streams in turn: a parent reading only one stalls it.
    const std::string a(4096, 'a');
    const std::string b(4096, 'b');
    for (int i = 0; i < 75; ++i) {
      put(1, a);
      put(2, b);
    }
    return 0;
  }
  if (role == "partial") {
    put(1, "partial\n");
    put(2, "half\n");
    sleep_a_minute();
    return 0;
  }
  if (role == "leave-grandchild") {
    // A grandchild holding this process's output, left running when this process ends.
    ContainedChild grandchild = start_role("sleep", false);
    put(1, std::to_string(grandchild.pid()) + "\n");
    grandchild.disown();
    return 0;
  }
  if (role == "end-abruptly" || role == "end-abruptly-detached") {
    // A grandchild started as every child is (or detached), then this process ends as a crash
    // would end it.
    ContainedChild grandchild = start_role("sleep", true, role == "end-abruptly-detached");
    std::ofstream(std::filesystem::path(environment_text(kFileVariable)))
        << grandchild.pid() << "\n";
    os::end_this_process_at_once();
  }
  return 125;
}

inline bool play_role_if_asked() {
  const char* role = std::getenv(kRoleVariable);
  if (role == nullptr) return false;
  std::_Exit(play(role));
}

// Whether the process `pid` is gone within `limit`.
inline bool ends_within(int pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (process_running(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Made with this program's statics: in a child started in a role, the role is all it does.
inline const bool kPlayedRole = play_role_if_asked();

}  // namespace velmor::platform::test_roles
