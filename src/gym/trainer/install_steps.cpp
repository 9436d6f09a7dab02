#include "gym/trainer/install_steps.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

#include "base/error.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "gym/trainer/environment_project.hpp"
#include "gym/trainer/install_plan.hpp"
#include "platform/child_process.hpp"
#include "platform/line_relay.hpp"
#include "platform/stop_signals.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

// Where uv's makers say how to install it without this program.
constexpr std::string_view kUvByHandPage =
    "https://docs.astral.sh/uv/getting-started/installation/";

// Standard output and error, written so far, reach the console before a child writes to it.
void flush_console() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

void print_log_line(std::string_view line) {
  print_json_line(nlohmann::json{{"event", "log"}, {"line", utf8_lossy(line)}});
}

std::string joined_commands(const std::vector<platform::ToolchainStep>& steps, std::size_t from) {
  std::vector<std::string> texts;
  for (std::size_t i = from; i < steps.size(); ++i) {
    texts.push_back(platform::shell_command_text(steps[i]));
  }
  return join_texts(texts, " ; ");
}

}  // namespace

void print_json_line(const nlohmann::json& value) {
  std::cout << json_text(value) << '\n';
  std::cout.flush();
}

Result<StepOutcome> run_install_step(const platform::ToolchainStep& step, bool json) {
  platform::ChildSpec spec;
  spec.argv = step;
  spec.search_path = true;
  spec.tethered = false;
  spec.input = platform::ChildStream::console;
  const platform::ChildStream out =
      json ? platform::ChildStream::pipe : platform::ChildStream::console;
  spec.output = out;
  spec.errors = out;
  flush_console();
  Result<platform::ContainedChild> started = platform::ContainedChild::start(spec);
  if (!started) {
    const auto* failure = started.error().find_detail<platform::StartFailure>();
    if (failure && failure->errno_value == ENOENT) return StepOutcome::not_found;
    return Error("starting " + step.front(), ErrorKind::Io).cause(started.error().text());
  }
  platform::ContainedChild& child = *started;
  // Ctrl-C or a stop of this command takes the step's whole group along.
  const platform::GroupEndsWithUs guard(child.pid());
  if (json) platform::relay_lines(child.release_output(), child.release_errors(), print_log_line);
  Result<platform::ChildEnd> end = child.wait_checked();
  if (!end) return Error(end.error().root(), end.error().kind());
  return end->succeeded() ? StepOutcome::succeeded : StepOutcome::failed;
}

Result<int> install_failed(bool json, std::string reason) {
  if (!json) return Error(std::move(reason));
  print_json_line(nlohmann::json{{"event", "done"}, {"ok", false}, {"reason", std::move(reason)}});
  return 69;
}

Result<InstallSequenceEnd> run_install_sequence(const fs::path& folder, std::string_view flavour,
                                                const platform::UvInstaller& installer, bool json) {
  const std::optional<fs::path> uv_before = platform::find_uv();
  const std::vector<platform::ToolchainStep> steps =
      platform::toolchain_install_steps(uv_before, folder, installer);
  const fs::path bin = folder / "bin";
  bool synced = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool last = i + 1 == steps.size();
    std::string text = platform::shell_command_text(steps[i]);
    if (last) {
      text = "PyTorch for the " +
             std::string(flavour == kFlavourCpu ? "processor" : "graphics card (CUDA)") + ": " +
             text;
    }
    if (json) {
      print_log_line("> " + text);
    } else {
      std::cerr << "> " << text << '\n';
    }
    Result<StepOutcome> outcome = run_install_step(steps[i], json);
    if (!outcome) return outcome.error();
    if (*outcome == StepOutcome::not_found) {
      // The program that installs uv (PowerShell on Windows) is missing: its commands cannot be
      // run by hand either, so the road is uv installed another way.
      const std::string reason =
          last ? "`" + steps[i].front() +
                     "` is not on this computer, so the training environment was not built. Run "
                     "these in a terminal, then come back: " +
                     joined_commands(steps, i)
               : "`" + steps[i].front() +
                     "` is not on this computer, and installing uv takes it, so the training "
                     "environment was not built. Install uv by hand instead (" +
                     std::string(kUvByHandPage) + ") into " + path_display(bin) +
                     " or onto your PATH, then run `velmor gym toolchain --install` again, which "
                     "then only builds the environment.";
      Result<int> end = install_failed(json, reason);
      if (!end) return end.error();
      return InstallSequenceEnd(*end);
    }
    if (!last) {
      if (platform::find_uv()) continue;
      Result<int> end = install_failed(
          json, "uv was not installed: the command above did not leave it in " + path_display(bin) +
                    ". What it said is above. It downloads uv's release archive from " +
                    std::string(kUvBuildsSite) + ", so this computer has to reach it.");
      if (!end) return end.error();
      return InstallSequenceEnd(*end);
    }
    synced = *outcome == StepOutcome::succeeded;
  }
  if (!json && !uv_before) std::cerr << "uv is in " << path_display(bin) << '\n';
  return InstallSequenceEnd(synced);
}

}  // namespace velmor::gym
