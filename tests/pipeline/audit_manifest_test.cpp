// The audit of a node type's manifest: each gap rule, the order of the gaps, the listing of all
// types and the sentences for a node's author.
#include <gtest/gtest.h>

#include "pipeline/audit.hpp"

namespace velmor {
namespace {

// A parameter with type, hint, group and guide filled in and no file role or template mark, so the
// hint, group and gesture rules stay quiet. The guide opens with other words than the hint; if
// both began alike, the redundant rule would fire in tests that expect no gap.
ParamDecl finished_param(std::string path) {
  ParamDecl p;
  p.path = std::move(path);
  p.type = "string";
  p.hint = "How bright an edge must be.";
  p.group = "Edges";
  p.guide = "Raise it when noise is found.";
  return p;
}

// A manifest no rule finds a gap in.
Manifest finished() {
  // Holds one parameter, one input, one port and one check, each complete. The tests take this as
  // their start and break one thing at a time, so a field added here without its help texts would
  // put an extra gap into nearly every expected list.
  Manifest m;
  m.type.id = "edge";
  m.type.name = "Edge";
  m.type.category = "Measurements";
  m.type.summary = "Finds an edge.";
  m.type.icon = "<path d=\"M0 0\"/>";
  m.param.push_back(finished_param("threshold"));
  InputDecl input;
  input.name = "image";
  input.hint = "The picture.";
  m.input.push_back(input);
  PortSpec port;
  port.name = "edge";
  port.note = "Where the edge is.";
  m.port.push_back(port);
  CheckDecl check;
  check.id = "dark";
  check.when = "false";
  check.message = "too dark";
  m.check.push_back(check);
  return m;
}

// Numbered words with single spaces between them: words(3) gives "w0 w1 w2". There is no full
// stop, dash or citation in the result, so a guide made this way can trip the word count and leave
// the other text rules quiet.
std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? " w" : "w") + std::to_string(i);
  return out;
}

// Flattens each gap to "rule | place", with " | found" added when the gap carries a finding, so
// that a failed comparison prints readable text. The order of report.gaps is kept, which makes the
// order of the gaps part of what the tests compare.
std::vector<std::string> gap_texts(const AuditReport& report) {
  std::vector<std::string> out;
  for (const AuditGap& g : report.gaps) {
    out.push_back(std::string(gap_rule_word(g.rule)) + " | " + g.at +
                  (g.found ? " | " + *g.found : ""));
  }
  return out;
}

TEST(Audit, FinishedManifestHasNoGaps) {
  const AuditReport report = audit_run(finished());
  EXPECT_TRUE(report.gaps.empty()) << ::testing::PrintToString(gap_texts(report));
  // One hint from the parameter and one from the input; the port's note is not counted.
  EXPECT_EQ(report.hints, 2u);
  EXPECT_EQ(audit_summary_line(report), "edge\tfinished");
  EXPECT_EQ(audit_detail_lines(report), std::vector<std::string>{"edge\tno gaps a rule can see"});
}

TEST(Audit, EachRule) {
  struct Case {
    std::string name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever a
    // case needs it has to build inside its own body.
    void (*change)(Manifest&);
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"bare type",
       [](Manifest& m) {
         // Six things are taken away at once to pin the order of the report. It follows the rules,
         // not the order of these lines: icon, check, then hint for the parameter and the input,
         // then group, then port_guide. None of these gaps carries a found text.
         m.type.icon.reset();
         m.check.clear();
         m.param[0].hint.reset();
         m.param[0].group.reset();
         m.input[0].hint.reset();
         m.port[0].note.reset();
       },
       {"icon | type", "check | type", "hint | param threshold", "hint | input image",
        "group | param threshold", "port_guide | port edge"}},
      {"a port with a guide and no note is fine",
       [](Manifest& m) {
         // Either text satisfies the port rule. The case above removes the note with no guide in
         // its place and does get a port_guide gap.
         m.port[0].note.reset();
         m.port[0].guide = "Where.";
       },
       {}},
      {"redundant guide",
       [](Manifest& m) {
         // The guide's first sentence is compared with the hint without regard to case or closing
         // punctuation, so "pick the edge." matches "Pick the edge!". The found text is a
         // shortened quote of the guide: its first nine words and an ellipsis.
         m.param[0].hint = "Pick the edge!";
         m.param[0].guide = "pick the edge. Then one two three four five six seven eight nine";
       },
       {"redundant | param threshold guide | pick the edge. Then one two three four five…"}},
      {"an exclamation mark ends no sentence",
       [](Manifest& m) {
         // With no full stop after "edge", the guide's first sentence runs on to "Then more.", and
         // that longer sentence is not the hint again. Ending sentences at an exclamation mark
         // would turn this into a redundant gap.
         m.param[0].hint = "Pick the edge!";
         m.param[0].guide = "Pick the edge! Then more.";
       },
       {}},
      {"130 words", [](Manifest& m) { m.param[0].guide = words(130); }, {}},
      {"131 words",
       [](Manifest& m) { m.param[0].guide = words(131); },
       {"wordy | param threshold guide | 131 words"}},
      {"file without a folder",
       [](Manifest& m) {
         // Three parameters separate the conditions. `threshold` has a file role and `pattern` is
         // a template, both without `file_in`, so both are reported. `model` is an artefact but
         // names a folder in `file_in`, so it is left out.
         m.param[0].file = FileRole::read;
         m.param.push_back(finished_param("model"));
         m.param.back().artefact = true;
         m.param.back().file_in = {"folder"};
         m.param.push_back(finished_param("pattern"));
         m.param.back().template_ = true;
       },
       {"gesture | param threshold", "gesture | param pattern"}},
      {"citation in the summary",
       [](Manifest& m) { m.type.summary = "see §3.2 for why"; },
       {"prose | type summary | see §3.2 for why"}},
      {"citation in a long check message",
       [](Manifest& m) {
         // The found text is a window around the citation, cut in the middle of words with an
         // ellipsis at each end, and the three spaces after "says" shrink to one. F12 counts here
         // because it stands alone; F12a and OF1 in the next case do not.
         m.check[0].message =
             "This message is long enough to be cut, as F12 says   about edges and their "
             "thresholds in general.";
       },
       {"prose | check dark message | …ong enough to be cut, as F12 says about edges and "
        "their thr…"}},
      {"no citations",
       [](Manifest& m) { m.check[0].explain = "F12a and OF1 and a lone F and F are fine."; },
       {}},
      {"long dashes, the first counts",
       [](Manifest& m) { m.param[0].guide = "Raise it — or not — as needed."; },
       {"dash | param threshold guide | Raise it — or not — as needed."}},
      {"en dash in an entry's guide",
       [](Manifest& m) {
         // The texts of a parameter's entries are searched too, and the place names both the
         // parameter and the entry. An en dash counts like the longer one, even between two
         // digits.
         EntryDecl entry;
         entry.name = "kind";
         entry.guide = "1–2";
         m.param[0].entry.push_back(entry);
       },
       {"dash | param threshold entry kind guide | 1–2"}},
  };
  for (const Case& c : cases) {
    // A fresh manifest for each case, so no change leaks into the next one.
    Manifest m = finished();
    c.change(m);
    EXPECT_EQ(gap_texts(audit_run(m)), c.want) << c.name;
  }
}

TEST(Audit, DeadOnArrival) {
  // Puts the condition on `threshold`, which stays at index 0 because the extra parameters are
  // appended behind it. The rule tries the candidate values of the parameters that the condition
  // names and reports a gap when no combination makes it true.
  const auto with_condition = [](std::string condition, std::vector<ParamDecl> extra) {
    Manifest m = finished();
    for (ParamDecl& p : extra) m.param.push_back(std::move(p));
    m.param[0].available_when = std::move(condition);
    return gap_texts(audit_run(m));
  };
  // The declared values are the candidates tried for this parameter.
  const auto choice = [](std::string path, std::vector<std::string> values) {
    ParamDecl p = finished_param(std::move(path));
    p.values = std::move(values);
    return p;
  };
  // A bool needs no declared values: true and false are its candidates.
  const auto flag = [](std::string path) {
    ParamDecl p = finished_param(std::move(path));
    p.type = "bool";
    return p;
  };
  // With `mode` limited to slow and exact, neither candidate equals 'fast', so the setting can
  // never become available. Swapping exact for fast, as in the second check below, gives one
  // combination that works and the gap goes away.
  const std::vector<std::string> dead = {
      "dead_on_arrival | param threshold | params.mode == 'fast'"};
  EXPECT_EQ(with_condition("params.mode == 'fast'", {choice("mode", {"slow", "exact"})}), dead);
  EXPECT_TRUE(with_condition("params.mode == 'fast'", {choice("mode", {"slow", "fast"})}).empty());
  // Of the four combinations, on = true with off = false satisfies the condition, and one is
  // enough.
  EXPECT_TRUE(with_condition("params.on and not params.off", {flag("on"), flag("off")}).empty());
  // Both mentions of `on` must take the same value within one combination. True gives "true and
  // not true", false gives "false and not false", so the condition is dead. Trying the two
  // mentions independently would wrongly find a way to satisfy it.
  EXPECT_EQ(gap_texts(audit_run([&] {
              Manifest m = finished();
              m.param.push_back(flag("on"));
              m.param[0].available_when = "params.on and not params.on";
              return m;
            }())),
            (std::vector<std::string>{
                "dead_on_arrival | param threshold | params.on and not params.on"}));
  // Not judged: a condition that does not parse, one that names five parameters, one with 343
  // combinations, and one naming a parameter without candidates (mode, named by mode_b).
  EXPECT_TRUE(with_condition("params.mode ==", {choice("mode", {"slow"})}).empty());
  // Each parameter has the single value x, so there is just one combination and it is false. The
  // number of parameters named is therefore what keeps this from being reported, not the number of
  // combinations.
  EXPECT_TRUE(with_condition("params.a == 'z' and params.b == 'z' and params.c == 'z' and "
                             "params.d == 'z' and params.e == 'z'",
                             {choice("a", {"x"}), choice("b", {"x"}), choice("c", {"x"}),
                              choice("d", {"x"}), choice("e", {"x"})})
                  .empty());
  // Three parameters with seven values each give 7 * 7 * 7 = 343 combinations, and none of them
  // contains 'z'. Judged in full, the condition would be dead; the cap on combinations is what
  // keeps the report empty.
  const std::vector<std::string> seven = {"1", "2", "3", "4", "5", "6", "7"};
  EXPECT_TRUE(with_condition("params.a == 'z' and params.b == 'z' and params.c == 'z'",
                             {choice("a", seven), choice("b", seven), choice("c", seven)})
                  .empty());
  // `mode` is a string with no declared values, so it has no candidates. Its name is found inside
  // `mode_b`, which is enough to count it as named and to leave the condition unjudged. Without
  // `mode` in the manifest, as in the next check, the same condition is reported.
  ParamDecl mode = finished_param("mode");
  EXPECT_TRUE(with_condition("params.mode_b == 'x'", {mode, choice("mode_b", {"y"})}).empty());
  EXPECT_EQ(with_condition("params.mode_b == 'x'", {choice("mode_b", {"y"})}),
            (std::vector<std::string>{"dead_on_arrival | param threshold | params.mode_b == 'x'"}));
}

TEST(Audit, ListingAndSentences) {
  NodeRegistry registry;
  // Registers a finished type under `id` with the given number of extra parameters that lack a
  // hint. Each of them adds exactly one gap, so the argument is also the type's gap count.
  const auto add = [&](std::string id, int missing_hints) {
    Manifest m = finished();
    m.type.id = id;
    for (int i = 0; i < missing_hints; ++i) {
      m.param.push_back(finished_param("p" + std::to_string(i)));
      m.param.back().hint.reset();
    }
    registry.manifests.emplace(id, std::move(m));
  };
  // Registered out of order on purpose: b has 5 gaps, a and c have 3 each, d has none. The listing
  // puts the most gaps first and settles the tie between a and c by id. A type with no gaps is
  // still listed, at the end.
  add("c", 3);
  add("a", 3);
  add("b", 5);
  add("d", 0);
  std::vector<std::string> order;
  for (const AuditReport& r : audit_all_types(registry)) order.push_back(r.id);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "d"}));

  // Four gaps come from three places: the type lacks an icon, `model` lacks both a hint and a
  // `file_in`, and the input lacks a hint.
  Manifest m = finished();
  m.type.icon.reset();
  m.param.push_back(finished_param("model"));
  m.param.back().hint.reset();
  m.param.back().file = FileRole::read;
  m.input[0].hint.reset();
  const AuditReport report = audit_run(m);
  EXPECT_EQ(findings_count_kind(report, GapRule::hint), 2u);
  // Parameters and inputs share the hint total: two parameters and one input make 3, of which only
  // `threshold` still has its hint, hence 1/3. The counts at the end are per rule, in the order in
  // which the gaps are reported.
  EXPECT_EQ(audit_summary_line(report), "edge\t2 params\t1/3 hints\t1 icon, 2 hint, 1 gesture");
  // Gaps are grouped by rule. The rule's word and its remedy are written once, then one line per
  // place that starts with a tab, so the two hint gaps share a single heading.
  EXPECT_EQ(audit_detail_lines(report),
            (std::vector<std::string>{
                "icon\tadd `icon` to [type]: the inner markup of a 24x24 SVG", "\ttype",
                "hint\tadd `hint`: one plain sentence, at most 140 characters", "\tparam model",
                "\tinput image",
                "gesture\tadd `file_in` naming the parameter that holds the folder, so the panel "
                "offers what is in it instead of a box to type a path into",
                "\tparam model"}));
  // Keys come out in alphabetical order. These four gaps have no found text, and then no key is
  // written for it, rather than a null.
  EXPECT_EQ(report.serialize().dump(),
            "{\"category\":\"Measurements\",\"checks\":1,\"gaps\":[{\"at\":\"type\",\"rule\":"
            "\"icon\"},{\"at\":\"param model\",\"rule\":\"hint\"},{\"at\":\"input image\",\"rule\":"
            "\"hint\"},{\"at\":\"param model\",\"rule\":\"gesture\"}],\"hints\":1,\"id\":\"edge\","
            "\"inputs\":1,\"name\":\"Edge\",\"params\":2,\"ports\":1}");

  // Pairs a gap with the sentence an author reads. The place is turned from its terse form into
  // words: "param" becomes "the setting", "port" becomes "the answer" and "type summary" becomes
  // "this node". The found text, x in these cases, does not appear in the sentence.
  struct Sentence {
    AuditGap gap;
    std::string want;
  };
  const Sentence sentences[] = {
      {{GapRule::redundant, "param threshold guide", "x"},
       "the guide for the setting `threshold` starts by repeating its hint"},
      {{GapRule::hint, "input image", {}},
       "the input `image` has no hint, so pointing at it shows "
       "nothing"},
      {{GapRule::port_guide, "port edge", {}},
       "the answer `edge` has no note saying what it means"},
      {{GapRule::prose, "check dark message", "x"},
       "the words for the check `dark` read as a note to its author, not as help"},
      {{GapRule::dash, "type summary", "x"},
       "the words for this node have a long dash. Use a colon, a full stop or brackets"},
      {{GapRule::icon, "type", {}}, "no icon, so on the chart it shows its category's picture"},
      {{GapRule::dead_on_arrival, "param mode", "x"},
       "the setting `mode` can never be used: no setting of this node switches it on"},
  };
  for (const Sentence& s : sentences) EXPECT_EQ(guide_lint(s.gap), s.want);
}

}  // namespace
}  // namespace velmor
