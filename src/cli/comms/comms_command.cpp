/*
 * Routes the words of a comms command to the handler for its verb. The target option is split off
 * first; a target with a record hands the remaining words to the agent call, untouched by any
 * further parsing. Otherwise the shared options are taken out, the verb is checked against a table
 * of word counts, and run_verb passes the positional words on. That check must come before the
 * dispatch, which indexes the words without testing their number again.
 */
#include "cli/comms/comms_command.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "cli/comms/comms_export.hpp"
#include "cli/comms/comms_fake.hpp"
#include "cli/comms/comms_fire.hpp"
#include "cli/comms/comms_links.hpp"
#include "cli/comms/comms_points.hpp"
#include "cli/comms/comms_status.hpp"
#include "cli/comms/comms_test.hpp"
#include "cli/shell/not_built.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/usage_text.hpp"

namespace velmor::cli {

namespace {

using Words = std::vector<std::string>;

// Takes every `option` and the word after it out of the words; the values in order.
Result<Words> take_valued_option(Words& words, std::string_view option) {
  // For status line1 --after a --after b, the words left are status line1 and the values are a and
  // b.
  Words values;
  Words rest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != option) {
      rest.push_back(std::move(words[i]));
      continue;
    }
    if (i + 1 == words.size()) return bare_usage_error(std::string(option) + " needs a value");
    // The next word is taken whatever it looks like, even when it starts with dashes.
    values.push_back(std::move(words[++i]));
  }
  words = std::move(rest);
  return values;
}

// How many positional words (the verb word included) a verb takes: exactly, or at least.
struct VerbForm {
  std::string_view word;
  std::size_t count;
  bool at_least;
};

// These counts protect the indexing in run_verb: write reads w[3], so it needs 4. Lowering a count
// without changing its branch would read past the end.
constexpr VerbForm kForms[] = {
    {"add", 3, true},     {"rm", 2, false},   {"check", 2, true},  {"local", 2, false},
    {"symbols", 2, true}, {"read", 3, false}, {"write", 4, false}, {"words", 3, true},
    {"status", 2, false}, {"fire", 2, true},  {"test", 2, true},   {"fake", 2, true},
    {"export", 2, true},  {"code", 2, true},
};

// Needs at least one word, because it reads the front; run_verb has dealt with the empty case
// before calling.
bool form_matches(const Words& words) {
  return std::any_of(std::begin(kForms), std::end(kForms), [&](const VerbForm& form) {
    return form.word == words.front() &&
           (form.at_least ? words.size() >= form.count : words.size() == form.count);
  });
}

Result<int> run_verb(const CommsWords& in) {
  const Words& w = in.words;
  if (w.empty() || (w.size() == 1 && (w[0] == "links" || w[0] == "ls"))) {
    return list_links(in.links, in.json);
  }
  if (w.size() == 1 || !form_matches(w)) return subcommand_usage_error("comms", w);
  const std::string_view verb = w[0];
  // At least two words are certain here, since shorter input has already returned, so the span may
  // be empty but stays in range.
  const std::span<const std::string> after_two = std::span(w).subspan(2);
  if (verb == "add") return add_link(in.links, w[1], w[2], std::span(w).subspan(3));
  if (verb == "rm") return remove_link(in.links, w[1]);
  if (verb == "check") return check_link(in.links, w[1], after_two, in.json);
  if (verb == "local") return local_address(w[1], in.json);
  if (verb == "symbols") return list_symbols(in.links, w[1], after_two, in.json);
  if (verb == "read") return read_point(in.links, w[1], w[2], in.json);
  if (verb == "write") return write_point(in.links, w[1], w[2], w[3]);
  if (verb == "words") return word_orders(in.links, w[1], w[2], std::span(w).subspan(3), in.json);
  if (verb == "status") return comms_link_show(in.links, w[1], in.after, in.json);
  if (verb == "export") return comms_export(in.links, w[1], after_two, in.json);
  if (verb == "code") return comms_code(in.links, w[1], after_two, in.json);
  if (verb == "fake") return comms_fake(in.links, w[1], after_two);
  if (verb == "fire") return comms_fire(in.links, w[1], after_two, in.json);
  if (verb == "test") return comms_test(in.links, w[1], after_two, in.json);
  // Reached only by a verb that is in kForms but has no branch above, so a new verb needs both.
  return pending::not_built("comms " + std::string(verb));
}

}  // namespace

Result<CommsWords> take_comms_options(Words words) {
  CommsWords taken;
  VELMOR_TRY_ASSIGN(const Words links, take_valued_option(words, "--links"));
  // When the option is repeated, the last value wins.
  if (!links.empty()) taken.links = links.back();
  VELMOR_TRY_ASSIGN(taken.after, take_valued_option(words, "--after"));
  // Done after the valued options, so a --json that was taken as the value of one of them does not
  // set the flag.
  const auto json = std::remove(words.begin(), words.end(), "--json");
  // Must be read before the erase, which invalidates the iterator.
  taken.json = json != words.end();
  words.erase(json, words.end());
  taken.words = std::move(words);
  return taken;
}

Result<int> comms_command(Words args) {
  return comms_command(std::move(args), comms_on_target);
}

Result<int> comms_command(Words args, const AgentCall& agent) {
  VELMOR_TRY_ASSIGN(OnTarget on, split_on_target(std::move(args)));
  if (on.target) {
    VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> record, read_targets(*on.target));
    // A target that is this computer's own folder runs the command here.
    if (record) return agent(*record, on.rest);
  }
  VELMOR_TRY_ASSIGN(const CommsWords words, take_comms_options(std::move(on.rest)));
  return run_verb(words);
}

}  // namespace velmor::cli
