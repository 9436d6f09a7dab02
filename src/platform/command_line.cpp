#include "platform/command_line.hpp"

#include <algorithm>

namespace velmor::platform {
namespace {

bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// Appends `argument` as the C runtime reads one argument back: in quotes when it needs them, with
// the backslashes before a quote doubled and the quote escaped.
void append_quoted(std::string& line, std::string_view argument) {
  if (!needs_quotes(argument)) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// An argument for a batch script. The interpreter ends a command at an unquoted &, |, < or > and
// reads ^ as an escape, so every argument with a character beyond a known safe few is quoted; a
// quote inside is doubled (the interpreter's escape) and a % is followed by an expansion of
// nothing (%cd:~,% is the empty part of the current folder's name), so no %name% is replaced.
void append_batch_argument(std::string& line, std::string_view argument) {
  constexpr std::string_view kSafe = "#$*+-./:?@\\_";
  const bool quote = argument.empty() || argument.back() == '\\' ||
                     std::any_of(argument.begin(), argument.end(), [&](char c) {
                       const auto byte = static_cast<unsigned char>(c);
                       if (byte >= 0x80) return false;
                       const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                                 (c >= 'A' && c <= 'Z');
                       return !alphanumeric && kSafe.find(c) == std::string_view::npos;
                     });
  if (quote) line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      line += c;
      continue;
    }
    if (c == '"') {
      line.append(backslashes, '\\');
      line += '"';
    } else if (c == '%') {
      line += "%%cd:~,";
    }
    backslashes = 0;
    line += c;
  }
  if (quote) {
    line.append(backslashes, '\\');
    line += '"';
  }
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) {
      line += ' ';
      append_quoted(line, argv[i]);
    } else if (needs_quotes(argv[0])) {
      line += '"' + argv[0] + '"';
    } else {
      line += argv[0];
    }
  }
  return line;
}

std::optional<std::string> batch_command_line(std::string_view interpreter, std::string_view script,
                                              const std::vector<std::string>& arguments) {
  if (script.find('"') != std::string_view::npos || script.ends_with('\\')) return std::nullopt;
  std::string line = std::string(interpreter) + " /e:ON /v:OFF /d /c \"\"";
  line += script;
  line += '"';
  for (const std::string& argument : arguments) {
    if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return std::nullopt;
    }
    line += ' ';
    append_batch_argument(line, argument);
  }
  line += '"';
  return line;
}

}  // namespace velmor::platform
