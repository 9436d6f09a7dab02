// The lexer of the expression language: the text of one expression into its tokens.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "expr/expr_token.hpp"

namespace velmor {

// The tokens of one expression, in text order. A Name token and a Text token without escapes view
// the lexed text, which must outlive the list; a Text token whose escapes were resolved views a
// string the list owns. The list moves but does not copy, so those views stay valid.
struct TokenList {
  std::vector<Token> tokens;
  std::deque<std::string> resolved_texts;

  TokenList() = default;
  // Moving a std::deque allocates, so this move may throw; the list is never copied either way.
  // NOLINTNEXTLINE(performance-noexcept-move-constructor)
  TokenList(TokenList&&) = default;
  TokenList& operator=(TokenList&&) = default;
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;

  void clear() {
    tokens.clear();
    resolved_texts.clear();
  }
};

// Lexes one expression. An empty text, or one of white space only, gives no tokens. The first
// refusal ends lexing; its message begins with "at {position}: ", the position counted in
// characters from 0.
Result<TokenList> expr_lex(std::string_view text);

// The same into a list the caller reuses (it is cleared first), so that lexing many expressions
// allocates nothing once the list has grown. On failure the list's content is unspecified.
Status expr_lex_into(std::string_view text, TokenList& out);

}  // namespace velmor
