// The authoring guide written as a skill folder, for chat hosts and agents that read skills:
// `<folder>/velmor/SKILL.md`, the same for every inspections folder.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace velmor::cli {

// The whole SKILL.md: front matter, the preface on how to use it, and the authoring guide.
std::string mcp_skill_text();

// Skill mode of `velmor mcp`: writes the skill under `folder` and prints where, with how to
// install it.
Result<int> mcp_skill(const std::filesystem::path& folder);

}  // namespace velmor::cli
