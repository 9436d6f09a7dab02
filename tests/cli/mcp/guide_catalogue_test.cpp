// The authoring guide: the catalogue lines of node types, the expression reference and the whole
// guide's sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/mcp/authoring_guide.hpp"
#include "cli/shell/usage_text.hpp"
#include "expr/builtin.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// Checks the authoring guide from its parts up to the whole: one catalogue line per manifest, the
// expression reference, the fixed text, and then all of them joined. The small builders fill in
// just the manifest fields a catalogue line shows, and the rest keeps its defaults. The fixed text
// is also held against the program's own usage lines, so a command or option that is renamed there
// has to be changed in the guide too.
InputDecl input(std::string name, bool required, std::optional<std::string> when = std::nullopt) {
  InputDecl decl;
  decl.name = std::move(name);
  decl.required = required;
  decl.when = std::move(when);
  return decl;
}

ParamDecl param(std::string path, bool required) {
  ParamDecl decl;
  decl.path = std::move(path);
  decl.required = required;
  return decl;
}

PortSpec port(std::string name) {
  PortSpec spec;
  spec.name = std::move(name);
  return spec;
}

Manifest manifest(std::string id, std::string summary) {
  Manifest m;
  m.type.id = std::move(id);
  m.type.summary = std::move(summary);
  return m;
}

struct LineCase {
  const char* what;
  Manifest manifest;
  std::string line;
};

TEST(GuideCatalogue, CatalogueLines) {
  Manifest full = manifest("blob_count", "Counts blobs.");
  // The star marks an input that is required without a condition: `image` gets it, `fixture` does
  // not because of its `when`. Parameters are split into needed and optional ones, each group in
  // declared order, so `region` and `mode` come together although `threshold` stands between them.
  full.input = {input("image", true), input("mask", false), input("fixture", true, "mode == 'x'")};
  full.param = {param("region", true), param("threshold", false), param("mode", true),
                param("min_area", false)};
  full.requires_one_of = {{{"a", "b"}, std::nullopt}, {{"c", "d", "e"}, "mode == 'y'"}};
  full.port = {port("count"), port("area")};

  Manifest twice = manifest("twice", "Reads one input declared twice");
  // `image` is declared twice with different answers. The first one counts, so this line shows
  // `image*`, and the reversed order below shows `image` without the star.
  twice.input = {input("image", true), input("mask", false), input("image", false)};
  Manifest twice_optional_first = manifest("twice2", "S");
  twice_optional_first.input = {input("image", false), input("image", true)};

  Manifest one_of_only = manifest("pick", "Needs one of two.");
  one_of_only.param = {param("a", false), param("b", false)};
  // Names in a one-of group are still optional parameters, so `a` and `b` appear in both clauses.
  one_of_only.requires_one_of = {{{"a", "b"}, std::nullopt}};

  // A clause with nothing to list is left out together with its separator, as the bare type shows.
  const std::vector<LineCase> cases = {
      {"bare type", manifest("bare", "Does nothing"), "- `bare` \u2014 Does nothing\n"},
      {"every trailing stop cut", manifest("stops", "Ends in dots..."),
       "- `stops` \u2014 Ends in dots\n"},
      {"another last character kept", manifest("ask", "Really?"), "- `ask` \u2014 Really?\n"},
      {"inner stops kept", manifest("inner", "v1.2 works. Fine."),
       "- `inner` \u2014 v1.2 works. Fine\n"},
      {"every clause", full,
       "- `blob_count` \u2014 Counts blobs \u00b7 reads image*, mask, fixture \u00b7 needs region, "
       "mode \u00b7 one of a | b \u00b7 one of c | d | e (when mode == 'y') \u00b7 optional "
       "threshold, min_area \u00b7 ports count, area\n"},
      {"duplicate input listed once, first declaration decides", twice,
       "- `twice` \u2014 Reads one input declared twice \u00b7 reads image*, mask\n"},
      {"duplicate of an optional input stays optional", twice_optional_first,
       "- `twice2` \u2014 S \u00b7 reads image\n"},
      {"one-of names listed besides the optional ones", one_of_only,
       "- `pick` \u2014 Needs one of two \u00b7 one of a | b \u00b7 optional a, b\n"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(catalogue_line(c.manifest), c.line) << c.what;
  }
}

TEST(GuideCatalogue, ExpressionReferenceOpensWithTheOperatorsAndHasARowPerFunction) {
  const std::string reference = expression_reference();
  // The length is the first line break's position plus two, which takes in both line breaks after
  // the paragraph.
  EXPECT_EQ(reference.substr(0, reference.find('\n') + 2),
            "Operators: `and` `or` `not` `==` `!=` `<` `<=` `>` `>=` `+` `-` `*` `/` `%` `.` "
            "`[]` `()` `'text'` `true` `false` `none`. Text is single-quoted, `none` is absence, a "
            "member is `node.port.field`. The functions, and everything an expression can "
            "call:\n\n");
  std::string rows;
  // The expected rows are rebuilt from the catalogue in its own order, so a missing, extra or
  // misplaced row fails. A function that is not built keeps its signature but gets a warning in
  // place of its description.
  for (const BuiltinEntry& entry : builtin_catalogue()) {
    rows += "- `" + std::string(entry.signature) + "` \u2014 ";
    if (!entry.built) {
      rows += "not built yet; do not write it.\n";
      continue;
    }
    std::string_view text = entry.reference;
    while (text.ends_with('.')) text.remove_suffix(1);
    rows += std::string(text) + "\n";
  }
  EXPECT_EQ(reference.substr(reference.find("\n\n") + 2), rows);
  // Adding or removing a function needs a new number here, even though the rows above would follow
  // by themselves.
  EXPECT_EQ(builtin_catalogue().size(), 57u);
  for (const char* signature :
       {"matches(text, pattern)", "at_position(blobs, x, y)", "for_label(blobs, label)"}) {
    EXPECT_NE(reference.find("- `" + std::string(signature) +
                             "` \u2014 not built yet; do not write it.\n"),
              std::string::npos)
        << signature;
  }
  EXPECT_NE(reference.find("- `starts_with(text, prefix)` \u2014 "), std::string::npos);
}

TEST(GuideText, SectionsInOrder) {
  const std::string_view text = authoring_guide_text();
  ASSERT_TRUE(text.starts_with("# Authoring a Velmor inspection\n"));
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_NE(text.find("You edit it the way you edit code, because that is what it is."),
            std::string_view::npos);
  std::vector<std::string> headings;
  std::size_t at = 0;
  // A match begins at the line break, so the heading starts four characters on. For "\n##
  // Regions\n" found at 10, the text starts at 14, the next line break is at 21, and 21 - 10 - 4
  // gives the 7 letters. Third-level headings do not match, as a third # stands where the space
  // should be.
  while ((at = text.find("\n## ", at)) != std::string_view::npos) {
    const std::size_t end = text.find('\n', at + 1);
    headings.emplace_back(text.substr(at + 4, end - at - 4));
    at = end;
  }
  const std::vector<std::string> expected = {
      "What you are building",
      "Look it up rather than remembering it",
      "The shape of the document",
      "Five rules that bite",
      "Regions",
      "Ask before you build, then say the plan",
      "Starting from nothing",
      "Changing the document",
      "Camera settings",
      "When a camera will not answer or loses pictures",
      "When no node does the job",
      "Putting it on a line, and finding out why",
      "What the tools will not do",
      "When you are stuck",
  };
  // The full list is compared, so adding, renaming or moving a section of the guide means changing
  // it here as well.
  EXPECT_EQ(headings, expected);
  for (const char* sentence :
       {"Do the image work in the engine, never in a script.", "Never invent a parameter name.",
        "Edit the draft, not the inspection.",
        "Never rewrite the whole document to change part of it.",
        ".claude/skills/velmor-build-a-node/SKILL.md", ".claude/skills/velmor-deploy/SKILL.md",
        ".claude/skills/velmor-troubleshoot/SKILL.md", "| Question | Command |"}) {
    EXPECT_NE(text.find(sentence), std::string_view::npos) << sentence;
  }
}

// Every command the guide names is one of the program's, with options its usage lines give.
TEST(GuideText, NamesOnlyCommandsAndOptionsTheProgramHas) {
  const std::string_view text = authoring_guide_text();
  std::vector<std::string> commands;
  // Commands stand in the guide in two forms: inside backticks within a sentence, collected here
  // without the ticks, and at the start of a line of their own, collected by the next loop up to
  // the line's end.
  for (std::size_t at = text.find("`velmor "); at != std::string_view::npos;
       at = text.find("`velmor ", at + 1)) {
    const std::size_t end = text.find('`', at + 1);
    commands.emplace_back(text.substr(at + 1, end - at - 1));
  }
  for (std::size_t at = text.find("\nvelmor "); at != std::string_view::npos;
       at = text.find("\nvelmor ", at + 1)) {
    commands.emplace_back(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
  }
  // Without a lower bound the checks below would pass on an empty list if the search stopped
  // finding commands.
  ASSERT_GT(commands.size(), 40u);
  for (const std::string& command : commands) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < command.size()) {
      const std::size_t space = command.find(' ', start);
      const std::size_t stop = space == std::string::npos ? command.size() : space;
      // Two spaces in a row give an empty piece, which is skipped so that the second word is still
      // the command's name.
      if (stop > start) words.push_back(command.substr(start, stop - start));
      start = stop + 1;
    }
    ASSERT_GE(words.size(), 2u) << command;
    const std::string lines = usage_lines_of(words[1]);
    EXPECT_FALSE(lines.empty()) << command;
    for (const std::string& word : words) {
      // An option is looked up exactly as the guide writes it, so a comma or a value joined to it
      // would have to stand in the usage lines too.
      if (word.starts_with("--")) {
        EXPECT_NE(lines.find(word), std::string::npos) << command;
      }
    }
  }
}

TEST(GuideWhole, TextThenCatalogueThenExpressions) {
  const std::string guide = authoring_guide();
  const std::string_view text = authoring_guide_text();
  ASSERT_TRUE(guide.starts_with(std::string(text) + "\n\n## Catalogue\n\nEvery tool this engine"));
  // The search starts after the fixed text, so that a bullet within that text is not taken for the
  // first catalogue row.
  const std::size_t catalogue = guide.find("\n- `", text.size());
  const std::size_t foot = guide.find(
      "\n\n`*` marks a required input. Every node also has the engine's `status` port (ok, "
      "absent, skipped).\n\n### Expressions\n\n");
  ASSERT_NE(catalogue, std::string::npos);
  ASSERT_NE(foot, std::string::npos);
  EXPECT_TRUE(guide.ends_with(expression_reference()));

  // One line per built-in type, `trigger` and `send_results` among them, in byte order of id.
  std::vector<std::string> ids;
  std::size_t at = catalogue + 1;
  // `foot` is the line break that ends the last row, so the loop stops after it. In each row the
  // id begins after the three characters of the bullet and the backtick: for `trigger` the closing
  // tick is at 10, and 10 - 3 gives its 7 letters.
  while (at < foot) {
    const std::size_t end = guide.find('\n', at);
    const std::string line = guide.substr(at, end - at);
    EXPECT_TRUE(line.starts_with("- `")) << line;
    ids.push_back(line.substr(3, line.find('`', 3) - 3));
    at = end + 1;
  }
  // The rows have to be in order as the guide prints them; the ids are not sorted here first.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "trigger"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "send_results"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "camera_source"), ids.end());
}

TEST(GuideWhole, AnInspectionsOwnNodeNeverEntersTheCatalogue) {
  // Taken before the working folder changes, as the guide to compare with.
  const std::string elsewhere = authoring_guide();
  test::TempFolder folder("guide-plugin");
  folder.write_pipeline("format_version = 2\n[[node]]\nid = \"g\"\ntype = \"acme/gauge\"\n");
  folder.write("nodes/gauge/node.toml",
               "manifest_version = 1\n[type]\nid = \"acme/gauge\"\nname = \"Gauge\"\nplugin = "
               "\"acme\"\nversion = \"1\"\ncategory = \"Measure\"\nsummary = \"Gauges.\"\n");
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is set back right after the call,
  // before later tests run and before the temporary folder goes away.
  std::filesystem::current_path(folder.path());
  const std::string inside = authoring_guide();
  std::filesystem::current_path(before);
  EXPECT_EQ(inside, elsewhere);
  // Equal guides alone would not show this, since both could hold the type.
  EXPECT_EQ(inside.find("acme/gauge"), std::string::npos);
}

}  // namespace
}  // namespace velmor::cli
