// The check of the commands the desk runs as a Windows line PC's administrator: the agent's
// service runs as the system account and keeps some of its files for that account alone, so no
// such command may name one, and every run of this program among them must be on the list of
// commands whose code path was read and found to open only what an administrator may read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::test {

// The words of a run of this program after its name, without the options that choose where and
// on which port (`--home C:\...`, `--port 7374`, `[--port n]`); none when `command` runs something
// else. A service's command line given to sc.exe is the system's to run, not the administrator's.
std::optional<std::string> program_words(std::string_view command);

// The script of a PowerShell -EncodedCommand line as text (its UTF-16 read as ASCII), so that
// what it names is looked at too; the command itself for any other line.
std::string readable_text(std::string_view command);

// Adds a test failure for each of `commands` (those of the road called `road`) that names a file
// the service keeps for itself or runs this program in a form not on the list, naming it; returns
// the program's words of each run found, in order.
std::vector<std::string> check_elevated_commands(std::string_view road,
                                                 const std::vector<std::string>& commands);

}  // namespace velmor::test
