// One-shot runs of this program's own command line as a child: started with a verb and its
// arguments, waited for under an optional time budget, and answered with what it printed. The
// child leads a process group of its own and is tethered to this process; when its budget is
// spent, the whole group is stopped, so nothing it started keeps the request waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/child_process.hpp"

namespace velmor::server {

// One finished verb run.
struct ChildOutput {
  std::int32_t exit = 0;  // the exit code; -1 for a child ended by a signal
  std::string out_text;   // standard output, invalid UTF-8 replaced by U+FFFD
  std::string err_text;   // standard error, the same
  std::string command;    // "velmor" and the arguments joined by blanks, unquoted
};

// A time budget; every caller adds the grace of `kBudgetGrace` to its own.
using ChildBudget = std::optional<std::chrono::nanoseconds>;
inline constexpr std::chrono::seconds kBudgetGrace{2};

// How often a budgeted child is looked at.
inline constexpr std::chrono::milliseconds kChildPoll{20};

// Asked while a child runs, every poll: true once whoever asked for the run has gone (its
// connection closed), so that the child is stopped rather than left to run for nobody. None:
// the run is never abandoned.
using ClientGone = std::function<bool()>;

// The outcome of `child_watchdog`.
struct ChildFinished {
  std::string out_text;  // raw bytes
  std::string err_text;  // raw bytes
  std::int32_t exit = 0;
};
struct ChildFailed {
  std::string text;
};
struct ChildTimedOut {
  std::chrono::nanoseconds budget;  // the budget less its grace
};
struct ChildAbandoned {};  // stopped because its client went away
using WatchdogOutcome = std::variant<ChildFinished, ChildFailed, ChildTimedOut, ChildAbandoned>;

// The command line as people are shown it: "velmor", a blank, the arguments joined by blanks.
std::string verb_command_line(std::span<const std::string> argv);

// Runs `argv` (the verb and its arguments, never empty) as a child of this program's own
// executable in `folder`, feeding it `input_text` when given (else the null device), under
// `budget`. The failure's text is the message the caller answers with.
Result<ChildOutput> serve_run_child(const std::filesystem::path& folder,
                                    const std::vector<std::string>& argv,
                                    const std::optional<std::string>& input_text,
                                    ChildBudget budget);
// The same, stopping the child early once `gone` says its client has left.
Result<ChildOutput> serve_run_child_for_client(const std::filesystem::path& folder,
                                               const std::vector<std::string>& argv,
                                               const std::optional<std::string>& input_text,
                                               ChildBudget budget, const ClientGone& gone);

// Variables set on a child on top of the inherited environment.
using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

// How the failure of a child that could not be started at all begins, the command and the
// system's words after it: the editor tells it apart from a command that ran and failed.
inline constexpr std::string_view kChildDidNotStart = "the editor could not start";

// serve_run_child with the program to start named, and `environment` set on the child.
Result<ChildOutput> run_verb_child(const std::filesystem::path& program,
                                   const std::filesystem::path& folder,
                                   const std::vector<std::string>& argv,
                                   const std::optional<std::string>& input_text, ChildBudget budget,
                                   const ChildEnvironment& environment = {},
                                   const ClientGone& gone = {});

// Waits for `child`, whose standard output and error are pipes, draining both on threads of their
// own and polling it every `kChildPoll`. Past `budget`, or once `gone` answers true, the child's
// whole group is stopped. When it returns, the child's group is gone and its pipes are closed.
WatchdogOutcome child_watchdog(platform::ContainedChild child, ChildBudget budget,
                               const ClientGone& gone = {});

// Reads the pipe `fd` to its end (a read error ends it too) and closes it; empty for -1.
std::string drain_pipe(int fd);

// A route that answers a verb elsewhere than in a child here (a camera verb run on a paired
// machine through its agent): its exit code and outputs, or none when the verb is not its own.
using VerbElsewhere = std::function<std::optional<ChildOutput>(
    const std::filesystem::path& folder, const std::vector<std::string>& argv)>;
// Installs the route serve_run_child offers every verb to first; install it once, at start-up.
void install_run_verb_through_agent(VerbElsewhere route);

// What runs one verb child: serve_run_child, or a stand-in.
using VerbChildRunner = std::function<Result<ChildOutput>(
    const std::filesystem::path& folder, const std::vector<std::string>& argv,
    const std::optional<std::string>& input_text, ChildBudget budget)>;

}  // namespace velmor::server
