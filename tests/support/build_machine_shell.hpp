// The part of running a build machine's tool that differs between a Linux test program and a
// Windows one under Wine: how a path is shown to the tool, and starting /bin/sh and waiting for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace velmor::test {

// Runs `script` with /bin/sh -c and waits, for at most `limit`, until the file `done` (inside
// `folder`) exists, which the script makes last: whether it came.
bool run_shell_until_file(const std::string& script, const std::filesystem::path& folder,
                          const std::filesystem::path& done, std::chrono::seconds limit);

}  // namespace velmor::test
