// Looking at a parsed expression before any frame runs: the type it will yield, the first
// comparison of two kinds that can never be compared, and the authoring rules (no bare node name,
// no measured length against a written number, no comparison with a boolean literal).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "expr/expr_parse.hpp"
#include "value/value_type.hpp"

namespace velmor {

// The caller's knowledge of types: given a reference's head (a node id, or `var`) and its field
// names, the type of what it reads, or none when it cannot tell.
using TypeLookup =
    std::function<std::optional<ValueType>(std::string_view head, std::span<const std::string>)>;

// One finding of the authoring rules: what is wrong, and the expression to write instead.
struct ExpressionFinding {
  std::string message;
  std::string suggestion;
  friend bool operator==(const ExpressionFinding&, const ExpressionFinding&) = default;
};

// The type a node yields, or none when that cannot be told from the tree and the lookup.
std::optional<ValueType> expression_infer_type(const ExprNode& node, const TypeLookup& lookup);
std::optional<ValueType> expression_type(const Expression& expression, const TypeLookup& lookup);

// Whether any name or call result in the tree reads each item of a list (`[]`).
bool expr_reads_all_items(const ExprNode& node);

// Nothing, or an error whose message is the first comparison that can never be compared.
Status expression_lint_error(const Expression& expression, const TypeLookup& lookup);

// The findings of the authoring rules in the order found, or an error with the first refusal.
Result<std::vector<ExpressionFinding>> expression_check_findings(const Expression& expression,
                                                                 const TypeLookup& lookup);

}  // namespace velmor
