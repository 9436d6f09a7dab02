#include "deploy/agent_builds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "os/build_target.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "platform/child_process.hpp"

namespace velmor {

namespace {

namespace fs = std::filesystem;

std::string_view os_word(const TargetSystem& system) {
  return system.windows ? "windows" : "linux";
}

fs::path builds_folder(const fs::path& own_program) {
  return own_program.parent_path() / "builds";
}

std::string build_file_name(const TargetSystem& system) {
  return fmt::format("velmor-{}-{}{}", os_word(system), system.arch, system.windows ? ".exe" : "");
}

}  // namespace

TargetSystem own_system() {
  // Both builds are for x86-64; only the operating system differs between them.
  return TargetSystem{os::built_for_windows(), "x86_64"};
}

Result<std::string> choose_agent_build(const TargetSystem& target, const TargetSystem& own,
                                       const fs::path& own_program,
                                       const std::optional<fs::path>& binary) {
  if (binary) return read_file(*binary);
  if (target.windows == own.windows && target.arch == own.arch) return read_file(own_program);
  const fs::path build = builds_folder(own_program) / utf8_path(build_file_name(target));
  std::error_code error;
  if (!os::exists(build, error) && !error) {
    return Error(fmt::format(
        "the machine is {} {} and this desk is {} {}, so this desk's own velmor cannot run there, "
        "and this Velmor carries no build for that machine (it would be {}). An installed release "
        "carries one for Linux x86_64. Or give it a build yourself: --binary <velmor for {} {}>",
        os_word(target), target.arch, os_word(own), own.arch, path_utf8(build), os_word(target),
        target.arch));
  }
  return read_file(build);
}

Result<std::string> build_for_machine(const TargetSystem& target,
                                      const std::optional<fs::path>& binary) {
  VELMOR_TRY_ASSIGN(const fs::path own_program, platform::own_executable());
  return choose_agent_build(target, own_system(), own_program, binary);
}

std::optional<std::pair<std::string, std::string>> parse_build_name(std::string_view name) {
  constexpr std::string_view kPrefix = "velmor-";
  if (name.size() < kPrefix.size() || !name.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kPrefix.size());
  if (rest.size() > 3 && name.ends_with(".exe")) rest.remove_suffix(4);
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view os = rest.substr(0, dash);
  if (os != "linux" && os != "windows") return std::nullopt;
  return std::pair{std::string(os), std::string(rest.substr(dash + 1))};
}

std::vector<std::pair<std::string, std::string>> list_agent_builds(const fs::path& own_program) {
  std::vector<std::pair<std::string, std::string>> builds;
  std::error_code error;
  for (os::FolderIterator entry(builds_folder(own_program), error);
       !error && entry != os::FolderIterator(); entry.increment(error)) {
    const std::string name = path_utf8(entry->path().filename());
    if (!utf8_valid(name)) continue;
    if (auto build = parse_build_name(name)) builds.push_back(std::move(*build));
  }
  std::sort(builds.begin(), builds.end());
  return builds;
}

}  // namespace velmor
