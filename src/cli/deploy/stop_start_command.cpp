/*
 * Stops or starts the line of a target. For a paired machine the agent is asked for its line
 * status first, then given the verb, and its JSON reply is turned into a sentence or a short JSON
 * line. For a folder on this computer only a stop is carried out; a start is answered with an
 * error that says where to start it. Exit code 0 means the line is in the state asked for, while 3
 * means the agent refused or the line did not come up.
 */
#include "cli/deploy/stop_start_command.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/line_runtime.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "cli/deploy/local_line.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_records.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

struct StopStartArgs {
  std::string target;
  bool json = false;
};

// Accepts one target and `--json` in either order. `verb` only fills in the usage sentence;
// nothing here depends on which one it is.
Result<StopStartArgs> parse_args(const std::vector<std::string>& words, std::string_view verb) {
  StopStartArgs args;
  // A flag of its own, not a test for an empty string, so an empty word still counts as the target
  // and a second word is refused.
  bool have_target = false;
  for (const std::string& word : words) {
    if (word == "--json") {
      args.json = true;
    } else if (word.starts_with("--") || have_target) {
      return usage_error("unexpected argument '" + word + "'");
    } else {
      args.target = word;
      have_target = true;
    }
  }
  if (!have_target)
    return usage_error(fmt::format("{} needs <target>: a machine reached through its agent", verb));
  return args;
}

// A key that is absent or holds something other than a boolean reads as false, which keeps an
// incomplete reply from raising an exception.
bool is_true(const nlohmann::json& answer, const char* key) {
  const auto found = answer.find(key);
  return found != answer.end() && found->is_boolean() && found->get<bool>();
}

// The stop time of an answer: its `stopped` when a non-negative whole number, else 0.
std::uint64_t stopped_time(const nlohmann::json& answer) {
  const auto found = answer.find("stopped");
  if (found == answer.end() || !found->is_number_integer()) return 0;
  // Unsigned values are returned before the signed read, as one above the signed maximum would not
  // survive it. A signed -5 ends up as 0.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  const std::int64_t value = found->get<std::int64_t>();
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// The line status comes before the verb for two reasons: it shows whether the agent knows about
// stopping at all, so an agent without it is never sent the verb, and it supplies the line's name
// for the sentences below.
Result<int> stop_start_machine(const TargetRecord& machine, const StopStartArgs& args,
                               std::string_view verb) {
  VELMOR_TRY_ASSIGN(const nlohmann::json line, line_status_request(machine));
  // An agent that predates stopping from the desk leaves `stopped` out of its line answer.
  if (!line.is_object() || !line.contains("stopped")) {
    return Error(fmt::format(
        "the agent on `{}` is from before a line could be stopped from the desk. Install this "
        "version there: velmor target install {} {} --user <account>",
        machine.name, machine.name, machine.host));
  }
  const auto line_name = line.find("line");
  const std::string name =
      line_name != line.end() && line_name->is_string() ? line_name->get<std::string>() : "?";

  VELMOR_TRY_ASSIGN(const VerbAnswer answer,
                    run_agent_verb(machine, {std::string(verb), "line", "--json"}, std::nullopt));
  // Whatever code the agent gave, the caller sees 3, with the agent's own words on standard error.
  if (answer.exit_code != 0) {
    print_stderr(answer.err);
    return 3;
  }
  VELMOR_TRY_ASSIGN(const nlohmann::json reply,
                    parse_json_answer(trim(answer.out),
                                      fmt::format("the agent on `{}` did not answer `{}` as JSON",
                                                  machine.name, verb)));
  const bool running = is_true(reply, "running");
  const bool already = is_true(reply, "already");
  // Printed once here for both verbs, so the branches below write to standard output only in text
  // form.
  if (args.json) print_stdout(running_json_line(running));

  // A repeated stop is a success too; only the sentence differs, and it gives the time of the
  // earlier stop.
  if (verb == "stop") {
    if (args.json) return 0;
    if (already) {
      print_stdout(fmt::format("the line `{}` was already stopped from the desk, since {}\n", name,
                               format_when(stopped_time(reply))));
    } else {
      print_stdout(fmt::format(
          "stopped the line `{}`; it stays stopped, across a restart of the agent or of the "
          "machine, until `velmor start {}`, a switch-over or a rollback\n",
          name, args.target));
    }
    return 0;
  }
  if (running) {
    if (!args.json)
      print_stdout(fmt::format("the line `{}` is {}\n", name,
                               already ? "already running" : "running again"));
    return 0;
  }
  // The agent accepted the start, yet the line is not running. That goes to standard error with
  // code 3 even under `--json`, where standard output already holds the JSON line.
  const auto idle = reply.find("idle");
  const std::string why = idle != reply.end() && idle->is_string() ? idle->get<std::string>()
                                                                   : "the agent did not say why";
  print_stderr(fmt::format("error: the line `{}` is no longer stopped, and is not running: {}\n",
                           name, why));
  return 3;
}

Result<int> stop_start_folder(const StopStartArgs& args, std::string_view verb) {
  VELMOR_TRY_ASSIGN(const std::optional<fs::path> registered,
                    registered_target_folder(args.target));
  std::error_code error;
  // A registered name need not exist as a path, so the disk is checked only when the registry has
  // no folder for it.
  if (!registered && !os::exists(utf8_path(args.target), error)) {
    // Neither a target nor a path: the registry's own words for a target that does not exist.
    VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> unknown, read_targets(args.target));
    // Normally the lookup above has already returned its error; if it succeeds, the value is
    // dropped and the word goes on to parse_target_arg.
    static_cast<void>(unknown);
  }
  VELMOR_TRY_ASSIGN(const fs::path folder, parse_target_arg(args.target));
  // The folder is resolved before this refusal, so a mistyped target is reported as such and not
  // answered with advice on starting it.
  if (verb == "start") {
    return Error(fmt::format(
        "`{}` is a folder on this computer, and Velmor runs it while the editor is open: press "
        "Start on its row on the Target page, Machines, or type `start {}` in the editor's "
        "Console. To run it from this terminal instead: velmor watch {} --publish",
        args.target, args.target, args.target));
  }
  VELMOR_TRY_ASSIGN(const bool was_running, stop_local_line(folder));
  if (args.json) {
    // False is right whether or not something was running, since nothing runs the folder once the
    // stop has succeeded.
    print_stdout(running_json_line(false));
  } else if (was_running) {
    print_stdout(
        fmt::format("stopped `{}` on this computer; it stays stopped until Start\n", args.target));
  } else {
    print_stdout(fmt::format("nothing runs `{}` on this computer\n", args.target));
  }
  return 0;
}

}  // namespace

// Machines are looked up first, and the word is treated as a folder only when that finds none, the
// same order as in status_command.
Result<int> stop_start_command(std::vector<std::string> words, std::string_view verb) {
  VELMOR_TRY_ASSIGN(const StopStartArgs args, parse_args(words, verb));
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, resolve_target(args.target));
  if (machine) return stop_start_machine(*machine, args, verb);
  return stop_start_folder(args, verb);
}

}  // namespace velmor::cli
