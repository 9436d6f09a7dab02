#include "cli/assist/assist_check.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <thread>

#include "base/error.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "cli/assist/assist_events.hpp"
#include "cli/assist/assistant_finder.hpp"
#include "cli/shell/print_now.hpp"
#include "cli/shell/threads.hpp"
#include "platform/child_process.hpp"
#include "platform/toolchain.hpp"

namespace velmor::cli {
namespace {

using nlohmann::json;

// The reason a sign-in failed, as a line on standard error.
void print_failure_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Prints every line of the child's two pipes, in the order they arrive, until both have ended.
// One thread reads each pipe; only this thread prints.
void relay_lines(platform::ContainedChild& child, bool json) {
  auto [sender, receiver] = LineChannel::open();
  std::thread output_reader(line_pump, child.release_output(), sender, false);
  std::thread errors_reader(line_pump, child.release_errors(), std::move(sender), false);
  while (std::optional<std::string> line = receiver.receive()) print_assist_line(*line, json);
  output_reader.join();
  errors_reader.join();
}

}  // namespace

std::string check_line(const json& record) {
  const std::string label = text_or(event_field(record, "label"), "?");
  const json& installed = event_field(record, "installed");
  const json& signed_in = event_field(record, "signed_in");
  if (installed != true) {
    return fmt::format("{}: not found. Get it from {}", label,
                       text_or(event_field(record, "homepage"), ""));
  }
  if (signed_in == true) {
    return fmt::format("{}: ready ({})", label, text_or(event_field(record, "method"), "unknown"));
  }
  if (signed_in == false) {
    return fmt::format("{}: installed, not signed in. Sign in with: {}", label,
                       text_or(event_field(record, "login"), ""));
  }
  return label + ": installed";
}

Result<int> assist_check(std::optional<AssistBackend> backend, bool json) {
  std::vector<AssistBackend> backends = {AssistBackend::claude, AssistBackend::codex};
  if (backend) backends = {*backend};
  nlohmann::json records = nlohmann::json::array();
  for (AssistBackend each : backends) records.push_back(assistant_status(each));
  if (json) {
    print_line_now(json_text(backend ? records[0] : nlohmann::json{{"backends", records}}));
    return 0;
  }
  for (const nlohmann::json& record : records) print_line_now(check_line(record));
  return 0;
}

std::vector<std::string> sign_in_argv(AssistBackend backend, const std::filesystem::path& program) {
  return assistant_argv(program, assistant_facts(backend).login_arguments);
}

void print_assist_line(std::string_view line, bool json) {
  if (!json) {
    print_line_now(line);
    return;
  }
  print_line_now(json_text(nlohmann::json{{"event", "text"}, {"text", line}}));
}

Result<int> assist_setup_login(AssistBackend backend, bool print_command, bool json) {
  Result<std::filesystem::path> program = find_assistant(backend);
  if (!program.ok()) return program.error();
  const std::vector<std::string> argv = sign_in_argv(backend, *program);
  const std::string shown = platform::shell_command_text(argv);
  if (print_command) {
    if (!json) {
      print_line_now(shown);
      return 0;
    }
    print_line_now(json_text(nlohmann::json{{"argv", argv},
                                            {"backend", assistant_facts(backend).program},
                                            {"event", "command"},
                                            {"setup", "login"},
                                            {"shown", shown}}));
    return 0;
  }

  print_assist_line("$ " + shown, json);
  platform::ChildSpec spec;
  spec.argv = argv;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  spec.tethered = false;  // the tether is for this program's own children
  Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
  if (!child.ok()) {
    return unavailable_error(
        fmt::format("could not start `{}`: {}.", shown, child.error().message()));
  }
  relay_lines(*child, json);
  Result<platform::ChildEnd> end = child->wait_checked();
  if (!end.ok()) return end.error();

  if (end->succeeded()) {
    if (json) {
      print_line_now(
          json_text(nlohmann::json{{"event", "done"}, {"ok", true}, {"reason", "success"}}));
    }
    return 0;
  }
  const std::string reason = fmt::format("`{}` ended with {}", shown, platform::end_words(*end));
  if (json) {
    print_line_now(json_text(nlohmann::json{{"event", "done"}, {"ok", false}, {"reason", reason}}));
  } else {
    print_failure_line(reason);
  }
  return 1;
}

}  // namespace velmor::cli
