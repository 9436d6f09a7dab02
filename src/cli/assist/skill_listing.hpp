// `velmor assist --skills`: the skills Claude Code finds for an inspection and for this user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

struct SkillEntry {
  std::string name;
  std::string description;
  std::string where;  // "inspection" or "user"
};

// The name and description a SKILL.md's front matter gives; `name` keeps `default_name` when it
// gives none.
SkillEntry read_skill_front_matter(std::string_view text, std::string default_name);

// Lists the skills of the inspection `pipeline` resolves to (or the current folder's) and the
// user's; exit 0.
Result<int> assist_skills(const std::optional<std::string>& pipeline, bool json);

}  // namespace velmor::cli
