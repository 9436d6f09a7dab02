// The pictures a run hands back: the `--crop` text, the picture each node shows, the pictures
// map with highlights and kept copies, annotation drawings, member descriptions and the frame
// object for the screens. Small hand-made pipelines and frames.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/inspect/member_descriptions.hpp"
#include "cli/run/annotations.hpp"
#include "cli/run/node_picture.hpp"
#include "cli/run/pictures.hpp"
#include "cli/run/publish.hpp"
#include "cli/shell/crop_arg.hpp"
#include "imaging/flat_pictures.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// ---- the crop text ----

TEST(CropArgument, CropTexts) {
  // Spaces around a number are accepted, whether they stand before or after the comma.
  EXPECT_EQ(parse_crop("10, 20 ,30,40").value(), (imaging::CropRect{10, 20, 30, 40}));
  // Halves round away from zero: 1.5 gives 2 and 2.5 gives 3. The second number is the one that
  // tells, since rounding to even would give 2 there.
  EXPECT_EQ(parse_crop("1.5,2.5,3,4").value(), (imaging::CropRect{2, 3, 3, 4}));
  // A negative corner moves to 0 and the width stays 10; it is not cut to the 5 pixels that would
  // lie inside the picture.
  EXPECT_EQ(parse_crop("-5,0,10,10").value(), (imaging::CropRect{0, 0, 10, 10}));
  // A number too large for the field stops at the greatest 32-bit unsigned value instead of
  // wrapping round.
  EXPECT_EQ(parse_crop("0,0,1e12,5").value().width, 4294967295u);

  // The count is checked and reported on its own. `rfind` with position 0 matches only at the
  // start, so the test fixes the first paragraph and leaves the text after the blank line open.
  const Error three = parse_crop("1,2,3").error();
  EXPECT_EQ(three.kind(), ErrorKind::Usage);
  EXPECT_EQ(three.message().rfind(
                "`--crop` takes four numbers, `x,y,width,height` in sensor pixels, and `1,2,3` has "
                "3\n\n",
                0),
            0u);
  // Four words pass the count, so the refusal is about their not being numbers and quotes the
  // whole argument.
  const Error words = parse_crop("a,b,c,d").error();
  EXPECT_EQ(words.kind(), ErrorKind::Usage);
  EXPECT_EQ(words.message().rfind("`a,b,c,d` is not `x,y,width,height` in pixels\n\n", 0), 0u);
  // This text reads well as four numbers and fails on its meaning, so the kind is Other, not
  // Usage. The whole message is compared here, which means no usage text may follow it.
  const Error empty = parse_crop("1,2,0,4").error();
  EXPECT_EQ(empty.kind(), ErrorKind::Other);
  EXPECT_EQ(empty.message(), "a crop with no width or height is not a crop");
}

// ---- a hand-made pipeline and frame ----

PortDecl port(std::string name, ValueTypeKind kind) {
  PortDecl decl;
  decl.name = std::move(name);
  decl.port_type = ValueType::of(kind);
  return decl;
}

// Names one output of a node, as the source end of a wire.
Reference ref(std::string node, std::string port_name) {
  Reference r;
  r.node = std::move(node);
  r.port = std::move(port_name);
  return r;
}

// A pipeline and the frame it might have produced, both filled by hand so that nothing is loaded
// or run. Declaring a node and giving its result are separate steps: a node without a result
// counts as not reached, and the results may come in another order than the nodes.
struct Scene {
  Pipeline pipeline;
  FrameResult frame;

  // A node of type `type` with inputs wired one reference each, and outputs declared.
  void node(const std::string& id, const std::string& type, std::vector<Reference> wires,
            std::vector<PortDecl> outputs) {
    // Inputs and wires are parallel lists, so both grow in the same pass. The ports are named in0,
    // in1 and so on and take any type, which lets one helper wire pictures and points alike.
    NodeEntry entry;
    entry.id = id;
    entry.type_id = type;
    for (std::size_t i = 0; i < wires.size(); ++i) {
      entry.inputs.push_back(port("in" + std::to_string(i), ValueTypeKind::Any));
      entry.wires.push_back(Wire::one(wires[i]));
    }
    entry.outputs = std::move(outputs);
    pipeline.graph.nodes.push_back(std::move(entry));
    // One source entry for each node keeps this list in step with the graph's nodes.
    pipeline.sources.emplace_back();
    // A manifest belongs to the type, not to the node: p1 and p2 below share the one for `pt`. A
    // later node of a known type leaves the flags already set on it alone.
    if (!pipeline.manifests.count(type)) {
      Manifest manifest;
      manifest.type.id = type;
      pipeline.manifests.emplace(type, manifest);
    }
  }
  // Adds an `ok` status behind the given outputs, which is why `status` turns up in the port list
  // of an error message below. A node that was skipped needs its result built by hand.
  void result(const std::string& id, std::vector<NamedValue> outputs) {
    NodeResult r;
    r.id = id;
    r.outputs = std::move(outputs);
    r.outputs.push_back({"status", Value(RunStatus::ok)});
    frame.nodes.push_back(std::move(r));
  }
  // Call this after `node` has added the type. Indexing an unknown type creates a manifest with an
  // empty id, and `node` would then find it present and not fill the id in.
  Manifest& manifest(const std::string& type) { return pipeline.manifests[type]; }
  void highlight(const std::string& type, const std::string& port_name) {
    PortSpec spec;
    spec.name = port_name;
    spec.highlight = true;
    manifest(type).port.push_back(spec);
  }
};

// Gives the picture as `node.port`, or nothing when the node has none. The outputs in `working`
// are those that do not count as a node's own picture.
std::optional<std::string> shown(const Scene& s, const std::string& id,
                                 const std::vector<WorkingPicture>& working = {}) {
  const auto picture = picture_shown_by_node(s.pipeline, s.frame, working, id);
  return picture ? std::optional<std::string>(picture_name(*picture)) : std::nullopt;
}

// Results are added in the order of the nodes, so the flow the last fallback looks back through is
// the order written here.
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
  // The measurement has no picture wired to it. Its picture is found by following both points back
  // to the camera, and they agree.
  s.node("dist", "measure", {ref("p1", "point"), ref("p2", "point")},
         {port("d", ValueTypeKind::Point)});
  s.node("plc", "plc_read", {}, {port("n", ValueTypeKind::Int)});
  s.result("cam", {{"image", Value(testing::flat_grey(8, 8))}});
  s.result("ann", {{"image", Value(testing::flat_grey(8, 8))}});
  s.result("seg", {{"mask", Value(testing::flat_grey(8, 8))}});
  s.result("bin", {{"binary", Value(testing::flat_grey(8, 8))}});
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
  // This node has no wires to follow. Of the results ahead of it, the point nodes hold no image,
  // so the search goes back to `bin`.
  EXPECT_EQ(shown(s, "plc"), "bin.binary");  // the last picture before it in the flow
  EXPECT_EQ(shown(s, "missing"), std::nullopt);
}

// When the points lead to different pictures there is no right one to draw on. The answer is then
// none, and not the last picture in the flow, which would be b.image.
TEST(NodePicture, MeasurementOfPointsOnDifferentPicturesHasNone) {
  Scene s;
  s.node("a", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("b", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("pa", "pt", {ref("a", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("pb", "pt", {ref("b", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("dist", "measure", {ref("pa", "point"), ref("pb", "point")},
         {port("d", ValueTypeKind::Point)});
  s.node("first", "plc_read", {}, {port("n", ValueTypeKind::Int)});
  // `first` is declared after both cameras but its result comes first. It is the order of results
  // that counts, so no picture lies before it; by the order of declaration it would get b.image.
  s.result("first", {{"n", Value(std::int64_t{1})}});
  for (const char* id : {"a", "b"}) s.result(id, {{"image", Value(testing::flat_grey(4, 4))}});
  for (const char* id : {"pa", "pb", "dist"}) s.result(id, {{"point", Value(PointValue{})}});
  EXPECT_EQ(shown(s, "pa"), "a.image");
  EXPECT_EQ(shown(s, "dist"), std::nullopt);
  EXPECT_EQ(shown(s, "first"), std::nullopt);
}

TEST(NodePicture, PreviewTargets) {
  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("n", "num", {}, {port("value", ValueTypeKind::Int)});
  s.result("cam", {{"image", Value(testing::flat_grey(4, 4))}});
  s.result("n", {{"value", Value(std::int64_t{7})}});

  // A target with a port gives exactly that value, even when it is a number and not a picture.
  const PreviewPicture number = preview_picture_of(s.pipeline, s.frame, {}, "n.value").value();
  EXPECT_EQ(number.value, Value(std::int64_t{7}));
  EXPECT_EQ(preview_picture_of(s.pipeline, s.frame, {}, std::nullopt).value().node, "cam");
  // A target without a port asks for the picture the node is shown on. `n` makes none, so it gets
  // the camera's `image`.
  EXPECT_EQ(preview_picture_of(s.pipeline, s.frame, {}, "n").value().port, "image");
  EXPECT_EQ(preview_picture_of(s.pipeline, s.frame, {}, "n.colour").error().message(),
            "`n` has no port `colour`. It has: value, status");
  EXPECT_EQ(preview_picture_of(s.pipeline, s.frame, {}, "zz").error().message(),
            "no node called `zz` in this pipeline. It has: cam, n");
  // This function is stricter than the one above: a node that makes no image is refused and no
  // other picture is borrowed for it.
  EXPECT_EQ(choose_preview_picture(s.frame, "n").error().message(),
            "`n` produces no image. These do: cam");
  EXPECT_EQ(choose_preview_picture(FrameResult{}, std::nullopt).error().message(),
            "no node in this pipeline produced an image. A preview needs a source — "
            "`camera_source` or `fixture_source`.");
}

// ---- pictures of a run ----

PictureWidth every(std::uint32_t width) {
  // The same width for whatever picture is asked about. It is a limit and not a size: under 10 a
  // picture 40 wide comes out 10 wide, while under 100 one that is 6 wide stays 6.
  return [width](std::string_view, std::optional<std::string_view>) { return width; };
}

// Draws one point per node and puts the node's id where the position would be, so a test can tell
// whose drawing it is looking at.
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
  s.result("cam", {{"image", Value(testing::flat_grey(40, 20))}});
  s.result("p", {{"point", Value(PointValue{})}});
  s.result("q", {{"point", Value(PointValue{})}});

  const RunPictures pictures =
      run_pictures_json(s.pipeline, s.frame, {}, every(10), drawing_hooks());
  // Both point nodes are drawn on the camera's picture. It is stored once and the nodes refer to
  // it by name.
  EXPECT_EQ(pictures.frames.size(), 1u);
  EXPECT_EQ(pictures.frames["cam.image"]["width"], 10);
  EXPECT_EQ(pictures.nodes["p"]["frame"], "cam.image");
  EXPECT_EQ(pictures.nodes["q"]["frame"], "cam.image");
  EXPECT_EQ(pictures.nodes["q"]["vectors"][0]["at"], "q");

  // No width means the caller declines the picture. Its pixels are left out, but the nodes still
  // name it and keep their drawings, so a caller that already has the picture can use them.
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
  s.result("cam", {{"image", Value(testing::flat_grey(8, 8))}});
  s.result("blob", {{"binary", Value(testing::flat_grey(8, 8))},
                    {"half", Value(testing::flat_grey(4, 4))}});

  // Both outputs listed: the node is shown on the camera's picture, and only the first listed
  // output is tried as its working picture.
  RunPictures same = run_pictures_json(s.pipeline, s.frame, {{"blob", "binary"}, {"blob", "half"}},
                                       every(100), {});
  EXPECT_EQ(same.nodes["blob"]["frame"], "cam.image");
  EXPECT_EQ(same.nodes["blob"]["working"], "blob.binary");
  EXPECT_TRUE(same.frames.contains("blob.binary"));

  // With only `half` listed, `binary` counts as the node's own picture again and becomes its
  // frame. `half` is 4 by 4 against 8 by 8, so it cannot be laid over that frame and is left out
  // of both maps.
  RunPictures half = run_pictures_json(s.pipeline, s.frame, {{"blob", "half"}}, every(100), {});
  EXPECT_EQ(half.nodes["blob"]["frame"], "blob.binary");
  EXPECT_FALSE(half.nodes["blob"].contains("working"));
  EXPECT_FALSE(half.frames.contains("blob.half"));
}

// The map is 2 by 2 and shifted by 2 across and 1 down within a camera picture of 6 by 4. The
// highlight must come out 6 wide, the camera's width and not the map's own, to lie over the frame
// pixel for pixel.
TEST(RunPictures, LabelMapHighlight) {
  Transform place;
  place.m[0][2] = 2;
  place.m[1][2] = 1;
  const LabelMap map = LabelMap::create(2, 2, {1, 0, 0, 1}, {"bg", "part"}, {}, place).value();
  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("seg", "segment", {ref("cam", "image")}, {port("label_map", ValueTypeKind::LabelMap)});
  s.highlight("segment", "label_map");
  s.result("cam", {{"image", Value(testing::flat_grey(6, 4))}});
  s.result("seg", {{"label_map", Value(map)}});
  const RunPictures pictures = run_pictures_json(s.pipeline, s.frame, {}, every(100), {});
  EXPECT_EQ(pictures.nodes["seg"]["highlight"], "seg.label_map");
  EXPECT_EQ(pictures.frames["seg.label_map"]["width"], 6);
}

// `full` is 600 wide under a limit of 900 and loses nothing. `edge` is 1000 against 999, the
// borderline case that gets no copy either. `big` and `hidden` are both cut from 2448 to 900, and
// differ only in whether a node shows them.
TEST(RunPictures, KeptCopiesOnlyForReducedShownPictures) {
  Scene s;
  const std::vector<std::pair<std::string, std::uint32_t>> cams = {
      {"full", 600}, {"edge", 1000}, {"big", 2448}, {"hidden", 2448}};
  for (const auto& [id, w] : cams) {
    s.node(id, "camera_source", {}, {port("image", ValueTypeKind::Image)});
    s.result(id, {{"image", Value(testing::flat_grey(w, 2))}});
  }
  RunPictures pictures =
      run_pictures_json(s.pipeline, s.frame, {},
                        [](std::string_view name, std::optional<std::string_view>) {
                          return std::optional<std::uint32_t>(name == "edge.image" ? 999 : 900);
                        },
                        {});
  pictures.nodes.erase("hidden");  // nobody shows it
  std::vector<std::string> kept;
  // The callback stores a picture at full size and returns the name to put under `kept`. The
  // frames are changed in place, and the list of names shows that the callback is not even called
  // for pictures that need no copy.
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

  // Naming a picture here counts as showing it, so `hidden.image` gets its copy though no node
  // refers to it. Its entry is still in the frames, since only the node was erased.
  frame_picture_json([](std::string_view, const Image&) { return std::optional<std::string>("x"); },
                     s.frame, pictures.nodes, "hidden.image", pictures.frames);
  EXPECT_EQ(pictures.frames["hidden.image"]["kept"], "x");
}

// ---- annotation drawings ----

TEST(Annotations, DrawingsNotesAndMerging) {
  // One annotating node lists seven things to show, and each entry takes a different way through
  // the code or ends in a note. The expected array follows the order of that list.
  Scene s;
  s.node("cam", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("small", "camera_source", {}, {port("image", ValueTypeKind::Image)});
  s.node("edge", "edge", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("far", "edge", {ref("small", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("skip", "edge", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("never", "edge", {ref("cam", "image")}, {port("point", ValueTypeKind::Point)});
  s.node("ann", "annotate", {ref("cam", "image")}, {});
  s.manifest("annotate").type.shows_its_input = true;
  // The manifest says which parameter holds the list of things to draw; here it is `show`.
  s.manifest("annotate").type.annotates = "show";
  toml::Array shows;
  for (const char* entry : {"edge", "far", "skip", "never", "not a ref", "edge.point.x", "ann2"}) {
    shows.push_back(toml::Value::string(entry));
  }
  toml::Table params;
  params.add("show", toml::Value::array(shows));
  // The parameters go to the last node added, so `ann` must stay the last one declared.
  s.pipeline.graph.nodes.back().params = toml::Value::table(params);

  s.result("cam", {{"image", Value(testing::flat_grey(8, 8))}});
  s.result("small", {{"image", Value(testing::flat_grey(4, 4))}});
  s.result("edge", {{"point", Value(PointValue{Point{1, 2}, {}})}});
  s.result("far", {{"point", Value(PointValue{})}});
  // Built by hand because `result` would add an `ok` status. `never` gets no result at all, and
  // that difference separates "not run" from "not reached" in the notes.
  NodeResult skipped;
  skipped.id = "skip";
  skipped.outputs = {{"point", Value()}, {"status", Value(RunStatus::skipped)}};
  s.frame.nodes.push_back(skipped);
  s.result("ann", {});

  OverlayHooks hooks;
  // Only `edge` draws anything, so whatever else appears among the vectors comes from the notes or
  // the value line.
  hooks.overlay_json = [](const NodeResult& result, const Captions&) {
    if (result.id != "edge") return nlohmann::json::array();
    // The same point twice, once with a label: one drawing with the label.
    return nlohmann::json::array(
        {{{"kind", "point"}, {"at", {1, 2}}, {"found", false}},
         {{"kind", "point"}, {"at", {1, 2}}, {"label", "edge"}, {"found", true}}});
  };
  // Used for an entry that names a value inside a node, such as `edge.point.x`, where there is
  // text to write and no shape to draw.
  hooks.overlay_value_lines = [](std::string_view label, const Value& value) {
    return nlohmann::json::array(
        {{{"kind", "line"}, {"text", std::string(label) + "=" + value_display(value)}}});
  };
  const RunPictures pictures = run_pictures_json(s.pipeline, s.frame, {}, every(100), hooks);
  const nlohmann::json& v = pictures.nodes["ann"]["vectors"];
  const auto note = [](const std::string& text) { return overlay_note(text, "missing"); };
  // The two points at the same place become one that keeps the label and `found` true, with the id
  // of the node it came from added. `ann2` is no node of this pipeline, yet reads as a valid
  // reference, so it gets the same note as `never`.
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

// ---- member descriptions ----

TEST(MemberDescriptions, PointsRecordsAndPlainTypes) {
  // A point has two members, which are plain numbers. A member with nothing inside it has no
  // `member` key at all, rather than an empty list.
  const nlohmann::json point = member_names_of_type(ValueType::of(ValueTypeKind::Point));
  ASSERT_EQ(point.size(), 2u);
  EXPECT_EQ(point[0]["name"], "x");
  EXPECT_EQ(point[0]["in_expression"], true);
  EXPECT_FALSE(point[0].contains("member"));

  // Records are described level by level: `in` carries the list of its own fields. A record
  // without fields is treated like a plain value and gets no `member` key.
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
  // The store's `accumulate` flag decides the mode: false gives `author`, true gives `operate`.
  StateStore store = state_store_empty(false);
  // The first number is the running value and the rest are the tallies, here 3 + 1 + 1 + 0 = 5.
  // The screens get them by name.
  store.counter["parts"] = Counter{5, 3, 1, 1, 0};
  store.adjust["fix.x"] = toml::Value::floating(2.5);
  RunRecord record;
  record.pipeline = "line/pipeline.toml";
  // The base already has a `record`, to show that the run's record replaces it while other keys
  // such as `verdict` pass through.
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
  // JSON has no NaN, so a cycle time that is not known is written as null, and so is a missing
  // variant. Both keys stay present, and a reader can look them up without testing for them first.
  const nlohmann::json operate =
      screens_frame_object(base, record, NAN, std::nullopt, store).value();
  EXPECT_EQ(operate["mode"], "operate");
  EXPECT_FALSE(operate["record"].contains("mode"));
  EXPECT_TRUE(operate["variant"].is_null());
  EXPECT_TRUE(operate["cycle_ms"].is_null());
}

}  // namespace
}  // namespace velmor::cli
