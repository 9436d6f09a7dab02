// Turning the words of a command into the pipeline file, its working copy, a node-type registry,
// a local line folder or a deployment name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/inspection_lock.hpp"
#include "base/result.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

// The pipeline file a pipeline argument names. An argument that begins with "-" and names nothing
// on disk is a usage error naming the command word; otherwise find_pipeline_file decides (a
// folder gives its pipeline.toml, no argument searches upward from the working folder).
Result<std::filesystem::path> pipeline_arg(const std::optional<std::string>& arg);

// The same without the dash check and without failing: none when nothing is found or the path
// does not exist.
std::optional<std::filesystem::path> try_resolve_pipeline(const std::optional<std::string>& arg);

// The resolved path and the whole text of the file (not parsed); a file that is not UTF-8 text
// is a read failure.
Result<std::pair<std::filesystem::path, std::string>> open_pipeline_document(
    const std::optional<std::string>& arg);

// The resolved path and text of a pipeline read in order to be written back, with the lock of its
// inspection held from before the read; the lock stays with the caller until its write is done.
// A path that names no file is read (and fails) without taking the lock.
struct LockedPipeline {
  InspectionLock lock;
  std::filesystem::path path;
  std::string text;
};
Result<LockedPipeline> open_pipeline_for_edit(const std::optional<std::string>& arg);

// The lock of the inspection a pipeline file belongs to (its pipeline_folder); none is taken when
// nothing is at the path.
Result<InspectionLock> lock_pipeline_inspection(const std::filesystem::path& pipeline);

// `.{stem}.draft.toml` in the pipeline's folder. Touches no file.
std::filesystem::path pipeline_draft_path(const std::filesystem::path& pipeline);

// Takes `--pipeline <path>` out of the words and gives the registry for that pipeline; without
// one, the built-in types only.
Result<NodeRegistry> registry_from_pipeline_flag(std::vector<std::string>& words);

// The local line folder a target argument names.
Result<std::filesystem::path> parse_target_arg(std::string_view arg);

// The name trimmed and cut to 80 characters; none when it is empty or holds a control character,
// "/" or "\".
std::optional<std::string> clean_deploy_name(std::string_view text);

}  // namespace velmor::cli
