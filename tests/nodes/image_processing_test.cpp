// The image_processing node: decoding the `op` list, the configuration checks with their
// messages, the ports, and runs of the chain.
#include <gtest/gtest.h>

#include "graph/node_inputs.hpp"
#include "node_test_support.hpp"
#include "nodes/imaging/image_processing_node.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// Exercises a node that decodes a TOML `op` list into a chain of picture operations and runs it.
// Text goes through `params` into `configure`, which returns either the ports or an error whose
// text is compared in full. After a successful `configure`, `ops()` shows the decoded chain, and
// `run` or `run_handed` sends a picture through it and answers with named values. The helpers
// build pictures with known bytes and look answers up by port name, so expected pixels can be
// worked out by hand.
std::string processing_configure_error(std::string_view text) {
  ImageProcessingNode node;
  auto ports = node.configure(params(text));
  return ports.ok() ? std::string("(configured)") : ports.error().text();
}

// Defaults are filled in at decoding, so `ops()` holds complete values. An entry is a table with
// `kind`, or an array that starts with the kind and then fills the fields in order: `["blur", 5]`
// is a blur of size 5.
TEST(ImageProcessingDecode, FillsAbsentFieldsAndReadsThePositionalForm) {
  ImageProcessingNode node;
  ASSERT_TRUE(node.configure(params(R"(
op = [{kind = "blur"}, {kind = "erode"}, {kind = "adaptive_binarize"}, {kind = "window_level"},
      {kind = "binarize"}, ["blur", 5], ["binarize", 100], {kind = "mask", region = {kind = "rect", center = [5, 5], size = [4, 4]}}]
)"))
                  .ok());
  const auto& ops = node.ops();
  ASSERT_EQ(ops.size(), 8u);
  EXPECT_EQ(std::get<imaging::Blur>(ops[0].fields).size, 3u);
  const auto& morph = std::get<imaging::Morph>(ops[1].fields);
  // Checks three defaults in one number: 3 wide, 3 high and 1 iteration give 300 + 30 + 1.
  EXPECT_EQ(morph.width * 100 + morph.height * 10 + morph.iterations, 331u);
  const auto& adaptive = std::get<imaging::AdaptiveBinarize>(ops[2].fields);
  EXPECT_EQ(adaptive.mode, imaging::AdaptiveMode::local_mean);
  EXPECT_EQ(adaptive.local_dimension, 15u);
  EXPECT_EQ(adaptive.foreground, imaging::Foreground::white);
  const auto& window = std::get<imaging::WindowLevel>(ops[3].fields);
  EXPECT_EQ(window.range, imaging::LevelRange::min_max);
  EXPECT_EQ(window.sigma, 1.0);
  EXPECT_EQ(std::get<imaging::Binarize>(ops[4].fields).mode, imaging::ThresholdMode::otsu);
  EXPECT_EQ(std::get<imaging::Blur>(ops[5].fields).size, 5u);
  // The positional 100 lands in `threshold` while `mode` keeps its default, so writing a threshold
  // does not by itself select the fixed mode.
  const auto& fixed_level = std::get<imaging::Binarize>(ops[6].fields);
  EXPECT_EQ(fixed_level.threshold, 100.0);
  EXPECT_EQ(fixed_level.mode, imaging::ThresholdMode::otsu);
  const auto& mask = std::get<imaging::Mask>(ops[7].fields);
  EXPECT_EQ(mask.mode, imaging::MaskMode::outside);
  EXPECT_EQ(mask.value, 0.0);
  EXPECT_EQ(mask.region.shapes.size(), 1u);
}

// These errors arise while the TOML is decoded, so they carry the parsing prefix and a key path
// instead of an operation's position. A fault in the third entry still reads "in `op`", without an
// index.
TEST(ImageProcessingDecode, RefusesWithTheDecoderMessageAndKeyPath) {
  const std::string ctx = "parsing image_processing params: ";
  // Some entries fix which fault wins: a bad `kind` comes before an unknown field, `radius` before
  // `zoom` although it is written later, and a wrongly typed element before a surplus one. Array
  // lengths leave out the kind, so `["blur", 5, 7]` has length 2.
  const struct {
    const char* toml;
    const char* message;
  } cases[] = {
      {R"(op = "blur")", "invalid type: string \"blur\", expected a sequence\nin `op`\n"},
      {R"(op = ["blur"])",
       "invalid type: string \"blur\", expected internally tagged enum Op\nin `op`\n"},
      {R"(op = [{size = 3}])", "missing field `kind`\nin `op`\n"},
      {R"(op = [{kind = "Blur"}])",
       "unknown variant `Blur`, expected one of `binarize`, `adaptive_binarize`, `erode`, "
       "`dilate`, `open`, `close`, `blur`, `window_level`, `mask`, `crop`\nin `op.kind`\n"},
      {R"(op = [{kind = 3}])",
       "invalid type: integer `3`, expected variant identifier\nin `op.kind`\n"},
      {R"(op = [{kind = "Crop", zoom = 1}])",
       "unknown variant `Crop`, expected one of `binarize`, `adaptive_binarize`, `erode`, "
       "`dilate`, `open`, `close`, `blur`, `window_level`, `mask`, `crop`\nin `op.kind`\n"},
      {R"(op = [{kind = "blur", zoom = 1, radius = 2}])",
       "unknown field `radius`, expected `size`\nin `op`\n"},
      {R"(op = [{kind = "blur", size = 5.0}])",
       "invalid type: floating point `5.0`, expected u32\nin `op`\n"},
      {R"(op = [{kind = "blur", size = -3}])",
       "invalid value: integer `-3`, expected u32\nin `op`\n"},
      {R"(op = [{kind = "crop"}])", "missing field `region`\nin `op`\n"},
      {R"(op = [["blur", 5, 7]])", "invalid length 2, expected 1 element in sequence\nin `op`\n"},
      {R"(op = [["crop"]])",
       "invalid length 0, expected struct variant Op::Crop with 1 element\nin `op`\n"},
      {R"(op = [["mask", "fill", 5]])",
       "invalid length 2, expected struct variant Op::Mask with 3 elements\nin `op`\n"},
      {R"(op = [["blur", true, 7]])", "invalid type: boolean `true`, expected u32\nin `op`\n"},
      {R"(op = [{kind = "blur"}, {kind = "blur"}, {kind = "blur", size = true}])",
       "invalid type: boolean `true`, expected u32\nin `op`\n"},
      {R"(output = {depth = "u8", bits = 8})",
       "unknown field `bits`, expected `depth`\nin `output`\n"},
      {R"(output = ["u8"])", "invalid type: sequence, expected struct Output\nin `output`\n"},
      {R"(output = {depth = 16})",
       "invalid type: integer `16`, expected a string\nin `output.depth`\n"},
      {R"(outptu = {})", "unknown field `outptu`, expected `op` or `output`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(processing_configure_error(c.toml), ctx + c.message) << c.toml;
}

// Values that decode are then checked by rules, and the message opens with the operation's
// position, counted from 1, and its kind. The rule order matters: the erode with an even width and
// `iterations = 0` is refused for its width.
TEST(ImageProcessingConfigure, RefusesBadOperationsInRuleOrderUnderTheirPosition) {
  // The mask entry also has `region = 7`, yet the unsupported mode is reported, so the mode must
  // be checked before the region is interpreted.
  const struct {
    const char* toml;
    const char* message;
  } cases[] = {
      {R"(op = [{kind = "erode", width = 2, height = 3, iterations = 0}])",
       "in operation 1 (erode): a structuring element is 2 x 3; it is centred on each pixel, so "
       "each side is odd: 1, 3, 5 and so on"},
      {R"(op = [{kind = "erode", iterations = 0}])",
       "in operation 1 (erode): iterations = 0 does nothing; remove the operation instead of "
       "disabling it in place"},
      {R"(op = [{kind = "blur", size = 1}])",
       "in operation 1 (blur): size = 1 must be odd and at least 3"},
      {R"(op = [{kind = "blur"}, {kind = "adaptive_binarize", bias = 0.25, local_dimension = 4}])",
       "in operation 2 (adaptive_binarize): bias = 0.25 is read only by mode = \"niblack\", and "
       "mode = \"local_mean\" would ignore it; remove `bias`, or write mode = \"niblack\" to use "
       "it"},
      {R"(op = [{kind = "binarize", mode = "Otsu"}])",
       "in operation 1 (binarize): mode = \"Otsu\" is not a threshold mode; write \"otsu\" or "
       "\"fixed\""},
      {R"(op = [{kind = "binarize", mode = "fixed"}])",
       "in operation 1 (binarize): mode = \"fixed\" needs a `threshold`; write `mode = \"otsu\"` "
       "to have one chosen"},
      {R"(op = [{kind = "window_level", mode = "custom", low = 5, high = 5}])",
       "in operation 1 (window_level): low must be below high"},
      {R"(op = [{kind = "window_level", mode = "custom", low = 5}])",
       "in operation 1 (window_level): mode = \"custom\" needs both `low` and `high`"},
      {R"(op = [{kind = "mask", mode = "fill_hole", region = 7}])",
       "in operation 1 (mask): mode = \"fill_hole\" is not supported yet; write \"outside\" or "
       "\"fill\". `fill_hole` and `smooth` arrive with the bead and glue tools that need them."},
      {R"(op = [{kind = "blur"}, {kind = "blur"}, {kind = "crop", region = {kind = "rect", center = [5, 5], size = [4, 4], relative_to = "find.fixture"}}])",
       "in operation 3 (crop): this operation's region says `relative_to = \"find.fixture\"`, and "
       "a region inside the chain does not follow a fixture yet. Straighten or crop on the "
       "fixture with `image_correct`, whose window does, and process its picture."},
      {R"(op = [{kind = "blur"}]
output = {depth = "u16"})",
       "output.depth = \"u16\" is not supported yet; this engine works in 8-bit. Write \"auto\" "
       "or omit it. Wider depths arrive with the tools that need them."},
  };
  for (const auto& c : cases) EXPECT_EQ(processing_configure_error(c.toml), c.message) << c.toml;
}

// The three fixed outputs come first, followed by one stage per operation numbered from 1, so
// three operations give six ports.
TEST(ImageProcessingConfigure, DeclaresAStagePerOperationAndKeepsTheOldChainOnRefusal) {
  ImageProcessingNode node;
  auto ports = node.configure(params(R"(op = [["blur"], ["erode", 1, 1], ["dilate"]])"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  std::vector<std::string> names;
  for (const auto& p : ports.value().outputs) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"image", "region", "auto_threshold_low", "stage1",
                                             "stage2", "stage3"}));
  // Size 2 is even and therefore refused. The new chain may replace the old one only after its
  // checks have passed, or a refused edit would cost the node its three working operations.
  EXPECT_FALSE(node.configure(params(R"(op = [["blur", 2]])")).ok());
  EXPECT_EQ(node.ops().size(), 3u);
  auto empty = node.configure(params(""));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().outputs.size(), 3u);
}

Image rgb_picture(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgb) {
  Image image;
  image.frame = Frame::create(w, h, FrameFormat::Rgb8, std::move(rgb)).value();
  return image;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. A failed run is recorded and yields an empty answer.
NodeAnswer run_chain(std::string_view ops, const Image& picture) {
  ImageProcessingNode node;
  EXPECT_TRUE(node.configure(params(ops)).ok());
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture)});
  auto answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  return answer.ok() ? answer.value() : NodeAnswer{};
}

// The reference points into `answer`, which must outlive it. An unknown name gives a static value,
// so that reference stays valid too.
const Value& answer_port(const NodeAnswer& answer, std::string_view name) {
  for (const auto& p : answer)
    if (p.name == name) return p.value;
  static const Value none;
  return none;
}

// The pixels are white, red, green and blue. The expected greys match the Rec. 601 weights 0.299,
// 0.587 and 0.114 rounded down: green is 0.587 * 255 = 149.7, which gives 149 and not 150.
TEST(ImageProcessingRun, EmptyChainTurnsColourGreyAndCoversThePicture) {
  const NodeAnswer answer =
      run_chain("", rgb_picture(4, 1, {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  const auto& image = value_get<Image>(answer_port(answer, "image").variant());
  EXPECT_EQ(std::vector<std::uint8_t>(image.frame.data().begin(), image.frame.data().end()),
            (std::vector<std::uint8_t>{255, 76, 149, 29}));
  const auto& region = value_get<Region>(answer_port(answer, "region").variant());
  const auto& rect = std::get<Rect>(region.shapes.at(0).second);
  EXPECT_EQ(rect.center, (Point{2, 0.5}));
  EXPECT_EQ(rect.width * 10 + rect.height, 41);
  EXPECT_TRUE(answer_port(answer, "auto_threshold_low").is_absent());
  EXPECT_EQ(answer.size(), 3u);
}

Image grey_image(std::uint32_t w, std::uint32_t h, std::uint8_t level = 0) {
  Image image;
  std::vector<std::uint8_t> px(std::size_t{w} * h, level);
  // Each pixel holds its index modulo 251, so its level follows from its position: index 10 holds
  // 10, and index 2010 holds 2.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 251);
  image.frame = Frame::create(w, h, FrameFormat::Mono8, std::move(px)).value();
  image.transform.m[0][2] = 100;  // the picture was itself cut from the camera's at x = 100
  return image;
}

// Only levels chosen by otsu reach `auto_threshold_low`, and a later choice replaces an earlier
// one. The level is reported half a step above t, so t = 0 reads 0.5; the fixed 128 must not
// appear.
TEST(ImageProcessingRun, OtsuLevelIsTheLastChosenAndAFixedThresholdLeavesIt) {
  const NodeAnswer answer = run_chain(
      R"(op = [["binarize"], ["binarize"], {kind = "binarize", mode = "fixed", threshold = 128}])",
      grey_image(8, 8));
  // After the first threshold the picture holds only 0 and 255: the second chooses t = 0.
  EXPECT_EQ(std::get<Scalar>(answer_port(answer, "auto_threshold_low").variant()).value, 0.5);
  EXPECT_EQ(std::get<Scalar>(answer_port(answer, "auto_threshold_low").variant()).dim,
            (Dimension{.intensity = 1}));
}

// A crop moves the transform so that its pixels still map to the camera's picture. A crop that
// misses the picture does not fail the run: the outputs that depend on it become absent and carry
// the reason.
TEST(ImageProcessingRun, CropMovesTheTransformAndAnOffPictureCropStopsTheChain) {
  const Image picture = grey_image(100, 80);
  const NodeAnswer cropped = run_chain(
      R"(op = [{kind = "crop", region = {kind = "rect", center = [25, 40], size = [30, 40]}},
               {kind = "crop", region = {kind = "rect", center = [5, 5], size = [10, 10]}}])",
      picture);
  const auto& first = value_get<Image>(answer_port(cropped, "stage1").variant());
  EXPECT_EQ(first.frame.width() * 1000 + first.frame.height(), 30040u);
  // The window starts at x = 25 - 15 = 10 and y = 40 - 20 = 20. The source itself starts at camera
  // x = 100, so the corner maps to (110, 20).
  EXPECT_EQ(transform_apply(first.transform, Point{0, 0}), (Point{110, 20}));
  EXPECT_EQ(first.frame.data()[0], picture.frame.data()[20 * 100 + 10]);
  const auto& second = value_get<Image>(answer_port(cropped, "image").variant());
  EXPECT_EQ(second.frame.width(), 10u);
  // The second region is read in the first crop's coordinates. It spans 0 to 10 on both axes and
  // so starts at the same corner, which leaves the mapping unchanged.
  EXPECT_EQ(transform_apply(second.transform, Point{0, 0}), (Point{110, 20}));

  const NodeAnswer off = run_chain(
      R"(op = [["blur"], {kind = "crop", region = {kind = "rect", center = [500, 500], size = [10, 10]}}, ["blur"]])",
      picture);
  EXPECT_TRUE(value_holds<Image>(answer_port(off, "stage1").variant()));
  const std::string detail =
      "operation 2 (crop): the crop's region does not overlap the 100 x 80 picture, so there is "
      "nothing in it. A region that has left the sensor usually means a part further out than "
      "expected.";
  // The last blur has no picture to work on, yet its stage repeats the crop's reason, so each of
  // these ports names the operation that stopped the chain.
  for (const char* name : {"image", "stage2", "stage3"})
    EXPECT_EQ(answer_port(off, name), absent_none(detail)) << name;
  const auto& rect =
      std::get<Rect>(value_get<Region>(answer_port(off, "region").variant()).shapes[0].second);
  EXPECT_EQ(rect.width, 100);
}

// Levels are clamped to a byte, not wrapped: 300 becomes 255 where wrapping would give 44, and -5
// becomes 0 instead of 251. The default mode writes outside the region, `fill` inside it.
TEST(ImageProcessingRun, MaskClampsItsLevelAndFillsOneSide) {
  const NodeAnswer answer = run_chain(
      R"(op = [{kind = "mask", value = 300, region = {kind = "rect", center = [2, 2], size = [2, 2]}},
               {kind = "mask", mode = "fill", value = -5, region = {kind = "rect", center = [1.5, 1.5], size = [1, 1]}}])",
      grey_image(4, 4, 7));
  const auto& image = value_get<Image>(answer_port(answer, "image").variant());
  // The first rectangle spans 1 to 3 on both axes and keeps rows 1 and 2 of columns 1 and 2, whose
  // levels are their indices 5, 6, 9 and 10. The second covers only the pixel holding 5.
  std::vector<std::uint8_t> expected(16, 255);
  expected[1 * 4 + 1] = 0;  // filled by the second mask
  expected[1 * 4 + 2] = 6;
  expected[2 * 4 + 1] = 9;
  expected[2 * 4 + 2] = 10;
  EXPECT_EQ(std::vector<std::uint8_t>(image.frame.data().begin(), image.frame.data().end()),
            expected);
}

// Handed its input, the node answers what a plain run answers, but for the stages named unread,
// which keep only their size and calibration; neither a picture another value still holds nor a
// stage that is read is written over.
TEST(ImageProcessingRun, HandedAPictureItAnswersAsAPlainRun) {
  const std::string ops = R"(op = [["blur", 3], ["binarize"], ["blur", 5]])";
  const Image picture = grey_image(64, 48);
  const std::vector<std::uint8_t> before(picture.frame.data().begin(), picture.frame.data().end());
  const NodeAnswer plain = run_chain(ops, picture);
  // In the shared pass `picture` still holds the bytes, so the node has to write elsewhere. In the
  // other pass the input is their only holder, and the node reuses the buffer.
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "alone");
    ImageProcessingNode node;
    ASSERT_TRUE(node.configure(params(ops)).ok());
    NodeInputs inputs;
    const std::uint8_t* alone_bytes = nullptr;
    if (shared) {
      inputs.values.push_back({"image", Value(picture)});
    } else {
      // Held by nothing but the input once this copy is gone.
      const Image alone = grey_image(64, 48);
      alone_bytes = alone.frame.data().data();
      inputs.values.push_back({"image", Value(alone)});
    }
    // `region` is listed as unread too, but it is not a picture stage and must still equal the
    // plain answer. `stage2` is not listed, so its pixels have to survive the last blur.
    const std::vector<std::string> unread = {"stage1", "region", "stage3"};
    // The inputs are moved in, because a copy kept here would be another holder of the bytes and
    // rule out their reuse.
    const Result<NodeAnswer> handed = node.run_handed(std::move(inputs), unread);
    ASSERT_TRUE(handed.ok()) << handed.error().text();
    ASSERT_EQ(handed->size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      const NamedValue& ours = (*handed)[i];
      SCOPED_TRACE(ours.name);
      EXPECT_EQ(ours.name, plain[i].name);
      if (ours.name == "stage1" || ours.name == "stage3") {
        EXPECT_EQ(value_display(ours.value), value_display(plain[i].value));
        EXPECT_EQ(value_get<Image>(ours.value).frame.data()[0], 0);
      } else {
        EXPECT_EQ(ours.value, plain[i].value);
      }
    }
    EXPECT_EQ(std::vector<std::uint8_t>(picture.frame.data().begin(), picture.frame.data().end()),
              before);
    // Alone, the blur and the threshold wrote over the input's bytes; the last blur did not
    // write over the second stage, which is read.
    const Frame& second = value_get<Image>(answer_port(*handed, "stage2").variant()).frame;
    EXPECT_EQ(second.data().data() == alone_bytes, !shared);
  }
}

// The value's type is known only at run time, so a configured node must still check it and return
// an error.
TEST(ImageProcessingRun, RefusesAValueThatIsNotAPicture) {
  ImageProcessingNode node;
  ASSERT_TRUE(node.configure(params("")).ok());
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(std::int64_t{3})});
  EXPECT_EQ(node.run(inputs).error().text(), "image_processing's `image` input was not an image");
}

}  // namespace
}  // namespace velmor::nodes
