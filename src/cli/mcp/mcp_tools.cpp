#include "cli/mcp/mcp_tools.hpp"

#include <utility>

#include "base/path_text.hpp"
#include "cli/mcp/authoring_guide.hpp"
#include "cli/mcp/mcp_tool_steps.hpp"

namespace velmor::cli {
namespace {

nlohmann::json argument_list_schema() {
  return {{"type", "array"}, {"items", {{"type", "string"}}}};
}

nlohmann::json tool(std::string_view name, std::string description, nlohmann::json schema,
                    nlohmann::json annotations) {
  return {{"name", name},
          {"description", std::move(description)},
          {"inputSchema", std::move(schema)},
          {"annotations", std::move(annotations)}};
}

nlohmann::json changing() {
  return {{"readOnlyHint", false}, {"destructiveHint", false}};
}

nlohmann::json build_tools_list() {
  nlohmann::json editing = nlohmann::json::array();
  for (const std::string_view verb : kEditingVerbs) editing.push_back(verb);
  nlohmann::json list = nlohmann::json::array();
  list.push_back(tool("velmor_guide",
                      "How to author a Velmor inspection: the rules, the document's shape, and "
                      "every node type with what it needs. Read it once before changing anything.",
                      {{"type", "object"}, {"properties", nlohmann::json::object()}},
                      {{"readOnlyHint", true}}));
  list.push_back(tool(
      "velmor",
      R"(Run a velmor verb that reads, as a shell would: args ["validate", "seat", "--verbose"]. Verbs: )" +
          joined_verbs(kReadingVerbs) +
          ". `run` always runs with --author. Add --json to pick fields out. "
          "Paths are relative to the inspections folder.",
      {{"type", "object"},
       {"properties", {{"args", argument_list_schema()}}},
       {"required", {"args"}}},
      {{"readOnlyHint", true}}));
  list.push_back(tool(
      "velmor_edit",
      R"(Change an inspection's draft with a velmor verb: verb "set", pipeline "seat", args ["cam", "directory", "frames"]. Never the inspection itself; the person saves the draft in the editor. Answers with what changed and what `validate` says now. verb "source" with `document` replaces the whole draft, for the first version of a new inspection only.)",
      {{"type", "object"},
       {"properties",
        {{"verb", {{"type", "string"}, {"enum", std::move(editing)}}},
         {"pipeline", {{"type", "string"}}},
         {"args", argument_list_schema()},
         {"document", {{"type", "string"}}}}},
       {"required", {"verb", "pipeline"}}},
      changing()));
  list.push_back(tool("velmor_new",
                      "Make a new inspection: a folder with a minimal pipeline in it.",
                      {{"type", "object"},
                       {"properties", {{"name", {{"type", "string"}}}}},
                       {"required", {"name"}}},
                      changing()));
  return list;
}

std::string_view exit_label(std::int32_t code) {
  switch (code) {
    case 0:
      return "pass";
    case 1:
      return "fail";
    case 2:
      return "none: nothing was checked, or the answer cannot be believed";
    case 3:
      return "invalid";
    case 4:
      return "unparseable";
    case 5:
      return "the lockfile differs";
    case 7:
      return "hardware";
    case 64:
      return "usage: the arguments were wrong";
    case 69:
      return "not available on this machine";
    default:
      return "stopped";
  }
}

// A line feed and `output` without its trailing white space, when it holds more than that.
void append_output(std::string& text, std::string_view output) {
  const std::size_t end = output.find_last_not_of(" \t\r\n\v\f");
  if (end == std::string_view::npos) return;
  text += '\n';
  text += output.substr(0, end + 1);
}

ToolOutcome guide_tool(const std::filesystem::path& folder) {
  std::string text = "# Through MCP\n\nYou are reaching Velmor through tools, not a shell. ";
  text += kMcpToolsNote;
  text += " Paths are relative to ";
  text += path_utf8(folder);
  text += ".\n\n";
  text += authoring_guide();
  return {std::move(text), false};
}

}  // namespace

const std::string_view kMcpToolsNote =
    R"(Where the guide below says to run `velmor <verb> ...`, call the `velmor` tool with that argv, without the word velmor: `args: ["validate", "seat", "--verbose"]`. Where it says to change the document -- `add`, `set`, `rm`, editing the file -- call `velmor_edit`, which always writes the draft; `velmor new` is `velmor_new`. Nothing here saves the inspection: the person reviews the draft (`diff`) and presses Save in the Velmor editor. Where the guide says `AskUserQuestion`, ask in the conversation. Pictures are not available through these tools: use `locate` for where things are.)";

nlohmann::json mcp_tools_list() {
  static const nlohmann::json list = build_tools_list();
  return list;
}

ToolCallAnswer mcp_verb_tool(std::string_view name, const nlohmann::json& arguments,
                             const std::filesystem::path& folder) {
  return mcp_verb_tool(name, arguments, folder, ToolChildren{});
}

ToolCallAnswer mcp_verb_tool(std::string_view name, const nlohmann::json& arguments,
                             const std::filesystem::path& folder, const ToolChildren& children) {
  if (name == "velmor_guide") return guide_tool(folder);
  if (name == "velmor") return reading_tool(arguments, folder, children);
  if (name == "velmor_edit") return edit_tool(arguments, folder, children);
  if (name == "velmor_new") return new_tool(arguments, folder, children);
  return "there is no tool `" + std::string(name) +
         "`. There are velmor_guide, velmor, velmor_edit and velmor_new.";
}

ToolOutcome run_tool_verb(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                          const std::optional<std::string>& input) {
  return run_tool_verb(folder, argv, input, ToolChildren{});
}

ToolOutcome run_tool_verb(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                          const std::optional<std::string>& input, const ToolChildren& children) {
  Result<server::ChildOutput> ran = children.run(folder, argv, input, children.budget);
  if (!ran.ok()) return refused(ran.error().text());
  std::string text = "$ " + ran->command + "\nexit " + std::to_string(ran->exit) + " (" +
                     std::string(exit_label(ran->exit)) + ")";
  append_output(text, ran->out_text);
  append_output(text, ran->err_text);
  return {std::move(text), ran->exit == 64};
}

const nlohmann::json* tool_argument(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

ToolOutcome refused(std::string text) {
  return {std::move(text), true};
}

std::variant<std::vector<std::string>, ToolOutcome> string_list_arg(const nlohmann::json* args) {
  if (args == nullptr || !args->is_array()) {
    return refused(R"(`args` is a list of strings: ["validate", "seat"])");
  }
  std::vector<std::string> words;
  words.reserve(args->size());
  for (const nlohmann::json& entry : *args) {
    if (!entry.is_string()) return refused("every entry in `args` is a string");
    words.push_back(entry.get<std::string>());
  }
  return words;
}

}  // namespace velmor::cli
