// Dotted parameter paths into a node's settings.
#include <gtest/gtest.h>

#include "manifest/param_path.hpp"
#include "pipeline_text.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

using testing_fixture::doc;

// Splitting happens at the first dot only, so the rest of the path stays together for the next
// step.
TEST(ParamPath, SplitAndIndex) {
  auto split = split_first_dot("a.b.c");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "a");
  EXPECT_EQ(split->second, "b.c");
  // Both halves must be non-empty, which rules out a leading dot, a trailing dot and a text with
  // no dot.
  EXPECT_FALSE(split_first_dot(".x") || split_first_dot("x.") || split_first_dot("x"));
  EXPECT_EQ(parse_param_index("+1"), 1u);
  // A lone sign, a negative number and an empty text are no index, and neither is 2^64, one above
  // the largest 64-bit value.
  EXPECT_FALSE(parse_param_index("+") || parse_param_index("-1") || parse_param_index("") ||
               parse_param_index("18446744073709551616"));
}

TEST(ParamPath, Read) {
  const toml::Value s = doc("items = [{ kind = 'a' }, { kind = 'b' }]\nroi = { x = 1 }");
  // The inline text is rebuilt from the value, which is why 'b' comes back in double quotes.
  EXPECT_EQ(toml_inline_text(*parse_param_path(s, "items.1")), "{ kind = \"b\" }");
  EXPECT_EQ(toml_inline_text(*parse_param_path(s, "items.+1.kind")), "\"b\"");
  // Two items have positions 0 and 1, so 2 is past the end. The reads below fail on a negative
  // index and on stepping into an integer; each gives a null pointer.
  EXPECT_EQ(parse_param_path(s, "items.2"), nullptr);
  EXPECT_EQ(parse_param_path(s, "items.-1"), nullptr);
  EXPECT_EQ(parse_param_path(s, "roi.x.y"), nullptr);
}

TEST(ParamPath, WriteCreatesTablesAndRefusesWhatCannotBeFollowed) {
  toml::Value s = doc("n = 3\nitems = [1, 2]");
  ASSERT_TRUE(set_param_path(s, "roi.x", toml::Value::integer(5)).ok());
  // `n` held the integer 3. Writing below it replaces that integer with a table, so the old value
  // is lost.
  ASSERT_TRUE(set_param_path(s, "n.deep", toml::Value::integer(1)).ok());
  ASSERT_TRUE(set_param_path(s, "items.1", toml::Value::integer(9)).ok());
  EXPECT_EQ(toml_inline_text(s), "{ items = [1, 9], n = { deep = 1 }, roi = { x = 5 } }");

  // A list is not extended by a write: position 5 of a two-item list is refused instead of filling
  // the gap.
  Status past_end = set_param_path(s, "items.5", toml::Value::integer(0));
  ASSERT_FALSE(past_end.ok());
  EXPECT_EQ(
      past_end.error().text(),
      "cannot set `items.5`: `items` is a list of 2 items, and `5` is not the position of one "
      "of them");
  EXPECT_FALSE(set_param_path(s, "items.x.y", toml::Value::integer(0)).ok());
  // The same text as before the two refused writes, so a failed write leaves the settings
  // untouched.
  EXPECT_EQ(toml_inline_text(s), "{ items = [1, 9], n = { deep = 1 }, roi = { x = 5 } }");

  // Even the root value is turned into a table when it is not one already.
  toml::Value plain = toml::Value::integer(1);
  ASSERT_TRUE(set_param_path(plain, "a", toml::Value::boolean(true)).ok());
  EXPECT_EQ(toml_inline_text(plain), "{ a = true }");
}

TEST(ParamPath, DeclaredPathsFindEveryItem) {
  const toml::Value s =
      doc("model = [{ kind = 'a' }, { name = 'x' }, { kind = 'c' }]\nedge = { min = 2 }");
  // `[]` stands for each item of a list. The middle item has no `kind` and is skipped, but the
  // others keep their real positions, 0 and 2.
  auto found = param_path_values(s, "model[].kind");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "model.0.kind");
  EXPECT_EQ(found[1].path, "model.2.kind");
  EXPECT_EQ(found[1].positions, std::vector<std::size_t>{2});
  EXPECT_EQ(param_path_values(s, "edge.min").size(), 1u);
  // `edge` is a table, so asking for its items finds nothing and is not an error.
  EXPECT_TRUE(param_path_values(s, "edge[].min").empty());
}

TEST(ParamPath, PlainData) {
  // Arrays and unions are judged by what they hold: images and floats are plain data, a transform
  // is not.
  EXPECT_TRUE(type_is_plain_data(ValueType::array(ValueType::of(ValueTypeKind::Image))));
  EXPECT_FALSE(type_is_plain_data(ValueType::of(ValueTypeKind::Transform)));
  EXPECT_TRUE(type_is_plain_data(
      ValueType::union_of({ValueType::of(ValueTypeKind::Image), ValueType::f32()})));
}

}  // namespace
}  // namespace velmor
