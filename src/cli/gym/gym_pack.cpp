// `velmor gym pack <gym> -o <file>`: a whole Gym project (gym.toml, captures with their sidecars,
// runs) in one package file, every file under one top folder named after the project, which is
// how `gym unpack` tells a Gym project's package from an inspection's. The files are streamed
// into the package, so a project of any size packs in the same memory.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_package_files.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/gym_paths.hpp"
#include "os/file_system.hpp"
#include "package/package.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// The name the project's files go under: its folder's last component. A folder typed as `.` (or
// ending in `..`) has none as typed, so the name comes from the folder made absolute; without a
// name every entry would begin with `/`, and no unpacking takes an absolute path.
Result<std::string> package_name(const fs::path& folder) {
  std::string name = gym::path_last_component(folder);
  if (name.empty()) {
    std::error_code ignored;
    name = gym::path_last_component(fs::absolute(folder, ignored).lexically_normal());
  }
  if (name.empty()) {
    return Error(fmt::format("{} has no folder name to pack the project under",
                             gym::absolute_slash_path(folder)));
  }
  return name;
}

// Whether `file` is the package being written: an earlier copy of it inside the project is never
// packed into the new one.
bool is_output(const fs::path& file, const fs::path& output) {
  std::error_code ignored;
  return os::equivalent(file, output, ignored);
}

}  // namespace

Result<int> gym_pack(const std::string& project, const std::string& out, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path folder, gym::gym_project_folder(project));
  VELMOR_TRY_ASSIGN(const std::string name, package_name(folder));
  const fs::path output(utf8_path(out));
  // A pack killed before it finished left its temporary file beside the output, which may lie
  // inside the project: swept first, so that it is not carried into this package.
  remove_stale_temporaries(output.has_parent_path() ? output.parent_path() : fs::path("."));

  std::vector<PackageSource> found;
  VELMOR_CHECK(collect_gym_package_files(folder, found));
  std::vector<PackageSource> sources;
  sources.reserve(found.size());
  std::uint64_t bytes = 0;
  for (PackageSource& source : found) {
    if (is_output(source.file, output)) continue;
    std::error_code failed;
    const std::uintmax_t size = os::file_size(source.file, failed);
    if (failed) {
      return os_error(failed.value()).context(fmt::format("reading {}", path_utf8(source.file)));
    }
    bytes += size;
    source.path = name + "/" + source.path;
    sources.push_back(std::move(source));
  }
  const std::size_t files = sources.size();
  VELMOR_TRY_ASSIGN(const std::string digest, write_package_sources(std::move(sources), output));

  if (json) {
    const nlohmann::json answer = {{"bytes", bytes},
                                   {"digest", digest},
                                   {"files", files},
                                   {"path", gym::absolute_slash_path(output)},
                                   {"project", name}};
    print_stdout(json_text(answer) + "\n");
    return 0;
  }
  print_stdout(fmt::format("{}  {}\n", out, short_digest(digest)));
  print_stderr(
      fmt::format("{}: {} file(s), {:.1f} MB\n", name, files, static_cast<double>(bytes) / 1e6));
  return 0;
}

}  // namespace velmor::cli
