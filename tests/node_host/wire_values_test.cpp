// Values to and from a plug-in node: the exact JSON written for each kind, pictures lent as
// handles, every answered kind with its refusals, answered pictures read from the node's memory,
// and the test of an answer against its port's declared type.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "geometry/region_geometry.hpp"
#include "node_host/wire_values.hpp"

namespace velmor::node_host {
namespace {

using Json = nlohmann::json;

// Every byte is 7, and the buffer holds exactly width x height x channels bytes. The width is
// widened to `std::size_t` first so that the product is not worked out in 32 bits. The scale stays
// unset, which encodes as null.
Image picture(std::uint32_t width, std::uint32_t height, FrameFormat format = FrameFormat::Mono8) {
  std::vector<std::uint8_t> bytes(std::size_t{width} * height * frame_channels(format), 7);
  Image image;
  image.frame = Frame::create(width, height, format, std::move(bytes)).value();
  return image;
}

// Each call lends into a fresh list. The check is EXPECT because gtest's ASSERT macros cannot be
// used in a function that returns a value; on failure the empty text makes the caller's comparison
// fail too.
std::string encoded(const Value& value) {
  LentPictures lent;
  auto json = encode_input_value(value, lent);
  EXPECT_TRUE(json.ok()) << json.error().text();
  return json.ok() ? json_text(*json) : "";
}

TEST(WireEncode, EachKindAsExactText) {
  Fixture parent;
  // Only the parent is marked ambiguous, yet the child's text below says true: a fixture is as
  // doubtful as the one it hangs on. The parent itself is not written.
  parent.ambiguous = true;
  Fixture child;
  child.x = 1;
  child.y = 2.5;
  child.angle = 30;
  child.parent = parent;
  PointValue unscaled{Point{1.5, 2}, {}};
  // Only the scale of the units reaches the node; their transform has no place in the text.
  PointValue scaled{Point{0, -3}, Units{0.1, Transform{}}};
  Record record;
  // The fields are put in as b, then a, to show that their order survives. That is why a record is
  // written as a list of pairs: a plain `nlohmann::json` object would sort its keys.
  record.fields.push_back({"b", Value(std::int64_t{1})});
  record.fields.push_back({"a", Value(std::string("x"))});

  // Some cases lose detail on purpose of the format: an absence drops its reason, a domain status
  // keeps only its state, and NaN becomes null because JSON has no such number. `dim` lists
  // length, angle, time, intensity and count, so angle -1 with count 2 is [0,-1,0,0,2].
  const std::pair<Value, std::string> cases[] = {
      {Value(), "null"},
      {Value(Absence{AbsentReason::not_applicable, "why"}), "null"},
      {Value(true), R"({"bool":true})"},
      {Value(std::int64_t{-5}), R"({"int":-5})"},
      {Value(Scalar{std::numeric_limits<double>::quiet_NaN(), Dimension{.length = 1}, false}),
       R"({"scalar":{"cal":false,"dim":[1,0,0,0,0],"value":null}})"},
      {Value(Scalar{2, Dimension{.angle = -1, .count = 2}, true}),
       R"({"scalar":{"cal":true,"dim":[0,-1,0,0,2],"value":2.0}})"},
      {Value(std::string("say \"hi\"\n")), R"({"str":"say \"hi\"\n"})"},
      {Value(DomainStatus{"light", "green"}), R"({"str":"green"})"},
      {Value(unscaled), R"({"point":{"at":[1.5,2.0],"mm_per_px":null}})"},
      {Value(scaled), R"({"point":{"at":[0.0,-3.0],"mm_per_px":0.1}})"},
      {Value(child), R"({"fixture":{"ambiguous":true,"angle":30.0,"x":1.0,"y":2.5}})"},
      {Value(Verdict::fail), R"({"status":"fail"})"},
      {Value(RunStatus::skipped), R"({"run_status":"skipped"})"},
      {Value(Array{{Value(std::int64_t{1}), Value()}}), R"({"array":[{"int":1},null]})"},
      {Value(record), R"({"record":[["b",{"int":1}],["a",{"str":"x"}]]})"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(encoded(value), text) << value_display(value);
}

TEST(WireEncode, PicturesAreLentInEncodingOrder) {
  Image grey = picture(4, 2);
  grey.mm_per_px = 0.25;
  const Image colour = picture(3, 5, FrameFormat::Rgb8);
  // Both calls share one list, so the second picture gets handle 1. The text carries size,
  // channels and scale but no pixels; the node reaches those through the handle.
  LentPictures lent;
  EXPECT_EQ(json_text(encode_input_value(Value(grey), lent).value()),
            R"({"image":{"channels":1,"handle":0,"height":2,"mm_per_px":0.25,"width":4}})");
  EXPECT_EQ(json_text(encode_input_value(Value(colour), lent).value()),
            R"({"image":{"channels":3,"handle":1,"height":5,"mm_per_px":null,"width":3}})");

  // A fresh call starts again at 0; three pictures of an array get three handles in order, and
  // the same picture twice gets two.
  LentPictures call;
  const Value three(Array{{Value(colour), Value(grey), Value(colour)}});
  const Json json = encode_input_value(three, call).value();
  // Fatal, because `call[1]` below would read past the end of a shorter list.
  ASSERT_EQ(call.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(json["array"][i]["image"]["handle"], i);
  // A handle is the picture's index in the lent list: entry 1 is the grey one, the second element
  // of the array.
  EXPECT_EQ(call[1], grey);
}

TEST(WireEncode, RegionsTransformsAndLabelMapsAreRefusedOrNamed) {
  const Value region(region_from_shape(Rect{Point{1, 1}, 2, 2, 0}));
  const Value transform(Transform{});
  const Value labels(LabelMap{});
  const std::pair<const Value*, std::string> kinds[] = {
      {&region, "region"}, {&transform, "transform"}, {&labels, "label_map"}};
  for (const auto& [value, name] : kinds) {
    const std::string refusal = "a node of your own cannot be handed a " + name +
                                " yet. Its inputs are numbers, true or false, text, points, "
                                "fixtures, pictures, verdicts, and lists and records of those.";
    Record inside;
    inside.fields.push_back({"f", *value});
    // The value is tried bare, behind a good array element and inside a record field. The refusal
    // is the same each time and names the inner kind, not the array or record around it.
    for (const Value& wrapped : {*value, Value(Array{{Value(true), *value}}), Value(inside)}) {
      LentPictures lent;
      auto json = encode_input_value(wrapped, lent);
      ASSERT_FALSE(json.ok());
      EXPECT_EQ(json.error().text(), refusal);
    }
    LentPictures lent;
    // The list entry encoder writes a marker with the kind's name where the input encoder refuses.
    // The marker goes one way only: `other` is refused as an answer.
    EXPECT_EQ(json_text(encode_list_entry_value(*value, lent).value()),
              R"({"other":")" + name + R"("})");
    // Only the top of a list entry is named; deeper down it is refused as for any input.
    EXPECT_FALSE(encode_list_entry_value(Value(Array{{*value}}), lent).ok());
  }
  LentPictures lent;
  EXPECT_EQ(json_text(encode_list_entry_value(Value(std::int64_t{3}), lent).value()),
            R"({"int":3})");
}

// Holds what a decode may refer to: the pictures lent to the node, the node's memory and the named
// regions. Tests fill the members first and then call `decode` or `refusal`, which build a new
// context each time, so later changes to the members are seen.
struct Answered {
  std::vector<Image> lent;
  // Addresses in an answer are offsets into this buffer, with 0 its first byte.
  std::vector<std::uint8_t> memory;
  std::vector<NamedRegion> regions;

  AnswerContext context() const {
    // The reader captures `this`, so a context must not outlive the object it came from.
    return AnswerContext{regions, lent, [this](std::uint64_t address, std::uint64_t length) {
                           return read_answered_pixels(memory, address, length);
                         }};
  }
  // Goes through the port decoder, which also holds the value against `declared`; the default of
  // any type leaves only the checks of the value itself.
  Result<Value> decode(const std::string& text, const ValueType& declared = ValueType::any()) {
    return decode_port_answer(Json::parse(text), declared, context());
  }
  // An unexpected success is recorded and gives an empty text, so the caller's comparison fails as
  // well and the loop over the cases goes on.
  std::string refusal(const std::string& text, const ValueType& declared = ValueType::any()) {
    auto value = decode(text, declared);
    EXPECT_FALSE(value.ok()) << text;
    return value.ok() ? "" : value.error().text();
  }
};

TEST(WireDecode, EachKindAndItsRefusal) {
  Answered answered;
  // Optional parts are read leniently. Exponents are cut to whole numbers and held to -128 to 127,
  // so 300 becomes 127, -2.7 becomes -2 and text becomes 0. A `cal` that is not a boolean counts
  // as false, a scale that is not a number as none, and a record field without a value as nothing
  // found.
  const std::pair<std::string, Value> values[] = {
      {"null", absent_none("the node found nothing")},
      {R"({"absent":"no light"})", Value(Absence{AbsentReason::not_applicable, "no light"})},
      {R"({"bool":false})", Value(false)},
      {R"({"int":2})", Value(std::int64_t{2})},
      {R"({"int":-9223372036854775808})", Value(std::numeric_limits<std::int64_t>::min())},
      {R"({"int":9223372036854775807})", Value(std::numeric_limits<std::int64_t>::max())},
      {R"({"scalar":{"dim":[1,0,0,0,0],"value":1.5}})",
       Value(Scalar{1.5, Dimension{.length = 1}, false})},
      {R"({"scalar":{"cal":true,"dim":[300,-2.7,"x",0,-1e9],"value":4}})",
       Value(Scalar{4, Dimension{127, -2, 0, 0, -128}, true})},
      {R"({"scalar":{"cal":"yes","dim":[0,0,0,0,0],"value":1}})", Value(Scalar{1, {}, false})},
      {R"({"str":"a"})", Value(std::string("a"))},
      {R"({"point":{"at":[1,2.5],"mm_per_px":0.5}})",
       Value(PointValue{Point{1, 2.5}, Units{0.5, std::nullopt}})},
      {R"({"point":{"at":[1,2],"mm_per_px":"x"}})", Value(PointValue{Point{1, 2}, {}})},
      {R"({"fixture":{"ambiguous":true,"angle":3,"x":1,"y":2}})",
       Value(Fixture{1, 2, 3, true, {}})},
      {R"({"status":"warn"})", Value(Verdict::warn)},
      {R"({"array":[null]})", Value(Array{{absent_none("the node found nothing")}})},
      {R"({"record":[["a"],["b",{"int":2},"ignored"]]})",
       Value(
           Record{{{"a", absent_none("the node found nothing")}, {"b", Value(std::int64_t{2})}}})},
  };
  for (const auto& [text, value] : values) {
    auto decoded = answered.decode(text);
    ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error().text();
    EXPECT_EQ(*decoded, value) << text;
  }

  const std::string one_key =
      "every value is an object with one key naming its kind, or null for nothing found";
  // Required parts are strict. 2.0 is not a whole number, and 9223372036854775808, one past the
  // largest 64-bit signed value, is refused instead of wrapping to a negative. A fault inside an
  // array is reported in the element's own words. `run_status` can be sent to a node but not
  // answered.
  const std::pair<std::string, std::string> refusals[] = {
      {"{}", one_key},
      {R"({"int":1,"str":"a"})", one_key},
      {"true", one_key},
      {"[1]", one_key},
      {R"({"absent":1})", "`absent` carries the reason as text"},
      {R"({"bool":1})", "`bool` is true or false"},
      {R"({"int":2.0})", "`int` is a whole number"},
      {R"({"int":9223372036854775808})", "`int` is a whole number"},
      {R"({"scalar":{"dim":[0,0,0,0,0]}})", "`value` is a number"},
      {R"({"scalar":{"value":1,"dim":[0,0,0,0]}})",
       "`dim` is five exponents: length, angle, time, intensity, count"},
      {R"({"scalar":{"value":1}})",
       "`dim` is five exponents: length, angle, time, intensity, count"},
      {R"({"str":3})", "`str` is text"},
      {R"({"point":{"at":[1]}})", "`at` is [x, y]"},
      {R"({"point":{}})", "`at` is [x, y]"},
      {R"({"point":{"at":["a",2]}})", "`x` is a number"},
      {R"({"point":{"at":[1,null]}})", "`y` is a number"},
      {R"({"fixture":{"x":1,"angle":3}})", "`y` is a number"},
      {R"({"fixture":{"x":1,"y":2}})", "`angle` is a number"},
      {R"({"status":"PASS"})", R"(a verdict is "pass", "warn", "fail" or "none")"},
      {R"({"array":3})", "`array` is a list"},
      {R"({"array":[{"int":1},{"bool":2}]})", "`bool` is true or false"},
      {R"({"record":{}})", "`record` is a list of [name, value]"},
      {R"({"record":[[7,{"int":1}]]})", "a record field's name is text"},
      {R"({"record":[[]]})", "a record field's name is text"},
      {R"({"run_status":"ok"})", "`run_status` is not a kind of value a node can answer with"},
      {R"({"other":"region"})", "`other` is not a kind of value a node can answer with"},
      {R"({"list":[]})", "`list` is not a kind of value a node can answer with"},
  };
  for (const auto& [text, message] : refusals) EXPECT_EQ(answered.refusal(text), message);
}

TEST(WireDecode, NestingIsBounded) {
  Answered answered;
  auto nested = [](int levels) {
    Json value = {{"int", 1}};
    // `Json::array` is spelled out so that the single element surely becomes a list; the outer
    // braces, holding one pair that begins with a string, become an object.
    for (int i = 0; i < levels; ++i) value = Json{{"array", Json::array({std::move(value)})}};
    return value;
  };
  // The innermost integer counts as a level too: 63 arrays round it make 64, the deepest allowed,
  // and 64 arrays make 65, which is refused.
  EXPECT_TRUE(
      decode_answer_value(nested(kAnswerValueDepth - 1), ValueType::any(), answered.context())
          .ok());
  auto deep = decode_answer_value(nested(kAnswerValueDepth), ValueType::any(), answered.context());
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text(),
            "an answered value is nested more than 64 deep; a node may answer values nested that "
            "deep at most");
}

TEST(WireDecode, AnsweredPictures) {
  Answered answered;
  Image first = picture(2, 2);
  Image second = picture(3, 2, FrameFormat::Rgb8);
  // The scale and the shifted transform differ from the defaults, so the `like` case below can
  // tell a copied description from a new one.
  second.mm_per_px = 0.05;
  second.transform.m[0][2] = 40;
  answered.lent = {first, second};
  answered.memory.resize(64);
  // Each byte holds its own address, so a pixel's value shows where it was read from.
  for (std::size_t i = 0; i < answered.memory.size(); ++i) answered.memory[i] = std::uint8_t(i);

  auto image = [&](const std::string& text) {
    auto value = answered.decode(text);
    EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().text());
    return value.ok() ? value_get<Image>(*value) : Image{};
  };
  // Without `channels` the picture has one, so 2 x 3 takes the 6 bytes at addresses 10 to 15.
  const Image grey = image(R"({"image":{"ptr":10,"width":2,"height":3}})");
  EXPECT_EQ(grey.frame.pixel_format(), FrameFormat::Mono8);
  EXPECT_EQ(std::vector<std::uint8_t>(grey.frame.data().begin(), grey.frame.data().end()),
            (std::vector<std::uint8_t>{10, 11, 12, 13, 14, 15}));
  // A new picture gets the identity transform and no scale; it inherits nothing from the lent
  // ones.
  EXPECT_EQ(grey.transform, Transform{});
  EXPECT_FALSE(grey.mm_per_px);
  // A real or negative channel count counts as one channel.
  EXPECT_EQ(image(R"({"image":{"channels":3.0,"ptr":0,"width":1,"height":1}})").frame.channels(),
            1u);
  EXPECT_EQ(image(R"({"image":{"channels":-3,"ptr":0,"width":1,"height":1}})").frame.channels(),
            1u);
  const Image colour = image(R"({"image":{"channels":3,"ptr":1,"width":2,"height":1}})");
  EXPECT_EQ(colour.frame.pixel_format(), FrameFormat::Rgb8);
  // Two pixels of three channels are read from addresses 1 to 6, so the last byte is 6.
  EXPECT_EQ(colour.frame.data()[5], 6);

  // `like` takes the lent picture's size and description, whatever width and height say.
  const Image like = image(R"({"image":{"channels":3,"like":1,"ptr":0,"width":9,"height":9}})");
  EXPECT_EQ(like.frame.width(), 3u);
  EXPECT_EQ(like.frame.height(), 2u);
  EXPECT_EQ(like.mm_per_px, 0.05);
  EXPECT_EQ(like.transform, second.transform);
  // The lent size of 3 x 2 with 3 channels takes 18 bytes from address 0, so index 17 is the last.
  // The 9 x 9 in the answer would need 243, more than the memory holds.
  EXPECT_EQ(like.frame.data()[17], 17);

  const std::string outside = "an answered picture's pixels are outside the node's memory";
  // The memory is 64 bytes and two pictures are lent, so handle 2 is one too many and 60 + 5 = 65
  // ends one byte outside. At the largest 64-bit address, adding 2 would wrap round to 1, and this
  // must be refused as well.
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"image":{"channels":2,"ptr":0,"width":1,"height":1}})",
       "a picture has 1 or 3 channels, not 2"},
      {R"({"image":{"width":1,"height":1}})", "an answered picture has a `ptr`"},
      {R"({"image":{"ptr":-1,"width":1,"height":1}})", "an answered picture has a `ptr`"},
      {R"({"image":{"like":2,"ptr":0}})", "no picture 2 was handed to the node"},
      {R"({"image":{"ptr":0,"height":1}})", "a new picture says its `width`, 1 to 65536"},
      {R"({"image":{"ptr":0,"width":1,"height":0}})",
       "a new picture says its `height`, 1 to 65536"},
      {R"({"image":{"ptr":60,"width":5,"height":1}})", outside},
      {R"({"image":{"ptr":18446744073709551615,"width":2,"height":1}})", outside},
      // The whole count is worked out in 64 bits: 65536 x 65536 x 3 does not wrap to something
      // small that would fit.
      {R"({"image":{"channels":3,"ptr":0,"width":65536,"height":65536}})", outside},
  };
  for (const auto& [text, message] : refusals) EXPECT_EQ(answered.refusal(text), message);

  // A picture that fits the node's memory but not the largest picture this system holds.
  answered.memory.resize(65536);
  // The picture needs exactly the 65536 bytes there are, so the memory check passes. The wire
  // accepts sides up to 65536, and it is the frame's own limit of 16384 that refuses it.
  EXPECT_EQ(answered.refusal(R"({"image":{"ptr":0,"width":65536,"height":1}})"),
            "a frame of 65536x1 is too large: a side may be at most 16384 pixels");
}

TEST(WireDecode, SharedReaders) {
  const Json object = Json::parse(
      R"({"a":65536,"b":65537,"c":0,"d":5.0,"e":"5","p":[1,2.5,"more"],"q":[1],"r":[1,"x"]})");
  EXPECT_EQ(read_picture_side(object, "a").value(), 65536u);
  // One past the limit, zero, a real number, text and a missing key all share one message. 5.0 is
  // refused although its value is whole.
  for (const char* name : {"b", "c", "d", "e", "missing"}) {
    auto side = read_picture_side(object, name);
    ASSERT_FALSE(side.ok()) << name;
    EXPECT_EQ(side.error().text(), fmt::format("a new picture says its `{}`, 1 to 65536", name));
  }
  // Entries after the second are ignored, even when they are not numbers.
  EXPECT_EQ(read_number_pair(object, "p").value(), std::make_pair(1.0, 2.5));
  for (const char* name : {"q", "r", "a", "missing"}) {
    auto pair = read_number_pair(object, name);
    ASSERT_FALSE(pair.ok()) << name;
    EXPECT_EQ(pair.error().text(), fmt::format("`{}` is a number", name));
  }
  const std::vector<std::uint8_t> memory(16, 1);
  EXPECT_EQ(read_answered_pixels(memory, 12, 4).value().size(), 4u);
  // Reading nothing at the very end is allowed: the end of the range may equal the memory's size.
  EXPECT_EQ(read_answered_pixels(memory, 16, 0).value().size(), 0u);
  EXPECT_FALSE(read_answered_pixels(memory, 13, 4).ok());
  // 2 plus the largest 64-bit number wraps to 1, so a plain test of address + length against 16
  // would let it through.
  EXPECT_FALSE(read_answered_pixels(memory, 2, std::numeric_limits<std::uint64_t>::max()).ok());
}

TEST(WireDecode, AnswersAreHeldAgainstTheDeclaredType) {
  Answered answered;
  const ValueType length = ValueType::f32(Dimension{.length = 1});
  // The length exponent is 2 where the declared type has 1, and that alone makes the misfit: px²
  // against px.
  const std::string area = R"({"scalar":{"dim":[2,0,0,0,0],"value":4}})";
  EXPECT_EQ(answered.refusal(area, length),
            "it is declared f32<px> in node.toml, and the node answered with f32<px²>");
  // Calibration is not compared; null and absent pass whatever is declared.
  EXPECT_TRUE(
      answered.decode(R"({"scalar":{"cal":true,"dim":[1,0,0,0,0],"value":4}})", length).ok());
  EXPECT_TRUE(answered.decode("null", ValueType::of(ValueTypeKind::Image)).ok());
  EXPECT_TRUE(answered.decode(R"({"absent":"dark"})", length).ok());

  const ValueType points = ValueType::array(ValueType::of(ValueTypeKind::Point));
  EXPECT_TRUE(answered.decode(R"({"array":[null]})", points).ok());
  // An empty array has no element to contradict the declared type, so it passes as a list of
  // points.
  EXPECT_TRUE(answered.decode(R"({"array":[]})", points).ok());
  EXPECT_TRUE(answered.decode(R"({"array":[{"point":{"at":[1,2]}},null]})", points).ok());
  // An array's type is named after its first element, even when a later one is the misfit.
  EXPECT_EQ(answered.refusal(R"({"array":[{"point":{"at":[1,2]}},{"int":1}]})", points),
            "it is declared array<point> in node.toml, and the node answered with array<point>");
  // Array elements are held against the element type by the scalar rule too.
  const ValueType lengths = ValueType::array(length);
  // The element is the area from above in an array declared to hold lengths, so the dimension is
  // compared inside arrays and not only at the top.
  EXPECT_FALSE(answered.decode("{\"array\":[" + area + "]}", lengths).ok());
  EXPECT_EQ(answered.refusal(R"({"str":"a"})", ValueType::of(ValueTypeKind::Bool)),
            "it is declared bool in node.toml, and the node answered with string");
  EXPECT_TRUE(answered.decode(R"({"str":"a"})", ValueType::any()).ok());
}

}  // namespace
}  // namespace velmor::node_host
