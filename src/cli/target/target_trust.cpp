/*
 * Shows and changes which desks a line trusts. The words are read first, then the target decides
 * the way: a folder is handled here through its trust list, while a machine's agent is sent the
 * same subcommand and its answer is relayed. The agent gets the desk's name and key as flags,
 * which is why the folder code takes `--desk` and `--key` as well as falling back to this
 * computer's own desk. JSON output holds whole keys, the lines for people only their start.
 */
#include "cli/target/target_trust.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/trust_desk.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/relay_verb_answer.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_records.hpp"
#include "package/desk_identity.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTrustUsage =
    "target trust <target> [--json], target desks <target> [--json], target forget-desk <target> "
    "<desk> [--json]";

// How much of a key the lines people read show.
constexpr std::size_t kShownKey = 12;

// What the words of `target trust|desks|forget-desk` say.
struct TrustWords {
  std::string target;
  bool json = false;
  std::optional<std::string> desk;  // the value of --desk
  std::optional<std::string> key;   // the value of --key
  std::vector<std::string> positional;
};

// The word after `flag` wherever the flag stands; none when it is missing or last.
std::optional<std::string> flag_value(const std::vector<std::string>& words,
                                      std::string_view flag) {
  // Only the first occurrence of the flag counts.
  const auto at = std::find(words.begin(), words.end(), flag);
  if (at == words.end() || at + 1 == words.end()) return std::nullopt;
  return *(at + 1);
}

// Usage is settled here for all three subcommands, before the target is looked up.
Result<TrustWords> read_trust_words(std::string_view sub, const std::vector<std::string>& words) {
  if (words.empty()) return usage_error(std::string(kTrustUsage));
  TrustWords read;
  read.target = words.front();
  read.json = std::find(words.begin(), words.end(), "--json") != words.end();
  read.desk = flag_value(words, "--desk");
  read.key = flag_value(words, "--key");
  // Starts after the target. An empty optional equals no word, so without `--desk` and `--key`
  // only words beginning with `--` are passed over.
  for (auto word = words.begin() + 1; word != words.end(); ++word) {
    if (*word == read.desk || *word == read.key || word->starts_with("--")) continue;
    read.positional.push_back(*word);
  }
  // `forget-desk line7 bench` leaves one positional word, "bench"; the other two subcommands must
  // leave none. `forget_on_folder` and `trust_on_machine` take `positional.front()` on the
  // strength of this check.
  const std::size_t wanted = sub == "forget-desk" ? 1 : 0;
  if (read.positional.size() != wanted) return usage_error(std::string(kTrustUsage));
  return read;
}

Result<Desk> this_desk() {
  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  return load_or_create_desk(home);
}

// A key shorter than `kShownKey` comes back whole, since `substr` stops at the end.
std::string shown_key(std::string_view key) {
  return std::string(key.substr(0, kShownKey));
}

std::string joined_names(const std::vector<TrustedDesk>& desks) {
  std::vector<std::string> names;
  names.reserve(desks.size());
  for (const TrustedDesk& desk : desks) names.push_back(desk.name);
  return comma_joined(names);
}

Result<int> trust_on_folder(const fs::path& folder, const TrustWords& words) {
  // One flag alone would pair a given name with no key, or a key with no name. The check also
  // makes it sound to read `*words.key` below after testing only `words.desk`.
  if (words.desk.has_value() != words.key.has_value())
    return usage_error("target trust takes both --desk <name> and --key <hex>, or neither");
  std::string name;
  std::string key;
  if (words.desk) {
    name = *words.desk;
    key = *words.key;
  } else {
    VELMOR_TRY_ASSIGN(Desk desk, this_desk());
    name = std::move(desk.name);
    key = std::move(desk.public_key);
  }
  // `changed` is false when the folder trusted the desk already. That is still a success with exit
  // 0, so trusting a desk twice does no harm in a script.
  VELMOR_TRY_ASSIGN(const bool changed, trust_desk(folder, name, key));
  if (words.json) {
    print_stdout(json_text(nlohmann::json{{"added", changed}, {"desk", name}, {"key", key}}) +
                 "\n");
  } else if (changed) {
    print_stdout(fmt::format(
        "the line in {} now trusts the desk `{}` (key {}): a switch-over there needs a slot "
        "signed by a desk it trusts\n",
        path_utf8(folder), name, shown_key(key)));
  } else {
    print_stdout(
        fmt::format("the line in {} already trusts the desk `{}`\n", path_utf8(folder), name));
  }
  return 0;
}

Result<int> desks_on_folder(const fs::path& folder, const TrustWords& words) {
  VELMOR_TRY_ASSIGN(const std::vector<TrustedDesk> desks, read_trusted_desks(folder));
  // The second read tells apart two cases that both give an empty `desks`: no list at all, where
  // unsigned slots are accepted, and a list emptied by forgetting, where every switch-over is
  // refused.
  VELMOR_TRY_ASSIGN(const std::optional<std::vector<TrustedDesk>> list, load_trust_list(folder));
  if (words.json) {
    nlohmann::json answer = nlohmann::json::array();
    // Returns before the two empty cases are told apart, so both come out as `[]`.
    for (const TrustedDesk& desk : desks)
      answer.push_back({{"added", desk.added}, {"desk", desk.name}, {"key", desk.key}});
    print_stdout(json_text(answer) + "\n");
    return 0;
  }
  std::string out;
  if (!list) {
    out = "this line trusts no desk, so it switches to unsigned slots too\n";
  } else if (desks.empty()) {
    out =
        "this line trusts no desk any more, and refuses every switch-over until one is trusted: "
        "velmor target trust <target>, from that desk\n";
  }
  for (const TrustedDesk& desk : desks)
    out += fmt::format("{}\t{}\tsince {}\n", desk.name, shown_key(desk.key), desk.added);
  print_stdout(out);
  return 0;
}

Result<int> forget_on_folder(const fs::path& folder, const TrustWords& words) {
  const std::string& desk = words.positional.front();
  VELMOR_TRY_ASSIGN(const std::size_t forgotten, forget_desk(folder, desk));
  // Read after the removal, so the count and the names in the answers below are of the desks that
  // remain.
  VELMOR_TRY_ASSIGN(const std::vector<TrustedDesk> left, read_trusted_desks(folder));
  if (words.json) {
    print_stdout(json_text(nlohmann::json{
                     {"desk", desk}, {"forgotten", forgotten}, {"trusted", left.size()}}) +
                 "\n");
    // A name that matched nothing still prints its JSON object, with `forgotten` 0, and is told by
    // exit code 3; the text form returns an error listing the desks that are trusted.
    return forgotten == 0 ? 3 : 0;
  }
  if (forgotten == 0) {
    return Error(fmt::format("this line trusts no desk called `{}`. It trusts: {}", desk,
                             left.empty() ? std::string("none") : joined_names(left)));
  }
  const std::string rest = left.empty()
                               ? std::string(
                                     "; it trusts no desk now, and refuses every switch-over until "
                                     "one is trusted again (`velmor target trust`, from that desk)")
                               : fmt::format("; {} still trusted", left.size());
  print_stdout(fmt::format("the line in {} no longer trusts the desk `{}`{}\n", path_utf8(folder),
                           desk, rest));
  return 0;
}

// The agent runs the same subcommand on the line it runs, named by the word `line`; `trust` there
// always trusts this desk.
Result<int> trust_on_machine(const TargetRecord& machine, std::string_view sub,
                             const TrustWords& words) {
  // For example, `forget-desk line7 bench --json` is sent as `target forget-desk line bench
  // --json`: the target's name on this desk is replaced by the word the agent knows.
  std::vector<std::string> verb{"target", std::string(sub), "line"};
  if (sub == "forget-desk") verb.push_back(words.positional.front());
  // The flags are needed because `trust` without them means the desk of the computer it runs on,
  // which there would be the line's machine and not this one.
  if (sub == "trust") {
    VELMOR_TRY_ASSIGN(const Desk desk, this_desk());
    verb.insert(verb.end(), {"--desk", desk.name, "--key", desk.public_key});
  }
  if (words.json) verb.emplace_back("--json");
  VELMOR_TRY_ASSIGN(const VerbAnswer answer, run_agent_verb(machine, verb, std::nullopt));
  return relay_verb_answer(answer);
}

}  // namespace

// A target with a machine record goes to its agent; only when there is none is the word taken as a
// folder.
Result<int> target_trust(std::string_view sub, std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const TrustWords read, read_trust_words(sub, words));
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, resolve_target(read.target));
  if (machine) return trust_on_machine(*machine, sub, read);
  VELMOR_TRY_ASSIGN(const fs::path folder, parse_target_arg(read.target));
  if (sub == "trust") return trust_on_folder(folder, read);
  if (sub == "desks") return desks_on_folder(folder, read);
  // Left for "forget-desk", the one subcommand for which `read_trust_words` makes sure of a
  // positional word.
  return forget_on_folder(folder, read);
}

}  // namespace velmor::cli
