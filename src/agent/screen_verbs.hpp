// The fixed set of verbs a line screen may ask for, named by the words it sends with `live` in
// the place of the inspection, and the command the agent runs for each on the live slot's
// inspection and the line's own state file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor {

// A screen's words with every "--json" and every "--state" pair taken out.
struct ScreenWords {
  std::vector<std::string> words;
  bool json = false;  // whether "--json" was among them
};

ScreenWords screen_words(std::vector<std::string> argv);

// The command one screen verb runs.
struct ScreenCommand {
  std::vector<std::string> argv;  // after the program
  bool watch = false;             // `hmi watch`, the verb of the line's feed
  bool ends = true;               // false for a watch that runs until it is stopped
};

// The command for `words`, with `pipeline` in the place of `live` and `state` for the verbs that
// change it; none when the words are no screen verb.
std::optional<ScreenCommand> screen_command(const ScreenWords& words, const std::string& pipeline,
                                            const std::string& state);

// The words after `hmi watch live`: none when a screen may not send them ("--once" alone,
// "--view" and "--frames" each with the word after it, nothing else), else whether the watch
// ends by itself ("--once" or "--frames" among them).
std::optional<bool> watch_words_end(const std::vector<std::string>& words);

}  // namespace velmor
