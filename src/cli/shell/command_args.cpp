#include "cli/shell/command_args.hpp"

#include <algorithm>
#include <utility>

#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

Result<bool> take_only_switch(std::vector<std::string>& words, std::string_view name) {
  std::vector<std::string> rest;
  bool found = false;
  for (std::string& word : words) {
    if (word == name) {
      found = true;
    } else if (word.rfind("--", 0) == 0) {
      return usage_error("unknown option '" + word + "'");
    } else {
      rest.push_back(std::move(word));
    }
  }
  words = std::move(rest);
  return found;
}

bool CommandWords::has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(),
                     [name](const OptionWord& option) { return option.name == name; });
}

std::optional<std::string> CommandWords::last_value(std::string_view name) const {
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    if (it->name == name) return it->value;
  }
  return std::nullopt;
}

CommandWords read_command_words(std::vector<std::string> words,
                                std::span<const OptionSpec> options) {
  CommandWords read;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const auto spec = std::find_if(options.begin(), options.end(), [&](const OptionSpec& option) {
      return option.name == words[at];
    });
    if (spec == options.end()) {
      read.positional.push_back(std::move(words[at]));
      continue;
    }
    OptionWord option{spec->name, std::nullopt};
    if (spec->takes_value && at + 1 < words.size()) option.value = std::move(words[++at]);
    read.options.push_back(std::move(option));
  }
  return read;
}

Result<std::optional<std::string>> single_argument(const std::vector<std::string>& words) {
  std::optional<std::string> argument;
  for (const std::string& word : words) {
    if (word.rfind("--", 0) == 0 || argument) {
      return usage_error("unexpected argument '" + word + "'");
    }
    argument = word;
  }
  return argument;
}

}  // namespace velmor::cli
