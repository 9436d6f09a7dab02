#include "nodes/string_reader/string_reader_node.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "base/number_text.hpp"
#include "base/utf8.hpp"
#include "geometry/region_geometry.hpp"
#include "graph/node_inputs.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::string_reader {
namespace {

constexpr std::string_view kContextWhy =
    "A *context* is the incumbent's binary bundle of fonts, models and grammar, authored in a "
    "separate application. It is refused because it breaks the diff, breaks review, breaks "
    "version control, breaks agent editing, and forces a second program onto every user. The "
    "three things it holds are here as three things you can read: `font.file` is a sidecar of "
    "text, `[[string]]` blocks are the models, and `pattern` is the grammar.";
constexpr std::string_view kDotMatrixWhy =
    "Dot-matrix and dot-peen faces are a different segmentation problem -- the marks that make "
    "up one character are disconnected, so connected components find dots rather than letters. "
    "The incumbent redirects them to a separate node for the same reason. Not built, and it wants "
    "a dot-clustering pass in front rather than a parameter here.";
constexpr std::string_view kReadSpeed =
    "`read.speed` is not built, and it is refused rather than accepted-and-ignored. A speed dial "
    "trades against a *search*: the incumbent hunts for characters at many scales and positions. "
    "This reader segments the region once and then matches each character against every glyph in "
    "the font, which is a fixed and small amount of work, so there is no search for a dial to "
    "shorten, and a parameter that did nothing would mislead. Use `read.timeout_ms` to bound the "
    "work, which returns partial results.";
constexpr std::string_view kBuiltinWhy =
    " is not built. Standard industrial fonts (OCR-A, OCR-B, common laser faces) are the right "
    "first answer to the font problem, and what ships here is the *format* they will arrive in "
    "rather than the fonts themselves: a set of glyphs written from memory and called OCR-B would "
    "be a plausible wrong answer at its most expensive, because every character it read correctly "
    "would make the ones it read wrong harder to find. Point `font.file` at a font in the "
    "pipeline directory; `examples/assets/fonts/block.toml` is one, honestly labelled.";

// The value under `key` of a table value, or nullptr.
const toml::Value* member(const toml::Value& value, std::string_view key) {
  if (!value.is_table()) return nullptr;
  const toml::Table& table = value.as_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table.key(i) == key) return &table.value(i);
  }
  return nullptr;
}

Error not_built(std::string_view key, std::string_view why) {
  return Error("`" + std::string(key) + "` is not built. " + std::string(why));
}

// Settings this node does not offer, refused by name before anything is read.
Status refuse_unbuilt_settings(const toml::Value& params) {
  if (member(params, "context") != nullptr) return not_built("context", kContextWhy);
  if (member(params, "dot_matrix") != nullptr) return not_built("dot_matrix", kDotMatrixWhy);
  if (const toml::Value* read = member(params, "read"); read && member(*read, "speed")) {
    return Error(std::string(kReadSpeed));
  }
  if (const toml::Value* font = member(params, "font")) {
    if (const toml::Value* builtin = member(*font, "builtin"); builtin && builtin->is_string()) {
      return Error("`font.builtin = \"" + builtin->as_string() + "\"`" + std::string(kBuiltinWhy));
    }
  }
  return ok();
}

// The tests of one string model's own settings, each failing on NaN.
Status check_string_spec(const StringSpec& spec, const std::vector<StringSpec>& all) {
  const std::string& name = spec.name;
  const auto same_name =
      std::count_if(all.begin(), all.end(), [&](const StringSpec& s) { return s.name == name; });
  if (same_name > 1) {
    return Error("two string models are called '" + name +
                 "'. The name is what the result reports and what a downstream condition "
                 "compares against.");
  }
  if (spec.size.min == 0 || spec.size.min > spec.size.max) {
    return Error("string '" + name + "' has size " + std::to_string(spec.size.min) + ".." +
                 std::to_string(spec.size.max) + ", which admits nothing.");
  }
  const ScaleSpec& scale = spec.scale;
  if (!(scale.nominal > 0)) {
    return Error("string '" + name + "' has `scale.nominal = " + number_text(scale.nominal) +
                 "`. It is the size the string is expected at, as a multiple of the font's "
                 "cell, and `min`/`max` are multiples of it.");
  }
  if (!(scale.min > 0) || !(scale.max >= scale.min)) {
    return Error("string '" + name + "' has scale " + number_text(scale.min) + ".." +
                 number_text(scale.max) + ", which admits nothing.");
  }
  const CharScale& ch = scale.char_scale;
  if (!(ch.min > 0) || !(ch.min <= 1.0) || !(ch.max >= 1.0)) {
    return Error("string '" + name + "' has `scale.char` " + number_text(ch.min) + ".." +
                 number_text(ch.max) +
                 ". Character scale is measured *relative to the string's own scale*, so the "
                 "range has to contain 1.0, such as `0.9..1.1`: that is what makes it 'the "
                 "characters agree with each other' rather than a second copy of the string's "
                 "bounds.");
  }
  if (spec.score.certainty && !(*spec.score.certainty >= spec.score.acceptance)) {
    return Error("string '" + name + "' has certainty " + number_text(*spec.score.certainty) +
                 " below acceptance " + number_text(spec.score.acceptance) +
                 ", so the search would stop at a candidate it then rejects.");
  }
  return ok();
}

Result<StringModel> compile_model(const StringSpec& spec, const Font& font) {
  StringModel model;
  if (!spec.pattern) return model;
  model.pattern = *spec.pattern;
  VELMOR_TRY_ASSIGN(model.positions, with_context(compile_pattern(model.pattern),
                                                  [&] { return "in string '" + spec.name + "'"; }));
  VELMOR_CHECK(check_model_length(spec.name, spec.size.min, spec.size.max, model));
  VELMOR_CHECK(check_model_glyphs(spec.name, model, font));
  return model;
}

ValueType count_type() {
  return ValueType::f32(Dimension{.count = 1});
}

ValueType of(ValueTypeKind kind) {
  return ValueType::of(kind);
}

ValueType strings_record() {
  const ValueType ratio = ValueType::f32();
  const ValueType text = of(ValueTypeKind::String);
  const ValueType chars = ValueType::record({{"text", text},
                                             {"similarity", ratio},
                                             {"homogeneity", ratio},
                                             {"score", ratio},
                                             {"outline", of(ValueTypeKind::Region)},
                                             {"position", of(ValueTypeKind::Point)}});
  const ValueType corrections =
      ValueType::record({{"at", of(ValueTypeKind::Int)}, {"read", text}, {"corrected_to", text}});
  return ValueType::record({{"name", text},
                            {"text", text},
                            {"score", ratio},
                            {"unexplained", count_type()},
                            {"outline", of(ValueTypeKind::Region)},
                            {"position", of(ValueTypeKind::Point)},
                            {"scale", ratio},
                            {"fixture", of(ValueTypeKind::Fixture)},
                            {"chars", ValueType::array(chars)},
                            {"corrections", ValueType::array(corrections)}});
}

constexpr double kDegreesPerRadian = 57.29577951308232;

Value ratio_value(double value) {
  return Value(Scalar{value, Dimension{}, false});
}

Value text_value(char32_t character) {
  std::string text;
  utf8_append(text, character);
  return Value(std::move(text));
}

// Where the grid places a box of its cells: the box's centre on the region's own axes.
Point box_centre(const RegionGrid& grid, double left, double top, double right, double bottom) {
  return Point{(left + right) / 2.0 + grid.origin_x, (top + bottom) / 2.0 + grid.origin_y};
}

Value box_outline(const RegionGrid& grid, double left, double top, double right, double bottom) {
  Region outline;
  outline.shapes.emplace_back(ShapeOp::Add, Rect{box_centre(grid, left, top, right, bottom),
                                                 right - left, bottom - top, 0});
  outline.pose = grid.pose;
  return Value(std::move(outline));
}

// Where a string's first character sits in picture pixels.
Point first_position(const RegionGrid& grid, const StringRead& read) {
  const CharRead& c = read.chars.front();
  return transform_apply(grid.pose, box_centre(grid, c.left, c.top, c.right, c.bottom));
}

Value string_record(const StringRead& read, const RegionGrid& grid, double angle,
                    const Units& units) {
  double left = read.chars.front().left;
  double top = read.chars.front().top;
  double right = read.chars.front().right;
  double bottom = read.chars.front().bottom;
  Array chars;
  for (const CharRead& c : read.chars) {
    left = std::min(left, c.left);
    top = std::min(top, c.top);
    right = std::max(right, c.right);
    bottom = std::max(bottom, c.bottom);
    const Point at = transform_apply(grid.pose, box_centre(grid, c.left, c.top, c.right, c.bottom));
    chars.items.emplace_back(
        Record{{{"text", text_value(c.character)},
                {"similarity", ratio_value(c.similarity)},
                {"homogeneity", ratio_value(c.homogeneity)},
                {"score", ratio_value((c.similarity + c.homogeneity) / 2.0)},
                {"outline", box_outline(grid, c.left, c.top, c.right, c.bottom)},
                {"position", Value(PointValue{at, units})}}});
  }
  Array corrections;
  for (const Correction& c : read.corrections) {
    corrections.items.emplace_back(Record{{{"at", Value(static_cast<std::int64_t>(c.at))},
                                           {"read", text_value(c.read)},
                                           {"corrected_to", text_value(c.corrected_to)}}});
  }
  const Point position = first_position(grid, read);
  return Value(Record{{{"name", Value(read.name)},
                       {"text", Value(read.text)},
                       {"score", ratio_value(read.score)},
                       {"unexplained", count_value(read.unexplained)},
                       {"outline", box_outline(grid, left, top, right, bottom)},
                       {"position", Value(PointValue{position, units})},
                       {"scale", ratio_value(read.scale)},
                       {"fixture", Value(Fixture{position.x, position.y, angle, false, {}})},
                       {"chars", Value(std::move(chars))},
                       {"corrections", Value(std::move(corrections))}}});
}

}  // namespace

Result<StringReaderState> configure_string_reader(const toml::Value& params) {
  VELMOR_CHECK(refuse_unbuilt_settings(params));
  VELMOR_TRY_ASSIGN(Params settings, read_node_params("string_reader", params, read_params));
  if (settings.string.empty()) {
    return Error(
        "string_reader needs at least one `[[node.params.string]]` to look for. A reader with no "
        "string models reports absence on every frame, which is a working pipeline that inspects "
        "nothing.");
  }
  const double contrast = settings.read.min_contrast;
  if (!(contrast > 0)) {
    return Error(
        "read.min_contrast is the intensity difference a character must show against its "
        "background, in grey levels, and every pair of pixels differs by something. A threshold "
        "of " +
        number_text(contrast) + " finds characters in a blank label.");
  }
  StringReaderState state;
  VELMOR_TRY_ASSIGN(state.font, load_font(settings.font.file));
  state.models.reserve(settings.string.size());
  for (const StringSpec& spec : settings.string) {
    VELMOR_CHECK(check_string_spec(spec, settings.string));
    VELMOR_TRY_ASSIGN(StringModel model, compile_model(spec, state.font));
    state.models.push_back(std::move(model));
  }
  VELMOR_TRY_ASSIGN(state.region, with_fixed_context(region_parse(settings.region),
                                                     "parsing string_reader region"));
  state.params = std::move(settings);
  return state;
}

Result<NodePorts> string_reader_ports(const StringReaderState& state) {
  std::vector<PortDecl> inputs = {input_port("image", of(ValueTypeKind::Image))};
  if (state.region.relative_to) {
    PortDecl fixture = input_port("region.relative_to", of(ValueTypeKind::Fixture));
    fixture.region_param = "region";
    fixture.reference = *state.region.relative_to;
    inputs.push_back(std::move(fixture));
  }
  const ValueType ratio = ValueType::f32();
  std::vector<PortDecl> outputs = {
      output_port("read_status", ValueType::enumeration("read_status")),
      output_port("verdict", of(ValueTypeKind::Status)),
      output_port("found", of(ValueTypeKind::Bool)),
      output_port("count", count_type()),
      output_port("text", of(ValueTypeKind::String)),
      output_port("score", ratio),
      output_port("scale", ratio),
      output_port("unexplained", count_type()),
      output_port("corrected", count_type()),
      output_port("position", of(ValueTypeKind::Point)),
      output_port("fixture", of(ValueTypeKind::Fixture)),
      output_port("strings", ValueType::array(strings_record())),
      output_port("region", of(ValueTypeKind::Region)),
  };
  return node_check_ports(std::move(inputs), std::move(outputs));
}

Result<NodePorts> StringReaderNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(StringReaderState state,
                    configure_string_reader(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(NodePorts ports, string_reader_ports(state));
  state_ = std::move(state);
  return ports;
}

NodeAnswer string_reader_answer(const ReadOutcome& outcome, const Region& placed,
                                const Units& units) {
  const std::size_t n = outcome.strings.size();
  const bool read = n > 0 && outcome.grid.has_value();
  const std::string reason = outcome.reason.value_or("no string was read");
  const auto absent = [&](std::string_view noun) {
    return absent_none("no string was read, so there is no " + std::string(noun) + ": " + reason);
  };
  const Transform& m = placed.pose;
  const double angle = std::atan2(-m.m[1][0], m.m[0][0]) * kDegreesPerRadian;
  Verdict verdict = Verdict::fail;
  if (read && outcome.status == ReadStatus::ok) verdict = Verdict::pass;
  if (read && outcome.status == ReadStatus::timeout) verdict = Verdict::warn;
  NodeAnswer answer;
  answer.push_back(
      {"read_status", Value(DomainStatus{"read_status", read_status_word(outcome.status)})});
  answer.push_back({"verdict", Value(verdict)});
  answer.push_back({"found", Value(read)});
  answer.push_back({"count", count_value(read ? n : 0)});
  Array strings;
  if (read) {
    const StringRead& s = outcome.strings.front();
    const Point position = first_position(*outcome.grid, s);
    answer.push_back({"text", Value(s.text)});
    answer.push_back({"score", ratio_value(s.score)});
    answer.push_back({"scale", ratio_value(s.scale)});
    answer.push_back({"unexplained", count_value(s.unexplained)});
    answer.push_back({"corrected", count_value(s.corrections.size())});
    answer.push_back({"position", Value(PointValue{position, units})});
    answer.push_back({"fixture", Value(Fixture{position.x, position.y, angle, false, {}})});
    strings.items.reserve(n);
    for (const StringRead& each : outcome.strings) {
      strings.items.push_back(string_record(each, *outcome.grid, angle, units));
    }
  } else {
    answer.push_back({"text", absent("text")});
    answer.push_back({"score", absent("score")});
    answer.push_back({"scale", absent("scale")});
    answer.push_back({"unexplained", absent("count of unread characters")});
    answer.push_back({"corrected", absent("correction count")});
    answer.push_back({"position", absent("position")});
    answer.push_back({"fixture", absent("fixture")});
  }
  answer.push_back({"strings", Value(std::move(strings))});
  answer.push_back({"region", Value(placed)});
  return answer;
}

Result<NodeAnswer> StringReaderNode::run(const NodeInputs& inputs) {
  VELMOR_TRY_ASSIGN(const Image* image, input_image(inputs, "image"));
  if (!state_) return Error("the string_reader node is not configured");
  const StringReaderState& state = *state_;
  Region placed = state.region;
  const Value fixture = input_value(inputs, "region.relative_to");
  if (const auto* f = std::get_if<Fixture>(&fixture.variant())) {
    placed = region_place(state.region, *f);
  }
  const ReadOutcome outcome = read_strings(image->frame, placed, state.params.read,
                                           state.params.string, state.models, state.font, clock_);
  return string_reader_answer(outcome, placed, image_view(*image));
}

std::unique_ptr<Node> new_string_reader_node() {
  return std::make_unique<StringReaderNode>();
}

}  // namespace velmor::nodes::string_reader
