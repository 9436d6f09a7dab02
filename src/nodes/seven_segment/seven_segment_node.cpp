/*
 * Turns the settings into a checked state and port list, and each picture into the node's answer.
 * configure builds the new state and the ports first and stores the state last, so a refused
 * configure leaves the earlier one in force. run needs that state: it moves the region onto the
 * fixture if one is wired in, lets read_display do the reading, and hands the result to
 * reading_answer. A port that gets no value carries a message saying why.
 */
#include "nodes/seven_segment/seven_segment_node.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "base/number_text.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "graph/node_inputs.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::seven_segment {
namespace {

Result<SevenSegmentState> configure_seven_segment(const toml::Value& raw) {
  VELMOR_TRY_ASSIGN(Params p, Params::deserialize(raw));
  // The range is tested as a negated "inside", because every comparison with NaN is false: a NaN
  // certainty or skew is refused here, where a plain "below or above" test would let it through.
  if (!(p.certainty >= 0 && p.certainty <= 0.9)) {
    return Error("certainty is from 0 to 0.9, and " + number_text(p.certainty) + " is not");
  }
  if (!(std::fabs(p.skew) <= 20)) {
    return Error("skew is a lean from -20° to 20°, and " + number_text(p.skew) + "° is not");
  }
  if (p.digits < 0 || p.digits > 16) {
    return Error("digits is how many the display shows, from 1 to 16, or 0 for any; " +
                 std::to_string(p.digits) + " is neither");
  }
  VELMOR_TRY_ASSIGN(Region region,
                    with_fixed_context(region_parse(p.region), "parameter `region`"));
  if (region.replicate) {
    return Error("`region.replicate` is not available to seven_segment: one display per node.");
  }
  return SevenSegmentState{std::move(p), std::move(region)};
}

Result<NodePorts> declared_ports(const Region& region) {
  std::vector<PortDecl> inputs = {input_port("image", ValueType::of(ValueTypeKind::Image))};
  // The fixture port exists only for a region that names something it is relative to, so the port
  // list depends on the settings and has to be declared after the region is parsed.
  if (region.relative_to) {
    PortDecl fixture = input_port("region.relative_to", ValueType::of(ValueTypeKind::Fixture));
    fixture.region_param = "region";
    inputs.push_back(std::move(fixture));
  }
  const ValueType count = ValueType::f32(Dimension{.count = 1});
  std::vector<PortDecl> outputs = {
      output_port("text", ValueType::of(ValueTypeKind::String)),
      output_port("value", ValueType::f32()),
      output_port("length", ValueType::f32(Dimension{.length = 1})),
      output_port("digits_read", count),
      output_port("margin", ValueType::f32()),
      output_port("unread_at", count),
      output_port("cells", ValueType::of(ValueTypeKind::Region)),
  };
  return node_check_ports(std::move(inputs), std::move(outputs));
}

Value ratio(double v) {
  return Scalar{v, Dimension{}, false};
}

Value count_of(double v) {
  return Scalar{v, Dimension{.count = 1}, false};
}

}  // namespace

// Each case fills the ports it has a value for and leaves the others empty; the one message is
// then the reason given on all the empty ports.
NodeAnswer reading_answer(const DisplayReading& reading, const Region& placed,
                          const Params& params) {
  std::optional<Value> text, value, length, digits_read, margin, unread_at, cells;
  std::string message;
  switch (reading.kind) {
    case ReadingKind::off_picture:
      message = "the region is off the picture, so nothing was read";
      break;
    case ReadingKind::no_display:
      message =
          "the region holds no display: one grey level, or digits too faint or too small to tell "
          "from the face";
      cells = Value(placed);
      break;
    case ReadingKind::unreadable_cell:
      message = "digit " + std::to_string(reading.unread_at) +
                " from the left is not a digit, a point or a minus that can be read";
      unread_at = count_of(static_cast<double>(reading.unread_at));
      margin = ratio(reading.margin);
      cells = Value(reading.outlines);
      break;
    case ReadingKind::read: {
      margin = ratio(reading.margin);
      cells = Value(reading.outlines);
      std::string chars;
      std::int64_t digit_count = 0;
      for (const CellToken& token : reading.tokens) {
        switch (token.kind) {
          case TokenKind::digit:
          case TokenKind::small_digit:
            chars += token.digit;
            ++digit_count;
            break;
          case TokenKind::decimal_point:
            chars += '.';
            break;
          case TokenKind::minus:
            chars += '-';
            break;
        }
      }
      // A lone minus, or no tokens at all, ends here with just the margin and the cells. This exit
      // also keeps `chars.back()` below from being called on an empty string.
      if (digit_count == 0) {
        message = "no digit was read";
        break;
      }
      // Small digits count like full ones, and points and minuses do not: "-12.34" has 4 digits.
      // With `digits` at 0 the count is not checked.
      if (params.digits > 0 && digit_count != params.digits) {
        message = std::to_string(digit_count) + " digits were read and the display shows " +
                  std::to_string(params.digits);
        break;
      }
      // "12." is 12: a point with no digits after it adds nothing to the number.
      const std::string number = chars.back() == '.' ? chars.substr(0, chars.size() - 1) : chars;
      // Text that does not parse as a number gives NaN on `value`, not an absent port.
      const double v = parse_number(number).value_or(std::nan(""));
      text = Value(chars);
      value = ratio(v);
      digits_read = count_of(static_cast<double>(digit_count));
      if (params.unit == DisplayUnit::none) {
        message = "`unit` is none, so the reading is not a length";
      } else {
        message = "every digit was read";
        // The length is in millimetres, so inches are converted: a reading of 0.5 in gives 12.7.
        length =
            Scalar{params.unit == DisplayUnit::in ? v * 25.4 : v, Dimension{.length = 1}, true};
      }
      break;
    }
  }
  // The lambda holds `message` by reference and runs after the switch, so it sees the final
  // reason. It moves the value out, so each optional may go through it once.
  const auto port = [&](std::optional<Value>& v) {
    return v ? std::move(*v) : absent_none(message);
  };
  return NodeAnswer{{"text", port(text)},     {"value", port(value)},
                    {"length", port(length)}, {"digits_read", port(digits_read)},
                    {"margin", port(margin)}, {"unread_at", port(unread_at)},
                    {"cells", port(cells)}};
}

Result<NodePorts> SevenSegmentNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(SevenSegmentState state,
                    configure_seven_segment(params_without_inputs(params, {"image"})));
  // The ports are declared from the region while `state` still owns it; moving the state into
  // `state_` first would leave nothing to declare them from.
  VELMOR_TRY_ASSIGN(NodePorts ports, declared_ports(state.region));
  state_ = std::move(state);
  return ports;
}

Result<NodeAnswer> SevenSegmentNode::run(const NodeInputs& inputs) {
  VELMOR_TRY_ASSIGN(const Image* image, input_image(inputs, "image"));
  if (!state_) return Error("the seven_segment node is not configured");
  // This is a copy: the configured region stays as written, so each run places it afresh and
  // fixture movements do not add up from run to run.
  Region placed = state_->region;
  const Value fixture = input_value(inputs, "region.relative_to");
  if (const auto* f = std::get_if<Fixture>(&fixture.variant())) {
    placed = region_place(state_->region, *f);
  }
  const DisplayReading reading = read_display(image->frame, placed, state_->params);
  return reading_answer(reading, placed, state_->params);
}

std::unique_ptr<Node> new_seven_segment_node() {
  return std::make_unique<SevenSegmentNode>();
}

}  // namespace velmor::nodes::seven_segment
