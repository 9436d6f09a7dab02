// What a node's run receives, and the accessors nodes read it with.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "value/picture.hpp"
#include "value/units.hpp"
#include "value/value.hpp"

namespace velmor {

// A port name with its value: one input of a run, one pair of an answer, one output of a result.
struct NamedValue {
  std::string name;
  Value value;

  friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

// The labels of the items of one variadic input fed by a list of references.
struct ItemLabels {
  std::string name;
  std::vector<std::string> labels;
};

struct NodeInputs {
  std::vector<NamedValue> values;  // one per declared input, in declaration order
  std::vector<ItemLabels> lists;   // one per variadic input fed by a list, in declaration order
};

// A copy of the input's value; an absent value "no input port '{}'" when there is no such input.
Value input_value(const NodeInputs& inputs, std::string_view name);

// The picture of an input; the pointer is into `inputs` and lives as long as they do.
Result<const Image*> input_image(const NodeInputs& inputs, std::string_view name);

// The picture of an input taken out of `inputs`, whose input is left holding an empty picture:
// when nothing else held the picture, the caller now holds it alone.
Result<Image> take_input_image(NodeInputs& inputs, std::string_view name);

// The number of an input: an Int is read as a plain, uncalibrated number.
Result<Scalar> input_number(const NodeInputs& inputs, std::string_view name);

// The labels of a variadic input; empty when the input has none.
std::span<const std::string> input_item_labels(const NodeInputs& inputs, std::string_view name);

}  // namespace velmor
