#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/shell/program.hpp"
#include "platform/child_process.hpp"
#include "platform/processor_probe.hpp"

int main(int argc, char** argv) {
  velmor::platform::start_tether_watch();
  velmor::platform::install_platform_processor_probe();
  std::vector<std::string> args(argv, argv + argc);
  int code = velmor::cli::program_entry(std::move(args));
  std::fflush(stdout);
  return code;
}
