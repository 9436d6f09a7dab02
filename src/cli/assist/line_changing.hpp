// Which commands change a running production line, how one is found in a shell command line
// the assistant wrote, and Claude Code's permission requests answered accordingly.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmor::cli {

// The name ("velmor deploy", "velmor run --online", …) of the first line-changing command the
// words after the program's name are, or none.
std::optional<std::string> line_changing_command(std::span<const std::string> words);

// Whether a word names this program ("velmor" or "velmor.exe" after its last slash, any case).
bool names_this_program(std::string_view word);

// The name of the first line-changing command in a shell command line, or none.
std::optional<std::string> line_changing_in_shell(std::string_view command_line);

// For a Bash or PowerShell call whose command changes a running line: that whole command text,
// unchanged; otherwise none.
std::optional<std::string> line_changing_tool_call(std::string_view tool_name,
                                                   const nlohmann::json& input);

// Whether a line of JSON may have this text as its top-level "type": false only when a quick read
// without building the document settles that it has not.
bool may_be_of_type(std::string_view line, std::string_view type);

// The control response to write back for one line of Claude Code's output, or none.
std::optional<std::string> answer_control_request(std::string_view line);

}  // namespace velmor::cli
