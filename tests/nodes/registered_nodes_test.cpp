// The image nodes as the registry makes them: configured with typical settings and run on a
// small synthetic picture.
#include <gtest/gtest.h>

#include <cmath>

#include "nodes/builtin_registry.hpp"
#include "pipeline/pipeline.hpp"
#include "toml/parse.hpp"
#include "value/geometry.hpp"

namespace velmor::nodes {
namespace {

struct Made {
  // Null when creating or configuring the node failed, so tests assert on it before using the
  // ports.
  std::unique_ptr<Node> node;
  NodePorts ports;
};

// A node of `type` from the built-in registry, configured with `settings`.
Made configured(std::string_view type, std::string_view settings) {
  NodeRegistry registry = registry_new();
  EXPECT_TRUE(register_builtin_nodes(registry).ok());
  auto node = registry_create_node(registry, type);
  EXPECT_TRUE(node.ok()) << node.error().text();
  // An expectation only records a failure and lets the function go on, so these returns keep a
  // failed result from being dereferenced. An assertion cannot be used here because it returns
  // nothing, and this function returns a value.
  if (!node.ok()) return {};
  const Result<toml::Value> params = toml::parse_value(settings);
  EXPECT_TRUE(params.ok()) << params.error().root();
  // If the settings did not parse, the node is configured with an empty value; the failure is
  // already recorded by then.
  Result<NodePorts> ports = (*node)->configure(params.value_or(toml::Value{}));
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  if (!ports.ok()) return {};
  // The node is moved out and outlives the registry that made it, which ends with this function.
  return {std::move(*node), std::move(*ports)};
}

std::vector<std::string> output_port_names(const NodePorts& ports) {
  std::vector<std::string> names;
  for (const PortDecl& p : ports.outputs) names.push_back(p.name);
  return names;
}

// A picture whose level at (x, y) is `level(x, y)`, in every channel.
template <typename Fn>
Image picture(std::uint32_t w, std::uint32_t h, FrameFormat format, Fn level) {
  const std::uint32_t channels = frame_channels(format);
  std::vector<std::uint8_t> px;
  // Samples are laid out row by row with the channels of a pixel side by side. The cast keeps the
  // low eight bits, so levels should stay within 0 to 255 unless wrapping is wanted.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < channels; ++c)
        px.push_back(static_cast<std::uint8_t>(level(x, y)));
  Image image;
  image.frame = Frame::create(w, h, format, std::move(px)).value();
  return image;
}

NodeAnswer run(Node& node, const Image& image) {
  NodeInputs inputs;
  inputs.values = {{"image", Value(image)}};
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  // A failed run becomes an empty answer, so later lookups report missing outputs instead of
  // reading an absent result.
  return answer.ok() ? *answer : NodeAnswer{};
}

// Returns a reference into the answer, so the answer must be held in a variable while the value is
// in use. A missing name records a failure and yields a static empty value, which stays valid
// after the return.
const Value& output(const NodeAnswer& answer, std::string_view name) {
  for (const NamedValue& pair : answer) {
    if (pair.name == name) return pair.value;
  }
  ADD_FAILURE() << "no output " << name;
  static const Value none;
  return none;
}

const Frame& frame_of(const Value& value) {
  const auto* image = value_get_if<Image>(&value.variant());
  EXPECT_NE(image, nullptr);
  static const Frame empty;
  // Both choices are existing const frames, so the reference names one of them and no temporary
  // copy is made.
  return image ? image->frame : empty;
}

TEST(RegisteredImageNodes, ImageProcessingBlursThenThresholdsAColourPicture) {
  Made made = configured("image_processing",
                         "op = [{ kind = 'blur', size = 3 }, { kind = 'binarize' }]\n"
                         "output = { depth = 'u8' }");
  ASSERT_TRUE(made.node);
  EXPECT_EQ(
      output_port_names(made.ports),
      (std::vector<std::string>{"image", "region", "auto_threshold_low", "stage1", "stage2"}));

  // Dark on the left, bright on the right, in colour.
  const NodeAnswer answer = run(
      *made.node, picture(16, 8, FrameFormat::Rgb8, [](auto x, auto) { return x < 8 ? 20 : 200; }));
  const Frame& result = frame_of(output(answer, "image"));
  ASSERT_EQ(result.pixel_format(), FrameFormat::Mono8);
  ASSERT_EQ(result.width(), 16u);
  // The automatic threshold falls strictly between 20 and 200, so the dark left turns to 0 and the
  // bright right to 255. Indexes 0 and 15 are the two ends of the first row, and the Mono8 result
  // has one byte for each pixel.
  EXPECT_EQ(result.data()[0], 0);
  EXPECT_EQ(result.data()[15], 255);
  EXPECT_EQ(frame_of(output(answer, "stage2")), result);
  // A blur of size 3 reaches one pixel to each side, so only columns 7 and 8 mix the two levels
  // and the left end keeps its 20.
  EXPECT_EQ(frame_of(output(answer, "stage1")).data()[0], 20);
  const auto* level = std::get_if<Scalar>(&output(answer, "auto_threshold_low").variant());
  ASSERT_NE(level, nullptr);
  EXPECT_GT(level->value, 20);
  EXPECT_LT(level->value, 200);
}

TEST(RegisteredImageNodes, PolarUnwrapStraightensAQuarterRing) {
  Made made = configured("polar_unwrap",
                         "region = { kind = 'ring_sector', center = [100, 100], size = [120, 120], "
                         "inner_size = [80, 80], sweep = 90 }\n"
                         "direction = 'counter_clockwise'");
  ASSERT_TRUE(made.node);
  EXPECT_EQ(output_port_names(made.ports),
            (std::vector<std::string>{"strip", "columns", "rows", "region"}));

  // The level is the column: the strip's first column looks along +x from the centre.
  const NodeAnswer answer =
      run(*made.node, picture(200, 200, FrameFormat::Mono8, [](auto x, auto) { return x; }));
  const Frame& strip = frame_of(output(answer, "strip"));
  // The diameters 120 and 80 give radii 60 and 40, so the middle circle has radius 50. A quarter
  // of it is about 78.5 and rounds up to 79 columns, and 60 - 40 gives the 20 rows.
  ASSERT_EQ(strip.width(), 79u);  // a quarter of the middle circle, 2 pi 50 / 4
  ASSERT_EQ(strip.height(), 20u);
  EXPECT_EQ(output(answer, "columns"), Value(Scalar{79, Dimension{.count = 1}, false}));
  EXPECT_EQ(output(answer, "rows"), Value(Scalar{20, Dimension{.count = 1}, false}));
  // Row 0 samples half a pixel inside the outer edge, at radius 59.5. From the centre at 100 that
  // is x = 159.5, the middle of column 159.
  EXPECT_NEAR(strip.data()[0], 159, 1);  // the outer edge on top
  // Index 19 x 79 starts the last row, at radius 40.5, so x = 140.5 lies in column 140.
  EXPECT_NEAR(strip.data()[19 * 79], 140, 1);
}

TEST(RegisteredImageNodes, ImageCorrectCutsABoxThatMapsBackToThePicture) {
  Made made = configured("image_correct",
                         "interpolation = 'nearest'\n"
                         "region = { kind = 'rect', center = [20, 15], size = [8, 6] }");
  ASSERT_TRUE(made.node);
  EXPECT_EQ(output_port_names(made.ports),
            (std::vector<std::string>{"image", "transform", "region"}));

  // One step in x changes the level by 1 and one step in y by 7, so a box cut one pixel off in
  // either direction would differ. Nearest interpolation copies levels unmixed, which allows the
  // exact comparison below.
  const auto level = [](std::uint32_t x, std::uint32_t y) { return (x + 7 * y) % 256; };
  const NodeAnswer answer = run(*made.node, picture(64, 48, FrameFormat::Mono8, level));
  const Frame& box = frame_of(output(answer, "image"));
  ASSERT_EQ(box.width(), 8u);
  ASSERT_EQ(box.height(), 6u);
  // The box starts at 20 - 8 / 2 = 16 and 15 - 6 / 2 = 12, so it covers columns 16 to 23 and rows
  // 12 to 17.
  for (std::uint32_t r = 0; r < 6; ++r)
    for (std::uint32_t c = 0; c < 8; ++c)
      EXPECT_EQ(box.data()[r * 8 + c], level(16 + c, 12 + r)) << c << ", " << r;
  const auto* transform = value_get_if<Transform>(&output(answer, "transform").variant());
  ASSERT_NE(transform, nullptr);
  // The transform leads from box coordinates to picture coordinates, so the box's own origin lands
  // on its upper left corner in the picture.
  const Point corner = transform_apply(*transform, Point{0, 0});
  EXPECT_NEAR(corner.x, 16, 1e-9);
  EXPECT_NEAR(corner.y, 12, 1e-9);
}

// The loader hands each node its settings with the `image` wiring among them, and wires the
// inputs a node's own settings name (a linked grey picture, a region's fixture).
TEST(RegisteredImageNodes, LoadWithTheirInputsWired) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  // Each node takes its inputs from nodes earlier in the flow: blobs reads the camera picture, the
  // grey picture from proc and the fixture from loc. The pipeline is only loaded and not run, so
  // the directory needs no pictures.
  const Result<Pipeline> loaded = pipeline_load(PipelineSource::text(R"(format_version = 2
[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = "." }
next = "proc"

[[node]]
id = "proc"
type = "image_processing"
params = { image = "cam.image", op = [{ kind = "blur", size = 3 }] }
next = "ring"

[[node]]
id = "ring"
type = "polar_unwrap"
params = { image = "proc.image", region = { kind = "arc", center = [50, 50], radius = 20, thickness = 5 } }
next = "box"

[[node]]
id = "box"
type = "image_correct"
params = { image = "ring.strip" }
next = "loc"

[[node]]
id = "loc"
type = "fixture_source"
params = { x = 10.0, y = 5.0 }
next = "blobs"

[[node]]
id = "blobs"
type = "blob_analysis"
params = { image = "cam.image", features = { compute = ["area", "gray_mean"], gray_source = "linked", gray_image = "proc.image" }, region = { kind = "rect", center = [5, 5], size = [8, 8], relative_to = "loc.fixture" } }
)"),
                                                registry, PipelineLoadOptions{});
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  // Loading can succeed and still list problems, so both are checked. The streamed message is
  // evaluated only on failure, when the list has a first entry to read.
  EXPECT_TRUE(loaded->problems().empty()) << loaded->problems().front().message;
}

}  // namespace
}  // namespace velmor::nodes
