// The blob_analysis node as the registry makes it: configured from TOML settings and run on
// pictures and class maps the tests draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "blob_node_pictures.hpp"
#include "manifest/manifest_load.hpp"
#include "node_test_support.hpp"
#include "nodes/blob/blob_feature.hpp"
#include "nodes/blob/blob_node.hpp"
#include "nodes/builtin_registry.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

using drawn::Box;
using drawn::configure;
using drawn::picture;
using drawn::Ran;
using drawn::run_on;

// Keeps the order of declaration, so a comparison with a list checks the order of the ports as
// well as their names.
std::vector<std::string> output_names(const NodePorts& ports) {
  std::vector<std::string> names;
  for (const PortDecl& p : ports.outputs) names.push_back(p.name);
  return names;
}

std::vector<std::string> input_names(const NodePorts& ports) {
  std::vector<std::string> names;
  for (const PortDecl& p : ports.inputs) names.push_back(p.name);
  return names;
}

// The ASSERT leaves only this helper, so a calling test carries on after a failure. A missing
// detail is compared as an empty text.
void expect_absent(const Value& v, AbsentReason reason, std::string_view text) {
  const auto* a = std::get_if<Absence>(&v.variant());
  ASSERT_NE(a, nullptr) << value_display(v);
  EXPECT_EQ(a->reason, reason);
  EXPECT_EQ(a->detail.value_or(""), text);
}

TEST(BlobNode, DefaultsKeepBlobsAbove20PixelsInLabelOrder) {
  // 4 x 5 = 20 pixels (dropped), 3 x 7 = 21 (kept), a big one on the border (dropped), a 6 x 6.
  const Image image = picture(40, 30, {{2, 2, 4, 5}, {10, 3, 3, 7}, {30, 0, 5, 5}, {20, 20, 6, 6}});
  // Empty settings mean simple thresholding from 128 to 255, border blobs removed, and the default
  // rule that excludes areas up to 20. The 20-pixel box is dropped, so that maximum is inclusive.
  const Ran ran = run_on("", Value(image));
  EXPECT_EQ(output_names(ran.ports),
            (std::vector<std::string>{"count", "blobs", "stats", "region"}));
  EXPECT_EQ(input_names(ran.ports), std::vector<std::string>{"image"});
  EXPECT_EQ(ran.count(), 2);
  ASSERT_EQ(ran.blobs().items.size(), 2u);
  EXPECT_EQ(ran.number(0, "area"), 21);
  // Coordinates refer to pixel centres: columns 10 to 12 give 10 + 3 / 2 = 11.5, and rows 3 to 9
  // give 3 + 7 / 2 = 6.5.
  EXPECT_EQ(ran.point(0, "centroid"), (Point{11.5, 6.5}));
  EXPECT_EQ(ran.number(1, "area"), 36);
  const auto& first = std::get<Record>(ran.blobs().items[0].variant()).fields;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].name, "area");
  EXPECT_EQ(first[1].name, "centroid");
  // The whole picture is the search area.
  const auto& region = value_get<Region>(ran.out("region").variant());
  // A Rect holds its centre, width, height and angle, so a 40 x 30 picture is centred on (20, 15).
  EXPECT_EQ(std::get<Rect>(region.shapes.at(0).second), (Rect{Point{20, 15}, 40, 30, 0}));
  const auto& stats = std::get<Record>(ran.out("stats").variant()).fields;
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].name, "area");
}

TEST(BlobNode, ThresholdModesAndIdentifications) {
  // Three bars of levels 60, 140 and 220 on a ground of 10, each 5 x 6 = 30 pixels.
  const Image image =
      picture(30, 12, {{2, 3, 5, 6, 60}, {12, 3, 5, 6, 140}, {22, 3, 5, 6, 220}}, 10);
  struct Case {
    const char* settings;
    double count;
  };
  // The default low of 128 keeps 140 and 220, a low of 50 keeps all three bars, and the band 100
  // to 200 keeps only 140. With automatic thresholding a count of 2 means the chosen level
  // separates 60 from 140. Identification by whole image turns the three bars into one blob, and a
  // minimum of 31 is one pixel more than any bar has.
  const Case cases[] = {
      {"", 2},
      {"segment = { low = 50 }", 3},
      {"segment = { threshold = 'two_levels', low = 100, high = 200 }", 1},
      {"segment = { threshold = 'none' }", 0},  // the ground is not 0, so it is one border blob
      // The ground and the lower bar are object, one blob on the border.
      {"segment = { foreground = 'black' }", 0},
      {"segment = { foreground = 'black' }\ncleanup = { remove_border_blobs = false }", 1},
      {"segment = { threshold = 'auto' }", 2},
      {"segment = { low = 50 }\ncleanup = { identification = 'whole_image' }", 1},
      {"segment = { low = 50 }\nfilter = [{ op = 'include', feature = 'area', min = 31 }]", 0},
  };
  for (const Case& c : cases) {
    const Ran ran = run_on(c.settings, Value(image));
    EXPECT_EQ(ran.count(), c.count) << c.settings;
  }
  const Ran automatic = run_on("segment = { threshold = 'auto' }", Value(image));
  // The chosen level is reported on an extra port, declared last when thresholding is automatic.
  EXPECT_EQ(output_names(automatic.ports).back(), "auto_threshold");
  EXPECT_TRUE(std::holds_alternative<Scalar>(automatic.out("auto_threshold").variant()));
}

TEST(BlobNode, CalibratedPictureAndClassMapUnits) {
  Image image = picture(30, 30, {{5, 5, 10, 10}});
  image.mm_per_px = 0.05;
  const Ran mm = run_on("features = { compute = ['area', 'box_aspect_ratio'] }", Value(image));
  const auto& area = std::get<Scalar>(mm.field(0, "area").variant());
  // The 10 x 10 box has 100 pixels of 0.05 x 0.05 = 0.0025 square millimetres, which makes 0.25.
  EXPECT_NEAR(area.value, 0.25, 1e-12);
  EXPECT_TRUE(area.calibrated);
  // A ratio of two lengths has no unit, so the calibration leaves it at exactly 1.
  EXPECT_EQ(mm.number(0, "box_aspect_ratio"), 1);

  // A class map at half the sensor picture's size: lengths double, areas grow four times.
  std::vector<std::uint16_t> classes(20 * 20, 0);
  for (std::uint32_t y = 4; y < 9; ++y)
    for (std::uint32_t x = 4; x < 14; ++x) classes[y * 20 + x] = 1;
  // Maps class map pixels to sensor picture pixels; the measurements below come out in sensor
  // picture units.
  Transform twice;
  twice.m = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}};
  const LabelMap map = LabelMap::create(20, 20, classes, {}, {}, twice).value();
  // The threshold is off so that class 1 counts as object simply by not being 0. The class covers
  // 10 x 5 = 50 map pixels, hence an area of 50 x 4 = 200. Its centre in the map is (9, 6.5),
  // which becomes (18, 13), and its width of 10 becomes 20.
  const Ran scaled = run_on(
      "segment = { threshold = 'none' }\n"
      "features = { compute = ['area', 'centroid', 'box_width', 'centreline_length'] }",
      Value(map));
  EXPECT_NEAR(scaled.number(0, "area"), 200, 1e-9);
  EXPECT_EQ(scaled.point(0, "centroid"), (Point{18, 13}));
  EXPECT_NEAR(scaled.number(0, "box_width"), 20, 1e-9);
  // The same classes without a transform are measured in map pixels. The centreline is compared as
  // a ratio of 2, so the test doesn't depend on how long the node makes it.
  const Ran plain =
      run_on("segment = { threshold = 'none' }\nfeatures = { compute = ['centreline_length'] }",
             Value(LabelMap::create(20, 20, classes, {}, {}).value()));
  EXPECT_NEAR(scaled.number(0, "centreline_length"), 2 * plain.number(0, "centreline_length"),
              1e-9);

  // A region written on the sensor picture lands on the class map at half its size; the answer
  // keeps the sensor picture's region.
  const Ran region = run_on(
      "segment = { threshold = 'none' }\nfilter = []\n"
      "region = { kind = 'rect', center = [18, 13], size = [24, 14] }",
      Value(map));
  // The region spans x 6 to 30 and y 6 to 20 on the sensor picture, so 3 to 15 and 3 to 10 on the
  // map. That leaves a pixel of margin around the blob at 4 to 14 and 4 to 9. Applied without
  // scaling, it would cut the blob at x = 6 and y = 6.
  EXPECT_EQ(region.count(), 1);
  const auto& answered = value_get<Region>(region.out("region").variant());
  // An identity pose shows that the halving used for the search did not leak into the answer.
  EXPECT_TRUE(transform_is_identity(answered.pose));
}

TEST(BlobNode, GreySources) {
  const Image image = picture(30, 20, {{5, 5, 6, 6, 200}});
  // The box's level of 200 passes the default threshold and is also what gets measured: 36 equal
  // pixels give a mean of 200, no spread and a sum of 7200.
  const Ran own = run_on(
      "features = { compute = ['gray_mean', 'gray_stddev', 'gray_sum'], gray_source = 'input' }",
      Value(image));
  EXPECT_EQ(own.number(0, "gray_mean"), 200);
  EXPECT_EQ(own.number(0, "gray_stddev"), 0);
  EXPECT_EQ(own.number(0, "gray_sum"), 36 * 200);
  // The colour picture of the same grey plane, as a grey file gives, is segmented and measured
  // the same.
  Image from_grey = image;
  from_grey.frame = Frame::from_grey_as_rgb(image.frame);
  const Ran colour = run_on(
      "features = { compute = ['gray_mean', 'gray_stddev', 'gray_sum'], gray_source = 'input' }",
      Value(from_grey));
  EXPECT_EQ(colour.number(0, "gray_mean"), 200);
  EXPECT_EQ(colour.number(0, "gray_sum"), 36 * 200);

  const char* linked =
      "features = { compute = ['gray_mean', 'gray_centroid'], gray_source = 'linked', "
      "gray_image = 'prep.image' }";
  NodeInputs black;
  // The linked input is named after the setting that refers to it. This picture is all black but
  // has the segmented picture's size, so blobs are found on one picture and measured on the other.
  black.values.push_back({"features.gray_image", Value(picture(30, 20, {}))});
  const Ran dark = run_on(linked, Value(image), black);
  EXPECT_EQ(input_names(dark.ports), (std::vector<std::string>{"image", "features.gray_image"}));
  EXPECT_EQ(dark.number(0, "gray_mean"), 0);
  // The grey centroid weighs positions by brightness, and here the weights add up to 0. The node
  // answers with an absence and its reason instead of dividing by that sum.
  expect_absent(dark.field(0, "gray_centroid"), AbsentReason::not_applicable,
                "every pixel of the blob is black, so there is no brightness to weigh");

  // The node is driven directly here because run_on reports a refused run as a test failure.
  BlobNode node;
  ASSERT_TRUE(configure(node, linked).ok());
  NodeInputs wrong_size;
  // The sizes differ by a single row, so a check of the width alone would let this pair through.
  wrong_size.values = {{"image", Value(picture(640, 479, {}))},
                       {"features.gray_image", Value(picture(640, 480, {}))}};
  const Result<NodeAnswer> refused = node.run(wrong_size);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "features.gray_image is 640x480 and the segmented image is 640x479. A grey statistic "
            "is read at the blob's own pixels, so the two have to be the same size -- a `crop` "
            "between them is what usually makes them differ.");
  NodeInputs not_a_picture;
  // The linked picture is not supplied either, yet the expected text is about `image`, so the kind
  // of the main input is checked first.
  not_a_picture.values = {{"image", Value(std::int64_t{3})}};
  const Result<NodeAnswer> kind = node.run(not_a_picture);
  ASSERT_FALSE(kind.ok());
  EXPECT_EQ(kind.error().message(),
            "blob_analysis's `image` input is int, and it takes an image or a label_map");
}

TEST(BlobNode, RegionsOnAFixtureAndOffThePicture) {
  const Image image = picture(60, 40, {{40, 20, 6, 6}, {5, 5, 6, 6}});
  const char* settings =
      "region = { kind = 'rect', center = [8, 8], size = [12, 12], relative_to = 'loc.fixture' }";
  NodeInputs moved;
  Fixture fixture;
  // The fixture shifts the region by (35, 15), from centre (8, 8) to (43, 23). It then spans x 37
  // to 49 and y 17 to 29, which holds the first box and leaves out the second.
  fixture.x = 35;
  fixture.y = 15;
  moved.values.push_back({"region.relative_to", Value(fixture)});
  const Ran ran = run_on(settings, Value(image), moved);
  EXPECT_EQ(input_names(ran.ports), (std::vector<std::string>{"image", "region.relative_to"}));
  ASSERT_EQ(ran.count(), 1);
  // The count alone proves little: an unmoved region would also find one blob, the second box, but
  // with its centroid at (8, 8).
  EXPECT_EQ(ran.point(0, "centroid"), (Point{43, 23}));
  const auto& placed = value_get<Region>(ran.out("region").variant());
  // The answered region carries the shift in its pose, so a point written in the settings has to
  // go through the pose to reach the picture.
  EXPECT_EQ(transform_apply(placed.pose, Point{8, 8}), (Point{43, 23}));

  // This region spans 495 to 505 both ways, far outside the 60 x 40 picture. The run still
  // succeeds, with no blobs, and values that need pixels or blobs are reported as absent with a
  // reason.
  const Ran off = run_on(
      "segment = { threshold = 'auto' }\nregion = { kind = 'rect', center = [500, 500], size = "
      "[10, 10] }",
      Value(image));
  EXPECT_EQ(off.count(), 0);
  EXPECT_TRUE(off.blobs().items.empty());
  expect_absent(off.out("auto_threshold"), AbsentReason::none,
                "the region held no pixels to choose a threshold from");
  const auto& area_stats = std::get<Record>(off.out("stats").variant()).fields.at(0).value;
  // The statistics keep their record for `area` even without blobs; it is the values inside that
  // are absent.
  expect_absent(std::get<Record>(area_stats.variant()).fields.at(0).value, AbsentReason::none,
                "no blobs were included");
}

TEST(BlobNode, ValuesOfSmallBlobs) {
  // The empty filter is essential, since the default rule would drop a blob of one pixel. The grey
  // source is set because gray_stddev is refused at configure time without one.
  const Ran pixel = run_on(
      "filter = []\ncleanup = { remove_border_blobs = false }\n"
      "features = { gray_source = 'input', compute = ['area', 'centroid', 'bounding_box', "
      "'box_fill_ratio', 'number_of_runs', 'gray_stddev', 'hu_1'] }",
      Value(picture(10, 10, {{3, 4, 1, 1}})));
  ASSERT_EQ(pixel.count(), 1);
  EXPECT_EQ(pixel.number(0, "area"), 1);
  // Pixel (3, 4) covers the unit square from (3, 4) to (4, 5), so both its centroid and the centre
  // of its 1 x 1 bounding box are (3.5, 4.5).
  EXPECT_EQ(pixel.point(0, "centroid"), (Point{3.5, 4.5}));
  const auto& box = value_get<Region>(pixel.field(0, "bounding_box").variant());
  EXPECT_EQ(std::get<Rect>(box.shapes.at(0).second), (Rect{Point{3.5, 4.5}, 1, 1, 0}));
  EXPECT_EQ(pixel.number(0, "box_fill_ratio"), 1);
  EXPECT_EQ(pixel.number(0, "number_of_runs"), 1);
  // With one pixel, the area and the box values exist, but the spread of grey levels and the Hu
  // invariants are undefined and come back absent, not as 0.
  expect_absent(pixel.field(0, "gray_stddev"), AbsentReason::not_applicable,
                "the standard deviation of one pixel");
  expect_absent(pixel.field(0, "hu_1"), AbsentReason::not_applicable,
                "one pixel has no shape to fit an ellipse to");

  const Ran bar = run_on(
      "features = { compute = ['box_fill_ratio', 'box_aspect_ratio', 'number_of_runs', "
      "'intercept_0', 'intercept_45', 'intercept_90', 'intercept_135'] }",
      Value(picture(20, 10, {{3, 3, 10, 4}})));
  // The bar fills its 10 x 4 box, giving a fill ratio of 40 / 40 and an aspect ratio of 10 / 4 =
  // 2.5, with one run on each of its 4 rows. The intercepts match the lines that cross it: 4 rows,
  // 10 columns, and 10 + 4 - 1 = 13 diagonals in either direction.
  const std::pair<const char*, double> expected[] = {
      {"box_fill_ratio", 1}, {"box_aspect_ratio", 2.5}, {"number_of_runs", 4}, {"intercept_0", 4},
      {"intercept_45", 13},  {"intercept_90", 10},      {"intercept_135", 13}};
  for (const auto& [name, value] : expected) EXPECT_EQ(bar.number(0, name), value) << name;

  // A washer: an 8 x 8 ring two pixels thick around a 4 x 4 hole.
  std::vector<Box> washer = {{4, 4, 8, 2}, {4, 10, 8, 2}, {4, 6, 2, 4}, {10, 6, 2, 4}};
  const char* holes =
      "features = { compute = ['number_of_holes', 'euler_number', 'total_hole_area'] }";
  // The Euler number is the blobs less their holes: 1 - 1 = 0 for the open ring, and 1 - 0 = 1
  // once the hole is filled. The hole's area is its 4 x 4 = 16 pixels.
  const Ran open = run_on(holes, Value(picture(16, 16, washer)));
  EXPECT_EQ(open.number(0, "number_of_holes"), 1);
  EXPECT_EQ(open.number(0, "euler_number"), 0);
  EXPECT_EQ(open.number(0, "total_hole_area"), 16);
  const Ran filled = run_on(std::string(holes) + "\ncleanup = { fill_holes = true }",
                            Value(picture(16, 16, washer)));
  EXPECT_EQ(filled.number(0, "number_of_holes"), 0);
  EXPECT_EQ(filled.number(0, "euler_number"), 1);
  EXPECT_EQ(filled.number(0, "total_hole_area"), 0);
}

TEST(BlobNode, ConfigureRefusals) {
  struct Case {
    const char* settings;
    const char* message;
  };
  // Configure refuses these before any picture is seen. The range of `low` and `high` is checked
  // even when the threshold is off, and equal band limits are refused like reversed ones. The
  // limit of 3600 directions over half a turn gives steps of 180 / 3600 = 0.05 degrees.
  const Case cases[] = {
      {"segment = { connectivity = 6 }",
       "segment.connectivity is 8 or 4; got 6. Four is for blobs separated by thin diagonal "
       "lines -- with eight, a one-pixel diagonal touch joins them."},
      {"segment = { threshold = 'none', low = 300.0 }",
       "a threshold is a grey level in 0..255; got low = 300, high = 255"},
      {"segment = { threshold = 'two_levels', low = 100, high = 100 }",
       "two_levels keeps the band between `low` and `high`, and 100 is not below 100 -- so the "
       "band is empty and every frame reports no blobs."},
      {"features = { feret_angles = 0 }", "features.feret_angles must be at least 1"},
      {"features = { feret_angles = 100000 }",
       "features.feret_angles is 100000, and at most 3600 directions are sampled (a twentieth of "
       "a degree apart) -- each one is measured on every blob of every frame."},
      {"features = { compute = ['area', 'area'] }", "features.compute lists `area` twice"},
      {"features = { compute = ['gray_mean'] }",
       "`gray_mean` reads grey levels but `features.gray_source` is \"none\". Set it to "
       "\"input\" to measure the frame this node segments, or \"linked\" with "
       "`features.gray_image` pointing at another node's image -- typically the un-binarized "
       "one, since a binarized source makes every grey statistic 0 or 255."},
      {"features = { gray_source = 'linked' }",
       "features.gray_source = \"linked\" needs `features.gray_image` to name the image, as "
       "`node.port` -- for example \"prep.image\"."},
      {"features = { gray_source = 'input', gray_image = 'prep.image' }",
       "features.gray_image names an image but features.gray_source is \"input\", so it would "
       "never be read. Set gray_source = \"linked\", or remove the reference."},
  };
  for (const Case& c : cases) {
    BlobNode node;
    const Result<NodePorts> ports = configure(node, c.settings);
    ASSERT_FALSE(ports.ok()) << c.settings;
    // root() is the innermost message without the contexts wrapped around it, so the text can be
    // compared whole.
    EXPECT_EQ(ports.error().root(), c.message) << c.settings;
  }
  struct Context {
    const char* settings;
    const char* context;
  };
  // These cases check which step failed, through the context added to the error, and leave the
  // wording of the cause open. Filter rules are numbered from 1 in the context.
  const Context contexts[] = {
      {"segment = { threshold = 'otsu' }", "parsing blob_analysis params"},
      {"features = { compute = ['nonsense'] }", "in features.compute"},
      {"filter = [{ op = 'exclude' }]", "in filter rule 1"},
      {"sort = { keys = [{ feature = 'nonsense' }] }", "in sort.keys"},
      {"region = { kind = 'blob' }", "parsing blob_analysis region"},
  };
  for (const Context& c : contexts) {
    BlobNode node;
    const Result<NodePorts> ports = configure(node, c.settings);
    ASSERT_FALSE(ports.ok()) << c.settings;
    // front() on an empty list is undefined behaviour, so the list has to be checked first.
    ASSERT_FALSE(ports.error().contexts().empty()) << c.settings << ": " << ports.error().text();
    EXPECT_EQ(ports.error().contexts().front(), c.context) << ports.error().text();
  }
  // A refused configure leaves the node as it was.
  BlobNode node;
  ASSERT_TRUE(configure(node, "segment = { threshold = 'auto' }").ok());
  ASSERT_FALSE(configure(node, "segment = { connectivity = 6 }").ok());
  NodeInputs inputs;
  inputs.values = {{"image", Value(picture(10, 10, {}))}};
  const Result<NodeAnswer> answer = node.run(inputs);
  ASSERT_TRUE(answer.ok());
  // Only automatic thresholding declares this output. Finding it last shows that the first
  // settings are still in force, not the refused ones and not the defaults.
  EXPECT_EQ(answer->back().name, "auto_threshold");
}

TEST(BlobNode, PortsFollowTheSettings) {
  // One node is configured twice, and the ports returned depend on the latest settings.
  BlobNode node;
  Result<NodePorts> ports = configure(
      node, "segment = { show_binary = true }\noutput_image = { enabled = true, draw = 'labels' }");
  ASSERT_TRUE(ports.ok());
  // Drawing labels names the port `label_map`; with the default drawing, further down, the port is
  // `output_image`.
  EXPECT_EQ(output_names(*ports), (std::vector<std::string>{"count", "blobs", "stats", "region",
                                                            "binary_image", "label_map"}));
  ports = configure(node, "output_image = { enabled = true }");
  ASSERT_TRUE(ports.ok());
  EXPECT_EQ(output_names(*ports).back(), "output_image");
  // An empty compute list: records without fields, an empty stats record, blobs still counted.
  const Ran empty = run_on("features = { compute = [] }", Value(picture(20, 20, {{5, 5, 6, 6}})));
  EXPECT_EQ(empty.count(), 1);
  EXPECT_TRUE(std::get<Record>(empty.blobs().items.at(0).variant()).fields.empty());
  EXPECT_TRUE(std::get<Record>(empty.out("stats").variant()).fields.empty());
  const Ran order = run_on("features = { compute = ['centroid', 'area'] }",
                           Value(picture(20, 20, {{5, 5, 6, 6}})));
  const auto& fields = std::get<Record>(order.blobs().items.at(0).variant()).fields;
  ASSERT_EQ(fields.size(), 2u);
  // Fields follow the order of the compute list, here the reverse of the catalogue's.
  EXPECT_EQ(fields[0].name, "centroid");
  EXPECT_EQ(fields[1].name, "area");
}

// The manifest declares the catalogue: every measurement, in order, typed as the node types it.
TEST(BlobNode, ManifestDeclaresTheCatalogue) {
  const Result<Manifest> manifest = manifest_load(builtin_manifest_text("blob_analysis"));
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();
  std::vector<const FieldDecl*> fields;
  // The pointers refer into the manifest's own list, so the manifest has to outlive them and stay
  // unchanged.
  for (const FieldDecl& f : manifest->field) {
    if (f.of == "blobs") fields.push_back(&f);
  }
  // The loop below indexes by enum number, so a wrong count must stop the test here.
  ASSERT_EQ(fields.size(), kFeatureCount);
  for (Feature feature : all_features()) {
    // Fields are paired by position and not looked up by name, which makes a swapped pair fail on
    // its name.
    const FieldDecl& f = *fields[static_cast<std::size_t>(feature)];
    EXPECT_EQ(f.name, feature_name(feature));
    // The dimension is optional in the manifest; a field without one passes a null pointer.
    const Result<ValueType> type = parse_value_type(f.type, f.dimension ? &*f.dimension : nullptr);
    ASSERT_TRUE(type.ok()) << f.name;
    const ValueType& ours = feature_value_type(feature);
    EXPECT_EQ(type->kind, ours.kind) << f.name;
    EXPECT_EQ(type->dim, ours.dim) << f.name;
    const bool grey = std::find(f.tags.begin(), f.tags.end(), "grayscale") != f.tags.end();
    // Comparing the two flags for equality catches a tag that is missing as well as one that is
    // there without cause.
    EXPECT_EQ(grey, feature_is_grey(feature)) << f.name;
    const bool boundary = std::find(f.tags.begin(), f.tags.end(), "boundary") != f.tags.end();
    EXPECT_EQ(boundary, feature_needs_outline(feature)) << f.name;
  }
  // The count is fixed, so adding or removing a check in the manifest means changing it here.
  EXPECT_EQ(manifest->check.size(), 6u);
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis
