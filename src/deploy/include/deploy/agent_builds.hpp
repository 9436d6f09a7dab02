// Which build of this program goes onto a line PC: this program's own file for a machine like
// this one, else the matching file of the `builds` folder beside it, or the one given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

// This build's own system: windows x86_64 for the Windows build, linux x86_64 for the Linux one.
TargetSystem own_system();

// The program bytes to install on a machine that runs `target`.
Result<std::string> choose_agent_build(const TargetSystem& target, const TargetSystem& own,
                                       const std::filesystem::path& own_program,
                                       const std::optional<std::filesystem::path>& binary);

// choose_agent_build with this program's own file and system: what `target install` hands to
// install_on_machine.
Result<std::string> build_for_machine(const TargetSystem& target,
                                      const std::optional<std::filesystem::path>& binary);

// "velmor-{os}-{arch}[.exe]" as (os, arch), or none.
std::optional<std::pair<std::string, std::string>> parse_build_name(std::string_view name);

// The builds the folder `builds` beside `own_program` offers, sorted; empty when it has none.
std::vector<std::pair<std::string, std::string>> list_agent_builds(
    const std::filesystem::path& own_program);

}  // namespace velmor
