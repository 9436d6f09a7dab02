// The document's reading: the syntax messages and their spans, the bounds, and the value view.
#include <gtest/gtest.h>

#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor::toml {
namespace {

// One refused text. `message` is compared with the whole root of the error, and `offending` with
// the bytes under its span, so an empty `offending` stands for a span that covers nothing, as at
// the end of `[[01p23`.
struct Refusal {
  const char* text;
  const char* message;
  const char* offending;  // the text the span must cover
};

TEST(DocumentParse, RefusesWithTheMessageAtTheOffendingText) {
  // A duplicate names the table that already holds the key, or `document root` at the top level.
  // Extending a value names the dotted path as written, without the header above it: under `[x]`,
  // `a.b.c = 1` after `a.b = true` reports `a.b`, not `x.a.b`.
  const Refusal cases[] = {
      {"[node]\nid = 1\nid = 2\n", "duplicate key `id` in table `node`", "id"},
      {"[[node]]\nid = 'a'\n[[node]]\nid = 'b'\nid = 'c'\n", "duplicate key `id` in table `node`",
       "id"},
      {"[flow]\nstart = 'a'\n[flow]\n", "duplicate key `flow` in document root", "flow"},
      {"a = 1\na = 2\n", "duplicate key `a` in document root", "a"},
      {"[n.p]\nx = 1\n[n]\np.x = 2\n", "duplicate key `p` in table `n`", "p"},
      {"[a]\nb.c = 1\n[a.b]\n", "duplicate key `b` in table `a`", "b"},
      {"t = { x = 1, x = 2 }\n", "duplicate key `x` in table `t`", "x"},
      {"a = 1\na.b = 2\n", "dotted key `a` attempted to extend non-table type (integer)", "a"},
      {"a = 'x'\n[a.b]\n", "dotted key `a` attempted to extend non-table type (string)", "a"},
      {"a = [1]\na.b.c = 1\n", "dotted key `a` attempted to extend non-table type (array)", "a"},
      {"[x]\na.b = true\na.b.c = 1\n",
       "dotted key `a.b` attempted to extend non-table type (boolean)", "a.b"},
      {"a = 1.5\n[a.b]\n", "dotted key `a` attempted to extend non-table type (float)", "a"},
      {"d = 1979-05-27\nd.x = 1\n", "dotted key `d` attempted to extend non-table type (datetime)",
       "d"},
      {"a = \"x\n", "a string on one line cannot hold a line end", "\n"},
      {"a = \"\\q\"\n", "invalid escape sequence", "\\q"},
      {"a = 1 2\n", "expected a newline or a comment after this line's end", "2"},
      {"a 1\n", "expected `=` after the key", "1"},
      {"a = 0x\n", "invalid integer", "0x"},
      {"a = 9223372036854775808\n", "integer out of range: it does not fit 64 bits",
       "9223372036854775808"},
      {"a = 1979-02-29\n", "invalid date-time", "1979-02-29"},
      {"a = [1 2]\n", "expected `,` or `]` after an array item", "2"},
      {"a = {x = 1,}\n", "a trailing comma is not allowed in an inline table", "}"},
      {"[a\n", "expected `]` to close the table header", "\n"},
      {"a = \"\xff\"\n", "invalid UTF-8", "\xff"},
      {"[[01p23", "expected `]]` to close the array-of-tables header", ""},
      {"a = \"abc", "unterminated string: expected `\"`", "\"abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Value> value = parse_value(c.text);
    ASSERT_FALSE(value.ok());
    const Error& error = value.error();
    EXPECT_EQ(error.root(), c.message);
    EXPECT_EQ(error.kind(), ErrorKind::TomlDocument);
    ASSERT_TRUE(error.span().known);
    std::string_view text(c.text);
    // Spans are half-open byte ranges: in `a = 1 2` the second number is at 6 to 7. Only the
    // content is compared, which does not tell which of two equal keys is marked; the line and
    // column in the next test do.
    EXPECT_EQ(text.substr(error.span().start, error.span().end - error.span().start), c.offending);
    EXPECT_FALSE(Document::parse(c.text));
  }
}

TEST(DocumentParse, FailureRendersAsADocumentError) {
  auto doc = parse_document("[a]\nx = 1\nx = 2\n");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().kind(), ErrorKind::TomlDocument);
  EXPECT_NE(doc.error().root().find("TOML parse error at line 3, column 1"), std::string::npos);
  EXPECT_NE(doc.error().root().find("duplicate key `x` in table `a`"), std::string::npos);
}

TEST(DocumentParse, NestingAndSizeAreBounded) {
  // None of the brackets is closed, so the depth has to be refused before the end of the text is
  // reported as a missing bracket.
  for (const char* open : {"[", "{ a = "}) {
    std::string deep = "x = ";
    for (int i = 0; i < 100000; ++i) deep += open;
    EXPECT_EQ(parse_value(deep).error().root(),
              "arrays and inline tables are nested deeper than 128 levels");
  }
  std::string ok = "x = ";
  for (int i = 0; i < 128; ++i) ok += "[";
  for (int i = 0; i < 128; ++i) ok += "]";
  Result<Value> deepest = parse_value(ok);
  EXPECT_TRUE(deepest.ok()) << deepest.error().root();

  // The parts of a dotted key are bounded too, though no bracket is nested: 100001 parts are
  // refused in a header and in front of a value alike.
  std::string long_key = "a";
  for (int i = 0; i < 100000; ++i) long_key += ".a";
  EXPECT_FALSE(parse_value("[" + long_key + "]\n"));
  EXPECT_FALSE(parse_value(long_key + " = 1\n"));

  // Line ends alone are valid TOML, so one byte over the limit leaves the size as the only ground
  // for refusal.
  std::string huge(kMaxDocumentBytes + 1, '\n');
  Result<Value> too_long = parse_value(huge);
  ASSERT_FALSE(too_long.ok());
  EXPECT_NE(too_long.error().root().find("at most"), std::string::npos);
}

// A leading byte-order mark is passed over by both parsers, and an edited document keeps it.
TEST(DocumentParse, LeadingByteOrderMarkIsPassedOver) {
  // The literal is split after the mark because a hex escape takes every hex digit that follows:
  // `\xBFa` would be read as one escape.
  const std::string text =
      "\xEF\xBB\xBF"
      "a = 1\n[t]\nb = 2\n";
  Result<Value> value = parse_value(text);
  ASSERT_TRUE(value.ok()) << value.error().root();
  EXPECT_EQ(value->as_table().find("a")->as_integer(), 1);
  auto doc = parse_document(text);
  ASSERT_TRUE(doc.ok()) << doc.error().root();
  EXPECT_EQ(doc->render(), text);
  // Only at the very start: elsewhere it is no whitespace.
  EXPECT_FALSE(parse_value("a = 1\n\xEF\xBB\xBF b = 2\n").ok());
}

TEST(DocumentView, KeepsTextOrderKindsAndSpans) {
  const std::string text =
      "z = 5\n"
      "a = 5.0\n"
      "when = 1979-05-27 07:32:00Z\n"
      "s = 'lit'\n"
      "p = { k = \"v\" }\n"
      "[[node]]\n"
      "id = \"cam\"\n"
      "[flow]\n"
      "start.x = 1\n";
  auto value = parse_value(text);
  ASSERT_TRUE(value.ok()) << value.error().root();
  const Table& root = value->as_table();
  auto piece = [&](Span span) { return text.substr(span.start, span.end - span.start); };

  std::vector<std::string> keys;
  for (std::size_t i = 0; i < root.size(); ++i) keys.push_back(root.key(i));
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "when", "s", "p", "node", "flow"}));
  std::vector<std::string> sorted;
  // sorted() gives indexes into the table, not keys. Here they are 1, 6, 5, 4, 3, 2, 0, since `a`
  // is the second key of the text and `z` the first.
  for (std::size_t i : root.sorted()) sorted.push_back(root.key(i));
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "flow", "node", "p", "s", "when", "z"}));

  EXPECT_TRUE(root.find("z")->is_integer());
  EXPECT_TRUE(root.find("a")->is_float());
  EXPECT_NE(*root.find("z"), *root.find("a"));
  EXPECT_EQ(root.find("when")->as_datetime().text, "1979-05-27 07:32:00Z");
  EXPECT_EQ(root.find("when")->kind(), Kind::OffsetDateTime);

  // A string's span takes in its quotes and an inline table's its braces. A table opened by a
  // header has the header as its span, not the lines below it.
  EXPECT_EQ(piece(root.find("s")->span()), "'lit'");
  EXPECT_EQ(piece(root.find("p")->span()), "{ k = \"v\" }");
  EXPECT_EQ(piece(root.key_span(0)), "z");
  const Value& node = root.find("node")->as_array()[0];
  EXPECT_EQ(piece(node.span()), "[[node]]");
  EXPECT_EQ(piece(node.as_table().find("id")->span()), "\"cam\"");
  EXPECT_EQ(piece(root.find("flow")->span()), "[flow]");
  EXPECT_EQ(root.find("flow")->as_table().find("start")->as_table().find("x")->as_integer(), 1);
}

// Equality looks at keys and values only: the order of the keys, the quotes and the spans differ
// between the three texts and must not count.
TEST(DocumentView, TablesWrittenThreeWaysAreEqual) {
  auto a = parse_value("[n.params]\nx = 1\ny = 'b'\n");
  auto b = parse_value("[n]\nparams = { y = \"b\", x = 1 }\n");
  auto c = parse_value("[n]\nparams.x = 1\nparams.y = \"b\"\n");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
}

TEST(DocumentRender, UntouchedTextComesBackByteForByte) {
  // The texts hold things that writing from the values alone would lose, such as a missing last
  // line end, CRLF, spaces around the dots of a key or a line-ending backslash.
  const char* texts[] = {
      "",
      "# only a comment",
      "a = 1",
      "\r\n# crlf\r\na = 1 # c\r\n[t]\r\nb = [ 1,\r\n  2, # two\r\n]\r\n",
      "  [ a . \"b\" ]  # h\n\tx . y = { p = 1 , q = [ ] }\n\n\n# end\n",
      "s = \"\"\"\nline\\\n   more\"\"\"\nt = '''x'''\n",
  };
  for (const char* text : texts) {
    auto doc = Document::parse(text);
    ASSERT_TRUE(doc.ok()) << text << ": " << doc.error().root();
    EXPECT_EQ(doc->render(), text);
  }
}

}  // namespace
}  // namespace velmor::toml
