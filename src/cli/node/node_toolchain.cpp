// `velmor node toolchain`: whether this machine can build nodes and what would install what is
// missing; with `--install`, running those commands with their output relayed as it comes.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/text.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/node_report_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/toolchain.hpp"

namespace velmor::cli {

namespace {

namespace nb = node_builder;
using Json = nlohmann::json;

void print_event(const Json& event) {
  print_stdout(json_text(event) + "\n");
}

// One line for the person running the install: a log event, or a line on standard error.
void show_line(bool json, std::string_view line) {
  if (json) {
    print_event(Json{{"event", "log"}, {"line", std::string(line)}});
  } else {
    print_stderr(std::string(line) + "\n");
  }
}

// Ends the install with `reason`: the done event (exit 69) with JSON, else the reason as the
// command's error.
Result<int> install_stopped(bool json, std::string reason) {
  if (!json) return Error(std::move(reason));
  print_event(Json{{"event", "done"}, {"ok", false}, {"reason", std::move(reason)}});
  return 69;
}

}  // namespace

Result<int> node_toolchain_report(bool json) {
  const std::optional<nb::ToolchainProblem> problem = nb::node_toolchain_check();
  std::vector<std::string> lines;
  if (problem) lines = command_lines(nb::toolchain_install_commands());
  if (json) {
    print_stdout(json_text(Json{{"fix", problem ? Json(problem->fix) : Json(nullptr)},
                                {"install", lines},
                                {"problem", problem ? Json(problem->problem) : Json(nullptr)},
                                {"ready", !problem}}) +
                 "\n");
  } else if (!problem) {
    const std::string note = nb::toolchain_in_use_note();
    print_stdout("ready: cargo and the " + std::string(nb::kNodeTarget) +
                 " target are installed\n" + (note.empty() ? "" : note + "\n"));
  } else {
    print_stdout(problem->problem + "\n" + problem->fix +
                 "\n`velmor node toolchain --install` runs:\n  " + join_texts(lines, "\n  ") +
                 "\n");
  }
  return problem ? 69 : 0;
}

Result<int> node_toolchain_install(bool json) {
  const std::string target(nb::kNodeTarget);
  if (!nb::node_toolchain_check()) {
    if (json) {
      print_event(Json{{"event", "done"}, {"ok", true}, {"reason", nullptr}});
    } else {
      print_stderr("nothing to install: cargo and the " + target + " target are already here\n");
    }
    return 0;
  }
  const std::vector<platform::ToolchainStep> commands = nb::toolchain_install_commands();
  const std::vector<std::string> lines = command_lines(commands);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    show_line(json, "> " + lines[i]);
    VELMOR_TRY_ASSIGN(const nb::InstallCommandEnd end,
                      nb::run_install_command(
                          commands[i], [&](std::string_view line) { show_line(json, line); }));
    if (end == nb::InstallCommandEnd::not_started) {
      const std::vector<std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                          lines.end());
      return install_stopped(json, "`" + commands[i].front() +
                                       "` is not on this machine, so Rust was not installed. Run "
                                       "these in a terminal, then Build again: " +
                                       join_texts(rest, " ; "));
    }
    if (end == nb::InstallCommandEnd::failed) {
      return install_stopped(
          json, "`" + lines[i] + "` failed; its own words are above. Nothing after it was run.");
    }
  }
  const std::optional<nb::ToolchainProblem> problem = nb::node_toolchain_check();
  if (json) {
    print_event(Json{{"event", "done"},
                     {"ok", !problem},
                     {"reason", problem ? Json(problem->problem) : Json(nullptr)}});
  } else if (problem) {
    print_stderr(problem->problem + "\n");
  } else {
    print_stderr("installed: cargo and the " + target + " target\n");
  }
  return problem ? 69 : 0;
}

}  // namespace velmor::cli
