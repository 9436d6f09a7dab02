// The path rules every command shares: which pipeline file to use, the folder an inspection lives
// in, resolving a file a setting names, and the form of a plug-in node's type id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

inline constexpr std::string_view kPipelineFileName = "pipeline.toml";

// The pipeline file to use. A folder (links followed) gives its pipeline.toml, which must exist;
// any other path is returned unchanged. Without a path, the nearest folder from the working
// folder upward that holds a pipeline.toml; the walk is textual and resolves no links.
Result<std::filesystem::path> find_pipeline_file(const std::optional<std::filesystem::path>& given);

// The folder an inspection lives in: the pipeline file's folder, or the folder holding `nodes`
// for a bench pipeline in nodes/.bench. Never empty ("." for a bare file name); nothing is looked
// up on disk.
std::filesystem::path pipeline_folder(const std::filesystem::path& pipeline_file);

// A path a setting names, taken from `base` unless it is absolute, in the system's own form.
// `..` and `.` stay as written.
std::filesystem::path resolve_path(const std::filesystem::path& base,
                                   const std::filesystem::path& path);

// Whether a relative path leads out of the folder it is joined to: its `..` parts climb above the
// start once `.` and `name/..` pairs are taken out. An absolute path never does.
bool path_climbs_out(const std::filesystem::path& relative);

// Whether `text` is a plug-in node type id `<publisher>/<name>`: two parts of a-z, 0-9 and _,
// each beginning with a letter.
Status parse_type_id(std::string_view text);

}  // namespace velmor
