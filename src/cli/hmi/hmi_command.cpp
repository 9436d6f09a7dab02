/*
 * Turns the words after `hmi` into one call of a verb. The `--json` flag is noted and taken out
 * first, so it may stand anywhere and does not count when the verb word and the number of words
 * choose the call. The number also protects the verbs, which index their words without checking.
 * Words that match no form end in a usage error.
 */
#include "cli/hmi/hmi_command.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

std::vector<std::string> hmi_args_without_json(const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  kept.reserve(args.size());
  std::copy_if(args.begin(), args.end(), std::back_inserter(kept),
               [](const std::string& arg) { return arg != "--json"; });
  return kept;
}

namespace {

// The words after the verb.
HmiWords after_verb(const std::vector<std::string>& words) {
  // With the verb dropped, a handler finds its first argument at index 0. The list must not be
  // empty.
  return {words.begin() + 1, words.end()};
}

// The verb the words name, when their number is one of its forms; none otherwise.
std::optional<Result<int>> route(const std::vector<std::string>& words, bool json) {
  // front() needs at least one word; hmi_command sees to that before it calls.
  const std::string_view verb = words.front();
  const std::size_t n = words.size();
  if (verb == "kinds" && n == 1) return hmi_kinds(json);
  if (verb == "ls" && n == 2) return hmi_ls(words[1], json);
  if (verb == "state" && n == 2) return hmi_state(words[1]);
  if (verb == "validate" && (n == 2 || n == 3)) {
    return hmi_validate(words[1], n == 3 ? std::optional<std::string>(words[2]) : std::nullopt,
                        json);
  }
  if (verb == "logo") {
    // With two words the second is taken as the argument to show, even when it is `rm` or `set`.
    if (n == 2) return hmi_logo_show(words[1]);
    if (n == 3 && words[1] == "rm") return hmi_logo_rm(words[2]);
    if (n == 4 && words[1] == "set") return hmi_logo_set(words[2], words[3]);
    return std::nullopt;
  }
  if (verb == "watch" && n >= 2) return hmi_watch(after_verb(words), json);
  if (verb == "new" && n >= 3) return hmi_new(after_verb(words));
  if (verb == "show" && n == 3) return hmi_show(words[1], words[2]);
  if (verb == "delete" && n == 3) return hmi_delete(after_verb(words));
  if (verb == "candidates" && n == 3) return hmi_candidates(words[1], words[2], json);
  if (verb == "rm" && n == 4) return hmi_rm(after_verb(words));
  if (verb == "move" && n == 5) return hmi_move(after_verb(words));
  if (verb == "unset" && n == 5) return hmi_unset(after_verb(words));
  // Five words leave at least four after the verb, which hmi_add needs: it reads index 3 and takes
  // its options from index 4 on.
  if (verb == "add" && n >= 5) return hmi_add(after_verb(words));
  if (verb == "set" && n == 6) return hmi_set(after_verb(words));
  return std::nullopt;
}

}  // namespace

Result<int> hmi_command(std::vector<std::string> args) {
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  const std::vector<std::string> words = hmi_args_without_json(args);
  if (!words.empty()) {
    // An answer means a verb ran, even if it failed, and its own error is passed on. Only no
    // answer leads to the usage error.
    if (std::optional<Result<int>> answer = route(words, json)) return std::move(*answer);
  }
  return subcommand_usage_error("hmi", words);
}

}  // namespace velmor::cli
