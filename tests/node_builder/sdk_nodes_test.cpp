// Real nodes written against the SDK: fixture crates built offline with Debian's cargo against
// the SDK as the program writes it, then run in the engine, through the plug-in node and through
// the raw call protocol with requests written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "manifest/manifest.hpp"
#include "node_host/bindings.hpp"
#include "node_host/node_instance.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "support/node_crate.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"
#include "toml/parse.hpp"

namespace velmor::node_host {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

template <typename T>
std::string error_text(const Result<T>& result) {
  return result.ok() ? "" : result.error().text();
}

toml::Value settings(std::string_view text) {
  auto value = toml::parse_value(text);
  EXPECT_TRUE(value.ok());
  return value.ok() ? *value : toml::Value();
}

// One fixture crate of tests/node_builder/crates made a built node folder of an inspection of its
// own, as `velmor node build` leaves it: src/manifest.rs from node.toml, and node.wasm carrying
// the fingerprint of its source.
struct SdkNode {
  test::TempFolder inspection{"sdknode"};
  std::shared_ptr<const PluginNodeType> type;
  std::unique_ptr<NodeInstance> slot;

  explicit SdkNode(std::string_view name) {
    const fs::path folder = inspection / "nodes" / name;
    fs::create_directories(folder);
    fs::copy(test::source_file(fs::path("tests/node_builder/crates") / name), folder,
             fs::copy_options::recursive);
    const std::string manifest = inspection.read(folder / "node.toml");
    const Result<std::string> bindings = bindings_from_manifest_text(manifest);
    if (!bindings.ok()) {
      ADD_FAILURE() << bindings.error().text();
      return;
    }
    inspection.write(folder / "src/manifest.rs", *bindings);
    const Result<std::string> module = test::build_node_crate(folder);
    if (!module.ok()) {
      ADD_FAILURE() << module.error().text();
      return;
    }
    const std::string fingerprint = source_fingerprint(folder).value().value();
    inspection.write(folder / "node.wasm",
                     with_wasm_custom_section(*module, kSourceSectionName, fingerprint).value());
    type = std::make_shared<const PluginNodeType>(folder, manifest_parse(manifest).value());
  }

  // The `ok` value of one raw call, or the call's failure.
  Result<Json> call(NodeCallKind kind, const Json& message) {
    return call_node_export(*type, slot, kind, message.dump());
  }
  Result<Json> run(const Json& message) { return call(NodeCallKind::Run, message); }
};

// The answer list as JSON text, integers written as integers.
std::string text_of(const Result<Json>& answer) {
  return answer.ok() ? answer->dump() : "error: " + answer.error().text();
}

Value grey_picture(std::uint32_t width, std::uint32_t height, std::optional<double> scale,
                   std::vector<std::uint8_t> pixels = {}) {
  if (pixels.empty()) {
    for (std::uint32_t i = 0; i < width * height; ++i)
      pixels.push_back(static_cast<std::uint8_t>(i));
  }
  Image picture;
  picture.frame = Frame::create(width, height, FrameFormat::Mono8, std::move(pixels)).value();
  picture.mm_per_px = scale;
  return Value(picture);
}

Json lent_image(int width, int height) {
  return {{"image",
           {{"handle", 0},
            {"width", width},
            {"height", height},
            {"channels", 1},
            {"mm_per_px", nullptr}}}};
}

const Value& answer_of(const NodeAnswer& answer, std::string_view port) {
  static const Value kMissing;
  for (const NamedValue& pair : answer) {
    if (pair.name == port) return pair.value;
  }
  ADD_FAILURE() << "no answer on " << port;
  return kMissing;
}

Value length(double value, bool calibrated, int exponent = 1) {
  Scalar scalar;
  scalar.value = value;
  scalar.dim.length = static_cast<std::int8_t>(exponent);
  scalar.calibrated = calibrated;
  return Value(scalar);
}

// --- Quantities ----------------------------------------------------------------------------------

TEST(SdkNodes, QuantitiesFollowThePicturesScale) {
  SdkNode node("quantities");
  ASSERT_TRUE(node.type);
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin.configure(toml::Value()).ok());

  for (const auto& [scale, four, area, sum, calibrated] :
       {std::tuple{std::optional<double>(), 4.0, 4.0, 6.0, false},
        std::tuple{std::optional<double>(0.5), 2.0, 1.0, 4.0, true}}) {
    NodeInputs inputs;
    inputs.values.push_back({"image", grey_picture(10, 10, scale)});
    const auto answer = plugin.run(inputs);
    ASSERT_TRUE(answer.ok()) << error_text(answer);
    EXPECT_EQ(answer_of(*answer, "four_px"), length(four, calibrated));
    EXPECT_EQ(answer_of(*answer, "four_area"), length(area, calibrated, 2));
    // A sum is calibrated only when both sides are.
    EXPECT_EQ(answer_of(*answer, "sum"), length(sum, false));
    EXPECT_TRUE(answer_of(*answer, "nothing").is_absent());  // NaN is nothing found
  }

  // On the wire: 3.0 is written 3, NaN as null, an unset output not at all.
  const Json message = {{"inputs", {{"image", lent_image(10, 10)}}},
                        {"params", Json::object()},
                        {"regions", Json::object()}};
  const Result<Json> raw = node.run(message);
  ASSERT_TRUE(raw.ok()) << error_text(raw);
  EXPECT_EQ((*raw)[2].dump(), R"(["three",{"scalar":{"cal":false,"dim":[0,0,0,0,0],"value":3}}])");
  EXPECT_TRUE((*raw)[2][1]["scalar"]["value"].is_number_integer());
  EXPECT_EQ((*raw)[3].dump(), R"(["nothing",null])");
  EXPECT_EQ(raw->size(), 5u);  // span_back was not answered

  // An area handed where a length is read is refused by its dimension.
  Json wrong = message;
  wrong["inputs"]["span"] = {{"scalar", {{"value", 4}, {"dim", {2, 0, 0, 0, 0}}, {"cal", true}}}};
  EXPECT_EQ(text_of(node.run(wrong)),
            "error: input span: expected a number of dimension [1, 0, 0, 0, 0], the engine sent "
            "[2, 0, 0, 0, 0]");
  wrong["inputs"]["span"] = {{"int", 4}};
  EXPECT_EQ(text_of(node.run(wrong)),
            R"(error: input span: expected scalar, the engine sent {"int":4})");
  wrong["inputs"]["span"] = {{"scalar", {{"value", 4}, {"dim", {1, 0, 0, 0, 0}}, {"cal", true}}}};
  const Result<Json> back = node.run(wrong);
  ASSERT_TRUE(back.ok()) << error_text(back);
  EXPECT_EQ((*back)[4].dump(),
            R"(["span_back",{"scalar":{"cal":true,"dim":[1,0,0,0,0],"value":4}}])");
}

// --- Pictures ------------------------------------------------------------------------------------

TEST(SdkNodes, PicturesAreReadWholeOrRefusedAndMadeLikeTheLentOne) {
  SdkNode node("pictures");
  ASSERT_TRUE(node.type);
  PluginNode plugin(node.type);
  NodeInputs inputs;
  inputs.values.push_back({"image", grey_picture(10, 10, 0.25)});

  ASSERT_TRUE(plugin.configure(settings("x = 3\ny = 2\nw = 7\nh = 8")).ok());
  const auto answer = plugin.run(inputs);
  ASSERT_TRUE(answer.ok()) << error_text(answer);
  EXPECT_EQ(answer_of(*answer, "luma"), Value(std::int64_t{23}));
  EXPECT_EQ(answer_of(*answer, "rgb"), Value(std::string("(23, 23, 23)")));
  Image inverted = value_get<Image>(inputs.values[0].value);
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 100; ++i) pixels.push_back(static_cast<std::uint8_t>(255 - i));
  inverted.frame = Frame::create(10, 10, FrameFormat::Mono8, pixels).value();
  EXPECT_EQ(value_get<Image>(answer_of(*answer, "inverted")), inverted);  // scale kept
  const Image strip = value_get<Image>(answer_of(*answer, "strip"));
  EXPECT_EQ(strip.frame.width(), 8u);
  EXPECT_EQ(strip.frame.height(), 1u);
  EXPECT_FALSE(strip.mm_per_px);
  EXPECT_EQ(strip.frame.data()[7], 210);

  const std::pair<std::string, std::string> refusals[] = {
      {"x = 8\nw = 4", "the rectangle 4x1 at (8, 0) reaches off a 10x10 picture"},
      {"x = 1\nw = 4294967295", "the rectangle 4294967295x1 at (1, 0) reaches off a 10x10 picture"},
      {"case = 1", "a 8x1 picture with 1 channel(s) is 8 bytes, and this is 7"},
      {"case = 2", "a picture is 1 to 65536 pixels each way, and this is 0x1"},
      {"case = 3", "a picture has 1 or 3 channels, not 2"},
  };
  for (const auto& [set, refusal] : refusals) {
    ASSERT_TRUE(plugin.configure(settings(set)).ok()) << set;
    EXPECT_EQ(error_text(plugin.run(inputs)), refusal) << set;
  }

  // Colour: brightness by the built-in nodes' rule, rounded down.
  Image colour;
  colour.frame = Frame::create(2, 1, FrameFormat::Rgb8, {10, 200, 30, 1, 2, 3}).value();
  NodeInputs coloured;
  coloured.values.push_back({"image", Value(colour)});
  ASSERT_TRUE(plugin.configure(toml::Value()).ok());
  const auto lit = plugin.run(coloured);
  ASSERT_TRUE(lit.ok()) << error_text(lit);
  EXPECT_EQ(answer_of(*lit, "luma"), Value(std::int64_t{123}));
  EXPECT_EQ(answer_of(*lit, "rgb"), Value(std::string("(10, 200, 30)")));
}

// --- Regions -------------------------------------------------------------------------------------

TEST(SdkNodes, RegionsAsTheEngineSendsThem) {
  SdkNode node("regions");
  ASSERT_TRUE(node.type);
  Json message = {{"inputs", {{"image", lent_image(10, 10)}}},
                  {"params", Json::object()},
                  {"regions", {{"area", {{"spans", {{2, 1, 4}, {3, 2, 3}}}, {"pixels", 4}}}}}};
  Result<Json> raw = node.run(message);
  ASSERT_TRUE(raw.ok()) << error_text(raw);
  EXPECT_EQ((*raw)[0][1].dump(), R"({"str":"(1,2)(2,2)(3,2)(2,3) 4 empty=false"})");
  EXPECT_EQ(
      (*raw)[1][1].dump(),
      R"({"str":"Some((1, 2, 3, 2)) [] [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]"})");
  EXPECT_EQ((*raw)[3].dump(), R"(["drawn",{"region_param":"area"}])");
  EXPECT_EQ((*raw)[4].dump(), R"(["mark",{"shapes":[{"circle":{"center":[5,5],"radius":2}}]}])");

  // A ring on a pose that turns a quarter and moves to (200, 150).
  message["regions"]["area"] = {
      {"spans", Json::array()},
      {"shapes",
       {{"add", {{"ring", {{"center", {0, 0}}, {"outer", {140, 140}}, {"inner", {100, 100}}}}}},
        {"subtract", {{"circle", {{"center", {0, 0}}, {"radius", 3}}}}},
        {7, {{"rect", {{"center", {0, 0}}, {"size", {1, 1}}}}}}}},
      {"pose", {{0, -1, 200}, {1, 0, 150}, {0, 0, 1}}}};
  raw = node.run(message);
  ASSERT_TRUE(raw.ok()) << error_text(raw);
  EXPECT_EQ((*raw)[0][1].dump(), R"({"str":" 0 empty=true"})");
  EXPECT_EQ(
      (*raw)[1][1].dump(),
      R"({"str":"None [(Add, Ring { center: (0.0, 0.0), outer: (140.0, 140.0), inner: (100.0, 100.0), start: 0.0, sweep: 360.0 })] [[0.0, -1.0, 200.0], [1.0, 0.0, 150.0], [0.0, 0.0, 1.0]]"})");
  EXPECT_EQ((*raw)[2][1].dump(), R"({"point":{"at":[200,160],"mm_per_px":null}})");

  message["regions"] = Json::object();
  EXPECT_EQ(text_of(node.run(message)), "error: region area was not sent; is it set?");

  // Through the plug-in node: the region placed on the picture, read in one piece, drawn back.
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin
                  .configure(settings("look = true\narea = { kind = \"rect\", center = [5, 5], "
                                      "size = [4, 2], angle = 0 }"))
                  .ok());
  NodeInputs inputs;
  inputs.values.push_back({"image", grey_picture(10, 10, std::nullopt)});
  const auto answer = plugin.run(inputs);
  ASSERT_TRUE(answer.ok()) << error_text(answer);
  EXPECT_EQ(answer_of(*answer, "looked"), Value(std::int64_t{8}));
  EXPECT_EQ(answer_of(*answer, "drawn").kind(), ValueKind::Region);
  EXPECT_EQ(answer_of(*answer, "mark").kind(), ValueKind::Region);
}

// --- Lists ---------------------------------------------------------------------------------------

TEST(SdkNodes, ListEntriesKeepTheirReferencesAndAbsences) {
  SdkNode node("lists");
  ASSERT_TRUE(node.type);
  const auto with_list = [](Json entries) {
    return Json{{"inputs", {{"values", {{"list", std::move(entries)}}}}},
                {"params", Json::object()},
                {"regions", Json::object()}};
  };
  const Json scalar = {{"scalar", {{"value", 1.5}, {"dim", {1, 0}}, {"cal", true}}}};
  Result<Json> raw = node.run(with_list(
      {{{"ref", "a.width"}, {"value", scalar}},
       {{"ref", "b.width"}, {"value", nullptr}},
       {{"ref", "c.items"},
        {"value",
         {{"array", {{{"int", 4}}, nullptr, {{"run_status", 1}}, {{"other", "region"}}}}}}}}));
  ASSERT_TRUE(raw.ok()) << error_text(raw);
  EXPECT_EQ((*raw)[0].dump(), R"(["count",{"int":3}])");
  EXPECT_EQ((*raw)[1][1]["str"],
            "a.width=Some(Number { value: 1.5, dim: [1, 0, 0, 0, 0], calibrated: true }); "
            "b.width=None; c.items=Some(List([Some(Whole(4)), None, Some(Trust(\"absent\")), "
            "Some(Other(\"region\"))]))");

  // No list at all is an empty one.
  raw = node.run({{"inputs", Json::object()}, {"params", Json::object()}});
  ASSERT_TRUE(raw.ok()) << error_text(raw);
  EXPECT_EQ((*raw)[0].dump(), R"(["count",{"int":0}])");

  const std::pair<Json, std::string> refused[] = {
      {Json::object(), "expected a value, the engine sent {}"},
      {7, "expected a value, the engine sent 7"},
      {{{"tensor", 1}},
       "tensor is not a kind of value this SDK knows; rebuild against a newer one"},
      {{{"int", 1.5}}, "expected a whole number"},
  };
  for (const auto& [value, sentence] : refused) {
    EXPECT_EQ(text_of(node.run(with_list({{{"ref", "a"}, {"value", value}}}))),
              "error: input values: " + sentence);
  }
}

// --- Frames --------------------------------------------------------------------------------------

TEST(SdkNodes, FramesTellTheirDayAndMomentInUtc) {
  SdkNode node("frames");
  ASSERT_TRUE(node.type);
  const auto at = [&](Json unix_ms) {
    return text_of(node.run({{"frame", {{"index", 3}, {"unix_ms", std::move(unix_ms)}}}}));
  };
  EXPECT_EQ(
      at(1793109789120),
      R"([["index",{"int":3}],["date",{"str":"2026-10-27"}],["timestamp",{"str":"2026-10-27T14:03:09.120Z"}]])");
  EXPECT_EQ(
      at(951782400000),
      R"([["index",{"int":3}],["date",{"str":"2000-02-29"}],["timestamp",{"str":"2000-02-29T00:00:00.000Z"}]])");
  EXPECT_EQ(
      at(-1),
      R"([["index",{"int":3}],["date",{"str":"1969-12-31"}],["timestamp",{"str":"1969-12-31T23:59:59.999Z"}]])");
  EXPECT_EQ(at(nullptr), R"([["index",{"int":3}]])");
  EXPECT_EQ(text_of(node.run({{"frame", nullptr}})), "[]");
}

// --- Faults --------------------------------------------------------------------------------------

TEST(SdkNodes, FaultsAndAbsences) {
  SdkNode node("faults");
  ASSERT_TRUE(node.type);
  // A configure that accepts answers null; the check refuses settings it cannot work with.
  EXPECT_EQ(text_of(node.call(NodeCallKind::Configure, {{"params", {{"limit", 2}}}})), "null");
  EXPECT_EQ(text_of(node.call(NodeCallKind::Configure, {{"params", {{"limit", -1}}}})),
            "error: limit is 0 or more, and -1 is not");
  EXPECT_EQ(text_of(node.call(NodeCallKind::Configure, {{"params", {{"mode", "loud"}}}})),
            "error: `mode` is \"loud\", which is not one of answer, nothing, refuse, panic, note");
  EXPECT_EQ(text_of(node.call(NodeCallKind::Configure, {{"params", {{"limit", "high"}}}})),
            "error: limit is not a number");

  const auto run = [&](std::string_view mode) {
    return text_of(node.run({{"params", {{"mode", mode}}}}));
  };
  EXPECT_EQ(
      run("answer"),
      R"([["value",{"scalar":{"cal":false,"dim":[0,0,0,0,0],"value":1}}],["verdict",{"status":"warn"}]])");
  EXPECT_EQ(run("nothing"), "[]");
  EXPECT_EQ(run("refuse"), "error: the part has 3 edges");
  // Notes of a port answered are ignored; they are forgotten with the frame.
  EXPECT_EQ(
      run("note"),
      R"([["value",{"scalar":{"cal":false,"dim":[0,0,0,0,0],"value":0.5}}],["verdict",{"absent":"nothing was judged"}]])");
  EXPECT_EQ(run("nothing"), "[]");

  // Requests the SDK cannot read are errors of the call, never a trap: the instance stays.
  for (const auto& [request, sentence] : std::initializer_list<std::pair<std::string, std::string>>{
           {"{\"params\": \xff}", "the request is not UTF-8"},
           {"{\"params\": ", "the text ended where a value was expected"},
       }) {
    EXPECT_EQ(error_text(call_node_export(*node.type, node.slot, NodeCallKind::Run, request)),
              sentence);
    EXPECT_TRUE(node.slot);
  }

  // A panic reaches the host's `panic` before the module traps.
  const std::string panicked = run("panic");
  EXPECT_TRUE(
      panicked.starts_with("error: nodes/faults panicked: the gauge has no edges (at src/lib.rs:"))
      << panicked;
  EXPECT_FALSE(node.slot);
}

// --- Reaching outside ----------------------------------------------------------------------------

TEST(SdkNodes, FilesInAPreviewAreDry) {
  SdkNode node("io");
  ASSERT_TRUE(node.type);
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin.configure(toml::Value()).ok());
  // Outside a running inspection nothing is written, and the answer says so.
  const auto answer = plugin.run(NodeInputs());
  ASSERT_TRUE(answer.ok()) << error_text(answer);
  ASSERT_EQ(answer->size(), 1u);
  const Value& written = answer_of(*answer, "written");
  ASSERT_TRUE(written.is_absent());
  const std::string why = std::get<Absence>(written).detail.value_or("");
  EXPECT_TRUE(why.starts_with("true: ")) << why;
  EXPECT_FALSE(fs::exists(node.inspection / "out/log.txt"));
}

}  // namespace
}  // namespace velmor::node_host
