// Programs of the machine the tests are built on (wabt's tools, node, binaryen) that a test runs
// over files of its own. A Linux test program starts them through /bin/sh. A Windows test program
// runs under Wine on that same machine: Wine starts a Linux program for it but hands back no
// process to wait on, so the shell there writes the exit status to a file last, and the test
// waits for that file to appear.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::test {

// How a tool's run ended: its exit status (-1 when it did not start or did not end within its
// time), and what it wrote on standard output and standard error together, in order.
struct ToolRun {
  int status = -1;
  std::string output;

  bool succeeded() const { return status == 0; }
};

// `file` as the tool reads it: on Linux the path itself, under Wine the Linux path of the file
// Wine shows at that Windows path.
std::string tool_path(const std::filesystem::path& file);

// Runs `words` (the program's Linux path first, then its arguments; paths of the test's files
// passed through tool_path), with standard input empty, for at most `limit`.
ToolRun run_build_machine_tool(const std::vector<std::string>& words,
                               std::chrono::seconds limit = std::chrono::seconds(300));

}  // namespace velmor::test
