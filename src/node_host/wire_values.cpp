/*
 * Turns values into tagged JSON for a node and turns the node's JSON answers back into values. On
 * the way out, encode_input_value recurses through lists and records and appends each picture to a
 * shared LentPictures list, sending its index in place of pixels. On the way back,
 * decode_port_answer runs a Decoder over the answer and then compares the result with the port's
 * declared type. A picture answer can name a lent index to inherit that picture's properties, so
 * the decoding context needs the same list in the same order. Malformed answers come back as Error
 * results whose text says what was expected.
 */
#include "node_host/wire_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "node_host/wire_regions.hpp"

namespace velmor::node_host {
namespace {

using Json = nlohmann::json;

// Builds the one-key object that carries a value's kind, so the integer 5 travels as {"int": 5}.
// Decoder::decode relies on there being exactly one key.
Json tagged(std::string_view kind, Json body) {
  Json object = Json::object();
  object[std::string(kind)] = std::move(body);
  return object;
}

Json optional_real(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Error refused_input(const Value& value) {
  return Error(fmt::format(
      "a node of your own cannot be handed a {} yet. Its inputs are numbers, true or false, text, "
      "points, fixtures, pictures, verdicts, and lists and records of those.",
      value_type_name(value_type(value))));
}

// These are the kinds that encode_input_value refuses. The two lists have to agree: a kind refused
// there but not named here would make encode_list_entry_value fail instead of sending a
// placeholder.
bool is_unhanded_kind(ValueKind kind) {
  return kind == ValueKind::Region || kind == ValueKind::Transform || kind == ValueKind::LabelMap;
}

bool is_whole(const Json& value) {
  return value.is_number_integer();  // signed and unsigned integers, never reals
}

// A JSON integer that is 0 or more.
std::optional<std::uint64_t> non_negative_integer(const Json* value) {
  // Accepting a null pointer lets callers pass json_member's result straight in, so a missing
  // member and one of the wrong type both give nullopt.
  if (value == nullptr) return std::nullopt;
  // Unsigned is tested first because is_number_integer is also true for unsigned numbers, and
  // reading one above the int64 maximum as signed would turn it negative.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    // A JSON number built in code from a signed integer keeps its signed type even when it is 5,
    // so the sign has to be checked here. A real such as 5.0 fails both type tests and gives
    // nullopt.
    if (number >= 0) return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

Error not_a_number(std::string_view name) {
  return Error(fmt::format("`{}` is a number", name));
}

// Absence counts as false, and so does anything that is not a JSON boolean, such as 1 or the text
// "true".
bool truth_or_false(const Json* value) {
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Works in three steps: settle the channel count, take the sides either from a lent picture or
// from the answer, then fetch channels * width * height bytes at `ptr` and build a new frame from
// them.
Result<Value> decode_image(const Json& body, const AnswerContext& context) {
  std::uint32_t channels = 1;
  // A missing `channels`, or one that is not a non-negative integer, leaves the count at 1. An
  // integer other than 1 or 3 is refused.
  if (auto wanted = non_negative_integer(json_member(body, "channels"))) {
    if (*wanted != 1 && *wanted != 3) {
      return Error(fmt::format("a picture has 1 or 3 channels, not {}", *wanted));
    }
    channels = static_cast<std::uint32_t>(*wanted);
  }
  const auto ptr = non_negative_integer(json_member(body, "ptr"));
  if (!ptr) return Error("an answered picture has a `ptr`");

  Image image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // `like` is a handle given out by lend_picture. With three pictures lent, 0 to 2 are valid and 3
  // is refused.
  if (auto like = non_negative_integer(json_member(body, "like"))) {
    if (*like >= context.lent.size()) {
      return Error(fmt::format("no picture {} was handed to the node", *like));
    }
    // The whole picture is copied so that what it holds besides the frame, such as mm_per_px,
    // carries over to the answer. The frame itself is replaced below, and any `width` or `height`
    // in the answer is not read.
    image = context.lent[*like];
    width = image.frame.width();
    height = image.frame.height();
  } else {
    VELMOR_TRY_ASSIGN(width, read_picture_side(body, "width"));
    VELMOR_TRY_ASSIGN(height, read_picture_side(body, "height"));
  }
  // Sides are at most 65536 and channels 3, so the count fits 64 bits with room to spare.
  const std::uint64_t length = std::uint64_t{channels} * width * height;
  // An empty std::function throws when called, so a context without a pixel reader is turned into
  // an ordinary error first.
  if (!context.read_pixels)
    return Error("an answered picture's pixels are outside the node's memory");
  VELMOR_TRY_ASSIGN(auto pixels, context.read_pixels(*ptr, length));
  VELMOR_TRY_ASSIGN(
      image.frame,
      Frame::create(width, height, channels == 3 ? FrameFormat::Rgb8 : FrameFormat::Mono8,
                    std::move(pixels)));
  return Value(std::move(image));
}

// Recursive reader for one answer. decode picks a branch by the key, and the array and record
// branches call decode again with depth + 1, which keeps the recursion bounded.
class Decoder {
 public:
  explicit Decoder(const AnswerContext& context) : context_(context) {}

  Result<Value> decode(const Json& answer, int depth) {
    // Null is handled before the depth test, so a null is accepted even one level below the
    // deepest permitted value.
    if (answer.is_null()) return absent_none("the node found nothing");
    if (!answer.is_object() || answer.size() != 1) {
      return Error(
          "every value is an object with one key naming its kind, or null for nothing found");
    }
    // The outermost value has depth 1, so a list at depth kAnswerValueDepth may exist but any
    // non-null element in it is refused. Without this limit the node's answer would decide how
    // deep the call stack grows.
    if (depth > kAnswerValueDepth) {
      return Error(fmt::format(
          "an answered value is nested more than {} deep; a node may answer values nested that "
          "deep at most",
          kAnswerValueDepth));
    }
    const std::string& key = answer.begin().key();
    const Json& body = answer.begin().value();
    if (key == "absent") {
      if (!body.is_string()) return Error("`absent` carries the reason as text");
      return Value(Absence{AbsentReason::not_applicable, body.get<std::string>()});
    }
    if (key == "bool") {
      if (!body.is_boolean()) return Error("`bool` is true or false");
      return Value(body.get<bool>());
    }
    if (key == "int") return decode_int(body);
    if (key == "scalar") return decode_scalar(body);
    if (key == "str") {
      if (!body.is_string()) return Error("`str` is text");
      return Value(body.get<std::string>());
    }
    if (key == "point") return decode_point(body);
    if (key == "fixture") return decode_fixture(body);
    if (key == "status") return decode_status(body);
    if (key == "image") return decode_image(body, context_);
    if (key == "array") return decode_array(body, depth);
    if (key == "record") return decode_record(body, depth);
    // `region_param` and `shapes` are two spellings that both yield a Region. The first is
    // resolved against the regions in the context, while the second is decoded from its body
    // alone.
    if (key == "region_param") {
      VELMOR_TRY_ASSIGN(Region region, decode_region_param(body, context_.regions));
      return Value(std::move(region));
    }
    if (key == "shapes") {
      VELMOR_TRY_ASSIGN(Region region, decode_region_shapes(body));
      return Value(std::move(region));
    }
    return Error(fmt::format("`{}` is not a kind of value a node can answer with", key));
  }

 private:
  static Result<Value> decode_int(const Json& body) {
    // JSON can hold unsigned numbers that int64 cannot. 9223372036854775807 is accepted, while
    // 9223372036854775808 drops through to the error instead of wrapping to a negative value.
    if (body.is_number_unsigned()) {
      const auto number = body.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value(static_cast<std::int64_t>(number));
      }
    } else if (body.is_number_integer()) {
      return Value(body.get<std::int64_t>());
    }
    return Error("`int` is a whole number");
  }

  static Result<Value> decode_scalar(const Json& body) {
    Scalar scalar;
    VELMOR_TRY_ASSIGN(scalar.value, read_number(body, "value"));
    // A missing `dim` is passed on as null, which read_dimension_exponents refuses, so a scalar
    // must state its dimension. A missing `cal` just means not calibrated.
    const Json* dim = json_member(body, "dim");
    VELMOR_TRY_ASSIGN(scalar.dim, read_dimension_exponents(dim ? *dim : Json()));
    scalar.calibrated = truth_or_false(json_member(body, "cal"));
    return Value(scalar);
  }

  static Result<Value> decode_point(const Json& body) {
    const Json* at = json_member(body, "at");
    if (at == nullptr || !at->is_array() || at->size() != 2) return Error("`at` is [x, y]");
    if (!json_is_number((*at)[0])) return not_a_number("x");
    if (!json_is_number((*at)[1])) return not_a_number("y");
    PointValue point;
    point.point = Point{json_number((*at)[0]), json_number((*at)[1])};
    // The scale is optional: when it is missing, null or not a number, the point keeps its default
    // units and no error is raised. encode_input_value writes null here for a point without a
    // scale.
    if (const Json* scale = json_member(body, "mm_per_px"); scale && json_is_number(*scale)) {
      point.units.mm_per_px = json_number(*scale);
    }
    return Value(point);
  }

  static Result<Value> decode_fixture(const Json& body) {
    Fixture fixture;
    VELMOR_TRY_ASSIGN(fixture.x, read_number(body, "x"));
    VELMOR_TRY_ASSIGN(fixture.y, read_number(body, "y"));
    VELMOR_TRY_ASSIGN(fixture.angle, read_number(body, "angle"));
    fixture.ambiguous = truth_or_false(json_member(body, "ambiguous"));
    return Value(std::move(fixture));
  }

  static Result<Value> decode_status(const Json& body) {
    if (body.is_string()) {
      const auto& word = body.get_ref<const std::string&>();
      // Comparing with verdict_word, which the encoder also uses, keeps the spelling the same in
      // both directions. The match is exact, so "Pass" is refused.
      for (Verdict verdict : {Verdict::pass, Verdict::warn, Verdict::fail, Verdict::none}) {
        if (word == verdict_word(verdict)) return Value(verdict);
      }
    }
    return Error(R"(a verdict is "pass", "warn", "fail" or "none")");
  }

  Result<Value> decode_array(const Json& body, int depth) {
    if (!body.is_array()) return Error("`array` is a list");
    Array array;
    array.items.reserve(body.size());
    for (const Json& element : body) {
      // One bad element makes the whole list fail, and the items decoded so far are dropped.
      VELMOR_TRY_ASSIGN(Value item, decode(element, depth + 1));
      array.items.push_back(std::move(item));
    }
    return Value(std::move(array));
  }

  // Fields keep the order of the list, and repeated names are kept as separate fields. Entries
  // after the second in a pair are ignored.
  Result<Value> decode_record(const Json& body, int depth) {
    if (!body.is_array()) return Error("`record` is a list of [name, value]");
    Record record;
    record.fields.reserve(body.size());
    for (const Json& pair : body) {
      // The emptiness test must come before pair[0], because indexing past the end of a const JSON
      // array is undefined.
      if (!pair.is_array() || pair.empty() || !pair[0].is_string()) {
        return Error("a record field's name is text");
      }
      // The field starts out absent, so a pair holding just a name, such as ["width"], decodes to
      // an absent field rather than an error.
      RecordField field{pair[0].get<std::string>(), absent_none("the node found nothing")};
      if (pair.size() >= 2) {
        VELMOR_TRY_ASSIGN(field.value, decode(pair[1], depth + 1));
      }
      record.fields.push_back(std::move(field));
    }
    return Value(std::move(record));
  }

  // Held by reference, so the context must outlive the decoder. decode_answer_value uses the
  // decoder within a single expression.
  const AnswerContext& context_;
};

}  // namespace

// The handle is the picture's position in the list: the first picture lent gets 0, the next 1.
// Removing or reordering entries would make handles already sent point at other pictures.
std::uint64_t lend_picture(LentPictures& lent, const Image& picture) {
  lent.push_back(picture);
  return lent.size() - 1;
}

// Copies the bytes out, so the result does not depend on the node's memory staying mapped or
// unchanged afterwards.
Result<std::vector<std::uint8_t>> read_answered_pixels(std::span<const std::uint8_t> memory,
                                                       std::uint64_t address,
                                                       std::uint64_t length) {
  // The sum address + length could wrap round in 64 bits, so the length is compared with the room
  // left instead. The first test keeps that subtraction from going below zero. With 100 bytes of
  // memory and address 90, a length of 10 passes and 11 is refused.
  if (address > memory.size() || length > memory.size() - address) {
    return Error("an answered picture's pixels are outside the node's memory");
  }
  const auto* first = memory.data() + address;
  return std::vector<std::uint8_t>(first, first + length);
}

// The result points into `object` and is valid only while that object lives unchanged. A
// non-object gives null just as a missing name does, so callers need one test for both.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

Result<double> read_number(const nlohmann::json& object, std::string_view name) {
  const Json* found = json_member(object, name);
  if (found == nullptr || !json_is_number(*found)) return not_a_number(name);
  return json_number(*found);
}

bool json_is_number(const nlohmann::json& value) {
  return value.is_number();
}

// Callers check json_is_number first, since get<double> throws on other JSON types. Integers
// beyond 2^53 may be rounded.
double json_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  return value.get<double>();
}

// Recurses through lists and records, and the first value that cannot be handed over makes the
// whole call fail. Pictures lent before such a failure stay in `lent`.
Result<nlohmann::json> encode_input_value(const Value& value, LentPictures& lent) {
  switch (value.kind()) {
    case ValueKind::Absent:
      // The reason for the absence is not sent. If the node returns this null, decode gives an
      // absence with its own wording.
      return Json(nullptr);
    case ValueKind::Bool:
      return tagged("bool", std::get<bool>(value));
    case ValueKind::Int:
      return tagged("int", std::get<std::int64_t>(value));
    case ValueKind::Scalar: {
      const auto& scalar = std::get<Scalar>(value);
      const Dimension& d = scalar.dim;
      // A brace list whose items are all pairs starting with text becomes a JSON object, while the
      // five plain integers become an array. Their order must match the one
      // read_dimension_exponents reads.
      Json body = {
          {"cal", scalar.calibrated},
          {"dim", {int{d.length}, int{d.angle}, int{d.time}, int{d.intensity}, int{d.count}}},
          {"value", scalar.value}};
      return tagged("scalar", std::move(body));
    }
    case ValueKind::Str:
      return tagged("str", std::get<std::string>(value));
    case ValueKind::DomainStatus:
      // Goes out as plain text under `str`, so a node that echoes it back yields a Str value and
      // not a DomainStatus.
      return tagged("str", value_get<DomainStatus>(value).value);
    case ValueKind::Point: {
      const auto& point = std::get<PointValue>(value);
      Json body = {{"at", {point.point.x, point.point.y}},
                   {"mm_per_px", optional_real(point.units.mm_per_px)}};
      return tagged("point", std::move(body));
    }
    case ValueKind::Fixture: {
      const auto& fixture = std::get<Fixture>(value);
      Json body = {{"ambiguous", fixture_ambiguous(fixture)},
                   {"angle", fixture.angle},
                   {"x", fixture.x},
                   {"y", fixture.y}};
      return tagged("fixture", std::move(body));
    }
    case ValueKind::Image: {
      const auto& image = value_get<Image>(value);
      // Just the handle and the picture's measurements go into the JSON. The node can send the
      // handle back as `like`.
      const std::uint64_t handle = lend_picture(lent, image);
      Json body = {{"channels", image.frame.channels()},
                   {"handle", handle},
                   {"height", image.frame.height()},
                   {"mm_per_px", optional_real(image.mm_per_px)},
                   {"width", image.frame.width()}};
      return tagged("image", std::move(body));
    }
    case ValueKind::Status:
      return tagged("status", std::string(verdict_word(std::get<Verdict>(value))));
    case ValueKind::RunStatus:
      return tagged("run_status", std::string(run_status_word(std::get<RunStatus>(value))));
    case ValueKind::Array: {
      // Starting from an explicit array makes an empty list encode as [], where a default Json
      // would be null.
      Json items = Json::array();
      for (const Value& item : std::get<Array>(value).items) {
        VELMOR_TRY_ASSIGN(Json encoded, encode_input_value(item, lent));
        items.push_back(std::move(encoded));
      }
      return tagged("array", std::move(items));
    }
    case ValueKind::Record: {
      // A list of [name, value] pairs keeps field order and repeated names, neither of which a
      // JSON object would preserve.
      Json pairs = Json::array();
      for (const RecordField& field : std::get<Record>(value).fields) {
        VELMOR_TRY_ASSIGN(Json encoded, encode_input_value(field.value, lent));
        pairs.push_back(Json::array({field.name, std::move(encoded)}));
      }
      return tagged("record", std::move(pairs));
    }
    case ValueKind::Region:
    case ValueKind::Transform:
    case ValueKind::LabelMap:
      break;
  }
  return refused_input(value);
}

// Replaces an entry of an unhanded kind with its type name under `other`, so it does not fail the
// call. Just the entry itself is tested: a region nested inside a list or record is still refused
// by encode_input_value.
Result<nlohmann::json> encode_list_entry_value(const Value& value, LentPictures& lent) {
  if (is_unhanded_kind(value.kind())) {
    return tagged("other", value_type_name(value_type(value)));
  }
  return encode_input_value(value, lent);
}

// The declared type plays no part in decoding, since the answer's own tags decide the kind.
// Checking against the declaration is left to decode_port_answer.
Result<Value> decode_answer_value(const nlohmann::json& answer, const ValueType& /*declared*/,
                                  const AnswerContext& context) {
  return Decoder(context).decode(answer, 1);
}

Result<Value> decode_port_answer(const nlohmann::json& answer, const ValueType& declared,
                                 const AnswerContext& context) {
  VELMOR_TRY_ASSIGN(Value value, decode_answer_value(answer, declared, context));
  // An absent answer satisfies every declared type, so a node may report finding nothing on any
  // port.
  if (value.is_absent() || answer_fits_type(value, declared)) return value;
  return Error(fmt::format("it is declared {} in node.toml, and the node answered with {}",
                           value_type_name(declared), value_type_name(value_type(value))));
}

// Scalars declared F32 must match the declared dimension exactly. Lists are checked item by item,
// so [scalar, null] fits when the scalar does, and an empty list fits any list type. Everything
// else is left to type_accepts.
bool answer_fits_type(const Value& value, const ValueType& declared) {
  if (value.kind() == ValueKind::Scalar && declared.kind == ValueTypeKind::F32) {
    return std::get<Scalar>(value).dim == declared.dim;
  }
  if (value.kind() == ValueKind::Array && declared.kind == ValueTypeKind::Array) {
    return std::all_of(std::get<Array>(value).items.begin(), std::get<Array>(value).items.end(),
                       [&](const Value& item) {
                         return item.is_absent() || answer_fits_type(item, declared.element());
                       });
  }
  return type_accepts(value_type(value), declared);
}

Result<Dimension> read_dimension_exponents(const nlohmann::json& dim) {
  if (!dim.is_array() || dim.size() != 5) {
    return Error("`dim` is five exponents: length, angle, time, intensity, count");
  }
  std::int8_t exponents[5] = {};
  for (std::size_t i = 0; i < 5; ++i) {
    // An entry that is not a number leaves its exponent at 0 and does not refuse the dimension.
    if (!json_is_number(dim[i])) continue;
    // Fractions are cut towards zero and the result is held to the int8 range, so 2.9 becomes 2,
    // -2.9 becomes -2 and 300 becomes 127. Converting an out-of-range double to int8 would be
    // undefined.
    const double whole = std::clamp(std::trunc(json_number(dim[i])), -128.0, 127.0);
    exponents[i] = static_cast<std::int8_t>(whole);
  }
  return Dimension{exponents[0], exponents[1], exponents[2], exponents[3], exponents[4]};
}

// The side has to be a JSON integer, so 640 is accepted while 640.0 is refused. A missing side, 0
// and 65537 all give the same error. The upper bound also limits the pixel count worked out in
// decode_image.
Result<std::uint32_t> read_picture_side(const nlohmann::json& object, std::string_view name) {
  const Json* side = json_member(object, name);
  if (side != nullptr && is_whole(*side)) {
    if (auto number = non_negative_integer(side); number && *number >= 1 && *number <= 65536) {
      return static_cast<std::uint32_t>(*number);
    }
  }
  return Error(fmt::format("a new picture says its `{}`, 1 to 65536", name));
}

Result<std::pair<double, double>> read_number_pair(const nlohmann::json& object,
                                                   std::string_view name) {
  const Json* pair = json_member(object, name);
  if (pair == nullptr || !pair->is_array() || pair->size() < 2 || !json_is_number((*pair)[0]) ||
      !json_is_number((*pair)[1])) {
    return not_a_number(name);
  }
  return std::make_pair(json_number((*pair)[0]), json_number((*pair)[1]));
}

}  // namespace velmor::node_host
