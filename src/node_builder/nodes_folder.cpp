#include "node_builder/nodes_folder.hpp"

#include <system_error>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "os/file_system.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;

namespace {

// A new nodes/.gitignore: the three working folders every node shares.
constexpr std::string_view kNodesGitignore =
    "# Written by `velmor node build`: the SDK it builds against, cargo's cache, and the\n"
    "# bench each node is tried in.\n"
    ".sdk/\n"
    ".target/\n"
    ".bench/\n";

constexpr std::string_view kBenchLine = ".bench/";

bool has_bench_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (trim(text.substr(0, end)) == kBenchLine) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

fs::path nodes_folder_of(const fs::path& node_folder) {
  // A root or an empty path has no parent to speak of.
  if (!node_folder.has_relative_path()) return "nodes";
  const fs::path parent = node_folder.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

Status write_if_changed(const fs::path& path, std::string_view text) {
  Result<std::string> old = read_text_file(path);
  if (old.ok() && *old == text) return ok();
  if (path.has_parent_path()) {
    std::error_code error;
    os::create_directories(path.parent_path(), error);
    if (error) return os_error(error.value());
  }
  return write_file_atomic(path, text);
}

Status ensure_nodes_gitignore(const fs::path& nodes_folder) {
  const fs::path file = nodes_folder / ".gitignore";
  Result<std::string> old = read_text_file(file);
  if (!old.ok()) {
    // Only a missing file is written afresh: one that is there but cannot be read stays as it
    // is, and the failure says why.
    std::error_code error;
    if (os::symlink_status(file, error).type() != fs::file_type::not_found) {
      return std::move(old).error();
    }
    return write_if_changed(file, kNodesGitignore);
  }
  if (has_bench_line(*old)) return ok();
  std::string text = std::move(*old);
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += kBenchLine;
  text += '\n';
  return write_if_changed(file, text);
}

}  // namespace velmor::node_builder
