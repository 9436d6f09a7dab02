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

std::optional<std::vector<std::string>> split_windows_command_line(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (line.empty() || blank(line.front()) ||
      line.find_first_of("\r\n\f\v") != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> words;
  std::size_t at = 0;
  if (line.front() == '"') {
    const std::size_t close = line.find('"', 1);
    if (close == std::string_view::npos) {
      words.emplace_back(line.substr(1));
      return words;
    }
    words.emplace_back(line.substr(1, close - 1));
    at = close + 1;
    if (at < line.size() && !blank(line[at])) return std::nullopt;
  } else {
    while (at < line.size() && !blank(line[at])) ++at;
    words.emplace_back(line.substr(0, at));
    if (words.front().find('"') != std::string::npos) return std::nullopt;
  }
  for (;;) {
    while (at < line.size() && blank(line[at])) ++at;
    if (at == line.size()) return words;
    std::string word;
    bool quoted = false;
    for (; at < line.size() && (quoted || !blank(line[at])); ++at) {
      const char c = line[at];
      if (c == '\\') {
        const std::size_t run = std::min(line.find_first_not_of('\\', at), line.size()) - at;
        const bool before_quote = at + run < line.size() && line[at + run] == '"';
        word.append(before_quote ? run / 2 : run, '\\');
        at += run;
        if (before_quote && run % 2 == 1) {
          word += '"';
        } else {
          --at;  // the quote, or what follows, is read next
        }
        continue;
      }
      if (c != '"') {
        word += c;
        continue;
      }
      // A quote that closes and is followed by another is read two ways.
      if (quoted && at + 1 < line.size() && line[at + 1] == '"') return std::nullopt;
      quoted = !quoted;
    }
    words.push_back(std::move(word));
  }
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
