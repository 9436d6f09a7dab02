#include "node_builder/library_source_copy.hpp"

#include <system_error>

#include "base/error.hpp"
#include "base/path_text.hpp"
#include "os/file_system.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;

Status copy_library_sources(const fs::path& source, const std::vector<ResolvedLibrary>& libraries,
                            const fs::path& into) {
  std::error_code code;
  os::create_directories(into, code);
  if (code) return os_error(code.value()).context("making " + path_utf8(into));
  for (const ResolvedLibrary& library : libraries) {
    const std::string folder = library.name + "-" + library.version;
    const fs::path from = source / utf8_path(folder);
    if (!os::is_directory(os::symlink_status(from, code))) {
      return Error(path_utf8(from) + " is not a folder of library sources, and " + library.label() +
                   " was resolved from it");
    }
    fs::copy(from, into / utf8_path(folder),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
    if (code) return os_error(code.value()).context("copying " + path_utf8(from));
  }
  return {};
}

}  // namespace velmor::node_builder
