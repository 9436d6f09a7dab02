/*
 * Works out, for the answer fields of `send_results`, the input ports to declare and what each
 * field sends at run time. Both sides go by the field's name: the port is declared under it, and
 * `field_answer` looks the input up by it.
 */
#include "nodes/comms/answer_ports.hpp"

#include <utility>

#include "nodes/node_params.hpp"

namespace velmor::nodes {

namespace {

ValueType port_type(comms::FieldType type) {
  ValueType status = ValueType::of(ValueTypeKind::Status);
  switch (type.kind) {
    case comms::FieldKind::Bool:
      return ValueType::of(ValueTypeKind::Bool);
    case comms::FieldKind::Verdict:
      return status;
    case comms::FieldKind::List:
      // Lists of int or real share one loose type; a list of verdicts alone has its elements
      // typed.
      return ValueType::array(type.element == comms::FieldKind::Verdict ? status
                                                                        : ValueType::any());
    default:
      return ValueType::any();
  }
}

}  // namespace

std::vector<PortDecl> send_results_input_ports(std::span<const comms::LinkField> fields,
                                               std::span<const send_results::FieldSpec> specs) {
  std::vector<PortDecl> ports;
  ports.reserve(fields.size());
  // Field and spec are paired by index, so both must come in the same order, as
  // `send_results::check` returns them. The shorter one ends the loop.
  for (std::size_t i = 0; i < fields.size() && i < specs.size(); ++i) {
    PortDecl port = make_named_record_a(fields[i].name, port_type(fields[i].type), specs[i].value);
    port.param_source = "field";
    ports.push_back(std::move(port));
  }
  return ports;
}

FieldAnswer field_answer(const NodeInputs& inputs, const comms::LinkField& field) {
  comms::FieldEncoding encoded = comms::encode_field(field.type, input_value(inputs, field.name));
  return {std::move(encoded.value), field.name + " = " + encoded.text};
}

}  // namespace velmor::nodes
