#include "platform/program_search.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "base/path_text.hpp"
#include "os/file_system.hpp"
#include "platform/environment_path.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr fs::path::value_type kListSeparator = L';';
#else
constexpr fs::path::value_type kListSeparator = ':';
#endif

}  // namespace

fs::path program_file_name(std::string_view name) {
#ifdef _WIN32
  return utf8_path(std::string(name) + ".exe");
#else
  return utf8_path(name);
#endif
}

std::vector<fs::path> programs_on_path(std::string_view name) {
  std::vector<fs::path> found;
  const std::optional<fs::path> path = environment_path("PATH");
  if (!path) return found;
  const fs::path file = program_file_name(name);
  const fs::path::string_type& list = path->native();
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(kListSeparator, start);
    if (end == fs::path::string_type::npos) end = list.size();
    // The list in the system's own form (wide on Windows) gives each folder in that form.
    fs::path folder = list.substr(start, end - start);  // NOLINT(custom-path-text)
    start = end + 1;
#ifdef _WIN32
    if (folder.empty()) continue;
#else
    if (folder.empty()) folder = ".";
#endif
    const fs::path program = folder / file;
    std::error_code error;
    if (!os::is_regular_file(program, error)) continue;
    bool seen = false;
    for (const fs::path& earlier : found) {
      if (os::equivalent(earlier, program, error)) seen = true;
    }
    if (!seen) found.push_back(program);
  }
  return found;
}

}  // namespace velmor::platform
