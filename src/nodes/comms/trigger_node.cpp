/*
 * Starts a flow with one `request` record, filled from the link when online and from the design
 * values otherwise. Configuring fixes the field order that the declaration, the output's type and
 * each run's record share, so values are matched to names by position. Bind comes first, because
 * it supplies the context that decides where values come from; after an online run, `end_frame`
 * tells the link the frame is over.
 */
#include "nodes/comms/trigger_node.hpp"

#include <utility>

#include "nodes/comms/comms_params.hpp"
#include "nodes/comms/link_lookup.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {

Status TriggerNode::bind(const NodeContext& context) {
  context_ = context;
  return ok();
}

Result<NodePorts> TriggerNode::configure(const toml::Value& params) {
  Result<trigger::Params> read = trigger::Params::read(params);
  if (!read.ok()) return params_reading_error("trigger", read.error());
  const trigger::Params& settings = read.value();
  VELMOR_TRY_ASSIGN(trigger::Checked checked, trigger::check(settings));
  fields_ = checked.fields;
  design_ = std::move(checked.design);

  const NodeContext context = context_ ? *context_ : NodeContext::create();
  VELMOR_TRY_ASSIGN(std::shared_ptr<comms::SharedLink> link, shared_link(context, settings.link));
  std::string name = context.node_id.empty() ? std::string("trigger") : context.node_id;
  // The link is kept only once it accepts the declaration, under the same name `load_problem`
  // later asks with.
  VELMOR_CHECK(link->declare_trigger(comms::Declaration{name, settings.root, checked.fields}));
  link_ = std::move(link);
  name_ = std::move(name);

  std::vector<TypeField> members;
  members.reserve(fields_.size());
  for (const comms::LinkField& field : fields_) {
    members.push_back(TypeField{field.name, field.type.value_type()});
  }
  return node_check_outputs({output_port("request", ValueType::record(std::move(members)))});
}

std::optional<LoadProblem> TriggerNode::load_problem() const {
  if (!link_) return std::nullopt;
  std::optional<std::string> message = link_->pairing_problem(name_, comms::LinkSide::Trigger);
  if (!message) return std::nullopt;
  return LoadProblem{"unpaired_link", std::move(*message)};
}

Result<NodeAnswer> TriggerNode::run(const NodeInputs&) {
  std::vector<Value> values;
  if (online()) {
    if (!link_) return Error("the trigger was not configured on a link");
    VELMOR_TRY_ASSIGN(std::vector<comms::LinkValue> request, link_->wait_request());
    for (const comms::LinkValue& value : request) values.push_back(value.to_value());
  } else {
    for (std::size_t i = 0; i < design_.size() && i < fields_.size(); ++i) {
      if (design_[i]) {
        values.push_back(design_[i]->to_value());
      } else {
        // A missing design value makes this one field absent instead of failing the run, and holds
        // its place so later fields keep their own names.
        values.emplace_back(Absence{AbsentReason::not_applicable,
                                    "no design value for '" + fields_[i].name +
                                        "'. In a design run nothing asks, so a field is what is "
                                        "written beside it; give it one to try the inspection "
                                        "with it"});
      }
    }
  }
  Record request;
  // Stops at the shorter list: three fields with two values give a record of two fields.
  for (std::size_t i = 0; i < fields_.size() && i < values.size(); ++i) {
    request.fields.push_back(RecordField{fields_[i].name, std::move(values[i])});
  }
  return NodeAnswer{{"request", Value(std::move(request))}};
}

void TriggerNode::end_frame() {
  // A design run took no request, so it has none to finish.
  if (online() && link_) link_->finish_frame();
}

std::unique_ptr<Node> new_trigger_node() {
  return std::make_unique<TriggerNode>();
}

}  // namespace velmor::nodes
