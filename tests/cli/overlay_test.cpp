// The overlay of a node's results: which elements its outputs give, their captions and fields,
// the element budget, value texts and lines, and the outline geometry.
#include "cli/run/overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using nlohmann::json;

Value pt(double x, double y) {
  return PointValue{Point{x, y}, Units{}};
}
Value length(double v, bool calibrated = false) {
  return Scalar{v, Dimension{.length = 1}, calibrated};
}
Value box(double cx, double cy, double w, double h) {
  Region r;
  r.shapes.push_back({ShapeOp::Add, Rect{Point{cx, cy}, w, h, 0}});
  return r;
}
Value fixture(double x, double y, double angle, bool ambiguous) {
  Fixture f;
  f.x = x;
  f.y = y;
  f.angle = angle;
  f.ambiguous = ambiguous;
  return f;
}
Value record(std::vector<RecordField> fields) {
  return Record{std::move(fields)};
}
Value array(std::vector<Value> items) {
  return Array{std::move(items)};
}

NodeResult result_of(std::vector<NamedValue> outputs) {
  NodeResult r;
  r.id = "n";
  r.outputs = std::move(outputs);
  r.outputs.push_back({"status", Value(RunStatus::ok)});
  return r;
}

std::vector<std::string> ports(const json& list) {
  std::vector<std::string> out;
  for (const json& e : list)
    out.push_back(e["kind"].get<std::string>() + " " + e["port"].get<std::string>());
  return out;
}

TEST(Overlay, WhatEachOutputDraws) {
  EXPECT_EQ(overlay_json(result_of({{"value", length(3)}, {"pose", fixture(1, 2, 0, false)}}), {}),
            json::array());

  const Captions value_caption = {{"start_position", "{value}"}};
  const json line = overlay_json(
      result_of({{"start_position", pt(1, 2)}, {"end_position", pt(4, 6)}, {"value", length(5)}}),
      value_caption);
  ASSERT_EQ(ports(line), (std::vector<std::string>{"line start_position..end_position"}));
  EXPECT_EQ(line[0]["label"], "5.0 px");
  EXPECT_EQ(line[0]["fields"], (json{{"value", "5.0 px"}}));
  EXPECT_EQ(line[0]["to"], (json{{"x", 4.0}, {"y", 6.0}}));
  const json half = overlay_json(
      result_of({{"start_position", pt(1, 2)}, {"end_position", Value()}, {"value", length(5)}}),
      value_caption);
  EXPECT_EQ(ports(half), (std::vector<std::string>{"point start_position"}));

  const json arrays =
      overlay_json(result_of({{"one", array({pt(1, 1)})},
                              {"two", array({pt(1, 1), pt(2, 2)})},
                              {"mixed", array({pt(1, 1), Value(std::int64_t{3}), box(5, 5, 2, 2),
                                               fixture(1, 2, 30, true)})},
                              {"area", box(0, 0, 4, 4)}}),
                   {});
  // A top-level array port draws element by element; inside a value, two or more points are
  // one path.
  EXPECT_EQ(ports(arrays),
            (std::vector<std::string>{"region area", "point one[0]", "point two[0]", "point two[1]",
                                      "point mixed[0]", "region mixed[2]", "pose mixed[3]"}));
  const json nested = overlay_json(
      result_of(
          {{"r", record({{"one", array({pt(1, 1)})}, {"two", array({pt(1, 1), pt(2, 2)})}})}}),
      {});
  EXPECT_EQ(ports(nested), (std::vector<std::string>{"point r.one[0]", "path r.two"}));
  EXPECT_EQ(nested[1]["points"].size(), 2u);
  EXPECT_EQ(arrays[6]["ambiguous"], true);
  EXPECT_EQ(arrays[6]["angle"], 30.0);
}

TEST(Overlay, RecordCaptionsFieldsAndFound) {
  const auto blob = [](bool with_line, std::int64_t area) {
    std::vector<RecordField> fields = {{"region", box(1, 1, 2, 2)}, {"area", Value(area)}};
    if (with_line) {
      fields.push_back({"centreline", box(1, 1, 1, 1)});
      fields.push_back({"len", length(2.5)});
    }
    return record(std::move(fields));
  };
  const Captions captions = {{"blobs", "{area}"}, {"blobs.centreline", "{len}"}};
  const json list =
      overlay_json(result_of({{"blobs", array({blob(true, 12), blob(false, 7)})}}), captions);
  ASSERT_EQ(ports(list),
            (std::vector<std::string>{"region blobs[0].region", "region blobs[0].centreline",
                                      "region blobs[1].region"}));
  EXPECT_FALSE(list[0].contains("label"));
  EXPECT_EQ(list[0]["found"], true);
  EXPECT_EQ(list[1]["label"], "2.5 px");
  EXPECT_EQ(list[1]["fields"], (json{{"area", "12"}, {"len", "2.5 px"}}));
  EXPECT_FALSE(list[1].contains("found"));
  EXPECT_EQ(list[2]["label"], "7");
  EXPECT_FALSE(list[2].contains("found"));

  // Captions that cannot be filled give no label; the fields still come.
  for (const char* caption : {"{missing}", "{region}", "{area"}) {
    const json one =
        overlay_json(result_of({{"blobs", array({blob(false, 3)})}}), {{"blobs", caption}});
    EXPECT_FALSE(one[0].contains("label")) << caption;
    EXPECT_EQ(one[0]["fields"], (json{{"area", "3"}})) << caption;
  }
  EXPECT_EQ(overlay_caption_text("}x{area} px", blob(false, 3)), "}x3 px");
  // Plain regions on an array port fill no template.
  const json plain =
      overlay_json(result_of({{"areas", array({box(1, 1, 2, 2)})}}), {{"areas", "{area}"}});
  EXPECT_FALSE(plain[0].contains("label"));
  EXPECT_FALSE(plain[0].contains("found"));
}

TEST(Overlay, BudgetPerPort) {
  std::vector<Value> many(2001, box(1, 1, 1, 1));
  const json list =
      overlay_json(result_of({{"many", array(many)}, {"other", array({box(2, 2, 1, 1)})}}), {});
  ASSERT_EQ(list.size(), 2001u);
  EXPECT_EQ(list[1999]["port"], "many[1999]");
  EXPECT_EQ(list[2000]["port"], "other[0]");
}

TEST(Overlay, ValueTextsAndLines) {
  struct Case {
    Value value;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {Value(true), "yes"},
      {Value(std::int64_t{-4}), "-4"},
      {Scalar{0.5, {}, false}, "0.500"},
      {Scalar{2, {}, false}, "2.0"},
      {length(12.34), "12.3 px"},
      {length(12.345, true), "12.35 mm"},
      {Scalar{12.34, Dimension{.angle = 1}, false}, "12.3\u00b0"},
      {Scalar{1520, Dimension{.length = 2}, false}, "1520.0 px\u00b2"},
      {Scalar{12, Dimension{.count = 1}, false}, "12.0"},
      {Value(std::string("ok")), "ok"},
      {Value(Verdict::warn), "warn"},
      {Value(DomainStatus{"read", "no_code"}), "no_code"},
      {pt(1, 1), std::nullopt},
      {Value(RunStatus::ok), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(overlay_value_text(c.value), c.text) << value_display(c.value);

  const auto line = [](const Value& v) { return overlay_value_lines("x", v); };
  EXPECT_EQ(line(Value()), json::array({overlay_note("x: not measured", "missing")}));
  EXPECT_EQ(line(Value(false)), json::array({overlay_note("x: no", "plain")}));
  EXPECT_EQ(line(Value(Verdict::fail)), json::array({overlay_note("x: fail", "fail")}));
  EXPECT_EQ(line(array({})), json::array({overlay_note("x: none", "plain")}));
  EXPECT_EQ(line(array({Value(std::int64_t{1}), Value(std::string("b"))})),
            json::array({overlay_note("x: 1, b", "plain")}));
  const json cannot = json::array(
      {overlay_note("x: cannot be written or drawn; name a number, a word or a place", "missing")});
  EXPECT_EQ(line(Value(RunStatus::ok)), cannot);
  EXPECT_EQ(line(Value(Transform{})), cannot);
  EXPECT_EQ(line(record({{"t", Value(Transform{})}})), cannot);
  EXPECT_EQ(ports(line(record({{"start_position", pt(0, 0)}, {"end_position", pt(1, 1)}}))),
            (std::vector<std::string>{"line x.start_position..end_position"}));
}

TEST(Overlay, OutlineGeometry) {
  // A 20 x 10 rect at 30 degrees about (50, 40): corners turned counter-clockwise on the picture.
  const json rect = overlay_shape_points(Rect{Point{50, 40}, 20, 10, 30}, Transform{});
  const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
  const double corners[4][2] = {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}};
  ASSERT_EQ(rect.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const double x = 50 + corners[i][0] * c + corners[i][1] * s;
    const double y = 40 - corners[i][0] * s + corners[i][1] * c;
    EXPECT_NEAR(rect[i]["x"].get<double>(), x, 0.005) << i;
    EXPECT_NEAR(rect[i]["y"].get<double>(), y, 0.005) << i;
  }
  const auto ring = [](double sweep, double inner) {
    return overlay_shape_points(RingSector{Point{10, 10}, 5, 5, inner, inner, 0, sweep},
                                Transform{});
  };
  EXPECT_EQ(ring(360, 0).size(), 65u);
  const json quarter = ring(90, 0);
  ASSERT_EQ(quarter.size(), 18u);
  EXPECT_EQ(quarter[17], overlay_point(10, 10));
  EXPECT_EQ(quarter[16], overlay_point(10, 5));
  const json none = ring(0, 0);
  ASSERT_EQ(none.size(), 18u);
  EXPECT_EQ(none[0], none[16]);
  EXPECT_EQ(ring(360, 2).size(), 65u + 1u + 65u);
  EXPECT_EQ(ring(90, 2).size(), 34u);
  EXPECT_EQ(overlay_point(-1.125, 2.0 / 3.0), (json{{"x", -1.13}, {"y", 0.67}}));

  Transform vanishing;
  vanishing.m[2] = {0, 0, 0};
  EXPECT_EQ(overlay_shape_points(Polygon{{Point{1, 1}}}, vanishing)[0],
            (json{{"x", nullptr}, {"y", nullptr}}));
  EXPECT_EQ(overlay_point(std::numeric_limits<double>::quiet_NaN(), 1)["x"], nullptr);
}

TEST(Overlay, RunFramesCarryEachNodesVectors) {
  test::TempFolder root("overlay-run");
  test::ScopedEnv env;
  env.set("VELMOR_HOME", (root / "home").string());
  root.copy_in(std::filesystem::path(VELMOR_SOURCE_DIR) / "examples/hello/part.png", "part.png");
  root.write_pipeline(
      "format_version = 2\n[flow]\nstart = \"cam\"\n[[node]]\nid = \"cam\"\n"
      "type = \"camera_source\"\nnext = \"prep\"\n"
      "params = { source = \"file\", directory = \".\", frame = \"part.png\" }\n"
      "[[node]]\nid = \"prep\"\ntype = \"image_processing\"\nparams = { image = \"cam.image\" }\n");
  const test::ProgramOutput out =
      test::run_program({"run", root.path().string(), "--json", "--frames"});
  // No verdict node: the run answers "none", exit 2.
  ASSERT_EQ(out.exit_code, 2) << out.err;
  const json answer = json::parse(out.out);
  const json& nodes = answer["nodes"];
  EXPECT_EQ(nodes["cam"]["vectors"], json::array());
  const json& prep = nodes["prep"]["vectors"];
  ASSERT_EQ(prep.size(), 1u) << prep.dump();
  EXPECT_EQ(prep[0]["kind"], "region");
  EXPECT_EQ(prep[0]["port"], "region");
  EXPECT_EQ(prep[0]["shape"][0]["kind"], "rect");
}

}  // namespace
}  // namespace velmor::cli
