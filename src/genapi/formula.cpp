/*
 * Parses GenICam formula text into a flat tree of nodes and evaluates that tree in either double
 * or 64-bit integer arithmetic. Text goes through tokenize and then Parser, whose recursive
 * methods append nodes to a FormulaExpr and refer to them by index. The evaluator walks those
 * indices from the root with its own stacks and leaves the arithmetic to FloatMode or IntMode.
 * Variables are looked up through the caller's resolver only while evaluating, so one parsed
 * expression can be evaluated again with other values or in the other mode.
 */
#include "genapi/formula.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "base/number_text.hpp"

namespace velmor::genapi {
namespace {

// ---------------------------------------------------------------------------------------------
// Tokens

struct Token {
  enum class Type { Number, Name, Op };
  Type type = Type::Op;
  std::string text;
  // Selects which of the two values below holds the number: float_value when true, int_value when
  // false.
  bool is_float = false;
  std::int64_t int_value = 0;
  double float_value = 0;
  int level = -1;  // a binary operator's level, 0 for the loosest; -1 for other tokens
  FormulaOp binary = FormulaOp::None;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

Error not_a_number(std::string_view text) {
  return Error("`" + std::string(text) + "` is not a number");
}

// Expects text that starts with `0x` or `0X`. The digits are read as an unsigned 64-bit number and
// keep their bit pattern, so 0xFFFFFFFFFFFFFFFF becomes -1; a value that needs more than 64 bits
// is refused.
Result<Token> hex_number(std::string_view text) {
  Token t{Token::Type::Number, std::string(text)};
  std::uint64_t value = 0;
  const std::string_view digits = text.substr(2);
  // A bare `0x` has no digits.
  if (digits.empty()) return not_a_number(text);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return not_a_number(text);
  t.int_value = static_cast<std::int64_t>(value);
  return t;
}

// A whole number must fit int64. The sign is a separate operator token, so 9223372036854775808 is
// refused even with a `-` in front of it.
Result<Token> decimal_number(std::string_view text, bool is_float) {
  Token t{Token::Type::Number, std::string(text)};
  t.is_float = is_float;
  if (is_float) {
    const std::optional<double> value = parse_decimal_text(text);
    if (!value) return not_a_number(text);
    t.float_value = *value;
    return t;
  }
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, t.int_value);
  // from_chars may stop early and still succeed, so the end of the text is checked as well as the
  // error code.
  if (ec != std::errc() || ptr != end) return not_a_number(text);
  return t;
}

struct BinaryLevel {
  std::string_view text;
  FormulaOp op;
};

// Binary operators by level, loosest first (the power operator sits below them all).
constexpr std::size_t kBinaryLevels = 10;

// The index in this array is the operator's level, which Parser::level counts up through: `||` is
// 0, `+` is 8 and `*` is 9. Moving a row changes how formulas group.
const std::array<std::vector<BinaryLevel>, kBinaryLevels>& binary_levels() {
  static const std::array<std::vector<BinaryLevel>, kBinaryLevels> levels = {{
      {{"||", FormulaOp::Or}},
      {{"&&", FormulaOp::And}},
      {{"|", FormulaOp::BitOr}},
      {{"^", FormulaOp::BitXor}},
      {{"&", FormulaOp::BitAnd}},
      {{"=", FormulaOp::Equal}, {"<>", FormulaOp::NotEqual}},
      {{"<", FormulaOp::Less},
       {">", FormulaOp::Greater},
       {"<=", FormulaOp::LessEqual},
       {">=", FormulaOp::GreaterEqual}},
      {{"<<", FormulaOp::ShiftLeft}, {">>", FormulaOp::ShiftRight}},
      {{"+", FormulaOp::Add}, {"-", FormulaOp::Subtract}},
      {{"*", FormulaOp::Multiply}, {"/", FormulaOp::Divide}, {"%", FormulaOp::Remainder}},
  }};
  return levels;
}

// An operator token, with its level when it is a binary operator.
Token op_token(std::string_view text) {
  // The level stays -1 for tokens such as `(`, `?`, `**` and `~`. A `-` gets level 8 even where it
  // is a sign; the parser tells the two apart by position.
  Token t{Token::Type::Op, std::string(text)};
  const auto& levels = binary_levels();
  for (std::size_t level = 0; level < levels.size(); ++level)
    for (const BinaryLevel& candidate : levels[level])
      if (candidate.text == text) {
        t.level = static_cast<int>(level);
        t.binary = candidate.op;
      }
  return t;
}

// Cuts the text into tokens from left to right, trying the longer or more specific form first at
// each position. Whitespace separates tokens and is dropped.
Result<std::vector<Token>> tokenize(std::string_view text) {
  static constexpr std::string_view kTwo[] = {"**", "||", "&&", "<>", "<=", ">=", "<<", ">>"};
  static constexpr std::string_view kOne = "(),?:|^&=<>+-*/%~!";
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    // Must come before the decimal case, which would otherwise take the `0` alone and leave `x1F`
    // as a name.
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      std::size_t j = i + 2;
      while (j < text.size() && is_hex_digit(text[j])) ++j;
      VELMOR_TRY_ASSIGN(Token t, hex_number(text.substr(i, j - i)));
      tokens.push_back(std::move(t));
      i = j;
      continue;
    }
    // A leading dot starts a number only when a digit follows, so `.5` is a number.
    if (is_digit(c) || (c == '.' && i + 1 < text.size() && is_digit(text[i + 1]))) {
      std::size_t j = i;
      bool is_float = false;
      while (j < text.size()) {
        // Takes the longest run that looks like a number and leaves the verdict to decimal_number,
        // so `1.2.3` arrives there as one text.
        const char d = text[j];
        if (is_digit(d)) {
          ++j;
        } else if (d == '.') {
          is_float = true;
          ++j;
        } else if ((d == 'e' || d == 'E') && j + 1 < text.size() &&
                   (text[j + 1] == '+' || text[j + 1] == '-' || is_digit(text[j + 1]))) {
          is_float = true;
          // Steps over the `e` and the sign or digit after it, so the `-` in `1e-3` is not taken
          // for a subtraction. In `2e` nothing fits after the `e`, so the number ends at `2` and
          // `e` becomes a name.
          j += 2;
        } else {
          break;
        }
      }
      VELMOR_TRY_ASSIGN(Token t, decimal_number(text.substr(i, j - i), is_float));
      tokens.push_back(std::move(t));
      i = j;
      continue;
    }
    if (is_letter(c) || c == '_') {
      std::size_t j = i + 1;
      // A dot may continue a name but not start one, so `Gain.Max` is a single token.
      while (j < text.size() &&
             (is_letter(text[j]) || is_digit(text[j]) || text[j] == '_' || text[j] == '.'))
        ++j;
      tokens.push_back(Token{Token::Type::Name, std::string(text.substr(i, j - i))});
      i = j;
      continue;
    }
    bool two = false;
    // The two-character operators go first, so `<=` is not read as `<` followed by `=`. At the
    // last character substr gives one character, which matches none of them.
    for (std::string_view op : kTwo) {
      if (text.substr(i, 2) == op) {
        tokens.push_back(op_token(op));
        i += 2;
        two = true;
        break;
      }
    }
    if (two) continue;
    if (kOne.find(c) != std::string_view::npos) {
      tokens.push_back(op_token(text.substr(i, 1)));
      ++i;
      continue;
    }
    // A character outside the language; a byte of a multi-byte character is shown whole.
    std::size_t j = i + 1;
    // In UTF-8 a byte from 0xC0 up starts a multi-byte character and its continuation bytes have
    // 10 as their top bits, so the message is not cut in the middle of a character.
    if (static_cast<unsigned char>(c) >= 0xC0)
      while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
    return Error("`" + std::string(text.substr(i, j - i)) +
                 "` is not part of GenICam's formula language");
  }
  return tokens;
}

// ---------------------------------------------------------------------------------------------
// Parsing

class Parser {
 public:
  // Both references must outlive the parser. Nodes are appended as they are completed, so operands
  // have lower indices than the node that uses them.
  Parser(const std::vector<Token>& tokens, FormulaExpr& out) : tokens_(tokens), out_(out) {}

  // Parses a whole expression, from the loosest construct down. The part after `:` is again a
  // conditional, so `a ? b : c ? d : e` groups as `a ? b : (c ? d : e)`. An error returns without
  // leave(), which does no harm because the parse ends with it.
  Result<std::uint32_t> conditional() {
    VELMOR_TRY_ASSIGN(const std::uint32_t condition, level(0));
    if (!at_op("?")) return condition;
    ++pos_;
    VELMOR_CHECK(enter());
    VELMOR_TRY_ASSIGN(const std::uint32_t if_true, conditional());
    if (!at_op(":")) return missing(":");
    ++pos_;
    VELMOR_TRY_ASSIGN(const std::uint32_t if_false, conditional());
    leave();
    FormulaNode n;
    n.kind = FormulaNode::Kind::Conditional;
    n.operands = {condition, if_true, if_false};
    return add(std::move(n));
  }

  bool at_end() const { return pos_ >= tokens_.size(); }

 private:
  // Parses the operators of one level, with operands from the next tighter level. The loop groups
  // to the left: `10 - 4 - 3` first makes (10 - 4) the left side and then subtracts 3, giving 3. A
  // long chain stays in this loop and does not use up nesting levels.
  Result<std::uint32_t> level(std::size_t index) {
    if (index == kBinaryLevels) return power();
    VELMOR_TRY_ASSIGN(std::uint32_t left, level(index + 1));
    for (;;) {
      if (at_end() || tokens_[pos_].level != static_cast<int>(index)) return left;
      const FormulaOp op = tokens_[pos_].binary;
      ++pos_;
      VELMOR_TRY_ASSIGN(const std::uint32_t right, level(index + 1));
      left = binary(op, left, right);
    }
  }

  // Groups to the right through its own recursion, so `2 ** 3 ** 2` is 2 ** 9 = 512. The base
  // comes from prefix(), so a sign binds tighter than the power: `-2 ** 2` is (-2) ** 2 = 4.
  Result<std::uint32_t> power() {
    VELMOR_TRY_ASSIGN(const std::uint32_t base, prefix());
    if (!at_op("**")) return base;
    ++pos_;
    VELMOR_CHECK(enter());
    VELMOR_TRY_ASSIGN(const std::uint32_t exponent, power());
    leave();
    return binary(FormulaOp::Power, base, exponent);
  }

  Result<std::uint32_t> prefix() {
    if (at_end()) return Error("the formula ends where a value belongs");
    const Token& t = tokens_[pos_];
    if (t.type == Token::Type::Number) {
      ++pos_;
      FormulaNode n;
      n.kind = t.is_float ? FormulaNode::Kind::Float : FormulaNode::Kind::Int;
      n.int_value = t.int_value;
      n.float_value = t.float_value;
      return add(std::move(n));
    }
    if (t.type == Token::Type::Name) {
      ++pos_;
      // A name is a call only when `(` is the next token; otherwise it is a variable, kept in its
      // own letter case.
      if (at_op("(")) return call(t.text);
      FormulaNode n;
      n.kind = FormulaNode::Kind::Variable;
      n.name = t.text;
      return add(std::move(n));
    }
    // Numbers and names have returned by now, so only operator tokens reach these comparisons.
    FormulaOp unary = FormulaOp::None;
    if (t.text == "!") unary = FormulaOp::Not;
    if (t.text == "+") unary = FormulaOp::Plus;
    if (t.text == "-") unary = FormulaOp::Minus;
    if (t.text == "~") unary = FormulaOp::BitNot;
    if (unary != FormulaOp::None) {
      ++pos_;
      // Each sign is one recursion of prefix(), so a run such as `- - - x` counts against the
      // nesting limit.
      VELMOR_CHECK(enter());
      VELMOR_TRY_ASSIGN(const std::uint32_t operand, prefix());
      leave();
      FormulaNode n;
      n.kind = FormulaNode::Kind::Unary;
      n.op = unary;
      n.operands = {operand};
      return add(std::move(n));
    }
    if (t.text == "(") {
      ++pos_;
      VELMOR_CHECK(enter());
      VELMOR_TRY_ASSIGN(const std::uint32_t inner, conditional());
      leave();
      if (!at_op(")")) return missing(")");
      ++pos_;
      // Parentheses add no node of their own; the shape of the tree already records the grouping.
      return inner;
    }
    return Error("the formula has `" + t.text + "` where a value belongs");
  }

  // A call; the current token is its "(".
  Result<std::uint32_t> call(const std::string& name) {
    ++pos_;
    FormulaNode n;
    n.kind = FormulaNode::Kind::Call;
    // Raises ASCII letters to upper case, so `sqrt(x)` and `SQRT(x)` match the same name at
    // evaluation.
    for (char c : name) n.name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    VELMOR_CHECK(enter());
    // An empty list parses, and call_float refuses it later. After a comma an argument is
    // required, since conditional() fails on a `)`.
    if (at_op(")")) {
      ++pos_;
    } else {
      for (;;) {
        VELMOR_TRY_ASSIGN(const std::uint32_t argument, conditional());
        n.operands.push_back(argument);
        if (at_op(",")) {
          ++pos_;
          continue;
        }
        if (!at_op(")")) return missing(")");
        ++pos_;
        break;
      }
    }
    leave();
    return add(std::move(n));
  }

  // False at the end of the tokens, so callers need no at_end() test of their own.
  bool at_op(std::string_view text) const {
    return !at_end() && tokens_[pos_].type == Token::Type::Op && tokens_[pos_].text == text;
  }
  static Error missing(std::string_view what) {
    return Error("the formula is missing a `" + std::string(what) + "`");
  }
  // Bounds the recursion, and with it the native stack a formula can use. Each construct that
  // recurses by the user's nesting calls this before going deeper and leave() on the way out.
  Status enter() {
    if (++nesting_ > kFormulaNestingLimit)
      return Error("the formula nests deeper than " + std::to_string(kFormulaNestingLimit) +
                   " levels");
    return ok();
  }
  void leave() { --nesting_; }

  std::uint32_t binary(FormulaOp op, std::uint32_t left, std::uint32_t right) {
    FormulaNode n;
    n.kind = FormulaNode::Kind::Binary;
    n.op = op;
    n.operands = {left, right};
    return add(std::move(n));
  }
  // Returns an index instead of a pointer, because the vector may move its nodes as it grows.
  std::uint32_t add(FormulaNode node) {
    out_.nodes.push_back(std::move(node));
    return static_cast<std::uint32_t>(out_.nodes.size() - 1);
  }

  const std::vector<Token>& tokens_;
  FormulaExpr& out_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Evaluation

std::int64_t wrap(std::uint64_t bits) {
  return static_cast<std::int64_t>(bits);
}

// Only the low 32 bits of the count matter: -1 becomes 4294967295 and gives 0, while 4294967297
// shifts by 1. Counts of 64 and more return early because the language leaves such shifts
// undefined. A right shift fills with zeros, so -1 shifted right by 1 is 9223372036854775807.
std::uint64_t shifted(std::int64_t value, std::int64_t count_value, bool left) {
  const auto count = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count_value));
  if (count >= 64) return 0;
  const auto bits = static_cast<std::uint64_t>(value);
  return left ? bits << count : bits >> count;
}

// The comparison operators, alike in both modes (every comparison with a NaN is false, so that
// <> with a NaN is true); none for other operators.
template <typename T>
std::optional<bool> compare(FormulaOp op, T l, T r) {
  switch (op) {
    case FormulaOp::Equal:
      return l == r;
    case FormulaOp::NotEqual:
      return l != r;
    case FormulaOp::Less:
      return l < r;
    case FormulaOp::Greater:
      return l > r;
    case FormulaOp::LessEqual:
      return l <= r;
    case FormulaOp::GreaterEqual:
      return l >= r;
    default:
      return std::nullopt;
  }
}

Error divides_by_zero() {
  return Error("the formula divides by zero");
}

constexpr std::string_view kFunctionList =
    "ABS SGN NEG SQRT EXP LN LG SIN COS TAN ASIN ACOS ATAN TRUNC FLOOR CEIL ROUND";

// The functions of the table, in floating point.
Result<double> call_float(const std::string& name, const std::vector<double>& args) {
  double r = 0;
  const std::size_t n = args.size();
  const double x = n > 0 ? args[0] : 0.0;
  // Starts true for one argument, and the final else clears it for an unknown name. The
  // two-argument ROUND sets it itself.
  bool known = n == 1;
  if (n == 1 && name == "ABS") {
    r = std::fabs(x);
  } else if (n == 1 && name == "SGN") {
    r = x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
  } else if (n == 1 && name == "NEG") {
    r = -x;
  } else if (n == 1 && name == "SQRT") {
    r = std::sqrt(x);
  } else if (n == 1 && name == "EXP") {
    r = std::exp(x);
  } else if (n == 1 && name == "LN") {
    r = std::log(x);
  } else if (n == 1 && name == "LG") {
    r = std::log10(x);
  } else if (n == 1 && name == "SIN") {
    r = std::sin(x);
  } else if (n == 1 && name == "COS") {
    r = std::cos(x);
  } else if (n == 1 && name == "TAN") {
    r = std::tan(x);
  } else if (n == 1 && name == "ASIN") {
    r = std::asin(x);
  } else if (n == 1 && name == "ACOS") {
    r = std::acos(x);
  } else if (n == 1 && name == "ATAN") {
    r = std::atan(x);
  } else if (n == 1 && name == "TRUNC") {
    r = std::trunc(x);
  } else if (n == 1 && name == "FLOOR") {
    r = std::floor(x);
  } else if (n == 1 && name == "CEIL") {
    r = std::ceil(x);
  } else if (n == 1 && name == "ROUND") {
    r = std::round(x);
  } else if (n == 2 && name == "ROUND") {
    known = true;
    // A NaN digit count becomes 0, and the clamp on the next line keeps the cast to int defined
    // for huge or infinite counts.
    double p = std::isnan(args[1]) ? 0.0 : std::trunc(args[1]);
    p = std::fmax(std::fmin(p, 2147483647.0), -2147483648.0);
    const double scale = std::pow(10.0, static_cast<int>(p));
    // ROUND(3.14159, 2) scales to 314.159, rounds to 314 and returns 3.14; a count of -2 rounds
    // 1234 to 1200. Halves go away from zero. A count of 400 makes the scale infinite and the
    // result a NaN, which is refused below.
    r = std::round(x * scale) / scale;
  } else {
    known = false;
  }
  if (!known)
    return Error("the formula calls " + name + " with " + std::to_string(n) +
                 " argument(s), which is not one of GenICam's functions (" +
                 std::string(kFunctionList) + ")");
  // SQRT(-1) ends here. The test of x is needed too, since SGN would turn a NaN into 0. An
  // infinite result is no error: LN(0) passes as minus infinity.
  if (std::isnan(r) || std::isnan(x)) {
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i) {
      if (i) list += ", ";
      list += decimal_text(args[i]);
    }
    return Error("the formula's " + name + " has no value at " + list + "]");
  }
  return r;
}

// The arithmetic of one evaluation mode.
struct FloatMode {
  using T = double;
  // Exact up to 2^53 in magnitude; larger integers may be rounded to the nearest double.
  static T from_int(std::int64_t v) { return static_cast<double>(v); }
  static T from_float(double v) { return v; }
  static T e() { return 2.718281828459045; }
  static T pi() { return 3.141592653589793; }
  static bool truth(T v) { return v != 0; }  // a NaN counts as not 0
  static T flag(bool b) { return b ? 1.0 : 0.0; }

  static T unary(FormulaOp op, T x) {
    switch (op) {
      case FormulaOp::Minus:
        return -x;
      case FormulaOp::Not:
        return flag(x == 0);
      case FormulaOp::BitNot:
        // A double has no bitwise operators, so they go through int64 and back: ~5.0 gives -6.0.
        return static_cast<double>(~saturating_int(x));
      default:
        return x;
    }
  }

  static Result<T> binary(FormulaOp op, T l, T r) {
    if (const std::optional<bool> c = compare(op, l, r)) return flag(*c);
    switch (op) {
      case FormulaOp::BitOr:
        return static_cast<double>(saturating_int(l) | saturating_int(r));
      case FormulaOp::BitXor:
        return static_cast<double>(saturating_int(l) ^ saturating_int(r));
      case FormulaOp::BitAnd:
        return static_cast<double>(saturating_int(l) & saturating_int(r));
      case FormulaOp::ShiftLeft:
        return static_cast<double>(wrap(shifted(saturating_int(l), saturating_int(r), true)));
      case FormulaOp::ShiftRight:
        return static_cast<double>(shifted(saturating_int(l), saturating_int(r), false));
      case FormulaOp::Add:
        return l + r;
      case FormulaOp::Subtract:
        return l - r;
      case FormulaOp::Multiply:
        return l * r;
      case FormulaOp::Divide:
        // Floating-point division would quietly give an infinity or a NaN, so a zero divisor,
        // negative zero included, is made an error.
        if (r == 0) return divides_by_zero();
        return l / r;
      case FormulaOp::Remainder:
        if (r == 0) return divides_by_zero();
        // The result takes the sign of the left side, as in integer mode: -7 % 3 is -1.
        return std::fmod(l, r);
      case FormulaOp::Power:
        return std::pow(l, r);
      // `||` and `&&` do not come this way, since evaluate() settles them itself.
      default:
        return 0.0;
    }
  }

  static Result<T> call(const std::string& name, const std::vector<T>& args) {
    return call_float(name, args);
  }
};

// Sums, differences and products wrap around at 64 bits, while powers and results of the
// floating-point functions go through saturating_int.
struct IntMode {
  using T = std::int64_t;
  static T from_int(std::int64_t v) { return v; }
  static T from_float(double v) { return saturating_int(v); }
  // The constants shrink to whole numbers here, so a formula that uses PI in integer mode
  // calculates with 3.
  static T e() { return 2; }
  static T pi() { return 3; }
  static bool truth(T v) { return v != 0; }
  static T flag(bool b) { return b ? 1 : 0; }

  static T unary(FormulaOp op, T x) {
    switch (op) {
      case FormulaOp::Minus:
        // Negating the smallest int64 wraps back to itself instead of overflowing.
        return wrap(0 - static_cast<std::uint64_t>(x));
      case FormulaOp::Not:
        return flag(x == 0);
      case FormulaOp::BitNot:
        return ~x;
      default:
        return x;
    }
  }

  static Result<T> binary(FormulaOp op, T l, T r) {
    if (const std::optional<bool> c = compare(op, l, r)) return flag(*c);
    const auto ul = static_cast<std::uint64_t>(l);
    const auto ur = static_cast<std::uint64_t>(r);
    switch (op) {
      case FormulaOp::BitOr:
        return l | r;
      case FormulaOp::BitXor:
        return l ^ r;
      case FormulaOp::BitAnd:
        return l & r;
      case FormulaOp::ShiftLeft:
        return wrap(shifted(l, r, true));
      case FormulaOp::ShiftRight:
        return wrap(shifted(l, r, false));
      case FormulaOp::Add:
        return wrap(ul + ur);
      case FormulaOp::Subtract:
        return wrap(ul - ur);
      case FormulaOp::Multiply:
        return wrap(ul * ur);
      case FormulaOp::Divide:
      case FormulaOp::Remainder:
        // The smallest int64 divided by -1 has no int64 result and is undefined in the language,
        // so it is refused together with a zero divisor.
        if (r == 0 || (l == std::numeric_limits<T>::min() && r == -1)) return divides_by_zero();
        // Division cuts toward zero: -7 / 2 is -3 and -7 % 2 is -1.
        return op == FormulaOp::Divide ? l / r : l % r;
      case FormulaOp::Power:
        // Calculated in double, so results beyond 2^53 may be inexact.
        return saturating_int(std::pow(static_cast<double>(l), static_cast<double>(r)));
      default:
        return 0;
    }
  }

  static Result<T> call(const std::string& name, const std::vector<T>& args) {
    // These three stay in integers, so large values keep their low bits. The others, and any wrong
    // argument count, go through call_float.
    if (args.size() == 1) {
      const T x = args[0];
      if (name == "ABS") return x < 0 ? unary(FormulaOp::Minus, x) : x;
      if (name == "SGN") return x < 0 ? -1 : (x > 0 ? 1 : 0);
      if (name == "NEG") return unary(FormulaOp::Minus, x);
    }
    std::vector<double> floats;
    floats.reserve(args.size());
    for (T a : args) floats.push_back(static_cast<double>(a));
    VELMOR_TRY_ASSIGN(const double r, call_float(name, floats));
    return saturating_int(r);
  }
};

// Evaluates with an explicit stack of work, so that a long chain of operators (a tree as deep as
// the formula is long) needs no deeper native stack than a short one.
template <typename Mode, typename Resolver>
Result<typename Mode::T> evaluate(const FormulaExpr& expr, const Resolver& resolve) {
  using T = typename Mode::T;
  using Kind = FormulaNode::Kind;
  // One node in progress; stage counts the visits it has had, which tells the switch which operand
  // comes next.
  struct Work {
    std::uint32_t node;
    std::uint32_t stage;
  };
  std::vector<Work> work{{expr.root, 0}};
  // Results waiting to be used. Each finished node leaves exactly one value here, and its parent
  // takes it off or replaces it.
  std::vector<T> values;
  std::vector<T> args;
  while (!work.empty()) {
    const std::size_t top = work.size() - 1;
    const FormulaNode& n = expr.nodes[work[top].node];
    // The stage is copied out and advanced before anything is pushed, because a push may move the
    // elements of `work`. The reference `n` stays valid, since it points into the expression.
    const std::uint32_t stage = work[top].stage++;
    switch (n.kind) {
      case Kind::Int:
        values.push_back(Mode::from_int(n.int_value));
        work.pop_back();
        break;
      case Kind::Float:
        values.push_back(Mode::from_float(n.float_value));
        work.pop_back();
        break;
      case Kind::Variable: {
        // The resolver is asked first, so a variable named E or PI that it can supply wins over
        // the constant. The constants apply only when it fails, and only in upper case.
        Result<T> value = resolve(n.name);
        if (!value.ok()) {
          if (n.name == "E") {
            value = Mode::e();
          } else if (n.name == "PI") {
            value = Mode::pi();
          } else {
            return std::move(value).error();
          }
        }
        values.push_back(*value);
        work.pop_back();
        break;
      }
      case Kind::Unary:
        if (stage == 0) {
          work.push_back({n.operands[0], 0});
        } else {
          values.back() = Mode::unary(n.op, values.back());
          work.pop_back();
        }
        break;
      case Kind::Binary:
        if (stage == 0) {
          work.push_back({n.operands[0], 0});
        } else if (stage == 1) {
          if (n.op == FormulaOp::Or || n.op == FormulaOp::And) {
            const bool left = Mode::truth(values.back());
            // The left side alone decides when it is true for `||` or false for `&&`. The right
            // side is then never evaluated, so `0 && 1 / 0` gives 0 instead of an error, and `5 ||
            // X` gives 1 without looking up X.
            if (left == (n.op == FormulaOp::Or)) {
              values.back() = Mode::flag(left);
              work.pop_back();
              break;
            }
            // An undecided left side is dropped because the right side now decides alone, so the
            // last stage finds one value for these operators, not two.
            values.pop_back();
          }
          work.push_back({n.operands[1], 0});
        } else {
          if (n.op == FormulaOp::Or || n.op == FormulaOp::And) {
            values.back() = Mode::flag(Mode::truth(values.back()));
          } else {
            // The right side is on top. For `7 - 2` the stack holds 7, 2; popping leaves 7 at the
            // back, and the result 5 overwrites it.
            const T right = values.back();
            values.pop_back();
            VELMOR_TRY_ASSIGN(values.back(), Mode::binary(n.op, values.back(), right));
          }
          work.pop_back();
        }
        break;
      case Kind::Conditional:
        if (stage == 0) {
          work.push_back({n.operands[0], 0});
        } else if (stage == 1) {
          const bool condition = Mode::truth(values.back());
          values.pop_back();
          // Only the chosen branch is pushed, so `X = 0 ? 0 : 10 / X` does not divide when X is 0.
          work.push_back({n.operands[condition ? 1 : 2], 0});
        } else {
          // The value of the branch is already on the stack and serves as the result.
          work.pop_back();
        }
        break;
      case Kind::Call:
        // Pushes one argument per visit, in order. A call with no arguments goes straight to the
        // else part.
        if (stage < n.operands.size()) {
          work.push_back({n.operands[stage], 0});
        } else {
          // The arguments are the last values on the stack; anything below them belongs to
          // operators further out and must stay.
          const std::size_t first = values.size() - n.operands.size();
          args.assign(values.begin() + static_cast<std::ptrdiff_t>(first), values.end());
          values.resize(first);
          VELMOR_TRY_ASSIGN(const T result, Mode::call(n.name, args));
          values.push_back(result);
          work.pop_back();
        }
        break;
    }
  }
  return values.back();
}

}  // namespace

// Parses the whole text or fails. Empty text fails too, in prefix(), because a value is expected
// first.
Result<FormulaExpr> genapi_formula(std::string_view text) {
  VELMOR_TRY_ASSIGN(const std::vector<Token> tokens, tokenize(text));
  FormulaExpr expr;
  Parser parser(tokens, expr);
  VELMOR_TRY_ASSIGN(expr.root, parser.conditional());
  // The parser stops at the first token it cannot use, so in `1 2` the `2` is left over and is
  // refused here.
  if (!parser.at_end())
    return Error("the formula `" + std::string(text) + "` has something after its end");
  return expr;
}

// Evaluates in double throughout, integer literals included, so `7 / 2` gives 3.5.
Result<double> eval_formula_float(const FormulaExpr& expr, const FloatResolver& resolve) {
  return evaluate<FloatMode>(expr, resolve);
}

// Evaluates in int64, so `7 / 2` gives 3; a float literal is converted before it takes part in any
// operation.
Result<std::int64_t> eval_formula_int(const FormulaExpr& expr, const IntResolver& resolve) {
  return evaluate<IntMode>(expr, resolve);
}

}  // namespace velmor::genapi
