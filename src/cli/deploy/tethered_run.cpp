#include "cli/deploy/tethered_run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "agent/line_runtime.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "cli/shell/internal_fault.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/process.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Reads standard input until it ends or fails; what it holds is of no interest.
void wait_for_end_of_input() {
  char piece[64];
  for (;;) {
    const std::ptrdiff_t got = os::read(os::standard_input(), piece, sizeof piece);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

void note_editor_closed(const fs::path& folder, long pid) {
  const fs::path pid_file = folder / "runtime.pid";
  const Result<std::string> text = read_file(pid_file);
  if (text.ok() && trim_ascii_space(*text) == std::to_string(pid)) {
    std::error_code ignored;
    os::remove(pid_file, ignored);
  }
  append_line_log(folder, kEditorClosedLine);
}

void spawn_tethered_run(const fs::path& folder) {
  const char* tethered = std::getenv("VELMOR_TETHERED");
  if (tethered == nullptr || std::string_view(tethered) != "1") return;
  try {
    std::thread([folder] {
      wait_for_end_of_input();
      note_editor_closed(folder, os::this_process_id());
      // What the run printed so far goes to the log before the process ends.
      std::fflush(nullptr);
      std::_Exit(0);
    }).detach();
  } catch (const std::system_error&) {
    internal_fault("failed to spawn thread");
  }
}

}  // namespace velmor::cli
