// Reading parameter and field declarations: shapes, defaults, the positional form and the typed
// reader's refusals.
#include <gtest/gtest.h>

#include <string>

#include "manifest/manifest.hpp"

namespace velmor {
namespace {

// Ends with a newline and inside the `[type]` table, so a body added behind it can open its own
// tables at once.
const std::string kHead =
    "manifest_version = 1\n[type]\nid = \"t\"\nname = \"T\"\nplugin = \"p\"\nversion = \"1\"\n"
    "category = \"Image\"\nsummary = \"S.\"\n";

// The last line of a reading error: the typed reader's message under the marked text.
std::string refusal(const std::string& body) {
  // A root key written as `param = ...` has to stand before the first table.
  const bool root_key = body.starts_with("param =");
  // The added newline keeps the root key apart from `manifest_version`, since those bodies do not
  // end in one. Bodies starting with `[param]` or `[[param]]` do not match the prefix and go
  // behind the head.
  Result<Manifest> read = manifest_parse(root_key ? body + "\n" + kHead : kHead + body);
  // A marker in place of a message, so a body that is unexpectedly accepted shows up as a plain
  // mismatch in the comparison.
  if (read.ok()) return "(read)";
  const std::string text = read.error().text();
  // With no newline in the text, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
  // returned.
  return text.substr(text.rfind('\n') + 1);
}

TEST(ParamDeclRead, RefusalsInTheReadersWords) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Several bodies have two things wrong, which pins the order of checking: a value of the wrong
  // type is reported before a missing field. `required = "yes"` without a `type` is refused for
  // the boolean, not for `type`. The positional form states its element count in the message, so
  // the 37 has to follow any change to that count.
  const Case cases[] = {
      {"[[param]]\nguide = \"g\"", "missing field `path`"},
      {"[[param]]\npath = \"a\"", "missing field `type`"},
      {"[[param]]\npath = \"a\"\nrequired = \"yes\"",
       "invalid type: string \"yes\", expected a boolean"},
      {"[[param]]\npath = \"a\"\nvalues = \"x\"\n",
       "invalid type: string \"x\", expected a sequence"},
      {"[[param]]\ntype = 5\npath = \"a\"", "invalid type: integer `5`, expected a string"},
      {"[[param]]\npath = \"a\"\ntype = \"s\"\nfile = \"Read\"",
       "unknown variant `Read`, expected one of `read`, `write`, `read_dir`"},
      {"[[param]]\npath = \"a\"\ntype = \"s\"\npreview = true", "wanted string or table"},
      {"[[param]]\npath = \"a\"\ntype = \"s\"\npreview = {}",
       "wanted exactly 1 element, found 0 elements"},
      {"param = [[\"only_a_path\"]]",
       "invalid length 1, expected struct ParamDecl with 37 elements"},
      {"param = [\"a\"]", "invalid type: string \"a\", expected struct ParamDecl"},
      {"[param]\npath = \"a\"\ntype = \"s\"", "invalid type: map, expected a sequence"},
      {"[[param]]\npath = \"a\"\ntype = \"chain\"\n[[param.clause]]\nop = \"x\"",
       "missing field `name`"},
      {"[[param]]\npath = \"a\"\ntype = \"chain\"\nbinarizes = { key = \"kind\" }",
       "missing field `values`"},
      {"[[param]]\npath = \"a\"\ntype = \"chain\"\n[[param.clause]]\nop = \"x\"\nname = \"X\"\n"
       "[[param.clause.param]]\ntype = \"int\"",
       "missing field `path`"},
      {"[[field]]\nof = \"p\"", "missing field `name`"},
      {"[[field]]\nof = \"p\"\nname = \"n\"\ntype = \"f32\"\ncost = 3",
       "invalid type: integer `3`, expected a string"},
      {"[[field]]\nof = \"p\"\nname = \"n\"\ntype = \"f32\"\nfix = { sets = {} }",
       "missing field `label`"},
      {"[capabilities]\nfile = \"write\"",
       "unknown field `file`, expected one of `files`, `net`, `secrets`"},
      {"[[check]]\nid = \"c\"\nwhen = \"true\"", "missing field `severity`"},
      {"[[check]]\nid = \"c\"\nseverity = \"Error\"\nwhen = \"true\"\nmessage = \"m\"",
       "unknown variant `Error`, expected one of `error`, `warning`, `hint`"},
      {"[[enum]]\nname = \"e\"\n[enum.value]\nname = \"ok\"",
       "invalid type: map, expected a sequence"},
      {"[[requires_one_of]]\nwhen = \"true\"", "missing field `any`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(refusal(c.body), c.message);
  }
  // Shows that the refusals above come from the bodies: were the head itself refused, this would
  // give a message and not the "(read)" marker.
  EXPECT_EQ(refusal("").substr(0, 1), "(");  // the head alone reads
  // The first line of the head, `manifest_version = 1` with its newline, is 21 characters long.
  // Cutting it off leaves the -1 as the only version, so the key is not given twice.
  Result<Manifest> version = manifest_parse("manifest_version = -1\n" + kHead.substr(21));
  ASSERT_FALSE(version.ok());
  // Only the end is compared, because the full text of a reading error carries more before the
  // message.
  EXPECT_TRUE(version.error().text().ends_with("invalid value: integer `-1`, expected u32"));
}

TEST(ParamDeclRead, ValuesAndDefaults) {
  // Unknown keys are tried at two depths, `requried` in a parameter and `hint` in a clause. Both
  // are passed over, unlike the unknown key in `[capabilities]`, which is refused in the test
  // above.
  Result<Manifest> read = manifest_parse(kHead + R"(
[[param]]
path = "n"
type = "f32"
requried = true

[[param]]
type = "int"
path = "k"
range = { min = 1, step = 5 }
preview = { always = {} }
file = "read_dir"
default = [{ op = "exclude", feature = "area", max = 20.0 }]
  [[param.clause]]
  op = "erode"
  name = "Erode"
  hint = "passed over"
    [[param.clause.param]]
    path = "size"
    type = "int"

[[field]]
of = "blobs"
name = "area"
type = "f32"
fix = { label = "L", sets = { "z" = "x", "a" = 1 } }
)");
  ASSERT_TRUE(read.ok()) << read.error().text();
  const ParamDecl& n = read->param[0];
  EXPECT_FALSE(n.required);  // the misspelt key is passed over
  EXPECT_FALSE(n.dimension || n.range || n.file || n.preview || n.default_);
  EXPECT_TRUE(n.values.empty() && n.clause.empty() && n.entry.empty());

  const ParamDecl& k = read->param[1];
  ASSERT_TRUE(k.range);
  // The integer 1 in the text is read as the floating-point 1.0, and a bound left out stays empty.
  EXPECT_EQ(k.range->min, 1.0);
  EXPECT_FALSE(k.range->max);
  // The variant is written here as a table whose one key names it. This is why an empty table is
  // refused with "wanted exactly 1 element".
  EXPECT_EQ(k.preview, Preview::always);
  EXPECT_EQ(k.file, FileRole::read_dir);
  ASSERT_EQ(k.clause.size(), 1u);
  ASSERT_EQ(k.clause[0].param.size(), 1u);
  EXPECT_EQ(k.clause[0].param[0].path, "size");
  ASSERT_TRUE(k.default_ && k.default_->is_array());

  // The text gives "z" before "a", so finding "a" first shows that the order of writing is not
  // kept.
  const Fix& fix = *read->field[0].fix;
  ASSERT_EQ(fix.sets.size(), 2u);
  EXPECT_EQ(fix.sets.begin()->first, "a");  // enumerated by key
}

}  // namespace
}  // namespace velmor
