/*
 * Sends a flow's results back over a link as one answer. Configuring reads the settings, declares
 * the answer on the shared link and builds the input ports from the same field list that each run
 * walks, so values, message parts and declaration keep one order. Bind has to come before
 * configure for the node to use the pipeline's context, and only a bound online context makes a
 * run send.
 */
#include "nodes/comms/send_results_node.hpp"

#include <utility>

#include "base/text.hpp"

#include "nodes/comms/answer_ports.hpp"
#include "nodes/comms/comms_params.hpp"
#include "nodes/comms/link_lookup.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {

namespace {

// Whether the `trust` input says the run can be believed: a truth value as it is, a run status
// when it is ok; anything else, absent included, says no.
bool trusted(const Value& trust) {
  if (const bool* b = std::get_if<bool>(&trust.variant())) return *b;
  if (const RunStatus* s = std::get_if<RunStatus>(&trust.variant())) return *s == RunStatus::ok;
  return false;
}

}  // namespace

SendResultsNode::SendResultsNode() : Node(NodeTraits{true, false, true, std::nullopt}) {}

Status SendResultsNode::bind(const NodeContext& context) {
  context_ = context;
  return ok();
}

Result<NodePorts> SendResultsNode::configure(const toml::Value& params) {
  Result<send_results::Params> read = send_results::Params::read(params);
  if (!read.ok()) return params_reading_error("send_results", read.error());
  const send_results::Params& settings = read.value();
  VELMOR_TRY_ASSIGN(std::vector<comms::LinkField> fields, send_results::check(settings));
  fields_ = fields;

  // Without a bind, a fresh context stands in, so the settings can still be checked and declared
  // on a link.
  const NodeContext context = context_ ? *context_ : NodeContext::create();
  VELMOR_TRY_ASSIGN(std::shared_ptr<comms::SharedLink> link, shared_link(context, settings.link));
  std::string declarer = context.node_id.empty() ? std::string("send_results") : context.node_id;
  // The declaration may be refused, so `link_` and `declarer_` are set only after it; `declarer_`
  // has to be the very name declared here, since `load_problem` asks by it.
  VELMOR_CHECK(link->declare_answer(comms::Declaration{declarer, settings.root, fields}));
  link_ = std::move(link);
  declarer_ = std::move(declarer);
  trust_given_ = settings.trust.has_value();

  std::vector<PortDecl> inputs = send_results_input_ports(fields_, settings.field);
  if (settings.trust) {
    PortDecl trust =
        make_named_record_a("trust", ValueType::of(ValueTypeKind::Bool), *settings.trust);
    trust.param_source = "trust";
    inputs.push_back(std::move(trust));
  }
  return node_check_ports(std::move(inputs),
                          {output_port("sent", ValueType::of(ValueTypeKind::Bool)),
                           output_port("result_valid", ValueType::of(ValueTypeKind::Bool)),
                           output_port("message", ValueType::of(ValueTypeKind::String))});
}

std::optional<LoadProblem> SendResultsNode::load_problem() const {
  if (!link_) return std::nullopt;
  std::optional<std::string> message =
      link_->pairing_problem(declarer_, comms::LinkSide::SendResults);
  if (!message) return std::nullopt;
  return LoadProblem{"unpaired_link", std::move(*message)};
}

Result<NodeAnswer> SendResultsNode::run(const NodeInputs& inputs) {
  std::vector<std::optional<comms::LinkValue>> values;
  std::vector<std::string> lines;
  bool every_field = true;
  for (const comms::LinkField& field : fields_) {
    FieldAnswer answer = field_answer(inputs, field);
    // A missing value does not stop the loop: its slot stays empty in `values`, and its text still
    // joins the message.
    every_field = every_field && answer.value.has_value();
    values.push_back(std::move(answer.value));
    lines.push_back(std::move(answer.text));
  }
  // With no `trust` setting the input is not consulted. Three complete fields with a run status
  // other than ok still give ResultValid = FALSE.
  const bool trust = !trust_given_ || trusted(input_value(inputs, "trust"));
  const bool result_valid = trust && every_field;
  lines.push_back(std::string("ResultValid = ") + (result_valid ? "TRUE" : "FALSE"));
  const std::string message = join_texts(lines, ", ");

  std::string said;
  const bool online = context_ && context_->online;
  if (online) {
    if (!link_) return Error("Send results was not configured on a link");
    // An incomplete or untrusted answer is sent too, marked by `result_valid`. A failed send
    // returns here, so `sent` is true only after the link took the answer.
    VELMOR_CHECK(link_->answer(values, result_valid));
    said = "sent " + message;
  } else {
    said = "would send " + message + "; a design run talks to nobody";
  }
  return NodeAnswer{
      {"sent", Value(online)}, {"result_valid", Value(result_valid)}, {"message", Value(said)}};
}

std::unique_ptr<Node> new_send_results_node() {
  return std::make_unique<SendResultsNode>();
}

}  // namespace velmor::nodes
