// What the `send_results` node declares and sends per answer field: one input port per field,
// typed by the field's type, and the value a field sends with the text that says what it is.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comms/field.hpp"
#include "comms/link.hpp"
#include "graph/node_inputs.hpp"
#include "graph/node_ports.hpp"
#include "nodes/comms/comms_params.hpp"

namespace velmor::nodes {

// One input per answer field, named by the field and fed by its `value` reference: bool for a
// bool, status for a verdict, an array of status for a list of verdicts, an array of anything for
// other lists, and anything for int, real and string.
std::vector<PortDecl> send_results_input_ports(std::span<const comms::LinkField> fields,
                                               std::span<const send_results::FieldSpec> specs);

// What one field sends (none when its input cannot go there) and "{name} = {description}".
struct FieldAnswer {
  std::optional<comms::LinkValue> value;
  std::string text;
};
FieldAnswer field_answer(const NodeInputs& inputs, const comms::LinkField& field);

}  // namespace velmor::nodes
