// The pictures a run hands back: preview encoding, the picture each node shows, the pictures
// map with highlights and kept copies, annotation drawings, pattern model cuts, member
// descriptions and the frame object for the screens. Small hand-made pipelines and frames.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/annotations.hpp"
#include "cli/member_descriptions.hpp"
#include "cli/node_picture.hpp"
#include "cli/pictures.hpp"
#include "cli/preview_encoding.hpp"
#include "cli/publish.hpp"
#include "imaging/model_cut.hpp"
#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

Image grey(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 100) {
  Image image;
  image.frame =
      Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(w * h, fill)).value();
  return image;
}

Image rgb(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> colour) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), colour.begin(), colour.end());
  Image image;
  image.frame = Frame::create(w, h, FrameFormat::Rgb8, std::move(bytes)).value();
  return image;
}

std::pair<std::uint32_t, std::uint32_t> png_size(const std::vector<std::uint8_t>& png) {
  const DecodedPicture decoded = decode_png(png).value();
  return {decoded.width, decoded.height};
}

// ---- preview encoding ----

TEST(PreviewEncoding, CropTexts) {
  EXPECT_EQ(parse_crop("10, 20 ,30,40").value(), (Crop{10, 20, 30, 40}));
  EXPECT_EQ(parse_crop("1.5,2.5,3,4").value(), (Crop{2, 3, 3, 4}));
  EXPECT_EQ(parse_crop("-5,0,10,10").value(), (Crop{0, 0, 10, 10}));
  EXPECT_EQ(parse_crop("0,0,1e12,5").value().width, 4294967295u);

  const Error three = parse_crop("1,2,3").error();
  EXPECT_EQ(three.kind(), ErrorKind::Usage);
  EXPECT_EQ(three.message().rfind(
                "`--crop` takes four numbers, `x,y,width,height` in sensor pixels, and `1,2,3` has "
                "3\n\n",
                0),
            0u);
  const Error words = parse_crop("a,b,c,d").error();
  EXPECT_EQ(words.kind(), ErrorKind::Usage);
  EXPECT_EQ(words.message().rfind("`a,b,c,d` is not `x,y,width,height` in pixels\n\n", 0), 0u);
  const Error empty = parse_crop("1,2,0,4").error();
  EXPECT_EQ(empty.kind(), ErrorKind::Other);
  EXPECT_EQ(empty.message(), "a crop with no width or height is not a crop");
}

TEST(PreviewEncoding, SizesOfThePng) {
  struct Case {
    std::uint32_t w, h, asked;
    std::optional<Crop> crop;
    std::uint32_t out_w, out_h;
  };
  const Case cases[] = {
      {1800, 1200, 900, std::nullopt, 900, 600},     // box average over 2 x 2
      {1800, 1200, 1000, std::nullopt, 1000, 667},   // triangle filter
      {1800, 1200, 4000, std::nullopt, 1800, 1200},  // never enlarged
      {1000, 3, 100, std::nullopt, 100, 1},          // height raised to 1
      {100, 100, 900, Crop{90, 90, 50, 50}, 10, 10},
  };
  for (const Case& c : cases) {
    const auto png = build_preview_image(grey(c.w, c.h), c.asked, c.crop).value();
    EXPECT_EQ(png_size(png), std::make_pair(c.out_w, c.out_h))
        << c.w << "x" << c.h << " @" << c.asked;
  }
}

TEST(PreviewEncoding, BoxAverageDropsTheFraction) {
  // A 4 x 2 picture of 0, 1, 2, 3 ... halved: each output pixel averages a 2 x 2 box.
  Image image;
  image.frame = Frame::create(4, 2, FrameFormat::Mono8, {0, 1, 10, 11, 1, 1, 20, 21}).value();
  const DecodedPicture out =
      decode_png(build_preview_image(image, 2, std::nullopt).value()).value();
  ASSERT_EQ(out.samples8.size(), 2u);
  EXPECT_EQ(out.samples8[0], 0);   // (0 + 1 + 1 + 1) / 4
  EXPECT_EQ(out.samples8[1], 15);  // (10 + 11 + 20 + 21) / 4 = 15.5
}

TEST(PreviewEncoding, Refusals) {
  EXPECT_EQ(build_preview_image(grey(100, 100), 50, Crop{100, 0, 5, 5}).error().message(),
            "that crop is entirely outside a 100x100 picture, so there is nothing in it");
  EXPECT_EQ(build_preview_image(Image{}, 50, std::nullopt).error().message(),
            "this image has no pixels to preview");
}

TEST(PreviewEncoding, PreviewRecord) {
  Image big = grey(2448, 2048);
  big.mm_per_px = 0.05;
  const nlohmann::json record = preview_to_json(big, 900).value();
  EXPECT_EQ(record["width"], 900);
  EXPECT_EQ(record["height"], 753);
  EXPECT_EQ(record["source_width"], 2448);
  EXPECT_EQ(record["source_height"], 2048);
  EXPECT_DOUBLE_EQ(record["scale"].get<double>(), 900.0 / 2448.0);
  EXPECT_EQ(record["mm_per_px"], 0.05);
  EXPECT_EQ(record["png"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);

  const nlohmann::json small = preview_to_json(grey(600, 400), 900).value();
  EXPECT_EQ(small["width"], 600);
  EXPECT_EQ(small["scale"], 1.0);
  EXPECT_TRUE(small["mm_per_px"].is_null());
}

// ---- a hand-made pipeline and frame ----

PortDecl port(std::string name, ValueTypeKind kind) {
  PortDecl decl;
  decl.name = std::move(name);
  decl.port_type = ValueType::of(kind);
  return decl;
}

Reference ref(std::string node, std::string port_name) {
  Reference r;
  r.node = std::move(node);
  r.port = std::move(port_name);
  return r;
}

struct Scene {
  Pipeline pipeline;
  FrameResult frame;

  // A node of type `type` with inputs wired one reference each, and outputs declared.
  void node(const std::string& id, const std::string& type, std::vector<Reference> wires,
            std::vector<PortDecl> outputs) {
    NodeEntry entry;
    entry.id = id;
    entry.type_id = type;
    for (std::size_t i = 0; i < wires.size(); ++i) {
      entry.inputs.push_back(port("in" + std::to_string(i), ValueTypeKind::Any));
      entry.wires.push_back(Wire::one(wires[i]));
    }
    entry.outputs = std::move(outputs);
    pipeline.graph.nodes.push_back(std::move(entry));
    pipeline.sources.emplace_back();
    if (!pipeline.manifests.count(type)) {
      Manifest manifest;
      manifest.type.id = type;
      pipeline.manifests.emplace(type, manifest);
    }
  }
  void result(const std::string& id, std::vector<NamedValue> outputs) {
    NodeResult r;
    r.id = id;
    r.outputs = std::move(outputs);
    r.outputs.push_back({"status", Value(RunStatus::ok)});
    frame.nodes.push_back(std::move(r));
  }
  Manifest& manifest(const std::string& type) { return pipeline.manifests.at(type); }
  void highlight(const std::string& type, const std::string& port_name) {
    PortSpec spec;
    spec.name = port_name;
    spec.highlight = true;
    manifest(type).port.push_back(spec);
  }
};

std::optional<std::string> shown(const Scene& s, const std::string& id,
                                 const std::vector<WorkingPicture>& working = {}) {
  const auto picture = picture_shown_by_node(s.pipeline, s.frame, working, id);
  return picture ? std::optional<std::string>(picture_name(*picture)) : std::nullopt;
}

TEST(NodePicture, WhichPictureEachNodeIsShownOn) {
  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("ann", "annotate", {ref("cam", "image")}, {port("image", ValueTypeKind::Image)});
  s.manifest("annotate").type.shows_its_input = true;
  s.node("seg", "segment", {ref("cam", "image")}, {port("mask", ValueTypeKind::Image)});
  s.highlight("segment", "mask");
  s.node("bin", "blob", {ref("cam", "image")}, {port("binary", ValueTypeKind::Image)});
  s.node("p1", "pt", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("p2", "pt", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("dist", "measure", {ref("p1", "point"), ref("p2", "point")},
         {port("d", ValueTypeKind::Point)});
  s.node("plc", "plc_read", {}, {port("n", ValueTypeKind::Int)});
  s.result("cam", {{"image", Value(grey(8, 8))}});
  s.result("ann", {{"image", Value(grey(8, 8))}});
  s.result("seg", {{"mask", Value(grey(8, 8))}});
  s.result("bin", {{"binary", Value(grey(8, 8))}});
  s.result("p1", {{"point", Value(PointValue{})}});
  s.result("p2", {{"point", Value(PointValue{})}});
  s.result("dist", {{"d", Value(PointValue{})}});
  s.result("plc", {{"n", Value(std::int64_t{1})}});

  EXPECT_EQ(shown(s, "cam"), "cam.image");
  EXPECT_EQ(shown(s, "ann"), "cam.image");  // shows its input over its own picture
  EXPECT_EQ(shown(s, "seg"), "cam.image");  // a highlight output is not the node's picture
  EXPECT_EQ(shown(s, "bin"), "bin.binary");
  EXPECT_EQ(shown(s, "bin", {{"bin", "binary"}}), "cam.image");  // a working picture is not
  EXPECT_EQ(shown(s, "dist"), "cam.image");
  EXPECT_EQ(shown(s, "plc"), "bin.binary");  // the last picture before it in the flow
  EXPECT_EQ(shown(s, "missing"), std::nullopt);
}

TEST(NodePicture, MeasurementOfPointsOnDifferentPicturesHasNone) {
  Scene s;
  s.node("a", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("b", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("pa", "pt", {ref("a", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("pb", "pt", {ref("b", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("dist", "measure", {ref("pa", "point"), ref("pb", "point")},
         {port("d", ValueTypeKind::Point)});
  s.node("first", "plc_read", {}, {port("n", ValueTypeKind::Int)});
  s.result("first", {{"n", Value(std::int64_t{1})}});
  for (const char* id : {"a", "b"}) s.result(id, {{"image", Value(grey(4, 4))}});
  for (const char* id : {"pa", "pb", "dist"}) s.result(id, {{"point", Value(PointValue{})}});
  EXPECT_EQ(shown(s, "pa"), "a.image");
  EXPECT_EQ(shown(s, "dist"), std::nullopt);
  EXPECT_EQ(shown(s, "first"), std::nullopt);
}

TEST(NodePicture, PreviewTargets) {
  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("n", "num", {}, {port("value", ValueTypeKind::Int)});
  s.result("cam", {{"image", Value(grey(4, 4))}});
  s.result("n", {{"value", Value(std::int64_t{7})}});

  const PreviewPicture number = preview_picture_of(s.pipeline, s.frame, {}, "n.value").value();
  EXPECT_EQ(number.value, Value(std::int64_t{7}));
  EXPECT_EQ(preview_picture_of(s.pipeline, s.frame, {}, std::nullopt).value().node, "cam");
  EXPECT_EQ(preview_picture_of(s.pipeline, s.frame, {}, "n").value().port, "image");
  EXPECT_EQ(preview_picture_of(s.pipeline, s.frame, {}, "n.colour").error().message(),
            "`n` has no port `colour`. It has: value, status");
  EXPECT_EQ(preview_picture_of(s.pipeline, s.frame, {}, "zz").error().message(),
            "no node called `zz` in this pipeline. It has: cam, n");
  EXPECT_EQ(choose_preview_picture(s.frame, "n").error().message(),
            "`n` produces no image. These do: cam");
  EXPECT_EQ(choose_preview_picture(FrameResult{}, std::nullopt).error().message(),
            "no node in this pipeline produced an image. A preview needs a source — "
            "`camera_source` or `fixture_source`.");
}

// ---- pictures of a run ----

PictureWidth every(std::uint32_t width) {
  return [width](std::string_view, std::optional<std::string_view>) { return width; };
}

OverlayHooks drawing_hooks() {
  OverlayHooks hooks;
  hooks.overlay_json = [](const NodeResult& result, const Captions&) {
    return nlohmann::json::array({{{"kind", "point"}, {"at", result.id}}});
  };
  return hooks;
}

TEST(RunPictures, SharedPicturesAndDecliningRule) {
  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("p", "pt", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("q", "pt", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.result("cam", {{"image", Value(grey(40, 20))}});
  s.result("p", {{"point", Value(PointValue{})}});
  s.result("q", {{"point", Value(PointValue{})}});

  const RunPictures pictures =
      run_pictures_json(s.pipeline, s.frame, {}, every(10), drawing_hooks());
  EXPECT_EQ(pictures.frames.size(), 1u);
  EXPECT_EQ(pictures.frames["cam.image"]["width"], 10);
  EXPECT_EQ(pictures.nodes["p"]["frame"], "cam.image");
  EXPECT_EQ(pictures.nodes["q"]["frame"], "cam.image");
  EXPECT_EQ(pictures.nodes["q"]["vectors"][0]["at"], "q");

  const RunPictures declined = run_pictures_json(
      s.pipeline, s.frame, {},
      [](std::string_view, std::optional<std::string_view>) {
        return std::optional<std::uint32_t>();
      },
      drawing_hooks());
  EXPECT_TRUE(declined.frames.empty());
  EXPECT_EQ(declined.nodes["p"]["frame"], "cam.image");
  EXPECT_EQ(declined.nodes["p"]["vectors"].size(), 1u);
}

TEST(RunPictures, WorkingPictureOnlyWhenPlacedLikeTheFrame) {
  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("blob", "blob", {ref("cam", "image")},
         {port("binary", ValueTypeKind::Image), port("half", ValueTypeKind::Image)});
  s.result("cam", {{"image", Value(grey(8, 8))}});
  s.result("blob", {{"binary", Value(grey(8, 8))}, {"half", Value(grey(4, 4))}});

  // Both outputs listed: the node is shown on the camera's picture, and only the first listed
  // output is tried as its working picture.
  RunPictures same = run_pictures_json(s.pipeline, s.frame, {{"blob", "binary"}, {"blob", "half"}},
                                       every(100), {});
  EXPECT_EQ(same.nodes["blob"]["frame"], "cam.image");
  EXPECT_EQ(same.nodes["blob"]["working"], "blob.binary");
  EXPECT_TRUE(same.frames.contains("blob.binary"));

  RunPictures half = run_pictures_json(s.pipeline, s.frame, {{"blob", "half"}}, every(100), {});
  EXPECT_EQ(half.nodes["blob"]["frame"], "blob.binary");
  EXPECT_FALSE(half.nodes["blob"].contains("working"));
  EXPECT_FALSE(half.frames.contains("blob.half"));
}

TEST(RunPictures, LabelMapHighlightMask) {
  // A 2 x 2 map placed at (2, 1) over a 6 x 4 picture; class 1 in its top-left and bottom-right.
  Transform place;
  place.m[0][2] = 2;
  place.m[1][2] = 1;
  const LabelMap map = LabelMap::create(2, 2, {1, 0, 0, 1}, {"bg", "part"}, {}, place).value();
  const Image mask = label_map_highlight_mask(map, 6, 4);
  ASSERT_EQ(mask.frame.width(), 6u);
  std::vector<std::uint8_t> want(24, 0);
  want[1 * 6 + 2] = 255;
  want[2 * 6 + 3] = 255;
  EXPECT_EQ(std::vector<std::uint8_t>(mask.frame.data().begin(), mask.frame.data().end()), want);

  Transform flat;
  flat.m = {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}};  // no inverse
  const LabelMap unplaced = LabelMap::create(2, 2, {1, 1, 1, 1}, {"bg", "part"}, {}, flat).value();
  const Image empty = label_map_highlight_mask(unplaced, 6, 4);
  EXPECT_EQ(std::count(empty.frame.data().begin(), empty.frame.data().end(), 0), 24);

  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("seg", "segment", {ref("cam", "image")}, {port("label_map", ValueTypeKind::LabelMap)});
  s.highlight("segment", "label_map");
  s.result("cam", {{"image", Value(grey(6, 4))}});
  s.result("seg", {{"label_map", Value(map)}});
  const RunPictures pictures = run_pictures_json(s.pipeline, s.frame, {}, every(100), {});
  EXPECT_EQ(pictures.nodes["seg"]["highlight"], "seg.label_map");
  EXPECT_EQ(pictures.frames["seg.label_map"]["width"], 6);
}

TEST(RunPictures, KeptCopiesOnlyForReducedShownPictures) {
  Scene s;
  const std::vector<std::pair<std::string, std::uint32_t>> cams = {
      {"full", 600}, {"edge", 1000}, {"big", 2448}, {"hidden", 2448}};
  for (const auto& [id, w] : cams) {
    s.node(id, "camera_source", {}, {port("image", ValueTypeKind::Image)});
    s.result(id, {{"image", Value(grey(w, 2))}});
  }
  RunPictures pictures =
      run_pictures_json(s.pipeline, s.frame, {},
                        [](std::string_view name, std::optional<std::string_view>) {
                          return std::optional<std::uint32_t>(name == "edge.image" ? 999 : 900);
                        },
                        {});
  pictures.nodes.erase("hidden");  // nobody shows it
  std::vector<std::string> kept;
  frame_picture_json(
      [&](std::string_view name, const Image&) {
        kept.emplace_back(name);
        return std::optional<std::string>("k-" + std::string(name));
      },
      s.frame, pictures.nodes, std::nullopt, pictures.frames);
  EXPECT_EQ(kept, std::vector<std::string>{"big.image"});
  EXPECT_EQ(pictures.frames["big.image"]["kept"], "k-big.image");
  EXPECT_FALSE(pictures.frames["full.image"].contains("kept"));
  EXPECT_FALSE(pictures.frames["edge.image"].contains("kept"));

  frame_picture_json([](std::string_view, const Image&) { return std::optional<std::string>("x"); },
                     s.frame, pictures.nodes, "hidden.image", pictures.frames);
  EXPECT_EQ(pictures.frames["hidden.image"]["kept"], "x");
}

// ---- annotation drawings ----

TEST(Annotations, DrawingsNotesAndMerging) {
  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("small", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("edge", "edge", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("far", "edge", {ref("small", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("skip", "edge", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("never", "edge", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("ann", "annotate", {ref("cam", "image")}, {});
  s.manifest("annotate").type.shows_its_input = true;
  s.manifest("annotate").type.annotates = "show";
  toml::Array shows;
  for (const char* entry : {"edge", "far", "skip", "never", "not a ref", "edge.point.x", "ann2"}) {
    shows.push_back(toml::Value::string(entry));
  }
  toml::Table params;
  params.add("show", toml::Value::array(shows));
  s.pipeline.graph.nodes.back().params = toml::Value::table(params);

  s.result("cam", {{"image", Value(grey(8, 8))}});
  s.result("small", {{"image", Value(grey(4, 4))}});
  s.result("edge", {{"point", Value(PointValue{Point{1, 2}, {}})}});
  s.result("far", {{"point", Value(PointValue{})}});
  NodeResult skipped;
  skipped.id = "skip";
  skipped.outputs = {{"point", Value()}, {"status", Value(RunStatus::skipped)}};
  s.frame.nodes.push_back(skipped);
  s.result("ann", {});

  OverlayHooks hooks;
  hooks.overlay_json = [](const NodeResult& result, const Captions&) {
    if (result.id != "edge") return nlohmann::json::array();
    // The same point twice, once with a label: one drawing with the label.
    return nlohmann::json::array(
        {{{"kind", "point"}, {"at", {1, 2}}, {"found", false}},
         {{"kind", "point"}, {"at", {1, 2}}, {"label", "edge"}, {"found", true}}});
  };
  hooks.overlay_value_lines = [](std::string_view label, const Value& value) {
    return nlohmann::json::array(
        {{{"kind", "line"}, {"text", std::string(label) + "=" + value_display(value)}}});
  };
  const RunPictures pictures = run_pictures_json(s.pipeline, s.frame, {}, every(100), hooks);
  const nlohmann::json& v = pictures.nodes["ann"]["vectors"];
  const auto note = [](const std::string& text) { return overlay_note(text, "missing"); };
  const nlohmann::json want = nlohmann::json::array({
      {{"at", {1, 2}}, {"found", true}, {"kind", "point"}, {"label", "edge"}, {"node", "edge"}},
      note("far: measured on small.image, not this picture, so not drawn here"),
      note("skip: not run on this part"),
      note("never: not reached on this part"),
      note("not a ref: not a node or an answer"),
      {{"kind", "line"},
       {"text",
        "edge.point.x=" + value_display(value_member(Value(PointValue{Point{1, 2}, {}}), "x"))}},
      note("ann2: not reached on this part"),
  });
  EXPECT_EQ(v, want) << v.dump(1);
}

// ---- model cut ----

class ModelCutFiles : public ::testing::Test {
 protected:
  test::TempFolder folder_{"cut"};
  const fs::path dir_ = folder_.path();
};

Region rect(double cx, double cy, double w, double h, double angle = 0) {
  Region region;
  region.shapes.push_back({ShapeOp::Add, Rect{{cx, cy}, w, h, angle}});
  return region;
}

TEST_F(ModelCutFiles, UprightBoxNeedsNoMask) {
  const ModelCut cut =
      model_cut(grey(64, 48), rect(20, 20, 10, 6), dir_ / "sub" / "model.PNG", dir_ / "mask.png")
          .value();
  EXPECT_EQ(cut.width, 10u);
  EXPECT_EQ(cut.height, 6u);
  EXPECT_EQ(cut.inside, 60u);
  EXPECT_FALSE(cut.mask);
  EXPECT_FALSE(fs::exists(dir_ / "mask.png"));
  const DecodedPicture model = decode_picture_file(dir_ / "sub" / "model.PNG").value();
  EXPECT_EQ(model.channels, 1u);
  EXPECT_EQ(model.width, 10u);
}

TEST_F(ModelCutFiles, TurnedBoxNeedsAMask) {
  const Region turned = rect(20, 20, 12, 12, 45);
  EXPECT_NE(model_cut(grey(64, 48), turned, dir_ / "m.png", std::nullopt)
                .error()
                .message()
                .find("that area is not a square-on box"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "m.png"));
  const ModelCut cut = model_cut(grey(64, 48), turned, dir_ / "m.png", dir_ / "k.png").value();
  ASSERT_TRUE(cut.mask);
  const DecodedPicture mask = decode_picture_file(dir_ / "k.png").value();
  EXPECT_EQ(mask.samples8.front(), 0);
  EXPECT_EQ(mask.samples8[(mask.height / 2) * mask.width + mask.width / 2], 255);
  EXPECT_LT(cut.inside, std::uint64_t(cut.width) * cut.height);
}

TEST_F(ModelCutFiles, Refusals) {
  EXPECT_EQ(
      model_cut(grey(64, 48), rect(20, 20, 2, 10), dir_ / "m.png", std::nullopt).error().message(),
      "a model 2x10 px has no neighbourhood to correlate and would match everywhere. Drag a "
      "bigger box.");
  EXPECT_EQ(model_cut(grey(640, 480), rect(-100, -100, 20, 20), dir_ / "m.png", std::nullopt)
                .error()
                .message(),
            "none of that area is over the picture, which is 640x480 px. Drag the box over the "
            "part you want matched.");
  for (const char* name : {"m.bmp", "m"}) {
    const Error error =
        model_cut(grey(64, 48), rect(20, 20, 10, 10), dir_ / name, std::nullopt).error();
    EXPECT_EQ(error.message(), "writing the model to " + (dir_ / name).string());
  }
}

TEST_F(ModelCutFiles, ColourBecomesGrey) {
  model_cut(rgb(8, 8, {255, 0, 0}), rect(4, 4, 4, 4), dir_ / "red.png", std::nullopt).value();
  EXPECT_EQ(decode_picture_file(dir_ / "red.png").value().samples8.front(), 76);
  model_cut(rgb(8, 8, {255, 255, 255}), rect(4, 4, 4, 4), dir_ / "white.png", std::nullopt).value();
  EXPECT_EQ(decode_picture_file(dir_ / "white.png").value().samples8.front(), 255);
}

// ---- member descriptions ----

TEST(MemberDescriptions, PointsRecordsAndPlainTypes) {
  const nlohmann::json point = member_names_of_type(ValueType::of(ValueTypeKind::Point));
  ASSERT_EQ(point.size(), 2u);
  EXPECT_EQ(point[0]["name"], "x");
  EXPECT_EQ(point[0]["in_expression"], true);
  EXPECT_FALSE(point[0].contains("member"));

  const ValueType inner = ValueType::record({{"a", ValueType::of(ValueTypeKind::Int)}});
  const ValueType outer = ValueType::record({{"in", inner}, {"none", ValueType::record({})}});
  const nlohmann::json fields = member_names_of_type(outer);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]["member"][0]["name"], "a");
  EXPECT_FALSE(fields[1].contains("member"));

  EXPECT_EQ(member_names_of_type(ValueType::of(ValueTypeKind::Image)).size(), 3u);
  EXPECT_TRUE(member_names_of_type(ValueType::of(ValueTypeKind::String)).empty());
}

// ---- frame object for the screens ----

TEST(ScreensFrame, ModeRecordAndState) {
  StateStore store = state_store_empty(false);
  store.counter["parts"] = Counter{5, 3, 1, 1, 0};
  store.adjust["fix.x"] = toml::Value::floating(2.5);
  RunRecord record;
  record.pipeline = "line/pipeline.toml";
  const nlohmann::json base = {{"verdict", "pass"}, {"record", "old"}};
  const nlohmann::json author = screens_frame_object(base, record, 12.5, "big", store).value();
  EXPECT_EQ(author["mode"], "author");
  EXPECT_EQ(author["record"]["mode"], "author");
  EXPECT_EQ(author["variant"], "big");
  EXPECT_EQ(author["verdict"], "pass");
  EXPECT_EQ(author["state"]["counters"]["parts"],
            (nlohmann::json{{"fail", 1}, {"none", 0}, {"pass", 3}, {"value", 5}, {"warn", 1}}));
  EXPECT_EQ(author["state"]["adjust"]["fix.x"], 2.5);

  store.accumulate = true;
  const nlohmann::json operate =
      screens_frame_object(base, record, NAN, std::nullopt, store).value();
  EXPECT_EQ(operate["mode"], "operate");
  EXPECT_FALSE(operate["record"].contains("mode"));
  EXPECT_TRUE(operate["variant"].is_null());
  EXPECT_TRUE(operate["cycle_ms"].is_null());
}

}  // namespace
}  // namespace velmor::cli
