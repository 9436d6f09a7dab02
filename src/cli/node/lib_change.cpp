#include "cli/node/lib_change.hpp"

#include <algorithm>
#include <chrono>

#include "base/files.hpp"
#include "base/path_text.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Long enough for a change that is ending to let go, short of a whole add (which may take
// minutes): the second change is refused with the holder's name rather than left hanging.
constexpr std::chrono::milliseconds kLibraryLockWait{2000};

}  // namespace

fs::path library_build_folder(const fs::path& node_folder) {
  fs::path nodes = node_folder.parent_path();
  if (nodes.empty()) nodes = "nodes";
  return nodes / ".target";
}

Result<StateFileLock> lock_node_libraries(const fs::path& node_folder) {
  const fs::path key = library_build_folder(node_folder) /
                       (utf8_path("libraries-" + path_utf8(node_folder.filename())));
  return lock_state_file(key, kLibraryLockWait);
}

std::string library_code_name(std::string name) {
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

Status write_node_cargo_toml(const fs::path& node_folder, const toml::Document& cargo_toml) {
  return write_file_atomic(node_folder / "Cargo.toml", cargo_toml.render());
}

}  // namespace velmor::cli
