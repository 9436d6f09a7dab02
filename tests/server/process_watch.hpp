// Whether processes a test started have gone: a process that has ended counts as gone once it is
// only a zombie waiting for its parent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace velmor::server::test {

// The state letter and the process group of a process, from /proc; none when it is gone.
struct ProcessStat {
  char state = 0;
  long group = 0;
};
inline std::optional<ProcessStat> process_stat(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The name in parentheses may hold blanks; the fields after it are plain.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  ProcessStat stat;
  long parent = 0;
  rest >> stat.state >> parent >> stat.group;
  return stat;
}

inline bool alive(const ProcessStat& stat) {
  return stat.state != 'Z' && stat.state != 'X';
}

// Whether a live process is in the process group `group`.
inline bool group_has_members(long group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<ProcessStat> stat = process_stat(name);
    if (stat && stat->group == group && alive(*stat)) return true;
  }
  return false;
}

// Waits up to `limit` for the group to have no live process; whether it came to that.
inline bool group_ends_within(long group, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (group_has_members(group)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace velmor::server::test
