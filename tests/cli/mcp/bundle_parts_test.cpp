// The pieces of the describe bundle that need no program run: the node types a document uses and
// the sections cut from the guide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/mcp/authoring_guide.hpp"
#include "cli/mcp/describe_bundle.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace {

// Checks, without running the program, how the bundle picks node types out of a parsed document
// and how it cuts sections out of the guide by heading. Both work on small made-up texts first;
// the last test then applies the cutting to the real guide, with the headings the bundle's format
// part is made of.
TEST(BundleParts, NodeTypesOfADocument) {
  struct Case {
    const char* document;
    std::vector<std::string> types;
  };
  // Types come out once each in byte order, so `Zed` precedes `acme/gauge`. Entries that are no
  // tables and types that are no text are skipped, and `node` counts only as an array: a single
  // table gives nothing.
  const std::vector<Case> cases = {
      {"[[node]]\ntype = \"tolerance\"\n[[node]]\ntype = \"camera_source\"\n[[node]]\ntype = "
       "\"tolerance\"\n",
       {"camera_source", "tolerance"}},
      {"[[node]]\nid = \"a\"\n[[node]]\ntype = 3\n[[node]]\ntype = \"Zed\"\n[[node]]\ntype = "
       "\"acme/gauge\"\n",
       {"Zed", "acme/gauge"}},
      {"node = [1, \"camera_source\", { type = \"edge_finder\" }]\n", {"edge_finder"}},
      {"format_version = 2\n", {}},
      {"node = { type = \"camera_source\" }\n", {}},
      {"[node]\ntype = \"camera_source\"\n", {}},
  };
  for (const Case& c : cases) {
    const Result<toml::Value> document = toml::parse_value(c.document);
    ASSERT_TRUE(document.ok()) << c.document;
    EXPECT_EQ(bundle_node_types(*document), c.types) << c.document;
  }
}

TEST(BundleParts, SectionsCutByHeading) {
  const std::string text =
      "## First\nbody\n\n## Second\n### Inner\ntext\n\n## Empty\n## Last\nend\n";
  struct Case {
    const char* heading;
    const char* section;
  };
  // A section runs from its own heading up to the next second-level one or the end of the text;
  // `### Inner` does not end it.
  const std::vector<Case> cases = {
      {"First", "## First\nbody\n\n"},
      {"Second", "## Second\n### Inner\ntext\n\n"},
      {"Empty", "## Empty\n"},
      {"Last", "## Last\nend\n"},
  };
  for (const Case& c : cases) {
    const Result<std::string_view> section = guide_section(text, c.heading);
    ASSERT_TRUE(section.ok()) << c.heading;
    EXPECT_EQ(*section, c.section) << c.heading;
  }
  // The whole heading must match at the second level: a deeper heading, the beginning of one or a
  // line of body text is not found.
  for (const char* missing : {"Inner", "Firs", "body", "Missing"}) {
    const Result<std::string_view> section = guide_section(text, missing);
    ASSERT_FALSE(section.ok()) << missing;
    EXPECT_EQ(section.error().text(),
              "the briefing has no section \"" + std::string(missing) + "\"");
  }
}

TEST(BundleParts, TheFormatSectionsAreInTheGuide) {
  for (const char* heading : {"The shape of the document", "Five rules that bite", "Regions",
                              "What the tools will not do"}) {
    const Result<std::string_view> section = guide_section(authoring_guide_text(), heading);
    ASSERT_TRUE(section.ok()) << heading;
    EXPECT_TRUE(section->starts_with("## " + std::string(heading) + "\n"));
    // The blank line at the end is part of the spacing the bundle's expected text counts on.
    EXPECT_TRUE(section->ends_with("\n\n")) << heading;
  }
}

}  // namespace
}  // namespace velmor::cli
