#include "agent/screen_verbs.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "base/command_words.hpp"
#include "base/text.hpp"

namespace velmor {

// The unity build compiles the agent's sources together, so this file's own names stand apart.
namespace screen_table {
namespace {

// The words "--state" and the one after it.
constexpr std::string_view kState = "--state";

// One screen verb. In `words`, "*" is any one word and a last "..." the words of a watch; in
// `command`, "{P}" is the inspection, "{S}" the state file, "{n}" the screen's word n (from 0)
// and "..." the words of the watch.
struct ScreenVerb {
  std::string_view words;
  std::string_view command;
  bool watch = false;
};

constexpr std::string_view kRest = "...";

constexpr ScreenVerb kScreenVerbs[] = {
    {"graph live", "graph {P}"},
    {"hmi state live", "hmi state {P}"},
    {"hmi ls live", "hmi ls {P}"},
    {"hmi show live *", "hmi show {P} {3}"},
    {"hmi watch live ...", "hmi watch {P} ... --json", true},
    {"operator set * * live", "operator set {2} {3} {P} --state {S}"},
    {"operator reset * live", "operator reset {2} {P} --state {S}"},
    {"variant list live", "variant list {P} --state {S}"},
    {"variant select * live", "variant select {2} {P} --state {S}"},
    {"describe * --pipeline live", "describe {1} --pipeline {P}"},
};

// Whether `words` are the verb's: every fixed word equal, "*" any word, "..." the rest.
bool matches(std::span<const std::string_view> pattern, const std::vector<std::string>& words) {
  const bool open = !pattern.empty() && pattern.back() == kRest;
  const std::size_t fixed = open ? pattern.size() - 1 : pattern.size();
  if (open ? words.size() < fixed : words.size() != fixed) return false;
  for (std::size_t i = 0; i < fixed; ++i) {
    if (pattern[i] != "*" && pattern[i] != words[i]) return false;
  }
  return true;
}

}  // namespace
}  // namespace screen_table

ScreenWords screen_words(std::vector<std::string> argv) {
  ScreenWords out;
  out.json = take_json_flag(argv);
  for (auto word = argv.begin(); word != argv.end(); ++word) {
    if (*word == screen_table::kState) {
      if (std::next(word) == argv.end()) break;
      ++word;
      continue;
    }
    out.words.push_back(std::move(*word));
  }
  return out;
}

std::optional<bool> watch_words_end(const std::vector<std::string>& words) {
  bool ends = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--once") {
      ends = true;
    } else if (word == "--view" || word == "--frames") {
      if (i + 1 == words.size()) return std::nullopt;
      ends = ends || word == "--frames";
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return ends;
}

std::optional<ScreenCommand> screen_command(const ScreenWords& words, const std::string& pipeline,
                                            const std::string& state) {
  for (const screen_table::ScreenVerb& verb : screen_table::kScreenVerbs) {
    const std::vector<std::string_view> pattern = split_text(verb.words, ' ');
    if (!screen_table::matches(pattern, words.words)) continue;
    ScreenCommand command;
    command.watch = verb.watch;
    std::vector<std::string> rest;
    if (verb.watch) {
      rest.assign(words.words.begin() + static_cast<std::ptrdiff_t>(pattern.size() - 1),
                  words.words.end());
      const std::optional<bool> ends = watch_words_end(rest);
      if (!ends) return std::nullopt;
      command.ends = *ends;
    }
    for (const std::string_view piece : split_text(verb.command, ' ')) {
      if (piece == "{P}") {
        command.argv.push_back(pipeline);
      } else if (piece == "{S}") {
        command.argv.push_back(state);
      } else if (piece == screen_table::kRest) {
        command.argv.insert(command.argv.end(), rest.begin(), rest.end());
      } else if (piece.starts_with('{')) {
        command.argv.push_back(words.words[static_cast<std::size_t>(piece[1] - '0')]);
      } else {
        command.argv.emplace_back(piece);
      }
    }
    // A watch asks for JSON in any case.
    if (words.json && !verb.watch) command.argv.emplace_back("--json");
    return command;
  }
  return std::nullopt;
}

}  // namespace velmor
