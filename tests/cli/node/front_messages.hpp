// The refusal of a word that names no node folder, as the node commands give it.
#pragma once

#include <string>

namespace velmor::cli {

// The message for `word`; `hint` is the ending after "makes one." (empty when there is none).
inline std::string not_a_node_message(const std::string& word, const std::string& hint = {}) {
  return word +
         " is not a node: it has no node.toml. A node is a folder under `nodes/` beside the "
         "pipeline; `velmor node new <pipeline> <publisher/name>` makes one." +
         hint;
}

// The hint when `nodes/<word>` is a node.
inline std::string node_name_hint(const std::string& nodes_word) {
  return " `" + nodes_word + "` is one: give the folder, not the node's name.";
}

}  // namespace velmor::cli
