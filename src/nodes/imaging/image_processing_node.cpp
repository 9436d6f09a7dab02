#include "nodes/imaging/image_processing_node.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "imaging/image_chain.hpp"
#include "nodes/imaging/image_op_checks.hpp"
#include "nodes/imaging/image_op_reader.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {
namespace {

// The record read only from a table: an array in its place is refused like any other value that
// is no table, not read as the record's fields by position.
template <typename R>
auto table_only(toml::RecordReader<R> reader) {
  return [reader = std::move(reader)](const toml::Value& value, toml::Source source) -> Result<R> {
    if (value.is_array())
      return toml::invalid_type(toml::describe_found(value, source), reader.expected());
    return reader(value, source);
  };
}

// The settings table: `op` and `output` only (the wiring of the `image` input is the loader's to
// read), keys in ascending byte order.
const auto& image_processing_params_reader() {
  static const auto reader = table_only(
      toml::RecordReader<ImageProcessingParams>("Params")
          .optional("op", &ImageProcessingParams::op, read_op_list)
          .optional("output", &ImageProcessingParams::output,
                    table_only(toml::RecordReader<OutputSettings>("Output")
                                   .optional("depth", &OutputSettings::depth, toml::read_string)
                                   .refuse_unknown_fields()))
          .refuse_unknown_fields());
  return reader;
}

// A reading refusal as the decoder words it: its message, and when it lies under a key the line
// "in `{path}`" ended by a line break; the context "parsing image_processing params".
Error decoding_failure(const Error& error) {
  std::string text = toml::message_under_keys(error);
  if (!error.key_path().empty()) text += "\n";
  return Error(std::move(text), ErrorKind::TomlRecord).context("parsing image_processing params");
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

Result<ImageProcessingParams> read_image_processing_params(const toml::Value& params) {
  auto read = toml::read_settings(params, image_processing_params_reader());
  if (!read.ok()) return decoding_failure(read.error());
  return std::move(read).value();
}

Result<NodePorts> ImageProcessingNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(const ImageProcessingParams settings,
                    read_image_processing_params(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(std::vector<imaging::Op> ops, checked_ops(settings.op));
  const std::string& depth = settings.output.depth;
  if (depth != "auto" && depth != "u8")
    return Error(fmt::format(
        "output.depth = \"{}\" is not supported yet; this engine works in 8-bit. Write \"auto\" "
        "or omit it. Wider depths arrive with the tools that need them.",
        depth));
  ops_ = std::move(ops);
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
  const auto* picture = value_get_if<Image>(&given.variant());
  if (picture == nullptr) return not_an_image();
  return chain_answer(imaging::run_chain(ops_, *picture));
}

Result<NodeAnswer> ImageProcessingNode::run_handed(NodeInputs&& inputs,
                                                   std::span<const std::string> unread) {
  Result<Image> picture = take_input_image(inputs, "image");
  if (!picture.ok()) return not_an_image();
  // The stages nobody reads keep no pixels, so each operation may write over the one before.
  std::vector<bool> stage_pixels(ops_.size(), true);
  for (std::size_t i = 0; i < ops_.size(); ++i)
    stage_pixels[i] = std::ranges::find(unread, fmt::format("stage{}", i + 1)) == unread.end();
  return chain_answer(imaging::run_chain(ops_, std::move(picture.value()), stage_pixels));
}

Error ImageProcessingNode::not_an_image() {
  return Error("image_processing's `image` input was not an image");
}

NodeAnswer ImageProcessingNode::chain_answer(const imaging::ChainRun& chain) const {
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
