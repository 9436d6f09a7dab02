// Pure operations on parsed expressions: the references they read, renaming a node id inside
// them, pruning the parts that read unwanted names, and splitting a condition into its clauses.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr_parse.hpp"

namespace velmor {

// What one Name node reads: its first word (a node id, or `var`) and the field names before its
// first `[index]` or `[]`.
struct ExprReference {
  std::string head;
  std::vector<std::string> fields;
  friend bool operator==(const ExprReference&, const ExprReference&) = default;
};

// Answers whether a Name node's first word is unwanted.
using NamePredicate = std::function<bool(std::string_view head)>;

// The distinct references the expression's Name nodes make, in order of first appearance.
std::vector<ExprReference> expression_references(const Expression& expression);

// The expression's text with the first word of every Name node equal to `old_id` replaced by
// `new_id`; none when no Name node starts with `old_id`.
std::optional<std::string> expression_rename_node(const Expression& expression,
                                                  std::string_view old_id, std::string_view new_id);

// The expression with every part that reads an unwanted name taken out; none when nothing is
// left. The text stays that of the whole expression, so positions in the tree stay valid.
std::optional<Expression> expression_prune(const Expression& expression,
                                           const NamePredicate& unwanted);

// The condition split at its top-level `and`s, in written order, each with the whole text.
std::vector<Expression> condition_clauses(const Expression& expression);

// The walks behind those operations.
void expr_collect_references(const ExprNode& node, std::vector<ExprReference>& out);
void expr_reference_positions(const ExprNode& node, std::string_view name,
                              std::vector<std::size_t>& out);
bool expr_any_name(const ExprNode& node, const NamePredicate& predicate);
std::optional<ExprNode> expr_prune_node(const ExprNode& node, const NamePredicate& unwanted);
void condition_and_parts(const ExprNode& node, std::vector<ExprNode>& out);

// Calls `visit` on the node and then on every node below it, in the language's walk order: the
// index expressions of a Name, a Call's arguments, an Access's call and then its index
// expressions, an Infix's left and then right operand, the operand of Negate and Not.
void expr_walk(const ExprNode& node, const std::function<void(const ExprNode&)>& visit);

}  // namespace velmor
