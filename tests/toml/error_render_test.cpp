/*
 * Pins the exact text that render_error makes from an error and its source. With a known span it
 * gives the line and column, the source line behind a gutter, carets under the marked bytes and
 * then the message, leaving the key path out; without one it gives the message and the key path.
 * The span cases run through a table of whole expected texts, all made with the same error from
 * `at`. to_error is checked to carry that same rendering as the root of an error of the chosen
 * kind.
 */
#include <gtest/gtest.h>

#include <string>

#include "toml/error.hpp"
#include "toml/record_messages.hpp"

namespace velmor::toml {
namespace {

struct RenderCase {
  const char* name;
  std::string source;
  Span span;
  std::string expected;
};

Error at(Span span) {
  // Each under_key puts its key in front, so the path is `a.b`. None of the expected texts below
  // show it, since the span is known.
  return Error("bad thing").at(span).under_key("b").under_key("a");
}

TEST(RenderError, MarksTheOffendingTextUnderItsLine) {
  const std::string ten_lines =
      "a = 1\nb = 2\nc = 3\nd = 4\ne = 5\nf = 6\ng = 7\nh = 8\ni = 9\nj = ?\n";
  // Spans are byte offsets. In the second non-ASCII case `bad` starts at byte 11, but the two
  // letters before it take two bytes each, so it begins at the tenth character: column 10.
  const RenderCase cases[] = {
      {"second line, a string", "a = 1\nb = \"x\"\n", Span::of(10, 13),
       "TOML parse error at line 2, column 5\n"
       "  |\n"
       "2 | b = \"x\"\n"
       "  |     ^^^\n"
       "bad thing"},
      {"first line, zero width gives one caret", "[flow]\nstart = 1\n", Span::of(0, 0),
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | [flow]\n"
       "  | ^\n"
       "bad thing"},
      // Two-byte characters: the column counts characters, the carets count bytes.
      {"non-ASCII text is marked byte by byte", "t = \"\xC3\xA4\xC3\xB6\" bad\n", Span::of(4, 10),
       "TOML parse error at line 1, column 5\n"
       "  |\n"
       "1 | t = \"\xC3\xA4\xC3\xB6\" bad\n"
       "  |     ^^^^^^\n"
       "bad thing"},
      {"column after non-ASCII text counts characters", "t = \"\xC3\xA4\xC3\xB6\" bad\n",
       Span::of(11, 14),
       "TOML parse error at line 1, column 10\n"
       "  |\n"
       "1 | t = \"\xC3\xA4\xC3\xB6\" bad\n"
       "  |          ^^^\n"
       "bad thing"},
      {"last line without a line break", "a = 1\nb = ?", Span::of(10, 11),
       "TOML parse error at line 2, column 5\n"
       "  |\n"
       "2 | b = ?\n"
       "  |     ^\n"
       "bad thing"},
      {"CRLF ends are one line end and not shown", "a = 1\r\nb = xy\r\nc = 2\r\n", Span::of(11, 13),
       "TOML parse error at line 2, column 5\n"
       "  |\n"
       "2 | b = xy\n"
       "  |     ^^\n"
       "bad thing"},
      {"a span crossing lines is marked to the end of its first line", "abc = [1,\r\n2]\n",
       Span::of(6, 13),
       "TOML parse error at line 1, column 7\n"
       "  |\n"
       "1 | abc = [1,\n"
       "  |       ^^^\n"
       "bad thing"},
      {"two-digit line numbers widen the gutter", ten_lines, Span::of(58, 59),
       "TOML parse error at line 10, column 5\n"
       "   |\n"
       "10 | j = ?\n"
       "   |     ^\n"
       "bad thing"},
      {"the end of text after a final line break stays on the last line", "a = \n", Span::of(5, 5),
       "TOML parse error at line 1, column 5\n"
       "  |\n"
       "1 | a = \n"
       "  |     ^\n"
       "bad thing"},
      {"an empty text", "", Span::of(0, 0),
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | \n"
       "  | ^\n"
       "bad thing"},
  };
  for (const RenderCase& c : cases) {
    EXPECT_EQ(render_error(c.source, at(c.span)), c.expected) << c.name;
  }
}

TEST(RenderError, WithoutSpanGivesMessageAndKeyPath) {
  EXPECT_EQ(render_error("x = 1", missing_field("start").under_key("inner").under_key("flow")),
            "missing field `start`\nin `flow.inner`");
  EXPECT_EQ(render_error("x = 1", missing_field("id")), "missing field `id`");
}

TEST(RenderError, ToErrorKeepsTheRenderedTextAndKind) {
  const Error error = missing_field("id").at(Span::of(0, 8)).under_key("node");
  const Error e = to_error("[[node]]\n", error, ErrorKind::TomlRecord);
  EXPECT_EQ(e.kind(), ErrorKind::TomlRecord);
  EXPECT_EQ(e.root(), render_error("[[node]]\n", error));
  EXPECT_TRUE(e.is_unreadable_format());
  EXPECT_EQ(to_error("", error, ErrorKind::TomlDocument).kind(), ErrorKind::TomlDocument);
}

}  // namespace
}  // namespace velmor::toml
