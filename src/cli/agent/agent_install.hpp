// `agent install`: registers this very program as the agent's service on this computer and
// starts it, as `target install` does over SSH, then says how to pair it from the engineering
// computer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "deploy/install_on_machine.hpp"
#include "gige/ifaces.hpp"

namespace velmor::cli {

// The port of `--port n` (the last one given), 7374 without one.
Result<std::uint16_t> read_install_port(const std::vector<std::string>& words);

// "This computer's addresses: ..." for the cards' IPv4 addresses outside 127.x.x.x, or none.
std::optional<std::string> addresses_line(const std::vector<gige::NetworkCard>& cards);

// What a run of `agent install` works with: the machine (this computer), how it finds this
// program's own file (the build it installs), how it lists the cards it names, where it
// reports, and whether this computer runs Windows (the build's own system), which decides how
// the account's privileges are checked.
struct InstallHere {
  RemoteMachine& machine;
  std::function<Result<std::filesystem::path>()> own_program;
  std::function<std::vector<gige::NetworkCard>()> cards;
  std::ostream& report;
  bool windows = false;
};

// Checks the account may register a service, installs this program as the agent on `agent_port`
// and prints the steps and the closing lines.
Result<int> install_agent_here(const InstallHere& here, std::uint16_t agent_port);

// `agent install [--port n]`: the words after `install`.
Result<int> agent_install_local(const std::vector<std::string>& words);

}  // namespace velmor::cli
