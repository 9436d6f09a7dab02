// The inspection an assistant works on: the folder of the pipeline found quietly from
// `--pipeline` (or upward from the current folder), else the current folder itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace velmor::cli {

struct AssistInspection {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> pipeline;  // none when nothing resolved
};

// Fails only when no pipeline resolves and the current folder cannot be determined.
Result<AssistInspection> find_assist_inspection(const std::optional<std::string>& pipeline);

}  // namespace velmor::cli
