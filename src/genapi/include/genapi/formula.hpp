// GenICam's formula language: the formulas of SwissKnife and Converter nodes, parsed into a tree
// and evaluated in 64-bit floating point or in 64-bit integers. What a name in a formula stands
// for is the caller's business: every evaluation asks a resolver for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "genapi/numbers.hpp"

namespace velmor::genapi {

// One node of a parsed formula. The nodes of one formula live in one list and name their operands
// by index, so that neither a long chain nor a deep nesting makes anything recurse when the tree is
// copied or dropped.
enum class FormulaOp {
  None,
  // prefix operators
  Not,
  Plus,
  Minus,
  BitNot,
  // binary operators, loosest first
  Or,
  And,
  BitOr,
  BitXor,
  BitAnd,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  ShiftLeft,
  ShiftRight,
  Add,
  Subtract,
  Multiply,
  Divide,
  Remainder,
  Power,
};

struct FormulaNode {
  enum class Kind { Int, Float, Variable, Unary, Binary, Conditional, Call };
  Kind kind = Kind::Int;
  std::int64_t int_value = 0;
  double float_value = 0;
  std::string name;                // Variable: as written; Call: the function name in upper case
  FormulaOp op = FormulaOp::None;  // Unary and Binary
  std::vector<std::uint32_t> operands;  // Unary: 1, Binary: 2, Conditional: 3, Call: arguments
};

struct FormulaExpr {
  std::vector<FormulaNode> nodes;
  std::uint32_t root = 0;
};

// How deeply brackets, prefix operators, powers and conditionals may nest in one formula.
inline constexpr int kFormulaNestingLimit = 256;

// Parses a formula text into a tree.
Result<FormulaExpr> genapi_formula(std::string_view text);

using FloatResolver = std::function<Result<double>(const std::string& name)>;
using IntResolver = std::function<Result<std::int64_t>(const std::string& name)>;

Result<double> eval_formula_float(const FormulaExpr& expr, const FloatResolver& resolve);
Result<std::int64_t> eval_formula_int(const FormulaExpr& expr, const IntResolver& resolve);

}  // namespace velmor::genapi
