// `velmor gym unpack <file> <pipeline> [--name <name>] [--json]`: a project that `gym pack` wrote
// placed into an inspection's `gym` folder, under its own name or a new one, never over anything
// that is there.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/outside_names.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "os/file_system.hpp"
#include "package/package.hpp"
#include "package/paths.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInspectionGymFolder = "gym";

// The one `--name <name>`, or none; anything else is the command's usage error.
Result<std::optional<std::string>> read_name_option(const std::vector<std::string>& rest) {
  if (rest.empty()) return std::optional<std::string>();
  if (rest.size() == 2 && rest[0] == "--name") return std::optional<std::string>(rest[1]);
  return usage_error_of("gym", "gym unpack takes <file> <pipeline> [--name <name>]");
}

// The first component of an entry path (the whole path when it has no `/`).
std::string_view top_folder(std::string_view path) {
  return path.substr(0, path.find('/'));
}

// The folder a Gym package was packed from: its one top folder, holding `gym.toml` directly.
// Otherwise the refusal that says what the package is instead.
Result<std::string> packed_project_folder(const PackageIndex& index, const std::string& typed) {
  std::set<std::string_view> tops;
  for (const PackageIndexEntry& entry : index.files) tops.insert(top_folder(entry.path));
  if (tops.size() == 1) {
    const std::string folder(*tops.begin());
    const std::string gym_toml = folder + "/" + std::string(gym::kGymToml);
    for (const PackageIndexEntry& entry : index.files) {
      if (entry.path == gym_toml) return folder;
    }
  }
  for (const PackageIndexEntry& entry : index.files) {
    if (entry.path == kPipelineFileName) {
      return Error(fmt::format(
          "{0} is an inspection's package, not a Gym project's. File > Open project opens it, or "
          "`velmor unpack {0}`.",
          typed));
    }
  }
  return Error(fmt::format(
      "{} is not a Gym project's package: it has no single folder holding a {}. `velmor gym pack "
      "<gym> -o <file>` writes one.",
      typed, gym::kGymToml));
}

// The entries as they go into the project's folder: the packed folder's name taken off the
// front, in package order.
PackageIndex placed_in_project(PackageIndex index, const std::string& packed) {
  const std::string from = packed + "/";
  for (PackageIndexEntry& entry : index.files) {
    if (entry.path.starts_with(from)) entry.path.erase(0, from.size());
  }
  return index;
}

}  // namespace

Result<int> gym_unpack(const std::string& package, const std::string& pipeline,
                       const std::vector<std::string>& rest, bool json) {
  VELMOR_TRY_ASSIGN(const std::optional<std::string> renamed, read_name_option(rest));
  VELMOR_TRY_ASSIGN(const fs::path pipeline_file, pipeline_arg(pipeline));
  VELMOR_TRY_ASSIGN(const PackageIndex index, read_package_index(utf8_path(package)));
  VELMOR_TRY_ASSIGN(const std::string packed, packed_project_folder(index, package));
  const std::string name = renamed.value_or(packed);
  VELMOR_CHECK(with_gym_forms(gym::check_project_name(name)));
  VELMOR_CHECK(check_made_path(utf8_path(name)));

  const fs::path inspection = pipeline_folder(pipeline_file);
  const fs::path destination = inspection / utf8_path(kInspectionGymFolder) / utf8_path(name);
  const std::string shown = gym::gym_dir_display(destination);
  std::error_code unseen;
  if (os::symlink_status(destination, unseen).type() != fs::file_type::not_found) {
    return Error(fmt::format(
        "{} already exists, and unpacking would write over it. Give it another name with "
        "`--name <name>`, or delete that project first.",
        shown));
  }
  // Every folder on the way from the inspection folder, the `gym` folder included, is checked
  // for links before the first file is written; the project appears whole or not at all.
  VELMOR_CHECK(unpack_as_new_folder(placed_in_project(index, packed), utf8_path(package),
                                    destination, inspection));

  std::optional<std::string> problem;
  if (Result<gym::GymProject> loaded = gym::GymProject::load(path_utf8(destination));
      !loaded.ok()) {
    problem = loaded.error().text();
  }
  if (json) {
    nlohmann::json answer = {{"dir", shown},
                             {"files", index.files.size()},
                             {"name", name},
                             {"path", gym::absolute_slash_path(destination)},
                             {"problem", nullptr}};
    if (problem) answer["problem"] = *problem;
    print_stdout(json_text(answer) + "\n");
    return 0;
  }
  print_stdout(shown + "\n");
  print_stderr(fmt::format("{} file(s) from {}\n", index.files.size(), package));
  if (problem) print_stderr(fmt::format("note: its gym.toml has a problem: {}\n", *problem));
  return 0;
}

}  // namespace velmor::cli
