/*
 * Shows or writes the notes of a pipeline and its nodes, depending on whether `--set` is given.
 * Reading turns the document into PipelineNotes and prints all of them or one node's, as text or
 * JSON. Writing opens the file for editing, makes the changed text and writes it back only if it
 * differs. Both ways look a node up with find_note, so an unknown id gets the same error with the
 * list of nodes.
 */
#include "cli/edit/comments_command.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "edit/canonical.hpp"
#include "edit/notes.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace {

using Words = std::vector<std::string>;

// The text a node's note shows: the note above it and the comments inside, a blank line between.
std::string shown_note(const NodeNote& node) {
  if (node.note.empty() && node.comments.empty()) return "(no comments)";
  if (node.note.empty()) return node.comments;
  if (node.comments.empty()) return node.note;
  return node.note + "\n\n" + node.comments;
}

// The node's notes, or the usage error that lists the nodes there are.
Result<const NodeNote*> find_note(const PipelineNotes& notes, const std::string& id) {
  const auto found = std::find_if(notes.nodes.begin(), notes.nodes.end(),
                                  [&](const NodeNote& n) { return n.id == id; });
  // The pointer leads into the caller's notes, which must outlive it. When an id occurs twice, the
  // first node is the one found.
  if (found != notes.nodes.end()) return &*found;
  std::vector<std::string> ids;
  for (const NodeNote& n : notes.nodes) ids.push_back(n.id);
  return usage_error("no node '" + id + "' in this pipeline. It has: " + join_texts(ids, ", "));
}

// The pipeline's own note is included even when a single node was asked for, unlike in the text
// form.
std::string notes_json(const PipelineNotes& notes, const std::vector<const NodeNote*>& shown) {
  nlohmann::json nodes = nlohmann::json::object();
  for (const NodeNote* node : shown) {
    // A second node of the same id does not replace the first.
    if (nodes.contains(node->id)) continue;
    nodes[node->id] = {{"above", node->note}, {"inside", node->comments}};
  }
  return json_text(nlohmann::json{{"nodes", std::move(nodes)}, {"pipeline", notes.pipeline}}) +
         "\n";
}

Result<int> read_comments(const std::optional<std::string>& pipeline_word,
                          const std::optional<std::string>& id, bool json) {
  VELMOR_TRY_ASSIGN(const auto opened, open_pipeline_document(pipeline_word));
  const std::filesystem::path& path = opened.first;
  const std::string& text = opened.second;
  VELMOR_TRY_ASSIGN(const PipelineNotes notes, with_context(node_notes_read(text), [&] {
                      return "reading the comments of " + path_utf8(path);
                    }));
  // These pointers refer to elements of the local `notes`, which is const and lives until the
  // output is printed, so they stay valid.
  std::vector<const NodeNote*> shown;
  if (id) {
    VELMOR_TRY_ASSIGN(const NodeNote* node, find_note(notes, *id));
    shown.push_back(node);
  } else {
    for (const NodeNote& node : notes.nodes) shown.push_back(&node);
  }
  if (json) {
    print_stdout(notes_json(notes, shown));
    return 0;
  }
  std::string out;
  // The pipeline's note and the heading lines belong to the full listing. When one node is named,
  // its note is printed without either.
  if (!id && !notes.pipeline.empty()) out += notes.pipeline + "\n\n";
  for (const NodeNote* node : shown) {
    if (!id) out += "── " + node->id + "\n";
    out += shown_note(*node) + "\n\n";
  }
  print_stdout(out);
  return 0;
}

Result<int> write_comment(const std::string& pipeline_word, const std::optional<std::string>& id,
                          const std::string& words) {
  // `path` and `text` below are references into `opened`, so it has to stay alive until the write
  // is done.
  VELMOR_TRY_ASSIGN(const LockedPipeline opened, open_pipeline_for_edit(pipeline_word));
  const std::filesystem::path& path = opened.path;
  const std::string& text = opened.text;
  if (id) {
    VELMOR_TRY_ASSIGN(const PipelineNotes notes, node_notes_read(text));
    // The note found is not used; the call is made for its error, so an unknown id stops here
    // before any text is changed. Without an id the note goes to the pipeline itself and there is
    // nothing to look up.
    VELMOR_CHECK(find_note(notes, *id));
  }
  VELMOR_TRY_ASSIGN(const std::string changed, node_note_set(text, id, words));
  const std::string label = id ? *id : "the pipeline";
  std::string status = "unchanged";
  // Setting a note to what it already says gives the same text. The file is then left alone and
  // the status stays "unchanged".
  if (changed != text) {
    VELMOR_CHECK(write_pipeline_checked(path, changed, "writing the note on " + label));
    status = "note written";
  }
  print_stdout(label + "\t" + status + "\n");
  return 0;
}

}  // namespace

Result<int> comments_command(Words words) {
  // The JSON flag is handled before the other words are read, because the option table below knows
  // only `--set`. It affects reading; a write prints the same status line either way.
  const bool json = take_json_flag(words);
  static constexpr OptionSpec kOptions[] = {{"--set", true}};
  const CommandWords read = read_command_words(std::move(words), kOptions);
  const std::optional<std::string> set = read.last_value("--set");
  // This is the case of `--set` with nothing after it. An empty argument is a value and passes,
  // since that is how a note is removed.
  if (read.has("--set") && !set) {
    return usage_error_str(
        "--set needs the words to write, as one argument; \"\" removes the note");
  }
  const Words& positional = read.positional;
  if (positional.size() > 2) {
    return usage_error("comments takes a pipeline and at most one node id; '" + positional[2] +
                       "' is one too many");
  }
  // A missing pipeline word is passed on as no value, which reading hands to
  // open_pipeline_document. Writing does not accept it: the file to change must be named.
  const std::optional<std::string> pipeline_word =
      positional.empty() ? std::nullopt : std::optional<std::string>(positional[0]);
  const std::optional<std::string> id =
      positional.size() < 2 ? std::nullopt : std::optional<std::string>(positional[1]);
  if (!set) return read_comments(pipeline_word, id, json);
  if (!pipeline_word) return usage_error_str("comments --set needs the pipeline to write to");
  return write_comment(*pipeline_word, id, *set);
}

}  // namespace velmor::cli
