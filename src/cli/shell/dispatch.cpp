#include "cli/shell/dispatch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "base/utf8.hpp"
#include "cli/agent/agent_command.hpp"
#include "cli/assist/assist_command.hpp"
#include "cli/calibrate/calibrate_command.hpp"
#include "cli/camera/camera_command.hpp"
#include "cli/comms/comms_command.hpp"
#include "cli/data/browse_command.hpp"
#include "cli/data/dataset_command.hpp"
#include "cli/data/model_command.hpp"
#include "cli/deploy/deploy_command.hpp"
#include "cli/deploy/rollback_command.hpp"
#include "cli/deploy/status_command.hpp"
#include "cli/deploy/stop_start_command.hpp"
#include "cli/deploy/watch_command.hpp"
#include "cli/docs/docs_command.hpp"
#include "cli/edit/add_command.hpp"
#include "cli/edit/comments_command.hpp"
#include "cli/edit/connect_command.hpp"
#include "cli/edit/diff_command.hpp"
#include "cli/edit/draft_command.hpp"
#include "cli/edit/enable_command.hpp"
#include "cli/edit/fmt_command.hpp"
#include "cli/edit/layout_command.hpp"
#include "cli/edit/outputs_command.hpp"
#include "cli/edit/rename_command.hpp"
#include "cli/edit/rm_command.hpp"
#include "cli/edit/set_command.hpp"
#include "cli/edit/source_command.hpp"
#include "cli/edit/unset_command.hpp"
#include "cli/examples/examples_command.hpp"
#include "cli/gym/gym_command.hpp"
#include "cli/hmi/hmi_command.hpp"
#include "cli/inspect/audit_command.hpp"
#include "cli/inspect/check_command.hpp"
#include "cli/inspect/describe_command.hpp"
#include "cli/inspect/explain_command.hpp"
#include "cli/inspect/expression_command.hpp"
#include "cli/inspect/graph_command.hpp"
#include "cli/inspect/pipelines_command.hpp"
#include "cli/inspect/ports_command.hpp"
#include "cli/inspect/resolve_command.hpp"
#include "cli/inspect/results_command.hpp"
#include "cli/inspect/show_command.hpp"
#include "cli/inspect/trace_command.hpp"
#include "cli/inspect/types_command.hpp"
#include "cli/inspect/validate_command.hpp"
#include "cli/mcp/describe_bundle.hpp"
#include "cli/mcp/mcp_command.hpp"
#include "cli/node/node_command.hpp"
#include "cli/package/lock_command.hpp"
#include "cli/package/new_command.hpp"
#include "cli/package/pack_command.hpp"
#include "cli/package/sign_command.hpp"
#include "cli/package/unpack_command.hpp"
#include "cli/run/bench_command.hpp"
#include "cli/run/locate_command.hpp"
#include "cli/run/preview_command.hpp"
#include "cli/run/replay_command.hpp"
#include "cli/run/run_command.hpp"
#include "cli/run/run_flags.hpp"
#include "cli/serve/serve_command.hpp"
#include "cli/shell/not_built.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/usage_text.hpp"
#include "cli/state/counters_command.hpp"
#include "cli/state/operator_command.hpp"
#include "cli/state/variable_command.hpp"
#include "cli/state/variant_command.hpp"
#include "cli/support/licenses_command.hpp"
#include "cli/support/support_command.hpp"
#include "cli/support/terms_command.hpp"
#include "cli/support/version_command.hpp"
#include "cli/target/target_command.hpp"
#include "cli/tune/tune_command.hpp"

namespace velmor::cli {

namespace {

using Words = std::vector<std::string>;

// A handler for a command word whose command is not in this build yet.
Handler not_built(std::string_view word) {
  return [word](Words) -> Result<int> { return pending::not_built(word); };
}

std::vector<CommandEntry> make_command_table() {
  std::vector<CommandEntry> table = {
      // Commands with a fixed argument besides their words.
      {"run",
       [](Words words) {
         RunFlags flags = take_run_flags(words);
         return run_command(std::move(words), flags);
       }},
      {"push", [](Words w) { return deploy_command(std::move(w), DeployMode::Push); }},
      {"activate", [](Words w) { return deploy_command(std::move(w), DeployMode::Activate); }},
      {"deploy", [](Words w) { return deploy_command(std::move(w), DeployMode::Deploy); }},
      {"stop", [](Words w) { return stop_start_command(std::move(w), "stop"); }},
      {"start", [](Words w) { return stop_start_command(std::move(w), "start"); }},
      {"rollback", rollback_command},
      {"watch", watch_command},
      {"status", status_command},
      {"enable", [](Words w) { return enable_command(std::move(w), true); }},
      {"disable", [](Words w) { return enable_command(std::move(w), false); }},
      {"connect", [](Words w) { return connect_command(std::move(w), true); }},
      {"disconnect", [](Words w) { return connect_command(std::move(w), false); }},
      {"add", add_command},
      {"set", set_command},
      {"unset", unset_command},
      {"rm", rm_command},
      {"describe",
       [](Words words) {
         // "--bundle" anywhere asks for the bundle writer; it stays among the words.
         if (std::find(words.begin(), words.end(), "--bundle") != words.end()) {
           return describe_bundle(std::move(words));
         }
         return describe_command(std::move(words));
       }},
      {"types", types_command},
      {"camera", camera_command},
      {"resolve", resolve_command},
      {"validate", validate_command},
      {"locate", locate_command},
      {"variant", variant_command},
      {"variable", variable_command},
      {"counters", counters_command},
      {"operator", operator_command},
      {"version", version_command},
      {"--version", version_command},
      {"-V", version_command},
      {"sign", sign_command},
      {"support", [](std::vector<std::string> words) { return support_entry(words); }},
      {"terms", [](std::vector<std::string> words) { return terms_command(words); }},
      {"graph", graph_command},
      {"ports", ports_command},
      {"trace", trace_command},
      {"results", results_command},
      {"show", show_command},
      {"explain", explain_command},
      {"check", check_command},
      {"comms", [](Words w) { return comms_command(std::move(w)); }},
      {"hmi", [](Words w) { return hmi_command(std::move(w)); }},
      {"expression", expression_command},
      {"audit", audit_command},
      {"licenses", licenses_command},
      {"layout", layout_command},
      {"draft", draft_command},
      {"new", new_command},
      {"lock", lock_command},
      {"pack", pack_command},
      {"unpack", unpack_command},
      {"examples", examples_command},
      {"rename", rename_command},
      {"outputs", outputs_command},
      {"source", source_command},
      {"comments", comments_command},
      {"fmt", fmt_command},
      {"diff", diff_command},
      {"bench", bench_command},
      {"replay", replay_command},
      {"tune", tune_command},
      {"preview", preview_command},
      {"model", model_command},
      {"calibrate", calibrate_command},
      {"pipelines", pipelines_command},
      {"browse", browse_command},
      {"dataset", dataset_command},
      {"docs", docs_command},
      {"serve", serve_command},
      {"agent", agent_command},
      {"target", target_command},
      {"mcp", mcp_command},
      {"assist", assist_command},
      {"node", node_command},
      {"gym", gym_command},
  };
  // Commands that take their words alone.
  static constexpr std::string_view kPlain[] = {
      "bench",     "browse",  "comments",  "dataset",  "diff",     "docs",   "fmt",
      "model",     "outputs", "pipelines", "preview",  "rename",   "replay", "source",
      "tune",      "serve",   "agent",     "rollback", "status",   "watch",  "camera",
      "calibrate", "comms",   "hmi",       "gym",      "examples",
  };
  for (std::string_view word : kPlain) {
    // A word built already has its entry above.
    if (std::none_of(table.begin(), table.end(),
                     [&](const CommandEntry& e) { return e.word == word; }))
      table.push_back({word, not_built(word)});
  }
  return table;
}

const Handler* find_handler(std::string_view word) {
  for (const CommandEntry& entry : command_table()) {
    if (entry.word == word) return &entry.handler;
  }
  return nullptr;
}

bool is_help_word(std::string_view word) {
  return word == "-h" || word == "--help";
}

int print_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = make_command_table();
  return table;
}

Error missing_command_error() {
  return Error(std::string(usage_text()), ErrorKind::Usage);
}

Error unknown_command_error(std::string_view message) {
  std::string text(message);
  text += "\n\n";
  text += usage_text();
  return Error(std::move(text), ErrorKind::Usage);
}

Result<int> dispatch_command(std::vector<std::string> args) {
  if (args.size() < 2) return missing_command_error();

  // Arguments are read as UTF-8 text; one that is not cannot be matched or shown reliably, so it
  // is refused by its position (the command word is argument 1) before any command runs.
  if (!utf8_valid(args[1])) return usage_error("argument 1 is not valid UTF-8 text");
  std::string word = args[1];
  set_command_word(word);
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (!utf8_valid(args[i])) {
      return usage_error("argument " + std::to_string(i) + " is not valid UTF-8 text");
    }
  }
  Words rest(std::make_move_iterator(args.begin() + 2), std::make_move_iterator(args.end()));

  if (word == "help" || is_help_word(word)) {
    if (rest.empty() || is_help_word(rest.front())) return print_line(usage_text());
    std::string lines = usage_lines_of(rest.front());
    if (lines.empty()) return unknown_command_error("unknown command '" + rest.front() + "'");
    return print_line(lines);
  }
  if (std::any_of(rest.begin(), rest.end(), [](const std::string& w) { return is_help_word(w); })) {
    std::string lines = usage_lines_of(word);
    if (!lines.empty()) return print_line(lines);
    // A word without usage lines (such as "-V") runs with the help word among its words.
  }

  const Handler* handler = find_handler(word);
  if (handler == nullptr) return unknown_command_error("unknown command '" + word + "'");
  return (*handler)(std::move(rest));
}

}  // namespace velmor::cli
