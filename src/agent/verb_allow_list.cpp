/*
 * Decides whether a request's words may run, and builds the argument list that runs when they may.
 * allowed_verb first holds the words, without --json, against a fixed table of rows; a row that
 * matches writes its own command, with the line folder's path where the request said `line`. Other
 * requests are refused when they hold --on, and the rest go to the camera or comms rules, which
 * judge argv as it was sent and let it through unchanged. A refusal is an Error whose text is a
 * full sentence for the sender.
 */
#include "verb_allow_list.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "agent/agent_verbs.hpp"
#include "agent/trust_desk.hpp"
#include "base/path_text.hpp"

namespace velmor {

namespace {

// The request word that stands for the agent's line, and in a command the place of the line
// folder's path.
constexpr std::string_view kLineWord = "line";
// One word of the request copied unchanged into the command, in the same order.
constexpr std::string_view kCopied = "{}";

// Ends the refusals of comms_rule and verb_family_rule, so the sender learns where such work is
// done.
constexpr std::string_view kDeployHint =
    "Deploying to this line goes through `velmor deploy <pipeline> <target>` on the engineering "
    "machine, which sends the inspection here.";

// A row's further condition on the words it copied.
using RowCondition = bool (*)(std::span<const std::string> copied);

// One permitted request and the command it becomes. Both lists are matched or filled word by word,
// and `command` must not hold more kCopied words than `request`, because line_command takes the
// copied words by a running index without a bounds check.
struct LineRow {
  std::vector<std::string_view> request;
  std::vector<std::string_view> command;
  // Null accepts whatever was copied. A condition runs after the whole row has matched, so it can
  // index `copied` up to the number of kCopied words in its own row.
  RowCondition fits = nullptr;
};

// Exact, case-sensitive words; a new stage has to be added here before either `comms test` row
// lets it through.
bool is_stage(std::string_view word) {
  return word == "run" || word == "listen";
}

// A word naming a desk to forget: its name, or its key, which may be given short (the missing
// end read as zeros).
bool names_a_desk(std::string_view word) {
  // A short word is filled up with zeros before the key check, while a word longer than a key is
  // left as it is and never cut to fit.
  std::string padded(word);
  if (padded.size() < kDeskKeyLength) padded.resize(kDeskKeyLength, '0');
  return valid_desk_name(word) || valid_desk_key(padded);
}

// Built once, on the first call, and shared afterwards. Rows of equal length differ in at least
// one fixed word, so at most one row matches a request and their order does not matter; a new row
// should keep that. Flags are matched by position: `--key` before `--desk` does not match the
// trust row.
const std::vector<LineRow>& line_rows() {
  static const std::vector<LineRow> rows{
      {{"agent", "hmi-url"}, {"agent", "hmi-url"}},
      {{"status", "line"}, {"status", "line"}},
      {{"activate", "line"}, {"activate", "line"}},
      {{"rollback", "line"}, {"rollback", "line"}},
      {{"target", "desks", "line"}, {"target", "desks", "line"}},
      {{"target", "forget-desk", "line", kCopied},
       {"target", "forget-desk", "line", kCopied},
       [](std::span<const std::string> copied) { return names_a_desk(copied[0]); }},
      {{"target", "trust", "line", "--desk", kCopied, "--key", kCopied},
       {"target", "trust", "line", "--desk", kCopied, "--key", kCopied},
       [](std::span<const std::string> copied) {
         return valid_desk_name(copied[0]) && valid_desk_key(copied[1]);
       }},
      {{"comms", "test", "line", "--stage", kCopied},
       {"comms", "test", "line", "--stage", kCopied},
       [](std::span<const std::string> copied) { return is_stage(copied[0]); }},
      {{"comms", "test", "line", "--stage", kCopied, "--link", kCopied},
       {"comms", "test", "line", "--stage", kCopied, "--link", kCopied},
       [](std::span<const std::string> copied) {
         return is_stage(copied[0]) && valid_desk_name(copied[1]);
       }},
  };
  return rows;
}

// The words the row copies from `words`, or none when the row does not match them.
std::optional<std::vector<std::string>> match_row(const LineRow& row,
                                                  const std::vector<std::string>& words) {
  // Equal length comes first: it keeps the indexing below in range and makes one extra or missing
  // word fail the row.
  if (words.size() != row.request.size()) return std::nullopt;
  std::vector<std::string> copied;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The placeholder is looked for in the row, not in the request, so a request that sends a
    // literal `{}` gains nothing at a fixed position. Fixed words, `line` among them, must be
    // equal, which is why a row never takes a folder from the sender.
    if (row.request[i] == kCopied) {
      copied.push_back(words[i]);
    } else if (words[i] != row.request[i]) {
      return std::nullopt;
    }
  }
  // Last, because the condition reads `copied` by index and needs it complete.
  if (row.fits != nullptr && !row.fits(copied)) return std::nullopt;
  return copied;
}

std::optional<VerbCommand> line_command(const std::vector<std::string>& words, bool json,
                                        const std::filesystem::path& line) {
  // With the line folder at /srv/line, the words comms test line --stage run match the five-word
  // stage row, `run` is copied, and the result is comms test /srv/line --stage run.
  for (const LineRow& row : line_rows()) {
    const std::optional<std::vector<std::string>> copied = match_row(row, words);
    if (!copied) continue;
    VerbCommand command{.argv = {}, .line_verb = true};
    std::size_t next = 0;
    // The tests look at the row's words alone, so a copied word that happens to be `line` goes in
    // as it is and is not turned into the path.
    for (const std::string_view word : row.command) {
      if (word == kLineWord) {
        command.argv.push_back(path_utf8(line));
      } else if (word == kCopied) {
        command.argv.push_back((*copied)[next++]);
      } else {
        command.argv.emplace_back(word);
      }
    }
    // The rows are matched without --json, so it is put back here, once and at the end, wherever
    // the request had it.
    if (json) command.argv.emplace_back("--json");
    return command;
  }
  return std::nullopt;
}

bool has_word(const std::vector<std::string>& argv, std::string_view word) {
  return std::find(argv.begin(), argv.end(), word) != argv.end();
}

Error verb_refusal(std::string sentence) {
  return Error(std::move(sentence));
}

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Camera verbs that leave nothing on the line PC at a path the request chose.
Status camera_rule(const std::vector<std::string>& argv) {
  static constexpr std::array<std::string_view, 8> kAllowed{"scan", "ls",  "add",      "rm",
                                                            "info", "try", "force-ip", "doctor"};
  // A bare `camera` leaves this empty, which equals none of the verbs below and ends in the last
  // refusal.
  const std::string sub = argv.size() > 1 ? argv[1] : "";
  if (one_of(sub, kAllowed)) return {};
  if (sub == "grab" || sub == "trigger") {
    // Tested before --json, so a request that has both is still refused.
    if (has_word(argv, "-o")) {
      return verb_refusal(fmt::format(
          "`camera {} -o` writes a file, and the agent writes none at a path a request chose. "
          "The picture comes back in the answer with --json.",
          sub));
    }
    if (has_word(argv, "--json")) return {};
    return verb_refusal(fmt::format(
        "`camera {}` through the agent answers with --json, so the picture comes back rather "
        "than being left on the line PC.",
        sub));
  }
  if (sub == "tune") {
    // Without --keep, tuning passes. With it, tuning passes only when the goal is the link, as
    // tune_goal_is_link finds it.
    if (!has_word(argv, "--keep") || tune_goal_is_link(argv)) return {};
    return verb_refusal(
        "`camera tune --keep` writes an inspection, and the inspection is on the engineering "
        "machine: run it there with --on, which tunes here and keeps it there.");
  }
  // Refused whatever its options; the separate branch exists to give a more useful sentence than
  // the general one.
  if (sub == "save") {
    return verb_refusal(
        "`camera save` writes a file, and the agent writes none at a path a request chose. Run it "
        "on the engineering machine with --on: it asks this agent for the picture and saves it "
        "there.");
  }
  return verb_refusal(fmt::format(
      "`camera {}` is not one of the camera verbs this agent runs: scan, ls, add, rm, info, try, "
      "grab, trigger, force-ip, tune.",
      sub));
}

// Comms verbs that need no inspection.
Status comms_rule(const std::vector<std::string>& argv) {
  static constexpr std::array<std::string_view, 9> kAllowed{
      "rm", "add", "read", "links", "check", "write", "words", "local", "symbols"};
  // The size test protects argv[1]: `comms` alone passes, and the caller has already seen that
  // argv[0] exists.
  if (argv.size() == 1 || one_of(argv[1], kAllowed)) return {};
  return verb_refusal(fmt::format(
      "`comms {}` does not run through the agent: it needs a pipeline that is on the engineering "
      "machine, not on this one. {}",
      argv[1], kDeployHint));
}

// The camera rules, the comms rules, or the refusal of every other verb.
Status verb_family_rule(const std::vector<std::string>& argv) {
  // An empty argv becomes an empty first word and is refused below, instead of calling front() on
  // an empty vector.
  const std::string first = argv.empty() ? "" : argv.front();
  if (first == "camera") return camera_rule(argv);
  if (first == "comms") return comms_rule(argv);
  return verb_refusal(fmt::format(
      "this agent runs `velmor camera` and `velmor comms` verbs only, and `{}` is not one. {}",
      first, kDeployHint));
}

}  // namespace

// Looks for `--goal` directly followed by `link`, anywhere in the words. A `--goal` at the very
// end has no neighbour and does not count.
bool tune_goal_is_link(const std::vector<std::string>& words) {
  return std::adjacent_find(words.begin(), words.end(), [](const auto& word, const auto& next) {
           return word == "--goal" && next == "link";
         }) != words.end();
}

Result<VerbCommand> allowed_verb(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& words, bool json,
                                 const std::filesystem::path& line) {
  // The rows go first because they permit requests the family rules would refuse: `comms test line
  // --stage run` passes here, although `test` is not in the comms list.
  if (std::optional<VerbCommand> command = line_command(words, json, line)) {
    return std::move(*command);
  }
  // Comes before the family rules, since those look at the verb and would let `camera scan`
  // through with --on beside it.
  if (has_word(argv, "--on")) {
    return verb_refusal("an agent does not forward to another agent: `--on` is refused here.");
  }
  VELMOR_CHECK(verb_family_rule(argv));
  // The words go on as sent, with any --json still in them, so `json` is not needed on this path.
  return VerbCommand{.argv = argv, .line_verb = false};
}

}  // namespace velmor
