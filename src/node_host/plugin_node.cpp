// The plug-in node behind the Node interface: its ports from node.toml and its settings, its
// region parameters, the configure call, and every run's message, call and answers.
#include <algorithm>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "geometry/region_parse.hpp"
#include "manifest/manifest_load.hpp"
#include "manifest/manifest_query.hpp"
#include "node_host/node_instance.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/wire_messages.hpp"

namespace velmor::node_host {
namespace {

// The type an output port has on this node: its first declaration of that name, or the first
// templated one.
Result<ValueType> output_type(const Manifest& manifest, const std::string& name,
                              const toml::Value& params) {
  const auto spec = std::find_if(
      manifest.port.begin(), manifest.port.end(),
      [&](const PortSpec& p) { return p.name == name || p.name.find("{n}") != std::string::npos; });
  if (spec == manifest.port.end()) return Error(fmt::format("port `{}` has no declaration", name));
  VELMOR_TRY_ASSIGN(ValueType type,
                    parse_value_type(spec->type, spec->dimension ? &*spec->dimension : nullptr));
  // A record, or an array of records, gets its type from port_record_type, which also looks at the
  // settings; other types stand as parsed. The items check must come before element(), which needs
  // an item type to return.
  const bool record = type.kind == ValueTypeKind::Record ||
                      (type.kind == ValueTypeKind::Array && !type.items.empty() &&
                       type.element().kind == ValueTypeKind::Record);
  if (record) return port_record_type(manifest, name, params);
  return type;
}

}  // namespace

PluginNode::PluginNode(std::shared_ptr<const PluginNodeType> type) : type_(std::move(type)) {}

// Defined here because NodeInstance is a complete type only where node_instance.hpp is included,
// and destroying the owned instance needs the complete type.
PluginNode::~PluginNode() = default;

// Keeps the context for later runs. run() takes the state store from it; with no context bound, or
// one without a store, a run carries no frame stamp and is dry.
Status PluginNode::bind(const NodeContext& context) {
  context_ = context;
  return ok();
}

// Derives the ports from the manifest and these settings, stores what run() needs, then lets the
// module's own configure export accept or refuse the settings. A bad setting, region or port type
// returns before a member is changed.
Result<NodePorts> PluginNode::configure(const toml::Value& params) {
  const Manifest& manifest = type_->manifest();

  std::vector<PortDecl> inputs;
  std::optional<PortDecl> variadic;
  std::optional<std::string> picture;
  for (const InputDecl* input : manifest_active_inputs(manifest, params)) {
    VELMOR_TRY_ASSIGN(ValueType type, input_value_type(*input, params));
    PortDecl port;
    port.name = input->name;
    // A variadic input becomes an array port and is held back, to be appended after the plain and
    // fixture ports. The `continue` also means that a variadic image input does not count as the
    // node's picture.
    if (input->variadic) {
      port.port_type = ValueType::array(std::move(type));
      port.variadic = true;
      variadic = std::move(port);
      continue;
    }
    // The first plain image input is the picture that regions refer to. The kind must be read
    // before `type` is moved from on the next line.
    if (!picture && type.kind == ValueTypeKind::Image) picture = input->name;
    port.port_type = std::move(type);
    port.required = input->required;
    inputs.push_back(std::move(port));
  }

  std::vector<NamedRegion> regions;
  for (const ParamDecl& param : manifest.param) {
    if (param.type != "region") continue;
    // A value in the settings wins over the declared default. With neither, an optional region is
    // left out and a required one is an error.
    const toml::Value* value = setting_at(params, param.path);
    if (value == nullptr && param.default_) value = &*param.default_;
    if (value == nullptr) {
      if (!param.required) continue;
      return Error(fmt::format(
          "`{}` is not set, and this node cannot run without it. Draw the area on the picture, or "
          "set `{}` in the node's settings.",
          param.path, param.path));
    }
    Result<Region> region = region_parse(*value);
    if (!region.ok()) {
      return Error::caused_by(fmt::format("parameter `{}`", param.path), region.error());
    }
    if (region->replicate) {
      return Error(fmt::format(
          "`{}.replicate` is not available to a node of your own yet. One region per parameter.",
          param.path));
    }
    // A region placed relative to a fixture adds a required input port, named by the parameter's
    // path plus kRelativeTo, through which the fixture arrives. This must be read before the
    // region is moved into the list below.
    if (region->relative_to) {
      PortDecl fixture;
      fixture.name = param.path + std::string(kRelativeTo);
      fixture.region_param = param.path;
      fixture.reference = *region->relative_to;
      fixture.port_type = ValueType::of(ValueTypeKind::Fixture);
      fixture.required = true;
      inputs.push_back(std::move(fixture));
    }
    regions.push_back(NamedRegion{param.path, std::move(region).value()});
  }
  // Checked after the loop, so only regions that have a value count: a node with an unset optional
  // region still configures without a picture.
  if (!regions.empty() && !picture) {
    return Error(
        "a region is a set of pixels of a picture, and this node reads no picture. Declare an "
        "`[[input]]` with `types = [\"image\"]`.");
  }

  std::vector<PortDecl> outputs;
  for (const std::string& name : manifest_port_names(manifest, params)) {
    PortDecl port;
    port.name = name;
    VELMOR_TRY_ASSIGN(port.port_type, output_type(manifest, name, params));
    outputs.push_back(std::move(port));
  }

  // `outputs_` is a copy because the local list is moved into the returned ports, while run()
  // needs the types to read answers. The list inputs are cleared first since configure can be
  // called again.
  settings_ = params;
  regions_ = std::move(regions);
  outputs_ = outputs;
  list_inputs_.clear();
  if (variadic) list_inputs_.push_back(variadic->name);
  picture_input_ = picture;

  // Makes the instance if there is none yet. An instance left from an earlier configure is used
  // again, so the module can see more than one configure call in its life.
  VELMOR_TRY_ASSIGN(const nlohmann::json answer,
                    call_node_export(*type_, instance_, NodeCallKind::Configure,
                                     json_text(configure_message(params))));
  (void)answer;  // a successful configure's value carries nothing

  if (variadic) inputs.push_back(std::move(*variadic));
  return node_check_ports(std::move(inputs), std::move(outputs));
}

// Builds the message, lends the pictures to the host state, calls the module and reads its answers
// while the instance that holds the answered pixels still exists.
Result<NodeAnswer> PluginNode::run(const NodeInputs& inputs) {
  const StateStore* run_state = context_ ? context_->state.get() : nullptr;
  RunMessageParts parts;
  parts.inputs = &inputs;
  parts.list_inputs = list_inputs_;
  parts.picture_input = picture_input_;
  parts.regions = regions_;
  if (run_state != nullptr) parts.frame = FrameStamp{run_state->frame_index, run_state->clock};
  parts.settings = &settings_;
  VELMOR_TRY_ASSIGN(RunMessage message, build_run_message(parts));

  // call_node_export could make the instance itself, but the pictures and the dry flag have to be
  // in its host state before the call starts.
  if (!instance_) {
    VELMOR_TRY_ASSIGN(instance_, instantiate_node(*type_));
  }
  // The table shares the pictures' pixels; the answers' `like` reads the same list after the call.
  instance_->state->pictures = message.lent;
  // Dry unless a state store is bound and it accumulates.
  instance_->state->dry = run_state == nullptr || !run_state->accumulate;
  Result<nlohmann::json> answer =
      call_node_export(*type_, instance_, NodeCallKind::Run, message.text);
  // The call drops the instance after a trap or a malformed answer, so the slot may be empty here.
  if (instance_) instance_->state->pictures.clear();  // no handle outlives the call
  if (!answer.ok()) return std::move(answer).error();

  const NodeInstance& held = *instance_;
  // Answered pixels lie in the module's memory and are read on demand by address and length. The
  // reader borrows the instance, so it must be done before the reset below.
  const AnswerContext context{
      message.placed, message.lent, [&held](std::uint64_t address, std::uint64_t length) {
        return read_answered_pixels(guest_memory(*held.instance), address, length);
      }};
  Result<NodeAnswer> pairs = read_answer_list(*answer, outputs_, type_->folder(), context);
  // Answers that do not fit the declared outputs drop the instance, and the next run starts with a
  // new one.
  if (!pairs.ok()) instance_.reset();
  return pairs;
}

}  // namespace velmor::node_host
