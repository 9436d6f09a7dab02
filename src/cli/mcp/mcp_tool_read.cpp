// The `velmor` tool: one reading verb run as a child, after the checks that keep it reading and
// inside the inspections folder.
#include <algorithm>
#include <optional>
#include <utility>

#include "base/path_text.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/mcp/mcp_tool_steps.hpp"
#include "os/file_system.hpp"
#include "server/verb_route.hpp"

namespace velmor::cli {
namespace {

// Arguments that make a reading verb write, compared as whole words.
constexpr std::array<std::string_view, 12> kWritingOptions{
    "--output", "-o",    "--write",   "--state",   "--save",   "--keep",
    "--set",    "--all", "--discard", "--publish", "--online", "--report"};

// Verbs that change a document, whose refusal points at the edit tool.
constexpr std::array<std::string_view, 11> kDocumentVerbs{
    "add", "set",     "unset",  "connect", "disconnect", "rename",
    "rm",  "disable", "enable", "fmt",     "source"};

std::string verb_hint(std::string_view verb) {
  if (is_one_of(verb, kDocumentVerbs)) {
    return " `" + std::string(verb) + "` changes a document: call velmor_edit.";
  }
  if (verb == "new") return " Making an inspection is velmor_new.";
  return {};
}

// Whether `word`, taken as a path relative to the folder, leads out of it: absolute, climbing
// with "..", or an existing path (a link among them) whose real path lies elsewhere.
bool leads_outside(const std::string& word, const std::filesystem::path& folder,
                   const std::optional<std::filesystem::path>& real_folder) {
  if (word.starts_with('/')) return true;
  for (std::size_t start = 0;;) {
    const std::size_t end = word.find('/', start);
    if (std::string_view(word).substr(start, end - start) == "..") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (word.empty()) return false;
  const std::filesystem::path joined = folder / utf8_path(word);
  std::error_code unknown;
  if (!os::exists(os::symlink_status(joined, unknown))) return false;
  const std::optional<std::filesystem::path> real = real_path(joined);
  return !real || !real_folder || !lies_under(*real, *real_folder);
}

}  // namespace

ToolOutcome reading_tool(const nlohmann::json& arguments, const std::filesystem::path& folder,
                         const ToolChildren& children) {
  auto listed = string_list_arg(tool_argument(arguments, "args"));
  if (auto* refusal = std::get_if<ToolOutcome>(&listed)) return std::move(*refusal);
  auto& argv = std::get<std::vector<std::string>>(listed);
  if (argv.empty()) return refused(R"(args is empty. Start with the verb: ["validate", "seat"].)");

  const std::string verb = argv.front();
  if (!is_one_of(verb, kReadingVerbs)) {
    return refused("`" + verb + "` is not a verb this tool runs." + verb_hint(verb) +
                   " It runs: " + joined_verbs(kReadingVerbs) + ".");
  }
  for (const std::string& word : argv) {
    if (!is_one_of(word, kWritingOptions)) continue;
    std::string text = "`" + word + "` makes `" + verb + "` write, and this tool only reads.";
    if (verb == "outputs" || verb == "comments") {
      text += " To change them, call velmor_edit with verb \"" + verb + "\".";
    }
    return refused(std::move(text));
  }
  // `draft --save-as` copies the inspection into a new folder: a write, whatever `--at` says.
  if (verb == "draft" && std::ranges::find(argv, "--save-as") != argv.end()) {
    return refused("`--save-as` makes `draft` write, and this tool only reads.");
  }
  const std::optional<std::filesystem::path> real_folder = real_path(folder);
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (leads_outside(argv[i], folder, real_folder)) return outside_refusal(argv[i], folder);
  }
  if (verb == "run" && std::ranges::find(argv, "--author") == argv.end()) {
    argv.emplace_back("--author");
  }
  if (std::optional<std::string> refusal = server::refuse_unending_verb(argv)) {
    return refused(std::move(*refusal));
  }
  return run_tool_verb(folder, argv, std::nullopt, children);
}

}  // namespace velmor::cli
