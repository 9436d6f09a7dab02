#include "cli/run/first_pictures.hpp"

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline_file.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace {

const std::string* string_param(const toml::Value& params, const char* key) {
  if (!params.is_table()) return nullptr;
  const toml::Value* value = params.as_table().find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

}  // namespace

std::vector<FirstPicture> first_pictures(const std::filesystem::path& pipeline_file) {
  std::vector<FirstPicture> found;
  Result<std::string> text = read_file(pipeline_file, toml::kMaxDocumentBytes);
  // The loader parses the file again: a pipeline without a source naming its picture is not
  // parsed here at all.
  if (!text.ok() || text->find("camera_source") == std::string::npos ||
      text->find("frame") == std::string::npos) {
    return found;
  }
  Result<PipelineFile> file = pipeline_file_read(*text);
  if (!file.ok() || !file->variant.empty() || file->default_variant) return found;
  const std::filesystem::path folder = pipeline_folder(pipeline_file);
  for (const NodeSpec& node : file->node) {
    if (node.type != "camera_source" || !node.enabled.value_or(true)) continue;
    const std::string* source = string_param(node.params, "source");
    const std::string* directory = string_param(node.params, "directory");
    const std::string* frame = string_param(node.params, "frame");
    if (source == nullptr || *source != "file" || directory == nullptr || frame == nullptr)
      continue;
    // The folder as the loader hands it to the node, and the file as its listing names it.
    const std::filesystem::path resolved(
        utf8_path(path_utf8(resolve_path(folder, utf8_path(*directory)))));
    found.push_back(FirstPicture{node.id.value, resolved / utf8_path(*frame)});
  }
  return found;
}

}  // namespace velmor::cli
