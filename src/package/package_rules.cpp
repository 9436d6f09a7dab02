/*
 * Decides from the text of a relative path alone whether a package carries that file. Both rules
 * split the path into parts and refuse draft names and dot-names directly under `nodes`. The slim
 * rule then limits `nodes` and `gym` further by depth. The parts are views into the caller's path,
 * which must outlive them.
 */
#include "package/package_rules.hpp"

namespace velmor {
namespace {

// A file or folder in `nodes` whose own name begins with '.', such as the bench folder.
bool in_hidden_node_folder(const std::vector<std::string_view>& parts) {
  return parts.size() >= 2 && parts[0] == "nodes" && !parts[1].empty() && parts[1].front() == '.';
}

bool in_nodes_or_gym(const std::vector<std::string_view>& parts) {
  return parts[0] == "nodes" || parts[0] == "gym";
}

}  // namespace

std::vector<std::string_view> relative_path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end to push the last part, so even an empty path gives one part and
  // callers can use parts[0] and parts.back().
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool is_draft_name(std::string_view name) {
  if (name.empty() || name.front() != '.') return false;
  // Without the size test, a shorter name would wrap the subtraction and make substr throw.
  return name.find(".draft.") != std::string_view::npos ||
         (name.size() >= 6 && name.substr(name.size() - 6) == ".draft");
}

bool path_components_ok(std::string_view path) {
  const auto parts = relative_path_parts(path);
  const std::size_t n = parts.size();
  if (is_draft_name(parts.back())) return false;
  if (n == 1) return true;
  if (in_hidden_node_folder(parts)) return false;
  if (n == 2) return true;
  if (n == 3) {
    if (parts[0] == "gym") return parts[2] == "gym.toml";
    if (parts[0] == "nodes") {
      return parts[2] == "node.toml" || parts[2] == "node.wasm" || parts[2] == "LIBRARIES.md";
    }
    return true;
  }
  // Four parts or more: nodes/a/src/x.cpp is dropped, docs/a/b/c.txt kept.
  return !in_nodes_or_gym(parts);
}

bool check_relative_path(std::string_view path) {
  if (path.empty()) return true;
  const auto parts = relative_path_parts(path);
  const std::size_t n = parts.size();
  if (n <= 1) return true;
  if (in_hidden_node_folder(parts)) return false;
  if (n == 2) return true;
  return !in_nodes_or_gym(parts);
}

bool package_keeps_file(bool full, std::string_view path) {
  if (!full) return path_components_ok(path);
  const auto parts = relative_path_parts(path);
  return !is_draft_name(parts.back()) && !in_hidden_node_folder(parts);
}

}  // namespace velmor
