// `velmor draft <pipeline.toml> --save-as <name> [--at <folder>] [--json]`: a new inspection
// folder holding everything the inspection has with the working copy's changes applied; the
// source inspection is then put back to its saved state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace velmor::cli {

struct SaveAsRequest {
  std::filesystem::path pipeline;  // P, the saved pipeline file
  std::filesystem::path draft;     // D, its draft
  std::filesystem::path folder;    // F, the inspection folder
  std::string name;                // N
  std::optional<std::string> at;   // A
  bool json = false;
};

Result<int> save_as_command(const SaveAsRequest& request);

}  // namespace velmor::cli
