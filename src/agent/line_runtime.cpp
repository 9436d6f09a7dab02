#include "agent/line_runtime.hpp"

#include <atomic>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "package/desk_identity.hpp"
#include "platform/home.hpp"

namespace velmor {

namespace {

std::atomic<bool>& switched_over() {
  static std::atomic<bool> flag{false};
  return flag;
}

// The machine's name as a folder name: ASCII letters and digits kept, every other byte "_", and
// "_" trimmed from both ends.
std::string line_folder_name(std::string_view machine) {
  std::string name;
  for (const char c : machine) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += keep ? c : '_';
  }
  const std::size_t first = name.find_first_not_of('_');
  if (first == std::string::npos) return "this_line";
  return name.substr(first, name.find_last_not_of('_') - first + 1);
}

}  // namespace

Result<std::filesystem::path> default_line_folder() {
  VELMOR_TRY_ASSIGN(const std::filesystem::path home, home_dir());
  return home / "line" / line_folder_name(this_machine_name());
}

std::string line_log_tail(const std::filesystem::path& folder, std::size_t count) {
  const Result<std::string> log = read_file(folder / "runtime.log");
  if (!log.ok()) return {};
  std::vector<std::string_view> lines = split_text(*log, '\n');
  // A log that ends with a line feed has no line after it.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::string_view& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  const std::size_t from = lines.size() > count ? lines.size() - count : 0;
  return join_texts(std::span(lines).subspan(from), "\n");
}

LineStatus line_status() {
  LineStatus status;
  status.idle = std::string(kNoLineRuns);
  return status;
}

void end_previous_line(const std::filesystem::path& folder) {
  (void)folder;
}

Result<LineAction> line_stop_request() {
  return Error(std::string(kNoLineRuns));
}

Result<LineAction> line_start_request() {
  return Error(std::string(kNoLineRuns));
}

void raise_switched_over() {
  switched_over().exchange(true);
}

bool take_switched_over() {
  return switched_over().exchange(false);
}

}  // namespace velmor
