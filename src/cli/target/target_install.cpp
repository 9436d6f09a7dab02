/*
 * Installs the agent on a machine over SSH and pairs this desk with it in one run. All SSH work
 * comes first and ends with a pairing code; that code and the install's outcome are what is
 * carried out of the connection. The agent's own port is then tried until it answers, and the code
 * is used to pair through it. Stage events mark each step as it begins, and a failure after the
 * plan leaves through a single place that reports it as the closing event.
 */
#include "cli/target/target_install.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "cli/shell/password_line.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/ssh_password.hpp"
#include "cli/target/stage_events.hpp"
#include "cli/target/target_paired.hpp"
#include "deploy/agent_builds.hpp"
#include "deploy/install_on_machine.hpp"
#include "deploy/pair_confirm.hpp"
#include "deploy/remote_checks.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/target_account.hpp"
#include "graph/node_id.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor::cli {

namespace {

// Tries at the agent's port before the wait gives up, each connection given at most a second.
constexpr int kAgentTries = 60;
constexpr std::chrono::seconds kAgentConnectLimit{1};

// The name, host and user have no default and are filled in only after the whole line is read and
// found complete; the rest keep their defaults unless an option changes them.
struct InstallWords {
  std::string name;
  std::string host;
  std::string user;
  std::uint16_t ssh_port = kDefaultSshPort;
  std::uint16_t agent_port = kDefaultAgentPort;
  std::optional<std::filesystem::path> binary;
  bool password_stdin = false;
  bool json = false;
};

// Shared by `--port` and `--agent-port`, so the option's name is passed in for the message. The
// limit of 65535 in the parse makes the cast below lossless.
Result<std::uint16_t> port_value(std::string_view option, std::string_view value) {
  const std::optional<std::uint64_t> port = parse_unsigned_decimal(value, UINT16_MAX);
  if (!port) return usage_error(fmt::format("{} takes a number, not '{}'", option, value));
  return static_cast<std::uint16_t>(*port);
}

Result<InstallWords> read_install_words(const std::vector<std::string>& words) {
  InstallWords read;
  std::vector<std::string> positional;
  std::optional<std::string> user;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A value is the next word, whatever it looks like; none when the option is last.
    const std::optional<std::string> value =
        i + 1 < words.size() ? std::optional<std::string>(words[i + 1]) : std::nullopt;
    // Steps over the value once for all four options, so the branches below only read it. `word`
    // was bound before the step and still names the option.
    if (word == "--user" || word == "--binary" || word == "--port" || word == "--agent-port") {
      if (value) ++i;
    }
    if (word == "--user") {
      if (value) user = *value;
    } else if (word == "--binary") {
      if (value) read.binary = utf8_path(*value);
    } else if (word == "--port") {
      VELMOR_TRY_ASSIGN(read.ssh_port, port_value(word, value.value_or("")));
    } else if (word == "--agent-port") {
      VELMOR_TRY_ASSIGN(read.agent_port, port_value(word, value.value_or("")));
    } else if (word == "--password-stdin") {
      read.password_stdin = true;
    } else if (word == "--json") {
      read.json = true;
    } else if (word.starts_with("--")) {
      return usage_error(fmt::format("unknown option '{}'", word));
    } else {
      positional.push_back(word);
    }
  }
  if (positional.size() != 2) {
    return usage_error_str(
        "target install needs <name> <host> --user <account>. For example: velmor target install "
        "line7 192.168.1.20 --user admin");
  }
  if (!user) {
    return usage_error_str("target install needs --user, the account to sign in to the machine as");
  }
  // The name is the positional word checked here; the host is kept as typed and first put to use
  // when connecting.
  VELMOR_CHECK(valid_node_id(positional[0]));
  read.name = positional[0];
  read.host = positional[1];
  read.user = std::move(*user);
  return read;
}

// Whether a TCP connection to the agent's port opens within the limit; it is closed at once.
bool agent_port_answers(const std::string& host, std::uint16_t port) {
  // A host that does not resolve counts as not answering, so the wait goes on instead of failing.
  // Of several addresses only the first is tried.
  Result<std::vector<net::SocketAddress>> addresses =
      net::resolve(host.c_str(), std::to_string(port).c_str());
  if (!addresses.ok() || addresses->empty()) return false;
  // The limit is a point in time and not a duration, so it is worked out anew for each try.
  return net::connect(addresses->front(), net::Clock::now() + kAgentConnectLimit).ok();
}

// An IPv6 address goes in brackets, so the port after it stays apart from its own colons.
std::string agent_address(std::string_view host, std::uint16_t port) {
  // A colon in the host can be taken as a sign of IPv6 because the port comes in separately;
  // `line7` with 9000 becomes `line7:9000`.
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

// Makes up to 60 tries with 59 pauses of `timing.poll` between them and none after the last. With
// a poll of one second that is at most about 119 seconds, not counting name lookups.
Status wait_for_agent(const InstallWords& read, const WaitTiming& timing) {
  for (int attempt = 0; attempt < kAgentTries; ++attempt) {
    if (agent_port_answers(read.host, read.agent_port)) return {};
    if (attempt + 1 < kAgentTries) std::this_thread::sleep_for(timing.poll);
  }
  // The install stands at this point, so the message hands over the command for the one part still
  // to do, with the name, address and account already filled in.
  return Error(fmt::format(
      "the agent is installed and registered on {0}, and nothing answers on port {1}. A firewall "
      "between here and there is the usual reason. When it answers: velmor target pair {2} {3} "
      "--user {4}",
      read.host, read.agent_port, read.name, agent_address(read.host, read.agent_port), read.user));
}

// What has to outlive the SSH connection: the outcome for the report and the code for pairing.
struct Installed {
  InstallOutcome outcome;
  std::string code;  // the pairing code the new agent opened
};

// Steps connect to start, and the pairing code: everything done over SSH. The connection ends
// when this returns.
Result<Installed> install_over_ssh(const InstallWords& read, const StageEvents& events,
                                   const std::optional<SecretText>& password) {
  events.step("connect");
  VELMOR_TRY_ASSIGN(SshConnection connection,
                    ssh_connect(read.host, read.ssh_port, read.user, duplicate_secret(password)));
  // Progress for a person goes to standard error and is left out with `--json`, where the events
  // tell the same story.
  if (!events.json()) {
    fmt::print(stderr, "connected to {} as {} ({})\n", read.host, read.user,
               connection.password() ? "password" : "key");
  }
  // Can be settled only after connecting, since the sign-in itself may have asked for the
  // password.
  const std::optional<SecretText> sudo_password = sudo_password_for(password, connection);
  Installed installed;
  // The first callback chooses the build once the machine's system is known, taking `--binary`
  // into account; the second turns each step the installer names into an event. Both capture by
  // reference, so they are good only during this call.
  VELMOR_TRY_ASSIGN(
      installed.outcome,
      install_on_machine(
          connection,
          [&](const TargetSystem& system) { return build_for_machine(system, read.binary); },
          sudo_password, read.agent_port, [&](std::string_view step) { events.step(step); }));
  // Windows has no sudo step, so null is passed. On Linux the sudo mode is found here, and must
  // stay alive while the code is asked for, because its address is handed over.
  if (installed.outcome.windows) {
    VELMOR_TRY_ASSIGN(installed.code, ask_pairing_code(connection, true, nullptr));
  } else {
    VELMOR_TRY_ASSIGN(const SudoMode sudo, check_sudo(connection, sudo_password, "Install"));
    VELMOR_TRY_ASSIGN(installed.code, ask_pairing_code(connection, false, &sudo));
  }
  return installed;
}

// Returns the pairing and gives the install's outcome through `outcome`, which the caller needs
// for its closing event. It is filled in before the wait begins.
Result<PairingResult> install_and_pair(const InstallWords& read, const StageEvents& events,
                                       const std::optional<SecretText>& password,
                                       const WaitTiming& timing, InstallOutcome& outcome) {
  VELMOR_TRY_ASSIGN(const Installed installed, install_over_ssh(read, events, password));
  outcome = installed.outcome;
  if (!events.json()) {
    fmt::print(stderr, "{} the agent on {} ({} {}); pairing\n",
               outcome.upgraded ? "upgraded" : "installed", read.host,
               outcome.windows ? "windows" : "linux", outcome.arch);
  }
  events.step("wait");
  VELMOR_CHECK(wait_for_agent(read, timing));
  events.step("pair");
  VELMOR_TRY_ASSIGN(
      PairingResult paired,
      pair_confirm(read.name, agent_address(read.host, read.agent_port), installed.code));
  // Comes after pairing, so an attempt that fails to pair does not get as far as writing the
  // account and SSH port.
  VELMOR_CHECK(write_target_record(read.name, read.user, read.ssh_port));
  return paired;
}

}  // namespace

Result<int> target_install(const std::vector<std::string>& words, const WaitTiming& timing) {
  VELMOR_TRY_ASSIGN(const InstallWords read, read_install_words(words));
  std::optional<SecretText> password;
  // Read before the plan is announced, so a failed read, like wrong words, returns without any
  // event.
  if (read.password_stdin) {
    VELMOR_TRY_ASSIGN(SecretText line, read_password_line());
    password = std::move(line);
  }
  const StageEvents events(read.json);
  events.plan(kInstallPlan);
  InstallOutcome outcome;
  Result<PairingResult> paired = install_and_pair(read, events, password, timing, outcome);
  // Each failure after the plan passes through here, so a program following the events gets a
  // closing `done` with the reason, just as it gets one on success.
  if (!paired.ok()) return events.failed(std::move(paired).error());
  if (!read.json) {
    print_target_paired(read.name, *paired);
    return 0;
  }
  events.done({{"arch", outcome.arch},
               {"name", read.name},
               {"os", outcome.windows ? "windows" : "linux"},
               {"upgraded", outcome.upgraded}});
  return 0;
}

}  // namespace velmor::cli
