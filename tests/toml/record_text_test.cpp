// The typed reader over real TOML text: what a user sees when a file does not fit its record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "toml/record.hpp"

namespace velmor::toml {
namespace {

// A pipeline document as its reader declares it.
struct FlowSpec {
  // A required string, so a `[flow]` table without `start` is refused, while a document with no
  // `[flow]` at all still reads.
  std::string start;
};
struct NodeSpec {
  // Keeps the byte range of the value in the source next to the string itself. The range covers
  // the quotes too, as the first test checks.
  Spanned<std::string> id;
  std::string type;
  std::optional<std::string> label;
  std::optional<Value> next;
  std::optional<std::vector<std::string>> outputs;
  std::optional<bool> enabled;
  // These two are not wrapped in optional although their keys may be missing. A missing key leaves
  // a default `Value()`, so absence shows as equality with that.
  Value params;
  Value authority;
};
struct PipelineFile {
  std::optional<std::string> default_variant;
  std::optional<FlowSpec> flow;
  // A document with no `[[node]]` reads as an empty vector, so absent and empty cannot be told
  // apart here, unlike `outputs` above.
  std::vector<NodeSpec> node;
};

// Builds the readers once, on the first call, from the inside out: the flow and node readers are
// passed into the file reader. All three are static, so the returned reference stays valid for
// every test that uses it.
const RecordReader<PipelineFile>& pipeline_file() {
  static const auto flow =
      RecordReader<FlowSpec>("FlowSpec").required("start", &FlowSpec::start, read_string);
  static const auto node = RecordReader<NodeSpec>("NodeSpec")
                               .required("id", &NodeSpec::id, spanned(read_string))
                               .required("type", &NodeSpec::type, read_string)
                               .optional("label", &NodeSpec::label, read_string)
                               .optional("next", &NodeSpec::next, read_any)
                               .optional("outputs", &NodeSpec::outputs, sequence_of(read_string))
                               .optional("enabled", &NodeSpec::enabled, read_bool)
                               .optional("params", &NodeSpec::params, read_any)
                               .optional("authority", &NodeSpec::authority, read_any);
  static const auto file =
      RecordReader<PipelineFile>("PipelineFile")
          .optional("default_variant", &PipelineFile::default_variant, read_string)
          .optional("flow", &PipelineFile::flow, flow)
          .optional("node", &PipelineFile::node, sequence_of(node));
  return file;
}

// Gives the whole rendered error, or "(read)" when the text was accepted, so an unexpected success
// shows up as a plain string mismatch instead of touching an error that is not there. The kind
// check is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::string refusal(const std::string& text) {
  auto r = read_text(text, pipeline_file());
  if (r.ok()) return "(read)";
  EXPECT_EQ(r.error().kind(), ErrorKind::TomlRecord);
  return r.error().root();
}

// Just the message: the last line of the rendered refusal.
std::string message(const std::string& text) {
  const std::string all = refusal(text);
  // When there is no newline, rfind gives npos, and adding 1 wraps to 0, so a one-line text such
  // as "(read)" comes back whole.
  return all.substr(all.rfind('\n') + 1);
}

TEST(RecordText, ReadsTheSmallCompleteDocument) {
  const std::string text =
      "format_version = 2\n"
      "[flow]\n"
      "start = \"cam\"\n"
      "[[node]]\n"
      "id = \"cam\"\n"
      "type = \"camera_source\"\n"
      "next = \"face_up\"\n"
      "params = { source = \"file\", directory = \".\", frame = \"frame.png\" }\n"
      "[[node]]\n"
      "id = \"face_up\"\n"
      "type = \"condition\"\n"
      "label = \"Face up?\"\n"
      "[node.params]\n"
      "expression = \"cap.stats.area.max > 1800\"\n"
      "[node.next]\n"
      "true  = \"sharpness_ok\"\n"
      "false = \"result\"\n"
      "[[node]]\n"
      "id = \"sharpness_ok\"\n"
      "type = \"tolerance\"\n"
      "enabled = false\n"
      "next = \"result\"\n"
      "[[node]]\n"
      "id = \"result\"\n"
      "type = \"verdict\"\n"
      "outputs = [\"verdict\"]\n";
  auto r = read_text(text, pipeline_file());
  ASSERT_TRUE(r.ok()) << r.error().root();
  const PipelineFile& f = r.value();
  EXPECT_FALSE(f.default_variant.has_value());
  ASSERT_TRUE(f.flow.has_value());
  EXPECT_EQ(f.flow->start, "cam");
  // Must stop the test on a mismatch, since the lines below index up to `node[3]`.
  ASSERT_EQ(f.node.size(), 4u);
  EXPECT_EQ(f.node[0].id.value, "cam");
  // The span is a half-open byte range. Here the value starts at offset 54 and ends at 59, so five
  // bytes are cut out: the three letters and both quotes.
  EXPECT_EQ(text.substr(f.node[0].id.span.start, f.node[0].id.span.end - f.node[0].id.span.start),
            "\"cam\"");
  EXPECT_EQ(f.node[1].id.value, "face_up");
  EXPECT_EQ(f.node[2].id.value, "sharpness_ok");
  EXPECT_EQ(f.node[3].id.value, "result");
  EXPECT_FALSE(f.node[0].label.has_value());
  EXPECT_FALSE(f.node[0].enabled.has_value());
  EXPECT_EQ(f.node[0].authority, Value());
  // A written `false` must stay distinct from a missing key, which the first node shows as an
  // empty optional.
  EXPECT_EQ(f.node[2].enabled, std::optional<bool>(false));
  EXPECT_FALSE(f.node[3].next.has_value());
  EXPECT_EQ(f.node[3].outputs, std::optional<std::vector<std::string>>({"verdict"}));

  // A [node.next] sub-table and the same keys inline give the same value.
  const auto inline_next = read_text(
      "[[node]]\nid = \"a\"\ntype = \"condition\"\nnext = { true = \"sharpness_ok\", false = "
      "\"result\" }\n",
      pipeline_file());
  ASSERT_TRUE(inline_next.ok());
  ASSERT_TRUE(f.node[1].next.has_value());
  // The keys `true` and `false` are bare TOML keys, hence strings and not booleans, in both
  // spellings.
  EXPECT_EQ(*inline_next.value().node[0].next, *f.node[1].next);
}

// Covers a sub-table with a dotted key, nested inline tables, and dotted keys directly in the
// node. The first text also writes `edges` before `mode` and the others after it, so equality must
// not depend on key order.
TEST(RecordText, SettingsWrittenThreeWaysAreTheSameTable) {
  const char* texts[] = {
      "[[node]]\nid = \"a\"\ntype = \"t\"\n[node.params]\nedges.smoothness = 40\nmode = \"x\"\n",
      ("[[node]]\nid = \"a\"\ntype = \"t\"\nparams = { mode = \"x\", edges = { smoothness = 40 } "
       "}\n"),
      "[[node]]\nid = \"a\"\ntype = \"t\"\nparams.mode = \"x\"\nparams.edges.smoothness = 40\n",
  };
  std::vector<Value> params;
  for (const char* text : texts) {
    auto r = read_text(text, pipeline_file());
    ASSERT_TRUE(r.ok()) << r.error().root();
    params.push_back(r.value().node[0].params);
  }
  // Comparing neighbours is enough: if the first equals the second and the second the third, all
  // three agree.
  EXPECT_EQ(params[0], params[1]);
  EXPECT_EQ(params[1], params[2]);
}

// `title` at the top and `note` inside `[flow]` are skipped because neither reader calls
// `refuse_unknown_fields`.
TEST(RecordText, OnlyTheFormatVersionAndKeysThatNameNoField) {
  auto r = read_text("format_version = 2\ntitle = \"x\"\n[flow]\nstart = \"a\"\nnote = 1\n",
                     pipeline_file());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().node.empty());
  auto bare = read_text("format_version = 2\n", pipeline_file());
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare.value().flow.has_value());
}

TEST(RecordText, RefusalsShowTheOffendingText) {
  // A missing field has no text of its own to point at, so the carets mark the header of the table
  // that lacks it.
  EXPECT_EQ(refusal("format_version = 2\n[flow]\nother = 1\n"),
            "TOML parse error at line 2, column 1\n"
            "  |\n"
            "2 | [flow]\n"
            "  | ^^^^^^\n"
            "missing field `start`");
  EXPECT_EQ(refusal("[[node]]\nid = \"a\"\ntype = \"t\"\n[[node]]\nid = \"b\"\n"),
            "TOML parse error at line 4, column 1\n"
            "  |\n"
            "4 | [[node]]\n"
            "  | ^^^^^^^^\n"
            "missing field `type`");
  // A value of the wrong type is marked itself: `id = ` takes five columns, so the `5` is at
  // column 6.
  EXPECT_EQ(refusal("[[node]]\nid = 5\ntype = \"t\"\n"),
            "TOML parse error at line 2, column 6\n"
            "  |\n"
            "2 | id = 5\n"
            "  |      ^\n"
            "invalid type: integer `5`, expected a string");
  // The column counts characters: the two-byte letter before the refused value is one column.
  EXPECT_EQ(refusal("node = [{ id = \"\xC3\xBC\", type = 55 }]\n"),
            "TOML parse error at line 1, column 28\n"
            "  |\n"
            "1 | node = [{ id = \"\xC3\xBC\", type = 55 }]\n"
            "  |                            ^^\n"
            "invalid type: integer `55`, expected a string");
}

TEST(RecordText, MessagesOfTheDocumentRefusals) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Two cases are easy to misread. `[node]` with single brackets makes one table where a list is
  // expected, and a bare date is reported as a map.
  const Case cases[] = {
      {"[[node]]\nlabel = \"x\"\n", "missing field `id`"},
      {"[[node]]\nid = \"a\"\ntype = \"t\"\nenabled = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean"},
      {"[node]\nid = \"a\"\ntype = \"t\"\n", "invalid type: map, expected a sequence"},
      {"flow = \"cam\"\n", "invalid type: string \"cam\", expected struct FlowSpec"},
      {"node = [1]\n", "invalid type: integer `1`, expected struct NodeSpec"},
      {"[[node]]\nid = \"a\"\ntype = \"t\"\noutputs = [\"a\", 2.0]\n",
       "invalid type: floating point `2.0`, expected a string"},
      {"default_variant = 1979-05-27\n", "invalid type: map, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.text), c.expected) << c.text;
}

// The reader checks types and presence only. Empty strings pass, and two nodes with the same id
// are both kept in the list.
TEST(RecordText, EmptyIdsAndRepeatedIdsRead) {
  auto r = read_text("[[node]]\nid = \"\"\ntype = \"\"\n[[node]]\nid = \"\"\ntype = \"t\"\n",
                     pipeline_file());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().node.size(), 2u);
}

TEST(RecordText, SyntaxFailuresAreRecordFailuresToo) {
  auto r = read_text("[flow\nstart = 1\n", pipeline_file());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::TomlRecord);
  // Calling rfind with position 0 tests for a prefix, which leaves the exact column and the
  // parser's wording open.
  EXPECT_EQ(r.error().root().rfind("TOML parse error at line 1, column ", 0), 0u);

  // `a` is no declared field and would be skipped on its own, so it is the repeated key that makes
  // this fail. The error of `read_document` is asked for its span rather than its rendered text.
  auto low = read_document("a = 1\na = 2\n", pipeline_file());
  ASSERT_FALSE(low.ok());
  EXPECT_TRUE(low.error().span().known);
}

// A manifest's capabilities refuse keys they do not declare, and its version is a u32.
struct Capabilities {
  std::optional<std::string> files;
  std::vector<std::string> net;
  bool secrets = false;
};
enum class FileRole { Read, Write, ReadDir };
struct Manifest {
  // The 0 is never seen after a successful read, because the field is required.
  std::uint32_t manifest_version = 0;
  std::optional<Capabilities> capabilities;
  std::optional<FileRole> file;
};

// Only the capabilities reader refuses unknown keys. Names in the role reader match by exact case,
// so `Read` is refused while `read` is accepted.
const RecordReader<Manifest>& manifest() {
  static const auto caps = RecordReader<Capabilities>("Capabilities")
                               .optional("files", &Capabilities::files, read_string)
                               .optional("net", &Capabilities::net, sequence_of(read_string))
                               .optional("secrets", &Capabilities::secrets, read_bool)
                               .refuse_unknown_fields();
  static const auto role = EnumReader<FileRole>(
      {{"read", FileRole::Read}, {"write", FileRole::Write}, {"read_dir", FileRole::ReadDir}});
  static const auto m =
      RecordReader<Manifest>("Manifest")
          .required("manifest_version", &Manifest::manifest_version, read_integer<std::uint32_t>)
          .optional("capabilities", &Manifest::capabilities, caps)
          .optional("file", &Manifest::file, role);
  return m;
}

std::string manifest_refusal(const std::string& text) {
  auto r = read_text(text, manifest());
  return r.ok() ? "(read)" : r.error().root();
}

TEST(RecordText, ManifestRefusals) {
  // `file` is a field of the manifest but not of `[capabilities]`. The carets mark the key, not
  // the table header, and the message lists the fields in the order they were declared.
  EXPECT_EQ(manifest_refusal("manifest_version = 1\n[capabilities]\nfile = \"write\"\n"),
            "TOML parse error at line 3, column 1\n"
            "  |\n"
            "3 | file = \"write\"\n"
            "  | ^^^^\n"
            "unknown field `file`, expected one of `files`, `net`, `secrets`");
  // The root table has no header to mark, so the report falls back to the first character of the
  // text, even if that is a comment.
  EXPECT_EQ(manifest_refusal("# a manifest\n"),
            "TOML parse error at line 1, column 1\n"
            "  |\n"
            "1 | # a manifest\n"
            "  | ^\n"
            "missing field `manifest_version`");
  // The type is right but the number is outside the u32 range, hence "invalid value" and not
  // "invalid type". `manifest_version = ` takes 19 columns, so the two carets start at column 20.
  EXPECT_EQ(manifest_refusal("manifest_version = -1\n"),
            "TOML parse error at line 1, column 20\n"
            "  |\n"
            "1 | manifest_version = -1\n"
            "  |                    ^^\n"
            "invalid value: integer `-1`, expected u32");

  struct Case {
    const char* text;
    const char* expected;
  };
  // An enum may be written as a string or as a table with exactly one key, which is why `{}` is
  // refused for its element count and `1` for its type.
  const Case cases[] = {
      {"", "missing field `manifest_version`"},
      {"manifest_version = \"1\"\n", "invalid type: string \"1\", expected u32"},
      {"manifest_version = 1\ncapabilities = { net = \"tcp\" }\n",
       "invalid type: string \"tcp\", expected a sequence"},
      {"manifest_version = 1\nfile = \"Read\"\n",
       "unknown variant `Read`, expected one of `read`, `write`, `read_dir`"},
      {"manifest_version = 1\nfile = {}\n", "wanted exactly 1 element, found 0 elements"},
      {"manifest_version = 1\nfile = 1\n", "wanted string or table"},
  };
  for (const Case& c : cases) {
    const std::string all = manifest_refusal(c.text);
    EXPECT_EQ(all.substr(all.rfind('\n') + 1), c.expected) << c.text;
  }

  // The table form names the variant by its single key, here with an empty table as its content,
  // and gives the same result as the string `read_dir` would.
  auto r = read_text("manifest_version = 2\nfile = { read_dir = {} }\n", manifest());
  ASSERT_TRUE(r.ok()) << r.error().root();
  EXPECT_EQ(r.value().manifest_version, 2u);
  EXPECT_EQ(r.value().file, std::optional<FileRole>(FileRole::ReadDir));
}

}  // namespace
}  // namespace velmor::toml
