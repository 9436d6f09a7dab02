#include "cli/deploy/line_table.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "cli/shell/internal_fault.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace {

constexpr std::chrono::milliseconds kStepEvery{500};

// Every 500 ms: one step of every line, dropping each whose step answered false (its folder was
// marked stopped and the step ended its child).
[[noreturn]] void line_table_supervisor(LineTable& table) {
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(table.lock);
      for (auto entry = table.lines.begin(); entry != table.lines.end();) {
        entry = line_restart(entry->second, false) ? std::next(entry) : table.lines.erase(entry);
      }
    }
    std::this_thread::sleep_for(kStepEvery);
  }
}

LineTable& make_line_table() {
  static LineTable table;
  try {
    std::thread(line_table_supervisor, std::ref(table)).detach();
  } catch (const std::system_error&) {
    internal_fault("failed to spawn thread");
  }
  return table;
}

}  // namespace

std::filesystem::path canonical_line_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path canonical = os::canonical(folder, error);
  return error ? folder : canonical;
}

LineTable& line_table() {
  static LineTable& table = make_line_table();
  return table;
}

}  // namespace velmor::cli
