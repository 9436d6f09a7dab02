#include "nodes/imaging/image_processing_node.hpp"

#include <fmt/format.h>

#include "imaging/image_chain.hpp"
#include "nodes/node_params.hpp"
#include "toml/record_messages.hpp"

namespace velmor::nodes {
namespace {

using imaging::DecodeError;

Error decoding_failure(const DecodeError& error) {
  return Error(error.text(), ErrorKind::TomlRecord).context("parsing image_processing params");
}

struct Params {
  std::vector<imaging::Op> ops;
  std::string depth = "auto";
};

// The settings table: `op` and `output` only (beside the `image` input's wiring), keys in
// ascending byte order.
std::variant<Params, DecodeError> decode_params(const toml::Value& params) {
  Params out;
  if (!params.is_table())
    return DecodeError{
        toml::invalid_type(toml::describe_found(params, toml::Source::Settings), "struct Params")
            .root(),
        {}};
  const toml::Table& table = params.as_table();
  for (std::size_t i : table.sorted()) {
    const std::string& key = table.key(i);
    const toml::Value& value = table.value(i);
    // The wiring of the `image` input stands among the settings; it is the loader's to read.
    if (key == "image") continue;
    if (key == "op") {
      auto ops = imaging::decode_op_list(value);
      if (auto* error = std::get_if<DecodeError>(&ops)) return *error;
      out.ops = std::move(std::get<std::vector<imaging::Op>>(ops));
    } else if (key == "output") {
      if (!value.is_table())
        return DecodeError{
            toml::invalid_type(toml::describe_found(value, toml::Source::Settings), "struct Output")
                .root(),
            {"output"}};
      const toml::Table& output = value.as_table();
      for (std::size_t k : output.sorted()) {
        if (output.key(k) != "depth")
          return DecodeError{toml::unknown_field(output.key(k), {"depth"}).root(), {"output"}};
        const toml::Value& depth = output.value(k);
        if (depth.is_string())
          out.depth = depth.as_string();
        else if (depth.is_datetime())
          out.depth = depth.as_datetime().text;
        else
          return DecodeError{
              toml::invalid_type(toml::describe_found(depth, toml::Source::Settings), "a string")
                  .root(),
              {"output", "depth"}};
      }
    } else {
      return DecodeError{toml::unknown_field(key, {"op", "output"}).root(), {}};
    }
  }
  return out;
}

Region whole_picture(const Frame& frame) {
  Rect rect;
  rect.center = Point{frame.width() / 2.0, frame.height() / 2.0};
  rect.width = frame.width();
  rect.height = frame.height();
  Region region;
  region.shapes.push_back({ShapeOp::Add, rect});
  return region;
}

}  // namespace

Result<NodePorts> ImageProcessingNode::configure(const toml::Value& params) {
  auto decoded = decode_params(params);
  if (auto* error = std::get_if<DecodeError>(&decoded)) return decoding_failure(*error);
  Params settings = std::move(std::get<Params>(decoded));
  VELMOR_CHECK(imaging::check_ops(settings.ops));
  if (settings.depth != "auto" && settings.depth != "u8")
    return Error(fmt::format(
        "output.depth = \"{}\" is not supported yet; this engine works in 8-bit. Write \"auto\" "
        "or omit it. Wider depths arrive with the tools that need them.",
        settings.depth));
  ops_ = std::move(settings.ops);
  const ValueType image = ValueType::of(ValueTypeKind::Image);
  std::vector<PortDecl> outputs = {
      output_port("image", image), output_port("region", ValueType::of(ValueTypeKind::Region)),
      output_port("auto_threshold_low", ValueType::f32(Dimension{.intensity = 1}))};
  for (std::size_t i = 0; i < ops_.size(); ++i)
    outputs.push_back(output_port(fmt::format("stage{}", i + 1), image));
  return node_check_ports({input_port("image", image)}, std::move(outputs));
}

Result<NodeAnswer> ImageProcessingNode::run(const NodeInputs& inputs) {
  const Value given = input_value(inputs, "image");
  const auto* picture = std::get_if<Image>(&given.variant());
  if (picture == nullptr) return Error("image_processing's `image` input was not an image");
  VELMOR_TRY_ASSIGN(imaging::ChainRun chain, imaging::run_chain(ops_, *picture));
  NodeAnswer answer;
  const Value stopped = chain.stopped ? absent_none(*chain.stopped) : Value();
  answer.push_back({"image", chain.stopped ? stopped : Value(chain.current)});
  answer.push_back({"region", Value(whole_picture(chain.current.frame))});
  answer.push_back({"auto_threshold_low",
                    chain.chosen_level
                        ? Value(Scalar{*chain.chosen_level, Dimension{.intensity = 1}, false})
                        : Value(Absence{AbsentReason::none, std::nullopt})});
  for (std::size_t i = 0; i < ops_.size(); ++i)
    answer.push_back({fmt::format("stage{}", i + 1),
                      i < chain.stages.size() ? Value(chain.stages[i]) : stopped});
  return answer;
}

std::unique_ptr<Node> new_image_processing_node() {
  return std::make_unique<ImageProcessingNode>();
}

}  // namespace velmor::nodes
