// The `velmor …` commands a text for people or assistants names, checked against the program's
// usage lines: each verb is a command, and each `--option` is one its usage lines give.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/usage_text.hpp"

namespace velmor::test {

// Every command in backquotes ("`velmor …`") and every line that begins with "velmor ".
inline std::vector<std::string> velmor_commands_in(std::string_view text) {
  std::vector<std::string> commands;
  for (std::size_t at = text.find("`velmor "); at != std::string_view::npos;
       at = text.find("`velmor ", at + 1)) {
    const std::size_t end = text.find('`', at + 1);
    commands.emplace_back(text.substr(at + 1, end - at - 1));
  }
  for (std::size_t at = text.find("\nvelmor "); at != std::string_view::npos;
       at = text.find("\nvelmor ", at + 1)) {
    commands.emplace_back(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
  }
  return commands;
}

// The commands of `commands` whose verb has no usage lines or that give an option the verb's
// usage lines do not name.
inline std::vector<std::string> commands_the_program_lacks(
    const std::vector<std::string>& commands) {
  std::vector<std::string> lacking;
  for (const std::string& command : commands) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < command.size()) {
      const std::size_t space = command.find(' ', start);
      const std::size_t stop = space == std::string::npos ? command.size() : space;
      if (stop > start) words.push_back(command.substr(start, stop - start));
      start = stop + 1;
    }
    const std::string lines = words.size() >= 2 ? cli::usage_lines_of(words[1]) : std::string();
    bool known = !lines.empty();
    for (const std::string& word : words) {
      if (word.starts_with("--") && lines.find(word) == std::string::npos) known = false;
    }
    if (!known) lacking.push_back(command);
  }
  return lacking;
}

}  // namespace velmor::test
