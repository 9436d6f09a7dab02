// The tokens of the expression language written in node settings, and the text a message quotes
// for each of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

// The 27 kinds of token, in the language's declared order.
enum class TokenKind {
  Number,
  Length,
  Text,
  Name,
  True,
  False,
  None,
  And,
  Or,
  Not,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  LParen,
  RParen,
  LBracket,
  RBracket,
  Comma,
  Dot,
};

// The unit of a length written in an expression: millimetres (0) or pixels (1).
enum class LengthUnit { Mm, Px };

// The unit word as the language writes it: "mm" or "px".
std::string_view length_unit_word(LengthUnit unit);

// One token. `text` is a Name's name or a Text's content with its escapes resolved; it views
// either the lexed source or a string owned by the token list that holds the token.
struct Token {
  TokenKind kind = TokenKind::Number;
  double number = 0;                 // the value of a Number or Length
  LengthUnit unit = LengthUnit::Mm;  // the unit of a Length
  std::string_view text;             // the name of a Name, the content of a Text
  std::size_t position = 0;          // index of the token's first character (not byte)

  // Tokens are equal when their kinds are, and for Number, Length, Text and Name their payloads
  // too; the position does not count.
  friend bool operator==(const Token& a, const Token& b);
};

// The token as messages quote it: a number in its shortest decimal form, a length with its unit
// word straight after it, a text between apostrophes exactly as it reads, a name as itself, and
// every other token as it is written ("and", "<=", "(", ...).
std::string token_text(const Token& token);

// The written form of a token kind that carries nothing ("true", "==", ...); empty for Number,
// Length, Text and Name.
std::string_view token_kind_text(TokenKind kind);

}  // namespace velmor
