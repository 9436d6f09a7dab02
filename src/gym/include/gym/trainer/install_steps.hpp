// Running the install of the training environment: each step announced, started as its program
// with its arguments (never through a shell), its output on the console or relayed as JSON log
// lines, and the sequence ended with a sentence that says what to run by hand when it cannot go on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/toolchain.hpp"

namespace velmor::gym {

enum class StepOutcome {
  succeeded,  // it ran and exited with status 0
  failed,     // it ran and ended any other way
  not_found,  // there is no such program
};

// Runs one step. Without `json` the child has the console's three streams; with it, its output
// and errors are read on two threads and printed here, line by line, as {"event":"log","line":…}.
// The child's process group ends with this process when it is interrupted. An error when the
// program exists but cannot be started ("starting {program}"), or waiting for it fails.
Result<StepOutcome> run_install_step(const platform::ToolchainStep& step, bool json);

// Ends the install with `reason`: under `json` the done event with `ok` false and exit code 69,
// else the reason as the command's error.
Result<int> install_failed(bool json, std::string reason);

// How the install sequence ended: whether the sync step succeeded, or the exit code (or error) the
// command ends with.
using InstallSequenceEnd = std::variant<bool, int>;

// Installs uv with `installer` when find_uv finds none, then syncs the environment in `folder`
// for `flavour`.
Result<InstallSequenceEnd> run_install_sequence(const std::filesystem::path& folder,
                                                std::string_view flavour,
                                                const platform::UvInstaller& installer, bool json);

// Writes the value compactly and a line feed on standard output, flushed.
void print_json_line(const nlohmann::json& value);

}  // namespace velmor::gym
