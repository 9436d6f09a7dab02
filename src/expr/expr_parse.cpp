/*
 * Builds an expression tree from text by recursive descent, with one method per binding level from
 * `or`, the loosest, to names, calls and their steps, the tightest. parse_with lexes the text,
 * runs the parser once, refuses leftover tokens and puts the expression's text into the errors.
 * Two limits protect the stack: a depth counter for the parser's own recursion, and a height
 * carried with each node for code that later walks the tree. The tree copies its strings, so the
 * token list can be reused as soon as parsing ends.
 */
#include "expr/expr_parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "expr/expr_lex.hpp"

namespace velmor {

namespace {

// A node being built, with the height of its tree (a leaf is 1).
struct Parsed {
  ExprNode node;
  int height = 1;
};

bool is_comparison(TokenKind kind) {
  switch (kind) {
    case TokenKind::Eq:
    case TokenKind::Ne:
    case TokenKind::Lt:
    case TokenKind::Le:
    case TokenKind::Gt:
    case TokenKind::Ge:
      return true;
    default:
      return false;
  }
}

// Callers pass only kinds they have already tested as operators. Any kind not listed comes out as
// Or without an error, so a new operator token needs its own case here.
InfixOp infix_op_of(TokenKind kind) {
  switch (kind) {
    case TokenKind::Plus:
      return InfixOp::Add;
    case TokenKind::Minus:
      return InfixOp::Subtract;
    case TokenKind::Star:
      return InfixOp::Multiply;
    case TokenKind::Slash:
      return InfixOp::Divide;
    case TokenKind::Percent:
      return InfixOp::Remainder;
    case TokenKind::Eq:
      return InfixOp::Equal;
    case TokenKind::Ne:
      return InfixOp::NotEqual;
    case TokenKind::Lt:
      return InfixOp::Less;
    case TokenKind::Le:
      return InfixOp::LessOrEqual;
    case TokenKind::Gt:
      return InfixOp::Greater;
    case TokenKind::Ge:
      return InfixOp::GreaterOrEqual;
    case TokenKind::And:
      return InfixOp::And;
    default:
      return InfixOp::Or;
  }
}

// Nesting (brackets, calls, `not` and signs) is held to kExprMaxDepth levels while parsing. A long
// flat chain such as a sum of many terms is no nesting, yet its tree is as high as it has terms,
// and evaluating it recurses that deep: the tree's height is bounded well above any nesting, so
// the stack stays bounded without refusing a long list of terms.
constexpr int kMaxHeight = 1024;

Error too_deep(std::size_t at) {
  return Error(fmt::format("at {}: the expression nests deeper than {} levels", at, kExprMaxDepth));
}

Error too_long(std::size_t at) {
  return Error(fmt::format(
      "at {}: the expression is more than {} operations long; work parts of it out in a `math` "
      "node or a variable and use their results here",
      at, kMaxHeight));
}

// Reads the tokens strictly forward, with no backtracking. It keeps a reference to the vector,
// which must stay alive and unchanged, and it is finished after the first error.
class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

  bool at_end() const { return next_ >= tokens_.size(); }
  // Requires that at_end() is false.
  const Token& peek() const { return tokens_[next_]; }

  // The entry point, also used again for brackets, call arguments and indexes. The loop groups to
  // the left, so `a or b or c` is `(a or b) or c`, and each further term raises the tree by one:
  // 1024 plain names in a chain fit, 1025 are refused.
  Result<Parsed> parse_or() {
    VELMOR_TRY_ASSIGN(Parsed left, parse_and());
    while (!at_end() && peek().kind == TokenKind::Or) {
      const std::size_t at = tokens_[next_++].position;
      VELMOR_TRY_ASSIGN(Parsed right, parse_and());
      VELMOR_TRY_ASSIGN(left, infix(InfixOp::Or, at, std::move(left), std::move(right)));
    }
    return left;
  }

 private:
  Result<Parsed> parse_and() {
    VELMOR_TRY_ASSIGN(Parsed left, parse_not());
    while (!at_end() && peek().kind == TokenKind::And) {
      const std::size_t at = tokens_[next_++].position;
      VELMOR_TRY_ASSIGN(Parsed right, parse_not());
      VELMOR_TRY_ASSIGN(left, infix(InfixOp::And, at, std::move(left), std::move(right)));
    }
    return left;
  }

  Result<Parsed> parse_not() {
    // `not` takes in a whole comparison, so `not a == b` negates the equality. The operand of a
    // comparison comes from parse_sum, so `a == not b` is refused.
    if (!at_end() && peek().kind == TokenKind::Not) {
      const std::size_t at = tokens_[next_++].position;
      // Counted before the recursive call, so a long run of `not` is refused before it can use up
      // the stack.
      VELMOR_CHECK(enter(at));
      VELMOR_TRY_ASSIGN(Parsed operand, parse_not());
      leave();
      return prefix<NotExpr>(at, std::move(operand));
    }
    VELMOR_TRY_ASSIGN(Parsed left, parse_sum());
    if (at_end() || !is_comparison(peek().kind)) return left;
    const Token& op = tokens_[next_++];
    VELMOR_TRY_ASSIGN(Parsed right, parse_sum());
    // For `a < b < c` this points at the second `<` and suggests a rewrite; without it the caller
    // would only report a leftover token.
    if (!at_end() && is_comparison(peek().kind)) {
      return Error(fmt::format("at {}: comparisons do not chain. Write `a < b and b < c`.",
                               peek().position));
    }
    return infix(infix_op_of(op.kind), op.position, std::move(left), std::move(right));
  }

  Result<Parsed> parse_sum() {
    VELMOR_TRY_ASSIGN(Parsed left, parse_product());
    while (!at_end() && (peek().kind == TokenKind::Plus || peek().kind == TokenKind::Minus)) {
      // The reference stays good while parse_product moves on, because the token vector does not
      // change during parsing.
      const Token& op = tokens_[next_++];
      VELMOR_TRY_ASSIGN(Parsed right, parse_product());
      VELMOR_TRY_ASSIGN(
          left, infix(infix_op_of(op.kind), op.position, std::move(left), std::move(right)));
    }
    return left;
  }

  // Sits below parse_sum, so in `a + b * c` the product is complete before the sum takes it as its
  // right side.
  Result<Parsed> parse_product() {
    VELMOR_TRY_ASSIGN(Parsed left, parse_negation());
    while (!at_end() && (peek().kind == TokenKind::Star || peek().kind == TokenKind::Slash ||
                         peek().kind == TokenKind::Percent)) {
      const Token& op = tokens_[next_++];
      VELMOR_TRY_ASSIGN(Parsed right, parse_negation());
      VELMOR_TRY_ASSIGN(
          left, infix(infix_op_of(op.kind), op.position, std::move(left), std::move(right)));
    }
    return left;
  }

  // A sign binds tighter than `*` but looser than steps: `-a * b` is `(-a) * b`, and `-a.b`
  // negates the field. A negative literal is a NegateExpr around a number, not a number of its
  // own.
  Result<Parsed> parse_negation() {
    if (!at_end() && peek().kind == TokenKind::Minus) {
      const std::size_t at = tokens_[next_++].position;
      VELMOR_CHECK(enter(at));
      VELMOR_TRY_ASSIGN(Parsed operand, parse_negation());
      leave();
      return prefix<NegateExpr>(at, std::move(operand));
    }
    return parse_postfix();
  }

  Result<Parsed> parse_postfix() {
    // No token is left to take a position from, so this message has none.
    if (at_end()) return Error("the expression ended where a value was expected");
    const Token& token = tokens_[next_++];
    Parsed value;
    switch (token.kind) {
      case TokenKind::Number:
        value.node.node = NumberExpr{token.number};
        break;
      case TokenKind::Length:
        value.node.node = LengthExpr{token.number, token.unit};
        break;
      case TokenKind::Text:
        value.node.node = TextExpr{std::string(token.text)};
        break;
      case TokenKind::True:
        value.node.node = BoolExpr{true};
        break;
      case TokenKind::False:
        value.node.node = BoolExpr{false};
        break;
      case TokenKind::None:
        value.node.node = NoneExpr{};
        break;
      case TokenKind::Name:
        // The lexer drops white space, so `f (x)` is a call just like `f(x)`.
        if (!at_end() && peek().kind == TokenKind::LParen) {
          ++next_;
          VELMOR_TRY_ASSIGN(value, call(token));
        } else {
          value.node.node = NameExpr{token.position, std::string(token.text), {}};
        }
        break;
      case TokenKind::LParen: {
        VELMOR_CHECK(enter(token.position));
        // Brackets shape the tree but leave no node and add no height, so `(a).b` gives the same
        // tree as `a.b`. They do count as nesting while the parser is inside them.
        VELMOR_TRY_ASSIGN(value, parse_or());
        VELMOR_CHECK(parser_expect(TokenKind::RParen));
        leave();
        break;
      }
      default:
        return Error(fmt::format(
            "at {}: `{}` is not a value \xE2\x80\x94 expected a name, number, string, or `(`",
            token.position, token_text(token)));
    }
    while (!at_end()) {
      if (peek().kind == TokenKind::Dot) {
        ++next_;
        if (at_end()) {
          return Error("expression ended after `.` \xE2\x80\x94 expected a field name");
        }
        const Token& field = tokens_[next_++];
        // Keywords have token kinds of their own, so `a.none` is refused here.
        if (field.kind != TokenKind::Name) {
          return Error(fmt::format("at {}: expected a field name after `.`, found `{}`",
                                   field.position, token_text(field)));
        }
        VELMOR_CHECK(apply_step(value, FieldStep{std::string(field.text)}, 0));
      } else if (peek().kind == TokenKind::LBracket) {
        const std::size_t at = tokens_[next_++].position;
        // An empty pair of brackets is a step of its own and involves no recursion, so it is
        // handled before the nesting count.
        if (parser_eat(TokenKind::RBracket)) {
          VELMOR_CHECK(apply_step(value, AllItemsStep{}, 0));
          continue;
        }
        VELMOR_CHECK(enter(at));
        VELMOR_TRY_ASSIGN(Parsed index, parse_or());
        VELMOR_CHECK(parser_expect(TokenKind::RBracket));
        leave();
        // Only the node is moved out of `index`; its height is a separate field and can still be
        // read in the same call.
        VELMOR_CHECK(apply_step(value, IndexStep{ExprPtr(std::move(index.node))}, index.height));
        if (value.height > kMaxHeight) return too_long(at);
      } else {
        break;
      }
    }
    return value;
  }

  // The arguments of a call whose name is `name`, the `(` already taken.
  Result<Parsed> call(const Token& name) {
    VELMOR_CHECK(enter(name.position));
    CallExpr call{name.position, std::string(name.text), {}};
    int height = 1;
    if (!parser_eat(TokenKind::RParen)) {
      // After a comma another argument must follow, so `f(a,)` is refused with `)` reported as not
      // a value.
      do {
        VELMOR_TRY_ASSIGN(Parsed arg, parse_or());
        // A call stands one above its highest argument: `f(a, b + c)` has arguments of heights 1
        // and 2 and gets 3. Without arguments it stays at 1.
        height = std::max(height, arg.height + 1);
        call.args.push_back(std::move(arg.node));
      } while (parser_eat(TokenKind::Comma));
      VELMOR_CHECK(parser_expect(TokenKind::RParen));
    }
    leave();
    if (height > kMaxHeight) return too_long(name.position);
    Parsed out;
    out.node.node = std::move(call);
    out.height = height;
    return out;
  }

  // Adds a step to a name or to a call's result. `step_height` is the height of an index
  // expression, 0 for the other steps.
  static Status apply_step(Parsed& target, Step step, int step_height) {
    ExprNode& node = target.node;
    // Steps gather in the name's own node, so `a.b.c` is one node with two steps and its height
    // stays 1.
    if (auto* name = node.as<NameExpr>()) {
      name->steps.push_back(std::move(step));
    } else if (node.kind() == ExprKind::Call) {
      // The call moves into the new access as its base before the node is overwritten. Later steps
      // join that same access, so `f().x.y` adds one level, not two.
      AccessExpr access{ExprPtr(std::move(node)), {}};
      access.steps.push_back(std::move(step));
      target.height += 1;
      node.node = std::move(access);  // NOLINT(bugprone-use-after-move): a new value for the node
    } else if (auto* access = node.as<AccessExpr>()) {
      access->steps.push_back(std::move(step));
    } else {
      // Relies on the order of ExprKind, where the kinds up to None have to be the literals;
      // inserting another kind among them would change this message.
      const bool literal = node.kind() <= ExprKind::None;
      return Error(fmt::format(
          "field access and indexing apply to a name or to a function's result, not to {}",
          literal ? "a literal" : "an expression"));
    }
    // An index hangs below the node it is applied to: in `a[i + 1]` the index has height 2, so the
    // name becomes 3.
    target.height = std::max(target.height, step_height + 1);
    return ok();
  }

  bool parser_eat(TokenKind kind) {
    if (at_end() || peek().kind != kind) return false;
    ++next_;
    return true;
  }

  // Consumes the token only when it matches. An error at the end of the text carries no position.
  Status parser_expect(TokenKind kind) {
    if (at_end()) {
      return Error(fmt::format("expected `{}`, but the expression ended", token_kind_text(kind)));
    }
    if (peek().kind != kind) {
      return Error(fmt::format("at {}: expected `{}`, found `{}`", peek().position,
                               token_kind_text(kind), token_text(peek())));
    }
    ++next_;
    return ok();
  }

  // Takes both sides by value and moves them into the new node. Unlike a prefix node, the result
  // keeps `at` as the operator's position.
  Result<Parsed> infix(InfixOp op, std::size_t at, Parsed left, Parsed right) {
    Parsed out;
    out.height = std::max(left.height, right.height) + 1;
    if (out.height > kMaxHeight) return too_long(at);
    out.node.node =
        InfixExpr{op, at, ExprPtr(std::move(left.node)), ExprPtr(std::move(right.node))};
    return out;
  }

  // Here `at` serves only the error message; the node receives nothing but its operand.
  template <typename Prefix>
  Result<Parsed> prefix(std::size_t at, Parsed operand) {
    Parsed out;
    out.height = operand.height + 1;
    if (out.height > kMaxHeight) return too_long(at);
    out.node.node = Prefix{ExprPtr(std::move(operand.node))};
    return out;
  }

  // Counts one more level of nesting before the parser descends into it.
  Status enter(std::size_t at) {
    // Each successful enter is matched by a leave once the nested part is parsed. Error returns
    // skip the leave, which does no harm because the parse ends there.
    if (++depth_ > kExprMaxDepth) return too_deep(at);
    return ok();
  }
  void leave() { --depth_; }

  const std::vector<Token>& tokens_;
  std::size_t next_ = 0;
  int depth_ = 0;
};

}  // namespace

namespace {

Result<Expression> parse_with(std::string_view text, TokenList& tokens) {
  const auto in_expression = [&] { return fmt::format("in expression `{}`", text); };
  Status lexed = expr_lex_into(text, tokens);
  if (!lexed.ok()) return std::move(lexed.error().context(in_expression()));
  // Also covers a text of white space only, which lexes to no tokens.
  if (tokens.tokens.empty()) return Error(fmt::format("in expression `{}`: it is empty", text));

  Parser parser(tokens.tokens);
  Result<Parsed> parsed = parser.parse_or();
  if (!parsed.ok()) return std::move(parsed.error().context(in_expression()));
  // parse_or stops at the first token it cannot use, so `a b` parses `a` successfully and must be
  // refused here.
  if (!parser.at_end()) {
    const Token& left_over = parser.peek();
    return Error(fmt::format(
        "in expression `{}`: unexpected `{}` at {} \xE2\x80\x94 the expression already ended", text,
        token_text(left_over), left_over.position));
  }
  return Expression{std::string(text), std::move(parsed.value().node)};
}

}  // namespace

Result<Expression> expr_parse(std::string_view text) {
  // One list per thread, reused, so that parsing allocates nothing per token. A list grown by an
  // unusually long expression is given back rather than kept for the thread's lifetime.
  thread_local TokenList tokens;
  // The result must not refer to the token list, which is emptied below; names, fields and strings
  // were copied into the tree for that reason.
  Result<Expression> parsed = parse_with(text, tokens);
  if (tokens.tokens.capacity() > 4096) {
    // Assigning a fresh list releases the large buffer, whereas clear() would keep its capacity.
    tokens = TokenList();
  } else {
    // Also drops the views into `text`, which the caller may free after this returns.
    tokens.clear();
  }
  return parsed;
}

}  // namespace velmor
