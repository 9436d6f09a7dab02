#include "cli/edit/edit_cycle.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/unicode.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "edit/edit_arrows.hpp"
#include "edit/edit_nodes.hpp"
#include "edit/edit_params.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// The same failure with an ordinary kind: an edit that refuses (the file is not TOML among its
// reasons) ends the verb with exit 3, whatever kind the reader below it chose.
Error ordinary_failure(const Error& failure) {
  if (!failure.is_unreadable_format()) return failure;
  Error out(failure.root(), ErrorKind::Other);
  for (const std::string& cause : failure.causes()) out.cause(cause);
  const std::vector<std::string>& contexts = failure.contexts();
  for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) out.context(*it);
  return out;
}

void print_result_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

std::string ticked(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

// The words of a verb that takes no options: exactly `count` positional arguments. Fewer give
// `needs`; more give "unexpected argument '{}'" and, when there is one, the verb's own sentence.
Result<Words> exact_words(Words words, std::size_t count, std::string_view needs,
                          std::string_view extra_sentence = {}) {
  if (words.size() < count) return usage_error_str(needs);
  if (words.size() > count) {
    std::string message = "unexpected argument '" + words[count] + "'";
    if (!extra_sentence.empty()) {
      message += ". ";
      message += extra_sentence;
    }
    return usage_error(std::move(message));
  }
  return words;
}

}  // namespace

Result<int> run_edit_cycle(const std::optional<std::string>& pipeline_word, bool needs_registry,
                           const EditStep& edit, const FollowStep& follow) {
  VELMOR_TRY_ASSIGN(auto opened, open_pipeline_document(pipeline_word));
  const auto& [path, text] = opened;
  std::optional<NodeRegistry> registry;
  if (needs_registry) {
    VELMOR_TRY_ASSIGN(registry, node_registry_for(path));
  }
  Result<EditAnswer> answer = edit(EditInput{path, text, registry ? &*registry : nullptr});
  if (!answer.ok()) return ordinary_failure(answer.error());
  if (answer->text) {
    // The guarded write builds the same registry for the path; one built here serves both.
    VELMOR_CHECK(registry ? write_pipeline_checked(path, *answer->text, answer->change, *registry)
                          : write_pipeline_checked(path, *answer->text, answer->change));
  }
  if (follow) {
    VELMOR_TRY_ASSIGN(const std::string more, follow(path));
    answer->line += more;
  }
  print_result_line(answer->line);
  return 0;
}

Result<std::string> add_starting_outputs(std::string_view text, std::string_view id,
                                         const NodeRegistry& registry,
                                         const std::optional<fs::path>& folder) {
  // A strict load with a fresh context: the ports a node has can hang on its settings.
  Result<Pipeline> loaded =
      pipeline_load(PipelineSource::text(text, folder), registry, PipelineLoadOptions{});
  if (!loaded.ok()) return std::string(text);
  const std::vector<NodeEntry>& nodes = loaded->graph.nodes;
  const auto node =
      std::find_if(nodes.begin(), nodes.end(), [id](const NodeEntry& n) { return n.id == id; });
  if (node == nodes.end() || node->outputs.size() <= 1) return std::string(text);
  const Manifest* manifest = manifest_registry_get(registry.manifests, node->type_id);
  std::vector<std::string> chosen;
  for (const PortDecl& port : node->outputs) {
    if (manifest == nullptr) break;
    const bool marked =
        std::any_of(manifest->port.begin(), manifest->port.end(),
                    [&](const PortSpec& spec) { return spec.name == port.name && spec.starts_on; });
    if (marked) chosen.push_back(port.name);
  }
  if (chosen.size() == node->outputs.size()) return std::string(text);
  if (chosen.empty()) chosen.push_back(node->outputs.front().name);
  return edit_set_outputs(text, id, chosen);
}

Result<int> add_command(Words words) {
  static constexpr OptionSpec kOptions[] = {{"--next", true}, {"--set", true}, {"--inputs", false}};
  const CommandWords read = read_command_words(std::move(words), kOptions);
  std::vector<SettingText> settings;
  for (const OptionWord& option : read.options) {
    if (option.name == "--inputs") {
      return usage_error_str(
          "`--inputs` is gone. An arrow out is `--next <node>`, and what a node reads is a "
          "parameter: `--set image=cam.image`.");
    }
    if (option.name != "--set") continue;
    const std::string word = option.value.value_or("");
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      return usage_error("--set takes `path=value`, not `" + word + "`");
    }
    settings.emplace_back(trim(std::string_view(word).substr(0, equals)),
                          trim(std::string_view(word).substr(equals + 1)));
  }
  if (read.positional.size() != 3) return usage_error_str("add needs <pipeline> <id> <type>");
  const std::string& id = read.positional[1];
  const std::string& type = read.positional[2];
  const std::optional<std::string> next = read.last_value("--next");

  return run_edit_cycle(read.positional[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(const std::string added,
                      edit_add_node(in.text, id, type, next, settings, in.registry->manifests));
    VELMOR_TRY_ASSIGN(std::string text,
                      add_starting_outputs(added, id, *in.registry, pipeline_folder(in.path)));
    return EditAnswer{std::move(text), "adding " + ticked(id), id + "\t" + type};
  });
}

Result<int> set_command(Words words) {
  VELMOR_TRY_ASSIGN(
      const Words args,
      exact_words(std::move(words), 4, "set needs <pipeline> <node> <param.path> <value>",
                  "A value with spaces in it needs quoting."));
  const std::string& node = args[1];
  const std::string& path = args[2];
  const std::string& value = args[3];
  return run_edit_cycle(args[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(SetParamOutcome set,
                      edit_set_param(in.text, node, path, value, in.registry->manifests));
    const std::string name = node + "." + path;
    std::string line = name + "\t" + set.old_value.value_or("(default)") + " -> " + set.new_value;
    return EditAnswer{std::move(set.text), ticked(name + " = " + value), std::move(line)};
  });
}

Result<int> unset_command(Words words) {
  VELMOR_TRY_ASSIGN(const Words args,
                    exact_words(std::move(words), 3, "unset needs <pipeline> <node> <param.path>",
                                "`unset` takes no value: it puts the default back."));
  const std::string name = args[1] + "." + args[2];
  return run_edit_cycle(args[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(UnsetParamOutcome unset,
                      edit_unset_param(in.text, args[1], args[2], in.registry->manifests));
    if (!unset.old_value) return EditAnswer{std::nullopt, {}, name + "\t(default), unchanged"};
    return EditAnswer{std::move(unset.text), "unsetting " + ticked(name),
                      name + "\t" + *unset.old_value + " -> (default)"};
  });
}

Result<int> rm_command(Words words) {
  VELMOR_TRY_ASSIGN(const Words args, exact_words(std::move(words), 2, "rm needs <pipeline> <id>"));
  const std::string& id = args[1];
  return run_edit_cycle(args[0], false, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(std::string text, edit_remove_node(in.text, id));
    return EditAnswer{std::move(text), "removing " + ticked(id), "removed " + id};
  });
}

Result<int> connect_command(Words words, bool connect) {
  static constexpr OptionSpec kOptions[] = {{"--branch", true}, {"--start", false}};
  const CommandWords read = read_command_words(std::move(words), kOptions);
  const std::optional<std::string> branch = read.last_value("--branch");
  const std::vector<std::string>& args = read.positional;

  if (read.has("--start")) {
    if (!connect || args.size() != 2 || branch) {
      return usage_error_str(
          "connect --start needs <pipeline> <to>: the node the flow starts at. It takes no "
          "<from> and no --branch, and there is no disconnect for it -- the flow always starts "
          "somewhere");
    }
    const std::string& to = args[1];
    return run_edit_cycle(args[0], false, [&](const EditInput& in) -> Result<EditAnswer> {
      VELMOR_TRY_ASSIGN(std::string text, edit_set_start(in.text, to));
      return EditAnswer{std::move(text), "starting the flow at " + ticked(to), "start\t+ " + to};
    });
  }

  if (connect) {
    if (args.size() != 3) return usage_error_str("connect needs <pipeline> <from> <to>");
    const std::string& from = args[1];
    const std::string& to = args[2];
    return run_edit_cycle(args[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
      VELMOR_TRY_ASSIGN(std::string text,
                        edit_connect(in.text, from, to, branch, in.registry->manifests));
      if (!branch) {
        return EditAnswer{std::move(text), "drawing " + ticked(from) + " -> " + ticked(to),
                          from + "\t+ " + to};
      }
      return EditAnswer{std::move(text),
                        "drawing " + ticked(from) + " -" + *branch + "-> " + ticked(to),
                        from + "\t+ " + *branch + " -> " + to};
    });
  }

  if (args.size() != 2) return usage_error_str("disconnect needs <pipeline> <from>");
  const std::string& from = args[1];
  return run_edit_cycle(args[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(std::string text,
                      edit_set_next(in.text, from, branch, in.registry->manifests));
    if (!branch) {
      return EditAnswer{std::move(text), "rubbing out the arrow out of " + ticked(from),
                        from + "\t- (flow ends here)"};
    }
    return EditAnswer{std::move(text),
                      "rubbing out " + ticked(from) + "'s " + ticked(*branch) + " arrow",
                      from + "\t- " + *branch};
  });
}

Result<int> enable_command(Words words, bool on) {
  const std::string verb = on ? "enable" : "disable";
  VELMOR_TRY_ASSIGN(
      const Words args,
      exact_words(std::move(words), 2, verb + " needs <pipeline> <id>",
                  ticked(verb) + " takes one node: `velmor " + verb + " <pipeline> <id>`."));
  const std::string& id = args[1];
  const std::string state = on ? "on" : "off";
  return run_edit_cycle(args[0], false, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(EditOutcome outcome, edit_set_enabled(in.text, id, on));
    if (!outcome.changed) return EditAnswer{std::nullopt, {}, id + "\t" + state + ", unchanged"};
    const std::string change =
        on ? "switching " + ticked(id) + " back on" : "switching " + ticked(id) + " off";
    return EditAnswer{std::move(outcome.text), change, id + "\t" + state};
  });
}

}  // namespace velmor::cli
