// `velmor camera doctor <name|ip> [--fix] [--json]`: says why a camera does not stream and, with
// --fix, runs the fixes that need an administrator in one elevated PowerShell, then checks again.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cli/camera/doctor_checks.hpp"

namespace velmor::cli {

// The words after `doctor`; gives the exit code (0, or 7 when a finding fails) or the failure.
Result<int> camera_doctor(std::vector<std::string> words, const DoctorTimes& times = {});

// The `-Command` text that starts the elevated PowerShell running the script at `script`.
std::string elevated_run_command(const std::filesystem::path& script);

}  // namespace velmor::cli
