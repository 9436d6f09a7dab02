/*
 * Keeps the operator reference as a table fixed at compile time and hands out a read-only view of
 * it. Nothing is computed, copied or sorted at run time, so a caller sees the rows exactly as they
 * are written here, and changing the reference means editing the table.
 */
#include "expr/operator_reference.hpp"

#include <array>

namespace velmor {

namespace {

// Each row gives spelling, group and summary in that order; all three are string views, so swapped
// columns would still compile. Rows of one group stand together. A row beyond the declared 21
// fails to compile, while a missing one leaves an entry with empty fields at the end.
constexpr std::array<OperatorDoc, 21> kOperators = {{
    {"and", "Logic", "Both. An absent side makes the whole answer absent, not false."},
    {"or", "Logic", "Either. An absent side makes the whole answer absent, not false."},
    {"not", "Logic", "The opposite of a yes-or-no. `not` of absence is still absence."},
    {"==", "Comparison", "Equal. Two characters — `=` is TOML's assignment and is not this."},
    {"!=", "Comparison", "Not equal. Texts compare exactly, case included."},
    {"<", "Comparison",
     "Less than. Both sides need the same quantity: a length compares with a length."},
    {"<=", "Comparison", "Less than or equal. Both sides need the same quantity."},
    {">", "Comparison", "Greater than. Both sides need the same quantity."},
    {">=", "Comparison", "Greater than or equal. Both sides need the same quantity."},
    {"+", "Arithmetic",
     "Add. Both sides need the same quantity; a length plus a length is a length."},
    {"-", "Arithmetic", "Subtract, or a minus sign in front of one number. Keeps the quantity."},
    {"*", "Arithmetic", "Multiply. A length times a length is an area."},
    {"/", "Arithmetic",
     "Divide. Dividing by zero is absence, not an error. A length over a length is a plain "
     "number."},
    {"%", "Arithmetic", "The remainder of a division. A remainder by zero is absence."},
    {".", "Reading a value",
     "A member: `node.port` reads a node's output, `point.x` a part of a value, `var.name` a "
     "variable."},
    {"[]", "Reading a value",
     "Every item of a list: `blobs.items[].area` is the list of the areas. `list[2]` is the item "
     "at that position, counting from 0."},
    {"()", "Reading a value", "Groups a part to work out first, or calls a function: `abs(x)`."},
    {"'text'", "Literals",
     "A text, in single quotes, since the TOML value around it uses double ones."},
    {"true", "Literals", "Yes. Compare a yes-or-no directly rather than with `== true`."},
    {"false", "Literals", "No. Write `not x` rather than `x == false`."},
    {"none", "Literals", "Absence. Nothing compares equal to it — use `is_absent(x)`."},
}};

}  // namespace

std::span<const OperatorDoc> operator_catalogue() {
  // The span points at static storage, so it stays valid for the whole program.
  return kOperators;
}

}  // namespace velmor
