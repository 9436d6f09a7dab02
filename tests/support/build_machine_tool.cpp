/*
 * Quotes the words into one shell command, has the shell run it with its output and exit status
 * sent to files in a temporary folder, and reads both back once the status file exists.
 */
#include "support/build_machine_tool.hpp"

#include "support/build_machine_shell.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

namespace {

// Single quotes keep everything but a quote literal; that one closes the quoting, is escaped and
// reopens it: it's becomes 'it'\''s'.
std::string shell_word(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

ToolRun run_build_machine_tool(const std::vector<std::string>& words, std::chrono::seconds limit) {
  const TempFolder folder("tool");
  const std::string output = tool_path(folder / "output.txt");
  const std::string status = tool_path(folder / "status.txt");
  std::string command;
  for (const std::string& word : words) command += (command.empty() ? "" : " ") + shell_word(word);
  // The status goes to its file under another name first, so the file never appears half
  // written.
  const std::string script = "(" + command + ") </dev/null >" + shell_word(output) +
                             " 2>&1; echo $? >" + shell_word(status + ".part") + " && mv " +
                             shell_word(status + ".part") + " " + shell_word(status);
  ToolRun run;
  // Without a status file the run keeps its status of -1 and empty output.
  if (!run_shell_until_file(script, folder.path(), folder / "status.txt", limit)) return run;
  run.status = std::stoi(folder.read("status.txt"));
  run.output = folder.read("output.txt");
  return run;
}

}  // namespace velmor::test
