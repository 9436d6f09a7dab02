/*
 * Checks how TOML text becomes the settings of the string reader. Each test adds lines to a
 * smallest valid beginning, parses the result and runs it through the reader, then looks either at
 * the values or at the error. The first two tests cover defaults and the different ways a table
 * may be written; the last pairs faulty texts with the exact message and the path of keys leading
 * to the fault. Messages are compared whole, so a change of wording or of declared key order shows
 * up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/string_reader/string_reader_params.hpp"

namespace velmor::nodes::string_reader {
namespace {

// Holds only the required `font` and `region`. The required `string` is left out on purpose, so
// each test must add it, and this text alone is refused. A top-level key such as `read` has to be
// added before any `[[string]]` header, because TOML would otherwise put it in that block.
constexpr std::string_view kSmallest = "font = { file = 'f.toml' }\nregion = { kind = 'rect' }\n";

Result<Params> read(std::string_view text) {
  return toml::read_settings(params(text), read_params);
}

// Joins the keys with dots, as in `string.scale.char`. A fault at the top level has no keys and
// gives an empty path. List entries add no index, so a fault in the second `[[string]]` block
// still reads `string`.
std::string path_of(const Error& error) {
  std::string path;
  for (const std::string& key : error.key_path()) path += (path.empty() ? "" : ".") + key;
  return path;
}

// The first string model of `text` written after the smallest font and region.
StringSpec first_model(std::string_view model) {
  const Result<Params> p = read(std::string(kSmallest) + "[[string]]\n" + std::string(model));
  EXPECT_TRUE(p.ok()) << p.error().root();
  // A function that returns a value cannot use the ASSERT macros, so a failed read is recorded
  // above and an empty spec goes back, rather than an access to a missing result.
  if (!p.ok() || p->string.empty()) return {};
  return p->string.front();
}

TEST(StringReaderParams, TheSmallestSettingsHoldEveryDefault) {
  // The name is the only key given in the block, so every other value checked below is a default.
  // Pattern, certainty and timeout have no default and stay unset, which differs from being 0.
  const Result<Params> p = read(std::string(kSmallest) + "[[string]]\nname = 'serial'\n");
  ASSERT_TRUE(p.ok()) << p.error().root();
  EXPECT_EQ(p->font.file, "f.toml");
  ASSERT_EQ(p->string.size(), 1u);
  const StringSpec& s = p->string[0];
  EXPECT_EQ(s.name, "serial");
  EXPECT_FALSE(s.pattern);
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.foreground, TextForeground::black);
  EXPECT_EQ(s.size, (Size{1, 64}));
  EXPECT_EQ(s.max_consecutive_spaces, 0u);
  EXPECT_TRUE(s.report_spaces);
  EXPECT_EQ(s.score.acceptance, 60.0);
  EXPECT_FALSE(s.score.certainty);
  EXPECT_EQ(s.score.similarity, 50.0);
  EXPECT_EQ(s.score.homogeneity, 40.0);
  EXPECT_EQ(s.scale.nominal, 1.0);
  EXPECT_EQ(s.scale.min, 0.5);
  EXPECT_EQ(s.scale.max, 2.0);
  EXPECT_EQ(s.scale.char_scale.min, 0.9);
  EXPECT_EQ(s.scale.char_scale.max, 1.1);
  EXPECT_EQ(p->read.min_contrast, 20.0);
  EXPECT_FALSE(p->read.timeout_ms);
}

TEST(StringReaderParams, PartialTablesAndOtherFormsRead) {
  // `scale` defaults key by key, also in the positional form; `score` takes an integer.
  const StringSpec scaled = first_model("name = 'a'\nscale = { max = 3.0 }\n");
  EXPECT_EQ(scaled.scale.nominal, 1.0);
  EXPECT_EQ(scaled.scale.min, 0.5);
  EXPECT_EQ(scaled.scale.max, 3.0);
  EXPECT_EQ(scaled.scale.char_scale.min, 0.9);
  // In the positional form the first element is the nominal scale, and elements left off the end
  // keep their defaults, so the maximum is still 2.
  EXPECT_EQ(first_model("name = 'a'\nscale = [4.0]\n").scale.nominal, 4.0);
  EXPECT_EQ(first_model("name = 'a'\nscale = [4.0]\n").scale.max, 2.0);
  // 70 is written as an integer where a floating point number is stored. The reverse is refused:
  // 250.0 is no valid timeout.
  const StringSpec scored = first_model("name = 'a'\nscore = { acceptance = 70 }\n");
  EXPECT_EQ(scored.score.acceptance, 70.0);
  EXPECT_FALSE(scored.score.certainty);
  EXPECT_EQ(scored.score.similarity, 50.0);
  EXPECT_EQ(first_model("name = 'a'\nsize = [2, 9]\n").size, (Size{2, 9}));
  // A choice without contents may be written as its bare name or as a table with that name as key
  // and an empty table as value.
  EXPECT_EQ(first_model("name = 'a'\nforeground = { white = {} }\n").foreground,
            TextForeground::white);
  // Naming one bound leaves the other at its default. `size` is stricter: once written, it needs
  // both of its bounds.
  EXPECT_EQ(first_model("name = 'a'\nscale.char = { min = 0.5 }\n").scale.char_scale.max, 1.1);

  const Result<Params> timed =
      read(std::string(kSmallest) + "string = []\nread = { timeout_ms = 250 }\n");
  ASSERT_TRUE(timed.ok()) << timed.error().root();
  EXPECT_EQ(timed->read.timeout_ms, 250u);
  EXPECT_TRUE(timed->string.empty());  // configure refuses it, the reader does not

  // Any region passes, a date-time in it kept as its text.
  const Result<Params> raw =
      read("font.file = 'f'\nstring = []\nregion = { at = 1979-05-27T07:32:00Z, n = [1, 2] }\n");
  ASSERT_TRUE(raw.ok()) << raw.error().root();
  const toml::Value* at = nullptr;
  // The table is searched by position, comparing keys, and the pointer stays null if `at` is
  // absent, which the assertion after the loop catches before it is used.
  for (std::size_t i = 0; i < raw->region.as_table().size(); ++i) {
    if (raw->region.as_table().key(i) == "at") at = &raw->region.as_table().value(i);
  }
  ASSERT_NE(at, nullptr);
  EXPECT_TRUE(at->is_string());
  // The region is kept as a raw value, so even a plain number passes at this stage.
  EXPECT_TRUE(read("font.file = 'f'\nstring = []\nregion = 3\n").ok());
}

TEST(StringReaderParams, RefusalsWithTheirKeyPaths) {
  const std::string base(kSmallest);
  struct Case {
    std::string text;
    std::string message;
    std::string path;
  };
  // The keys in the order in which the spec declares them. The message lists them in that order,
  // and there are nine, the number named when a positional spec is empty.
  const std::string string_keys =
      "one of `name`, `pattern`, `count`, `foreground`, `size`, `max_consecutive_spaces`, "
      "`report_spaces`, `score`, `scale`";
  // The messages separate a wrong kind from a wrong value: for `count`, 6.0 is an invalid type
  // while -1 is an integer of invalid value. A list that is too short names the struct and its
  // length, one that is too long says that fewer elements were expected. Where an unknown key and
  // missing keys occur together, the unknown one is reported.
  const Case cases[] = {
      {base + "[[string]]\nname = 'a'\nsize = { max = 12 }\n", "missing field `min`",
       "string.size"},
      {base + "read = { timeout_ms = 250.0 }\nstring = []\n",
       "invalid type: floating point `250.0`, expected u64", "read.timeout_ms"},
      {base + "[[string]]\nname = 'a'\ncount = -1\n", "invalid value: integer `-1`, expected usize",
       "string.count"},
      {base + "[[string]]\nname = 'a'\ncount = 6.0\n",
       "invalid type: floating point `6.0`, expected usize", "string.count"},
      {base + "[[string]]\nname = 'a'\nforeground = 'Black'\n",
       "unknown variant `Black`, expected one of `black`, `white`, `black_or_white`",
       "string.foreground"},
      {base + "[[string]]\nname = 'a'\nforeground = 1\n",
       "invalid type: unit variant, expected string only", "string.foreground"},
      {base + "[[string]]\nname = 'a'\nmax_consecutive_space = 1\n",
       "unknown field `max_consecutive_space`, expected " + string_keys, "string"},
      // Declared order decides which missing key is named; entries come before missing keys.
      {"region = 1\n", "missing field `font`", ""},
      {"font.file = 'f'\nstring = []\nzoom = 2\n",
       "unknown field `zoom`, expected one of `font`, `region`, `string`, `read`", ""},
      {base, "missing field `string`", ""},
      {base + "[[string]]\nname = 'a'\nsize = [1]\n",
       "invalid length 1, expected struct Size with 2 elements", "string.size"},
      {base + "[[string]]\nname = 'a'\nsize = [1, 2, 3]\n",
       "invalid length 3, expected fewer elements in array", "string.size"},
      {"font = []\nregion = 1\nstring = []\n",
       "invalid length 0, expected struct FontSpec with 1 element", "font"},
      {"font = { file = 'f', builtin = true }\nregion = 1\nstring = []\n",
       "unknown field `builtin`, expected `file`", "font"},
      {base + "string = []\nread = { min_contrast = 1, speeds = 2 }\n",
       "unknown field `speeds`, expected `min_contrast` or `timeout_ms`", "read"},
      {base + "[[string]]\nname = 'a'\nscale.char = { mid = 1 }\n",
       "unknown field `mid`, expected `min` or `max`", "string.scale.char"},
      {base + "string = { name = 'a' }\n", "invalid type: map, expected a sequence", "string"},
      {base + "[[string]]\nname = 'a'\n[[string]]\npattern = 'x'\n", "missing field `name`",
       "string"},
      {base + "[[string]]\nname = 'a'\nscore = 'high'\n",
       "invalid type: string \"high\", expected struct Score", "string.score"},
      {"font.file = 'f'\nregion = 1\nstring = [[]]\n",
       "invalid length 0, expected struct StringSpec with 9 elements", "string"},
  };
  for (const Case& c : cases) {
    const Result<Params> p = read(c.text);
    // Stops at the first text that is accepted, since there would be no error to examine in the
    // lines below.
    ASSERT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.error().root(), c.message) << c.text;
    EXPECT_EQ(path_of(p.error()), c.path) << c.text;
  }
}

}  // namespace
}  // namespace velmor::nodes::string_reader
