// `velmor describe --bundle`: one Markdown briefing of an inspection for a chat with no tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// Every word after `describe`, `--bundle` among them.
Result<int> describe_bundle(std::vector<std::string> words);

// The node types a pipeline document uses: the string `type` of every table in its top-level
// `node` array, each once, in ascending byte order. The document is not checked otherwise.
std::vector<std::string> bundle_node_types(const toml::Value& document);

// The section of a Markdown text under the level-2 heading "## {heading}": from the heading line
// to the line before the next level-2 heading (or the end of the text), its last line break
// included. Fails with `the briefing has no section "{heading}"` when there is no such heading.
Result<std::string_view> guide_section(std::string_view text, std::string_view heading);

}  // namespace velmor::cli
