/*
 * Gives nodes typed access to the inputs of a run. The value accessors search by name in
 * declaration order and take the first match; a missing name or an unsuitable type becomes an
 * error, or an absent value in input_value.
 */
#include "graph/node_inputs.hpp"

#include <utility>

#include "value/value_type.hpp"

namespace velmor {
namespace {

const Value* find_input(const NodeInputs& inputs, std::string_view name) {
  for (const NamedValue& entry : inputs.values) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

Error no_input(std::string_view name) {
  return Error("no input port '" + std::string(name) + "'");
}

}  // namespace

Value input_value(const NodeInputs& inputs, std::string_view name) {
  const Value* value = find_input(inputs, name);
  if (!value) return absent_none("no input port '" + std::string(name) + "'");
  return *value;
}

Result<const Image*> input_image(const NodeInputs& inputs, std::string_view name) {
  const Value* value = find_input(inputs, name);
  if (!value) return no_input(name);
  if (const auto* image = value_get_if<Image>(value)) return image;
  return Error("input '" + std::string(name) + "' is " + value_type_name(value_type(*value)) +
               ", expected image");
}

Result<Image> take_input_image(NodeInputs& inputs, std::string_view name) {
  // Settles the missing name and the wrong type first; the loop below then finds the same entry in
  // mutable form by comparing picture addresses.
  const Result<const Image*> found = input_image(std::as_const(inputs), name);
  if (!found.ok()) return found.error();
  for (NamedValue& entry : inputs.values) {
    auto* box = std::get_if<Shared<Image>>(&entry.value.variant());
    if (box == nullptr || &box->get() != found.value()) continue;
    // A box shared with another value is copied for this input first, so the other keeps its
    // picture.
    Image& held = box->edit();
    // Copied before the frame is emptied, or the picture would be lost. Only `frame` is reset, so
    // the input's other image fields stay.
    Image taken = held;
    held.frame = Frame();
    return taken;
  }
  return no_input(name);
}

Result<Scalar> input_number(const NodeInputs& inputs, std::string_view name) {
  const Value* value = find_input(inputs, name);
  if (!value) return no_input(name);
  if (const auto* whole = std::get_if<std::int64_t>(value)) {
    // An Int of 7 becomes 7.0 with a default dimension; magnitudes above 2^53 may be rounded by
    // the conversion to double.
    return Scalar{static_cast<double>(*whole), Dimension{}, false};
  }
  if (const auto* scalar = std::get_if<Scalar>(value)) return *scalar;
  return Error("input '" + std::string(name) + "' is " + value_type_name(value_type(*value)) +
               ", expected a number");
}

std::span<const std::string> input_item_labels(const NodeInputs& inputs, std::string_view name) {
  for (const ItemLabels& list : inputs.lists) {
    // The span views the strings inside `inputs`, so it must not outlive them or a change to that
    // list.
    if (list.name == name) return list.labels;
  }
  return {};
}

}  // namespace velmor
