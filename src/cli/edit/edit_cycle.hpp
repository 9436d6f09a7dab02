// The edit cycle every verb that rewrites pipeline.toml goes through: open the file, change its
// text in place, write it back only when the engine can still load it, print one result line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

// What the cycle hands an edit: the file it opened and its whole text, and the inspection's
// node-type registry when the edit asked for one.
struct EditInput {
  const std::filesystem::path& path;
  const std::string& text;
  const NodeRegistry* registry = nullptr;
};

// What an edit gives back.
struct EditAnswer {
  std::optional<std::string>
      text;            // the new text; none when nothing changed and nothing is written
  std::string change;  // names the edit in the guarded write's refusal
  std::string line;    // the result line, without its line break
};

using EditStep = std::function<Result<EditAnswer>(const EditInput&)>;
// Work that follows a written edit (the other files it carries over to), given the pipeline's
// path; it gives what is added to the result line.
using FollowStep = std::function<Result<std::string>(const std::filesystem::path&)>;

// Opens the pipeline the word names, builds the registry when asked, applies the edit and, when
// it changed something, writes the new text through the guarded write; then prints the result
// line. A refusal of the edit itself is an ordinary failure (exit 3), also when the file is not
// TOML; the guarded write's refusal keeps its loader's kind. A follow step runs after the write,
// before the line; its failure ends the verb with the pipeline already written.
Result<int> run_edit_cycle(const std::optional<std::string>& pipeline_word, bool needs_registry,
                           const EditStep& edit, const FollowStep& follow = {});

// The outputs a node just added starts with, written into the text as its `outputs`: the ports
// its type marks `starts_on`, in the node's port order, or its first port alone when none is
// marked. The text is given back unchanged when it does not load strictly, the node has at most
// one output port, or every port is marked.
Result<std::string> add_starting_outputs(
    std::string_view text, std::string_view id, const NodeRegistry& registry,
    const std::optional<std::filesystem::path>& folder = std::nullopt);

// The text between backticks, as a result line names what it changed.
std::string ticked(std::string_view text);

// The words of a verb that takes no options: exactly `count` positional arguments. Fewer give
// `needs`; more give "unexpected argument '{}'" and, when there is one, the verb's own sentence.
Result<std::vector<std::string>> exact_words(std::vector<std::string> words, std::size_t count,
                                             std::string_view needs,
                                             std::string_view extra_sentence = {});

}  // namespace velmor::cli
