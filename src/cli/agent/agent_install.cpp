/*
 * Installs the running program as the agent's service on this computer. agent_install_local reads
 * the port, gathers the real machine, card list and error stream into an InstallHere, and hands it
 * to install_agent_here, which does the work through that struct alone. There the account's
 * privileges are checked first, then the program's own file is located and installed, and the
 * closing instructions are printed last.
 */
#include "cli/agent/agent_install.hpp"

#include <iostream>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "cli/shell/usage_errors.hpp"
#include "deploy/install_steps.hpp"
#include "deploy/remote_checks.hpp"
#include "os/build_target.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {

namespace {

// On Windows the account must be an administrator in an elevated console, where `net session`
// succeeds. Elsewhere it must be root, or allowed sudo without a password: the service is
// registered with nobody there to type one.
Status check_may_register(RemoteMachine& machine, bool windows) {
  if (windows) {
    VELMOR_TRY_ASSIGN(const CommandOutput session, machine.run("net session", std::nullopt));
    if (session.code == 0) return ok();
    return Error(
        "registering a service needs an administrator. Open the console with Run as "
        "administrator (right-click it in the Start menu), and run `velmor agent install` "
        "again.");
  }
  VELMOR_TRY_ASSIGN(const CommandOutput id, machine.run("id -u", std::nullopt));
  // `id -u` ends its output with a newline, so the text is trimmed before the comparison.
  if (trim_ascii_space(id.standard_output) == "0") return ok();
  // With -n, sudo fails instead of asking for a password, so this check cannot hang waiting for
  // input.
  VELMOR_TRY_ASSIGN(const CommandOutput sudo, machine.run("sudo -n true", std::nullopt));
  if (sudo.code == 0) return ok();
  return Error("registering a service needs root. Run it again as: sudo velmor agent install");
}

}  // namespace

Result<std::uint16_t> read_install_port(const std::vector<std::string>& words) {
  std::uint16_t port = kDefaultAgentPort;
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words[at] != "--port") return usage_error("unexpected argument '" + words[at] + "'");
    // Advancing `at` consumes the value, so the loop does not take it for another argument. A
    // later --port overwrites an earlier one: `--port 8000 --port 9000` gives 9000.
    const std::string value = at + 1 < words.size() ? words[++at] : std::string();
    const std::optional<std::uint64_t> number = parse_unsigned_decimal(value, 65535);
    if (!number) return usage_error("--port takes a number, not '" + value + "'");
    port = static_cast<std::uint16_t>(*number);
  }
  return port;
}

std::optional<std::string> addresses_line(const std::vector<gige::NetworkCard>& cards) {
  std::vector<std::string> texts;
  for (const gige::NetworkCard& card : cards) {
    const std::string address = gige::ipv4_text(card.address);
    // Loopback addresses reach only this computer, so they are no use to someone connecting from
    // another. If no other address remains, the caller prints no address line.
    if (address.starts_with("127.")) continue;
    texts.push_back(address + " (" + card.name + ")");
  }
  if (texts.empty()) return std::nullopt;
  return "This computer's addresses: " + join_texts(texts, ", ");
}

Result<int> install_agent_here(const InstallHere& here, std::uint16_t agent_port) {
  // Comes before anything is installed, so an account without the rights gets the explanation and
  // leaves the machine as it was.
  VELMOR_CHECK(check_may_register(here.machine, here.windows));
  // `own_file` below holds this path by reference and reads the file only when called, so the path
  // must stay alive until the install returns.
  VELMOR_TRY_ASSIGN(const std::filesystem::path own, here.own_program());
  // This program itself, whatever system the machine is found to run.
  const BuildChooser own_file = [&own](const TargetSystem&) { return read_file(own); };
  const StepAnnouncer announce = [&](std::string_view step) {
    // A step without a text of its own is shown under its raw name. The flush makes the line
    // appear before the step's work, which may be slow.
    here.report << install_step_text(step).value_or(step) << "\u2026\n" << std::flush;
  };
  VELMOR_TRY_ASSIGN(const InstallOutcome outcome,
                    install_on_machine(here.machine, own_file, std::nullopt, agent_port, announce));
  here.report << (outcome.upgraded ? "Upgraded" : "Installed")
              << " the agent as a service that starts with this computer and restarts if it "
                 "stops.\n"
              << "On the engineering computer: Target page, Machines, Add a computer with "
                 "cameras: Scan, or type this computer's address and Check, then Connect with "
                 "this computer's administrator account. From a terminal there: velmor target "
                 "pair <name> <address> --user <account>\n";
  if (const std::optional<std::string> addresses = addresses_line(here.cards())) {
    here.report << *addresses << '\n';
  }
  here.report << std::flush;
  return 0;
}

Result<int> agent_install_local(const std::vector<std::string>& words) {
  // A bad argument ends the command here, before any command is run on the machine.
  VELMOR_TRY_ASSIGN(const std::uint16_t port, read_install_port(words));
  LocalMachine machine;
  const auto cards = [] {
    // A computer whose cards cannot be listed simply has no addresses to show.
    Result<std::vector<gige::NetworkCard>> listed = gige::list_network_cards();
    return listed.ok() ? std::move(listed).value() : std::vector<gige::NetworkCard>{};
  };
  // The struct refers to `machine` without owning it; that holds because the call finishes before
  // this function's locals go away. Progress goes to standard error, leaving standard output free.
  return install_agent_here(
      {machine, platform::own_executable, cards, std::cerr, os::built_for_windows()}, port);
}

}  // namespace velmor::cli
