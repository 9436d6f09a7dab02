#include "cli/node/node_moves.hpp"

#include <algorithm>
#include <system_error>

#include "base/path_text.hpp"
#include "cli/node/node_chart.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

std::string slashed_path(const fs::path& path) {
  std::string text = path_utf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::optional<fs::path> node_folder_declaring(const fs::path& inspection, std::string_view type_id,
                                              const fs::path& passed_over) {
  for (const fs::path& folder : node_host::list_node_dirs(inspection)) {
    std::error_code ec;
    if (!passed_over.empty() && os::equivalent(folder, passed_over, ec)) continue;
    Result<std::string> id = node_type_id(folder);
    if (id.ok() && *id == type_id) return folder;
  }
  return std::nullopt;
}

}  // namespace velmor::cli
