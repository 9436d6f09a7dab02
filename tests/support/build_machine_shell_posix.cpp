/*
 * Runs the script as a child process that can be waited on directly, so the folder needs no
 * watching and paths reach the tool unchanged.
 */
#include <filesystem>

#include "platform/child_process.hpp"
#include "support/build_machine_shell.hpp"
#include "support/build_machine_tool.hpp"

namespace velmor::test {

std::string tool_path(const std::filesystem::path& file) {
  return file.string();
}

bool run_shell_until_file(const std::string& script, const std::filesystem::path& /*folder*/,
                          const std::filesystem::path& done, std::chrono::seconds limit) {
  const platform::ChildEnd end = platform::run_child({"/bin/sh", "-c", script}, limit);
  // A script that ended without making `done` still fails.
  return end.kind == platform::ChildEnd::Kind::exited && std::filesystem::exists(done);
}

}  // namespace velmor::test
