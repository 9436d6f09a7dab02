/*
 * Decides whether a command line may be streamed by comparing it with a fixed table. The first
 * pattern that matches also tells whether the verb reaches out, which the route uses to refuse it
 * on a server that is not loopback. A command line that matches no pattern yields no value.
 */
#include "server/streamable_verb.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "base/command_words.hpp"

namespace velmor::server {

namespace {

// One streamed verb: its first words, how many arguments it needs, the arguments that must stand
// somewhere in it, and the words one of which must stand fourth.
struct StreamPattern {
  std::string_view first;
  std::string_view second;  // empty: the verb is one word
  // Counts the verb's own words too: `hmi watch <pipeline>` is 3.
  std::size_t min_args = 0;
  bool exact = false;  // exactly `min_args` arguments
  // Each filled slot must be found, at any position; an empty slot asks for nothing.
  std::array<std::string_view, 2> somewhere{};
  // An empty first slot turns this check off. A pattern that fills it needs `min_args` of at least
  // 4, because `argv[3]` is read.
  std::array<std::string_view, 2> fourth{};
  bool reaches_out = false;
};

constexpr std::array<StreamPattern, 12> kStreamPatterns{{
    {"gym", "train", 3, false, {}, {}, false},
    {"gym", "toolchain", 3, true, {"--install"}, {}, true},
    {"node", "toolchain", 3, true, {"--install"}, {}, true},
    {"hmi", "watch", 3, false, {}, {}, false},
    {"camera", "tune", 2, false, {}, {}, false},
    {"target", "install", 2, false, {}, {}, true},
    {"watch", "", 2, false, {"--publish"}, {}, false},
    {"run", "", 3, false, {"--publish", "--follow"}, {}, false},
    {"comms", "test", 3, false, {}, {}, false},
    {"target", "update", 3, false, {}, {}, true},
    {"target", "firewall", 4, false, {}, {"allow", "remove"}, true},
    {"target", "pair", 4, false, {"--user"}, {}, true},
}};

bool matches(const StreamPattern& pattern, std::span<const std::string> argv) {
  const std::size_t n = argv.size();
  // Comes before any indexing: a pattern with a second word asks for at least 2 arguments and one
  // with a fourth word for 4, so the elements read below exist.
  if (n < pattern.min_args || (pattern.exact && n != pattern.min_args)) return false;
  if (argv[0] != pattern.first || (!pattern.second.empty() && argv[1] != pattern.second)) {
    return false;
  }
  for (const std::string_view word : pattern.somewhere) {
    if (!word.empty() && std::find(argv.begin(), argv.end(), word) == argv.end()) return false;
  }
  if (!pattern.fourth.front().empty()) {
    return std::find(pattern.fourth.begin(), pattern.fourth.end(), argv[3]) != pattern.fourth.end();
  }
  return true;
}

}  // namespace

std::optional<StreamableVerb> streamable_verb(std::vector<std::string> argv) {
  take_json_flag(argv);
  if (argv.empty()) return std::nullopt;
  const auto found =
      std::find_if(kStreamPatterns.begin(), kStreamPatterns.end(),
                   [&](const StreamPattern& pattern) { return matches(pattern, argv); });
  if (found == kStreamPatterns.end()) return std::nullopt;
  // Added after matching, so it does not count as an argument: `gym toolchain --install` matches
  // as exactly 3 and is run with 4.
  argv.emplace_back("--json");
  return StreamableVerb{std::move(argv), found->reaches_out};
}

}  // namespace velmor::server
