// The small toolkit every line-PC command uses on a RemoteMachine: a command that must succeed,
// what system the machine runs, whether the account may administer it, and the agent's places.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "deploy/remote_machine.hpp"

namespace velmor {

// What `detect_os` found.
struct TargetSystem {
  bool windows = false;  // else Linux
  std::string arch;      // as normalize_arch gives it: "x86_64", "aarch64", ...
};

// How privileged commands run on a Linux machine: `prefix` goes in front of every privileged
// command line, `input` (the password and a line feed, when sudo takes one) is fed to each.
struct SudoMode {
  std::string prefix;
  std::optional<SecretText> input;
};

// Where the agent lives on a line PC; none of these can be configured.
inline constexpr std::string_view kWindowsAgentProgram = "C:\\ProgramData\\Velmor\\bin\\velmor.exe";
inline constexpr std::string_view kWindowsAgentFolder = "C:\\ProgramData\\Velmor\\bin";
inline constexpr std::string_view kWindowsAgentUpload = "/C:/ProgramData/Velmor/bin/velmor.exe";
// Where an upgrade keeps the program it replaces until the new one runs.
inline constexpr std::string_view kWindowsSavedAgentProgram =
    "C:\\ProgramData\\Velmor\\bin\\velmor-old.exe";
inline constexpr std::string_view kWindowsAgentHome = "C:\\ProgramData\\Velmor";
inline constexpr std::string_view kWindowsServiceName = "VelmorAgent";
inline constexpr std::string_view kLinuxAgentProgram = "/opt/velmor/velmor";
inline constexpr std::string_view kLinuxAgentHome = "/var/lib/velmor";
inline constexpr std::string_view kLinuxServiceName = "velmor-agent";
inline constexpr std::string_view kLinuxUnitFile = "/etc/systemd/system/velmor-agent.service";

// Runs a command that must succeed: its output for exit code 0, else
// "{what} failed (exit {code}): {first line}\n  the command was: {command}", or "{what} failed
// (exit {code}) and printed nothing\n..." when neither stream held a word.
Result<CommandOutput> run_checked(RemoteMachine& machine, std::string_view command,
                                  const std::optional<std::string_view>& input,
                                  std::string_view what);

// The first line of `primary`, or of `secondary` when the primary is blank; "nothing" when the
// chosen text is empty.
std::string first_line(std::string_view primary, std::string_view secondary);

// The Windows command that moves the file `from` over `to`, both quoted.
std::string windows_move_command(std::string_view from, std::string_view to);

// How a command ended, for a failure's words: "(exit {code}): {first line}", or "(exit {code})
// and printed nothing" when neither stream held a word.
std::string exit_words(const CommandOutput& output);

Result<TargetSystem> detect_os(RemoteMachine& machine);
std::string normalize_arch(std::string_view name);

// Windows: "net session" must succeed, else "this account is not an administrator on the
// machine, and {what} needs one. {hint}".
Status check_admin(RemoteMachine& machine, std::string_view what, std::string_view hint);

// Linux: root, password-less sudo, or sudo that takes `password`. `what` is the calling
// command's capitalised verb ("Install", "Pair").
Result<SudoMode> check_sudo(RemoteMachine& machine, const std::optional<SecretText>& password,
                            std::string_view what);

// How a wait between two looks at a service passes; none sleeps the calling thread.
using ServicePause = std::function<void(std::chrono::milliseconds)>;

// Windows: stops the agent's service and waits up to 15 s for it to stop, looking every 0.5 s.
Status stop_agent_service(RemoteMachine& machine, const ServicePause& pause = {});

// Has the installed agent print a fresh pairing code and reads it back. `sudo` is used on Linux.
Result<std::string> ask_pairing_code(RemoteMachine& machine, bool windows, const SudoMode* sudo);

// The host part of a machine address: "192.168.1.20:7374" -> "192.168.1.20", "[fe80::1]:22" ->
// "fe80::1"; a bare IPv6 address stays whole.
std::string host_of(std::string_view address);

}  // namespace velmor
