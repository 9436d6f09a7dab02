/*
 * Turns a tree into text by one recursive descent that appends to a single output string. `write`
 * picks the form by node kind, and it and `write_steps` call each other, since an index step holds
 * a whole expression. Grouping comes from the parentheses put around each infix operation, so no
 * binding levels are consulted or passed down.
 */
#include "expr/expr_text.hpp"

#include <cmath>

#include "base/number_text.hpp"

namespace velmor {

namespace {

void write_number(double value, std::string& out) {
  if (std::isinf(value) && value > 0) {
    // The lexer reads a number beyond the float's range as infinity; the shortest plain decimal
    // that does the same is a 2 followed by 308 zeros ("inf" would read back as a name).
    out += '2';
    // This makes 2e308, just above the largest double of about 1.8e308. Lengths pass through here
    // as well, with their unit appended after the digits.
    out.append(308, '0');
    return;
  }
  out += number_text(value);
}

void write(const ExprNode& node, std::string& out);

void write_steps(const std::vector<Step>& steps, std::string& out) {
  for (const Step& step : steps) {
    if (const auto* field = std::get_if<FieldStep>(&step)) {
      out += '.';
      out += field->name;
    } else if (const auto* index = std::get_if<IndexStep>(&step)) {
      out += '[';
      write(*index->index, out);
      out += ']';
    } else {
      out += "[]";
    }
  }
}

// The switch has no default, so a kind without a case here would silently write nothing.
void write(const ExprNode& node, std::string& out) {
  switch (node.kind()) {
    case ExprKind::Number:
      write_number(node.as<NumberExpr>()->value, out);
      break;
    case ExprKind::Length: {
      const auto& length = *node.as<LengthExpr>();
      write_number(length.value, out);
      out += length_unit_word(length.unit);
      break;
    }
    case ExprKind::Text:
      out += '\'';
      for (char c : node.as<TextExpr>()->text) {
        if (c == '\'') out += '\\';
        out += c;
      }
      out += '\'';
      break;
    case ExprKind::Bool:
      out += node.as<BoolExpr>()->value ? "true" : "false";
      break;
    case ExprKind::None:
      out += "none";
      break;
    case ExprKind::Name: {
      const auto& name = *node.as<NameExpr>();
      out += name.name;
      write_steps(name.steps, out);
      break;
    }
    case ExprKind::Call: {
      const auto& call = *node.as<CallExpr>();
      out += call.name;
      out += '(';
      for (std::size_t i = 0; i < call.args.size(); ++i) {
        if (i > 0) out += ", ";
        write(call.args[i], out);
      }
      out += ')';
      break;
    }
    case ExprKind::Access: {
      const auto& access = *node.as<AccessExpr>();
      // The base is a call and ends in `)`, so the steps can follow directly, as in `max(a,
      // b).x[0]`.
      write(*access.base, out);
      write_steps(access.steps, out);
      break;
    }
    case ExprKind::Negate:
      // No parentheses are added here: an infix operand brings its own, so negating a sum gives
      // `-(a + b)`.
      out += '-';
      write(*node.as<NegateExpr>()->operand, out);
      break;
    case ExprKind::Not:
      out += "not ";
      write(*node.as<NotExpr>()->operand, out);
      break;
    case ExprKind::Infix: {
      const auto& infix = *node.as<InfixExpr>();
      // Written even around the outermost operation. A subtraction nested on the right keeps its
      // shape this way: `(a - (b - c))`, not `a - b - c`.
      out += '(';
      write(*infix.left, out);
      out += ' ';
      out += infix_op_text(infix.op);
      out += ' ';
      write(*infix.right, out);
      out += ')';
      break;
    }
  }
}

}  // namespace

std::string expression_text(const ExprNode& node) {
  std::string out;
  write(node, out);
  return out;
}

}  // namespace velmor
