#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/inspection_lock.hpp"
#include "cli/camera/camera_on_target.hpp"
#include "cli/shell/program.hpp"
#include "os/console_interrupt.hpp"
#include "os/library_search.hpp"
#include "os/standard_streams.hpp"
#include "platform/child_process.hpp"
#include "platform/home.hpp"
#include "platform/processor_probe.hpp"
#include "platform/program_arguments.hpp"

int main(int argc, char** argv) {
  velmor::os::load_libraries_from_system_folder_only();
  velmor::os::end_failing_on_console_interrupt();
  velmor::os::write_standard_streams_as_bytes();
  velmor::os::use_utf8_console();
  velmor::platform::start_tether_watch();
  velmor::platform::install_platform_processor_probe();
  // The editor's server answers camera verbs with `--on` through the target's agent.
  velmor::cli::install_camera_verbs_through_agents();
  // A verb the editor's server runs waits for an inspection's lock only as long as its budget.
  if (const std::optional<std::string> budget = velmor::env_text(velmor::kLockBudgetVariable)) {
    std::uint64_t ms = 0;
    const char* end = budget->data() + budget->size();
    if (const auto read = std::from_chars(budget->data(), end, ms);
        read.ec == std::errc() && read.ptr == end) {
      velmor::set_inspection_lock_budget(std::chrono::milliseconds(ms));
    }
  }
  std::vector<std::string> args = velmor::platform::program_arguments(argc, argv);
  int code = velmor::cli::program_entry(std::move(args));
  std::fflush(stdout);
  return code;
}
