/*
 * Checks a node type's manifest for missing descriptions, unusable controls and unsuitable
 * wording, and words the findings for listings and for the person using the node. audit_run()
 * collects gaps in a Gatherer, first what is missing and then what is wrong in the texts, and
 * sorts them by rule; audit_all_types() does this for a whole registry. The functions that
 * serialise and print work from the finished report alone. The numeric value of GapRule ties the
 * parts together: it picks the row of kRules, orders the gaps and drives the detail listing.
 */
#include "pipeline/audit.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "expr/eval.hpp"
#include "expr/expr_parse.hpp"
#include "pipeline/checks.hpp"

namespace velmor {
namespace {

// `word` names the rule in the JSON and in both listings; `advice` stands beside it in the detail
// listing.
struct RuleText {
  std::string_view word;
  std::string_view advice;
};

// Rows are found by the numeric value of GapRule, so they must stand in the order of the enum. A
// row left out at the end would still compile and give empty text.
constexpr std::array<RuleText, kGapRuleCount> kRules = {{
    {"icon", "add `icon` to [type]: the inner markup of a 24x24 SVG"},
    {"check", "add a [[check]] that refuses a static mistake at author time"},
    {"hint", "add `hint`: one plain sentence, at most 140 characters"},
    {"group", "add `group`: which settings pane this belongs in"},
    {"port_guide", "add `guide`: what this port means to whoever reads the result"},
    {"prose", "rewrite for whoever is using the tool; the reasoning moves to a `#` comment"},
    {"dash", "replace the dash: a colon, a full stop, or brackets"},
    {"gesture",
     "add `file_in` naming the parameter that holds the folder, so the panel offers what is in it "
     "instead of a box to type a path into"},
    {"dead_on_arrival",
     "no setting of this type makes the condition true, so the control is drawn and can never be "
     "used. Fix the condition, or drop the parameter"},
    {"redundant", "cut the opening sentence of the guide; the hint already says it"},
    {"wordy", "cut to what somebody setting this up needs; the argument moves to a `#` comment"},
}};

// The order in which the listing of all types names the kinds.
constexpr std::array<GapRule, kGapRuleCount> kSummaryOrder = {GapRule::icon,
                                                              GapRule::check,
                                                              GapRule::hint,
                                                              GapRule::gesture,
                                                              GapRule::dead_on_arrival,
                                                              GapRule::group,
                                                              GapRule::port_guide,
                                                              GapRule::redundant,
                                                              GapRule::wordy,
                                                              GapRule::prose,
                                                              GapRule::dash};

// A guide of exactly 130 words passes; 131 is reported.
constexpr std::size_t kWordyLimit = 130;
constexpr std::size_t kMaxConditionParams = 4;
// Four parameters with four values each give 256 and are still tried; one more value in one of
// them makes 320, and the condition is left unjudged.
constexpr std::size_t kMaxCombinations = 256;

// Positions and cuts in this file count characters rather than bytes, so an excerpt cannot split a
// multi-byte character.
std::u32string decoded(std::string_view text) {
  return utf8_decode(utf8_lossy(text)).value_or(std::u32string());
}

// Runs of white space collapsed to one space, ends trimmed.
std::u32string collapse_space(std::u32string_view text) {
  std::u32string out;
  bool pending = false;
  for (char32_t c : text) {
    if (is_white_space(c)) {
      // A space is only noted here and written once another character follows, which drops it at
      // the end; the test on `out` drops it at the start. "  a \n b " becomes "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(U' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

// The text around character `at`: 25 characters before it to 36 from it, tidied, with "…" on a
// side that does not reach the text's end.
std::string excerpt(const std::u32string& text, std::size_t at) {
  // With `at` 60 in a text of 200 characters the cut runs from 35 up to 96, with "…" on both
  // sides. With `at` 10 in a text of 30 it is the whole text, without either.
  const std::size_t from = at >= 25 ? at - 25 : 0;
  const std::size_t to = std::min(text.size(), at + 36);
  std::string out;
  if (from > 0) out += "…";
  out += utf8_encode(collapse_space(std::u32string_view(text).substr(from, to - from)));
  if (to < text.size()) out += "…";
  return out;
}

bool ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

bool word_char(char32_t c) {
  return c == U'_' || is_alphanumeric(c);
}

// The position of a citation of a design document: the first "§", else the first word-start "F"
// followed by digits that no letter or digit follows.
std::optional<std::size_t> citation_at(const std::u32string& text) {
  // A section sign wins even when an "F" citation stands earlier in the text.
  if (const std::size_t section = text.find(U'§'); section != std::u32string::npos) return section;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U'F') continue;
    // "F12" and "(F3)" count. "PDF3" does not, because a letter stands before the F; "F12a" fails
    // the later test on what follows the digits, and an F without digits is passed over.
    if (i > 0 && word_char(text[i - 1])) continue;
    std::size_t end = i + 1;
    while (end < text.size() && ascii_digit(text[end])) ++end;
    if (end == i + 1) continue;
    if (end < text.size() && is_alphanumeric(text[end])) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> dash_at(const std::u32string& text) {
  // The en dash and the em dash; an ordinary hyphen is not reported.
  const std::size_t at = text.find_first_of(U"\u2013\u2014");
  if (at == std::u32string::npos) return std::nullopt;
  return at;
}

// Splits at white space only, so punctuation stays with its word and a hyphen standing alone
// counts as one.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::u32string current;
  for (char32_t c : decoded(text)) {
    if (is_white_space(c)) {
      if (!current.empty()) words.push_back(utf8_encode(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(utf8_encode(current));
  return words;
}

// Reduces a text to a form in which punctuation, case and spacing make no difference. "Width of
// the slot. In mm." and "width of the  slot" both become "width of the slot", which is how
// gather_param() notices a guide that opens with its hint.
std::string normalised_first_sentence(std::string_view text) {
  std::string trimmed = trim(text);
  // The sentence ends at the first full stop followed by a space, so an abbreviation such as "e.g.
  // " ends it too. A full stop at the very end is not found here but is dropped by the filter
  // below.
  if (const std::size_t stop = trimmed.find(". "); stop != std::string::npos) trimmed.resize(stop);
  std::u32string kept;
  for (char32_t c : decoded(trimmed)) {
    if (is_alphanumeric(c) || is_white_space(c)) kept.push_back(c);
  }
  return to_lower(utf8_encode(collapse_space(kept)));
}

// Answers `params` with the record of a combination and nothing else.
class ConditionResolver : public ValueResolver {
 public:
  explicit ConditionResolver(const Value& params) : params_(params) {}
  Result<Value> lookup_name(std::string_view word) const override {
    if (word == "params") return params_;
    // An absent value rather than an error, so the evaluation goes on and decides what the
    // condition comes to.
    return absent_none(fmt::format("'{}' is not known before this node is in a pipeline", word));
  }

 private:
  // Held by reference: the value must outlive the resolver. dead_on_arrival() creates both in the
  // same pass of its loop, the value first.
  const Value& params_;
};

// True when no setting of the parameters the condition names can make it true.
bool dead_on_arrival(const Manifest& manifest, const Record& defaults,
                     const std::string& condition) {
  auto parsed = expr_parse(condition);
  // False also means "cannot tell". A condition that does not parse, names no declared parameter
  // or has too many combinations is not reported, so a gap is raised only after each combination
  // was tried.
  if (!parsed.ok()) return false;
  std::vector<const ParamDecl*> named;
  for (const ParamDecl& param : manifest.param) {
    // A plain text search, so `params.mode` is also found inside `params.mode_b`. The extra
    // parameter multiplies the combinations but hides none that makes the condition true.
    if (condition.find("params." + param.path) != std::string::npos) named.push_back(&param);
  }
  if (named.empty() || named.size() > kMaxConditionParams) return false;
  std::vector<std::vector<Value>> candidates;
  std::size_t combinations = 1;
  for (const ParamDecl* param : named) {
    std::vector<Value> values;
    // Only a finite set can be tried in full: the declared values, or both values of a bool. Any
    // other parameter, a free number for example, ends the attempt below.
    if (!param->values.empty()) {
      for (const std::string& value : param->values) values.emplace_back(value);
    } else if (param->type == "bool") {
      values = {Value(true), Value(false)};
    }
    if (values.empty()) return false;
    combinations *= values.size();
    // Tested after each factor rather than once at the end, so the product stays small and cannot
    // overflow.
    if (combinations > kMaxCombinations) return false;
    candidates.push_back(std::move(values));
  }
  // One index per named parameter into its candidates; together they are the digits of a counter
  // that the end of the loop moves on.
  std::vector<std::size_t> choice(named.size(), 0);
  for (std::size_t n = 0; n < combinations; ++n) {
    // Starts from the defaults so that parameters the condition does not name still have a value;
    // the named ones are then overwritten.
    Record record = defaults;
    for (std::size_t k = 0; k < named.size(); ++k) {
      record_insert_path(record, named[k]->path, candidates[k][choice[k]]);
    }
    const Value params(std::move(record));
    const ConditionResolver resolver(params);
    auto result = expression_eval(*parsed, resolver);
    if (result.ok()) {
      // One true result settles it. An error, an absent value or a result that is not a bool
      // counts as not true.
      if (const bool* yes = std::get_if<bool>(&*result); yes != nullptr && *yes) return false;
    }
    // Moves to the next combination with the first digit running fastest and a carry into the
    // next. Sizes 2 and 3 give (0,0), (1,0), (0,1), (1,1), (0,2), (1,2), which are the six passes
    // `combinations` counted.
    for (std::size_t k = 0; k < choice.size(); ++k) {
      if (++choice[k] < candidates[k].size()) break;
      choice[k] = 0;
    }
  }
  return true;
}

Record default_params(const Manifest& manifest) {
  Record record;
  for (const ParamDecl& param : manifest.param) {
    // A parameter without a default still gets an entry, an absent value that says why, so a
    // lookup finds the name.
    Value value = param.default_ ? toml_to_value(*param.default_)
                                 : absent_none(fmt::format("'{}' has no default", param.path));
    record_insert_path(record, param.path, std::move(value));
  }
  return record;
}

// Collects gaps in the order they are found. audit_run() sorts stably, so within one rule this
// order is the one the reader sees.
struct Gatherer {
  std::vector<AuditGap> gaps;

  void add(GapRule rule, std::string at, std::optional<std::string> found = std::nullopt) {
    gaps.push_back(AuditGap{rule, std::move(at), std::move(found)});
  }

  // The prose and dash rules over one text a user reads.
  void read_text(const std::optional<std::string>& text, const std::string& label) {
    if (!text) return;
    // Each rule reports its first hit only, so a text with three dashes yields one gap.
    const std::u32string chars = decoded(*text);
    if (auto at = citation_at(chars)) add(GapRule::prose, label, excerpt(chars, *at));
    if (auto at = dash_at(chars)) add(GapRule::dash, label, excerpt(chars, *at));
  }
};

// Finds what is missing or unusable in one parameter and counts its hint into `hints`, the
// report's own counter. Citations and dashes are left to the later pass over the texts.
void gather_param(const Manifest& manifest, const Record& defaults, const ParamDecl& param,
                  Gatherer& g, std::size_t& hints) {
  const std::string& p = param.path;
  if (param.hint) {
    ++hints;
  } else {
    g.add(GapRule::hint, "param " + p);
  }
  if (!param.group) g.add(GapRule::group, "param " + p);
  const bool names_file = param.file.has_value() || param.artefact || param.template_;
  // One of the three marks is enough to require `file_in`; a parameter with none of them is not
  // asked for it.
  if (names_file && param.file_in.empty()) g.add(GapRule::gesture, "param " + p);
  if (param.available_when && dead_on_arrival(manifest, defaults, *param.available_when)) {
    g.add(GapRule::dead_on_arrival, "param " + p, *param.available_when);
  }
  if (param.hint && param.guide &&
      normalised_first_sentence(*param.guide) == normalised_first_sentence(*param.hint)) {
    // The finding quotes at most the first nine words of the guide, enough to recognise the
    // sentence to cut.
    std::vector<std::string> words = words_of(*param.guide);
    if (words.size() > 9) words.resize(9);
    g.add(GapRule::redundant, "param " + p + " guide", fmt::format("{}…", fmt::join(words, " ")));
  }
  if (param.guide) {
    const std::size_t count = words_of(*param.guide).size();
    if (count > kWordyLimit) {
      g.add(GapRule::wordy, "param " + p + " guide", fmt::format("{} words", count));
    }
  }
}

}  // namespace

std::string_view gap_rule_word(GapRule rule) {
  return kRules[static_cast<std::size_t>(rule)].word;
}

std::string_view gap_rule_advice(GapRule rule) {
  return kRules[static_cast<std::size_t>(rule)].advice;
}

nlohmann::json AuditReport::serialize() const {
  nlohmann::json list = nlohmann::json::array();
  for (const AuditGap& gap : gaps) {
    nlohmann::json item = {{"rule", gap_rule_word(gap.rule)}, {"at", gap.at}};
    // The key is left out, not written as null, when the rule has nothing to quote.
    if (gap.found) item["found"] = *gap.found;
    list.push_back(std::move(item));
  }
  return {{"id", id},         {"name", name},     {"category", category},
          {"params", params}, {"inputs", inputs}, {"ports", ports},
          {"checks", checks}, {"hints", hints},   {"gaps", std::move(list)}};
}

// Runs in two passes over the manifest. The first looks for what is absent and counts hints, the
// second reads each text that is present, and the sort then brings the gaps of one rule together.
AuditReport audit_run(const Manifest& manifest) {
  AuditReport report;
  report.id = manifest.type.id;
  report.name = manifest.type.name;
  report.category = manifest.type.category;
  report.params = manifest.param.size();
  report.inputs = manifest.input.size();
  report.ports = manifest.port.size();
  report.checks = manifest.check.size();

  Gatherer g;
  if (!manifest.type.icon) g.add(GapRule::icon, "type");
  if (manifest.check.empty()) g.add(GapRule::check, "type");
  // Built once and shared, since the condition of one parameter may depend on any other.
  const Record defaults = default_params(manifest);
  for (const ParamDecl& param : manifest.param) {
    gather_param(manifest, defaults, param, g, report.hints);
  }
  for (const InputDecl& input : manifest.input) {
    if (input.hint) {
      ++report.hints;
    } else {
      g.add(GapRule::hint, "input " + input.name);
    }
  }
  for (const PortSpec& port : manifest.port) {
    // Either text is enough for a port, and neither counts towards the hints.
    if (!port.note && !port.guide) g.add(GapRule::port_guide, "port " + port.name);
  }

  // The labels given from here on have a fixed form, kind first and name second, because
  // guide_lint() takes them apart again.
  if (!manifest.type.summary.empty()) g.read_text(manifest.type.summary, "type summary");
  for (const ParamDecl& param : manifest.param) {
    g.read_text(param.hint, "param " + param.path + " hint");
    g.read_text(param.guide, "param " + param.path + " guide");
    for (const EntryDecl& entry : param.entry) {
      g.read_text(entry.guide, "param " + param.path + " entry " + entry.name + " guide");
    }
  }
  for (const InputDecl& input : manifest.input) {
    g.read_text(input.hint, "input " + input.name + " hint");
    g.read_text(input.guide, "input " + input.name + " guide");
  }
  for (const PortSpec& port : manifest.port) {
    g.read_text(port.note, "port " + port.name + " note");
    g.read_text(port.guide, "port " + port.name + " guide");
  }
  for (const FieldDecl& field : manifest.field) {
    g.read_text(field.guide, "field " + field.of + "." + field.name + " guide");
  }
  for (const CheckDecl& check : manifest.check) {
    g.read_text(check.message, "check " + check.id + " message");
    g.read_text(check.explain, "check " + check.id + " explain");
  }

  // Must be stable: gaps of one rule keep the manifest's order, so repeated runs list them alike.
  std::stable_sort(g.gaps.begin(), g.gaps.end(),
                   [](const AuditGap& a, const AuditGap& b) { return a.rule < b.rule; });
  report.gaps = std::move(g.gaps);
  return report;
}

std::vector<AuditReport> audit_all_types(const NodeRegistry& registry) {
  std::vector<AuditReport> reports;
  for (const auto& [id, manifest] : registry.manifests) reports.push_back(audit_run(manifest));
  // Most gaps first; types with equally many keep the registry's order.
  std::stable_sort(reports.begin(), reports.end(), [](const AuditReport& a, const AuditReport& b) {
    return a.gaps.size() > b.gaps.size();
  });
  return reports;
}

std::size_t findings_count_kind(const AuditReport& report, GapRule rule) {
  return static_cast<std::size_t>(std::count_if(report.gaps.begin(), report.gaps.end(),
                                                [&](const AuditGap& g) { return g.rule == rule; }));
}

// Turns a gap into a sentence for the person using the node. The label is split at spaces: "param
// exposure hint" gives "the setting `exposure`", while "type" and labels that begin with "field"
// stay "this node".
std::string guide_lint(const AuditGap& gap) {
  std::vector<std::string_view> words;
  std::string_view at = gap.at;
  while (!at.empty()) {
    const std::size_t space = at.find(' ');
    words.push_back(at.substr(0, space));
    // Needed before the next line: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would not end.
    if (space == std::string_view::npos) break;
    at.remove_prefix(space + 1);
  }
  std::string subject = "this node";
  if (!words.empty()) {
    std::string_view phrase;
    if (words[0] == "param") phrase = "the setting";
    if (words[0] == "input") phrase = "the input";
    if (words[0] == "port") phrase = "the answer";
    if (words[0] == "check") phrase = "the check";
    if (!phrase.empty()) {
      subject = fmt::format("{} `{}`", phrase, words.size() > 1 ? words[1] : std::string_view());
    }
  }
  // Without a default case, compilers that check switches over enums can point out a rule that has
  // no sentence.
  switch (gap.rule) {
    case GapRule::icon:
      return "no icon, so on the chart it shows its category's picture";
    case GapRule::check:
      return "nothing refuses a wrong setting before a run. Add a check if one of its settings can "
             "be set wrong";
    case GapRule::hint:
      return fmt::format("{} has no hint, so pointing at it shows nothing", subject);
    case GapRule::group:
      return fmt::format("{} has no group, so it sits in a pane called Parameters", subject);
    case GapRule::port_guide:
      return fmt::format("{} has no note saying what it means", subject);
    case GapRule::prose:
      return fmt::format("the words for {} read as a note to its author, not as help", subject);
    case GapRule::dash:
      return fmt::format("the words for {} have a long dash. Use a colon, a full stop or brackets",
                         subject);
    case GapRule::gesture:
      return fmt::format(
          "{} names a file and no folder to pick it from, so its path has to be typed", subject);
    case GapRule::dead_on_arrival:
      return fmt::format("{} can never be used: no setting of this node switches it on", subject);
    case GapRule::redundant:
      return fmt::format("the guide for {} starts by repeating its hint", subject);
    case GapRule::wordy:
      return fmt::format("the guide for {} is too long for the pane it is read in", subject);
  }
  return {};
}

// One line with tabs between its columns. Six parameters and two inputs, four of them with a hint,
// and no icon give "6 params", "4/8 hints" and "1 icon, 4 hint" after the id.
std::string audit_summary_line(const AuditReport& report) {
  if (report.gaps.empty()) return report.id + "\tfinished";
  std::vector<std::string> kinds;
  for (GapRule rule : kSummaryOrder) {
    if (const std::size_t n = findings_count_kind(report, rule); n > 0) {
      kinds.push_back(fmt::format("{} {}", n, gap_rule_word(rule)));
    }
  }
  // Inputs count in the total as well, because audit_run() adds their hints to the same counter.
  return fmt::format("{}\t{} params\t{}/{} hints\t{}", report.id, report.params, report.hints,
                     report.params + report.inputs, fmt::join(kinds, ", "));
}

// Prints each rule that has gaps as a heading with its advice, followed by its gaps indented by a
// tab. The gaps are picked out per rule, so the result does not rely on the report being sorted.
std::vector<std::string> audit_detail_lines(const AuditReport& report) {
  if (report.gaps.empty()) return {report.id + "\tno gaps a rule can see"};
  std::vector<std::string> lines;
  for (std::size_t r = 0; r < kGapRuleCount; ++r) {
    const auto rule = static_cast<GapRule>(r);
    if (findings_count_kind(report, rule) == 0) continue;
    lines.push_back(fmt::format("{}\t{}", gap_rule_word(rule), gap_rule_advice(rule)));
    for (const AuditGap& gap : report.gaps) {
      if (gap.rule != rule) continue;
      lines.push_back(gap.found ? fmt::format("\t{}\t{}", gap.at, *gap.found) : "\t" + gap.at);
    }
  }
  return lines;
}

}  // namespace velmor
