#include "cli/gym/gym_package_files.hpp"

#include <algorithm>
#include <string_view>

#include "cli/edit/working_copy.hpp"

namespace velmor::cli {
namespace {

std::string_view last_name(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// Whether relative path `a` comes before `b` when they are compared name by name, each name in
// byte order: the separator sorts below every byte a name can hold.
bool name_by_name_less(std::string_view a, std::string_view b) {
  const auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return rank(x) < rank(y); });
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
  const std::size_t before = found.size();
  VELMOR_CHECK(walk_folder_files(root, rule, found));
  // The walk meets names in the order the file system keeps them; the result is depth first with
  // each folder's names in byte order, which is the order of the paths compared name by name.
  std::sort(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
            [](const PackageSource& a, const PackageSource& b) {
              return name_by_name_less(a.path, b.path);
            });
  return ok();
}

}  // namespace velmor::cli
