/*
 * Checks that expression text is cut into tokens with the right content and start position, and
 * that refused text gives an exact message. Accepted lists are flattened to one line by dump,
 * which relies on token_text, so a wrong spelling or position shows up as a plain string
 * difference. token_text is also tested alone on tokens built by hand, and number limits and the
 * lifetime of unescaped text have tests of their own.
 */
#include "expr/expr_lex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velmor {
namespace {

// Tokens as "text@position", joined by spaces; a Name and a Text are told apart by the
// apostrophes, a Number and a Length by the unit.
std::string dump(const TokenList& list) {
  std::string out;
  for (const Token& t : list.tokens) {
    if (!out.empty()) out += ' ';
    out += token_text(t) + "@" + std::to_string(t.position);
  }
  return out;
}

std::string lex_dump(const std::string& text) {
  Result<TokenList> lexed = expr_lex(text);
  // The prefix keeps a refusal distinct from a token dump, so one table can hold both, as the `a
  // === b` row does.
  if (!lexed.ok()) return "error: " + lexed.error().text();
  return dump(*lexed);
}

struct LexCase {
  std::string text;
  std::string expected;
};

TEST(ExprLex, TokensOfValidText) {
  // The four blanks before x take ten bytes but four characters, hence x@4. Numbers are printed
  // from their value, so `2.50mm` comes out as 2.5mm. A tab between 5 and mm leaves two tokens,
  // and so does `5 mmx`, where the word is longer than the unit. A dot joins a number only between
  // digits, so `1.` and `.5` give two tokens each. In `a === b` the first two signs form `==` at 2
  // and the third, at 4, is refused.
  const LexCase cases[] = {
      {"", ""},
      {"  \n\t \r\n", ""},
      {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85x\xE2\x80\x8A", "x@4"},  // Unicode white space
      {"blobs.count >= 3 and edge.width < 4.5mm",
       "blobs@0 .@5 count@6 >=@12 3@15 and@17 edge@21 .@25 width@26 <@32 4.5mm@34"},
      {"a==b!=c<d<=e>f>=g", "a@0 ==@1 b@3 !=@4 c@6 <@7 d@8 <=@9 e@11 >@12 f@13 >=@14 g@16"},
      {"+-*/%()[],.", "+@0 -@1 *@2 /@3 %@4 (@5 )@6 [@7 ]@8 ,@9 .@10"},
      {"true false none and or not", "true@0 false@5 none@11 and@16 or@20 not@23"},
      {"True NOT android notes orange _x9", "True@0 NOT@5 android@9 notes@17 orange@23 _x9@30"},
      {"'\xC3\xA9' == x", "'\xC3\xA9'@0 ==@4 x@7"},  // positions count characters
      {"5mm 2px 2.50mm", "5mm@0 2px@4 2.5mm@8"},
      {"5\tmm", "5@0 mm@2"},
      {"5 mmx", "5@0 mmx@2"},
      {"1.5e3 5e3mm 1e-3 2E+2 007", "1500@0 5000mm@6 0.001@12 200@17 7@22"},
      {"1.", "1@0 .@1"},
      {".5", ".@0 5@1"},
      {"3.x", "3@0 .@1 x@2"},
      {"-5", "-@0 5@1"},
      {"1e21", "1000000000000000000000@0"},
      {"1e400 1e-400", "inf@0 0@6"},
      {"'it\\'s' ''", "'it's'@0 ''@8"},
      {"'a b\n\xC3\xA9#\"'", "'a b\n\xC3\xA9#\"'@0"},
      {"a === b", "error: at 4: write `==` for comparison. A single `=` is TOML's assignment"},
  };
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lex_dump(c.text), c.expected);
  }
}

TEST(ExprLex, TextWithEscapeKeepsItsContent) {
  Result<TokenList> lexed = expr_lex("x == 'it\\'s'");
  ASSERT_TRUE(lexed.ok());
  const Token& text = lexed->tokens.back();
  EXPECT_EQ(text.kind, TokenKind::Text);
  EXPECT_EQ(text.text, "it's");
  // The resolved text lives in the list, so it survives the list being moved.
  TokenList moved = std::move(*lexed);
  // The token is looked up again in the moved list, because the source list is not to be relied on
  // after the move.
  EXPECT_EQ(moved.tokens.back().text, "it's");
}

TEST(ExprLex, Refusals) {
  // Each row puts the refused word in front and a suggestion built from its numeric part behind:
  // `1e5x` suggests `1e5mm`, while `2e` has no complete exponent and suggests `2mm`.
  const std::string unit_message =
      "is not a number this language accepts. A number takes a unit only for a length, written "
      "straight after it: ";
  const std::string escape_tail =
      " is not an escape. The only one is `\\'`, for a literal apostrophe \xE2\x80\x94 expressions "
      "contain no other backslashes. For anything hairier, put the whole expression in a TOML "
      "multi-line literal string ('''\xE2\x80\xA6''').";
  // A string left open is reported at its opening apostrophe: in the `x == 'it` row the escaped
  // apostrophe does not close it, so the position is 5. A backslash with nothing after it is
  // refused as an escape first, at 3 in the `'ab` row. The two spaces in `2.5  px` shrink to one
  // in the message. A byte that is not UTF-8 is shown as the replacement character.
  const LexCase cases[] = {
      {"a # why",
       "at 2: expressions have no comments. If this one needs explaining, it wants to "
       "be a node with a `label`."},
      {"1.2.3", "at 0: '1.2.3' is not a number this language accepts"},
      {"x + 1.2.3mm", "at 4: '1.2.3' is not a number this language accepts"},
      {"5deg", "at 0: `5deg` " + unit_message +
                   "`5mm` on a calibrated picture, `5px` on an uncalibrated one. Any other "
                   "quantity is a plain number."},
      {"2and", "at 0: `2and` " + unit_message +
                   "`2mm` on a calibrated picture, `2px` on an uncalibrated one. Any other "
                   "quantity is a plain number."},
      {"x 1_000", "at 2: `1_000` " + unit_message +
                      "`1mm` on a calibrated picture, `1px` on an uncalibrated one. Any other "
                      "quantity is a plain number."},
      {"2e", "at 0: `2e` " + unit_message +
                 "`2mm` on a calibrated picture, `2px` on an uncalibrated one. Any other quantity "
                 "is a plain number."},
      {"2e+", "at 0: `2e` " + unit_message +
                  "`2mm` on a calibrated picture, `2px` on an uncalibrated one. Any other "
                  "quantity is a plain number."},
      {"1e5x", "at 0: `1e5x` " + unit_message +
                   "`1e5mm` on a calibrated picture, `1e5px` on an uncalibrated one. Any other "
                   "quantity is a plain number."},
      {"5MM", "at 0: `5MM` " + unit_message +
                  "`5mm` on a calibrated picture, `5px` on an uncalibrated one. Any other "
                  "quantity is a plain number."},
      {"5 mm", "at 0: `5 mm` is written `5mm`, with no space."},
      {"x < 2.5  px", "at 4: `2.5 px` is written `2.5px`, with no space."},
      {"'a\\nb'", "at 2: `\\n`" + escape_tail},
      {"'\xC3\xA9\\\xC3\xA9'", "at 2: `\\\xC3\xA9`" + escape_tail},
      {"'ab\\", "at 3: `\\`" + escape_tail},
      {"'abc", "at 0: unterminated string \xE2\x80\x94 no closing `'`"},
      {"x == 'it\\'", "at 5: unterminated string \xE2\x80\x94 no closing `'`"},
      {"a && b", "at 2: write `and`, not `&&`: there is one spelling for everything"},
      {"a || b", "at 2: write `or`, not `||`: there is one spelling for everything"},
      {"a <> b", "at 2: write `!=`, not `<>`"},
      {"a = b", "at 2: write `==` for comparison. A single `=` is TOML's assignment"},
      {"a =< b", "at 2: write `==` for comparison. A single `=` is TOML's assignment"},
      {"x =", "at 2: write `==` for comparison. A single `=` is TOML's assignment"},
      {"!a", "at 0: write `not`, not `!`: there is one spelling for everything"},
      {"a == \"b\"",
       "at 5: string literals use 'single quotes'. Expressions live inside TOML "
       "basic strings, and single quotes are what keep backslashes out of them."},
      {"a & b", "at 2: `&` is not part of the expression language"},
      {"a | b", "at 2: `|` is not part of the expression language"},
      {"a^b", "at 1: `^` is not part of the expression language"},
      {"{", "at 0: `{` is not part of the expression language"},
      {"a;", "at 1: `;` is not part of the expression language"},
      {"'\xC3\xA9' \xC3\xA9", "at 4: `\xC3\xA9` is not part of the expression language"},
      {"a\xE2\x80\x8B", "at 1: `\xE2\x80\x8B` is not part of the expression language"},  // ZWSP
      {"a \xFF", "at 2: `\xEF\xBF\xBD` is not part of the expression language"},  // not UTF-8
  };
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<TokenList> lexed = expr_lex(c.text);
    // The dump is evaluated only when the assertion fails, and then the lexer did return a list to
    // print.
    ASSERT_FALSE(lexed.ok()) << dump(*lexed);
    EXPECT_EQ(lexed.error().text(), c.expected);
  }
}

TEST(ExprLex, NumbersBeyondRange) {
  // Exponents far outside the range of a double are accepted: an overflow becomes infinity, an
  // underflow zero, and a zero mantissa stays zero under a huge positive exponent.
  Result<TokenList> lexed = expr_lex("1e400 0.000e999999999999999999 1e-99999999999999999999");
  ASSERT_TRUE(lexed.ok());
  ASSERT_EQ(lexed->tokens.size(), 3u);
  EXPECT_TRUE(std::isinf(lexed->tokens[0].number));
  EXPECT_EQ(lexed->tokens[1].number, 0.0);
  EXPECT_EQ(lexed->tokens[2].number, 0.0);
}

TEST(TokenText, QuotesEachKind) {
  // Builds a token directly, so spelling is tested without the lexer. For texts and names the
  // number and unit arguments are mere fillers.
  auto token = [](TokenKind kind, double number = 0, LengthUnit unit = LengthUnit::Mm,
                  std::string_view text = {}) {
    Token t;
    t.kind = kind;
    t.number = number;
    t.unit = unit;
    t.text = text;
    return t;
  };
  EXPECT_EQ(token_text(token(TokenKind::Number, 12)), "12");
  EXPECT_EQ(token_text(token(TokenKind::Number, 12.5)), "12.5");
  EXPECT_EQ(token_text(token(TokenKind::Number, 0.1)), "0.1");
  EXPECT_EQ(token_text(token(TokenKind::Number, 1e21)), "1000000000000000000000");
  // Small and large magnitudes alike are written in plain digits, with no exponent.
  EXPECT_EQ(token_text(token(TokenKind::Number, 1e-7)), "0.0000001");
  EXPECT_EQ(token_text(token(TokenKind::Length, 12.5, LengthUnit::Mm)), "12.5mm");
  EXPECT_EQ(token_text(token(TokenKind::Length, 3, LengthUnit::Px)), "3px");
  EXPECT_EQ(token_text(token(TokenKind::Text)), "''");
  // The inner apostrophe is written bare, without the backslash it needs in an expression.
  EXPECT_EQ(token_text(token(TokenKind::Text, 0, LengthUnit::Mm, "it's")), "'it's'");
  EXPECT_EQ(token_text(token(TokenKind::Name, 0, LengthUnit::Mm, "blobs")), "blobs");
  const char* fixed[] = {"true", "false", "none", "and", "or", "not", "==", "!=",
                         "<",    "<=",    ">",    ">=",  "+",  "-",   "*",  "/",
                         "%",    "(",     ")",    "[",   "]",  ",",   "."};
  // Index k stands for the kind with value k + 4: 0 is `true` and 22 is the dot. The strings must
  // follow the order of the enumerators, and adding a fixed kind means changing the list and the
  // bound of 23 together.
  for (int k = 0; k < 23; ++k) {
    EXPECT_EQ(token_text(token(static_cast<TokenKind>(k + 4))), fixed[k]);
  }
}

}  // namespace
}  // namespace velmor
