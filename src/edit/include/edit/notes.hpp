// Node notes: the comment block written above a node's `[[node]]` header, and the pipeline's note
// at the top of the file. Read back with the other comments inside each node's block, and
// written or removed in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor {

struct NodeNote {
  std::string id;
  std::string note;      // the comment block above the node's header
  std::string comments;  // the comments inside the node's block and its sub-tables
};

struct PipelineNotes {
  std::string pipeline;
  std::vector<NodeNote> nodes;  // one per `[[node]]` with a text id, in document order
};

// Every note of the text; a text that is not TOML gives the parse error unchanged.
Result<PipelineNotes> node_notes_read(std::string_view text);

// Writes the note of the node `id` (the first with that id), or the pipeline's note without one;
// empty words remove it. An unchanged note gives the text back byte for byte. A file with CR LF
// line endings keeps them on every line.
Result<std::string> node_note_set(std::string_view text, const std::optional<std::string>& id,
                                  std::string_view words);

// The note a list of comment lines makes: no empty line at either end, never two in a row.
std::string note_from_lines(const std::vector<std::string>& lines);
// The comment lines of a decoration text, without `#`, one space after it and trailing spaces;
// blank lines as empty lines.
std::vector<std::string> comment_lines(std::string_view text);

}  // namespace velmor
