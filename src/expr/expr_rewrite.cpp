/*
 * Answers which names an expression tree reads and derives new expressions from it, leaving the
 * given tree untouched. The questions about names all run on one traversal, expr_walk, and differ
 * only in what their visitor does with a name node. Renaming edits the source text at the
 * character positions stored in the tree, while pruning and splitting build new trees by their own
 * recursion and carry the source text along whole. Positions must therefore belong to the text
 * they are used with.
 */
#include "expr/expr_rewrite.hpp"

#include <algorithm>

#include <unicode/utf8.h>

namespace velmor {
namespace {

void walk_steps(const std::vector<Step>& steps, const std::function<void(const ExprNode&)>& visit) {
  for (const Step& step : steps) {
    if (const auto* index = std::get_if<IndexStep>(&step)) expr_walk(*index->index, visit);
  }
}

// Stops at the first `[index]` or `[]` step, because what follows belongs to an item and not to a
// plain field path: `blobs.areas[0].x` gives `blobs` with the single field `areas`.
ExprReference reference_of(const NameExpr& name) {
  ExprReference reference{name.name, {}};
  for (const Step& step : name.steps) {
    const auto* field = std::get_if<FieldStep>(&step);
    if (field == nullptr) break;
    reference.fields.push_back(field->name);
  }
  return reference;
}

// Splits UTF-8 text into its characters, each kept as its own bytes.
std::vector<std::string_view> utf8_chars(std::string_view text) {
  std::vector<std::string_view> chars;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c = 0;
    // Moves `i` past one character. On malformed bytes it still advances, so the loop ends and
    // those bytes are kept as an entry of their own.
    U8_NEXT(bytes, i, length, c);
    (void)c;
    chars.push_back(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return chars;
}

}  // namespace

// Visits a node before what lies below it, and operands from left to right. Expressions inside
// `[index]` steps are visited too, so `a[b.c]` reports `a` and then `b`.
void expr_walk(const ExprNode& node, const std::function<void(const ExprNode&)>& visit) {
  visit(node);
  switch (node.kind()) {
    case ExprKind::Name:
      walk_steps(node.as<NameExpr>()->steps, visit);
      break;
    case ExprKind::Call:
      for (const ExprNode& arg : node.as<CallExpr>()->args) expr_walk(arg, visit);
      break;
    case ExprKind::Access: {
      const auto& access = *node.as<AccessExpr>();
      expr_walk(*access.base, visit);
      walk_steps(access.steps, visit);
      break;
    }
    case ExprKind::Negate:
      expr_walk(*node.as<NegateExpr>()->operand, visit);
      break;
    case ExprKind::Not:
      expr_walk(*node.as<NotExpr>()->operand, visit);
      break;
    case ExprKind::Infix: {
      const auto& infix = *node.as<InfixExpr>();
      expr_walk(*infix.left, visit);
      expr_walk(*infix.right, visit);
      break;
    }
    // The other kinds are leaves with nothing below them.
    default:
      break;
  }
}

void expr_collect_references(const ExprNode& node, std::vector<ExprReference>& out) {
  expr_walk(node, [&](const ExprNode& n) {
    const auto* name = n.as<NameExpr>();
    if (name == nullptr) return;
    ExprReference reference = reference_of(*name);
    // The linear search drops repeats yet keeps the order of first appearance: `a.x + b + a.x`
    // gives `a.x`, then `b`.
    if (std::find(out.begin(), out.end(), reference) == out.end())
      out.push_back(std::move(reference));
  });
}

std::vector<ExprReference> expression_references(const Expression& expression) {
  std::vector<ExprReference> out;
  expr_collect_references(expression.tree, out);
  return out;
}

void expr_reference_positions(const ExprNode& node, std::string_view name,
                              std::vector<std::size_t>& out) {
  expr_walk(node, [&](const ExprNode& n) {
    const auto* name_node = n.as<NameExpr>();
    // Only the first word counts: `a.b` matches `a` and never `b`. Function names are not matched,
    // since a call is a different node kind.
    if (name_node != nullptr && name_node->name == name) out.push_back(name_node->position);
  });
}

// Returns none when the tree does not read `old_id`. Otherwise only the name tokens change and
// spacing, parentheses and quoted texts stay as written. Renaming `a` to `cam` in `a + b * a`
// finds positions 0 and 8: it writes `cam`, copies characters 1 to 7, writes `cam` again and ends
// with `next` at 9.
std::optional<std::string> expression_rename_node(const Expression& expression,
                                                  std::string_view old_id,
                                                  std::string_view new_id) {
  std::vector<std::size_t> positions;
  expr_reference_positions(expression.tree, old_id, positions);
  if (positions.empty()) return std::nullopt;
  // The copying below only moves forward, so positions must ascend, and a repeated one would
  // insert the new name twice.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

  // Positions count characters, not bytes, so the text has to be split before it can be indexed by
  // them.
  std::vector<std::string_view> chars = utf8_chars(expression.text);
  const std::size_t old_length = utf8_chars(old_id).size();
  std::string out;
  std::size_t next = 0;  // the first character not yet written
  for (std::size_t position : positions) {
    for (; next < position && next < chars.size(); ++next) out += chars[next];
    out += new_id;
    next = std::min(chars.size(), position + old_length);
  }
  for (; next < chars.size(); ++next) out += chars[next];
  return out;
}

bool expr_any_name(const ExprNode& node, const NamePredicate& predicate) {
  bool found = false;
  expr_walk(node, [&](const ExprNode& n) {
    // The walk cannot be stopped early; this keeps later names from overwriting a match and spares
    // further predicate calls.
    if (found) return;
    if (const auto* name = n.as<NameExpr>()) found = predicate(name->name);
  });
  return found;
}

// Removes the conditions that read an unwanted name, or returns none when nothing remains. With
// `b` unwanted, `(a and b) or c` becomes `a or c`, and `not (a and b)` becomes `not a`.
std::optional<ExprNode> expr_prune_node(const ExprNode& node, const NamePredicate& unwanted) {
  if (const auto* not_node = node.as<NotExpr>()) {
    auto operand = expr_prune_node(*not_node->operand, unwanted);
    if (!operand) return std::nullopt;
    return ExprNode{NotExpr{ExprPtr(std::move(*operand))}};
  }
  // Only `and` and `or` can lose one side and still mean something; the surviving side then takes
  // the operation's place. A comparison such as `a > b` falls through and is kept or dropped
  // whole.
  if (const auto* infix = node.as<InfixExpr>();
      infix != nullptr && (infix->op == InfixOp::And || infix->op == InfixOp::Or)) {
    auto left = expr_prune_node(*infix->left, unwanted);
    auto right = expr_prune_node(*infix->right, unwanted);
    if (!left && !right) return std::nullopt;
    if (!left) return right;
    if (!right) return left;
    return ExprNode{InfixExpr{infix->op, infix->position, ExprPtr(std::move(*left)),
                              ExprPtr(std::move(*right))}};
  }
  if (expr_any_name(node, unwanted)) return std::nullopt;
  return node;
}

std::optional<Expression> expression_prune(const Expression& expression,
                                           const NamePredicate& unwanted) {
  auto tree = expr_prune_node(expression.tree, unwanted);
  if (!tree) return std::nullopt;
  return Expression{expression.text, std::move(*tree)};
}

// Appends the parts in written order, always at least one. `(a and b) and c` gives `a`, `b`, `c`,
// while `a or b` stays a single part.
void condition_and_parts(const ExprNode& node, std::vector<ExprNode>& out) {
  const ExprNode* current = &node;
  while (const auto* infix = current->as<InfixExpr>()) {
    if (infix->op != InfixOp::And) break;
    condition_and_parts(*infix->left, out);
    // The right side is followed by looping, so only left nesting deepens the recursion.
    current = &*infix->right;
  }
  out.push_back(*current);
}

std::vector<Expression> condition_clauses(const Expression& expression) {
  std::vector<ExprNode> parts;
  condition_and_parts(expression.tree, parts);
  std::vector<Expression> clauses;
  clauses.reserve(parts.size());
  // Each clause keeps the full text, because its node positions still count from the start of it.
  for (ExprNode& part : parts) clauses.push_back(Expression{expression.text, std::move(part)});
  return clauses;
}

}  // namespace velmor
