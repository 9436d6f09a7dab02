/*
 * Replaces the agent on a machine that is already signed in to, and undoes the replacement when
 * the new agent does not prove itself. The entry function at the end does the checks first, stops
 * the line last, then hands over to the updater, which stops the service, saves the old program,
 * copies the new one in and waits for its answer. How far it got decides how much is undone and
 * what the failure message says. Whether the line ran is read once, before it is stopped, and that
 * one answer steers each later attempt to start it.
 */
#include "cli/target/update_steps.hpp"

#include <fmt/format.h>

#include "cli/target/update_road.hpp"

namespace velmor::cli {

namespace {

// All five fields must match, so a rebuild of the same version and commit with another build time
// counts as a different build.
bool same_build(const BuildInfo& a, const BuildInfo& b) {
  return a.version == b.version && a.commit == b.commit && a.built == b.built &&
         a.protocol == b.protocol && a.dirty == b.dirty;
}

// The update once the machine's system is known and the line's state has been read.
class Updater {
 public:
  Updater(UpdateRun& run, UpdateRoad& road, std::optional<bool> was_running)
      : run_(run), road_(road), was_running_(was_running) {}

  // Expects a line known to be running to be stopped already. A failed stop only starts the line
  // again, a failed save also starts the agent, and anything later puts the old program back.
  Result<UpdateDone> from_stop(std::string_view program) {
    run_.on_step("stop");
    if (Status stopped = road_.stop_agent(); !stopped.ok()) {
      const bool restarted = start_line_if_running();
      return Error(fmt::format("{}. Nothing was replaced{}", stopped.error().text(),
                               restarted ? "; the line runs again" : ""));
    }
    run_.on_step("copy");
    // The save has to succeed before the copy, because the rollback has nothing but the saved
    // program to return to.
    if (Status saved = road_.save_program(); !saved.ok()) return after_failed_save(saved.error());
    Result<BuildInfo> installed = replace_and_wait(program);
    if (!installed.ok()) return after_failed_replace(installed.error());

    UpdateDone done{.windows = road_.windows(),
                    .build = std::move(*installed),
                    .was_running = was_running_,
                    .line_restarted = false};
    if (running()) {
      run_.on_step("start_line");
      // The new agent has already answered here, so a line that will not start is reported without
      // a rollback.
      VELMOR_CHECK(with_fixed_context(run_.agent.start_line(),
                                      "the agent is updated, and the line did not start again"));
      done.line_restarted = true;
    }
    return done;
  }

 private:
  // An unknown state counts as not running, so such a line is neither stopped nor started.
  bool running() const { return was_running_.value_or(false); }

  // False means either that the line was not running or that its start failed; callers that must
  // tell these apart also ask running().
  bool start_line_if_running() { return running() && run_.agent.start_line().ok(); }

  // Any answer will do, unlike in replace_and_wait, because the old agent's build was not noted.
  bool agent_answers() {
    return wait_until(run_.timing, [this] { return run_.agent.agent_build().answered; });
  }

  // Saving the running program failed, so nothing was replaced: the agent is started again.
  Error after_failed_save(const Error& failure) {
    std::string middle = "did not answer after it was started again";
    std::string tail;
    if (road_.start_agent().ok() && agent_answers()) {
      middle = "was started again as it was";
      if (start_line_if_running()) tail = "; the line runs again";
    }
    return Error(
        fmt::format("{}. Nothing was replaced, and the agent {}{}", failure.text(), middle, tail));
  }

  // Copies the new program in, starts it and waits for it to answer as the build it reported.
  Result<BuildInfo> replace_and_wait(std::string_view program) {
    VELMOR_CHECK(road_.place_program(program));
    // Asked of the file before the service starts, so the wait below has an exact build to compare
    // with.
    VELMOR_TRY_ASSIGN(BuildInfo copied, road_.report_build());
    run_.on_step("start");
    VELMOR_CHECK(road_.start_agent());
    run_.on_step("wait");
    // An answer without a build, or from another build, counts as not yet, and the looking goes on
    // until the limit.
    const bool answered = wait_until(run_.timing, [&] {
      const AgentBuildAnswer answer = run_.agent.agent_build();
      return answer.build && same_build(*answer.build, copied);
    });
    if (!answered) {
      // The seconds are only printed here; the wait follows run_.timing, so whoever fills
      // UpdateRun must keep the two in agreement.
      return Error(fmt::format("the new agent did not answer as {} within {} s",
                               build_text_short(copied), run_.wait_seconds));
    }
    return copied;
  }

  Error after_failed_replace(const Error& failure) {
    run_.on_step("rollback");
    const Status put_back = put_old_agent_back();
    const bool restarted = start_line_if_running();
    if (!put_back.ok()) {
      return Error(fmt::format(
          "{}, and putting the agent before it back failed too: {}. The machine may have no "
          "agent running: sign in there and start the `{}` service.",
          failure.text(), put_back.error().text(), road_.service()));
    }
    std::string tail;
    // Nothing is said about a line that was not known to be running.
    if (running()) {
      tail = restarted ? " The line is running again."
                       : " The line did not start again: start it with `velmor start <target>`.";
    }
    return Error(fmt::format(
        "{}, so the agent before it was put back and answers again; the machine runs what it ran "
        "before.{}",
        failure.text(), tail));
  }

  // Each step relies on the one before: Windows will not overwrite a running program, and starting
  // before the put-back succeeded would launch the program that just failed.
  Status put_old_agent_back() {
    road_.stop_before_put_back();
    VELMOR_CHECK(road_.put_back());
    VELMOR_CHECK(road_.start_agent());
    if (agent_answers()) return ok();
    return Error(fmt::format(
        "the agent before it was put back and started, and has not answered within {} s",
        run_.wait_seconds));
  }

  UpdateRun& run_;
  UpdateRoad& road_;
  std::optional<bool> was_running_;
};

constexpr std::string_view kNoService =
    "no Velmor agent is installed as a service on this machine, so there is nothing to update. "
    "Install it: velmor target install <name> <host> --user <account>";

constexpr std::string_view kSilentWhenStopping =
    "Velmor on the machine stopped answering when it was asked to stop the line, so nothing was "
    "changed on the machine. Its service starts it again; when the machine's row answers, run "
    "the update again.";

}  // namespace

Result<UpdateDone> update_signed_in(UpdateRun& run) {
  run.on_step("detect");
  VELMOR_TRY_ASSIGN(const TargetSystem system, detect_os(run.machine));
  VELMOR_TRY_ASSIGN(const std::string program, run.program_for(system));
  // Left empty on Windows, which is how UpdateRoad tells the two systems apart.
  std::optional<SudoMode> sudo;
  if (system.windows) {
    VELMOR_CHECK(check_admin(run.machine, "replacing the agent's service binary",
                             "Update with an administrator's account (`--user`)."));
  } else {
    VELMOR_TRY_ASSIGN(SudoMode mode, check_sudo(run.machine, run.sudo_password, "Update"));
    sudo = std::move(mode);
  }
  UpdateRoad road(run.machine, std::move(sudo), run.service_pause);
  VELMOR_TRY_ASSIGN(const bool installed, road.service_installed());
  if (!installed) return Error(std::string(kNoService));

  run.on_step("stop_line");
  const std::optional<bool> was_running = run.agent.line_running();
  if (was_running.value_or(false)) {
    if (Status stopped = run.agent.stop_line(); !stopped.ok()) {
      // A second question separates an agent that fell silent from one that answers but could not
      // stop the line.
      if (!run.agent.agent_build().answered) return Error(std::string(kSilentWhenStopping));
      return std::move(stopped).error().context(
          "the line would not stop, so nothing was changed on the machine");
    }
  }
  Updater updater(run, road, was_running);
  return updater.from_stop(program);
}

}  // namespace velmor::cli
