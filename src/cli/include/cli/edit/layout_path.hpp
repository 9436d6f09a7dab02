// Where the flowchart's layout file of a pipeline lies, and the draft names that stand for their
// saved pipeline.
#pragma once

#include <filesystem>
#include <string_view>

namespace velmor::cli {

// Whether a pipeline file name is a working-copy draft name (".{stem}.draft.toml").
bool is_draft_pipeline_name(std::string_view name);

// `layout.toml` beside `pipeline.toml`, "{stem}.layout.toml" beside any other pipeline file; a
// draft pipeline name stands for its saved name.
std::filesystem::path layout_path(const std::filesystem::path& pipeline);

}  // namespace velmor::cli
