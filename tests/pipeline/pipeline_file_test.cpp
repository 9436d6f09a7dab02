// The format gate on the raw text of pipeline.toml and the reading of its records.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/pipeline_file.hpp"
#include "toml/error.hpp"

namespace velmor {
namespace {

// Folds the result into one string so that accepted and refused texts fit in the same table of
// cases.
std::string gate(const std::string& text) {
  Status status = pipeline_format_check(text);
  return status.ok() ? "ok" : status.error().text();
}

// Starts with a closing backquote because each case ends its own text with the opening one and the
// name of the first key found.
const std::string kMisplaced =
    "`.\nAdd `format_version = 2` as the first line. It has to be first rather than merely "
    "present: a future engine reading a newer document must be able to say `I am too old for "
    "this file` before it tries to parse syntax it does not know.";

// The gate works on raw text before TOML is parsed, so these cases include text that a parser
// would reject.
TEST(PipelineFormatGate, Messages) {
  const std::string none =
      "this pipeline has no `format_version`. Add `format_version = 2` as its first line.\nIt is "
      "required rather than defaulted because a file with no version is one no future engine "
      "can ever safely interpret: defaulting it here would mean guessing on every file written "
      "from now on.";
  struct Case {
    std::string text;
    std::string want;
  };
  // The byte order mark is skipped, as are blank lines and comments. In one case its literal is
  // split in two, because the `f` of format_version is a hex digit and would be taken into the
  // \xBF escape. `format_version 2` passes although it is not valid TOML. `format_versions` is
  // matched by its beginning, so the message quotes the leftover `s = 2`. The number must fit 32
  // bits, hence 4294967296 (2^32) is refused.
  const Case cases[] = {
      {"", none},
      {"\n  # only a comment\r\n\t\n", none},
      {"# c\n[flow]\nstart = \"a\"\nformat_version = 2\n",
       "this pipeline does not start with `format_version`; the first key is `[flow]" + kMisplaced},
      {"title=\"x\"\nformat_version = 2\n",
       "this pipeline does not start with `format_version`; the first key is `title" + kMisplaced},
      {"  = oops\n",
       "this pipeline does not start with `format_version`; the first key is `oops" + kMisplaced},
      {"format_version=2\n", "ok"},
      {"\xEF\xBB\xBF# saved by an editor\nformat_version = 2\n", "ok"},
      {"\xEF\xBB\xBF"
       "format_version = 2\n",
       "ok"},
      {"\xEF\xBB\xBFtitle=\"x\"\nformat_version = 2\n",
       "this pipeline does not start with `format_version`; the first key is `title" + kMisplaced},
      {"format_version 2\n", "ok"},
      {"format_version = +2\r\n", "ok"},
      {"format_versions = 2\n", "`format_version` must be a whole number; this file says `s = 2`."},
      {"format_version = \"2\"\n",
       "`format_version` must be a whole number; this file says `\"2\"`."},
      {"format_version = 2 # two\n",
       "`format_version` must be a whole number; this file says `2 # two`."},
      {"format_version = +\n", "`format_version` must be a whole number; this file says `+`."},
      {"format_version = 4294967296\n",
       "`format_version` must be a whole number; this file says `4294967296`."},
      {"format_version = 3\n",
       "this pipeline declares format_version 3, and this engine reads format 2.\nThe file is not "
       "wrong \u2014 this engine is too old for it. Upgrade Velmor, or open the pipeline with the "
       "engine version its lockfile pins."},
  };
  for (const Case& c : cases) EXPECT_EQ(gate(c.text), c.want) << c.text;

  // The message for an old format is long, so its opening and its advice are checked separately;
  // rfind with position 0 matches at the very start and nowhere else.
  const std::string old = gate("format_version = 1\n");
  EXPECT_EQ(old.rfind("this pipeline declares format_version 1, and this engine reads format 2 "
                      "and up.\nFormat 2 changed what an arrow between two nodes means. In format "
                      "1 an arrow said *what fed what*",
                      0),
            0u)
      << old;
  EXPECT_NE(old.find("Convert it by hand, or with `velmor migrate` once that ships."),
            std::string::npos);
  // The kind lets a caller recognise an unreadable format without comparing words. Version 0
  // counts as unreadable too.
  EXPECT_EQ(pipeline_format_check("format_version = 0").error().kind(),
            ErrorKind::UnreadableFormat);
}

TEST(PipelineFormatGate, LooksLikePipeline) {
  EXPECT_TRUE(looks_like_pipeline("# x\n\nformat_version = 2\n"));
  // The key is present but comes after a table header, so it belongs to `type` and says nothing
  // about the document.
  EXPECT_FALSE(looks_like_pipeline("[type]\nformat_version = 2\n"));
  EXPECT_TRUE(
      looks_like_pipeline("\xEF\xBB\xBF"
                          "format_version = 2\n"));
  // Comment lines are passed over and the result is trimmed on both sides, including the carriage
  // return of a Windows line end.
  EXPECT_EQ(first_meaningful_line("\n  # a\r\n  key = 1  \r\nnext"), "key = 1");
  // With nothing but comments and blanks the result is empty, which is different from an empty
  // line.
  EXPECT_FALSE(first_meaningful_line("# a\n   \n").has_value());
}

TEST(PipelineFileRead, SmallCompleteDocument) {
  const std::string text = R"(format_version = 2
title = "ignored"
[flow]
start = "cam"
other = 1
[[node]]
id = "cam"
type = "camera_source"
next = "face_up"
params = { source = "file", directory = ".", frame = "frame.png" }
[[node]]
id = "face_up"
type = "condition"
label = "Face up?"
[node.params]
expression = "cap.stats.area.max > 1800"
[node.next]
true  = "sharpness_ok"
false = "result"
[[node]]
id = "sharpness_ok"
type = "tolerance"
enabled = false
next = "result"
[[node]]
id = "result"
type = "verdict"
outputs = ["verdict"]
)";
  auto read = pipeline_file_read(text);
  ASSERT_TRUE(read.ok()) << read.error().root();
  const PipelineFile& file = read.value();
  // Keys that are left out read as absent or empty, not as an error.
  EXPECT_FALSE(file.default_variant);
  EXPECT_TRUE(file.variant.empty());
  ASSERT_TRUE(file.flow);
  EXPECT_EQ(file.flow->start, "cam");
  ASSERT_EQ(file.node.size(), 4u);
  EXPECT_EQ(file.node[0].id.value, "cam");
  EXPECT_EQ(line_of_offset(text, file.node[0].id.span.start), 7u);
  // The span covers the quotes as well as the word, so cutting it from the text gives "cam" in
  // quotes.
  EXPECT_EQ(text.substr(file.node[0].id.span.start,
                        file.node[0].id.span.end - file.node[0].id.span.start),
            "\"cam\"");
  // Unset optional keys stay unset here; no default is filled in, so later steps can still tell
  // "not written" from a written value.
  EXPECT_FALSE(file.node[0].label || file.node[0].outputs || file.node[0].enabled);
  // Authority differs from the optional keys above: when left out it is an empty table, which can
  // be walked without a check.
  EXPECT_TRUE(file.node[0].authority.is_table() && file.node[0].authority.as_table().empty());
  EXPECT_EQ(file.node[1].label, "Face up?");
  // A [node.next] block and an inline table with its keys the other way round must read as the
  // same value.
  EXPECT_EQ(*file.node[1].next,
            *pipeline_file_read("[[node]]\nid='a'\ntype='b'\nnext={false='result', "
                                "true='sharpness_ok'}")
                 .value()
                 .node[0]
                 .next);
  // An explicit false is kept, unlike the first node, where the key was not written.
  EXPECT_EQ(file.node[2].enabled, false);
  EXPECT_EQ(file.node[3].outputs, std::vector<std::string>{"verdict"});
  EXPECT_FALSE(file.node[3].next);
}

TEST(PipelineFileRead, VariantsAndVariablesKeepTheirPlaces) {
  const std::string text =
      "format_version = 2\ndefault_variant = \"a\"\n\n[[variant]]\nid = \"a\"\nset = { "
      "\"n.min\" = 1 }\n[[variant]]\nid = \"b\"\nlabel = \"B\"\n[[variable]]\nname = "
      "\"count\"\ntype = \"int\"\ninitial = 0\n";
  auto read = pipeline_file_read(text);
  ASSERT_TRUE(read.ok()) << read.error().root();
  const PipelineFile& file = read.value();
  ASSERT_EQ(file.variant.size(), 2u);
  EXPECT_EQ(line_of_offset(text, file.variant[0].span.start), 4u);
  EXPECT_EQ(line_of_offset(text, file.variant[1].span.start), 7u);
  // The quoted "n.min" is one key with a dot in it. Read as a dotted key it would become a table
  // `n`, and this lookup would find nothing.
  EXPECT_EQ(file.variant[0].value.set.count("n.min"), 1u);
  EXPECT_EQ(file.variant[1].value.label, "B");
  ASSERT_EQ(file.variable.size(), 1u);
  // A variable that does not mention `persistent` is not persistent.
  EXPECT_FALSE(file.variable[0].persistent);
}

// Refusals with the exact rendered text: line, column, carets and the message.
TEST(PipelineFileRead, RefusalsPointAtTheText) {
  struct Case {
    std::string text;
    std::string rendered;
  };
  // Where the carets go depends on the fault: a missing field marks the header of its table, a
  // wrong type marks the value, and an unknown field marks its key. A node with neither id nor
  // type reports `id` first. Unknown keys are refused in [[variable]], though the flow table in
  // the first case is blamed for its missing `start` and not for `other`.
  const Case cases[] = {
      {"format_version = 2\n[flow]\nother = 1\n",
       "TOML parse error at line 2, column 1\n  |\n2 | [flow]\n  | ^^^^^^\nmissing field "
       "`start`\n"},
      {"format_version = 2\n[[node]]\nid = \"a\"\n",
       "TOML parse error at line 2, column 1\n  |\n2 | [[node]]\n  | ^^^^^^^^\nmissing field "
       "`type`\n"},
      {"format_version = 2\n[[node]]\nlabel = \"x\"\n",
       "TOML parse error at line 2, column 1\n  |\n2 | [[node]]\n  | ^^^^^^^^\nmissing field "
       "`id`\n"},
      {"format_version = 2\n[[node]]\nid = 17\ntype = \"t\"\n",
       "TOML parse error at line 3, column 6\n  |\n3 | id = 17\n  |      ^^\ninvalid type: integer "
       "`17`, expected a string\n"},
      {"format_version = 2\n[[node]]\nid = \"a\"\ntype = \"t\"\nenabled = \"no\"\n",
       "TOML parse error at line 5, column 11\n  |\n5 | enabled = \"no\"\n  |           "
       "^^^^\ninvalid "
       "type: string \"no\", expected a boolean\n"},
      {"format_version = 2\n[node]\nid = \"a\"\n",
       "TOML parse error at line 2, column 1\n  |\n2 | [node]\n  | ^^^^^^\ninvalid type: map, "
       "expected a sequence\n"},
      {"format_version = 2\n[[variable]]\nname = \"x\"\ntype = \"int\"\ninitial = 1\nunit = "
       "\"mm\"\n",
       "TOML parse error at line 6, column 1\n  |\n6 | unit = \"mm\"\n  | ^^^^\nunknown field "
       "`unit`, expected one of `name`, `type`, `initial`, `persistent`\n"},
      {"format_version = 2\n[[variable]]\npersistent = true\n",
       "TOML parse error at line 2, column 1\n  |\n2 | [[variable]]\n  | ^^^^^^^^^^^^\nmissing "
       "field `name`\n"},
  };
  for (const Case& c : cases) {
    auto read = pipeline_file_read(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    // render_error ends without a newline, so one is added to match the expected texts.
    EXPECT_EQ(toml::render_error(c.text, read.error()) + "\n", c.rendered) << c.text;
  }
  // A repeated table is reported by name and by the table that holds it, here the document root.
  auto twice = pipeline_file_read("format_version = 2\n[flow]\nstart='a'\n[flow]\nstart='b'\n");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().root(), "duplicate key `flow` in document root");
  auto path = pipeline_file_read("[[node]]\nid = 'a'\ntype = 't'\nenabled = 1\n");
  ASSERT_FALSE(path.ok());
  // The key path names the array and the field but not which item; the position in the text tells
  // that.
  EXPECT_EQ(path.error().key_path(), (std::vector<std::string>{"node", "enabled"}));
}

TEST(PipelineFileRead, OnlyTheVersionAndEmptyTablesReadAsDefaults) {
  // The version line alone is a readable file. Whether an empty pipeline makes sense is not
  // decided here.
  auto bare = pipeline_file_read("format_version = 2\n");
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare.value().flow);
  EXPECT_TRUE(bare.value().node.empty() && bare.value().variable.empty());
  // Two pairs that must read alike: `a` and `b` show that an empty params table equals none, `c`
  // and `d` that dotted keys equal a [node.params] block with its keys in another order.
  auto a = pipeline_file_read("[[node]]\nid=''\ntype=''\nparams = {}\n");
  auto b = pipeline_file_read("[[node]]\nid=''\ntype=''\n");
  auto c = pipeline_file_read("[[node]]\nid='n'\ntype='t'\nparams.x = 1\nparams.y.z = 2\n");
  auto d = pipeline_file_read("[[node]]\nid='n'\ntype='t'\n[node.params]\ny = { z = 2 }\nx = 1\n");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok());
  EXPECT_EQ(a.value().node[0].params, b.value().node[0].params);
  EXPECT_EQ(c.value().node[0].params, d.value().node[0].params);
  // For outputs, absent and empty have to stay apart: an absent list is no restriction, while the
  // loader refuses a written `outputs = []`.
  EXPECT_EQ(a.value().node[0].outputs, std::nullopt);
  auto empty_outputs = pipeline_file_read("[[node]]\nid='n'\ntype='t'\noutputs = []\n");
  ASSERT_TRUE(empty_outputs.ok());
  EXPECT_EQ(empty_outputs.value().node[0].outputs, std::vector<std::string>{});
}

}  // namespace
}  // namespace velmor
