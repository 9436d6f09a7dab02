// The verbs the one-shot endpoint turns away: those that run until stopped, and those that sign
// in to another machine with a password typed here while the server is reachable from the
// network.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/verb_route.hpp"

namespace velmor::server {
namespace {

// Matches whole words only, anywhere in argv, so `--at=D:/x` does not count as `--at`.
bool has_argument(std::span<const std::string> argv, std::string_view word) {
  return std::find(argv.begin(), argv.end(), word) != argv.end();
}

// Past the end this gives an empty view, so callers can compare a word without checking the length
// first. The view points into argv's strings and must not outlive them.
std::string_view argument(std::span<const std::string> argv, std::size_t index) {
  return index < argv.size() ? std::string_view(argv[index]) : std::string_view();
}

// A count: decimal digits after at most one "+", above zero, within 64 bits.
bool is_count(std::string_view text) {
  // Only one sign is taken off: `+200` becomes `200`, while `++200` keeps a `+` and fails the
  // digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // A number too large, such as 18446744073709551616, sets the error and so is no count; `0`
  // parses but fails the last test.
  return error == std::errc() && end == text.data() + text.size() && count > 0;
}

bool follow_without_count(std::span<const std::string> argv) {
  // One `--follow` without a count is enough, even if another has one: `--follow 200` passes,
  // `--follow --json` does not. The length is tested first so that argv[i + 1] is not read past
  // the end.
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--follow" && (i + 1 == argv.size() || !is_count(argv[i + 1]))) return true;
  }
  return false;
}

std::string stream_message(std::string_view what) {
  return std::string(what) +
         " runs until it is stopped, and a command typed here has to answer and end. Give it a "
         "count instead, as in `run <pipeline> --follow 200`, or `--once` for the latest frame "
         "of a screen.";
}

// The `agent` forms that answer and end: listing and forgetting paired machines, the pairing
// code and the screen's address. Every other form runs the agent itself, or installs it as a
// service that listens on the network. The words are read as the agent command reads them: the
// first `--home` and the folder after it, and the first `--service`, are taken out wherever they
// stand, and the form is the first word left.
bool agent_verb_ends(std::span<const std::string> argv) {
  // Needs a non-empty argv; the caller has already found `agent` in its first place.
  std::vector<std::string_view> words(argv.begin() + 1, argv.end());
  if (const auto home = std::find(words.begin(), words.end(), "--home"); home != words.end()) {
    // A `--home` in last place has no folder to take along, so only the word itself goes. From
    // `agent --home D:/x ls` just `ls` is left.
    words.erase(home, home + 1 == words.end() ? home + 1 : home + 2);
  }
  // Searched only after `--home` has gone with its folder, so a folder spelled `--service` is not
  // taken for the option.
  if (const auto service = std::find(words.begin(), words.end(), "--service");
      service != words.end()) {
    words.erase(service);
  }
  const std::string_view form = words.empty() ? std::string_view() : words.front();
  // With no word left the form is empty and matches none of these, so a bare `agent` is refused.
  return form == "ls" || form == "code" || form == "forget" || form == "hmi-url";
}

// The verbs that serve_run_verb runs one at a time; a verb missing here runs without waiting for
// the edit lock. The array's size has to grow with the list, and a size larger than the list would
// leave empty entries that match an empty verb.
constexpr std::array<std::string_view, 17> kEditVerbs = {
    "add",      "rm",      "set",        "unset",   "rename", "enable",
    "disable",  "connect", "disconnect", "outputs", "source", "comments",
    "variable", "variant", "draft",      "layout",  "fmt"};

}  // namespace

bool is_edit_verb(std::string_view verb) {
  return std::find(kEditVerbs.begin(), kEditVerbs.end(), verb) != kEditVerbs.end();
}

// Returns the message to answer with, or nothing when the verb may run. The tests go by the first
// words, and a verb that passes its own test still reaches the `--follow` test at the end, except
// for the `assist` forms let through.
std::optional<std::string> refuse_unending_verb(std::span<const std::string> argv) {
  const std::string_view first = argument(argv, 0);
  const std::string_view second = argument(argv, 1);
  const auto has = [argv](std::string_view word) { return has_argument(argv, word); };
  if (first == "new" && !has("--at") && !has("--default-location")) {
    return "`new` over the editor's endpoint needs `--at <folder>`: where the inspection's folder "
           "is made. Without it the folder would land wherever `velmor serve` was started. `new "
           "--default-location` names the folder the editor offers first.";
  }
  // Either option is enough here: `hmi watch --once` goes on to the `--follow` test, a bare `hmi
  // watch` is refused.
  if (first == "hmi" && second == "watch" && !has("--frames") && !has("--once")) {
    return stream_message("`velmor hmi watch`");
  }
  if (first == "watch") {
    return "`watch` runs a line until it is stopped, so it is not typed here. To run what is live "
           "on a deploy folder on this computer, press Start on its row on the Target page, "
           "Machines, or type `start <target>` here; `stop <target>` stops it. In a terminal, "
           "`velmor watch <target> --publish` runs it there.";
  }
  if (first == "draft" && has("--save-as") && !has("--at")) {
    return "`draft --save-as` over the editor's endpoint needs `--at <folder>`: where the copy's "
           "folder is made. Without it the copy would land wherever `velmor serve` was started.";
  }
  if (first == "comms" && second == "fake") {
    return "`velmor comms fake` answers as a PLC until it is stopped, and this endpoint answers "
           "one question and closes. Start it in a terminal: `velmor comms fake <pipeline> "
           "--add`.";
  }
  if (first == "serve") {
    return "`velmor serve` serves the editor until it is stopped, and this endpoint answers one "
           "question and closes. A second editor started here would keep running after this "
           "request, with an access token nobody saw. Start it in a terminal: `velmor serve`.";
  }
  if (first == "agent" && !agent_verb_ends(argv)) {
    return "`velmor agent` serves a line PC until it is stopped, and this endpoint answers one "
           "question and closes. It is started on the line PC itself: `velmor agent install` in "
           "an administrator console there, or `velmor target install` from here in a terminal.";
  }
  if (first == "assist") {
    // These forms are let through at once, without the `--follow` test. `--print-command` loses
    // that effect beside `--setup`: `assist --print-command` runs, `assist --print-command
    // --setup` is refused unless `--skills` or `--check` is there too.
    if (has("--skills") || has("--check") || (has("--print-command") && !has("--setup"))) {
      return std::nullopt;
    }
    return "`velmor assist` answers over minutes rather than at once, and this endpoint answers "
           "one question and closes. It has its own: `POST /api/assist` with `{\"prompt\": "
           "\"\u2026\"}`, which streams the turn as it happens.";
  }
  // Comes last because it holds for whatever verb is left: `run line --follow` is refused, `run
  // line --follow 200` runs.
  if (follow_without_count(argv)) return stream_message("`--follow` with no count");
  return std::nullopt;
}

std::optional<std::string> refuse_from_network(std::span<const std::string> argv, bool loopback) {
  // The length is tested before argv[1] is read below, so a lone `target` passes through here.
  if (loopback || argv.size() < 2 || argv[0] != "target") return std::nullopt;
  std::string_view activity;
  if (argv[1] == "update") {
    activity = "updating Velmor on another machine";
  } else if (argv[1] == "firewall") {
    activity = "changing a machine's firewall";
  } else if (argv[1] == "pair" &&
             (has_argument(argv, "--user") || has_argument(argv, "--code-stdin"))) {
    activity = "pairing with another machine";
  } else {
    // Other `target` forms run from the network as well, and so does `pair` with neither `--user`
    // nor `--code-stdin`.
    return std::nullopt;
  }
  return std::string(activity) +
         " is not available on a server reachable from the network: it signs in to that machine "
         "with a password typed here. Open the editor on this computer itself, or run `velmor " +
         argv[0] + " " + argv[1] + "` in a terminal here.";
}

}  // namespace velmor::server
