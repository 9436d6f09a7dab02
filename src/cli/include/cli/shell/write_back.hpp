// The checked write-back of an edited pipeline.toml, the search of a folder tree for
// inspections, and the all-outputs working text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

// Writes `text` over the pipeline only when this engine can load it (a tolerant load); problems
// the edit brought in are noted on standard error after the write. `change` names the edit in
// the refusal ("{change} would leave a pipeline this engine cannot load, so nothing was written").
Status write_pipeline_checked(const std::filesystem::path& pipeline, std::string_view text,
                              std::string_view change);
// The same with the pipeline's node-type registry already in hand.
Status write_pipeline_checked(const std::filesystem::path& pipeline, std::string_view text,
                              std::string_view change, const NodeRegistry& registry);

struct FoundPipeline {
  std::string display;  // relative to the search root with "/" ("." for the root)
  std::filesystem::path path;
  std::string text;
};

// Appends the inspections below `folder` (at most 6 levels, stopping past 499 results).
void find_pipelines(const std::filesystem::path& root, const std::filesystem::path& folder,
                    std::size_t depth, std::vector<FoundPipeline>& found);

// The display text and the number of [[node]] blocks (0 when the text does not parse).
std::pair<std::string, std::size_t> pipeline_node_count(const FoundPipeline& found);

// A node output that exists only because the working text switched on a setting the pipeline had
// off.
struct WorkingPicture {
  std::string node;
  std::string port;
};

struct DeclaredParams {
  std::optional<std::string> text;  // the working copy, when anything had to change
  std::vector<WorkingPicture> reopened;
};

// The pipeline's text with every node computing all its outputs.
Result<DeclaredParams> collect_declared_params(const std::filesystem::path& pipeline,
                                               const NodeRegistry& registry);

}  // namespace velmor::cli
