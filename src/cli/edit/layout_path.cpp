/*
 * Derives the name of a pipeline's layout file, in the same folder, from the pipeline's file name;
 * a draft shares the layout of the pipeline it belongs to.
 */
#include "cli/edit/layout_path.hpp"

#include <string>

#include "base/path_text.hpp"
#include "base/utf8.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDraftPipelineSuffix = ".draft.toml";

}  // namespace

bool is_draft_pipeline_name(std::string_view name) {
  return !name.empty() && name.front() == '.' && name.ends_with(kDraftPipelineSuffix);
}

fs::path layout_path(const fs::path& pipeline) {
  const fs::path folder = pipeline.has_parent_path() ? pipeline.parent_path() : fs::path(".");
  std::string name = utf8_lossy(path_utf8(pipeline.filename()));
  // ".line.draft.toml" becomes "line.toml" and so gives "line.layout.toml". The length test keeps
  // out the bare ".draft.toml", where the subtraction would wrap below zero.
  if (is_draft_pipeline_name(name) && name.size() >= 12) {
    name = name.substr(1, name.size() - 1 - kDraftPipelineSuffix.size()) + ".toml";
  }
  if (name.ends_with(".toml")) name.resize(name.size() - 5);
  return folder /
         (utf8_path(name == "pipeline" ? std::string("layout.toml") : name + ".layout.toml"));
}

}  // namespace velmor::cli
