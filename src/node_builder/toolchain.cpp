#include "node_builder/toolchain.hpp"

#include <chrono>
#include <string>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_path.hpp"
#include "platform/child_process.hpp"
#include "platform/line_relay.hpp"
#include "platform/rust_installer.hpp"
#include "platform/stop_signals.hpp"

namespace velmor::node_builder {
namespace {

// How long the toolchain's own answers may take (rustup's first start can be slow).
constexpr std::chrono::minutes kAnswerLimit{5};

bool cargo_starts() {
  return platform::run_child_capturing({cargo_path("cargo"), "--version"}, kAnswerLimit, true)
             .end.kind != platform::ChildEnd::Kind::not_started;
}

}  // namespace

std::optional<ToolchainProblem> node_toolchain_check() {
  const std::string target(kNodeTarget);
  if (!cargo_starts()) {
    return ToolchainProblem{
        "Rust is not installed on this machine, and a node is written in Rust.",
        std::string(kRustDownloadPage) + " installs it; then `rustup target add " + target + "`."};
  }
  const platform::CapturedRun targets = platform::run_child_capturing(
      {cargo_path("rustup"), "target", "list", "--installed"}, kAnswerLimit, true);
  // Without an answer from rustup the build itself says what cargo cannot build.
  if (!targets.end.succeeded()) return std::nullopt;
  const std::string listed = utf8_lossy(targets.output);
  for (std::string_view line : split_text(listed, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line) == target) return std::nullopt;
  }
  return ToolchainProblem{
      "Rust is installed but cannot build WebAssembly yet: the `" + target + "` target is missing.",
      "rustup target add " + target};
}

std::vector<platform::ToolchainStep> toolchain_install_commands() {
  std::vector<platform::ToolchainStep> commands;
  if (!cargo_starts()) commands.push_back(platform::rust_installer_step());
  commands.push_back({cargo_path("rustup"), "target", "add", std::string(kNodeTarget)});
  return commands;
}

Result<InstallCommandEnd> run_install_command(const platform::ToolchainStep& command,
                                              const std::function<void(std::string_view)>& show) {
  platform::ChildSpec spec;
  spec.argv = command;
  spec.search_path = true;
  spec.tethered = false;
  spec.input = platform::ChildStream::console;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  Result<platform::ContainedChild> started = platform::ContainedChild::start(spec);
  if (!started) return InstallCommandEnd::not_started;
  platform::ContainedChild& child = *started;
  // Ctrl-C or a stop of this command takes the installer's whole group along.
  const platform::GroupEndsWithUs guard(child.pid());
  platform::relay_lines(
      child.release_output(), child.release_errors(),
      [&](std::string_view line) {
        const std::string shown = trim_end(line);
        if (!shown.empty()) show(shown);
      },
      platform::LineEnd::at_invalid_utf8);
  Result<platform::ChildEnd> end = child.wait_checked();
  if (!end) return end.error();
  return end->succeeded() ? InstallCommandEnd::succeeded : InstallCommandEnd::failed;
}

}  // namespace velmor::node_builder
