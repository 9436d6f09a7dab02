// The configure and run messages, the envelope of an answer and the run's answer list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "geometry/region_geometry.hpp"
#include "node_host/wire_messages.hpp"
#include "node_host_support.hpp"
#include "toml/parse.hpp"

namespace velmor::node_host {
namespace {

using Json = nlohmann::json;

using test_support::settings;

// A black grey picture.
Image black_picture(std::uint32_t width, std::uint32_t height) {
  // The vector fills its bytes with zero, which makes the picture black. The width is widened
  // before the multiplication, so the product is not computed in 32 bits.
  Image image;
  image.frame = Frame::create(width, height, FrameFormat::Mono8,
                              std::vector<std::uint8_t>(std::size_t{width} * height))
                    .value();
  return image;
}

// Keys come out sorted whatever their order in the TOML. JSON has no NaN, so `odd` becomes null,
// and dates become an object with one marked key so that they are not mistaken for text. `2.0`
// keeps its decimal point, which keeps it apart from an integer.
TEST(WireMessages, SettingsAndConfigure) {
  const toml::Value params = settings(
      "zeta = 1\nalpha = \"a\"\nlimit = 2.0\nodd = nan\non = true\nwhen = 1979-05-27T07:32:00Z\n"
      "day = 1979-05-27\nlist = [1, 2.5, [\"x\"]]\n[inner]\nb = 1\na = {c = false}\n");
  EXPECT_EQ(json_text(configure_message(params)),
            R"({"params":{"alpha":"a","day":{"$__toml_private_datetime":"1979-05-27"},)"
            R"("inner":{"a":{"c":false},"b":1},"limit":2.0,"list":[1,2.5,["x"]],"odd":null,)"
            R"("on":true,"when":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"},"zeta":1}})");
}

// Index 0 stands for no frame: the stamp becomes null even when it has a time. A missing time with
// a real index only makes `unix_ms` null.
TEST(WireMessages, Frame) {
  EXPECT_EQ(json_text(frame_json(std::nullopt)), "null");
  EXPECT_EQ(json_text(frame_json(FrameStamp{0, 1700000000000})), "null");
  EXPECT_EQ(json_text(frame_json(FrameStamp{3, std::nullopt})), R"({"index":3,"unix_ms":null})");
  EXPECT_EQ(json_text(frame_json(FrameStamp{1, 1700000000123})),
            R"({"index":1,"unix_ms":1700000000123})");
}

// One full message is checked piece by piece, then the same parts are changed to take the picture
// away.
TEST(WireMessages, RunMessage) {
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(black_picture(20, 10))});
  // The name ties this value to the region `spot`: it moves that region by 10 across and 5 down,
  // without a turn.
  inputs.values.push_back({"spot.relative_to", Value(Fixture{10, 5, 0, false, {}})});
  inputs.values.push_back({"limit", Value(std::int64_t{4})});
  // Three entries against two names in `inputs.lists`: the third gets an empty `ref`. The absent
  // entry becomes null and keeps its place, so that names and values stay aligned.
  inputs.values.push_back({"parts", Value(Array{{Value(black_picture(1, 1)), Value(),
                                                 Value(region_from_shape(Rect{}))}})});
  // Named as a list input below but holding a plain number, so it is sent as an empty list.
  inputs.values.push_back({"others", Value(std::int64_t{1})});
  inputs.lists.push_back({"parts", {"a.image", "b.image"}});
  const std::vector<std::string> lists = {"parts", "others"};
  // Both squares are 2 x 2 around their centre. `spot` is centred on 0,0 and moves to 10,5, so it
  // covers columns 9 and 10 of rows 4 and 5. A span is row, first column and the column after the
  // last, which gives [4,9,11] and [5,9,11].
  const std::vector<NamedRegion> regions = {
      {"spot", region_from_shape(Rect{Point{0, 0}, 2, 2, 0})},
      {"whole", region_from_shape(Rect{Point{1, 1}, 2, 2, 0})}};
  const toml::Value params = settings("gain = 2\n");

  // The inputs are held by pointer, so a later change to `inputs` reaches the next message built
  // from the same parts.
  RunMessageParts parts{&inputs, lists, "image", regions, FrameStamp{2, 99}, &params};
  auto run = build_run_message(parts);
  ASSERT_TRUE(run.ok()) << run.error().text();
  const Json message = Json::parse(run->text);
  EXPECT_EQ(json_text(message["frame"]), R"({"index":2,"unix_ms":99})");
  EXPECT_EQ(json_text(message["params"]), R"({"gain":2})");
  // The fixture input only places its region; pictures are lent in input order.
  EXPECT_EQ(json_text(message["inputs"]),
            R"({"image":{"image":{"channels":1,"handle":0,"height":10,"mm_per_px":null,)"
            R"("width":20}},"limit":{"int":4},)"
            R"("others":{"list":[]},)"
            R"("parts":{"list":[{"ref":"a.image","value":{"image":{"channels":1,"handle":1,)"
            R"("height":1,"mm_per_px":null,"width":1}}},{"ref":"b.image","value":null},)"
            R"({"ref":"","value":{"other":"region"}}]}})");
  // A handle in the message is an index into `lent`: handle 1 is the 1 x 1 picture out of the
  // list. The pixels themselves are not in the text.
  ASSERT_EQ(run->lent.size(), 2u);
  EXPECT_EQ(run->lent[1].frame.width(), 1u);

  // `spot` is placed on the fixture and counted against the 20 x 10 picture.
  EXPECT_EQ(json_text(message["regions"]["spot"]["spans"]), "[[4,9,11],[5,9,11]]");
  EXPECT_EQ(json_text(message["regions"]["whole"]["spans"]), "[[0,0,2],[1,0,2]]");
  ASSERT_EQ(run->placed.size(), 2u);
  // The third column of the pose is the shift, so the 10 is the fixture's x. `whole` has no
  // `relative_to` input and keeps the identity.
  EXPECT_EQ(run->placed[0].region.pose.m[0][2], 10);
  EXPECT_TRUE(transform_is_identity(run->placed[1].region.pose));
  // Exactly `frame`, `inputs`, `params` and `regions`; a new key has to be added here on purpose.
  EXPECT_EQ(message.size(), 4u);

  // Without a picture input, or with nothing on it, every region holds no pixel.
  parts.picture_input.reset();
  parts.frame.reset();
  auto bare = build_run_message(parts);
  ASSERT_TRUE(bare.ok());
  const Json bare_message = Json::parse(bare->text);
  EXPECT_EQ(json_text(bare_message["regions"]["whole"]["spans"]), "[]");
  EXPECT_EQ(bare_message["regions"]["whole"]["pixels"], 0);
  EXPECT_TRUE(bare_message["frame"].is_null());
  // The input is still named as the picture but is now absent, which has to count as no picture
  // and not as an error.
  inputs.values[0].value = Value();
  parts.picture_input = "image";
  EXPECT_EQ(Json::parse(build_run_message(parts)->text)["regions"]["whole"]["pixels"], 0);
}

// A region given directly as an input is an error, while one directly in a list was described as
// `other` in the run message above. One level further down, in a list inside a list, it is an
// error again.
TEST(WireMessages, InputsThatCannotBeHandedOver) {
  const Value region(region_from_shape(Rect{}));
  NodeInputs plain;
  plain.values.push_back({"area", region});
  RunMessageParts parts;
  parts.inputs = &plain;
  auto one = build_run_message(parts);
  ASSERT_FALSE(one.ok());
  // The context says where the value came from and the root says what is wrong. `rfind` with
  // position 0 tests that the root starts with this sentence and lets the rest of it change
  // freely.
  EXPECT_EQ(one.error().contexts(), std::vector<std::string>{"input `area`"});
  EXPECT_EQ(one.error().root().rfind("a node of your own cannot be handed a region yet.", 0), 0u);

  NodeInputs listed;
  listed.values.push_back({"parts", Value(Array{{Value(true), Value(Array{{region}})}})});
  listed.lists.push_back({"parts", {"a.ok", "b.areas"}});
  const std::vector<std::string> lists = {"parts"};
  // The parts are used again with other inputs. The region sits in the second entry, so the
  // context has to name `b.areas`, the second name of the list, besides the input itself.
  parts.inputs = &listed;
  parts.list_inputs = lists;
  auto entry = build_run_message(parts);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().contexts(), std::vector<std::string>{"input `parts`, `b.areas`"});
}

TEST(WireMessages, Envelope) {
  // Chains the two steps as one: a text that does not parse returns its error from the macro and
  // never reaches the envelope.
  auto open = [](std::string_view text) -> Result<Json> {
    VELMOR_TRY_ASSIGN(Json answer, parse_node_answer(text));
    return open_answer_envelope(answer);
  };
  const std::string missing =
      "the node answered without `ok` or `err`; was it built with the velmor-node-sdk SDK?";
  // An answer that is not an object, or has neither a usable `ok` nor a text in `err`, gets the
  // same message. A text in `err` is passed on unchanged, even with an `ok` of null beside it.
  const std::pair<std::string, std::string> failures[] = {
      {"[]", missing},
      {R"({"value":1})", missing},
      {R"({"err":3})", missing},
      {"null", missing},
      {R"({"err":"min must be below max","ok":null})", "min must be below max"},
  };
  for (const auto& [text, message] : failures) {
    auto value = open(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(value.error().text(), message) << text;
  }
  EXPECT_EQ(json_text(open(R"({"ok":[]})").value()), "[]");
  // An `err` that is not text does not count as a failure when `ok` is there, so the null in `ok`
  // is a valid answer. The same `err` alone was refused above.
  EXPECT_TRUE(open(R"({"err":3,"ok":null})").value().is_null());

  auto broken = open(R"({"ok":)");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().contexts(),
            std::vector<std::string>{"the node answered with something that is not JSON"});
  // The JSON is complete, but the byte 0xff can never occur in UTF-8.
  EXPECT_FALSE(open("{\"ok\":\"\xff\"}").ok());

  // A million levels of nesting are refused before anything is built; brackets inside strings
  // do not count.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  auto refused = open(deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "the node answered with JSON nested more than 512 deep");
  // A thousand brackets are well over the limit of 512, so this passes only if text inside quotes
  // is skipped, while the object around it adds one level.
  EXPECT_TRUE(open(R"({"ok":")" + std::string(1000, '[') + R"("})").ok());
}

// Units are part of a port's type: `area` is a length to the power of 2 and `width` to the power
// of 1. In the JSON, `dim` lists the powers with length first, so [1,0,0,0,0] fits `width` and not
// `area`.
TEST(WireMessages, AnswerList) {
  std::vector<PortDecl> outputs(2);
  outputs[0].name = "area";
  outputs[0].port_type = ValueType::f32(Dimension{.length = 2});
  outputs[1].name = "width";
  outputs[1].port_type = ValueType::f32(Dimension{.length = 1});
  // Errors name a node by the last two parts of its folder, here `nodes/spots`.
  const std::filesystem::path folder = "/work/cell/nodes/spots";
  auto read = [&](std::string_view text) {
    return read_answer_list(Json::parse(text), outputs, folder, AnswerContext{});
  };
  // Answers keep the order in which the node gave them, not that of the declarations, and a port
  // may come twice. A pair without a value reads the same as one with null, and what follows the
  // value is ignored.
  auto answer = read(R"([["width",{"scalar":{"dim":[1,0,0,0,0],"value":3}}],["area"],)"
                     R"(["width",null,"extra"]])");
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_EQ(answer->size(), 3u);
  // The value 3 is a whole number in the JSON and still fits a port declared as f32.
  EXPECT_EQ((*answer)[0], (NamedValue{"width", Value(Scalar{3, Dimension{.length = 1}, false})}));
  EXPECT_EQ((*answer)[1], (NamedValue{"area", absent_none("the node found nothing")}));
  EXPECT_TRUE((*answer)[2].value.is_absent());
  // A node does not have to answer on each declared port; an empty list is a success.
  EXPECT_TRUE(read("[]").value().empty());

  // One bad entry refuses the whole list: the valid `area` before `gap` does not save it. The
  // messages list the declared ports, or the declared type beside the one received, so that the
  // author of a node can correct it from the text alone.
  const std::pair<std::string, std::string> refusals[] = {
      {"{}", "a node answers with a list of [port, value]"},
      {R"([[7,null]])", "a port's name is text"},
      {R"([[]])", "a port's name is text"},
      {R"(["area"])", "a port's name is text"},
      {R"([["area",null],["gap",null]])",
       "nodes/spots answered on port `gap`, which node.toml does not declare. Declared: area, "
       "width."},
      {R"([["area",{"scalar":{"dim":[1,0,0,0,0],"value":3}}]])",
       "nodes/spots, port `area`: it is declared f32<px²> in node.toml, and the node answered "
       "with f32<px>"},
      {R"([["width",{"int":1.5}]])", "nodes/spots, port `width`: `int` is a whole number"},
  };
  for (const auto& [text, message] : refusals) {
    auto failed = read(text);
    ASSERT_FALSE(failed.ok()) << text;
    EXPECT_EQ(failed.error().text(), message) << text;
  }
}

}  // namespace
}  // namespace velmor::node_host
