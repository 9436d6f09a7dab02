// `velmor comms export` and `velmor comms code`: an inspection's interface handed to the PLC
// programmer, as data types or as a function block, link by link, on standard output.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace velmor::cli {

// The name of a draft copy of the pipeline file without its leading "." and trailing
// ".draft.toml", else the file's stem, else "pipeline".
std::string pipeline_state_stem(const std::filesystem::path& pipeline);

// What PLC code calls the inspection: the state stem, or for "pipeline" the folder's name.
std::string inspection_name(const std::filesystem::path& pipeline);

Result<int> comms_export(const std::optional<std::string>& links, const std::string& pipeline,
                         std::span<const std::string> extra, bool json);
Result<int> comms_code(const std::optional<std::string>& links, const std::string& pipeline,
                       std::span<const std::string> extra, bool json);

}  // namespace velmor::cli
