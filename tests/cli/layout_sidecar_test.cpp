// The flowchart's layout file: its name beside a pipeline, its exact bytes, its reader's
// refusals, the arrows of a pipeline document, and a node's entries following a rename.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/edit/layout_sidecar.hpp"
#include "layout_header.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using Ids = std::vector<std::string>;
using test::kLayoutHeader;

// Checks the layout file kept beside a pipeline by comparing whole files, whole values and whole
// messages. A layout goes out through layout_text or layout_write and comes back through
// layout_read, so key order and quoting matter in what is written but not in what is read. The
// pipeline text here serves the arrow and rename tests, where its node ids decide which entries
// the writer keeps. Tests that touch the disk each use a temporary folder of their own.
constexpr const char* kPipeline = R"toml(format_version = 2
[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "recipe"

[[node]]
id = "recipe"
type = "condition"
next = { true = "pass", false = "fail", other = 3 }

[[node]]
type = "verdict"

[[node]]
id = "pass"
type = "verdict"

[[node]]
id = "fail"
type = "verdict"
next = 7
)toml";

// Paths compare element by element, so `./layout.toml` is not equal to `layout.toml`: a pipeline
// given without a folder gets `.` as its layout's folder. The stem goes in front unless it is
// `pipeline`, and a draft first loses its leading dot and `.draft`, so `.line2.draft.toml` gives
// `line2.layout.toml`.
TEST(LayoutPath, BesideThePipelineDraftsStandingForTheirSavedName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"gasket-inspect/pipeline.toml", "gasket-inspect/layout.toml"},
      {"gasket-inspect/.pipeline.draft.toml", "gasket-inspect/layout.toml"},
      {"gasket-inspect/line2.toml", "gasket-inspect/line2.layout.toml"},
      {"gasket-inspect/.line2.draft.toml", "gasket-inspect/line2.layout.toml"},
      {"gasket-inspect/line2", "gasket-inspect/line2.layout.toml"},
      {"pipeline.toml", "./layout.toml"},
  };
  for (const auto& [pipeline, layout] : cases) {
    EXPECT_EQ(layout_path(pipeline), fs::path(layout)) << pipeline;
  }
  // The other tests compare against this same constant, so its length is pinned here; rewording
  // the header needs a new number.
  EXPECT_EQ(std::string(kLayoutHeader).size(), 244U);
}

TEST(LayoutText, PositionsThenRoutesInTheNodeOrder) {
  Layout layout;
  layout.positions = {{"cam", {120, 80}},
                      {"(start)", {0, -40}},
                      {"gone", {5, 5}},
                      {"recipe", {-3, 9223372036854775807}}};
  // The part of a key that names the node decides whether a route is written, so `gone.x` is
  // dropped with `gone`. Targets are not checked: the route to `x` stays, even with no bends.
  layout.routes = {{"recipe.true", {"pass", {{1, 2}}}},
                   {"recipe", {"x", {}}},
                   {"recipe.false", {"fail", {{3, 4}, {5, 6}}}},
                   {"(start)", {"cam", {{7, 8}}}},
                   {"gone.x", {"cam", {{0, 0}}}},
                   {"cam", {"recipe", {{-1, -2}}}}};
  // `(start)` comes first though it is no node, then the ids in list order. `cam` is listed twice
  // and still gives one line, and `pass` has no entry and gives none. Within a node the bare key
  // precedes the dotted ones, which go in byte order: `recipe.false` before `recipe.true`.
  EXPECT_EQ(layout_text({"cam", "recipe", "pass", "cam"}, layout),
            std::string(kLayoutHeader) +
                "\"(start)\" = [0, -40]\n"
                "\"cam\" = [120, 80]\n"
                "\"recipe\" = [-3, 9223372036854775807]\n"
                "\n[route]\n"
                "\"(start)\" = { to = \"cam\", via = [[7, 8]] }\n"
                "\"cam\" = { to = \"recipe\", via = [[-1, -2]] }\n"
                "\"recipe\" = { to = \"x\", via = [] }\n"
                "\"recipe.false\" = { to = \"fail\", via = [[3, 4], [5, 6]] }\n"
                "\"recipe.true\" = { to = \"pass\", via = [[1, 2]] }\n");

  // Without routes the file ends after the positions; with routes only of removed nodes it still
  // ends with the route header.
  Layout positions_only;
  positions_only.positions = {{"cam", {1, 2}}};
  EXPECT_EQ(layout_text({"cam"}, positions_only),
            std::string(kLayoutHeader) + "\"cam\" = [1, 2]\n");
  Layout stale;
  stale.routes = {{"gone", {"cam", {{1, 1}}}}};
  EXPECT_EQ(layout_text({"cam"}, stale), std::string(kLayoutHeader) + "\n[route]\n");
}

TEST(LayoutFile, AnIdHoldingAQuoteOrABackslashReadsBackAsItself) {
  const TempFolder folder("layout");
  Layout layout;
  layout.positions = {{"a\"b", {1, 2}}, {"c\\d", {3, 4}}};
  layout.routes = {{"a\"b.t", {"c\\d", {{5, 6}}}}};
  const fs::path file = folder / "layout.toml";
  ASSERT_TRUE(layout_write(file, false, {"a\"b", "c\\d"}, layout).ok());
  // Quotes and backslashes are escaped in keys and in a route's target alike: the id c\d stands in
  // the file as "c\\d", and reading must undo that.
  EXPECT_EQ(folder.read("layout.toml"), std::string(kLayoutHeader) +
                                            "\"a\\\"b\" = [1, 2]\n"
                                            "\"c\\\\d\" = [3, 4]\n"
                                            "\n[route]\n"
                                            "\"a\\\"b.t\" = { to = \"c\\\\d\", via = [[5, 6]] }\n");
  Result<Layout> read = layout_read(file, false);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, layout);
}

TEST(LayoutFile, ReadsAnyTomlOfTheSameContent) {
  const TempFolder folder("layout");
  // A `[route.cam]` table reads the same as an inline one, and keys the reader does not use,
  // `title` and `colour`, are passed over instead of refused.
  const fs::path file = folder.write("layout.toml",
                                     "title = 'ignored'\n"
                                     "[position]\n"
                                     "b = [1, -2]\n"
                                     "\"a\" = [ 3 , 4 ]\n"
                                     "[route.cam]\n"
                                     "to = \"b\"\n"
                                     "via = []\n"
                                     "colour = 'red'\n");
  Result<Layout> read = layout_read(file, false);
  ASSERT_TRUE(read.ok()) << read.error().text();
  Layout expected;
  expected.positions = {{"a", {3, 4}}, {"b", {1, -2}}};
  expected.routes = {{"cam", {"b", {}}}};
  EXPECT_EQ(*read, expected);

  // Missing, and deleted in the working copy: empty.
  EXPECT_EQ(*layout_read(folder / "none.toml", true), Layout{});
  // An empty marker file stands for the deletion. `layout.toml` is still on disk, so the empty
  // result shows that the marker wins when the second argument asks for the working copy.
  folder.write(".layout.toml.draft.deleted", "");
  EXPECT_EQ(*layout_read(file, true), Layout{});
  // Keys that are no tables are passed over.
  folder.write("other.toml", "position = 3\nroute = \"x\"\n");
  EXPECT_EQ(*layout_read(folder / "other.toml", false), Layout{});
}

TEST(LayoutFile, EntriesOfTheWrongShapeNameTheFirstOne) {
  const TempFolder folder("layout");
  const std::string shown = (folder / "layout.toml").string();
  const auto position = [&](const std::string& key) {
    return shown + ": position.\"" + key + "\" should be two whole numbers, as in \"" + key +
           "\" = [120, 80]";
  };
  const auto route = [&](const std::string& key) {
    return shown + ": route.\"" + key +
           "\" should name the arrow's target and its bends, as in \"" + key +
           "\" = { to = \"b\", via = [[120, 80], [120, 240]] }";
  };
  // A position needs exactly two whole numbers, and a route needs both a text `to` and a `via`.
  // With several wrong entries the first by key is named, not the first in the text: `abc` is
  // reported although `zed` stands above it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[position]\ncam = [1.5, 2]\n", position("cam")},
      {"[position]\ncam = [1]\n", position("cam")},
      {"[position]\ncam = [\"1\", \"2\"]\n", position("cam")},
      {"[position]\ncam = [1, 2, 3]\n", position("cam")},
      {"[position]\nzed = 1\nabc = 2\n", position("abc")},
      {"[route]\ncam = { to = \"b\" }\n", route("cam")},
      {"[route]\ncam = { to = 1, via = [] }\n", route("cam")},
      {"[route]\ncam = { to = \"b\", via = [[1, 2], [3]] }\n", route("cam")},
      {"[route]\ncam = 3\n", route("cam")},
      // Positions come before routes, whatever the order of the text.
      {"[route]\na = 1\n[position]\nz = 1\n", position("z")},
  };
  for (const auto& [text, message] : cases) {
    folder.write("layout.toml", text);
    Result<Layout> read = layout_read(folder / "layout.toml", false);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().text(), message) << text;
  }

  // Text that does not parse fails as a whole: the message tells which file was being read, and
  // the full text adds the parser's cause.
  folder.write("layout.toml", "[position\n");
  Result<Layout> broken = layout_read(folder / "layout.toml", false);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "reading " + shown);
  EXPECT_TRUE(broken.error().is_unreadable_format());
  EXPECT_NE(broken.error().text().find("TOML parse error at line 1"), std::string::npos);
}

TEST(FlowLinks, StartThenEachNodesArrowsInDocumentOrder) {
  const TempFolder folder("layout");
  Result<FlowLinks> links = read_flow_links(folder.write_pipeline(kPipeline));
  ASSERT_TRUE(links.ok()) << links.error().text();
  EXPECT_EQ(links->node_ids, (Ids{"cam", "recipe", "pass", "fail"}));
  // A table under `next` gives its arrows in key order, so `false` precedes `true` although the
  // text has them the other way round. Values that are not text, `other = 3` and `next = 7`, give
  // no arrow.
  const std::vector<std::pair<std::string, std::string>> arrows = {
      {"(start)", "cam"}, {"cam", "recipe"}, {"recipe.false", "fail"}, {"recipe.true", "pass"}};
  EXPECT_EQ(links->arrows, arrows);

  Result<FlowLinks> missing = read_flow_links(folder / "none.toml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "reading " + (folder / "none.toml").string());
}

TEST(RenameInLayout, FollowsTheNodeAndWritesOnlyWhenSomethingMoved) {
  const TempFolder folder("layout");
  const fs::path pipeline = folder.write_pipeline(kPipeline);
  // Nothing to move: no layout file is made.
  ASSERT_TRUE(rename_in_layout(pipeline, "old", "cam").ok());
  EXPECT_FALSE(fs::exists(folder / "layout.toml"));

  // The pipeline holds the new id `cam` already; the layout still says `camold`.
  Layout layout;
  layout.positions = {{"camold", {1, 2}}, {"recipe", {3, 4}}};
  layout.routes = {{"camold", {"recipe", {{1, 1}}}},
                   {"camold.pass", {"x", {{2, 2}}}},
                   {"camoldx", {"camold", {{3, 3}}}},
                   {"(start)", {"camold", {{4, 4}}}}};
  ASSERT_TRUE(
      layout_write(folder / "layout.toml", false, {"camold", "recipe", "camoldx"}, layout).ok());
  // The document must hold the new id before this call, because the writer keeps entries of the
  // pipeline's own nodes: without `cam` in it, the moved entries would be dropped.
  ASSERT_TRUE(rename_in_layout(pipeline, "camold", "cam").ok());
  Result<Layout> read = layout_read(folder / "layout.toml", false);
  ASSERT_TRUE(read.ok());
  Layout expected;
  expected.positions = {{"cam", {1, 2}}, {"recipe", {3, 4}}};
  expected.routes = {
      {"cam", {"recipe", {{1, 1}}}}, {"cam.pass", {"x", {{2, 2}}}}, {"(start)", {"cam", {{4, 4}}}}};
  // camoldx is no node of the pipeline, so the writer leaves its route out.
  EXPECT_EQ(*read, expected);

  // A rename that touches nothing leaves the file's bytes as they were.
  folder.write("layout.toml", "[position]\nrecipe=[3,4]\n");
  // Nothing in the file is called `cam`. A rewrite would show at once, as it would add the header
  // and space out the numbers.
  ASSERT_TRUE(rename_in_layout(pipeline, "cam", "camera").ok());
  EXPECT_EQ(folder.read("layout.toml"), "[position]\nrecipe=[3,4]\n");

  // From the draft pipeline the layout's draft changes and layout.toml stays.
  folder.write(".pipeline.draft.toml", kPipeline);
  // There is no layout draft yet, so the position is taken from `layout.toml`: `recipe` at [3, 4]
  // becomes `cam` at [3, 4] in the new draft.
  ASSERT_TRUE(rename_in_layout(folder / ".pipeline.draft.toml", "recipe", "cam").ok());
  EXPECT_EQ(folder.read("layout.toml"), "[position]\nrecipe=[3,4]\n");
  EXPECT_EQ(folder.read(".layout.draft.toml"), std::string(kLayoutHeader) + "\"cam\" = [3, 4]\n");
}

}  // namespace
}  // namespace velmor::cli
