// The records `pipeline.toml` is read into, the format gate on its raw text, and the reader that
// fills the records with the exact positions of whatever it refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor {

// The format this engine reads.
inline constexpr std::uint32_t kPipelineFormatVersion = 2;

// One `[[variant]]` table: a product of the line.
struct VariantSpec {
  std::string id;
  std::optional<std::string> label;
  std::map<std::string, toml::Value> set;  // `<node id>.<parameter path>` -> value, sorted
};

// One `[[variable]]` table.
struct VariableSpec {
  std::string name;
  std::string type;
  toml::Value initial;
  bool persistent = false;
};

// The `[flow]` table.
struct FlowSpec {
  std::string start;
};

// One `[[node]]` table.
struct NodeSpec {
  toml::Spanned<std::string> id;
  std::string type;
  std::optional<std::string> label;
  std::optional<toml::Value> next;
  std::optional<std::vector<std::string>> outputs;
  std::optional<bool> enabled;
  toml::Value params;     // a table; empty when not written
  toml::Value authority;  // a table; empty when not written
};

// The whole document.
struct PipelineFile {
  std::optional<std::string> default_variant;
  std::vector<toml::Spanned<VariantSpec>> variant;
  std::vector<VariableSpec> variable;
  std::optional<FlowSpec> flow;
  std::vector<NodeSpec> node;
};

// Reads the text into the records, or gives the first refusal with its position and key path.
Result<PipelineFile> pipeline_file_read(std::string_view text);

// The 1-based line of a byte offset: one more than the line feeds before it.
std::size_t line_of_offset(std::string_view text, std::size_t offset);

// The lines of many offsets in one text: its line feeds found once, each offset's line by a
// binary search, so that a pipeline of many nodes is numbered in linear time.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // As line_of_offset over the text.
  std::size_t line_of(std::size_t offset) const;

 private:
  std::vector<std::size_t> line_feeds_;
};

// The first line that is neither blank nor a comment, trimmed, a byte-order mark before the first
// line passed over; none when there is none.
std::optional<std::string_view> first_meaningful_line(std::string_view text);

// Whether the first meaningful line starts with `format_version`.
bool looks_like_pipeline(std::string_view text);

// Tests `format_version` on the raw text before anything is parsed: it must be the first key and
// equal to the format this engine reads. Failures are of kind UnreadableFormat.
Status pipeline_format_check(std::string_view text);

}  // namespace velmor
