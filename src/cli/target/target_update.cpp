/*
 * Updates the agent of a paired machine over SSH. The words become `UpdateOptions`, these and the
 * target's records become the account and port to sign in with, and `update_target` then refuses
 * what it can before connecting and hands the signed-in connection to `update_signed_in`.
 * `UpdateReport` follows the run: with `--json` it writes a plan, the steps and a closing event,
 * otherwise only step labels. Errors in the words, the sign-in or the password line come before
 * the plan, so they return without any event.
 */
#include "cli/target/target_update.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "cli/shell/password_line.hpp"
#include "cli/shell/print_now.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/named_machine.hpp"
#include "cli/target/update_steps.hpp"
#include "deploy/agent_builds.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/target_account.hpp"

namespace velmor::cli {

namespace {

constexpr std::string_view kUpdateNeeds =
    "target update needs <target>, a paired machine. For example: velmor target update line7 "
    "--user admin";

// The value after an option at `i`, or none when the option is the last word.
std::optional<std::string> value_after(const std::vector<std::string>& words, std::size_t& i) {
  // Moves `i` onto the value, so the caller's loop goes on with the word after it. In `--user
  // admin line7`, `i` goes from 0 to 1 and the loop next reads "line7".
  if (i + 1 == words.size()) return std::nullopt;
  return words[++i];
}

// `USERNAME` is tried first, then `USER`; a variable that is set but empty counts as missing.
std::optional<std::string> session_account() {
  for (const char* variable : {"USERNAME", "USER"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

// How the update shows its steps: labels on standard error, or one JSON object a line.
class UpdateReport {
 public:
  explicit UpdateReport(bool json) : json_(json) {}

  void plan() const {
    if (!json_) return;
    nlohmann::json steps = nlohmann::json::array();
    for (const UpdateStep& step : kUpdatePlan)
      steps.push_back({{"step", step.id}, {"what", step.what}});
    print_line_now(json_text(nlohmann::json{{"event", "plan"}, {"steps", steps}}));
  }

  // JSON passes on whatever id it is given. The text form looks the id up in `kUpdatePlan` and
  // prints nothing for one that is not there, so a new step needs an entry in the plan to be seen.
  void step(std::string_view id) const {
    if (json_) {
      print_line_now(json_text(nlohmann::json{{"event", "step"}, {"step", id}}));
      return;
    }
    for (const UpdateStep& step : kUpdatePlan) {
      if (step.id == id) print_stderr(fmt::format("{}\u2026\n", step.what));
    }
  }

  // Closes the JSON events on success and failure alike. The text form is silent here because
  // `target_update` prints the result or returns the error.
  void done(std::string_view target, const Result<UpdateDone>& outcome) const {
    if (!json_) return;
    if (!outcome.ok()) {
      print_line_now(json_text(
          nlohmann::json{{"event", "done"}, {"ok", false}, {"reason", outcome.error().text()}}));
      return;
    }
    const UpdateDone& done = *outcome;
    // The build is parsed back from its JSON text so that it nests as an object and not as a
    // quoted string. `was_running` is null when it is not known.
    print_line_now(json_text(nlohmann::json{
        {"event", "done"},
        {"ok", true},
        {"target", target},
        {"os", done.windows ? "windows" : "linux"},
        {"build", nlohmann::json::parse(build_info_to_json(done.build))},
        {"was_running", done.was_running ? nlohmann::json(*done.was_running) : nlohmann::json()},
        {"line_restarted", done.line_restarted},
    }));
  }

 private:
  bool json_;
};

// The folder and downgrade refusals come before `ssh_connect`, so a refused update has not signed
// in to the machine.
Result<UpdateDone> update_target(const UpdateOptions& options, const UpdateSignIn& sign_in,
                                 const std::optional<SecretText>& password,
                                 const UpdateReport& report) {
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> record, named_machine(options.target));
  if (!record) {
    return Error(
        fmt::format("`{}` is a folder on this computer, and runs this computer's Velmor "
                    "already",
                    options.target));
  }
  RecordAgentControl agent(*record);
  // The downgrade check compares this computer's own build, which need not be the build in a file
  // given with `--binary`, so it is left out for one.
  if (!options.build_file) {
    // An agent that does not answer, or does not say its build, cannot be told to be newer.
    const AgentBuildAnswer before = agent.agent_build();
    if (std::optional<std::string> refusal =
            downgrade_refusal_message(options.target, build_info(), before.build)) {
      return Error(std::move(*refusal));
    }
  }

  report.step("connect");
  // The connection takes its password by move. It gets a duplicate, because the original is still
  // wanted for `sudo_password` below.
  std::optional<SecretText> given;
  if (password) given = password->duplicate();
  VELMOR_TRY_ASSIGN(SshConnection connection, ssh_connect(host_of(record->host), sign_in.ssh_port,
                                                          sign_in.user, std::move(given)));
  // The run refers to locals of this function, and its callbacks capture `options` and `report` by
  // reference, so it must not be used after this call returns. For sudo, the password read from
  // standard input goes before the one the connection holds.
  UpdateRun run{
      .machine = connection,
      .agent = agent,
      .sudo_password = password ? password : connection.password(),
      .program_for =
          [&](const TargetSystem& system) { return build_for_machine(system, options.build_file); },
      .timing = WaitTiming{.limit = std::chrono::seconds(options.wait_seconds)},
      .wait_seconds = options.wait_seconds,
      .service_pause = {},
      .on_step = [&](std::string_view id) { report.step(id); },
  };
  return update_signed_in(run);
}

}  // namespace

Result<UpdateOptions> read_update_options(const std::vector<std::string>& words) {
  UpdateOptions options;
  bool named = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--user") {
      options.user = value_after(words, i);
    } else if (word == "--binary") {
      if (std::optional<std::string> file = value_after(words, i)) options.build_file = *file;
    } else if (word == "--port") {
      const std::string value = value_after(words, i).value_or("");
      // The bound is what makes the narrowing cast below lose nothing: 65535 fits a port, 65536
      // does not.
      const std::optional<std::uint64_t> port = parse_unsigned_decimal(value, UINT16_MAX);
      if (!port) {
        return usage_error(fmt::format("--port is the SSH port, a number, not '{}'", value));
      }
      options.ssh_port = static_cast<std::uint16_t>(*port);
    } else if (word == "--wait") {
      const std::string value = value_after(words, i).value_or("");
      const std::optional<std::uint64_t> seconds = parse_unsigned_decimal(value);
      if (!seconds) {
        return usage_error(
            fmt::format("--wait is seconds to wait for the new agent, not '{}'", value));
      }
      options.wait_seconds = *seconds;
    } else if (word == "--json") {
      options.json = true;
    } else if (word == "--password-stdin") {
      options.password_from_stdin = true;
    } else if (word.starts_with("--")) {
      // Has to stay after the known options, which begin with `--` too.
      return usage_error(fmt::format("unknown option '{}'", word));
    } else if (named) {
      return usage_error(fmt::format("unexpected argument '{}'", word));
    } else {
      // `named` records that a target was given, and not whether its text is empty, so a second
      // bare word is refused even after an empty first one.
      options.target = word;
      named = true;
    }
  }
  if (!named) return usage_error_str(kUpdateNeeds);
  return options;
}

// Account and port fall back separately: `--user admin` on a target recorded with port 2222 signs
// in as admin, still at 2222.
Result<UpdateSignIn> update_sign_in(const UpdateOptions& options) {
  const std::optional<TargetAccount> recorded = read_target_account(options.target);
  UpdateSignIn sign_in;
  if (options.user) {
    sign_in.user = *options.user;
  } else if (recorded) {
    sign_in.user = recorded->account;
  } else if (std::optional<std::string> account = session_account()) {
    sign_in.user = std::move(*account);
  } else {
    // The port has a default but the account has none, so this is the one case with nothing to
    // try.
    return usage_error("say which account to sign in as: --user <account>");
  }
  if (options.ssh_port) {
    sign_in.ssh_port = *options.ssh_port;
  } else if (recorded) {
    sign_in.ssh_port = recorded->ssh_port;
  }
  return sign_in;
}

Result<int> target_update(const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(const UpdateOptions options, read_update_options(words));
  VELMOR_TRY_ASSIGN(const UpdateSignIn sign_in, update_sign_in(options));
  std::optional<SecretText> password;
  // Read only after the words and the sign-in are settled, so a usage error leaves standard input
  // untouched.
  if (options.password_from_stdin) {
    VELMOR_TRY_ASSIGN(SecretText line, read_password_line());
    password = std::move(line);
  }
  const UpdateReport report(options.json);
  report.plan();
  Result<UpdateDone> outcome = update_target(options, sign_in, password, report);
  // Reported before the check below returns the error; the other way round, a failed update would
  // leave the JSON events without their closing one.
  report.done(options.target, outcome);
  VELMOR_CHECK(outcome);
  if (!options.json) {
    std::string text = fmt::format("{} runs {}\n", options.target, version_text(outcome->build));
    if (outcome->line_restarted) text += "the line was running before the update, and runs again\n";
    print_stdout(text);
  }
  return 0;
}

}  // namespace velmor::cli
