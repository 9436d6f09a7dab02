#include "cli/node/picture_text.hpp"

#include "base/path_text.hpp"
#include "cli/package/inspection_files.hpp"

namespace velmor::cli {

std::string path_text(const std::filesystem::path& path) {
  return shown_path(canonical_or_given(path), PathForm::slashes);
}

std::string picture_text_in_project(const std::filesystem::path& base,
                                    const std::filesystem::path& path) {
  std::string text = path_text(path);
  const std::string prefix = path_text(base) + "/";
  if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
    text.erase(0, prefix.size());
  }
  return text;
}

}  // namespace velmor::cli
