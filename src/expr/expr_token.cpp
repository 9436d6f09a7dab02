/*
 * Compares tokens and spells them out as text. `token_kind_text` knows the kinds whose spelling is
 * fixed, and `token_text` handles the four that carry their own content before falling back on it.
 * The unit words defined here also serve the writer of expression trees, so a change to them
 * changes its output too.
 */
#include "expr/expr_token.hpp"

#include "base/number_text.hpp"

namespace velmor {

// Everything other than `Mm` comes out as `px`, so a new unit would need its own branch.
std::string_view length_unit_word(LengthUnit unit) {
  return unit == LengthUnit::Mm ? "mm" : "px";
}

// Only the members that matter for the kind are compared; two `Plus` tokens are equal whatever
// else they hold. Lengths need the same unit as well as the same number, with no conversion
// between `mm` and `px`.
bool operator==(const Token& a, const Token& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TokenKind::Number:
      return a.number == b.number;
    case TokenKind::Length:
      return a.number == b.number && a.unit == b.unit;
    case TokenKind::Text:
    case TokenKind::Name:
      return a.text == b.text;
    default:
      return true;
  }
}

std::string_view token_kind_text(TokenKind kind) {
  switch (kind) {
    case TokenKind::Number:
    case TokenKind::Length:
    case TokenKind::Text:
    case TokenKind::Name:
      // These four have no fixed spelling, and the empty result tells a caller so.
      return {};
    case TokenKind::True:
      return "true";
    case TokenKind::False:
      return "false";
    case TokenKind::None:
      return "none";
    case TokenKind::And:
      return "and";
    case TokenKind::Or:
      return "or";
    case TokenKind::Not:
      return "not";
    case TokenKind::Eq:
      return "==";
    case TokenKind::Ne:
      return "!=";
    case TokenKind::Lt:
      return "<";
    case TokenKind::Le:
      return "<=";
    case TokenKind::Gt:
      return ">";
    case TokenKind::Ge:
      return ">=";
    case TokenKind::Plus:
      return "+";
    case TokenKind::Minus:
      return "-";
    case TokenKind::Star:
      return "*";
    case TokenKind::Slash:
      return "/";
    case TokenKind::Percent:
      return "%";
    case TokenKind::LParen:
      return "(";
    case TokenKind::RParen:
      return ")";
    case TokenKind::LBracket:
      return "[";
    case TokenKind::RBracket:
      return "]";
    case TokenKind::Comma:
      return ",";
    case TokenKind::Dot:
      return ".";
  }
  return {};
}

std::string token_text(const Token& token) {
  switch (token.kind) {
    case TokenKind::Number:
      return number_text(token.number);
    case TokenKind::Length:
      return number_text(token.number) + std::string(length_unit_word(token.unit));
    case TokenKind::Text:
      return "'" + std::string(token.text) + "'";
    case TokenKind::Name:
      return std::string(token.text);
    default:
      // Relies on the cases above having caught the kinds for which `token_kind_text` returns
      // nothing; a new kind with its own content needs a case in both functions.
      return std::string(token_kind_text(token.kind));
  }
}

}  // namespace velmor
