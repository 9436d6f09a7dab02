/*
 * Works out the named answers of a math or logic node, with the kind fixed at construction
 * deciding what an answer may be. configure checks names, parses each expression, gathers the
 * ports and stores the parsed answers. run evaluates them in that stored order against the frame's
 * inputs and passes each result through math_answer or logic_answer before putting it in the
 * output record. The type check sits in run because the kind of a result is known only once real
 * values have been read.
 */
#include "nodes/decision/math_logic_node.hpp"

#include <algorithm>

#include "edit/edit_frame.hpp"
#include "expr/eval.hpp"
#include "nodes/decision/compute_inputs.hpp"
#include "nodes/decision/decision_params.hpp"
#include "nodes/decision/judging.hpp"
#include "nodes/node_expr.hpp"
#include "nodes/node_params.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// The kinds that math refuses inside a list; a lone value is held to the stricter test of being a
// number or absent.
bool is_decision(const Value& value) {
  return value.kind() == ValueKind::Bool || value.kind() == ValueKind::Status ||
         value.kind() == ValueKind::RunStatus;
}

Result<Value> math_answer(const std::string& name, Value value) {
  bool fits =
      value.is_absent() || value.kind() == ValueKind::Int || value.kind() == ValueKind::Scalar;
  if (const Array* list = std::get_if<Array>(&value.variant())) {
    // For a list this replaces the result above. Only decisions are looked for, so absent items
    // stay and an empty list fits, while `[3, true]` is refused.
    fits = std::none_of(list->items.begin(), list->items.end(), is_decision);
  }
  if (!fits) {
    return Error("`" + name + "` worked out " + value_type_name(value_type(value)) +
                 ", and a Maths answer has to be a number. A yes or no, such as `a > b`, belongs "
                 "in a logic node.");
  }
  return value;
}

// An empty result means the value is no decision by itself. An absence passes through as it is,
// which keeps its reason for the answer.
std::optional<Value> as_flag(const Value& value) {
  if (value.is_absent() || value.kind() == ValueKind::Bool) return value;
  if (const RunStatus* s = std::get_if<RunStatus>(&value.variant())) {
    return Value(*s == RunStatus::ok);
  }
  return std::nullopt;
}

Result<Value> logic_answer(const std::string& name, const Value& value) {
  if (std::optional<Value> flag = as_flag(value)) return *flag;
  std::string hint = "compare it, or test it with `is_present(..)`";
  if (const Array* list = std::get_if<Array>(&value.variant())) {
    // Absent items are allowed so that one unread part does not spoil the rest: a list of an ok
    // run status, an absence and true comes out as true, the absence, true.
    const bool fits = std::all_of(list->items.begin(), list->items.end(), [](const Value& item) {
      return item.is_absent() || item.kind() == ValueKind::Bool ||
             item.kind() == ValueKind::RunStatus;
    });
    if (fits) return Value(judging::statuses_as_flags(list->items));
  } else if (value.kind() == ValueKind::Int || value.kind() == ValueKind::Scalar) {
    hint = "compare it against a limit, as in `area > 300`";
  } else if (value.kind() == ValueKind::Status) {
    hint =
        "compare it against a word, as in `pitch_ok.verdict == 'pass'`, because a verdict does "
        "not coerce";
  }
  return Error("`" + name + "` worked out " + value_type_name(value_type(value)) +
               ", and a `logic` output has to be a decision: " + hint + ".");
}

}  // namespace

Result<NodePorts> ComputeNode::configure(const toml::Value& params) {
  const char* type_id = kind_ == ComputeKind::math ? "math" : "logic";
  VELMOR_TRY_ASSIGN(MathLogicParams p,
                    read_node_params(type_id, params, math_logic_params_reader()));
  // Declared entries come first, so that add_implied_ports below leaves them alone when an
  // expression reads the same name.
  VELMOR_TRY_ASSIGN(std::vector<PortDecl> inputs, declare_in_entries(p.in, "expressions", false));
  std::vector<std::string> in_names;
  for (const In& entry : p.in) in_names.push_back(entry.name);
  std::vector<Answer> answers;
  std::vector<TypeField> fields;
  for (std::size_t i = 0; i < p.out.size(); ++i) {
    const Out& entry = p.out[i];
    if (Status id = valid_node_id(entry.name); !id.ok()) {
      return Error::caused_by("`" + entry.name + "` cannot be the name of an output", id.error());
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (p.out[j].name == entry.name) {
        return Error("two outputs are both called `" + entry.name +
                     "`. A downstream node wires one of them by name, and there would be no way "
                     "to say which (refusal 3).");
      }
    }
    VELMOR_TRY_ASSIGN(
        NodeExpression parsed,
        parse_node_expression(entry.expression, "`" + entry.name + "`", in_names, "out"));
    add_implied_ports(inputs, std::move(parsed.ports), false);
    answers.push_back(Answer{entry.name, std::move(parsed.expression)});
    // Math fields are typed any because an answer may be a whole number, a scalar, a list or an
    // absence; math_answer makes the narrower check on each run.
    fields.push_back(TypeField{entry.name, kind_ == ComputeKind::math
                                               ? ValueType::any()
                                               : ValueType::of(ValueTypeKind::Bool)});
  }
  VELMOR_TRY_ASSIGN(NodePorts ports,
                    node_check_ports(std::move(inputs),
                                     {output_port(kind_ == ComputeKind::math ? "values" : "flags",
                                                  ValueType::record(std::move(fields)))}));
  // Stored only once every check has passed, so a refused configuration leaves the earlier answers
  // in place.
  answers_ = std::move(answers);
  return ports;
}

Result<NodeAnswer> ComputeNode::run(const NodeInputs& inputs) {
  const NodeInputResolver resolver(inputs);
  Record record;
  for (const Answer& answer : answers_) {
    // An error in one answer ends the run without a record, whereas an absence is an ordinary
    // value and is stored in its field.
    VELMOR_TRY_ASSIGN(Value value, expression_eval(answer.expression, resolver));
    if (kind_ == ComputeKind::math) {
      VELMOR_TRY_ASSIGN(value, math_answer(answer.name, std::move(value)));
    } else {
      VELMOR_TRY_ASSIGN(value, logic_answer(answer.name, value));
    }
    record.fields.push_back(RecordField{answer.name, std::move(value)});
  }
  // The port name has to match the one configure declared for this kind.
  return NodeAnswer{{kind_ == ComputeKind::math ? "values" : "flags", Value(std::move(record))}};
}

std::unique_ptr<Node> new_math_node() {
  return std::make_unique<ComputeNode>(ComputeKind::math);
}

std::unique_ptr<Node> new_logic_node() {
  return std::make_unique<ComputeNode>(ComputeKind::logic);
}

}  // namespace velmor::nodes
