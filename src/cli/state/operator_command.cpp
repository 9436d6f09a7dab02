/*
 * Lists the parameters a pipeline lets the floor change, and sets or resets one of them in the
 * state store without editing the pipeline. Operands are taken off the front of the words, the
 * rest is parsed as run options, and the pipeline is loaded with those. A change must name an
 * existing node and a granted parameter, both settled from the pipeline alone, before the store's
 * turn begins. Adjustments are keyed by the whole `<node>.<param>` text, so a reset finds what a
 * set stored under the same target.
 */
#include "cli/state/operator_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "manifest/manifest_query.hpp"
#include "pipeline/authority.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/home.hpp"
#include "records/state_lock.hpp"
#include "records/state_store.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// Empty when the grant has no bound, which leaves its column in the listing blank but still
// present.
std::string range_text(const AuthorityDecl& decl) {
  if (decl.min && decl.max) return number_text(*decl.min) + ".." + number_text(*decl.max);
  if (decl.min) return ">=" + number_text(*decl.min);
  if (decl.max) return "<=" + number_text(*decl.max);
  return "";
}

Result<int> list_grants(const Pipeline& pipeline, const fs::path& path) {
  std::string out;
  // Nodes and sources are matched by index, so the loop stops at the end of the shorter list.
  for (std::size_t i = 0; i < pipeline.graph.nodes.size() && i < pipeline.sources.size(); ++i) {
    for (const auto& [param, decl] : pipeline.sources[i].authority) {
      out += pipeline.graph.nodes[i].id + "." + param + '\t' +
             std::string(operator_grant_word(decl.op)) + '\t' + range_text(decl) + '\t' +
             decl.reason.value_or("") + '\n';
    }
  }
  print_to(stdout, out);
  if (out.empty()) {
    // Goes to stderr so that a script reading the tab-separated rows sees no rows rather than a
    // sentence; the exit code is still 0.
    print_to(stderr, path_utf8(path) +
                         ": nothing is granted to the floor. A parameter with no "
                         "`[node.authority.…]` block cannot be written from an operator view. Add "
                         "one to the pipeline for each setting the floor may change.\n");
  }
  return 0;
}

// The store the context was opened with must have a file, or the change would last nowhere.
Status require_store_file(const StateStore& store, std::string_view doing) {
  if (store.path) return ok();
  return usage_error(std::string(doing) +
                     " needs the store it is kept in: pass --state <file> or set VELMOR_STATE");
}

}  // namespace

// `5` becomes an integer, `true` a boolean and `"5"` in quotes a string, while a bare word such as
// `fast` is no TOML value and falls through to the string case. An operator therefore need not
// quote plain text.
toml::Value operator_value(const std::string& text) {
  if (Result<toml::Value> document = toml::parse_value("x = " + text); document.ok()) {
    if (document->is_table()) {
      if (const toml::Value* x = document->as_table().find("x")) return *x;
    }
  }
  return toml::Value::string(text);
}

Result<int> operator_command(std::vector<std::string> words) {
  std::string sub = "list";
  std::size_t at = 0;
  if (!words.empty()) {
    sub = words[0];
    at = 1;
    // A pipeline path given first lands here as the subcommand, which is why the message repeats
    // it after `list`.
    if (sub != "list" && sub != "set" && sub != "reset") {
      return usage_error("unknown operator subcommand '" + sub +
                         "'. The pipeline goes after the subcommand: `velmor operator list " + sub +
                         "`. Try `list`, `set <node>.<param> <value>` or `reset <node>.<param>`.");
    }
  }
  // In `set cam.gain 5 line.toml` the first two words after `set` are operands and `line.toml`
  // goes on to the run options. Operands must therefore come straight after the subcommand.
  const std::size_t wanted = sub == "set" ? 2 : (sub == "reset" ? 1 : 0);
  std::vector<std::string> taken;
  while (taken.size() < wanted && at < words.size()) taken.push_back(words[at++]);
  std::vector<std::string> rest(std::make_move_iterator(words.begin() + at),
                                std::make_move_iterator(words.end()));

  VELMOR_TRY_ASSIGN(const RunOptions options, parse_run_options(std::move(rest), false));
  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, load_for_run(options, context));
  if (sub == "list") return list_grants(pipeline, options.pipeline);

  if (taken.empty()) return usage_error("operator " + sub + " needs <node>.<param.path>");
  const std::string& target = taken[0];
  // Split at the first dot, because a parameter path may hold more: `cam.roi.width` gives node
  // `cam` and parameter `roi.width`.
  const std::size_t dot = target.find('.');
  if (dot == std::string::npos) {
    return usage_error("`" + target + "` needs to be <node>.<param.path>");
  }
  const std::string node_id = target.substr(0, dot);
  const std::string param = target.substr(dot + 1);
  // The node count serves as "not found", being one past the last valid index.
  std::size_t index = pipeline.graph.nodes.size();
  for (std::size_t i = 0; i < pipeline.graph.nodes.size(); ++i) {
    if (pipeline.graph.nodes[i].id == node_id) {
      index = i;
      break;
    }
  }
  if (index == pipeline.graph.nodes.size() || index >= pipeline.sources.size()) {
    return Error("no node '" + node_id + "' in this pipeline");
  }
  const AuthorityGrants& grants = pipeline.sources[index].authority;
  // The path must equal a granted one exactly; a grant on `roi` does not cover `roi.width`.
  // Without a grant the change is refused, and the message lists what this node does grant.
  const auto grant = grants.find(param);
  if (grant == grants.end()) {
    std::string granted;
    for (const auto& [path, decl] : grants) {
      if (!granted.empty()) granted += ", ";
      granted += node_id + "." + path;
    }
    return Error("`" + target + "` is not granted to the floor. This pipeline grants: " +
                 (granted.empty() ? std::string("nothing") : granted) +
                 ".\nA parameter with no `[node.authority." + param +
                 "]` block cannot be written from an operator view: one that could write any "
                 "parameter would change the inspection outside version control. Add the block "
                 "to the pipeline to grant it.");
  }
  const AuthorityDecl& decl = grant->second;
  StateStore& store = *context.state;
  // Taken in afresh and written back under the store's lock, the one each frame of a run takes.
  VELMOR_TRY_ASSIGN(const StateFileLock turn, state_store_begin_turn(store, kStateLockWait));

  if (sub == "set") {
    if (taken.size() < 2) return usage_error("operator set needs a value");
    toml::Value value = operator_value(taken[1]);
    // Checked against the grant before the store is changed, and the grant's reason, if it has
    // one, is put in front of the refusal.
    Status allowed = authority_check(decl, value);
    if (!allowed.ok()) {
      return std::move(allowed).error().context(
          decl.reason ? "`" + target + "` is bounded because " + *decl.reason : "`" + target + "`");
    }
    VELMOR_CHECK(require_store_file(store, "operator set"));
    // Taken now because the value is moved into the store on the next line.
    const std::string shown = toml_inline_text(value);
    state_set_adjustment(store, target, std::move(value));
    VELMOR_CHECK(state_store_write(store));
    print_to(stdout, target + '\t' + shown + '\n');
    return 0;
  }

  // This kind of grant clears a running count instead of an adjustment, so it works on the store's
  // counters.
  if (decl.op == OperatorGrant::reset) {
    if (!store.path) {
      return usage_error(
          "resetting a count needs the store it is kept in: pass --state <file> or set "
          "VELMOR_STATE");
    }
    // The counter is named by the parameter's own setting when that is a non-empty string,
    // otherwise by the node id. With node `n` and setting `total` the counter is `total`; with no
    // setting it is `n`.
    std::string counter = node_id;
    if (const toml::Value* setting = setting_at(pipeline.graph.nodes[index].params, param)) {
      if (setting->is_string() && !setting->as_string().empty()) counter = setting->as_string();
    }
    // A counter the store does not have is no error here, and is reported as already zero.
    const bool was_there = state_reset_counter(store, counter);
    VELMOR_CHECK(state_store_write(store));
    print_to(stderr, "reset `" + counter + "` from the floor (" + target + ")\n");
    print_to(stdout, counter + '\t' + (was_there ? "reset" : "already zero") + '\n');
    return 0;
  }
  VELMOR_CHECK(require_store_file(store, "putting an adjustment back"));
  // Removes the stored adjustment rather than writing the old value over it, so the setting
  // follows the pipeline again, later edits included.
  const bool was_there = state_clear_adjustment(store, target);
  VELMOR_CHECK(state_store_write(store));
  print_to(stdout, target + '\t' +
                       (was_there ? "back to the deployed value" : "already the deployed value") +
                       '\n');
  return 0;
}

}  // namespace velmor::cli
