#include "node_builder/toolchain.hpp"

#include <chrono>
#include <string>

#include "base/path_text.hpp"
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

// How long `cargo --version` may take (rustup's first start can be slow).
constexpr std::chrono::minutes kToolAnswerLimit{5};

bool cargo_starts() {
  return platform::run_child_capturing({cargo_path("cargo"), "--version"}, kToolAnswerLimit, true)
             .end.kind != platform::ChildEnd::Kind::not_started;
}

}  // namespace

std::optional<ToolchainProblem> node_toolchain_check() {
  const std::string target(kNodeTarget);
  const ToolchainChoice choice = choose_toolchain(kNodeTarget);
  if (choice.chosen) return std::nullopt;
  if (choice.found.empty()) {
    // A cargo the search path does not show as a file may still start (a shim of the system's).
    if (cargo_starts()) return std::nullopt;
    return ToolchainProblem{
        "Rust is not installed on this machine, and a node is written in Rust.",
        std::string(kRustDownloadPage) + " installs it; then `rustup target add " + target + "`."};
  }
  return ToolchainProblem{
      "Rust is installed but cannot build WebAssembly yet: the `" + target + "` target is missing.",
      "rustup target add " + target};
}

std::string toolchain_in_use_note() {
  const ToolchainChoice choice = choose_toolchain(kNodeTarget);
  if (!choice.chosen || choice.passed_over.empty()) return {};
  std::vector<std::string> lacking;
  for (const RustToolchain& toolchain : choice.passed_over) {
    lacking.push_back(utf8_lossy(path_utf8(toolchain.cargo)));
  }
  return "nodes are built with " + utf8_lossy(path_utf8(choice.chosen->cargo)) + ": " +
         join_texts(lacking, ", ") + (lacking.size() == 1 ? " has" : " have") + " no `" +
         std::string(kNodeTarget) + "` target";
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
