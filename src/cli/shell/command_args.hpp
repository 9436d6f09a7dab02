// Reading a command's words: `--json` taken out wherever it stands (take_json_flag, shared with
// the editor server), and the one reader of options and positional arguments that the authoring
// commands share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_words.hpp"
#include "base/result.hpp"

namespace velmor::cli {

// For a command whose one option is a switch: removes every word that is exactly `name`, keeping
// the others in order, and says whether there was one. Any other word that begins with "--" is
// the usage error "unknown option '{}'".
Result<bool> take_only_switch(std::vector<std::string>& words, std::string_view name);

// The one argument of a command that takes at most one word besides `--json` (call
// take_json_flag first): none without one; a second word, or any word beginning with "--", is the
// usage error "unexpected argument '{}'".
Result<std::optional<std::string>> single_argument(const std::vector<std::string>& words);

// An option a command takes, compared with each word as an exact text.
struct OptionSpec {
  std::string_view name;
  bool takes_value = false;
};

// One option as it stood among the words.
struct OptionWord {
  std::string_view name;
  // The word after an option that takes a value, whatever it looks like; none when the words
  // ended right after the option (it then counts as given without a value) or it takes none.
  std::optional<std::string> value;
};

struct CommandWords {
  std::vector<std::string> positional;  // every word that is not an option, in order
  std::vector<OptionWord> options;      // in the order they were given

  bool has(std::string_view name) const;
  // The value of the last time the option was given; none when it never was, or was last given
  // as the final word with nothing after it.
  std::optional<std::string> last_value(std::string_view name) const;
};

// Words are taken in order; an option may stand anywhere. A word that is none of the options is
// a positional argument, also when it begins with "--".
CommandWords read_command_words(std::vector<std::string> words,
                                std::span<const OptionSpec> options);

}  // namespace velmor::cli
