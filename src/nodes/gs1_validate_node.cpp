/*
 * Checks one text against the GS1 rules and the required identifiers, and answers with a verdict,
 * a problem and the values of selected elements. configure keeps the required list and declares
 * one output per row of kValuePorts; run fills the same rows, so declared ports and answers stay
 * in step. A bad code is a normal answer with a fail verdict, whereas an input that is not text
 * makes run return an error.
 */
#include "nodes/gs1_validate_node.hpp"

#include "nodes/gs1.hpp"
#include "nodes/node_params.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

const auto& gs1_params_reader() {
  static const auto reader = toml::RecordReader<Gs1Params>("Params")
                                 .optional("require", &Gs1Params::require, toml::read_string)
                                 .refuse_unknown_fields();
  return reader;
}

struct ValuePort {
  const char* port;
  const char* ai;
};
// Each identifier must be a row of the parser's table, since gs1_first does not find measures or
// unknown identifiers.
constexpr ValuePort kValuePorts[] = {{"gtin", "01"},   {"lot", "10"},         {"serial", "21"},
                                     {"expiry", "17"}, {"best_before", "15"}, {"production", "11"}};

}  // namespace

Result<Gs1Params> read_gs1_validate_params(const toml::Value& params) {
  return read_node_params("gs1_validate", params, gs1_params_reader());
}

Result<NodePorts> Gs1ValidateNode::configure(const toml::Value& params) {
  // The reader refuses unknown fields, so the wiring of `text` is taken out first.
  VELMOR_TRY_ASSIGN(Gs1Params settings,
                    read_gs1_validate_params(params_without_inputs(params, {"text"})));
  // An unknown identifier is refused here, before any frame is run.
  VELMOR_TRY_ASSIGN(std::vector<std::string> required, gs1_required_list(settings.require));
  const ValueType text = ValueType::of(ValueTypeKind::String);
  std::vector<PortDecl> outputs = {output_port("verdict", ValueType::of(ValueTypeKind::Status)),
                                   output_port("problem", text)};
  for (const ValuePort& p : kValuePorts) outputs.push_back(output_port(p.port, text));
  VELMOR_TRY_ASSIGN(NodePorts ports,
                    node_check_ports({input_port("text", text)}, std::move(outputs)));
  required_ = std::move(required);
  return ports;
}

Result<NodeAnswer> Gs1ValidateNode::run(const NodeInputs& inputs) {
  const Value text = input_value(inputs, "text");
  const std::string* code = std::get_if<std::string>(&text.variant());
  if (code == nullptr) {
    return Error("gs1_validate's `text` input was " + value_type_name(value_type(text)) +
                 ", not text");
  }
  Gs1Parse parsed = gs1_parse(*code);
  NodeAnswer answer;
  if (parsed.problem) {
    answer.push_back({"verdict", Value(Verdict::fail)});
    answer.push_back({"problem", Value(*parsed.problem)});
    // The elements read before the problem are not handed out: each value port is absent, with the
    // reason.
    for (const ValuePort& p : kValuePorts) {
      answer.push_back({p.port, absent_none("the code is not a valid GS1 element string")});
    }
    return answer;
  }
  std::string missing;
  for (const std::string& ai : required_) {
    // Builds a list such as `(01), (10)`; if it stays empty, the code passes.
    if (!gs1_carries(parsed.elements, ai)) missing += (missing.empty() ? "(" : ", (") + ai + ")";
  }
  answer.push_back({"verdict", Value(missing.empty() ? Verdict::pass : Verdict::fail)});
  answer.push_back({"problem", missing.empty() ? absent_none("the code passed")
                                               : Value("the code carries no " + missing)});
  // Values that were found are handed out even when a required one is missing, and an absent value
  // that is not required leaves the verdict alone.
  for (const ValuePort& p : kValuePorts) {
    const Gs1Element* first = gs1_first(parsed.elements, p.ai);
    if (first == nullptr) {
      answer.push_back({p.port, absent_none("the code carries no (" + std::string(p.ai) + ")")});
    } else if (first->is_date) {
      // The parser has already checked the date, so `251200` comes out as 2025-12-31; the raw
      // digits are only a fallback.
      answer.push_back({p.port, Value(gs1_date_text(first->value).value_or(first->value))});
    } else {
      answer.push_back({p.port, Value(first->value)});
    }
  }
  return answer;
}

std::unique_ptr<Node> new_gs1_validate_node() {
  return std::make_unique<Gs1ValidateNode>();
}

}  // namespace velmor::nodes
