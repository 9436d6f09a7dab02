/*
 * Turns declared parameter paths into the file texts that settings hold, and tests such files on
 * disk. Listing splits each dotted path into segments, descends a node's settings one segment per
 * level and keeps the strings it reaches. The resulting list is what the check takes, joining each
 * text to the folder.
 */
#include "package/package_artefacts.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "os/file_system.hpp"

namespace velmor {
namespace {

// The segments are views into `path`, so its text must outlive them. An empty path gives one empty
// segment, not none.
std::vector<std::string_view> dotted_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // The extra step at `path.size()` closes the last segment: "a.b" gives "a" at i = 1 and "b" at i
  // = 3.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '.') {
      segments.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return segments;
}

// Collects every value the segments from `at` on name below `value`.
void values_at(const toml::Value& value, const std::vector<std::string_view>& segments,
               std::size_t at, std::vector<const toml::Value*>& found) {
  if (at == segments.size()) {
    found.push_back(&value);
    return;
  }
  // A setting that is absent or shaped otherwise than the path expects adds nothing and is no
  // error.
  if (!value.is_table()) return;
  std::string_view segment = segments[at];
  // For "models[].file", the key looked up is "models", and "file" is then sought in each entry of
  // that list.
  const bool each = segment.size() >= 2 && segment.substr(segment.size() - 2) == "[]";
  if (each) segment.remove_suffix(2);
  const toml::Value* next = value.as_table().find(segment);
  if (next == nullptr) return;
  if (!each) {
    values_at(*next, segments, at + 1, found);
    return;
  }
  if (!next->is_array()) return;
  for (const toml::Value& element : next->as_array()) values_at(element, segments, at + 1, found);
}

}  // namespace

std::vector<ArtefactReference> artefact_references(const std::vector<ArtefactNode>& nodes,
                                                   const ArtefactParameters& artefact_parameters) {
  std::vector<ArtefactReference> references;
  for (const ArtefactNode& node : nodes) {
    const auto parameters = artefact_parameters(node.type);
    if (!parameters || node.params == nullptr) continue;
    for (const std::string& parameter : *parameters) {
      // These point into the node's own settings; the text is copied only when a reference is
      // made.
      std::vector<const toml::Value*> found;
      values_at(*node.params, dotted_segments(parameter), 0, found);
      for (const toml::Value* value : found) {
        if (value->is_string()) {
          references.push_back(ArtefactReference{node.id, parameter, value->as_string()});
        }
      }
    }
  }
  return references;
}

Status check_file_references(const std::filesystem::path& folder,
                             const std::vector<ArtefactReference>& references) {
  for (const ArtefactReference& reference : references) {
    std::error_code ec;
    (void)os::status(folder / utf8_path(reference.file), ec);
    // The error code alone decides, and the first failure returns, so later references go
    // unchecked.
    if (ec) {
      return Error(fmt::format(
          "`{}` references `{}`, which is not in the pipeline directory.\nCopy it into the "
          "pipeline's folder and reference it from there. Files live inside the pipeline so that "
          "the folder is the whole deployable thing: a model beside it on someone's desk does not "
          "travel.",
          reference.node, reference.file));
    }
  }
  return ok();
}

}  // namespace velmor
