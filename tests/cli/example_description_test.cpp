// Example descriptions: the words a README or a comment block gives, the node types, modes and
// picture a pipeline gives, sizes, and many examples described at once.
#include "cli/examples/example_description.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/examples/example_text.hpp"
#include "nodes/builtin_registry.hpp"
#include "support/scoped_env.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// The registry is filled once, on the first call, and lives until the program ends, so the
// returned reference stays valid and every test shares the same manifests.
const ManifestRegistry& builtin_manifests() {
  static const NodeRegistry registry = [] {
    NodeRegistry r = registry_new();
    (void)nodes::register_builtin_nodes(r);
    return r;
  }();
  return registry.manifests;
}

// The found record of a pipeline file below `root`, as the folder search makes it.
FoundPipeline found_at(const TempFolder& root, const fs::path& file) {
  // Reads the file at once, so it must already exist, and a test that rewrites a pipeline has to
  // call this again to see the new text.
  FoundPipeline found;
  found.path = root / file;
  found.text = root.read(file);
  // A folder example is shown by its folder and a loose file by its own path: `ex/pipeline.toml`
  // gives `ex`, `a-b.toml` stays as it is, and a bare `pipeline.toml` has an empty parent and
  // becomes `.`.
  const fs::path shown = file.filename() == "pipeline.toml" ? file.parent_path() : file;
  found.display = shown.empty() ? "." : shown.generic_string();
  return found;
}

// The closing `false` asks for no thumbnail, so these descriptions carry at most the record of
// which picture would be used. The picture test passes `true` itself.
ExampleDescription describe_at(const TempFolder& root, const fs::path& file) {
  return describe_example(builtin_manifests(), "", found_at(root, file), false);
}

// The pointers are borrowed. Strings built at run time, such as `long79`, must outlive the table
// that holds their `c_str()`.
struct WordsCase {
  const char* name;
  const char* readme;  // nullptr: no README, the pipeline's comment block speaks
  const char* pipeline;
  const char* title;
  const char* summary;
};

TEST(ExampleWords, TitleAndSummaryFromReadmeOrCommentBlock) {
  // The two lengths sit on either side of a limit: 79 bytes after the title's colon are still
  // short enough to be joined by the second paragraph, while 80 bytes are a summary on their own.
  const std::string rest79(79, 'a');
  const std::string rest80(80, 'a');
  const std::string long79 = "# Long: " + rest79 + "\n#\n# Second paragraph.\n";
  const std::string long80 = "# Long: " + rest80 + "\n#\n# Second paragraph.\n";
  // The first letter is replaced by its capital, not added to, so the expected text is `A` and 78
  // letters, then one space and the second paragraph.
  const std::string want79 = "A" + rest79.substr(1) + " Second paragraph.";
  const std::string want80 = "A" + rest80.substr(1);
  const std::vector<WordsCase> cases = {
      {"readme title and link", "# Bottle caps\n\nChecks [the caps](docs/caps.md) are on.\n",
       "format_version = 1\n", "Bottle caps", "Checks the caps are on."},
      {"readme headings keep the paragraph", "# T\n\nLine one\n## Sub\nline `two`:\n",
       "format_version = 1\n", "T", "Line one line two."},
      {"readme marker with nothing after", "# \n\nText.\n", "format_version = 1\n", "", "Text."},
      {"readme without a title line", "Just **text**.\n", "format_version = 1\n", "Bottle caps",
       "Just text."},
      {"title colon sentence", nullptr,
       "# Bottle caps: checks that every cap is on.\nformat_version = 1\n", "Bottle caps",
       "Checks that every cap is on."},
      {"em dash drops the rest", nullptr,
       "# Caps \u2014 a quick look\n#\n# Looks at every cap.\nformat_version = 1\n", "Caps",
       "Looks at every cap."},
      {"question mark stays in the title", nullptr, "# Is it on? yes it is\n", "Is it on?",
       "Yes it is"},
      {"rest of 79 bytes joins the second paragraph", nullptr, long79.c_str(), "Long",
       want79.c_str()},
      {"rest of 80 bytes stands alone", nullptr, long80.c_str(), "Long", want80.c_str()},
      {"bold label passed over", nullptr, "# Caps:\n#\n# **Settings.**\n#\n# Real text.\n", "Caps",
       "Real text."},
      {"leading 1. removed", nullptr, "# Steps: 1. grab a picture\n", "Steps", "Grab a picture"},
      {"refused lines end paragraphs", nullptr,
       "# Caps\n#\n# ```\n# code line\n# ```\n# | a | b |\n# velmor run here\n#   indented\n"
       "# a \u2192 b\n# Application: bottling\n# Final words.\n",
       "Caps", "Final words."},
      {"full unicode upper-casing", nullptr, "# Title: \u00dfe\n", "Title", "SSe"},
      {"no comment block", nullptr, "format_version = 1\n", "Bottle caps", ""},
  };
  // Each case gets a fresh folder, so no README is left over from the case before. The example is
  // always in `bottle_caps`, which is where the title `Bottle caps` comes from when the text gives
  // none. A heading marker with nothing after it still counts as a title, an empty one, and blocks
  // that fallback.
  for (const WordsCase& c : cases) {
    TempFolder root("example-words");
    root.write("bottle_caps/pipeline.toml", c.pipeline);
    if (c.readme != nullptr) root.write("bottle_caps/README.md", c.readme);
    const ExampleDescription d = describe_at(root, "bottle_caps/pipeline.toml");
    EXPECT_EQ(d.title, c.title) << c.name;
    EXPECT_EQ(d.summary, c.summary) << c.name;
    // The title and summary have their markup removed, but `text` must be the README byte for
    // byte.
    if (c.readme != nullptr) {
      EXPECT_EQ(d.text, c.readme) << c.name;
    }
  }
}

// One `#` and one following space go from each line, so `##  kept` becomes `#  kept`. A line of
// blanks stays in the block as an empty line; the first TOML line ends it, which keeps `# after
// the block` out.
TEST(ExampleWords, CommentBlockTextAndApplication) {
  TempFolder root("example-words");
  root.write("a/pipeline.toml",
             "# Caps: look at caps.\n##  kept\n \n# **Application:** bottling\nformat_version = 1\n"
             "# after the block\n");
  const ExampleDescription d = describe_at(root, "a/pipeline.toml");
  EXPECT_EQ(d.text, "Caps: look at caps.\n#  kept\n\n**Application:** bottling");
  EXPECT_EQ(d.application, "bottling");
  EXPECT_EQ(d.id, "a");
}

TEST(ExampleWords, ApplicationLineRules) {
  // Heading marks, bold marks and letter case around the key are ignored, and the value loses its
  // bold marks too.
  EXPECT_EQ(application_line("## **APPLICATION**: **sorting**"), "sorting");
  // `Applications` is a different word and the second line has no value, so both are passed over
  // and the third line answers.
  EXPECT_EQ(application_line("Applications: many\napplication:\napplication: food"), "food");
  EXPECT_EQ(application_line("no key here"), std::nullopt);
  // The link is taken from the first `[` up to `](x)`, which is why `[b]` loses its opening
  // bracket and `[c` keeps one. Single stars and underscores stay, and a closing colon turns into
  // a full stop.
  EXPECT_EQ(markdown_plain("a [b] then [c](x) `d` **e** *f* _g_:"), "a b] then [c d e *f* _g_.");
}

TEST(ExampleDescribe, LooseFileTitleSizeAndGroup) {
  TempFolder root("example-loose");
  const std::string text = "format_version = 1\n";
  root.write("a-b.toml", text);
  root.write("grp/deep/c_d.toml", "# C: d\n" + text);
  const ExampleDescription loose = describe_at(root, "a-b.toml");
  // With no README and no comment block the title comes from the file name, the dash read as a
  // space, while the id keeps the dash.
  EXPECT_EQ(loose.title, "A b");
  EXPECT_EQ(loose.summary, "");
  EXPECT_EQ(loose.text, "");
  EXPECT_EQ(loose.bytes, text.size());
  EXPECT_EQ(loose.group, "");
  EXPECT_EQ(loose.id, "a-b");
  const ExampleDescription grouped = describe_at(root, "grp/deep/c_d.toml");
  // The group is the first folder of the path, `grp`, and not the nearest one, `deep`.
  EXPECT_EQ(grouped.group, "grp");
  EXPECT_EQ(grouped.id, "c_d");
  EXPECT_EQ(grouped.title, "C");
}

TEST(ExampleDescribe, ToolsModesAndInvalidToml) {
  TempFolder root("example-tools");
  root.write("ex/pipeline.toml", R"(format_version = 1
[[node]]
id = "cam"
type = "camera_source"
[[node]]
id = "blobs"
type = "blob_analysis"
[[node]]
id = "cam2"
type = "camera_source"
[[node]]
id = "odd"
type = "acme/thing"
[[node]]
id = "e1"
type = "edge_finder"
params.edge.polarity = "dark_to_light"
[[node]]
id = "e2"
type = "edge_finder"
params.edge.polarity = "dark_to_light"
[[node]]
id = "e3"
type = "edge_finder"
params.edge.polarity = "either"
[[node]]
id = "no_type"
)");
  const ExampleDescription d = describe_at(root, "ex/pipeline.toml");
  // The count takes in every `[[node]]` table, even `no_type`, which adds nothing to the list of
  // tools.
  EXPECT_EQ(d.nodes, 8u);
  std::vector<std::string> types;
  for (const ToolSummary& t : d.tools) types.push_back(t.type);
  // Types are listed once each, in order of first appearance: the second camera and the later edge
  // finders add no entry.
  EXPECT_EQ(types, (std::vector<std::string>{"camera_source", "blob_analysis", "acme/thing",
                                             "edge_finder"}));
  EXPECT_EQ(d.tools[0].name, "Camera");
  EXPECT_EQ(d.tools[0].category, "Image");
  // `e1` and `e2` share one value and give one line; the `either` of `e3` gives none.
  EXPECT_EQ(d.modes, std::vector<std::string>{"edge_finder: edge.polarity=dark_to_light"});
  const nlohmann::json json = example_json(d);
  // A type without a built-in manifest is still listed, under its type as the name, with null for
  // what only a manifest could tell.
  EXPECT_EQ(json["tools"][2], (nlohmann::json{{"type", "acme/thing"},
                                              {"name", "acme/thing"},
                                              {"category", nullptr},
                                              {"icon", nullptr}}));
  EXPECT_EQ(json["picture"], nullptr);
  EXPECT_EQ(json["picture_of"], nullptr);
  EXPECT_EQ(json["state"], "here");
  // The JSON library keeps object keys sorted, so `application` comes first, and the `n` begins
  // its `null`: the key is written even when there is no value.
  EXPECT_EQ(json.dump().substr(0, 16), R"({"application":n)");

  // The missing bracket makes the TOML unreadable, yet the comment block is read from the plain
  // text, so title and summary survive while nodes and tools are empty.
  root.write("bad/pipeline.toml",
             "# Broken: still described.\n[[node]\ntype = \"camera_source\"\n");
  const ExampleDescription bad = describe_at(root, "bad/pipeline.toml");
  EXPECT_EQ(bad.title, "Broken");
  EXPECT_EQ(bad.summary, "Still described.");
  EXPECT_EQ(bad.nodes, 0u);
  EXPECT_TRUE(bad.tools.empty());
}

TEST(ExampleDescribe, PictureFromTheFileSourceOnly) {
  TempFolder root("example-picture");
  root.write("cam/pipeline.toml",
             "format_version = 1\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n"
             "params.directory = \"pics\"\n");
  // `b.png` is written first so that picking `a.png` shows an order by name. The contents are not
  // real images, so the record must be made without decoding them.
  root.write("cam/pics/b.png", "x");
  root.write("cam/pics/a.png", "xy");
  root.write("cam/pics/notes.txt", "z");
  EXPECT_FALSE(describe_at(root, "cam/pipeline.toml").picture_of) << "the source is the camera";

  root.write("cam/pipeline.toml",
             "format_version = 1\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n"
             "params.source = \"file\"\nparams.directory = \"pics\"\n");
  const ExampleDescription first = describe_at(root, "cam/pipeline.toml");
  ASSERT_TRUE(first.picture_of);
  EXPECT_EQ(first.picture_of->path, (root / "cam/pics/a.png").generic_string());
  // `a.png` holds two bytes and `b.png` one, so the prefix also tells which file was measured.
  EXPECT_EQ(first.picture_of->version.substr(0, 2), "2-");
  // Asked for, a thumbnail that cannot be made leaves the picture out and keeps its record.
  test::ScopedEnv env;
  // Keeps anything the thumbnail step stores under the home folder inside the temporary folder.
  env.set("VELMOR_HOME", (root / "home").string());
  const ExampleDescription asked =
      describe_example(builtin_manifests(), "", found_at(root, "cam/pipeline.toml"), true);
  EXPECT_FALSE(asked.picture);
  EXPECT_TRUE(asked.picture_of);

  // Size and contents stay the same, so only the modification time can change the version.
  fs::last_write_time(root / "cam/pics/a.png",
                      fs::last_write_time(root / "cam/pics/a.png") - std::chrono::seconds(5));
  EXPECT_NE(describe_at(root, "cam/pipeline.toml").picture_of->version, first.picture_of->version);

  // A named frame wins over the first picture in the folder.
  root.write("cam/pipeline.toml",
             "format_version = 1\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n"
             "params.source = \"file\"\nparams.directory = \"pics\"\nparams.frame = \"b.png\"\n");
  EXPECT_EQ(describe_at(root, "cam/pipeline.toml").picture_of->path,
            (root / "cam/pics/b.png").generic_string());

  // The example's own folder as the picture folder: its path has no `./` step.
  root.write("cam/c.png", "x");
  root.write("cam/pipeline.toml",
             "format_version = 1\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n"
             "params.source = \"file\"\nparams.directory = \".\"\nparams.frame = \"c.png\"\n");
  EXPECT_EQ(describe_at(root, "cam/pipeline.toml").picture_of->path,
            (root / "cam/c.png").generic_string());
}

TEST(ExampleFiles, WalkSkipsHiddenAndBuildFolders) {
  TempFolder root("example-files");
  // This line is 19 bytes with its newline. With 5 in `a.png` and 1 in `Out/kept` it makes the
  // size checked at the end, so skipped folders add nothing to it.
  root.write("ex/pipeline.toml", "format_version = 1\n");
  root.write("ex/pics/a.png", "12345");
  root.write("ex/.velmor/last.toml", "hidden");
  root.write("ex/target/x", "built");
  root.write("ex/out/y", "out");
  root.write("ex/gym/z", "gym");
  // Differs from the skipped `out` only in case, so the folder names are matched exactly.
  root.write("ex/Out/kept", "k");
  VELMOR_SYMBOLIC_LINK(root / "ex/pics", root / "ex/linked", os::LinkTarget::folder);
  Result<std::vector<ExampleFile>> files = list_example_files(root / "ex");
  ASSERT_TRUE(files.ok());
  std::vector<std::string> names;
  for (const ExampleFile& f : *files) names.push_back(f.relative);
  // Sorted here so that the test does not depend on the order of the walk. `linked` appears as one
  // entry and nothing below it does: links are listed, not followed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Out/kept", "linked", "pics/a.png", "pipeline.toml"}));
  EXPECT_FALSE(list_example_files(root / "missing").ok());
  // The link to a folder has no size of its own to add.
  EXPECT_EQ(describe_at(root, "ex/pipeline.toml").bytes, 19u + 5u + 1u);
}

TEST(ExampleDescribe, ManyAtOnceInInputOrder) {
  // There are never more workers than examples and never fewer than one, even for no examples;
  // without a second number the limit is 4.
  EXPECT_EQ(example_worker_count(10, 4), 4u);
  EXPECT_EQ(example_worker_count(1, 4), 1u);
  EXPECT_EQ(example_worker_count(0, 4), 1u);
  EXPECT_EQ(example_worker_count(10, std::nullopt), 4u);
  TempFolder root("example-many");
  std::vector<FoundPipeline> found;
  // Twelve examples are more than that default of 4 workers, and `ex10` sorts before `ex2` by
  // name, so neither finishing order nor name order would pass for input order.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "ex" + std::to_string(i) + "/pipeline.toml";
    root.write(name, "format_version = 1\n");
    found.push_back(found_at(root, name));
  }
  const std::vector<ExampleDescription> described =
      describe_examples(builtin_manifests(), "", found, false);
  // Stops the test on a wrong size, since the loop below indexes without a check.
  ASSERT_EQ(described.size(), found.size());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(described[i].id, "ex" + std::to_string(i));
}

}  // namespace
}  // namespace velmor::cli
