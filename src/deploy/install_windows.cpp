#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "deploy/folder_owners.hpp"
#include "deploy/install_roads.hpp"
#include "deploy/windows_firewall.hpp"

namespace velmor {

namespace {

// The service's entry as `sc.exe qc` showed it before an upgrade changed it: the command line
// and how it starts, in the words `sc.exe config` takes ("auto", "delayed-auto", "demand",
// "disabled").
struct ServiceEntry {
  std::string bin_path;
  std::string start;
};

// What an upgrade changed so far, so that a failure puts back just that.
struct UpgradeDone {
  std::optional<ServiceEntry> old_entry;
  bool program_saved = false;
  bool entry_changed = false;
  bool port_opened = false;
  bool start_tried = false;
};

// A value as sc takes it in one argument: in quotes, with the quotes inside it escaped.
std::string sc_argument(std::string_view value) {
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The text after "{key} :" on the line of `shown` that holds it; none when no line does.
std::optional<std::string> qc_field(std::string_view shown, std::string_view key) {
  for (std::string_view line : split_text(shown, '\n')) {
    line = trim_ascii_space(line);
    if (!line.starts_with(key)) continue;
    const std::string_view rest = trim_ascii_space(line.substr(key.size()));
    if (!rest.starts_with(':')) continue;
    return std::string(trim_ascii_space(rest.substr(1)));
  }
  return std::nullopt;
}

// The entry `sc.exe qc VelmorAgent` shows; none when the command fails (Wine has no `qc`) or its
// answer lacks the two fields.
Result<std::optional<ServiceEntry>> read_service_entry(RemoteMachine& machine) {
  VELMOR_TRY_ASSIGN(const CommandOutput shown, machine.run("sc.exe qc VelmorAgent", std::nullopt));
  if (shown.code != 0) return std::optional<ServiceEntry>();
  const std::optional<std::string> bin_path = qc_field(shown.standard_output, "BINARY_PATH_NAME");
  const std::optional<std::string> start = qc_field(shown.standard_output, "START_TYPE");
  if (!bin_path || bin_path->empty() || !start) return std::optional<ServiceEntry>();
  // "2   AUTO_START  (DELAYED)", "3   DEMAND_START", "4   DISABLED".
  std::string start_word;
  if (start->starts_with('2')) {
    start_word = start->find("DELAYED") != std::string::npos ? "delayed-auto" : "auto";
  } else if (start->starts_with('3')) {
    start_word = "demand";
  } else if (start->starts_with('4')) {
    start_word = "disabled";
  } else {
    return std::optional<ServiceEntry>();
  }
  return std::optional<ServiceEntry>(ServiceEntry{*bin_path, start_word});
}

// The port named by `--port` in a service's command line; none without one.
std::optional<std::uint16_t> port_of(std::string_view bin_path) {
  const std::vector<std::string_view> words = split_ascii_space(bin_path);
  for (std::size_t at = 0; at + 1 < words.size(); ++at) {
    if (words[at] != "--port") continue;
    const std::optional<std::uint64_t> port = parse_unsigned_decimal(words[at + 1], 65535);
    if (port) return static_cast<std::uint16_t>(*port);
  }
  return std::nullopt;
}

// Everything after the old service was stopped (or from the start on a fresh machine): the
// folder, the program, the service's entry, its restart policy, the firewall and the start.
// `done` says what of it changed the machine, for an upgrade that has to be put back.
Status put_agent_in_place(RemoteMachine& machine, std::string_view program,
                          std::uint16_t agent_port, bool existed, const StepAnnouncer& on_step,
                          UpgradeDone& done) {
  on_step("copy");
  VELMOR_CHECK(run_checked(
      machine, fmt::format("cmd /c if not exist \"{0}\" mkdir \"{0}\"", kWindowsAgentFolder),
      std::nullopt, "creating the folder"));
  // The service runs as SYSTEM from this folder: only administrators and SYSTEM may change what
  // lies in it, users may read and run it, and nothing of ProgramData's own permissions (under
  // which any user may create files) is inherited. The groups are named by their well-known
  // SIDs, the same in every language of Windows.
  for (const std::string_view folder : {kWindowsAgentHome, kWindowsAgentFolder}) {
    VELMOR_CHECK(run_checked(machine, windows_agent_folder_access(folder), std::nullopt,
                             "setting the folder's permissions"));
  }
  if (existed) {
    VELMOR_CHECK(run_checked(machine,
                             windows_move_command(kWindowsAgentProgram, kWindowsSavedAgentProgram),
                             std::nullopt, "keeping the old agent as velmor-old.exe"));
    done.program_saved = true;
  }
  VELMOR_CHECK(with_fixed_context(machine.upload(program, kWindowsAgentUpload),
                                  "copying the agent to the machine"));

  on_step("register");
  // The service's command line, the outer quotes sc's and the inner ones part of the value: the
  // control manager reads an unquoted program path up to each blank in turn, so a folder with a
  // blank in its path would have it start another program.
  const std::string bin_path =
      sc_argument(fmt::format("\"{}\" agent --service --home \"{}\" --port {}",
                              kWindowsAgentProgram, kWindowsAgentHome, agent_port));
  if (existed) {
    VELMOR_CHECK(run_checked(
        machine, fmt::format("sc.exe config VelmorAgent binPath= {} start= auto", bin_path),
        std::nullopt, "updating the service"));
    done.entry_changed = true;
  } else {
    VELMOR_CHECK(run_checked(
        machine,
        fmt::format("sc.exe create VelmorAgent binPath= {} start= auto DisplayName= \"Velmor "
                    "agent\"",
                    bin_path),
        std::nullopt, "registering the service"));
  }
  VELMOR_CHECK(machine.run(
      "sc.exe description VelmorAgent \"Runs camera and line verbs for paired Velmor engineering "
      "machines.\"",
      std::nullopt));
  VELMOR_CHECK(run_checked(
      machine,
      "sc.exe failure VelmorAgent reset= 86400 actions= restart/5000/restart/5000/restart/30000",
      std::nullopt, "setting the service to restart"));

  on_step("firewall");
  done.port_opened = true;
  VELMOR_CHECK(open_windows_port(machine, kAgentFirewallRule, FirewallPort{agent_port, false, true},
                                 "opening the agent's port in the firewall"));

  on_step("start");
  done.start_tried = true;
  VELMOR_CHECK(
      run_checked(machine, "sc.exe start VelmorAgent", std::nullopt, "starting the service"));
  return ok();
}

// `command`, which must succeed, as a status.
Status run_required(RemoteMachine& machine, std::string_view command, std::string_view what) {
  VELMOR_CHECK(run_checked(machine, command, std::nullopt, what));
  return ok();
}

// Puts back what a failed upgrade changed (the program, the service's entry, the port it was
// let in on) and starts the old service again. Every step is tried, so that the old agent runs
// again wherever it can; the first failure is the answer.
Status put_old_agent_back(RemoteMachine& machine, std::uint16_t agent_port,
                          const UpgradeDone& done) {
  std::optional<Error> first;
  const auto note = [&first](Status status) {
    if (!status.ok() && !first) first = std::move(status).error();
  };
  // A new agent the control manager began to start is ended before its program is replaced.
  if (done.start_tried) (void)stop_agent_service(machine);
  if (done.program_saved) {
    note(run_required(machine,
                      windows_move_command(kWindowsSavedAgentProgram, kWindowsAgentProgram),
                      "putting the old agent back"));
  }
  if (done.entry_changed) {
    if (done.old_entry) {
      note(run_required(machine,
                        fmt::format("sc.exe config VelmorAgent binPath= {} start= {}",
                                    sc_argument(done.old_entry->bin_path), done.old_entry->start),
                        "putting the old service entry back"));
    } else {
      note(
          Error("the service's entry before could not be read (`sc.exe qc VelmorAgent`), so it "
                "keeps the new one"));
    }
  }
  if (done.port_opened && done.old_entry) {
    const std::uint16_t old_port = port_of(done.old_entry->bin_path).value_or(kDefaultAgentPort);
    if (old_port != agent_port) {
      note(open_windows_port(machine, kAgentFirewallRule, FirewallPort{old_port, false, true},
                             "opening the old agent's port in the firewall again"));
    }
  }
  note(run_required(machine, "sc.exe start VelmorAgent", "starting the old agent"));
  if (first) return std::move(*first);
  return ok();
}

}  // namespace

std::string windows_agent_folder_access(std::string_view folder) {
  return fmt::format(
      "icacls \"{}\" /inheritance:r /grant:r \"*S-1-5-32-544:(OI)(CI)F\" "
      "\"*S-1-5-18:(OI)(CI)F\" \"*S-1-5-32-545:(OI)(CI)RX\"",
      folder);
}

Result<bool> install_on_windows(RemoteMachine& machine, std::string_view program,
                                std::uint16_t agent_port, const StepAnnouncer& on_step) {
  VELMOR_CHECK(check_admin(machine, "registering a service",
                           "Install with an administrator's account (`--user`)."));
  // A folder made first by an ordinary user stays that user's, who could change its permissions
  // back after they are set: before anything changes, neither folder is used unless the
  // administrators or the system own it.
  for (const std::string_view folder : {kWindowsAgentHome, kWindowsAgentFolder}) {
    VELMOR_TRY_ASSIGN(const std::optional<platform::FileOwner> owner,
                      machine.windows_folder_owner(folder));
    VELMOR_CHECK(check_agent_folder_owner(folder, owner));
  }
  VELMOR_TRY_ASSIGN(const CommandOutput query,
                    machine.run("sc.exe query VelmorAgent", std::nullopt));
  const bool existed = query.code == 0;
  UpgradeDone done;
  if (existed) {
    // Read before anything changes, so that a failed upgrade can put the entry back.
    VELMOR_TRY_ASSIGN(done.old_entry, read_service_entry(machine));
    VELMOR_CHECK(stop_agent_service(machine));
  }
  Status placed = put_agent_in_place(machine, program, agent_port, existed, on_step, done);
  if (placed.ok()) return existed;
  if (!existed) return std::move(placed).error();
  // The line ran before this upgrade: it is not left stopped because the upgrade failed.
  const Error failure = std::move(placed).error();
  const Status put_back = put_old_agent_back(machine, agent_port, done);
  if (put_back.ok()) {
    return Error(failure.text() +
                 "\nThe agent before it was put back and started again, so the machine runs what "
                 "it ran before.");
  }
  return Error(fmt::format(
      "{}\nPutting the agent before it back failed too: {}. The machine may have no agent "
      "running: sign in there and start the `{}` service.",
      failure.text(), put_back.error().text(), kWindowsServiceName));
}

}  // namespace velmor
