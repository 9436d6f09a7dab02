// `velmor node open`: the node's folder in VS Code, started through its `code` command.
#include <fmt/format.h>

#include "base/path_text.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_host/plugin_nodes.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {

namespace {

// The folder as `code` is given it: the current folder as ".", and a relative path that begins
// with "-" behind "./", so that it is never read as an option.
std::string folder_word(const std::filesystem::path& folder) {
  if (folder.empty()) return ".";
  std::string word = path_utf8(folder);
  if (word.front() == '-') word.insert(0, "./");
  return word;
}

}  // namespace

Result<int> node_open(const std::string& node_folder) {
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, resolve_node_dir(node_folder));
  platform::ChildSpec spec;
  spec.argv = {"code", folder_word(folder)};
  spec.search_path = true;
  // VS Code stays open after this command ends: the child runs in a session of its own and is
  // let go once started, never waited for.
  spec.detached = true;
  Result<platform::ContainedChild> started = platform::ContainedChild::start(spec);
  if (!started.ok()) {
    return Error(fmt::format(
        "VS Code's `code` command is not on this machine's PATH. In VS Code, the command "
        "palette's \"Shell Command: Install 'code' command in PATH\" adds it; or open {} yourself.",
        path_utf8(folder)));
  }
  started->disown();
  print_stderr(fmt::format("opened {} in VS Code\n", node_host::node_dir_display(folder)));
  return 0;
}

}  // namespace velmor::cli
