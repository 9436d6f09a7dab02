#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/camera/camera_on_target.hpp"
#include "cli/shell/program.hpp"
#include "platform/child_process.hpp"
#include "platform/processor_probe.hpp"

int main(int argc, char** argv) {
  velmor::platform::start_tether_watch();
  velmor::platform::install_platform_processor_probe();
  // The editor's server answers camera verbs with `--on` through the target's agent.
  velmor::cli::install_camera_verbs_through_agents();
  std::vector<std::string> args(argv, argv + argc);
  int code = velmor::cli::program_entry(std::move(args));
  std::fflush(stdout);
  return code;
}
