#include <fmt/format.h>

#include <thread>

#include "base/text.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

namespace {

constexpr int kStopPolls = 30;
constexpr std::chrono::milliseconds kStopPoll{500};

// A pairing code as the agent prints it: four characters, a hyphen, four characters.
bool is_pairing_code(std::string_view word) {
  if (word.size() != 9 || word[4] != '-') return false;
  for (const char c : word) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-') return false;
  }
  return true;
}

}  // namespace

Status stop_agent_service(RemoteMachine& machine, const ServicePause& pause) {
  VELMOR_CHECK(machine.run("sc.exe stop VelmorAgent", std::nullopt));
  for (int poll = 0; poll < kStopPolls; ++poll) {
    VELMOR_TRY_ASSIGN(const CommandOutput query,
                      machine.run("sc.exe query VelmorAgent", std::nullopt));
    if (query.standard_output.find("STOPPED") != std::string::npos) return ok();
    if (pause) {
      pause(kStopPoll);
    } else {
      std::this_thread::sleep_for(kStopPoll);
    }
  }
  return Error("the agent on the machine did not stop within 15 s, so it could not be replaced");
}

Result<std::string> ask_pairing_code(RemoteMachine& machine, bool windows, const SudoMode* sudo) {
  std::string command;
  std::optional<std::string_view> input;
  if (windows) {
    command = fmt::format("{} agent code --home {}", kWindowsAgentProgram, kWindowsAgentHome);
  } else {
    command = fmt::format("{}{} agent code --home {}", sudo != nullptr ? sudo->prefix : "",
                          kLinuxAgentProgram, kLinuxAgentHome);
    if (sudo != nullptr && sudo->input) input = sudo->input->view();
  }
  VELMOR_TRY_ASSIGN(const CommandOutput output,
                    run_checked(machine, command, input, "asking the agent for a pairing code"));
  for (const std::string_view word : split_ascii_space(output.standard_output)) {
    if (is_pairing_code(word)) return std::string(word);
  }
  return Error(fmt::format("the agent did not print a pairing code; it said: {}",
                           trim_ascii_space(output.standard_output)));
}

std::string host_of(std::string_view address) {
  std::string_view host = address;
  const std::size_t colon = address.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view after = address.substr(colon + 1);
    const bool digits = after.find_first_not_of("0123456789") == std::string_view::npos;
    const bool bare_ipv6 =
        !address.starts_with('[') && address.substr(0, colon).find(':') != std::string_view::npos;
    if (digits && !bare_ipv6) host = address.substr(0, colon);
  }
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  return std::string(host);
}

}  // namespace velmor
