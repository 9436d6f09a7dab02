#include "cli/gym/gym_package_files.hpp"

#include <string_view>

#include "cli/edit/working_copy.hpp"

namespace velmor::cli {
namespace {

std::string_view last_name(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

Status collect_gym_package_files(const std::filesystem::path& root,
                                 std::vector<PackageSource>& found) {
  FolderWalkRule rule;
  // `.velmor` folders hold what the program rebuilds (the captures index) and a package never
  // carries them.
  rule.enter_folder = [](std::string_view relative) {
    return relative != ".incoming" && relative != ".export" && last_name(relative) != ".velmor";
  };
  rule.take_file = [](std::string_view relative) {
    return !saved_name_of_draft(last_name(relative)).has_value();
  };
  return walk_folder_files(root, rule, found);
}

}  // namespace velmor::cli
