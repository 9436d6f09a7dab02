// The `velmor_edit` tool (an editing verb on an inspection's draft, made first when there is
// none, then `validate` on it) and the `velmor_new` tool.
#include <utility>

#include "base/path_text.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/mcp/mcp_tool_steps.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {
namespace {

// A missing argument and one of the wrong type both become an empty string, which the callers' own
// checks then refuse.
std::string text_or_empty(const nlohmann::json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Looks at the name alone: ".pipeline.draft.toml" counts, "pipeline.toml" does not. edit_tool uses
// it to edit a draft directly instead of making a draft of a draft.
bool is_draft_name(const std::filesystem::path& file) {
  const std::string name = path_utf8(file.filename());
  return name.starts_with('.') && name.ends_with(".draft.toml");
}

}  // namespace

// Resolves links and ".." steps against the disk, which works only for a path that exists. An
// empty result therefore also covers a missing file, and edit_tool refuses in that case.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::error_code failed;
  std::filesystem::path real = os::canonical(path, failed);
  if (failed) return std::nullopt;
  return real;
}

ToolOutcome outside_refusal(std::string_view given, const std::filesystem::path& folder) {
  return refused(std::string(given) + " is outside " + path_utf8(folder) +
                 ", the folder this server was started for.");
}

// Runs in a fixed order: check the arguments, resolve the inspection and confirm it lies in the
// folder, find or make its draft, edit the draft, validate it. Nothing is run or written until the
// arguments and the location have passed, and the edit is aimed at the draft, not at the
// inspection's own file.
ToolOutcome edit_tool(const nlohmann::json& arguments, const std::filesystem::path& folder,
                      const ToolChildren& children) {
  const std::string verb = text_or_empty(tool_argument(arguments, "verb"));
  if (!is_one_of(verb, kEditingVerbs)) {
    return refused("`" + verb + "` is not a verb velmor_edit runs. It runs: " +
                   joined_verbs(kEditingVerbs) + ".");
  }
  const nlohmann::json* pipeline_value = tool_argument(arguments, "pipeline");
  if (pipeline_value == nullptr || !pipeline_value->is_string()) {
    return refused(R"(`pipeline` names the inspection: "seat", or "seat/pipeline.toml".)");
  }
  const std::string pipeline = pipeline_value->get<std::string>();
  std::vector<std::string> args;
  if (const nlohmann::json* given = tool_argument(arguments, "args")) {
    // The variant holds either the list or a ready refusal, which is returned as it is. Absent
    // `args` simply leave the list empty.
    auto listed = string_list_arg(given);
    if (auto* refusal = std::get_if<ToolOutcome>(&listed)) return std::move(*refusal);
    args = std::move(std::get<std::vector<std::string>>(listed));
  }
  // A `document` that is not a string counts as absent, so with verb "source" it ends in the
  // second refusal below.
  std::optional<std::string> document;
  if (const nlohmann::json* given = tool_argument(arguments, "document");
      given != nullptr && given->is_string()) {
    document = given->get<std::string>();
  }
  if (document && verb != "source") {
    return refused(R"(`document` goes with verb "source", which replaces the whole draft.)");
  }
  if (!document && verb == "source") {
    return refused(
        R"(verb "source" replaces the whole draft, so it needs the new text in `document`.)");
  }

  // Joining an absolute path discards `folder`, and ".." steps can climb out of it, so the joined
  // text proves nothing about the place. The test is made afterwards on real paths on both sides,
  // which also keeps it right when the folder itself is reached through a link.
  Result<std::filesystem::path> resolved = pipeline_arg(path_utf8(folder / utf8_path(pipeline)));
  if (!resolved.ok()) return refused(resolved.error().text());
  const std::optional<std::filesystem::path> real_folder = real_path(folder);
  const std::optional<std::filesystem::path> file = real_path(*resolved);
  if (!real_folder || !file || !lies_under(*file, *real_folder)) {
    return outside_refusal(pipeline, folder);
  }

  std::filesystem::path target = *file;
  if (!is_draft_name(*file)) {
    target = pipeline_draft_path(*file);
    std::error_code unknown;
    // symlink_status does not follow links, so a dangling link counts as an existing draft. No
    // draft is then made through it, and the real_path check below refuses it.
    if (!os::exists(os::symlink_status(target, unknown))) {
      ToolOutcome made = run_tool_verb(folder, {"draft", path_utf8(*file)}, std::nullopt, children);
      // Success needs both a clean outcome and the file in place, since the edit that follows
      // relies on the draft being there.
      if (made.is_error || !os::exists(target, unknown)) {
        return refused("no draft could be made of " + pipeline + ":\n" + made.text);
      }
    }
    // A draft that is a link to somewhere else would have the edit write there.
    const std::optional<std::filesystem::path> real_target = real_path(target);
    if (!real_target || !lies_under(*real_target, *real_folder)) {
      return outside_refusal(pipeline, folder);
    }
  }

  std::vector<std::string> argv{verb, path_utf8(target)};
  // For "source" the text travels beside the command line as run_tool_verb's document argument,
  // and `--write` is the only extra word. `args` is used for the other verbs only.
  if (document) {
    argv.emplace_back("--write");
  } else {
    argv.insert(argv.end(), args.begin(), args.end());
  }
  ToolOutcome edited = run_tool_verb(folder, argv, document, children);
  // A failed edit is returned alone, as validating after it would say nothing about the change
  // asked for.
  if (edited.is_error) return edited;
  const ToolOutcome checked =
      run_tool_verb(folder, {"validate", path_utf8(target), "--verbose"}, std::nullopt, children);
  // Not an error even when validation finds faults: the edit did take place, and the findings in
  // the text tell the caller what to mend next.
  return {edited.text + "\n\nvalidate, after:\n" + checked.text, false};
}

ToolOutcome new_tool(const nlohmann::json& arguments, const std::filesystem::path& folder,
                     const ToolChildren& children) {
  // The name must be a single path step, so that the new folder lands directly in the inspections
  // folder. "a/b" and "..\a" are refused for their separators, and "C:a" for its colon, which on
  // Windows names a drive.
  const std::string name = text_or_empty(tool_argument(arguments, "name"));
  // A name beginning with "-" would reach the child as an option rather than a folder name.
  if (name.empty() || name == "." || name == ".." || name.starts_with('-') ||
      name.find_first_of("/\\:") != std::string::npos) {
    return refused("`" + name +
                   R"(` is not a folder name. Give one word for the inspection: "seat_check".)");
  }
  return run_tool_verb(folder, {"new", name}, std::nullopt, children);
}

}  // namespace velmor::cli
