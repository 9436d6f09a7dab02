/*
 * Turns an expression into a choice of branch. Configuring parses it, and the names it uses become
 * the node's input ports; each run evaluates it on those inputs. The node has no outputs, so a run
 * leaves its result in `decision_` or `reason_`, and `taken_branch` and `absent_because` read them
 * afterwards.
 */
#include "nodes/condition_node.hpp"

#include "nodes/node_params.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

struct ConditionParams {
  std::string expression;
};

const auto& condition_params_reader() {
  static const auto reader = toml::RecordReader<ConditionParams>("Params").required(
      "expression", &ConditionParams::expression, toml::read_string);
  return reader;
}

}  // namespace

Result<NodePorts> ConditionNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(ConditionParams settings,
                    read_node_params("condition", params, condition_params_reader()));
  VELMOR_TRY_ASSIGN(
      NodeExpression parsed,
      parse_node_expression(settings.expression, "the condition expression", {}, "expression"));
  if (parsed.ports.empty()) {
    return Error("`" + settings.expression +
                 "` names nothing in the pipeline, so it decides the same way on every frame. A "
                 "branch that never varies is a node that should not be there.");
  }
  VELMOR_TRY_ASSIGN(NodePorts ports, node_check_ports(std::move(parsed.ports), {}));
  // Kept only after the ports pass, because `run` takes a held expression as proof of being
  // configured.
  expression_ = std::move(parsed.expression);
  return ports;
}

Result<NodeAnswer> ConditionNode::run(const NodeInputs& inputs) {
  if (!expression_) return Error("condition was not configured");
  const NodeInputResolver resolver(inputs);
  VELMOR_TRY_ASSIGN(Value answer, expression_eval(*expression_, resolver));
  // Cleared before the answer is sorted, so an absent or unusable one cannot leave the previous
  // frame's branch standing.
  reason_.reset();
  decision_.reset();
  if (const bool* b = std::get_if<bool>(&answer.variant())) {
    decision_ = *b;
  } else if (const RunStatus* s = std::get_if<RunStatus>(&answer.variant())) {
    decision_ = *s == RunStatus::ok;
  } else if (const Absence* a = std::get_if<Absence>(&answer.variant())) {
    // An absent answer is no fault: the run succeeds with `decision_` empty, so neither branch is
    // taken.
    reason_ = "this condition could not be decided: " + absence_text(*a);
  } else {
    return Error("a condition must decide a boolean; this one produced " +
                 value_type_name(value_type(answer)) +
                 ". `status` does not coerce -- write `pitch_ok.verdict == 'pass'` rather than "
                 "using it directly (expression-language §3.5).");
  }
  return NodeAnswer{};
}

std::optional<std::string> ConditionNode::taken_branch() const {
  // Empty before the first run too; only `absent_because` tells an undecided condition apart.
  if (!decision_) return std::nullopt;
  return std::string(*decision_ ? "true" : "false");
}

std::optional<std::string> ConditionNode::absent_because() const {
  return reason_;
}

std::unique_ptr<Node> new_condition_node() {
  return std::make_unique<ConditionNode>();
}

}  // namespace velmor::nodes
