// The debug overlay: the outline of a region and a cross at a position drawn on the frame, mapped
// back through `measured_in`, passed on and written to one file that each live frame replaces.
#include "nodes/debug_overlay_sink_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "geometry/region_geometry.hpp"
#include "imaging/picture_codec.hpp"
#include "node_test_support.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

using Pixel = std::pair<int, int>;  // column, row
using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kYellow = {255, 255, 0};
constexpr Rgb kOrange = {255, 128, 0};
constexpr Rgb kOverlayRed = {255, 0, 0};

// A grey picture whose pixel (x, y) is (x + 3y) % 200, so that the copy can be checked.
Image grey(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> bytes(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) bytes[y * w + x] = (x + 3 * y) % 200;
  Image image;
  image.frame = *Frame::create(w, h, FrameFormat::Mono8, std::move(bytes));
  return image;
}

Region box(double cx, double cy, double w, double h, double angle = 0) {
  Region region;
  region.shapes.push_back({ShapeOp::Add, Rect{{cx, cy}, w, h, angle}});
  return region;
}

Transform translation(double dx, double dy) {
  Transform t;
  t.m[0][2] = dx;
  t.m[1][2] = dy;
  return t;
}

Value point(double x, double y) {
  return PointValue{{x, y}, {}};
}

// The pixels of a drawn picture in one colour.
std::set<Pixel> pixels_of(const Image& drawn, Rgb colour) {
  std::set<Pixel> found;
  const Frame& f = drawn.frame;
  EXPECT_EQ(f.pixel_format(), FrameFormat::Rgb8);
  const auto data = f.data();
  for (std::uint32_t y = 0; y < f.height(); ++y) {
    for (std::uint32_t x = 0; x < f.width(); ++x) {
      const std::size_t i = (std::size_t{y} * f.width() + x) * 3;
      if (Rgb{data[i], data[i + 1], data[i + 2]} == colour) found.insert({int(x), int(y)});
    }
  }
  return found;
}

// The rim of the pixel rectangle [x0, x1] x [y0, y1]: its pixels with a side on its border.
std::set<Pixel> rim(int x0, int y0, int x1, int y1) {
  std::set<Pixel> out;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (x == x0 || x == x1 || y == y0 || y == y1) out.insert({x, y});
  return out;
}

// The arms of a cross centred on pixel (cx, cy), as far as they lie in a w x h picture.
std::set<Pixel> cross(int cx, int cy, int w, int h) {
  std::set<Pixel> out;
  for (int d = -6; d <= 6; ++d) {
    if (cx + d >= 0 && cx + d < w && cy >= 0 && cy < h) out.insert({cx + d, cy});
    if (cx >= 0 && cx < w && cy + d >= 0 && cy + d < h) out.insert({cx, cy + d});
  }
  return out;
}

std::set<Pixel> minus(std::set<Pixel> a, const std::set<Pixel>& b) {
  for (const Pixel& p : b) a.erase(p);
  return a;
}

// A debug_overlay_sink writing into a fresh folder, bound to a live run.
struct OverlayFixture {
  velmor::test::TempFolder folder{"overlay"};
  NodeContext context = NodeContext::create();
  DebugOverlaySinkNode node;

  explicit OverlayFixture(std::string_view name = "out/overlay.png") {
    EXPECT_TRUE(node.bind(context).ok());
    Result<NodePorts> ports = node.configure(params("path = '" + path(name) + "'"));
    EXPECT_TRUE(ports.ok()) << ports.error().text();
  }
  std::string path(std::string_view name = "out/overlay.png") const {
    return (folder / name).string();
  }

  Result<NodeAnswer> try_run(Value image, Value position = Value(), Value region = Value(),
                             Value measured_in = Value()) {
    NodeInputs inputs{{{"image", std::move(image)},
                       {"position", std::move(position)},
                       {"region", std::move(region)},
                       {"measured_in", std::move(measured_in)}},
                      {}};
    return node.run(inputs);
  }
  Image run(Value image, Value position = Value(), Value region = Value(),
            Value measured_in = Value()) {
    Result<NodeAnswer> got =
        try_run(std::move(image), std::move(position), std::move(region), std::move(measured_in));
    EXPECT_TRUE(got.ok()) << got.error().text();
    if (!got.ok() || got->size() != 1 || (*got)[0].name != "image") return Image{};
    const Image* drawn = value_get_if<Image>(&(*got)[0].value.variant());
    return drawn ? *drawn : Image{};
  }
  // The written file's pixels as RGB bytes.
  std::vector<std::uint8_t> written(std::string_view name = "out/overlay.png") const {
    Result<imaging::DecodedPicture> decoded = imaging::decode_picture_file(path(name));
    EXPECT_TRUE(decoded.ok()) << decoded.error().text();
    if (!decoded.ok()) return {};
    const PixelVector rgb = imaging::decoded_to_rgb8(*decoded);
    return {rgb.begin(), rgb.end()};
  }
};

std::vector<std::uint8_t> bytes_of(const Image& image) {
  return {image.frame.data().begin(), image.frame.data().end()};
}

TEST(DebugOverlaySink, Settings) {
  const std::pair<std::string, std::string> cases[] = {
      {"path = \"o.png\"", ""},
      {"path = \"o.png\"\nimage = \"cam.image\"\nzeta = 1", ""},  // passes over other keys
      {"", "parsing debug_overlay_sink params: missing field `path`"},
      {"path = 5",
       "parsing debug_overlay_sink params: invalid type: integer `5`, expected a string\nin "
       "`path`"},
  };
  for (const auto& [text, message] : cases) {
    DebugOverlaySinkNode node;
    Result<NodePorts> ports = node.configure(params(text));
    EXPECT_EQ(ports.ok() ? std::string() : ports.error().text(), message) << text;
    if (!ports.ok()) continue;
    std::vector<std::pair<std::string, bool>> inputs;
    for (const PortDecl& p : ports->inputs) inputs.emplace_back(p.name, p.required);
    EXPECT_EQ(
        inputs,
        (std::vector<std::pair<std::string, bool>>{
            {"image", true}, {"position", false}, {"region", false}, {"measured_in", false}}));
    ASSERT_EQ(ports->outputs.size(), 1u);
    EXPECT_EQ(ports->outputs[0].name, "image");
  }
}

TEST(DebugOverlaySink, RunFailures) {
  DebugOverlaySinkNode unconfigured;
  EXPECT_EQ(unconfigured.run(NodeInputs{}).error().text(), "debug_overlay_sink was not configured");

  OverlayFixture overlay;
  EXPECT_EQ(overlay.try_run(Value(std::int64_t{1})).error().text(),
            "input 'image' is int, expected image");
  EXPECT_EQ(
      overlay.try_run(Value(grey(4, 4)), Value(), Value(), Value(std::string("t"))).error().text(),
      "debug_overlay_sink's `measured_in` was string");
  EXPECT_FALSE(fs::exists(overlay.path()));
}

TEST(DebugOverlaySink, NothingToDrawPassesTheFrameOnInColour) {
  OverlayFixture overlay;
  Image input = grey(5, 3);
  input.transform = translation(7, 9);
  input.mm_per_px = 0.25;
  const Image drawn = overlay.run(Value(input));
  EXPECT_EQ(drawn.transform, input.transform);
  EXPECT_EQ(drawn.mm_per_px, input.mm_per_px);
  ASSERT_EQ(drawn.frame.width(), 5u);
  ASSERT_EQ(drawn.frame.height(), 3u);
  std::vector<std::uint8_t> expected;
  for (std::uint8_t g : input.frame.data()) expected.insert(expected.end(), {g, g, g});
  EXPECT_EQ(bytes_of(drawn), expected);
  EXPECT_EQ(overlay.written(), expected);

  // An RGB frame is copied as it is.
  std::vector<std::uint8_t> colour(4 * 2 * 3);
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i * 7);
  Image rgb;
  rgb.frame = *Frame::create(4, 2, FrameFormat::Rgb8, colour);
  EXPECT_EQ(bytes_of(overlay.run(Value(rgb))), colour);
  EXPECT_EQ(overlay.written(), colour);  // the file is replaced by the latest frame
}

TEST(DebugOverlaySink, OutlinesAndCrosses) {
  struct Case {
    std::string name;
    Value position;
    Region region;
    std::set<Pixel> outline;  // drawn under the cross
    Rgb outline_colour;
    std::set<Pixel> red;
  };
  // Box centred on (10, 10), 8 by 6: pixel centres inside for columns 6..13 and rows 7..12.
  const Region middle = box(10, 10, 8, 6);
  Region framed = box(10, 10, 12, 12);  // pixels 4..15 with the hole 8..11 taken out
  framed.shapes.push_back({ShapeOp::Subtract, Rect{{10, 10}, 4, 4, 0}});
  std::set<Pixel> framed_outline = rim(4, 4, 15, 15);
  // The hole's rim: pixels beside the hole, not those only touching it at a corner.
  for (const Pixel& p : minus(rim(7, 7, 12, 12), {{7, 7}, {7, 12}, {12, 7}, {12, 12}}))
    framed_outline.insert(p);
  const Case cases[] = {
      {"region only", Value(), middle, rim(6, 7, 13, 12), kOrange, {}},
      {"position of another kind", Value(true), middle, rim(6, 7, 13, 12), kOrange, {}},
      {"position and region", point(10.7, 9.2), middle, rim(6, 7, 13, 12), kYellow,
       cross(10, 9, 20, 20)},
      {"position off the picture still counts as found",
       point(100, -50),
       middle,
       rim(6, 7, 13, 12),
       kYellow,
       {}},
      {"position near a corner", point(0.5, 0.5), Region{}, {}, kYellow, cross(0, 0, 20, 20)},
      {"position just left of the picture",
       point(-0.5, 3.9),
       Region{},
       {},
       kYellow,
       cross(-1, 3, 20, 20)},
      {"region past the border", Value(), box(0, 0, 10, 10), rim(0, 0, 4, 4), kOrange, {}},
      {"subtracted shape has an inner rim", Value(), framed, framed_outline, kOrange, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayFixture overlay;
    const Image drawn = overlay.run(Value(grey(20, 20)), c.position, Value(c.region));
    EXPECT_EQ(pixels_of(drawn, kOverlayRed), c.red);
    EXPECT_EQ(pixels_of(drawn, c.outline_colour), minus(c.outline, c.red));
    EXPECT_TRUE(pixels_of(drawn, c.outline_colour == kYellow ? kOrange : kYellow).empty());
    EXPECT_EQ(overlay.written(), bytes_of(drawn));
  }
}

TEST(DebugOverlaySink, TheOutlineFollowsTurnedAndRoundShapes) {
  Region ring;
  ring.shapes.push_back({ShapeOp::Add, RingSector{{20, 20}, 15, 15, 8, 8, 0, 270}});
  const Region regions[] = {box(20, 20, 24, 8, 30), ring};
  for (const Region& region : regions) {
    OverlayFixture overlay;
    const Image drawn = overlay.run(Value(grey(40, 40)), Value(), Value(region));
    // An outline pixel has its centre inside and a side on a pixel whose centre is not.
    auto inside = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < 40 && y < 40 && region_contains(region, x + 0.5, y + 0.5);
    };
    std::set<Pixel> expected;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (inside(x, y) &&
            (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1)))
          expected.insert({x, y});
    EXPECT_GT(expected.size(), 40u);
    EXPECT_EQ(pixels_of(drawn, kOrange), expected);
  }
  // The bounding box of the turned rectangle is not what is drawn.
  OverlayFixture overlay;
  const Image drawn = overlay.run(Value(grey(40, 40)), Value(), Value(box(20, 20, 24, 8, 30)));
  const std::optional<BoundingBox> bounds = region_bounds(box(20, 20, 24, 8, 30));
  ASSERT_TRUE(bounds.has_value());
  EXPECT_FALSE(
      pixels_of(drawn, kOrange)
          .contains({int(std::floor(bounds->min_x)) + 1, int(std::floor(bounds->min_y)) + 1}));
  // Nothing is drawn in the ring's hole.
  const Image ring_drawn = overlay.run(Value(grey(40, 40)), Value(), Value(ring));
  EXPECT_FALSE(pixels_of(ring_drawn, kOrange).contains({20, 20}));
}

TEST(DebugOverlaySink, MeasuredInAnotherPicture) {
  // Measured on a crop whose pixel (0, 0) is this picture's (10, 5).
  const Transform crop = translation(10, 5);
  {
    OverlayFixture overlay;
    const Image drawn =
        overlay.run(Value(grey(30, 30)), point(2.5, 3.5), Value(box(2, 3, 4, 4)), Value(crop));
    // The box covers crop pixels 0..3 by 1..4: here columns 10..13 and rows 6..9.
    EXPECT_EQ(pixels_of(drawn, kOverlayRed), cross(12, 8, 30, 30));
    EXPECT_EQ(pixels_of(drawn, kYellow), minus(rim(10, 6, 13, 9), cross(12, 8, 30, 30)));
  }
  {  // this picture itself is the same crop: no mapping left
    OverlayFixture overlay;
    Image input = grey(30, 30);
    input.transform = crop;
    const Image drawn = overlay.run(Value(input), point(2.5, 3.5), Value(), Value(crop));
    EXPECT_EQ(pixels_of(drawn, kOverlayRed), cross(2, 3, 30, 30));
  }
  {  // a perspective that sends the position to infinity draws no cross
    Transform lean;
    lean.m[2][0] = 1;  // w = x + 1
    OverlayFixture overlay;
    const Image drawn = overlay.run(Value(grey(30, 30)), point(-1, 3), Value(), Value(lean));
    EXPECT_TRUE(pixels_of(drawn, kOverlayRed).empty());
  }
  // Without an inverse nothing is drawn: the plain picture is passed on and written.
  Transform singular;
  singular.m = {{{1, 2, 0}, {2, 4, 0}, {0, 0, 1}}};
  Image bent = grey(30, 30);
  bent.transform = singular;
  const std::pair<Image, Value> plain[] = {{grey(30, 30), Value(singular)},
                                           {bent, Value(Transform{})}};
  for (const auto& [input, measured_in] : plain) {
    OverlayFixture overlay;
    const Image drawn = overlay.run(Value(input), point(5, 5), Value(box(5, 5, 6, 6)), measured_in);
    std::vector<std::uint8_t> expected;
    for (std::uint8_t g : input.frame.data()) expected.insert(expected.end(), {g, g, g});
    EXPECT_EQ(bytes_of(drawn), expected);
    EXPECT_EQ(overlay.written(), expected);
  }
  {  // a picture without an inverse of its own still draws when nothing was measured elsewhere
    OverlayFixture overlay;
    const Image drawn = overlay.run(Value(bent), point(5, 5));
    EXPECT_EQ(pixels_of(drawn, kOverlayRed), cross(5, 5, 30, 30));
  }
}

TEST(DebugOverlaySink, WhenAndWhereItWrites) {
  {  // a preview draws and passes on, and writes nothing, not even the folder
    OverlayFixture overlay;
    overlay.context.state->accumulate = false;
    const Image drawn = overlay.run(Value(grey(20, 20)), point(10, 10));
    EXPECT_EQ(pixels_of(drawn, kOverlayRed).size(), 25u);
    EXPECT_TRUE(fs::is_empty(overlay.folder.path()));
  }
  {  // a node never bound writes
    OverlayFixture overlay;
    DebugOverlaySinkNode unbound;
    ASSERT_TRUE(unbound.configure(params("path = '" + overlay.path("a/b/c.png") + "'")).ok());
    NodeInputs inputs{{{"image", Value(grey(3, 3))}}, {}};
    ASSERT_TRUE(unbound.run(inputs).ok());
    EXPECT_EQ(overlay.written("a/b/c.png").size(), 27u);
  }
  {  // the extension chooses the format
    OverlayFixture overlay("overlay.jpg");
    overlay.run(Value(grey(8, 8)));
    std::ifstream in(overlay.path("overlay.jpg"), std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(static_cast<unsigned char>(magic[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(magic[1]), 0xD8);
  }
  {  // the folder's place is taken by a file: the run fails and answers no picture
    OverlayFixture overlay;
    overlay.folder.write("out", "in the way");
    Result<NodeAnswer> got = overlay.try_run(Value(grey(4, 4)));
    ASSERT_FALSE(got.ok());
    const std::string prefix =
        "creating output directory " + (overlay.folder / "out").string() + ": ";
    EXPECT_EQ(got.error().text().rfind(prefix, 0), 0u) << got.error().text();
  }
  {  // neither PNG nor JPEG
    OverlayFixture overlay("overlay.bmp");
    Result<NodeAnswer> got = overlay.try_run(Value(grey(4, 4)));
    ASSERT_FALSE(got.ok());
    const std::string prefix = "writing debug image to " + overlay.path("overlay.bmp") + ": ";
    EXPECT_EQ(got.error().text().rfind(prefix, 0), 0u) << got.error().text();
    EXPECT_FALSE(fs::exists(overlay.path("overlay.bmp")));
  }
}

}  // namespace
}  // namespace velmor::nodes
